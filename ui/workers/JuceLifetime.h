#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace velkon
{

// Which run of JUCE a worker's job belongs to, and the lock that keeps JUCE from shutting down
// under a job that uses it. A host starts JUCE with its first plug-in instance and shuts it down
// with its last, perhaps several times in one process; a job queued in one run must neither paint
// with the singletons JUCE deletes at its shutdown nor post to the message queue it deletes after.
//
// Workers hold the lock shared for the moment they use JUCE; only JUCE's shutdown takes it
// exclusively, and so waits for them. Nothing the message thread does otherwise takes it.
class JuceLifetime
{
public:
    // One for the process. Every queue holds it, so it outlives them all at exit and when the
    // module unloads, whichever static goes first.
    static std::shared_ptr<JuceLifetime> shared();

    // The current run, on the message thread while JUCE runs: starts watching for its shutdown
    // if nothing watches yet (the first job, or the first after JUCE started again).
    std::uint64_t currentRun();

    // Whether `run` is still the run JUCE is in. A job of an earlier run is dropped unstarted.
    bool isCurrent (std::uint64_t run) const { return run == currentRunId.load() && ! ending.load(); }

    // Runs `work` unless JUCE's run `run` has ended or begun to end, and says whether it ran.
    // JUCE's shutdown waits for work in progress; a job posts its results to the message thread
    // from inside `work`, where the message queue cannot be deleted under it.
    bool whileRunning (std::uint64_t run, const std::function<void()>& work);

private:
    struct ShutdownWatch;
    void shutDown();

    std::shared_mutex lock;
    std::mutex watching;                 // held only to make or forget the watch, never while working
    bool watched = false;
    std::atomic<std::uint64_t> currentRunId { 1 };
    std::atomic<bool> ending { false };
};

} // namespace velkon
