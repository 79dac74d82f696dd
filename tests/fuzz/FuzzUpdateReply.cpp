// A reply of the update server: an offer is only ever a newer plain version with a safe address.
#include "processor/UpdateCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (juce::CharPointer_UTF8::isValidString (body.data(), (int) body.size()))
    {
        const auto text = juce::String::fromUTF8 (body.data(), (int) body.size());
        velkon::update::isNewerVersion (text, "1.3.1");
        velkon::update::isSafeDownloadUrl (text);
    }
    return 0;
}
