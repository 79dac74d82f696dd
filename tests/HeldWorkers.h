#pragma once

// Worker threads held at a gate the test opens, instead of work that happens to be slow.
#include "MessagePump.h"
#include "ui/workers/WorkQueue.h"

#include <atomic>
#include <memory>

namespace velkon
{

// A gate the test opens; jobs wait at it instead of sleeping for a while. It outwaits any wait of
// the test, so that a test waiting for something a held job blocks meets its deadline first.
struct Latch
{
    std::atomic<bool> open { false };
    void release() { open = true; }
    bool wait() const { return waitUntil ([this] { return open.load(); }, 2 * lumora_test::hangMs); }
};

// Occupies each of `workers` worker threads of `queue` with a job that waits at `latch`, and
// returns once every one of them has started.
inline bool holdWorkers (WorkQueue& queue, int workers, Latch& latch)
{
    auto started = std::make_shared<std::atomic<int>> (0);
    for (int i = 0; i < workers; ++i)
        queue.add ([started, &latch] (const WorkQueue::Job&) {
            ++*started;
            latch.wait();
        });
    return waitUntil ([started, workers] { return started->load() == workers; });
}

// Returns once every job queued before has finished: one job per worker, all meeting at a barrier,
// so that no worker can still be inside an earlier job.
inline bool finishQueued (WorkQueue& queue, int workers)
{
    auto met = std::make_shared<std::atomic<int>> (0);
    auto left = std::make_shared<std::atomic<int>> (0);
    for (int i = 0; i < workers; ++i)
        queue.add ([met, left, workers] (const WorkQueue::Job&) {
            ++*met;
            waitUntil ([&] { return met->load() == workers; });
            ++*left;
        });
    return waitUntil ([left, workers] { return left->load() == workers; });
}

} // namespace velkon
