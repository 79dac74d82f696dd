#include "BackgroundJobs.h"

#include <juce_events/juce_events.h>

namespace velkon
{

namespace
{
struct JuceLifetime
{
    std::shared_mutex lock;
    bool watched = false, ended = false;
};

JuceLifetime& juceLifetime()
{
    static JuceLifetime lifetime;
    return lifetime;
}

// Deleted by JUCE's shutdown, before the singletons a paint uses: from then on no job paints.
struct ShutdownWatch : juce::DeletedAtShutdown
{
    ~ShutdownWatch() override
    {
        const std::unique_lock<std::shared_mutex> held (juceLifetime().lock);
        juceLifetime().ended = true;
        juceLifetime().watched = false;
    }
};
} // namespace

bool BackgroundJobs::whileJuceRuns (const std::function<void()>& work)
{
    const std::shared_lock<std::shared_mutex> held (juceLifetime().lock);
    if (juceLifetime().ended)
        return false;
    work();
    return true;
}

BackgroundJobs::BackgroundJobs (int threads)
{
    for (int i = 0; i < threads; ++i)
        workers.emplace_back ([this] { run(); });
}

BackgroundJobs::~BackgroundJobs()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
        queued.clear();
    }
    wake.notify_all();
    for (auto& worker : workers)
        worker.join();
}

void BackgroundJobs::add (std::function<void()> job)
{
    // Jobs are added on the message thread, while JUCE runs: the watch is made with the first,
    // and again with the first after JUCE was shut down and started again in the same process.
    {
        const std::unique_lock<std::shared_mutex> held (juceLifetime().lock);
        if (! juceLifetime().watched)
        {
            new ShutdownWatch();
            juceLifetime().watched = true;
            juceLifetime().ended = false;
        }
    }
    {
        const std::lock_guard<std::mutex> held (lock);
        queued.push_back (std::move (job));
    }
    wake.notify_one();
}

void BackgroundJobs::run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> held (lock);
            wake.wait (held, [this] { return stopping || ! queued.empty(); });
            if (stopping)
                return;
            job = std::move (queued.front());
            queued.pop_front();
        }
        job();
    }
}

} // namespace velkon
