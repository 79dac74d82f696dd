#pragma once

#include <juce_core/juce_core.h>

// Collects the framework's failed assertions while it lives: test builds log them instead of
// stopping, so a test can say that a path never trips one.
class AssertionLog : private juce::Logger
{
public:
    AssertionLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~AssertionLog() override { juce::Logger::setCurrentLogger (previous); }

    juce::String failures() const
    {
        const juce::ScopedLock sl (lock);
        return failed.joinIntoString ("\n");
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        if (message.startsWith ("JUCE Assertion failure"))
            failed.add (message);
    }

    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray failed;

    JUCE_DECLARE_NON_COPYABLE (AssertionLog)
};
