// The editor's worker queue and the knob frames made on it: queueing never waits for a job at
// work, work nobody wants is dropped before it starts, and JUCE's shutdown drops what is queued,
// waits for what is in progress, and lets no result reach JUCE after it began.
#include "HeldWorkers.h"
#include "MessagePump.h"
#include "ProcessScenario.h"
#include "processor/GpuDiagLog.h"
#include "ui/controls/KnobComponent.h"
#include "ui/controls/KnobFrames.h"
#include "ui/workers/JuceLifetime.h"
#include "ui/workers/WorkQueue.h"
#include "WriteLockWatch.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace velkon
{
namespace
{
constexpr int frameWorkers = 2;

KnobFrames::Strip greyLit()
{
    return { BinaryData::knob_grey_lit_128x384_png, BinaryData::knob_grey_lit_128x384_pngSize, 384, 384, "grey lit" };
}

// Shuts JUCE down while a job waits at `held`, and says whether `finished` held at the moment the
// shutdown returned. The job is let go once the shutdown waits for the lock jobs hold while they use
// JUCE: a job held inside its guard is then waited for and finishes first. A shutdown that never
// waits (a job held outside its guard, or no lock taken) lets it go only once JUCE runs again, so
// that it cannot finish before the shutdown returns by chance, and what it posts lands in the next run.
bool finishedWhenShutdownReturned (Latch& held, const std::function<bool()>& finished)
{
    const auto lifetime = JuceLifetime::shared();
    const test::ScopedWriteLockWatch watch (lifetime.get(), sizeof (JuceLifetime));
    std::atomic<bool> restarted { false };
    std::thread releaser ([&] {
        waitUntil ([&] { return watch.waited() || restarted.load(); });
        held.release();
    });
    juce::shutdownJuce_GUI();
    const bool result = finished();
    juce::initialiseJuce_GUI();
    restarted = true;
    releaser.join();
    return result;
}

// What a knob is called back with once its frame is made. The frame job copies it into the call it
// posts to the message thread, inside its guard; a copy made on any thread but the message thread
// waits at `latch` there, so that a real frame job is held where it uses JUCE.
struct HeldAtPost
{
    Latch& latch;
    std::atomic<bool>& reached;
    std::atomic<bool>& copied;
    std::atomic<int>& delivered;
    std::thread::id messageThread = std::this_thread::get_id();

    HeldAtPost (Latch& l, std::atomic<bool>& r, std::atomic<bool>& c, std::atomic<int>& d)
        : latch (l), reached (r), copied (c), delivered (d)
    {
    }
    HeldAtPost (HeldAtPost&&) = default;
    HeldAtPost (const HeldAtPost& other)
        : latch (other.latch), reached (other.reached), copied (other.copied), delivered (other.delivered),
          messageThread (other.messageThread)
    {
        if (std::this_thread::get_id() == messageThread)
            return;
        reached = true;
        latch.wait();
        copied = true;
    }
    HeldAtPost& operator= (const HeldAtPost&) = delete;

    void operator() (const std::shared_ptr<KnobFrames::Sized>&) const { ++delivered; }
};
} // namespace

TEST (WorkQueue, QueueingNeverWaitsForAJobAtWork)
{
    // Made before the queue, so that they outlive the job it joins at the end.
    Latch latch;
    std::atomic<bool> inside { false };
    WorkQueue queue (1);
    queue.add ([&] (const WorkQueue::Job& job) {
        job.whileJuceRuns ([&] {
            inside = true;
            latch.wait();
        });
    });
    ASSERT_TRUE (waitUntil ([&] { return inside.load(); }));

    // Queued from another thread, so that a queue waiting for the job shows as a hang, not as
    // this test stuck for ever.
    std::atomic<bool> queued { false };
    std::thread other ([&] {
        queue.add ([] (const WorkQueue::Job&) {});
        queued = true;
    });
    const bool returned = waitUntil ([&] { return queued.load(); });
    latch.release();
    other.join();
    EXPECT_TRUE (returned) << "queueing waited for the job at work";
}

TEST (WorkQueue, JobsNobodyWantsAreDroppedUnstarted)
{
    Latch latch;
    std::atomic<int> ran[3] {};
    WorkQueue queue (1);
    ASSERT_TRUE (holdWorkers (queue, 1, latch));

    // Two sizes asked for in turn: only the later one is still wanted when the worker is free.
    auto wanted = std::make_shared<std::atomic<int>> (0);
    for (int ticket = 1; ticket <= 2; ++ticket)
    {
        *wanted = ticket;
        queue.add ([&ran, ticket] (const WorkQueue::Job&) { ++ran[ticket]; },
                   [wanted, ticket] { return wanted->load() == ticket; });
    }
    queue.add ([&ran] (const WorkQueue::Job&) { ++ran[0]; });
    latch.release();
    ASSERT_TRUE (finishQueued (queue, 1));
    EXPECT_EQ (ran[1].load(), 0) << "the size left behind was made";
    EXPECT_EQ (ran[2].load(), 1);
    EXPECT_EQ (ran[0].load(), 1) << "a job without a test runs";
}

TEST (KnobArt, FramesAskedForByADestroyedKnobAreNeverMade)
{
    auto& workers = KnobFrames::workers();
    Latch latch;
    ASSERT_TRUE (holdWorkers (workers, frameWorkers, latch));

    // A size no other test shows, so that the frames held here are the ones the knob asked for.
    juce::Component parent;
    parent.setSize (1100, 400);
    auto knob = std::make_unique<KnobComponent> (KnobComponent::smallGrey);
    parent.addAndMakeVisible (*knob);
    knob->setBounds (0, 0, 87, 71);
    const auto art = knob->currentArt();
    const auto rect = knob->knobFrameRect();
    const int width = juce::roundToInt (rect.getWidth()), height = juce::roundToInt (rect.getHeight());
    const auto held = KnobFrames::framesFor (*art.strip, width, height);
    ASSERT_NE (held, nullptr);

    EXPECT_FALSE (knob->prepareFrame()) << "the frame was there before it was asked for";
    knob.reset();
    latch.release();
    ASSERT_TRUE (finishQueued (workers, frameWorkers));
    ASSERT_TRUE (drainPostedCalls());
    for (int i = 0; i < held->numFrames(); ++i)
        EXPECT_FALSE (held->hasFrame (i)) << "frame " << i << " was made for a knob that is gone";
}

// A strip whose header reads over pixels that do not is told apart from one still being read, so
// that nothing waits for it, and the diagnostic log names it.
TEST (KnobArt, StripThatCannotBeDecodedIsFinalAndLogged)
{
    const int logId = GpuDiagLog::shared().addSampler ("test", [] { return juce::String ("sample"); },
                                                       [] { return juce::String ("header"); });
    ASSERT_GE (logId, 0);

    // The strip's first bytes in memory of their own: strips are known by where their bytes lie.
    const auto whole = greyLit();
    static const std::vector<char> truncated (whole.data, whole.data + 400);
    const KnobFrames::Strip broken { truncated.data(), (int) truncated.size(), whole.frameWidth, whole.frameHeight,
                                     "knob_broken_test_png" };
    ASSERT_EQ (KnobFrames::stripSize (broken), KnobFrames::stripSize (whole)) << "the header must still read";

    std::atomic<int> answers { 0 };
    std::shared_ptr<KnobFrames::Sized> answer = std::make_shared<KnobFrames::Sized>();
    KnobFrames::prepareFrameAsync (broken, 40, 40, 0, std::make_shared<std::atomic<int>> (1), 1, [&] (auto sized) {
        answer = sized;
        ++answers;
    });
    ASSERT_TRUE (pumpUntil ([&] { return answers.load() == 1; }));
    EXPECT_EQ (answer, nullptr);
    EXPECT_TRUE (KnobFrames::unreadable (broken, 40, 40));
    EXPECT_FALSE (KnobFrames::unreadable (whole, 40, 40)) << "a strip that reads is not unreadable";

    const auto logFile = GpuDiagLog::shared().currentFile();
    EXPECT_TRUE (waitUntil ([&] { return logFile.loadFileAsString().contains ("knob_broken_test_png"); }))
        << logFile.loadFileAsString();
    GpuDiagLog::shared().removeSampler (logId);
}

// JUCE shut down and started again in one process, as a host does between its last instance and
// the next: in a child process, which may do so without disturbing the other tests.
LUMORA_SCENARIO_IN_OWN_PROCESS (WorkQueueShutdown, DropsQueuedWorkAndWaitsForWorkInProgress)
{
    std::atomic<int> delivered { 0 };

    // A knob's frame queued behind busy workers when JUCE shuts down.
    auto& frames = KnobFrames::workers();
    Latch framesHeld;
    ASSERT_TRUE (holdWorkers (frames, frameWorkers, framesHeld));
    KnobFrames::prepareFrameAsync (greyLit(), 41, 41, 0, std::make_shared<std::atomic<int>> (1), 1,
                                   [&] (auto) { ++delivered; });

    // A job using JUCE when its shutdown begins: the shutdown waits for it, and what it posts
    // goes to the message queue being shut down, never to the next one.
    Latch inProgress;
    std::atomic<bool> inside { false }, finished { false };
    WorkQueue own (1);
    own.add ([&] (const WorkQueue::Job& job) {
        job.whileJuceRuns ([&] {
            inside = true;
            inProgress.wait();
            juce::MessageManager::callAsync ([&] { ++delivered; });
            finished = true;
        });
    });
    ASSERT_TRUE (waitUntil ([&] { return inside.load(); }));
    EXPECT_TRUE (finishedWhenShutdownReturned (inProgress, [&] { return finished.load(); }))
        << "JUCE's shutdown returned while a job was still using it";

    framesHeld.release();
    ASSERT_TRUE (finishQueued (frames, frameWorkers));
    ASSERT_TRUE (finishQueued (own, 1));
    ASSERT_TRUE (drainPostedCalls());
    EXPECT_EQ (delivered.load(), 0) << "a job queued or at work before the shutdown reached JUCE after it";
}

// A knob's frame being made when JUCE's shutdown begins: its result is posted before the shutdown
// returns, to the message queue being shut down, and never reaches the next run.
LUMORA_SCENARIO_IN_OWN_PROCESS (WorkQueueShutdown, FrameAtWorkIsPostedBeforeShutdownReturns)
{
    std::atomic<int> delivered { 0 };
    std::atomic<bool> reached { false }, copied { false };
    Latch atPost;
    KnobFrames::prepareFrameAsync (greyLit(), 43, 43, 0, std::make_shared<std::atomic<int>> (1), 1,
                                   HeldAtPost (atPost, reached, copied, delivered));
    ASSERT_TRUE (waitUntil ([&] { return reached.load(); }));
    EXPECT_TRUE (finishedWhenShutdownReturned (atPost, [&] { return copied.load(); }))
        << "JUCE's shutdown returned before the frame job at work posted its result";

    ASSERT_TRUE (finishQueued (KnobFrames::workers(), frameWorkers));
    ASSERT_TRUE (drainPostedCalls());
    EXPECT_EQ (delivered.load(), 0) << "a frame made before the shutdown reached JUCE after it";
}

} // namespace velkon
