/*
 * Runs the GPU diagnostic log for real and reads back the files it writes. Samplers and events go
 * in from the test's thread, a writer thread turns them into stamped lines about once a second,
 * and the tests wait for those lines to appear in the file. The log is one shared object: its
 * first sampler starts the writer and a new file, and removing the last one stops it, so the tests
 * add and remove samplers in pairs or let a `LumoraProcessor` do so. Where timing matters,
 * `WriterProbe` holds the writer inside a round while the test prepares what that round will find.
 */
#include "processor/GpuDiagLog.h"
#include "processor/PluginProcessor.h"
#include "ProcessScenario.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using velkon::LumoraProcessor;

namespace
{
juce::File logsFolder()
{
    return appDataFolder().getChildFile ("VELKON").getChildFile ("Logs");
}

// Matches by name pattern, so other files in the folder are not counted.
juce::Array<juce::File> logFiles()
{
    return logsFolder().findChildFiles (juce::File::findFiles, false, "gpu_*.log");
}

juce::StringArray linesOf (const juce::File& file)
{
    // An empty last entry is dropped, so the size is the number of lines written and the last
    // index is the last of them.
    auto lines = juce::StringArray::fromLines (file.loadFileAsString());
    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

bool matches (const juce::String& text, const char* pattern)
{
    // The pattern has to cover the whole text, not just a part: one that describes only a
    // beginning needs a trailing `.*`.
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

const char* const stampPattern = R"(\[t=\d+\.\d{3}\] )";

juce::String afterStamp (const juce::String& line)
{
    // Gives "id=0 x" for "[t=1.250] id=0 x", and an empty string for a line without a stamp.
    return line.fromFirstOccurrenceOf ("] ", false, false);
}

double stampOf (const juce::String& line)
{
    // Seconds as a number: "[t=12.345] EVENT" gives 12.345.
    return line.fromFirstOccurrenceOf ("[t=", false, false).upToFirstOccurrenceOf ("]", false, false).getDoubleValue();
}

juce::StringArray linesContaining (const juce::File& file, const juce::String& text)
{
    // Reads the file afresh on each call, so it can be polled while the writer is at work. Callers
    // put "] " before the text to find it only straight after a stamp.
    juce::StringArray found;
    for (const auto& line : linesOf (file))
        if (line.contains (text))
            found.add (line);
    return found;
}

// The kernel's id of the calling thread, under which /proc lists it while it exists.
pid_t currentThreadId()
{
    return (pid_t) syscall (SYS_gettid);
}

// Waits until the kernel no longer lists the thread: a writer that was never stopped stays listed.
bool threadEnds (pid_t id)
{
    const auto task = juce::File ("/proc/self/task/" + juce::String (id));
    // An id of 0 means the writer was never seen. No such entry exists under /proc, so without the
    // first check the wait would succeed at once.
    return id > 0 && waitUntil ([&task] { return ! task.exists(); });
}

// A sampler that notes which thread the writer is and can hold the writer inside its round until the
// test lets it go. The writer runs its samplers before it takes the queued events and looks at the
// file, so what a test does while a round is held goes into that round's writing, however long the
// test takes.
class WriterProbe
{
public:
    // An assertion that fails leaves the test early, perhaps with a round still held. Letting go
    // here keeps the writer from waiting for a release that never comes.
    ~WriterProbe() { release (true); }

    // Writes `line` each round (an empty one writes nothing).
    GpuDiagLog::TextFn sampler (const juce::String& line = {})
    {
        // The callback owns a share of the state rather than pointing at the probe, so a round
        // still running can use it after the probe is gone.
        return [state = state, line] {
            // Stored before any waiting, so the thread is known after the first round whether or
            // not it is held.
            state->writer.store (currentThreadId());
            std::unique_lock<std::mutex> g (state->lock);
            if (state->armed)
            {
                state->holding = true;
                state->changed.notify_all();
                // Waiting gives up the lock, which lets `holdNextRound` see `holding` and
                // `release` clear `armed`. The condition is checked again on each wake, so a stray
                // one does not end the hold.
                state->changed.wait (g, [&] { return ! state->armed; });
                state->holding = false;
            }
            return line;
        };
    }

    pid_t writerThread() const { return state->writer.load(); }

    // True once the writer waits in its next round.
    bool holdNextRound()
    {
        std::unique_lock<std::mutex> g (state->lock);
        // After a release for good the probe cannot be armed again. The wait then runs out and
        // returns false, just as it does when no round begins within `hangMs`.
        state->armed = ! state->closed;
        return state->changed.wait_for (g, std::chrono::milliseconds (lumora_test::hangMs),
                                        [this] { return state->holding; });
    }

    // `forGood`: never holds again, so that a test ending early cannot leave the writer waiting.
    void release (bool forGood = false)
    {
        {
            // The lock is given up before the notification, so the woken writer can take it at
            // once.
            const std::lock_guard<std::mutex> g (state->lock);
            state->armed = false;
            state->closed = state->closed || forGood;
        }
        state->changed.notify_all();
    }

private:
    // The flags change only under `lock`: `armed` is the test's wish to hold, `holding` the
    // writer's answer, and `closed` is never cleared once set. `writer` is atomic because
    // `writerThread` reads it without the lock.
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        bool armed = false, holding = false, closed = false;
        std::atomic<pid_t> writer { 0 };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

int indexOfLineContaining (const juce::StringArray& lines, const juce::String& text)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains (text))
            return i;
    // Not found is -1, which lies below any real index, so the order checks that expect a greater
    // index fail for a missing line too.
    return -1;
}

GpuDiagLog::TextFn header()
{
    // Two lines, so a test can see that a header of several lines arrives whole and in order.
    return [] { return juce::String ("H1\nH2"); };
}

GpuDiagLog::TextFn saying (const char* text)
{
    // Only the pointer is captured, so the text must outlive the sampler; the callers pass string
    // literals.
    return [text] { return juce::String (text); };
}
} // namespace

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, HeaderThenBackendEventThenASampleLineEachSecond)
{
    // Set before the processor is built, because its constructor is where the log starts.
    setenv ("ORV_GPU_LOG", "1", 1);
    auto p = std::make_unique<LumoraProcessor>();

    // No waiting here: the file and its header must be there as soon as the constructor returns.
    const auto files = logFiles();
    ASSERT_EQ (files.size(), 1);
    const auto file = files[0];
    EXPECT_TRUE (matches (file.getFileName(), R"(gpu_\d{8}_\d{6}\.log)")) << file.getFileName();

    auto lines = linesOf (file);
    ASSERT_EQ (lines.size(), 6) << file.loadFileAsString();
    EXPECT_EQ (lines[0], "=== VELKON GPU diag ===");
    EXPECT_TRUE (lines[1].startsWith ("plugin=VELKON ver=1.3.1 build=1083 host=")) << lines[1];
    EXPECT_TRUE (matches (lines[2], R"(os=.+ cpu=".*" cores=\d+ ram_mb=\d+)")) << lines[2];
    EXPECT_TRUE (matches (lines[3], R"(hostPath=".*" hostVer=".+")")) << lines[3];
    EXPECT_EQ (lines[4], "osBuild=?");
    EXPECT_EQ (lines[5], "gpu=\"n/a\" family=n/a vram_mb=0 uma=0 lowpower=0 removable=0 devices=0 metal=ng "
                         "d3d12=n/a gpuAvail=0");

    // Eight lines are the six of the header, the backend event and the first sample line.
    ASSERT_TRUE (pumpUntil ([&] { return linesOf (file).size() >= 8; }));
    lines = linesOf (file);
    EXPECT_TRUE (matches (lines[6], R"(\[t=\d+\.\d{3}\] EVENT backend_changed from=-1 to=0 lat=-1)")) << lines[6];
    ASSERT_TRUE (matches (lines[7], R"(\[t=\d+\.\d{3}\] id=0 .*)")) << lines[7];

    // Only the part before each "=" is kept, which pins the names and order of the fields but not
    // their values.
    juce::StringArray keys;
    for (const auto& pair : juce::StringArray::fromTokens (afterStamp (lines[7]), " ", {}))
        keys.add (pair.upToFirstOccurrenceOf ("=", false, false));
    EXPECT_EQ (keys.joinIntoString (" "),
               "id SR BS tier osF frameNl nCh offline byp in aexp clip eng tierEff pathEff v10 wnGate mode hyb drive "
               "blocks cpu% encAvg% encMax% >5% >10% >20% >30% dUnder fallback hits timeouts devLost bkReq bkAct "
               "swapPend warm lat enter blockAgoMs");

    // The writer thread, known by its id.
    WriterProbe probe;
    // This second sampler is there only to learn the writer's thread. Removing it does not stop
    // the writer, since the processor's own sampler remains.
    const int probeId = GpuDiagLog::shared().addSampler ("VELKON", probe.sampler(), {});
    ASSERT_TRUE (pumpUntil ([&] { return probe.writerThread() != 0; }));
    GpuDiagLog::shared().removeSampler (probeId);

    p->prepareToPlay (48000.0, 512);
    std::atomic<bool> playing { true };
    // Blocks run on a thread of their own while this one pumps messages, so sampling meets audio
    // that is really in progress.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (playing.load())
        {
            buffer.clear();
            p->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });
    // Five sample lines while the audio plays, the last one after the preparation took effect.
    const bool sampled = pumpUntil ([&] {
        const auto lines = linesContaining (file, "] id=0 ");
        return lines.size() >= 5 && lines[lines.size() - 1].contains (" lat=0 ");
    });
    // The audio thread is joined before the assertion: a failed assertion returns from the test,
    // and destroying a thread that is still joinable ends the process.
    playing.store (false);
    audio.join();
    ASSERT_TRUE (sampled) << file.loadFileAsString();
    p->releaseResources();
    p.reset();
    EXPECT_FALSE (GpuDiagLog::shared().isRunning());
    EXPECT_TRUE (threadEnds (probe.writerThread())) << "the writer thread ended with the last instance";

    lines = linesOf (file);
    EXPECT_FALSE (file.loadFileAsString().containsChar ('\r'));
    for (int i = 6; i < lines.size(); ++i)
        EXPECT_TRUE (matches (lines[i].substring (0, lines[i].indexOf ("] ") + 2), stampPattern)) << lines[i];

    // A line each second: no gap shorter, and of several gaps, one at least near a second, however
    // late a busy machine wakes the writer now and then.
    const auto samples = linesContaining (file, "] id=0 ");
    // Five lines give four gaps to judge, and the last index used below is sure to exist.
    ASSERT_GE (samples.size(), 5);
    double shortestGap = 1.0e9;
    for (int i = 1; i < samples.size(); ++i)
    {
        const double gap = stampOf (samples[i]) - stampOf (samples[i - 1]);
        // The lower limit holds for each gap, while the upper one below is asked only of the
        // shortest, since a loaded machine can lengthen a gap but not shorten it.
        EXPECT_GE (gap, 0.9) << "the writer wakes once a second";
        shortestGap = std::min (shortestGap, gap);
    }
    EXPECT_LT (shortestGap, 1.5) << "the writer wakes once a second";
    EXPECT_TRUE (samples[samples.size() - 1].contains (" lat=0 ")) << "a line after preparation shows the latency";

    const int begin = indexOfLineContaining (lines, "] EVENT prepareToPlay_begin SR=48000 BS=512");
    const int end = indexOfLineContaining (lines, "] EVENT prepareToPlay_end SR=48000 BS=512 lat=0 gpuDelay=pending");
    const int release = indexOfLineContaining (lines, "] EVENT releaseResources ms=");
    // The event and the first sample line at indexes 6 and 7 were read before `prepareToPlay` was
    // called, so its own event must come later.
    EXPECT_GT (begin, 7);
    EXPECT_GT (end, begin);
    EXPECT_GT (release, end);
    EXPECT_TRUE (matches (afterStamp (lines[end]), R"(EVENT prepareToPlay_end .* ms=\d+\.\d\d)")) << lines[end];
    EXPECT_TRUE (matches (lines[lines.size() - 1], R"(\[t=\d+\.\d{3}\] EVENT shutdown id=0)")) << "the last line";

    // Stopped, with the writer gone: an event is not written.
    const auto size = file.getSize();
    GpuDiagLog::shared().event ("EVENT late");
    EXPECT_EQ (file.getSize(), size);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, EachSampleLineCoversOnlyTheTimeSinceThePreviousOne)
{
    setenv ("ORV_GPU_LOG", "1", 1);
    LumoraProcessor p;
    const auto file = GpuDiagLog::shared().currentFile();
    // Runs after the processor's sampler: a held round has taken its line already.
    WriterProbe probe;
    const int probeId = GpuDiagLog::shared().addSampler ("VELKON", probe.sampler(), {});
    ASSERT_TRUE (probe.holdNextRound());
    // The held round has already taken the processor's line but not written it, so `first` is also
    // the index that line will get. Whatever is added to the counters now belongs to the line
    // after it.
    const int first = linesContaining (file, "] id=0 ").size();

    // What the audio road and the neural stage leave between two lines.
    auto& s = p.gpuLogStats;
    s.blocks.fetch_add (7);
    s.entries.fetch_add (9);
    s.engineName.store ("CPU");
    s.engineSizeRun.store (1);
    s.inputPathRun.store (0);
    s.v10Ran.store (true);
    // A block time of now makes the next line give an age; the held line still says -1, as no
    // block had been noted.
    s.lastBlockMs.store (juce::Time::getMillisecondCounterHiRes());
    probe.release();

    // Three lines are needed: the held one from before the change, the one that reports it, and
    // one more to show that it is not reported twice.
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (file, "] id=0 ").size() >= first + 3; }));
    GpuDiagLog::shared().removeSampler (probeId);
    juce::StringArray samples = linesContaining (file, "] id=0 ");
    samples.removeRange (0, first);
    EXPECT_TRUE (samples[0].contains (" eng=- tierEff=-1 pathEff=-1 v10=0 ")) << samples[0];
    EXPECT_TRUE (samples[0].endsWith (" blockAgoMs=-1")) << samples[0];

    EXPECT_TRUE (samples[1].contains (" eng=CPU tierEff=1 pathEff=0 v10=1 ")) << samples[1];
    EXPECT_TRUE (samples[1].contains (" blocks=7 ")) << samples[1];
    EXPECT_TRUE (samples[1].contains (" enter=9 ")) << samples[1];
    EXPECT_TRUE (matches (samples[1], R"(.* blockAgoMs=\d+)")) << samples[1];

    // Taking a line clears what it reported: 7 blocks and 9 entries appear once, then the counts
    // are 0 and the engine fields are back to unset.
    EXPECT_TRUE (samples[2].contains (" eng=- tierEff=-1 pathEff=-1 v10=0 ")) << samples[2];
    EXPECT_TRUE (samples[2].contains (" blocks=0 ")) << samples[2];
    EXPECT_TRUE (samples[2].contains (" enter=0 ")) << samples[2];

    EXPECT_EQ (linesContaining (file, "EVENT backend_changed").size(), 1) << "reported once per instance";
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, EnvironmentVariableSwitchesTheLog)
{
    struct Case
    {
        const char* value; // nullptr: unset
        bool starts;
    };
    const Case cases[] = { { "0", false }, { nullptr, false }, { "1", true }, { "yes", true }, { "", true } };

    for (const auto& c : cases)
    {
        const auto label = c.value == nullptr ? juce::String ("unset") : "\"" + juce::String (c.value) + "\"";
        // Each case begins without the folder, so its presence at the end tells about this case
        // alone.
        appDataFolder().deleteRecursively();
        if (c.value != nullptr)
            setenv ("ORV_GPU_LOG", c.value, 1);
        else
            unsetenv ("ORV_GPU_LOG");
        {
            LumoraProcessor p;
            p.prepareToPlay (44100.0, 256);
            p.releaseResources();
            EXPECT_EQ (GpuDiagLog::shared().isRunning(), c.starts) << label;
            // The id is 0 in each case that starts the log, since the instance before has gone and
            // numbering began again; -1 means no sampler was added.
            EXPECT_EQ (p.gpuLogSamplerId.load(), c.starts ? 0 : -1) << label;
        }
        // Checked after the processor is gone: an instance with the log switched off must not even
        // create the folder.
        EXPECT_EQ (logsFolder().isDirectory(), c.starts) << label;
        EXPECT_FALSE (GpuDiagLog::shared().isRunning()) << label;
    }
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, StartKeepsTheNewestFourOldFilesByModificationTime)
{
    ASSERT_TRUE (logsFolder().createDirectory());
    const auto now = juce::Time::getCurrentTime();
    // Names run against age, so only the modification time can tell the oldest.
    for (int i = 0; i < 6; ++i)
    {
        // The first file is named day 6 and is 10 hours old, the last is named day 1 and is 5
        // hours old. Sorting by name would therefore delete the wrong ones.
        const auto f = logsFolder().getChildFile ("gpu_2026010" + juce::String (6 - i) + "_120000.log");
        ASSERT_TRUE (f.replaceWithText ("old\n"));
        ASSERT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::hours (10 - i)));
    }
    // Neither name fits `gpu_*.log`, so the clean-up has to leave both alone.
    const auto notes = logsFolder().getChildFile ("notes.txt");
    const auto other = logsFolder().getChildFile ("other.log");
    ASSERT_TRUE (notes.replaceWithText ("x"));
    ASSERT_TRUE (other.replaceWithText ("x"));

    setenv ("ORV_GPU_LOG", "1", 1);
    LumoraProcessor p;

    // Four old files and the new one. Days 6 and 5, at 10 and 9 hours the oldest, are the two that
    // go.
    EXPECT_EQ (logFiles().size(), 5);
    EXPECT_FALSE (logsFolder().getChildFile ("gpu_20260106_120000.log").exists());
    EXPECT_FALSE (logsFolder().getChildFile ("gpu_20260105_120000.log").exists());
    for (int day = 1; day <= 4; ++day)
        EXPECT_TRUE (logsFolder().getChildFile ("gpu_2026010" + juce::String (day) + "_120000.log").exists()) << day;
    EXPECT_TRUE (GpuDiagLog::shared().currentFile().existsAsFile());
    EXPECT_TRUE (notes.exists());
    EXPECT_TRUE (other.exists());
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, RolloverPastFiveMiBStartsANewFileWithTheSameHeader)
{
    auto& log = GpuDiagLog::shared();
    WriterProbe probe;
    const int id = log.addSampler ("VELKON", probe.sampler ("tick"), header());
    ASSERT_EQ (id, 0);
    const auto first = log.currentFile();
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (first, "] tick").size() >= 1; }));

    // Padded while a round waits, which then finds the file past the limit.
    ASSERT_TRUE (probe.holdNextRound());
    {
        // The stream adds to the end of the existing file. Its scope closes it before the size is
        // read, so that all the padding is counted.
        juce::FileOutputStream out (first);
        ASSERT_TRUE (out.openedOk());
        const juce::String padding = juce::String::repeatedString ("x", 1023) + "\n";
        // 5121 lines of 1024 bytes are 5,243,904 bytes, 1024 more than 5 MiB, even without what
        // the log wrote itself.
        for (int i = 0; i < 5 * 1024 + 1; ++i)
            out.writeText (padding, false, false, nullptr);
    }
    const auto paddedSize = first.getSize();
    ASSERT_GT (paddedSize, GpuDiagLog::rollOverBytes);
    probe.release();

    ASSERT_TRUE (pumpUntil ([&] { return log.currentFile() != first; }));
    const auto second = log.currentFile();
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (second, "] tick").size() >= 2; }));

    const auto lines = linesOf (second);
    EXPECT_EQ (lines[0], "H1");
    EXPECT_EQ (lines[1], "H2");
    EXPECT_TRUE (matches (lines[2], R"(\[t=\d+\.\d{3}\] tick)")) << lines[2];
    // The size is unchanged since the padding, so the held round's own line went to the new file:
    // the limit is checked before the lines are written.
    EXPECT_EQ (first.getSize(), paddedSize);
    log.removeSampler (id);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, ANameTakenInTheSameSecondGetsASuffix)
{
    auto& log = GpuDiagLog::shared();
    const auto second = [] { return juce::Time::getCurrentTime().toMilliseconds() / 1000; };

    // Three starts within one second: started early in a second, and tried again in a later one
    // when a busy machine spread them over two.
    juce::Array<juce::File> files;
    juce::Array<int> ids;
    const bool inOneSecond = pumpUntil ([&] {
        // Starting within the first 300 ms leaves at least 700 ms of the second for the three
        // starts. Returning false makes `pumpUntil` try again.
        if (juce::Time::getCurrentTime().getMilliseconds() >= 300)
            return false;
        // Files of an attempt that crossed into the next second are deleted, so they can neither
        // take a name nor be counted as results.
        for (const auto& f : files)
            f.deleteFile();
        files.clear();
        ids.clear();
        const auto startedIn = second();
        for (int i = 0; i < 3; ++i)
        {
            ids.add (log.addSampler ("VELKON", saying ("s"), header()));
            files.add (log.currentFile());
            // Removing the only sampler stops the log, so each turn of the loop is a full start
            // with a new file and id 0.
            log.removeSampler (ids.getLast());
        }
        return second() == startedIn;
    });
    ASSERT_TRUE (inOneSecond);
    EXPECT_EQ (ids, juce::Array<int> (0, 0, 0));
    const auto base = files[0].getFileNameWithoutExtension();
    EXPECT_TRUE (matches (files[0].getFileName(), R"(gpu_\d{8}_\d{6}\.log)")) << files[0].getFileName();
    EXPECT_EQ (files[1].getFileName(), base + "_1.log");
    EXPECT_EQ (files[2].getFileName(), base + "_2.log");
    for (const auto& f : files)
        EXPECT_TRUE (f.loadFileAsString().startsWith ("H1\nH2\n")) << f.getFileName();
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, SamplerIdsAreNeverReusedAndTheLastRemovalStopsTheWriter)
{
    auto& log = GpuDiagLog::shared();
    std::atomic<int> callsOfA { 0 };
    std::atomic<pid_t> writer { 0 };
    const int a = log.addSampler (
        "VELKON",
        [&callsOfA, &writer] {
            ++callsOfA;
            writer.store (currentThreadId());
            return juce::String ("a");
        },
        header());
    const int b = log.addSampler ("VELKON", saying ("b"), header());
    EXPECT_EQ (a, 0);
    EXPECT_EQ (b, 1);
    const auto file = log.currentFile();

    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (file, "] b").size() >= 1; }));
    auto lines = linesOf (file);
    const int firstB = indexOfLineContaining (lines, "] b");
    // The header's two lines come before any sample, so there is always a line before the first
    // "b" to look at.
    EXPECT_TRUE (lines[firstB - 1].endsWith ("] a")) << "samplers run in ID order";

    log.removeSampler (a);
    // Read once `removeSampler` has returned; from then on the callback must not run again, which
    // the equal count after two rounds of "c" confirms.
    const int callsAtRemoval = callsOfA.load();
    const int c = log.addSampler ("VELKON", saying ("c"), header());
    EXPECT_EQ (c, 2);

    // A round that ran "a" before the removal may write it after; every round that runs "c" began
    // after the removal.
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (file, "] c").size() >= 2; }));
    EXPECT_EQ (callsOfA.load(), callsAtRemoval);
    lines = linesOf (file);
    for (int i = indexOfLineContaining (lines, "] c"); i < lines.size(); ++i)
        EXPECT_FALSE (lines[i].endsWith ("] a")) << lines[i];

    log.removeSampler (b);
    // The writer runs as long as one sampler is left: here "c" still is, and only its removal
    // stops the log.
    EXPECT_TRUE (log.isRunning());
    log.removeSampler (c);
    EXPECT_FALSE (log.isRunning());
    EXPECT_TRUE (threadEnds (writer.load())) << "the writer thread ended with the last removal";

    // Stopped, with the writer gone: an event is not written.
    const auto size = file.getSize();
    log.event ("EVENT late");
    EXPECT_EQ (file.getSize(), size);

    // A new start begins afresh: new file, IDs from 0.
    const int d = log.addSampler ("VELKON", saying ("d"), header());
    EXPECT_EQ (d, 0);
    EXPECT_NE (log.currentFile(), file);
    log.removeSampler (d);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, AtMost512EventsWaitBetweenTwoWakes)
{
    auto& log = GpuDiagLog::shared();
    WriterProbe probe;
    const int id = log.addSampler ("VELKON", probe.sampler ("s"), header());
    const auto file = log.currentFile();

    // Queued while a round waits, which then takes them.
    ASSERT_TRUE (probe.holdNextRound());
    // The held round's line is not written yet, so the number of lines so far is the index it will
    // have.
    const int heldRound = linesContaining (file, "] s").size();
    for (int i = 0; i < 600; ++i)
        log.event ("EVENT e" + juce::String (i) + ";");
    probe.release();
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining (file, "] s").size() > heldRound; }));

    const auto events = linesContaining (file, "] EVENT e");
    // Of 600 events the first 512 are kept, e0 to e511; the 88 that come when the queue is full
    // are dropped, not the older ones.
    ASSERT_EQ (events.size(), GpuDiagLog::maxPendingEvents);
    EXPECT_TRUE (events[0].endsWith ("EVENT e0;"));
    EXPECT_TRUE (events[events.size() - 1].endsWith ("EVENT e511;"));

    // The events of a wake come before its sample lines.
    const auto lines = linesOf (file);
    // With the last event at index k, the held round's sample line must be at k + 1, with nothing
    // in between.
    EXPECT_EQ (indexOfLineContaining (lines, "EVENT e511;") + 1,
               lines.indexOf (linesContaining (file, "] s")[heldRound]));
    log.removeSampler (id);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (DiagLog, AFolderThatCannotBeMadeLeavesTheLogOff)
{
    ASSERT_TRUE (appDataFolder().createDirectory());
    // A plain file takes the name of the folder, so the log folder beneath it cannot be created.
    ASSERT_TRUE (appDataFolder().getChildFile ("VELKON").replaceWithText ("in the way"));

    auto& log = GpuDiagLog::shared();
    EXPECT_EQ (log.addSampler ("VELKON", saying ("s"), header()), -1);
    EXPECT_FALSE (log.isRunning());

    setenv ("ORV_GPU_LOG", "1", 1);
    {
        // The processor has to prepare and release as usual without a log; its sampler id stays at
        // -1.
        LumoraProcessor p;
        EXPECT_EQ (p.gpuLogSamplerId.load(), -1);
        p.prepareToPlay (48000.0, 512);
        p.releaseResources();
    }
    // The id of a start that failed may be passed back: the call is accepted and the log stays
    // stopped.
    log.removeSampler (-1);
    EXPECT_FALSE (log.isRunning());
}

TEST (DiagLogHeader, OsBuildComesFromTheSystemVersionListOrIsUnknown)
{
    struct Case
    {
        const char* content; // nullptr: no file
        const char* expected;
    };
    // Only a string value after the build key counts. A list without the key, a value of another
    // type, text that is no list and an absent file each give "?" instead of an error.
    const Case cases[] = {
        { R"(<?xml version="1.0"?><plist version="1.0"><dict><key>ProductName</key><string>X</string>)"
          R"(<key>ProductBuildVersion</key><string>22A380</string></dict></plist>)",
          "22A380" },
        { R"(<plist><dict><key>ProductName</key><string>X</string></dict></plist>)", "?" },
        { R"(<plist><dict><key>ProductBuildVersion</key><integer>5</integer></dict></plist>)", "?" },
        { "not a property list", "?" },
        { nullptr, "?" },
    };
    const auto plist = juce::File::createTempFile ("plist");
    for (const auto& c : cases)
    {
        // Deleted before each case, so the one without content finds no file instead of the one
        // before it.
        plist.deleteFile();
        if (c.content != nullptr)
            ASSERT_TRUE (plist.replaceWithText (c.content));
        EXPECT_EQ (LumoraProcessor::osBuildFrom (plist), c.expected) << (c.content != nullptr ? c.content : "no file");
    }
    plist.deleteFile();
}
