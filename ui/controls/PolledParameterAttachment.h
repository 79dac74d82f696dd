#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace velkon
{

// Binds a control to a parameter like juce::ParameterAttachment, with one difference: a change
// made on another thread (host automation, often on the audio thread) only sets atomics there,
// and one shared message-thread timer delivers it to the control within 20 ms. JUCE's own
// attachments post an asynchronous update instead, which takes the message queue's lock and may
// allocate on the host's thread. Changes made on the message thread are delivered at once, as
// JUCE's are. Create, use and destroy it on the plug-in window's thread (the message thread).
class PolledParameterAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    PolledParameterAttachment (juce::RangedAudioParameter& parameter, std::function<void (float)> parameterChanged,
                               juce::UndoManager* undoManager = nullptr);
    ~PolledParameterAttachment() override;

    // Calls the callback with the parameter's current value (in its own unit).
    void sendInitialUpdate();

    // As juce::ParameterAttachment: values in the parameter's own unit, written only when they
    // differ from the parameter's; beginGesture opens a new undo transaction.
    void setValueAsCompleteGesture (float newValue);
    void beginGesture();
    void setValueAsPartOfGesture (float newValue);
    void endGesture();

    // Delivers what other threads changed since the last poll; the shared timer calls it.
    void deliverPendingChange();

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void deliver (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;
    std::function<void (float)> callback;
    // The thread that created the attachment: the plug-in window's thread. A VST3 host without a
    // run loop makes JUCE run its timers on a thread of its own, and JUCE 7's message-thread
    // query takes a lock, so the thread is compared by its ID.
    const juce::Thread::ThreadID messageThread;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledParameterAttachment)
};

} // namespace velkon
