// A reply of the update server: an offer is only ever a newer plain version with a safe address.
#include "processor/UpdateCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Whether the JSON parser would hand these bytes on as a text: it takes only strict UTF-8, and
// refuses what the framework's own check lets through (overlong forms such as C0 BF), which a
// framework string cannot hold safely (copies of it overrun their buffers).
bool isUtf8TheParserTakes (const std::string& bytes)
{
    try
    {
        (void) nlohmann::json (bytes).dump();
        return true;
    }
    catch (const nlohmann::json::type_error&)
    {
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string body (reinterpret_cast<const char*> (data), size);
    if (const auto offer = velkon::update::parseReply (body, "1.3.1"))
        if (! velkon::update::isNewerVersion (offer->version, "1.3.1") || ! velkon::update::isSafeDownloadUrl (offer->url)
            || offer->url.containsChar (0))
        {
            std::fprintf (stderr, "property broken: only a newer version with a safe address is offered\n");
            std::abort();
        }

    // The reply's texts reach these checks only as UTF-8, which the JSON parser has made sure of.
    if (isUtf8TheParserTakes (body))
    {
        const auto text = juce::String::fromUTF8 (body.data(), (int) body.size());
        velkon::update::isNewerVersion (text, "1.3.1");
        velkon::update::isSafeDownloadUrl (text);
    }
    return 0;
}
