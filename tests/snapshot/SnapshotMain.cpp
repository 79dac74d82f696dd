// lumora_snapshot: renders a registered control or editor state to a PNG, with no display.
//
//   lumora_snapshot --list
//   lumora_snapshot NAME OUT.png [--scale PERCENT] [--size WxH] [--layout hidden|curve|compact]
//                   [--lang en|ja] [--help] [--param ID=VALUE]...
//   lumora_snapshot --gallery DIR      every entry at 75, 100 and 200 % (windows also at 150 %)
//   lumora_snapshot --compare BEFORE AFTER [LEVELS]
//                                      every PNG of BEFORE against the one of the same name in AFTER:
//                                      the largest difference of a colour channel (premultiplied, out
//                                      of 255) and how many pixels differ by more than LEVELS
//                                      (default 1); fails when any does, or an image is missing
#include "SnapshotRegistry.h"
#include "tests/ThrowawayHome.h"

#include <iostream>

namespace
{
using namespace velkon::snapshot;

// Returns 2, the exit code for a bad call, so that a script can tell it from 1, which means a
// failed render or a difference found. Callers return its result directly.
int usage()
{
    std::cerr << "usage: lumora_snapshot --list\n"
                 "       lumora_snapshot NAME OUT.png [--scale PERCENT] [--size WxH] [--layout L]\n"
                 "                       [--lang en|ja] [--help] [--param ID=VALUE]...\n"
                 "       lumora_snapshot --gallery DIR\n"
                 "       lumora_snapshot --compare BEFORE AFTER [LEVELS]\n";
    return 2;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Creates missing folders, so an output path or gallery folder need not exist yet.
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream on an existing file starts at its end, so without the delete the
    // new image would be appended after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Reports its own failures on the error stream with the entry or file name, so callers only need
// to count or pass on the result.
bool renderTo (const Entry& entry, const Options& options, const juce::File& file)
{
    juce::String error;
    const auto image = render (entry, options, error);
    if (! image.isValid())
    {
        // An invalid image may come without a message, hence the general text.
        std::cerr << entry.name << ": " << (error.isEmpty() ? juce::String ("nothing rendered") : error) << "\n";
        return false;
    }
    if (! writePng (image, file))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}

// One line per entry in registration order: the name, then either the word window or the design
// size, such as 336x64 for a meter.
int list()
{
    for (const auto& entry : registry().entries())
    {
        std::cout << entry.name;
        if (entry.isWindow)
            std::cout << " window";
        else
            std::cout << " " << entry.designSize.x << "x" << entry.designSize.y;
        std::cout << "\n";
    }
    return 0;
}

// A failed entry is counted and the run goes on, so one broken state does not hide the others; the
// result is 1 if any failed.
int gallery (const juce::File& folder)
{
    int failures = 0;
    for (const auto& entry : registry().entries())
    {
        std::vector<int> percents { 75, 100, 200 };
        // Inserted before the third element, which gives 75, 100, 150, 200.
        if (entry.isWindow)
            percents.insert (percents.begin() + 2, 150);

        for (const int percent : percents)
        {
            Options options;
            options.scale = (float) percent / 100.0f;
            failures += renderTo (entry, options, folder.getChildFile (entry.name + "@" + juce::String (percent) + ".png"))
                            ? 0 : 1;
        }
    }
    return failures == 0 ? 0 : 1;
}

// Walks the PNG files directly inside the first folder, not its subfolders, so an image found only
// in the second folder is not reported.
int compare (const juce::File& before, const juce::File& after, int levels)
{
    int failures = 0, compared = 0;
    for (const auto& file : before.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        // Both images become ARGB so that each pixel has the four bytes the loop below reads. A
        // file that is missing or cannot be decoded gives an invalid image, which the check below
        // catches.
        const auto a = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
        const auto b = juce::ImageFileFormat::loadFrom (after.getChildFile (file.getFileName()))
                           .convertedToFormat (juce::Image::ARGB);
        ++compared;
        // Must come before the pixel loops, which use the size of the first image to index both.
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        {
            std::cout << file.getFileName() << ": missing or of another size\n";
            ++failures;
            continue;
        }
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int worst = 0, over = 0;
        // Grows to the smallest rectangle round the pixels over the limit, to show where to look.
        juce::Rectangle<int> where;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                // The difference of a pixel is that of its worst channel, not a sum: channels off
                // by 0, 4, 1 and 0 count as 4.
                int pixel = 0;
                for (int k = 0; k < 4; ++k)
                    pixel = std::max (pixel, std::abs ((int) da.getPixelPointer (x, y)[k] - (int) db.getPixelPointer (x, y)[k]));
                worst = std::max (worst, pixel);
                // Strictly greater, so with the default of 1 a channel off by one step raises the
                // reported worst value but does not fail the file.
                if (pixel > levels)
                {
                    ++over;
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                }
            }
        // Differences within the limit are printed too, although they do not fail; a file without
        // a line here is identical.
        if (worst > 0)
            std::cout << file.getFileName() << ": largest difference " << worst << ", " << over << " pixels over " << levels
                      << (over > 0 ? " in " + where.toString() : juce::String()) << "\n";
        // Counts files, not pixels, so the summary compares like with like.
        failures += over > 0 ? 1 : 0;
    }
    std::cout << compared << " images compared, " << failures << " differ by more than " << levels << "\n";
    // Comparing nothing is a failure, so a mistyped or empty first folder cannot pass as a match.
    return failures == 0 && compared > 0 ? 0 : 1;
}

// Also receives the calls main could not match, such as --gallery without a folder, which has too
// few arguments and ends in the usage text.
int one (const juce::StringArray& args)
{
    if (args.size() < 2)
        return usage();

    const auto* entry = registry().find (args[0]);
    if (entry == nullptr)
    {
        std::cerr << "unknown entry " << args[0] << " (see --list)\n";
        return 2;
    }

    Options options;
    // An option that takes a value steps i past it with ++i, so the value is never read as an
    // option itself.
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Tested after --help, which takes no value and so may stand last; any other argument in
        // last place leads to the usage text.
        const bool hasValue = i + 1 < args.size();

        if (arg == "--help")
            options.help = true;
        else if (! hasValue)
            return usage();
        else if (arg == "--scale")
            options.scale = args[++i].getFloatValue() / 100.0f;
        else if (arg == "--size")
        {
            const auto size = juce::StringArray::fromTokens (args[++i], "x", "");
            // 640x480 gives 640 and 480. A missing part reads as an empty string and becomes 0.
            options.size = { size[0].getIntValue(), size[1].getIntValue() };
        }
        else if (arg == "--layout")
            options.layout = args[++i];
        else if (arg == "--lang")
            options.japanese = args[++i] == "ja";
        else if (arg == "--param")
        {
            const auto& assignment = args[++i];
            // Splits at the first equals sign: lfGain=5 stores 5 under lfGain. With no sign the
            // whole text is the id and the value is 0.
            options.parameters[assignment.upToFirstOccurrenceOf ("=", false, false)] =
                assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        }
        else
            return usage();
    }

    // Written as a negated range so that a NaN is refused as well. The limits are 25 to 400
    // percent, and text that is not a number reads as 0 and is refused too.
    if (! (options.scale >= 0.25f && options.scale <= 4.0f))
    {
        std::cerr << "scale out of range\n";
        return 2;
    }

    // A relative path starts at the working directory, while an absolute one is taken as it
    // stands.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    return renderTo (*entry, options, out) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Presets and logs of a processor made for an editor state go to a throw-away home.
    const ThrowawayHome home ("snapshot");
    // Stops before JUCE starts or any processor exists, so nothing is written without the
    // throw-away home.
    if (! home.isMade())
        return 2;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The inner block shuts JUCE down before main returns, while the throw-away home still exists;
    // result is declared outside it to survive the block.
    int result = 0;
    {
        // Has to be alive before a mode runs, since rendering creates components.
        juce::ScopedJuceInitialiser_GUI juce;

        if (args.isEmpty())
            result = usage();
        else if (args[0] == "--list")
            result = list();
        else if (args[0] == "--compare" && (args.size() == 3 || args.size() == 4))
            result = compare (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]),
                              juce::File::getCurrentWorkingDirectory().getChildFile (args[2]),
                              args.size() == 4 ? args[3].getIntValue() : 1);
        else if (args[0] == "--gallery" && args.size() == 2)
            result = gallery (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
        else
            result = one (args);
    }
    return result;
}
