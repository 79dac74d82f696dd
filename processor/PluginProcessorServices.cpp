/*
 * Serves the processor beside its audio work, with a diagnostic log and a check for a newer
 * version. updateGpuLogStats counts blocks and stores settings in the atomics of gpuLogStats, and
 * buildGpuLogLine reads them back when the log's sampler asks, so the two share no lock.
 * ensureGpuLogStarted has to run first, or events and lines come to nothing. The update check runs
 * on a worker thread and posts its result to the message thread, which writes it to the
 * processor's members.
 */
#include "PluginProcessor.h"
#include "GpuDiagLog.h"
#include "UpdateCheck.h"

namespace velkon
{
namespace
{
// The only backend this platform has; the log still reports the switch to it once per instance.
constexpr int cpuBackend = 0;

juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}

juce::String orUnknown (const juce::String& s)
{
    return s.isEmpty() ? juce::String ("?") : s;
}
} // namespace

// A property list stores a value as the next sibling of its key, so the loop looks for the key by
// its text and returns the text of the element right after it. A missing file, a failed parse, a
// missing dict or a value that is not a string gives "?".
juce::String LumoraProcessor::osBuildFrom (const juce::File& systemVersionPlist)
{
    if (! systemVersionPlist.existsAsFile())
        return "?";

    const auto plist = juce::XmlDocument::parse (systemVersionPlist);
    const auto* dict = plist != nullptr ? findChildWithExactTag (*plist, "dict") : nullptr;
    if (dict == nullptr)
        return "?";

    for (const auto* key : dict->getChildIterator())
        if (hasExactTag (*key, "key") && key->getAllSubText() == "ProductBuildVersion")
            if (const auto* value = key->getNextElement(); value != nullptr && hasExactTag (*value, "string"))
                return value->getAllSubText();

    return "?";
}

// The exchange lets one caller through, so repeated or simultaneous calls register a single
// sampler. The lambdas capture this, so the sampler must not be called once the processor is gone.
void LumoraProcessor::ensureGpuLogStarted()
{
    if (gpuLogStarted.exchange (true))
        return;

    // The flag is already true while addSampler runs, so a line can be asked for before the id is
    // stored. buildGpuLogLine returns an empty line while the id is below 0.
    gpuLogSamplerId.store (GpuDiagLog::shared().addSampler (
        "VELKON", [this] { return buildGpuLogLine(); }, [this] { return buildGpuLogHeader(); }));
}

// Events that come before the log has started are dropped, not kept for later.
void LumoraProcessor::logGpuEvent (const juce::String& text)
{
    if (gpuLogStarted.load())
        GpuDiagLog::shared().event (text);
}

juce::String LumoraProcessor::buildGpuLogHeader() const
{
    using juce::SystemStats;
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    juce::StringArray lines;
    lines.add ("=== VELKON GPU diag ===");
    lines.add ("plugin=VELKON ver=" JucePlugin_VersionString " build=1083 host="
               + juce::String (juce::PluginHostType().getHostDescription()));
    // Fields are parted by spaces, so the CPU model, which can contain some, is quoted.
    lines.add ("os=" + SystemStats::getOperatingSystemName() + " cpu=" + quoted (SystemStats::getCpuModel())
               + " cores=" + juce::String (SystemStats::getNumCpus())
               + " ram_mb=" + juce::String (SystemStats::getMemorySizeInMegabytes()));
    lines.add ("hostPath=" + quoted (host.getFileName()) + " hostVer=" + quoted (orUnknown (host.getVersion())));
    lines.add ("osBuild=" + osBuildFrom (juce::File ("/System/Library/CoreServices/SystemVersion.plist")));
    // No GPU backend exists here: the description record is empty and the availability query is false.
    lines.add ("gpu=\"n/a\" family=n/a vram_mb=0 uma=0 lowpower=0 removable=0 devices=0 metal=ng d3d12=n/a gpuAvail=0");
    // joinIntoString puts breaks only between the lines, so the last one is added by hand.
    return lines.joinIntoString ("\n") + "\n";
}

// Counters are taken with exchange, which reads and resets in one step: a block counted meanwhile
// lands in this line or the next and is not lost. Calling this for any other purpose would take
// counts away from the log.
juce::String LumoraProcessor::buildGpuLogLine()
{
    const int id = gpuLogSamplerId.load();
    if (! gpuLogStarted.load() || id < 0)
        return {};

    auto& s = gpuLogStats;
    const int blocks = s.blocks.exchange (0);
    const int entries = s.entries.exchange (0);
    // The values left behind mean that nothing ran since the previous line: the engine then prints
    // as "-", the two run fields as -1 and v10 as 0.
    const char* engine = s.engineName.exchange (nullptr);
    const int engineSizeRun = s.engineSizeRun.exchange (-1);
    const int inputPathRun = s.inputPathRun.exchange (-1);
    const bool v10Ran = s.v10Ran.exchange (false);
    const double lastBlockAt = s.lastBlockMs.load();
    const int latency = reportedLatency.load();

    juce::String line;
    // cpuLoad is a fraction printed as a percentage, so 0.0534 becomes 5.34. blockAgoMs is the age
    // of the last counted block, or -1 while lastBlockMs is negative.
    line << "id=" << id
         << " SR=" << juce::roundToInt (s.sampleRate.load())
         << " BS=" << s.blockSize.load()
         << " tier=" << s.engineSize.load()
         << " osF=" << s.oversampling.load()
         << " frameNl=0"
         << " nCh=" << s.channels.load()
         << " offline=" << (s.offline.load() ? 1 : 0)
         << " byp=" << (int) paramValue ("bypass")
         << " in=" << (int) paramValue ("input")
         << " aexp=" << (int) paramValue ("analogExpansion")
         << " clip=" << (int) paramValue ("clipper")
         << " eng=" << (engine != nullptr ? engine : "-")
         << " tierEff=" << engineSizeRun
         << " pathEff=" << inputPathRun
         << " v10=" << (v10Ran ? 1 : 0)
         << " wnGate=" << (s.neuralGate.load() ? 1 : 0)
         << " mode=" << (s.hybridMode.load() ? 1 : 0)
         << " hyb=-1"
         << " drive=" << juce::String (s.driveFraction.load(), 3)
         << " blocks=" << blocks
         << " cpu%=" << juce::String (100.0 * cpuLoad.load(), 2)
         // GPU encode timing, underruns and fences: nothing encodes on the CPU backend.
         << " encAvg%=0.00 encMax%=0.00 >5%=0 >10%=0 >20%=0 >30%=0 dUnder=0 fallback=0 hits=0 timeouts=0 devLost=0"
         << " bkReq=" << cpuBackend << " bkAct=" << cpuBackend << " swapPend=0 warm=0"
         << " lat=" << latency
         << " enter=" << entries
         << " blockAgoMs="
         << (lastBlockAt < 0.0 ? -1 : (int) (juce::Time::getMillisecondCounterHiRes() - lastBlockAt));

    if (gpuLogReportedBackend != cpuBackend)
    {
        // The event needs the old value for its from field, so the member is updated only
        // afterwards. From then on the comparison fails and the event is not repeated.
        logGpuEvent ("EVENT backend_changed from=" + juce::String (gpuLogReportedBackend) + " to="
                     + juce::String (cpuBackend) + " lat=" + juce::String (latency));
        gpuLogReportedBackend = cpuBackend;
    }

    return line;
}

// Expects one call per block. Relaxed order is enough because no value announces that another is
// ready; a log line may mix settings from two snapshots.
void LumoraProcessor::updateGpuLogStats (int numChannels)
{
    auto& s = gpuLogStats;
    s.blocks.fetch_add (1, std::memory_order_relaxed);
    s.lastBlockMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);

    // The settings snapshot is refreshed about once a second of audio.
    const int interval = juce::jmax (1, (int) (hostSampleRate / juce::jmax (maxBlockSize, 1)));
    // Counts up from 0. At 48000 Hz with blocks of 512 the interval is 93, so 92 calls return here
    // and the 93rd stores a snapshot. A rate of 0 gives an interval of 1, a snapshot on every
    // call.
    if (++gpuLogSnapshotCountdown < interval)
        return;
    gpuLogSnapshotCountdown = 0;
    s.sampleRate.store (hostSampleRate, std::memory_order_relaxed);
    s.blockSize.store (maxBlockSize, std::memory_order_relaxed);
    s.engineSize.store (engineSize, std::memory_order_relaxed);
    s.oversampling.store (oversamplerIndex == 0 ? 1 : (oversamplerIndex == 1 ? 2 : 4), std::memory_order_relaxed);
    s.channels.store (numChannels, std::memory_order_relaxed);
    s.offline.store (isNonRealtime(), std::memory_order_relaxed);
}

void LumoraProcessor::checkForUpdateAsync()
{
    static std::atomic<bool> firedThisProcess { false };

    // Without its trailing slashes an address gives the same URL however it was written.
    const auto base = update::endpoint().trimCharactersAtEnd ("/");
    if (base.isEmpty())
        return;

    bool notYet = false;
    // Taken after the endpoint test, so a call without an address leaves the flag free, but before
    // the cache test: once a check was not due, no later instance in this process asks again.
    if (! firedThisProcess.compare_exchange_strong (notYet, true))
        return;

    // Without a cache nothing would hold the check to once a day.
    const auto cache = update::cacheFile();
    if (cache == juce::File() || ! update::isCheckDue (cache, juce::Time::getCurrentTime()))
        return;

    try
    {
        auto request = std::make_shared<update::Request> (juce::URL (base + update::versionPath),
                                                         update::requestDeadline());
        // The thread holds its own copies of aliveFlag and the request, so it reads neither
        // through the processor.
        workerThreads.emplace_back ([this, alive = aliveFlag, request, cache] {
            try
            {
                const auto offer = update::fetchOffer (*request, cache, *alive, JucePlugin_VersionString);
                if (! offer || ! alive->load())
                    return;

                // The processor can go away between the post and the call, so the flag is tested
                // again on the message thread before a member is written.
                juce::MessageManager::callAsync ([this, alive, offer = *offer] {
                    if (! alive->load())
                        return;
                    latestVersion = offer.version;
                    updateUrl = offer.url;
                    updateAvailable = true;
                });
            }
            catch (...)
            {
                // The check fails silently; nothing of the processor was touched.
            }
        });
        // The lambda has already copied the pointer, so the move leaves the thread's share intact.
        // Through this member, cancel() can reach a running fetch.
        updateRequest = std::move (request);
    }
    catch (...)
    {
        // No thread, no check: the host must not see a failure of this.
    }
}
} // namespace velkon
