#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
#include <string>

// The pieces of the once-a-day update check. The processor decides when to check and owns the
// worker thread; everything here is free of processor state so the worker never touches it.
namespace velkon::update
{
inline constexpr const char* versionPath = "/api/velkon/version.json";
inline constexpr int connectTimeoutMs = 3000;
inline constexpr size_t maxReplyBytes = 65536;
inline constexpr int requestDeadlineMs = 10000;
inline constexpr juce::int64 checkIntervalMs = 86400000;
inline constexpr int maxUrlLength = 2048;

// Base address of the update server and how long a request may take: the build setting and
// requestDeadlineMs unless a test set others. An empty address disables the check.
juce::String endpoint();
int requestDeadline();
void setEndpointForTesting (const juce::String& baseAddress, int deadlineMs = requestDeadlineMs);

// "update_check.json" in the application-data folder; File() when there is no safe folder.
juce::File cacheFile();

// False while the last attempt recorded in the cache is less than a day old.
bool isCheckDue (const juce::File& cache, juce::Time now);
void writeCache (const juce::File& cache, juce::Time now);

// Only plain released versions (digits and dots) can be newer; a pre-release never is.
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

// The address is opened in the user's browser: https, a plain host name, printable ASCII.
bool isSafeDownloadUrl (const juce::String& url);

struct Offer
{
    juce::String version, url;
};

// The offer the version document makes, if it names a newer version with a safe address.
std::optional<Offer> parseReply (const std::string& body, const juce::String& currentVersion);

// One GET of the version document. Reading gives up past the reply cap or the deadline;
// cancel() may come from any thread and makes a blocked open or read return soon.
class Request
{
public:
    explicit Request (const juce::URL& url, int deadlineMs = requestDeadlineMs);

    bool open();
    std::optional<std::string> readAll();
    void cancel();

private:
    juce::WebInputStream stream;
    const int deadlineMs;
    double startMs = 0.0;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (Request)
};

// The worker's whole job: open, record the attempt in the cache, read, judge the reply.
std::optional<Offer> fetchOffer (Request& request, const juce::File& cache, const std::atomic<bool>& alive,
                                 const juce::String& currentVersion);
} // namespace velkon::update
