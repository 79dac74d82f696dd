/*
 * Asks a server whether a newer version exists and turns its reply into an Offer, or into nothing
 * on any doubt. fetchOffer drives the sequence: it opens the Request, records the attempt in the
 * cache file, reads the body under limits of time and size, and passes it to parseReply, which
 * checks version and address. isCheckDue reads that record to decide whether a new attempt may
 * start. The endpoint and deadline can be replaced at run time, so they are read under a mutex.
 * The fetch blocks and belongs on a worker thread, while cancel() may come from another.
 */
#include "UpdateCheck.h"
#include "RegularFileRead.h"
#include "VendorDataFolder.h"

#include <nlohmann/json.hpp>

#include <array>
#include <mutex>

namespace velkon::update
{
namespace
{
// The mutex guards the three fields below it. Until set is true the built-in address applies.
struct EndpointOverride
{
    std::mutex mutex;
    bool set = false;
    juce::String address;
    int deadlineMs = requestDeadlineMs;
};

// A local static is built on first use, and the language makes that first use safe between
// threads.
EndpointOverride& endpointOverride()
{
    static EndpointOverride o;
    return o;
}

// Reads small pieces so that a server trickling just above curl's low-speed limit cannot keep one
// read, and with it the deadline check, waiting for long.
constexpr int readChunkBytes = 256;

// The numbers of a plain released version, four of them, missing ones as 0: "1.3.1.0" is 1.3.1.
std::optional<std::array<int, 4>> versionNumbers (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ".", {});
    if (text.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::array<int, 4> numbers {};
    for (int i = 0; i < parts.size(); ++i)
    {
        // Nine digits at most keep getIntValue within an int. An empty part, as in "1..3", or a
        // letter, as in "1.4b", refuses the whole text.
        if (parts[i].isEmpty() || parts[i].length() > 9 || ! parts[i].containsOnly ("0123456789"))
            return std::nullopt;
        numbers[(size_t) i] = parts[i].getIntValue();
    }
    return numbers;
}

// "application/json", with or without parameters such as a charset.
bool isJsonContentType (const juce::String& type)
{
    return type.upToFirstOccurrenceOf (";", false, false).trim().equalsIgnoreCase ("application/json");
}
} // namespace

// Returns a copy made under the lock, so a later change of the override cannot alter it.
juce::String endpoint()
{
    auto& o = endpointOverride();
    std::lock_guard<std::mutex> lock (o.mutex);
    return o.set ? o.address : juce::String (LUMORA_UPDATE_ENDPOINT);
}

int requestDeadline()
{
    auto& o = endpointOverride();
    std::lock_guard<std::mutex> lock (o.mutex);
    return o.deadlineMs;
}

// An empty address counts as an override too, and checkForUpdateAsync then makes no check.
void setEndpointForTesting (const juce::String& baseAddress, int deadlineMs)
{
    auto& o = endpointOverride();
    std::lock_guard<std::mutex> lock (o.mutex);
    o.set = true;
    o.address = baseAddress;
    o.deadlineMs = deadlineMs;
}

// An empty File stands for no vendor folder; callers have to test for it.
juce::File cacheFile()
{
    const auto vendor = vendorDataFolder();
    return vendor == juce::File() ? juce::File() : vendor.getChildFile ("VELKON").getChildFile ("update_check.json");
}

// A record that is missing, too large, not UTF-8 or without a time counts as due, so a damaged
// cache costs one extra check rather than blocking them all.
bool isCheckDue (const juce::File& cache, juce::Time now)
{
    if (! cache.existsAsFile())
        return true;

    const auto bytes = readRegularFile (cache, maxReplyBytes);
    if (! bytes || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes->getData()), (int) bytes->getSize()))
        return true;
    const auto lastCheck = juce::JSON::parse (bytes->toString()).getProperty ("lastCheck", {}).toString();
    if (lastCheck.isEmpty())
        return true;

    // An unparsable time reads as 1970, long ago.
    const auto elapsed = now.toMilliseconds() - juce::Time::fromISO8601 (lastCheck).toMilliseconds();

    // A clock that was once set ahead must not silence the check until that date comes.
    if (elapsed < -checkIntervalMs)
        return true;
    // With an interval of 24 hours, a check 25 hours old is due and one 3 hours old is not. A time
    // up to 24 hours in the future also waits.
    return elapsed >= checkIntervalMs;
}

// Failure is not reported: without a record, the next process simply finds the check due again.
void writeCache (const juce::File& cache, juce::Time now)
{
    if (! cache.getParentDirectory().createDirectory())
        return;
    // The var made from this pointer takes shared ownership of the object and frees it.
    auto* record = new juce::DynamicObject();
    record->setProperty ("lastCheck", now.toISO8601 (true));
    cache.replaceWithText (juce::JSON::toString (juce::var (record)));
}

// The arrays compare number by number from the left, so 1.10 is newer than 1.9.5, where a text
// comparison would say the opposite. Equal versions, or one that cannot be read, give false.
bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    const auto a = versionNumbers (candidate);
    const auto b = versionNumbers (current);
    return a && b && *a > *b;
}

bool isSafeDownloadUrl (const juce::String& url)
{
    if (url.length() > maxUrlLength || ! url.startsWithIgnoreCase ("https://"))
        return false;

    // Admits visible ASCII only, which leaves out spaces, control characters and look-alike
    // letters.
    for (auto c : url)
        if (c < 0x21 || c > 0x7e)
            return false;

    // Skips the 8 characters of the scheme. The authority then runs to the first slash, question
    // mark or hash, whichever comes first.
    const auto rest = url.substring (8);
    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false)
                               .upToFirstOccurrenceOf ("#", false, false);
    const auto host = authority.upToFirstOccurrenceOf (":", false, false);
    // Empty both without a colon and with nothing after it; comparing authority with host below
    // tells the two apart, and a bare colon is refused.
    const auto port = authority.fromFirstOccurrenceOf (":", false, false);

    // No user part: "https://maker.example@elsewhere" would open elsewhere.
    return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
           && ! host.startsWithChar ('.') && ! host.startsWithChar ('-')
           && (authority == host || (port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")));
}

std::optional<Offer> parseReply (const std::string& body, const juce::String& currentVersion)
{
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value.
    const auto doc = nlohmann::json::parse (body, nullptr, false);
    if (doc.is_discarded() || ! doc.is_object())
        return std::nullopt;

    // A missing key gives empty text, which the version or address test then refuses; a value of
    // another type gives nothing at once.
    const auto text = [&doc] (const char* key) -> std::optional<juce::String> {
        const auto it = doc.find (key);
        if (it == doc.end())
            return juce::String();
        if (! it->is_string())
            return std::nullopt;
        // A NUL would cut the text short unseen.
        const auto& value = it->get_ref<const std::string&>();
        if (value.find ('\0') != std::string::npos)
            return std::nullopt;
        return juce::String::fromUTF8 (value.data(), (int) value.size());
    };

    const auto latest = text ("latest");
    const auto url = text ("url");
    if (! latest || ! url || ! isNewerVersion (*latest, currentVersion) || ! isSafeDownloadUrl (*url))
        return std::nullopt;

    return Offer { *latest, *url };
}

// The false makes the stream send a GET request.
Request::Request (const juce::URL& url, int deadline) : stream (url, false), deadlineMs (deadline)
{
    stream.withConnectionTimeout (connectTimeoutMs);
}

bool Request::open()
{
    // The clock starts before connecting, so a slow connection uses up part of the time readAll
    // allows.
    startMs = juce::Time::getMillisecondCounterHiRes();
    if (cancelled.load())
        return false;
    return stream.connect (nullptr) && stream.getStatusCode() == 200
           && isJsonContentType (stream.getResponseHeaders()["Content-Type"]);
}

std::optional<std::string> Request::readAll()
{
    std::string body;
    char chunk[readChunkBytes];

    while (! stream.isExhausted())
    {
        // Tested between chunks only, so one read can overrun the deadline by as long as it
        // blocks.
        if (cancelled.load() || juce::Time::getMillisecondCounterHiRes() - startMs > deadlineMs)
            return std::nullopt;

        const int n = stream.read (chunk, readChunkBytes);
        // Both the end of the data and an error stop the loop here; the test after it tells them
        // apart.
        if (n <= 0)
            break;
        body.append (chunk, (size_t) n);
        if (body.size() > maxReplyBytes)
            return std::nullopt;
    }

    // A reply cut short by an error or a cancel is not a reply.
    if (cancelled.load() || stream.isError())
        return std::nullopt;
    return body;
}

void Request::cancel()
{
    // The flag is set before the stream is cancelled, so a read that returns because of the cancel
    // already finds it set. It also stops an open() that has not begun.
    cancelled.store (true);
    stream.cancel();
}

// alive is tested after each step that can block, so a processor that is going away gets no
// further work done for it.
std::optional<Offer> fetchOffer (Request& request, const juce::File& cache, const std::atomic<bool>& alive,
                                 const juce::String& currentVersion)
{
    const bool opened = request.open();

    // Every attempt, a failed one too, starts the day's wait.
    writeCache (cache, juce::Time::getCurrentTime());

    if (! opened || ! alive.load())
        return std::nullopt;

    const auto body = request.readAll();
    if (! body || body->empty() || ! alive.load())
        return std::nullopt;

    return parseReply (*body, currentVersion);
}
} // namespace velkon::update
