// How long the message thread takes to queue a job for the editor's workers while another job is
// at work inside the guard that keeps JUCE alive under it (a chrome layer being painted, a knob
// frame being resampled): queueing must never wait for that job.
#include "ui/workers/WorkQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void BM_QueueWhileAJobWorks (benchmark::State& state)
{
    velkon::WorkQueue queue (1);
    std::atomic<bool> inside { false }, release { false };
    queue.add ([&] (const velkon::WorkQueue::Job& job) {
        job.whileJuceRuns ([&] {
            inside = true;
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    });
    while (! inside.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    double worst = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        queue.add ([] (const velkon::WorkQueue::Job&) {});
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        worst = std::max (worst, took.count());
    }
    state.counters["worst_us"] = worst;
    release = true;
}
BENCHMARK (BM_QueueWhileAJobWorks)->Iterations (10000);
} // namespace

BENCHMARK_MAIN();
