/*
 * Checks the daily update check from its text rules up to a running processor. The first tests
 * feed versions, addresses, replies and cache contents straight to the update functions. The fetch
 * tests then send real HTTP requests to LoopbackServer, a child process whose log files show how
 * many requests came in and how many replies went out. The scenarios at the end construct whole
 * processors, and there the endpoint and the cache file must be set up before the processor,
 * because they are shared by the process and decide whether it starts a worker. An offer reaches
 * the processor only through the message loop, so those tests pump or drain it before they judge
 * the result.
 */
#include "processor/PluginProcessor.h"
#include "processor/UpdateCheck.h"
#include "ProcessScenario.h"

#include <cstdlib>
#include <thread>

using velkon::LumoraProcessor;
namespace update = velkon::update;

namespace
{
// One version above the 1.3.1 that the tests pass as the running version, with an address that is
// accepted, so a test that gets no offer from it has another cause to show.
const char* const newerReply = R"({"latest":"1.3.2","url":"https://velkon.invalid/lumora/1.3.2"})";

// The Python stand-in for the update server (update_server.py): counts requests and the replies
// it sent, and exits by itself.
class LoopbackServer
{
public:
    // The tests fill this by position, as in { { newerReply }, 200, 0.0, 200 }, so the order of
    // the members is part of its use: moving one would give values to the wrong setting.
    struct Options
    {
        // The replies in the order they are to be sent, one for each request.
        juce::StringArray bodies;
        int status = 200;
        double delay = 0.0;
        int trickle = 0;
        // In seconds, unlike the deadlines in this file, which are in milliseconds.
        int lifetime = 120;
        juce::String contentType = "application/json";
    };

    // Hands the settings to the script in a JSON file and waits for the port it prints. Each
    // failure on the way leaves port at 0, so a test must check started() before it uses
    // address().
    explicit LoopbackServer (const Options& o)
    {
        // A proxy configured on the machine must not see loopback requests.
        setenv ("no_proxy", "127.0.0.1", 1);
        // The last argument replaces a value that is already set. The change applies to the whole
        // process and stays after the server object is gone.
        setenv ("NO_PROXY", "127.0.0.1", 1);

        juce::Array<juce::var> bodies;
        for (const auto& b : o.bodies)
            bodies.add (b);
        // The object is reference counted. The juce::var built from it below takes ownership and
        // frees it at the end of that statement, so config must not be used after that.
        auto* config = new juce::DynamicObject();
        config->setProperty ("bodies", bodies);
        config->setProperty ("status", o.status);
        config->setProperty ("delay", o.delay);
        config->setProperty ("trickle", o.trickle);
        config->setProperty ("lifetime", o.lifetime);
        config->setProperty ("type", o.contentType);
        config->setProperty ("hits", hitsFile.getFullPathName());
        config->setProperty ("sent", sentFile.getFullPathName());
        if (! configFile.replaceWithText (juce::JSON::toString (juce::var (config), true)))
            return;

        if (! process.start (juce::StringArray { "/usr/bin/python3", LUMORA_UPDATE_SERVER_SCRIPT,
                                                 configFile.getFullPathName() },
                             juce::ChildProcess::wantStdOut))
            return;

        // Read one byte at a time up to the line end, because asking for more could block on a
        // server that has nothing further to print. If the script ends early the read returns no
        // byte, the line stays empty and the port becomes 0.
        juce::String firstLine;
        char c = 0;
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            firstLine << c;
        port = firstLine.getIntValue();
    }

    ~LoopbackServer()
    {
        // Killed before the files go, so that the server cannot write to them again. Destroying a
        // juce::ChildProcess does not end the process it started.
        process.kill();
        hitsFile.deleteFile();
        sentFile.deleteFile();
        configFile.deleteFile();
    }

    bool started() const { return port > 0; }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }
    // One line per request, holding its path. The file is read anew at each call, so a test can
    // poll this while the server runs.
    juce::StringArray requests() const { return linesOf (hitsFile); }
    int hits() const { return requests().size(); }
    // Replies whose headers and body went out; a trickle may follow.
    int repliesSent() const { return linesOf (sentFile).size(); }
    bool isRunning() const { return process.isRunning(); }
    void stop() { process.kill(); }

private:
    static juce::StringArray linesOf (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addTokens (file.loadFileAsString(), "\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    // createTempFile() only picks an unused name and makes no file. Until the server writes its
    // first line, the missing file reads as empty text, which counts as zero.
    juce::File hitsFile = juce::File::createTempFile ("hits");
    juce::File sentFile = juce::File::createTempFile ("sent");
    juce::File configFile = juce::File::createTempFile ("json");
    juce::ChildProcess process;
    int port = 0;
};

// Gives an empty string when the file is missing, is not JSON or has no "lastCheck", so it can be
// polled before the cache is written.
juce::String lastCheckIn (const juce::File& cache)
{
    return juce::JSON::parse (cache.loadFileAsString()).getProperty ("lastCheck", {}).toString();
}

// Writes to the cache path the processor itself uses, so it belongs in the scenarios, before the
// processor that is to read it is made.
void writeLastCheck (juce::Time when)
{
    update::writeCache (update::cacheFile(), when);
}

// Blanks after the closing brace keep the JSON valid, so the size alone can make a padded reply
// fail. The text must be ASCII for characters to equal bytes, and no longer than totalBytes.
juce::String padded (const char* json, int totalBytes)
{
    juce::String s (json);
    return s + juce::String::repeatedString (" ", totalBytes - s.length());
}

// A deadline past the hang deadline, so that within a test only the cancel can end the request,
// and a reply that never ends from a server that outlives that deadline.
constexpr int farDeadlineMs = 10 * lumora_test::hangMs;
// By position: status 200, no delay, a trickle of 200, and a lifetime of twice the far deadline,
// turned from milliseconds into seconds.
const LoopbackServer::Options endlessReply { { newerReply }, 200, 0.0, 200, 2 * farDeadlineMs / 1000 };

// Stops the server at the hang deadline unless the request ended before: a reader that ignores the
// cancel then ends with the reply, and the test fails instead of waiting for the far deadline.
class ServerWatchdog
{
public:
    // The wait needs its own thread because the test's thread is blocked in the very call being
    // watched, a join or a destructor. The server is held by reference and must outlive the
    // watchdog, so declare it first.
    explicit ServerWatchdog (LoopbackServer& server)
        : thread ([this, &server] {
              if (! waitUntil ([this] { return ended.load(); }))
              {
                  fired.store (true);
                  server.stop();
              }
          })
    {
    }

    ~ServerWatchdog() { requestEnded(); }

    // False when the server had to be stopped for the request to end.
    bool requestEnded()
    {
        // May be called twice, by the test and again by the destructor; joinable() skips the
        // second join. After the join the thread can no longer change fired, so the answer is
        // final.
        ended.store (true);
        if (thread.joinable())
            thread.join();
        return ! fired.load();
    }

private:
    // Declared before the thread, as members are initialised in this order and the thread reads
    // both flags as soon as it starts.
    std::atomic<bool> ended { false }, fired { false };
    std::thread thread;
};
} // namespace

TEST (UpdateVersion, OnlyPlainReleasedVersionsCanBeNewer)
{
    struct Case
    {
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        { "1.3.2", true },       { "1.3.1", false },      { "1.2.9", false },       { "1.10.0", true },
        { "2", true },           { "1.4", true },         { "1.3.10", true },       { "0.9.9", false },
        { "1.3.1-beta", false }, { "1.3.2-beta", false }, { "v1.0", false },        { "v1.4.0", false },
        { "", false },           { "1..4", false },       { "1.4.", false },        { " 1.4", false },
        { "1.4.0.0.1", false },  { "1.4.0.1", true },     { "1.9999999999", false }, { "１.４", false },
        { "1.3.1.0", false },    { "1.3.01", false },     { "1.3.1.1", true },      { "1.3.0.9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (update::isNewerVersion (juce::String::fromUTF8 (c.candidate), "1.3.1"), c.newer) << c.candidate;
}

TEST (UpdateUrl, OnlyHttpsAddressesOfSaneLengthAreOffered)
{
    struct Case
    {
        juce::String url;
        bool safe;
    };
    // The scheme may be in capitals. In the address with "@" the part before it is only user
    // information and the real host is elsewhere.invalid. The prefix of the two long addresses has
    // 23 characters, so 2023 in total pass and 2123 do not.
    const Case cases[] = {
        { "https://velkon.invalid/lumora/1.3.2", true },
        { "https://download.velkon.invalid:8443/lumora?v=1.3.2#notes", true },
        { "HTTPS://velkon.invalid/", true },
        { "http://velkon.invalid/lumora", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https:///path", false },
        { "https://velkon.invalid@elsewhere.invalid/", false },
        { "https://velkon.invalid:port/", false },
        { "https://velkon.invalid/a b", false },
        { "https://velkon.invalid/\n", false },
        { juce::String::fromUTF8 ("https://velkon.invalid/\xc3\xa9"), false },
        { "https://-velkon.invalid/", false },
        { "https://velkon.invalid/" + juce::String::repeatedString ("a", 2000), true },
        { "https://velkon.invalid/" + juce::String::repeatedString ("a", 2100), false },
        { "", false },
    };
    // Cut to 80 characters so that a failure with one of the long addresses stays readable.
    for (const auto& c : cases)
        EXPECT_EQ (update::isSafeDownloadUrl (c.url), c.safe) << c.url.substring (0, 80);
}

TEST (UpdateReply, OnlyANewerVersionWithASafeAddressIsAnOffer)
{
    struct Case
    {
        // A std::string, so that raw bytes such as \xff reach the parser as a server would send
        // them.
        std::string body;
        const char* offered; // nullptr: no offer
    };
    const Case cases[] = {
        { newerReply, "1.3.2" },
        { R"({"latest":"1.10.0","url":"https://velkon.invalid/x","notes":[1,2]})", "1.10.0" },
        { R"({"latest":"1.3.1","url":"https://velkon.invalid/x"})", nullptr },
        { R"({"latest":"1.2.9","url":"https://velkon.invalid/x"})", nullptr },
        { R"({"latest":132,"url":"https://velkon.invalid/x"})", nullptr },
        { R"({"latest":"1.3.2","url":7})", nullptr },
        { R"({"latest":"1.3.2"})", nullptr },
        { R"({"latest":"1.3.2","url":"http://velkon.invalid/x"})", nullptr },
        { R"({"latest":"1.3.2-beta","url":"https://velkon.invalid/x"})", nullptr },
        { R"({"url":"https://velkon.invalid/x"})", nullptr },
        { R"(["1.3.2","https://velkon.invalid/x"])", nullptr },
        { "<html>moved</html>", nullptr },
        { "{\"latest\":\"1.3.2\",\"url\":\"https://velkon.invalid/\xff\"}", nullptr },
        { R"({"latest":"1.3.2","url":"https://velkon.invalid/x\u0000.evil.invalid"})", nullptr },
        { R"({"latest":"1.3.2\u0000-beta","url":"https://velkon.invalid/x"})", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto offer = update::parseReply (c.body, "1.3.1");
        ASSERT_EQ (offer.has_value(), c.offered != nullptr) << c.body;
        if (offer)
            EXPECT_EQ (offer->version, c.offered);
    }
}

TEST (UpdateCache, DueAtMostOnceADayAndAfterAClockThatRanAhead)
{
    const auto cache = juce::File::createTempFile ("json");
    const auto now = juce::Time::getCurrentTime();
    using juce::RelativeTime;
    struct Case
    {
        const char* what;
        juce::String content; // empty: no file
        bool due;
    };
    const auto at = [] (juce::Time t) { return "{\"lastCheck\": \"" + t.toISO8601 (true) + "\"}"; };
    // 86399000 ms is one second less than a day, so the wait is still on. A time one hour ahead is
    // accepted as a recent attempt, but two days ahead is due: a clock that was once wrong must
    // not hold off the check until that date.
    const Case cases[] = {
        { "no cache", {}, true },
        { "23 h ago", at (now - RelativeTime::hours (23)), false },
        { "just under a day ago", at (now - RelativeTime::milliseconds (86399000)), false },
        { "25 h ago", at (now - RelativeTime::hours (25)), true },
        { "an hour ahead", at (now + RelativeTime::hours (1)), false },
        { "two days ahead", at (now + RelativeTime::days (2)), true },
        { "unparsable time", "{\"lastCheck\": \"yesterday\"}", true },
        { "no lastCheck", "{\"other\": 1}", true },
        { "not JSON", "lastCheck", true },
    };
    for (const auto& c : cases)
    {
        // Removed each time, so that "no cache" really finds no file and no case sees the content
        // of the one before.
        cache.deleteFile();
        if (c.content.isNotEmpty())
            ASSERT_TRUE (cache.replaceWithText (c.content));
        EXPECT_EQ (update::isCheckDue (cache, now), c.due) << c.what;
    }
    cache.deleteFile();
}

TEST (UpdateCache, HoldsTheAttemptTimeAsMultiLineJson)
{
    // The folder does not exist yet, as createTempFile() only makes up a name, so writeCache() has
    // to create it.
    const auto cache = juce::File::createTempFile ("folder").getChildFile ("update_check.json");
    const auto when = juce::Time::getCurrentTime();
    update::writeCache (cache, when);
    const auto text = cache.loadFileAsString();
    EXPECT_EQ (text, "{\r\n  \"lastCheck\": \"" + when.toISO8601 (true) + "\"\r\n}");
    // The exact comparison works because the ISO text keeps the milliseconds.
    EXPECT_EQ (juce::Time::fromISO8601 (lastCheckIn (cache)), when);
    cache.getParentDirectory().deleteRecursively();
}

TEST (UpdateFetch, RepliesFromALoopbackServer)
{
    struct Case
    {
        juce::String body;
        const char* offered;
    };
    // The last two differ only in padding: 61440 bytes are read and give the offer, 71680 are too
    // many and give none, although the JSON is the same.
    const Case cases[] = {
        { newerReply, "1.3.2" },
        { R"({"latest":"1.3.1","url":"https://velkon.invalid/x"})", nullptr },
        { R"({"latest":"1.2.9","url":"https://velkon.invalid/x"})", nullptr },
        { "Service Unavailable", nullptr },
        { R"({"latest":132})", nullptr },
        { R"({"latest":"1.10.0","url":"https://velkon.invalid/x"})", "1.10.0" },
        { "", nullptr },
        { padded (newerReply, 60 * 1024), "1.3.2" },
        { padded (newerReply, 70 * 1024), nullptr },
    };
    LoopbackServer::Options options;
    for (const auto& c : cases)
        options.bodies.add (c.body);
    // One server answers all cases, body by body. That holds only if each fetch makes exactly one
    // request; a second one would shift the replies of the cases after it, which the count in the
    // loop would show.
    LoopbackServer server (options);
    ASSERT_TRUE (server.started());

    const auto cache = juce::File::createTempFile ("folder").getChildFile ("update_check.json");
    const std::atomic<bool> alive { true };
    int n = 0;
    for (const auto& c : cases)
    {
        // With the old file gone, finding one after the fetch proves that this attempt wrote it.
        cache.deleteFile();
        update::Request request (juce::URL (server.address() + update::versionPath));
        const auto offer = update::fetchOffer (request, cache, alive, "1.3.1");
        EXPECT_EQ (server.hits(), ++n);
        ASSERT_EQ (offer.has_value(), c.offered != nullptr) << c.body.substring (0, 80);
        if (offer)
        {
            EXPECT_EQ (offer->version, c.offered);
            EXPECT_EQ (offer->url.substring (0, 8), "https://");
        }
        EXPECT_TRUE (cache.existsAsFile()) << "every attempt is recorded";
    }
    for (const auto& path : server.requests())
        EXPECT_EQ (path, "/api/velkon/version.json");
    cache.getParentDirectory().deleteRecursively();
}

TEST (UpdateFetch, FailuresGiveNoOfferButStillStartTheDaysWait)
{
    const auto cache = juce::File::createTempFile ("folder").getChildFile ("update_check.json");
    const std::atomic<bool> alive { true };

    // The body would be a valid offer, so the 404 alone must cause the refusal.
    LoopbackServer notFound ({ { newerReply }, 404 });
    ASSERT_TRUE (notFound.started());
    update::Request fromNotFound (juce::URL (notFound.address() + update::versionPath));
    EXPECT_FALSE (update::fetchOffer (fromNotFound, cache, alive, "1.3.1").has_value());
    EXPECT_EQ (notFound.hits(), 1);
    EXPECT_TRUE (cache.existsAsFile());

    // Takes the folder away as well, so the next attempt has to make both again.
    cache.getParentDirectory().deleteRecursively();
    update::Request fromNowhere (juce::URL (juce::String ("http://127.0.0.1:1") + update::versionPath));
    EXPECT_FALSE (update::fetchOffer (fromNowhere, cache, alive, "1.3.1").has_value());
    EXPECT_TRUE (cache.existsAsFile()) << "the folder and the file are made even when nothing answers";

    cache.getParentDirectory().deleteRecursively();
    LoopbackServer answering ({ { newerReply } });
    ASSERT_TRUE (answering.started());
    // The flag is already false when the fetch starts. The good reply is then dropped, but the
    // attempt still counts for the day's wait.
    const std::atomic<bool> gone { false };
    update::Request forTheDead (juce::URL (answering.address() + update::versionPath));
    EXPECT_FALSE (update::fetchOffer (forTheDead, cache, gone, "1.3.1").has_value());
    EXPECT_TRUE (cache.existsAsFile());
    cache.getParentDirectory().deleteRecursively();
}

TEST (UpdateFetch, ATricklingReplyIsAbandonedAtTheDeadline)
{
    LoopbackServer server ({ { newerReply }, 200, 0.0, 200 });
    ASSERT_TRUE (server.started());
    const auto cache = juce::File::createTempFile ("json");
    const std::atomic<bool> alive { true };

    // The body holds a complete offer, yet the reply goes on past the 1500 ms, so nothing is
    // offered. The server's default lifetime of 120 s is far longer, which gives the isRunning()
    // check its meaning.
    update::Request request (juce::URL (server.address() + update::versionPath), 1500);
    EXPECT_FALSE (update::fetchOffer (request, cache, alive, "1.3.1").has_value());
    EXPECT_TRUE (server.isRunning()) << "gave up on its own, not because the server went away";
    cache.deleteFile();
}

TEST (UpdateFetch, CancelEndsARequestThatWouldRunForLong)
{
    LoopbackServer server (endlessReply);
    ASSERT_TRUE (server.started());
    const auto cache = juce::File::createTempFile ("json");
    const std::atomic<bool> alive { true };

    update::Request request (juce::URL (server.address() + update::versionPath), farDeadlineMs);
    std::optional<update::Offer> offer;
    // From here to the join only EXPECT may be used: a failing ASSERT would return and destroy a
    // thread that is still joinable, which terminates the program. The offer is written by the
    // worker and read only after the join.
    std::thread worker ([&] { offer = update::fetchOffer (request, cache, alive, "1.3.1"); });
    // The reply is being read once the server sent its body and the request recorded the attempt,
    // which it does between opening and reading.
    EXPECT_TRUE (pumpUntil ([&] { return server.repliesSent() == 1 && cache.existsAsFile(); }));
    // Started only now, so that its time covers the cancel and not the wait before it.
    ServerWatchdog watchdog (server);
    request.cancel();
    worker.join();
    EXPECT_TRUE (watchdog.requestEnded()) << "the reader went on after the cancel";
    EXPECT_FALSE (offer.has_value());
    EXPECT_TRUE (server.isRunning()) << "ended by the cancel, not by the server";
    cache.deleteFile();
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, NoCacheMeansOneRequestThenTheOfferReachesTheProcessor)
{
    LoopbackServer server ({ { newerReply } });
    ASSERT_TRUE (server.started());
    update::setEndpointForTesting (server.address());
    // An attempt left in the cache could make the check not due, and the wait below would fail for
    // the wrong reason.
    ASSERT_FALSE (update::cacheFile().exists());

    LumoraProcessor p;
    // Still false whatever the server has sent, as the message loop has not run since the
    // constructor.
    EXPECT_FALSE (p.updateAvailable);
    ASSERT_TRUE (pumpUntil ([&] { return p.updateAvailable; }));
    EXPECT_EQ (p.latestVersion, "1.3.2");
    EXPECT_EQ (p.updateUrl, "https://velkon.invalid/lumora/1.3.2");
    EXPECT_EQ (server.requests(), juce::StringArray ("/api/velkon/version.json"));

    const auto lastCheck = juce::Time::fromISO8601 (lastCheckIn (update::cacheFile()));
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - lastCheck).inSeconds()), 60.0);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, AnAttempt23HoursAgoMeansNoRequest)
{
    LoopbackServer server ({ { newerReply } });
    ASSERT_TRUE (server.started());
    update::setEndpointForTesting (server.address());
    writeLastCheck (juce::Time::getCurrentTime() - juce::RelativeTime::hours (23));
    // Kept to show that a skipped check does not move the time of the last attempt either.
    const auto cacheBefore = update::cacheFile().loadFileAsString();

    LumoraProcessor p;
    ASSERT_TRUE (drainPostedCalls());
    // No worker thread, so nothing can ask the server later on.
    EXPECT_TRUE (p.workerThreads.empty());
    EXPECT_EQ (server.hits(), 0);
    EXPECT_EQ (update::cacheFile().loadFileAsString(), cacheBefore);
    EXPECT_FALSE (p.updateAvailable);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, AnAttempt25HoursAgoMeansOneRequest)
{
    LoopbackServer server ({ { R"({"latest":"1.3.1","url":"https://velkon.invalid/x"})" } });
    ASSERT_TRUE (server.started());
    update::setEndpointForTesting (server.address());
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::hours (25);
    writeLastCheck (before);

    LumoraProcessor p;
    ASSERT_TRUE (pumpUntil ([&] { return server.hits() == 1; }));
    // The time moves past the 25 hours when the worker records its attempt. A missing or
    // unreadable cache gives the zero time, which is not later, so the wait simply goes on.
    ASSERT_TRUE (pumpUntil ([&] { return juce::Time::fromISO8601 (lastCheckIn (update::cacheFile())) > before; }));
    // Joined before the drain, so that whatever the worker posted is in the queue and gets
    // delivered. Only then does the missing offer mean something.
    p.workerThreads.front().join();
    drainPostedCalls();
    EXPECT_FALSE (p.updateAvailable) << "1.3.1 is not newer than itself";
    EXPECT_TRUE (p.latestVersion.isEmpty());
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, ASecondInstanceNeverChecksEvenWhenTheFirstWasThrottled)
{
    LoopbackServer server ({ { newerReply } });
    ASSERT_TRUE (server.started());
    update::setEndpointForTesting (server.address());
    writeLastCheck (juce::Time::getCurrentTime() - juce::RelativeTime::hours (23));

    LumoraProcessor first;
    drainPostedCalls();
    // Now the cache alone would allow a check. The second instance must still start none, because
    // the first one has used up the process's turn, even though it sent no request.
    writeLastCheck (juce::Time::getCurrentTime() - juce::RelativeTime::hours (25));
    LumoraProcessor second;
    ASSERT_TRUE (drainPostedCalls());

    EXPECT_TRUE (first.workerThreads.empty());
    EXPECT_TRUE (second.workerThreads.empty());
    EXPECT_EQ (server.hits(), 0);
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, AnInstanceDestroyedWhileTheReplyIsDelayedDropsIt)
{
    LoopbackServer server ({ { newerReply }, 200, 2.0 });
    ASSERT_TRUE (server.started());
    update::setEndpointForTesting (server.address());

    auto p = std::make_unique<LumoraProcessor>();
    // The request is logged before the delayed reply goes out, so at this point the worker is
    // still waiting for it.
    ASSERT_TRUE (pumpUntil ([&] { return server.hits() == 1; }));
    p.reset();
    // The destructor joined the worker: whatever it posted is queued by now and finds the instance gone.
    ASSERT_TRUE (drainPostedCalls());
    // The server was still there, so the reply was not lost through its end; the attempt is
    // recorded although nobody took the result.
    EXPECT_TRUE (server.isRunning());
    EXPECT_TRUE (update::cacheFile().existsAsFile());
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, ClosingNeverWaitsForAnEndlessReply)
{
    LoopbackServer server (endlessReply);
    ASSERT_TRUE (server.started());
    // The far deadline rules out that the request times out by itself while the destructor waits.
    update::setEndpointForTesting (server.address(), farDeadlineMs);

    auto p = std::make_unique<LumoraProcessor>();
    // The worker reads the reply: the server sent its body and the worker recorded the attempt.
    EXPECT_TRUE (pumpUntil ([&] { return server.repliesSent() == 1 && update::cacheFile().existsAsFile(); }));
    ServerWatchdog watchdog (server);
    p.reset();
    EXPECT_TRUE (watchdog.requestEnded()) << "the destructor waited for the reply";
    EXPECT_TRUE (server.isRunning()) << "the destructor returned while the reply was still coming";
}

LUMORA_SCENARIO_IN_OWN_PROCESS (UpdateCheck, AnEmptyEndpointDisablesTheCheck)
{
    update::setEndpointForTesting ({});
    LumoraProcessor p;
    drainPostedCalls();
    EXPECT_TRUE (p.workerThreads.empty());
    // A failed fetch still records its attempt; a check that is switched off leaves no file.
    EXPECT_FALSE (update::cacheFile().exists());
}

TEST (UpdateFetch, OnlyAReplyThatSaysItIsJsonIsRead)
{
    struct Case
    {
        const char* type;
        bool read;
    };
    // The type is compared without regard to case, and parameters after the semicolon are ignored.
    // The name must match as a whole: "application/jsonp" starts the same way and is refused.
    const Case cases[] = {
        { "application/json", true },  { "application/json; charset=utf-8", true }, { "Application/JSON", true },
        { "text/html", false },        { "text/plain", false },                     { "application/jsonp", false },
        { "", false },
    };
    const auto cache = juce::File::createTempFile ("folder").getChildFile ("update_check.json");
    const std::atomic<bool> alive { true };
    for (const auto& c : cases)
    {
        LoopbackServer::Options options;
        options.bodies.add (newerReply);
        options.contentType = c.type;
        // The type is a setting of the whole server, so each case needs its own. The cache stays
        // in place between cases and each fetch still sends its request: fetchOffer() records the
        // attempt but does not itself hold to the daily wait.
        LoopbackServer server (options);
        ASSERT_TRUE (server.started());
        update::Request request (juce::URL (server.address() + update::versionPath));
        EXPECT_EQ (update::fetchOffer (request, cache, alive, "1.3.1").has_value(), c.read) << c.type;
        EXPECT_EQ (server.hits(), 1) << c.type;
    }
    cache.getParentDirectory().deleteRecursively();
}
