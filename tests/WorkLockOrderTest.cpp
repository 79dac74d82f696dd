// The processor's work lock and the framework's parameter locks, with the editor open. A parameter
// calls its listeners (the processor, the editor's attachments, the host's wrapper) under a lock of
// its own, and the processor's deferred work sets parameters with the work lock held, on whatever
// thread runs it (a host's render thread in an offline bounce, a host restoring state on a thread of
// its own). So nothing reached from a parameter's listeners may wait for the work lock. Each
// scenario holds the work lock on another thread with a latch; a wait for it would hang for good, so
// each runs in a process of its own, which the deadline kills.
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "ProcessScenario.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace editortest;

namespace
{
// Added last, so the parameter calls it first of its listeners: once it runs on the message thread,
// that thread holds the parameter's listener lock until the other listeners have returned.
struct ListenerLockHeld : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            held.signal();
    }
    void parameterGestureChanged (int, bool) override {}

    juce::WaitableEvent held;
};
} // namespace

// A render thread holding the work lock (a slot switch in the work before an offline block) sets
// "presetAB" while the host's edit controller sets it on the message thread.
LUMORA_SCENARIO_IN_OWN_PROCESS (WorkLockOrder, EditControllerAndRenderThreadSetTheSlotTogether)
{
    EditorFixture f;
    auto* slot = f.processor.apvts.getParameter ("presetAB");
    ASSERT_NE (slot, nullptr);
    ASSERT_FALSE (f.processor.currentSlot.load());
    auto& toggle = f.editor->topBar->abToggle;

    ListenerLockHeld latch;
    slot->addListener (&latch);
    juce::WaitableEvent workHeld;
    std::atomic<bool> renderSetTheSlot { false };
    std::thread render ([&] {
        const std::lock_guard<velkon::WorkLock> work (f.processor.workLock);
        workHeld.signal();
        if (! latch.held.wait (lumora_test::hangMs))
            return;
        slot->setValueNotifyingHost (0.0f);
        renderSetTheSlot.store (true);
    });

    ASSERT_TRUE (workHeld.wait (lumora_test::hangMs));
    slot->setValueNotifyingHost (1.0f); // the edit controller's set
    EXPECT_EQ (toggle.targetPosition, 1) << "a set on the message thread shows at once";
    const bool renderDone = waitUntil ([&] { return renderSetTheSlot.load(); });
    render.join();
    slot->removeListener (&latch);
    ASSERT_TRUE (renderDone) << "the render thread never got the parameter's listener lock";

    // Both sets were left to the deferred work: it ends in the slot the parameter holds, and so does
    // the editor once the render thread's set has reached it.
    ASSERT_TRUE (pumpUntil ([&] { return ! f.processor.messageWorkOutstanding(); }));
    ASSERT_TRUE (pumpUntil ([&] { return toggle.targetPosition == 0; }));
    EXPECT_FALSE (f.processor.currentSlot.load());
    EXPECT_EQ (slot->getValue(), 0.0f);
}

// Every parameter set on the message thread (by a host's edit controller, or by the editor's own
// controls) while another thread holds the work lock: each set returns, its work left for later, and
// the work is done once the lock is free.
LUMORA_SCENARIO_IN_OWN_PROCESS (WorkLockOrder, NoParameterSetOnTheMessageThreadWaitsForTheWorkLock)
{
    EditorFixture f;
    juce::WaitableEvent workHeld, setsDone;
    std::thread holder ([&] {
        const std::lock_guard<velkon::WorkLock> work (f.processor.workLock);
        workHeld.signal();
        // Held until every set has returned, however long that takes: a set that waits for the
        // lock hangs the process until the deadline kills it.
        setsDone.wait (-1);
    });
    ASSERT_TRUE (workHeld.wait (lumora_test::hangMs));

    for (auto* p : f.processor.getParameters())
    {
        const float before = p->getValue();
        p->setValueNotifyingHost (before < 0.5f ? 1.0f : 0.0f);
        p->setValueNotifyingHost (before);
    }
    setsDone.signal();
    holder.join();

    EXPECT_TRUE (f.processor.messageWorkOutstanding()) << "the sets left their work for later";
    ASSERT_TRUE (pumpUntil ([&] { return ! f.processor.messageWorkOutstanding(); }));
}
