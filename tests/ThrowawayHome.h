#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// HOME pointed at a fresh folder for as long as this lives, the folder removed afterwards: the
// presets, logs and settings a test program makes the plug-in write never touch the user's.
class ThrowawayHome
{
public:
    // The folder is /tmp/lumora-<purpose>-home-XXXXXX.
    explicit ThrowawayHome (const std::string& purpose)
    {
        std::string pattern = "/tmp/lumora-" + purpose + "-home-XXXXXX";
        if (mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            setenv ("HOME", folder.c_str(), 1);
        }
    }

    ~ThrowawayHome()
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    bool isMade() const noexcept { return ! folder.empty(); }

    ThrowawayHome (const ThrowawayHome&) = delete;
    ThrowawayHome& operator= (const ThrowawayHome&) = delete;

private:
    std::string folder;
};
