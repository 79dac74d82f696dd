/*
 * Starts the snapshot program as a child process and checks the PNG files and exit codes it leaves
 * behind. Sizes are compared with the program's own entry list, scaled by the same rounding rule;
 * the editor images are compared pixel by pixel between runs. One test also builds an editor in
 * this process to learn where a view lies in the picture.
 */
#include "processor/PluginProcessor.h"
#include "ui/editor/LumoraEditor.h"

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

// Returns exit code -1 with a short message if the process cannot be started. The output is read
// before waiting, because a child that fills its output pipe would otherwise block and never
// finish.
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
    // The product is a whole number and exact, so a half appears only from the division. nearbyint
    // follows the current rounding mode, by default halves to even: 121 at 150 % is 181.5 and
    // gives 182.
    return (int) std::nearbyint (length * percent / 100.0);
}

// One line of the program's list, with the size at 100 %. Width and height are 0 where window is
// true.
struct Listed
{
    juce::String name;
    bool window;
    int width, height;
};

std::vector<Listed> listEntries()
{
    std::vector<Listed> entries;
    // Lines read "name 121x33" or "name window". Without the trim, a closing line break would add
    // an empty entry. In "window" there is no "x" to split at and no digits, so both numbers parse
    // as 0.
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
    // With no entries the loop below would check nothing and pass.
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
                // A window has no listed size, so only its width is checked, against a design
                // width of 1100: 825 pixels at 75 %.
                EXPECT_EQ (image.getWidth(), 11 * percent) << entry.name;
                continue;
            }
            EXPECT_EQ (image.getWidth(), designToPixels (entry.width, percent)) << entry.name << " at " << percent;
            EXPECT_EQ (image.getHeight(), designToPixels (entry.height, percent)) << entry.name << " at " << percent;
        }
    }
    // The temporary file object can remove a plain file or an empty folder, but not a folder with
    // pictures in it.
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

// The editor is snapshotted as it shows after its first poll: the EQ view names the edited
// channels from the stereo mode only then ("EDIT: M&S" in M/S, "EDIT: L&R" otherwise).
TEST (SnapshotProgram, EditorShowsTheStereoModeItsPollApplies)
{
    juce::Rectangle<int> view;
    {
        // The scale and the open curve match the runs below, which ask for the curve layout and
        // give no scale. Otherwise the rectangle would cut out the wrong part of the pictures.
        velkon::LumoraProcessor p;
        p.uiScalePercent.store (100);
        p.uiEqCurveExpanded.store (true);
        p.uiEqKnobVisible.store (true);
        velkon::LumoraEditor editor (p);
        view = editor.getLocalArea (editor.eqFreqView->getParentComponent(), editor.eqFreqView->getBounds());
        p.editorBeingDeleted (&editor);
    }
    ASSERT_FALSE (view.isEmpty());

    juce::TemporaryFile midSide (".png"), leftRight (".png");
    for (const auto& [file, ms] : { std::pair { &midSide, "1" }, { &leftRight, "0" } })
    {
        const auto run = runSnapshot ({ "editor", file->getFile().getFullPathName(), "--layout", "curve", "--param",
                                        juce::String ("msStereoMode=") + ms });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    // Only the view's rectangle is compared, so a change elsewhere in the window cannot satisfy
    // the test.
    const auto a = juce::ImageFileFormat::loadFrom (midSide.getFile()).getClippedImage (view);
    const auto b = juce::ImageFileFormat::loadFrom (leftRight.getFile()).getClippedImage (view);
    ASSERT_EQ (a.getBounds(), b.getBounds());
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 0) << "the EQ view looks the same in M/S and L/R";
}

// Two runs paint the same window: a pixel that differs between runs comes from memory read before
// it was written (the rack strips' last column did, resampled into an uncleared image).
TEST (SnapshotProgram, EveryRunPaintsTheSamePixels)
{
    juce::TemporaryFile first (".png"), second (".png");
    for (auto* file : { &first, &second })
    {
        const auto run = runSnapshot ({ "editor", file->getFile().getFullPathName(), "--scale", "200" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    const auto a = juce::ImageFileFormat::loadFrom (first.getFile());
    const auto b = juce::ImageFileFormat::loadFrom (second.getFile());
    ASSERT_TRUE (a.isValid());
    // The loop reads both images at the coordinates of the first, so their sizes must agree.
    ASSERT_EQ (a.getBounds(), b.getBounds());
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
