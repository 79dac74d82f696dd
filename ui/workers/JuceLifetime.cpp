#include "JuceLifetime.h"

#include <juce_events/juce_events.h>

namespace velkon
{

// Deleted by JUCE's shutdown, before the singletons a paint uses and before the message queue.
struct JuceLifetime::ShutdownWatch : juce::DeletedAtShutdown
{
    explicit ShutdownWatch (std::shared_ptr<JuceLifetime> l) : lifetime (std::move (l)) {}
    ~ShutdownWatch() override { lifetime->shutDown(); }

    const std::shared_ptr<JuceLifetime> lifetime;
};

std::shared_ptr<JuceLifetime> JuceLifetime::shared()
{
    static const auto lifetime = std::make_shared<JuceLifetime>();
    return lifetime;
}

std::uint64_t JuceLifetime::currentRun()
{
    const std::lock_guard<std::mutex> held (watching);
    if (! watched)
    {
        new ShutdownWatch (shared());
        watched = true;
        ending = false;
    }
    return currentRunId.load();
}

void JuceLifetime::shutDown()
{
    // Jobs that have not started see this at once and are dropped; the exclusive lock then waits
    // for those inside whileRunning.
    ending = true;
    {
        const std::unique_lock<std::shared_mutex> held (lock);
        ++currentRunId;
    }
    const std::lock_guard<std::mutex> held (watching);
    watched = false;
}

bool JuceLifetime::whileRunning (std::uint64_t run, const std::function<void()>& work)
{
    const std::shared_lock<std::shared_mutex> held (lock);
    if (! isCurrent (run))
        return false;
    work();
    return true;
}

} // namespace velkon
