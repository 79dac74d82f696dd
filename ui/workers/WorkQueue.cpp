/*
 * Passes jobs from the message thread to workers sharing one deque. add stamps a job with the
 * current JUCE run; work takes the front job, tests it and calls it with the lock released.
 */
#include "WorkQueue.h"

#include "WorkerPriority.h"

namespace velkon
{

WorkQueue::WorkQueue (int threads)
{
    for (int i = 0; i < threads; ++i)
        workers.emplace_back ([this] { work(); });
}

WorkQueue::~WorkQueue()
{
    // Outlives the locked block, so whatever the dropped jobs captured is destroyed outside the
    // lock, after the workers have joined.
    std::deque<Queued> dropped;
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
        dropped.swap (queued);
    }
    wake.notify_all();
    for (auto& worker : workers)
        worker.join();
}

void WorkQueue::add (std::function<void (const Job&)> job, std::function<bool()> wanted)
{
    const auto run = lifetime->currentRun();
    {
        const std::lock_guard<std::mutex> held (lock);
        queued.push_back ({ std::move (job), std::move (wanted), run });
    }
    wake.notify_one();
}

void WorkQueue::work()
{
    // The message thread (normal priority) goes first on a busy machine or one core: work made
    // ahead only fills the time it leaves.
    lowerWorkerPriority();
    for (;;)
    {
        Queued next;
        {
            std::unique_lock<std::mutex> held (lock);
            wake.wait (held, [this] { return stopping || ! queued.empty(); });
            if (stopping)
                return;
            next = std::move (queued.front());
            queued.pop_front();
        }
        // The run is tested first, so wanted is not asked for a job whose run has ended.
        if (lifetime->isCurrent (next.run) && (next.wanted == nullptr || next.wanted()))
            next.job (Job (*lifetime, next.run));
    }
}

} // namespace velkon
