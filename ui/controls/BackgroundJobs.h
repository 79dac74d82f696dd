#pragma once

#include <condition_variable>
#include <shared_mutex>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velkon
{

// A few worker threads taking jobs in order, for work made ahead of the message thread (knob
// frames, the window's background). Not juce::ThreadPool: a pool kept for the process outlives
// JUCE's leak counters, which are made after it and so gone first at exit, and a job still queued
// or running then was reported as a leak. Destroying it drops the jobs not yet started and waits
// for those running.
class BackgroundJobs
{
public:
    explicit BackgroundJobs (int threads);
    ~BackgroundJobs();

    void add (std::function<void()> job);

    // Runs `work` (a job's use of JUCE's graphics: its renderer and fonts stand on JUCE's
    // singletons) unless JUCE has shut down, and returns whether it ran. JUCE's shutdown waits
    // for such work in progress. A job can outlive it: a host may close the last editor while a
    // strip is still being read, and a program ends without waiting for its workers.
    static bool whileJuceRuns (const std::function<void()>& work);

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queued;
    bool stopping = false;
    std::vector<std::thread> workers;
};

} // namespace velkon
