/*
 * Gathers text lines from several plug-in instances and writes them to one log file from a
 * background thread. The first sampler picks the file, stores the header and starts the thread;
 * removing the last one stops and joins it. Events wait in a bounded queue until the writer takes
 * them, about once a second, together with fresh sampler lines. Where the lifecycle and data
 * mutexes are both needed, the lifecycle mutex comes first. Samplers run without the data mutex,
 * so they may queue events, but they must not add or remove samplers.
 */
#include "GpuDiagLog.h"
#include "VendorDataFolder.h"

#include <algorithm>
#include <chrono>

GpuDiagLog& GpuDiagLog::shared()
{
    static GpuDiagLog log;
    return log;
}

GpuDiagLog::GpuDiagLog() : startMs (juce::Time::getMillisecondCounterHiRes())
{
}

GpuDiagLog::~GpuDiagLog()
{
    std::lock_guard<std::mutex> lifecycle (lifecycleMutex);
    {
        // A module unloading under a leaked instance must not call back into it.
        std::lock_guard<std::mutex> data (dataMutex);
        samplers.clear();
    }
    stopWriter();
}

int GpuDiagLog::addSampler (const juce::String& name, TextFn lineFn, TextFn headerFn)
{
    std::lock_guard<std::mutex> lifecycle (lifecycleMutex);

    juce::String header;
    // The answer still holds at the second test below, because running changes only under the
    // lifecycle mutex. The file and the header text are made before the data mutex is taken, since
    // makeFile locks it and headerFn may queue events.
    if (! isRunning())
    {
        makeFile (name);
        if (currentFile() == juce::File())
            return -1;
        if (headerFn)
            header = headerFn();
    }

    std::lock_guard<std::mutex> data (dataMutex);
    if (! running)
    {
        headerText = header;
        writeHeaderIfEmpty();
        samplers.clear();
        pendingEvents.clear();
        running = true;
        // The new thread first waits for the data mutex held here, so its first round already
        // finds the sampler added below.
        writer = std::thread ([this] { run(); });
    }
    samplers.push_back (std::move (lineFn));
    return (int) samplers.size() - 1;
}

void GpuDiagLog::removeSampler (int id)
{
    std::lock_guard<std::mutex> lifecycle (lifecycleMutex);

    bool allEmpty = true;
    {
        std::lock_guard<std::mutex> data (dataMutex);
        // The slot is emptied, not erased, so later IDs keep their meaning: after removing 1 from
        // 0, 1, 2, ID 2 still names the same sampler.
        if (id >= 0 && id < (int) samplers.size())
            samplers[(size_t) id] = nullptr;
        allEmpty = std::none_of (samplers.begin(), samplers.end(), [] (const TextFn& fn) { return (bool) fn; });
    }

    // A round of the writer that already copied the list finishes before this returns.
    {
        std::lock_guard<std::mutex> waitForRound (samplerMutex);
    }

    if (allEmpty)
        stopWriter();
}

void GpuDiagLog::event (const juce::String& text)
{
    const auto line = stamp() + " " + text;
    std::lock_guard<std::mutex> data (dataMutex);
    if (running && pendingEvents.size() < maxPendingEvents)
        pendingEvents.add (line);
}

bool GpuDiagLog::isRunning() const
{
    std::lock_guard<std::mutex> data (dataMutex);
    return running;
}

juce::File GpuDiagLog::currentFile() const
{
    std::lock_guard<std::mutex> data (dataMutex);
    return logFile;
}

void GpuDiagLog::stopWriter()
{
    {
        std::lock_guard<std::mutex> data (dataMutex);
        // Cleared under the data mutex, so the writer cannot miss the wake between testing the
        // flag and going to sleep.
        running = false;
    }
    wake.notify_all();
    if (writer.joinable())
        writer.join();
}

juce::String GpuDiagLog::stamp() const
{
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001;
    return "[t=" + juce::String (seconds, 3) + "]";
}

void GpuDiagLog::makeFile (const juce::String& name)
{
    {
        std::lock_guard<std::mutex> data (dataMutex);
        // Cleared first, so a failure below leaves an empty file, which addSampler reports as -1.
        logFile = juce::File();
    }

    const auto vendor = velkon::vendorDataFolder();
    const auto folder = vendor.getChildFile (name).getChildFile ("Logs");
    if (vendor == juce::File() || ! folder.createDirectory())
        return;

    logFolder = folder;
    rollFile (folder);
}

void GpuDiagLog::rollFile (const juce::File& folder)
{
    auto existing = folder.findChildFiles (juce::File::findFiles, false, "gpu_*.log");
    if (existing.size() > filesKeptBeforeNew)
    {
        std::stable_sort (existing.begin(), existing.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getLastModificationTime() < b.getLastModificationTime();
        });
        // Oldest first: of 7 logs the first 3 go and 4 stay, and the new file makes 5.
        for (int i = 0; i < existing.size() - filesKeptBeforeNew; ++i)
            existing.getReference (i).deleteFile();
    }

    const auto base = "gpu_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    auto file = folder.getChildFile (base + ".log");
    for (int suffix = 1; file.exists() && suffix <= 99; ++suffix)
        file = folder.getChildFile (base + "_" + juce::String (suffix) + ".log");

    std::lock_guard<std::mutex> data (dataMutex);
    logFile = file;
}

// Called with the data mutex held, or by the writer, the only one that changes the file while
// the log runs.
void GpuDiagLog::writeHeaderIfEmpty()
{
    if (headerText.isEmpty() || logFile == juce::File())
        return;
    if (logFile.exists() && logFile.getSize() > 0)
        return;

    auto text = headerText;
    if (! text.endsWithChar ('\n'))
        text << "\n";
    juce::FileOutputStream out (logFile);
    if (out.openedOk())
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void GpuDiagLog::run()
{
    std::unique_lock<std::mutex> lock (dataMutex);
    while (running)
    {
        // Waiting releases the mutex. A stop during the wait ends it early, yet one more round
        // runs, so events queued until then still reach the file.
        wake.wait_for (lock, std::chrono::seconds (1), [this] { return ! running; });
        lock.unlock();

        try
        {
            juce::StringArray sampleLines;
            {
                std::lock_guard<std::mutex> samplersBusy (samplerMutex);
                std::vector<TextFn> round;
                {
                    std::lock_guard<std::mutex> data (dataMutex);
                    // The copy lets the samplers run without the data mutex; removeSampler waits
                    // on the sampler mutex until this round is over.
                    round = samplers;
                }
                for (auto& fn : round)
                {
                    if (! fn)
                        continue;
                    const auto text = fn();
                    if (text.isNotEmpty())
                        sampleLines.add (stamp() + " " + text);
                }
            }

            juce::StringArray batch;
            {
                std::lock_guard<std::mutex> data (dataMutex);
                // Takes the whole queue at once; events arriving from here on belong to the next
                // round.
                batch.swapWith (pendingEvents);
            }
            batch.addArray (sampleLines);

            if (! batch.isEmpty())
            {
                // Tested before writing, so a file may pass the limit by one batch before the next
                // round starts a new one.
                if (logFile == juce::File() || logFile.getSize() > rollOverBytes)
                    rollFile (logFolder);

                if (logFile != juce::File())
                {
                    // A file deleted behind our back starts again with the header.
                    writeHeaderIfEmpty();
                    const auto text = batch.joinIntoString ("\n") + "\n";
                    juce::FileOutputStream out (logFile);
                    if (out.openedOk())
                        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
                }
            }
        }
        catch (...)
        {
            // A failed round loses its lines; the next wake tries again.
        }

        lock.lock();
    }
}
