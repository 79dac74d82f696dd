#pragma once

#include "JuceLifetime.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkon
{

// A few low-priority worker threads taking jobs in order, for work made ahead of the message
// thread (knob frames, the window's background). Not juce::ThreadPool: a pool kept for the process
// outlives JUCE's leak counters, which are made after it and so gone first at exit, and a job still
// queued or running then was reported as a leak.
//
// Queueing takes only the queue's own lock, which no worker holds while it works, so the message
// thread never waits for a job. A job is dropped unstarted when its `wanted` test says no (a size
// the editor left, a knob destroyed) or when JUCE has shut down since it was queued. Destroying
// the queue drops the jobs not yet started and waits for those running.
class WorkQueue
{
public:
    // What a job is handed: whether JUCE still runs, and the way to use it.
    class Job
    {
    public:
        // Runs `work` while JUCE's run the job was queued in goes on, and says whether it ran.
        // Anything that touches JUCE (graphics, fonts, posting to the message thread) goes in here.
        bool whileJuceRuns (const std::function<void()>& work) const { return lifetime.whileRunning (run, work); }

    private:
        friend class WorkQueue;
        Job (JuceLifetime& l, std::uint64_t r) : lifetime (l), run (r) {}
        JuceLifetime& lifetime;
        const std::uint64_t run;
    };

    explicit WorkQueue (int threads);
    ~WorkQueue();

    // On the message thread. `wanted`, if given, is asked on the worker just before the job would
    // start; it must be quick and lock-free (an atomic compared).
    void add (std::function<void (const Job&)> job, std::function<bool()> wanted = {});

private:
    struct Queued
    {
        std::function<void (const Job&)> job;
        std::function<bool()> wanted;
        std::uint64_t run;
    };

    void work();

    const std::shared_ptr<JuceLifetime> lifetime = JuceLifetime::shared();
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Queued> queued;
    bool stopping = false;
    std::vector<std::thread> workers;
};

} // namespace velkon
