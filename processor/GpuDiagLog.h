#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Process-wide plain-text log for support cases. One writer thread and one file serve every
// plug-in instance in the host; each instance contributes a line builder (a sampler) that the
// writer calls once a second, and anyone may queue event lines in between.
class GpuDiagLog
{
public:
    using TextFn = std::function<juce::String()>;

    static constexpr int maxPendingEvents = 512;
    static constexpr juce::int64 rollOverBytes = 5242880;
    static constexpr int filesKeptBeforeNew = 4;

    static GpuDiagLog& shared();

    ~GpuDiagLog();

    // Starts the log when it is not running (file named, header written, writer started) and
    // returns the sampler's ID, or -1 when no log file could be set up. IDs are positions in the
    // sampler list and stay valid until the log stops.
    int addSampler (const juce::String& name, TextFn lineFn, TextFn headerFn);

    // After this returns the sampler is never called again. Removing the last one stops the log.
    void removeSampler (int id);

    // Queues one line; ignored while the log is not running or when the queue is full.
    void event (const juce::String& text);

    bool isRunning() const;
    juce::File currentFile() const;

private:
    GpuDiagLog();

    void run();
    juce::String stamp() const;
    void makeFile (const juce::String& name);
    void writeHeaderIfEmpty();
    void rollFile (const juce::File& folder);
    void stopWriter();

    const double startMs;

    std::mutex lifecycleMutex; // serialises addSampler, removeSampler and destruction
    mutable std::mutex dataMutex;
    std::mutex samplerMutex; // held by the writer while it runs the samplers
    std::condition_variable wake;

    bool running = false;
    std::thread writer;
    juce::String headerText;
    juce::File logFolder, logFile; // set while stopped, or by the writer; logFile under the data mutex
    std::vector<TextFn> samplers;
    juce::StringArray pendingEvents;

    JUCE_DECLARE_NON_COPYABLE (GpuDiagLog)
};
