#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runSnapshot (const juce::StringArray& args)
{
    juce::StringArray command { LUMORA_SNAPSHOT_PROGRAM };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), output };
}

// The design grid's rounding: halves go to the even neighbour.
int designToPixels (int length, int percent)
{
    return (int) std::nearbyint (length * percent / 100.0);
}

struct Listed
{
    juce::String name;
    bool window;
    int width, height;
};

std::vector<Listed> listEntries()
{
    std::vector<Listed> entries;
    for (const auto& line : juce::StringArray::fromLines (runSnapshot ({ "--list" }).output.trim()))
    {
        const auto name = line.upToFirstOccurrenceOf (" ", false, false);
        const auto size = line.fromFirstOccurrenceOf (" ", false, false);
        entries.push_back ({ name, size == "window", size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                             size.fromFirstOccurrenceOf ("x", false, false).getIntValue() });
    }
    return entries;
}
} // namespace

TEST (SnapshotProgram, GalleryHasEveryEntryAtEachScaleAtItsScaledSize)
{
    const auto entries = listEntries();
    ASSERT_FALSE (entries.empty());

    juce::TemporaryFile folder;
    const auto gallery = folder.getFile();
    const auto run = runSnapshot ({ "--gallery", gallery.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto& entry : entries)
    {
        for (const int percent : { 75, 100, 200 })
        {
            const auto file = gallery.getChildFile (entry.name + "@" + juce::String (percent) + ".png");
            const auto image = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (image.isValid()) << file.getFullPathName();

            if (entry.window)
            {
                EXPECT_EQ (image.getWidth(), 11 * percent) << entry.name;
                continue;
            }
            EXPECT_EQ (image.getWidth(), designToPixels (entry.width, percent)) << entry.name << " at " << percent;
            EXPECT_EQ (image.getHeight(), designToPixels (entry.height, percent)) << entry.name << " at " << percent;
        }
    }
    gallery.deleteRecursively();
}

TEST (SnapshotProgram, RendersOneEntryAtAGivenSizeAndScaleAndRefusesBadRequests)
{
    juce::TemporaryFile png (".png");
    const auto path = png.getFile().getFullPathName();

    auto run = runSnapshot ({ "button.vintage.on", path, "--scale", "150", "--size", "121x33" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom (png.getFile());
    EXPECT_EQ (image.getWidth(), 182);    // 181.5 rounds to the even neighbour
    EXPECT_EQ (image.getHeight(), 50);    // 49.5 likewise

    EXPECT_NE (runSnapshot ({ "no.such.control", path }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "button.vintage.on", path, "--param", "noSuchParameter=1" }).exitCode, 0);
}
