#include "VendorDataFolder.h"

#include <atomic>
#include <cstdlib>

namespace velkon
{
juce::File vendorDataFolder()
{
    // Unset, HOME falls back to the password database, which holds an absolute path.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
    {
        static std::atomic<bool> warned { false };
        if (! warned.exchange (true))
            juce::Logger::writeToLog ("VELKON Lumora: HOME is not an absolute path; presets, logs and the "
                                      "update check are off.");
        return {};
    }
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillfen");
}
} // namespace velkon
