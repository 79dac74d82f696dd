#include "BackgroundJobs.h"

namespace velkon
{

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
