#include "PolledParameterAttachment.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace velkon
{
namespace
{
// Set by any thread after it marked an attachment pending; cleared by the poll before it looks.
std::atomic<bool> anyPending { false };

// Every live attachment of the process, visited by one message-thread timer; the poll exists
// while any attachment does, so no timer outlives the editors (or the module). The list's lock is
// taken only by the threads that create, destroy and poll attachments, never by the threads that
// change parameters: a plug-in window's thread may differ from the thread that runs the plug-in's
// timers (a host without a run loop of its own), so both can reach the list.
class AttachmentPoll : private juce::Timer
{
public:
    static void add (PolledParameterAttachment& attachment)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        if (instance == nullptr)
            instance.reset (new AttachmentPoll());
        instance->attachments.push_back (&attachment);
    }

    static void remove (PolledParameterAttachment& attachment)
    {
        std::unique_ptr<AttachmentPoll> last;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            auto& all = instance->attachments;
            all.erase (std::remove (all.begin(), all.end(), &attachment), all.end());
            if (all.empty())
                last = std::move (instance);
        }
    }

private:
    AttachmentPoll() { startTimer (20); }

    static bool isLive (PolledParameterAttachment* attachment)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        return instance != nullptr
               && std::find (instance->attachments.begin(), instance->attachments.end(), attachment)
                      != instance->attachments.end();
    }

    void timerCallback() override
    {
        if (! anyPending.exchange (false, std::memory_order_acq_rel))
            return;

        // A callback may re-bind controls: attachments removed meanwhile are skipped, new ones
        // were not pending when the poll began. The poll itself may go with the last of them, so
        // nothing here touches a member after the first callback.
        std::vector<PolledParameterAttachment*> visiting;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            visiting = attachments;
        }
        for (auto* attachment : visiting)
            if (isLive (attachment))
                attachment->deliverPendingChange();
    }

    std::vector<PolledParameterAttachment*> attachments;
    static std::mutex listLock;
    static std::unique_ptr<AttachmentPoll> instance;
};

std::mutex AttachmentPoll::listLock;
std::unique_ptr<AttachmentPoll> AttachmentPoll::instance;
} // namespace

PolledParameterAttachment::PolledParameterAttachment (juce::RangedAudioParameter& p,
                                                      std::function<void (float)> parameterChanged,
                                                      juce::UndoManager* um)
    : parameter (p), undoManager (um), callback (std::move (parameterChanged)),
      messageThread (juce::Thread::getCurrentThreadId())
{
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
