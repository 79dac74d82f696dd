#include "PolledParameterAttachment.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace velkon
{
namespace
{
// Set by any thread after it marked an attachment pending; cleared by the poll before it looks.
std::atomic<bool> anyPending { false };

// Every live attachment of the process, visited by one message-thread timer. Attachments come
// and go on the message thread only, so the list needs no lock; other threads touch atomics only.
// The poll exists while any attachment does, so no timer outlives the editors (or the module).
class AttachmentPoll : private juce::Timer
{
public:
    static void add (PolledParameterAttachment& attachment)
    {
        if (instance == nullptr)
            instance.reset (new AttachmentPoll());
        instance->attachments.push_back (&attachment);
    }

    static void remove (PolledParameterAttachment& attachment)
    {
        auto& all = instance->attachments;
        all.erase (std::remove (all.begin(), all.end(), &attachment), all.end());
        if (all.empty())
            instance.reset();
    }

private:
    AttachmentPoll() { startTimer (20); }

    void timerCallback() override
    {
        if (! anyPending.exchange (false, std::memory_order_acq_rel))
            return;

        // A callback may re-bind controls: attachments removed meanwhile are skipped, new ones
        // were not pending when the poll began. The poll itself may go with the last of them.
        const auto visiting = attachments;
        for (auto* attachment : visiting)
        {
            if (instance == nullptr)
                return;
            const auto& live = instance->attachments;
            if (std::find (live.begin(), live.end(), attachment) != live.end())
                attachment->deliverPendingChange();
        }
    }

    std::vector<PolledParameterAttachment*> attachments;
    static std::unique_ptr<AttachmentPoll> instance;
};

std::unique_ptr<AttachmentPoll> AttachmentPoll::instance;
} // namespace

PolledParameterAttachment::PolledParameterAttachment (juce::RangedAudioParameter& p,
                                                      std::function<void (float)> parameterChanged,
                                                      juce::UndoManager* um)
    : parameter (p), undoManager (um), callback (std::move (parameterChanged)),
      messageThread (juce::Thread::getCurrentThreadId())
{
    JUCE_ASSERT_MESSAGE_THREAD
    AttachmentPoll::add (*this);
    parameter.addListener (this);
}

PolledParameterAttachment::~PolledParameterAttachment()
{
    // Once removed, no thread can be inside parameterValueChanged: the parameter calls its
    // listeners under the lock that removeListener takes.
    parameter.removeListener (this);
    AttachmentPoll::remove (*this);
}

void PolledParameterAttachment::sendInitialUpdate()
{
    pending.store (false);
    deliver (parameter.getValue());
}

void PolledParameterAttachment::setValueAsCompleteGesture (float newValue)
{
    const float normalised = parameter.convertTo0to1 (newValue);
    if (parameter.getValue() == normalised)
        return;
    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
}

void PolledParameterAttachment::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void PolledParameterAttachment::setValueAsPartOfGesture (float newValue)
{
    const float normalised = parameter.convertTo0to1 (newValue);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void PolledParameterAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void PolledParameterAttachment::deliverPendingChange()
{
    if (pending.exchange (false, std::memory_order_acq_rel))
        deliver (parameter.getValue());
}

void PolledParameterAttachment::parameterValueChanged (int, float newValue)
{
    // Not MessageManager::isThisTheMessageThread, which takes a lock in JUCE 7.
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        pending.store (false);
        deliver (newValue);
        return;
    }
    // Any other thread: two atomic stores, no lock, no allocation.
    pending.store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
}

void PolledParameterAttachment::deliver (float normalisedValue)
{
    if (callback != nullptr)
        callback (parameter.convertFrom0to1 (normalisedValue));
}

} // namespace velkon
