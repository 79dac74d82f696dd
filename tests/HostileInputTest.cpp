/*
 * Feeds malformed, oversized and oddly numbered XML, named pipes and unusable HOME values to
 * LumoraProcessor, and checks whether it took the values or stayed as it was. One table of
 * documents serves two tests: the first wraps each text in a state block for setStateInformation,
 * the second writes it to disk as the User Default preset. Each entry's flag picks the expected
 * outcome in both. Construction itself reads that preset, so files must be in place before the
 * processor is created.
 */
#include "StateTestSupport.h"
#include "processor/UpdateCheck.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace statetest;

namespace
{
using HostileInputTest = CleanPresetFolder;

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

// The opening tags all come before the closing ones, so nested (2) gives
// <Parameters><a><a></a></a></Parameters>: well-formed, and hard only through its depth.
juce::String nested (int levels)
{
    return "<Parameters>" + repeated ("<a>", levels) + repeated ("</a>", levels) + "</Parameters>";
}

// The PARAMs of a default instance with "lmfGain" at 5 dB, without the root element's tags.
juce::String paramsWithLmfGain5()
{
    LumoraProcessor source;
    setParam (source, "lmfGain", 5.0f);
    const auto xml = source.apvts.copyState().createXml();
    juce::String body;
    for (const auto* child : xml->getChildIterator())
        body << child->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return body;
}

// Lays the text out as a state block: two 4-byte integers, the UTF-8 bytes, then a zero byte. The
// second integer counts that zero too, so an empty text gives a 9-byte block with a length of 1.
juce::MemoryBlock blockOf (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

struct Document
{
    const char* name;
    juce::String text;
    bool loads; // a well-formed document whose PARAMs apply
};

std::vector<Document> hostileDocuments()
{
    const auto params = paramsWithLmfGain5();
    // The escaped question mark in the second entry keeps the compiler from reading a trigraph.
    // The siblings entry puts its PARAMs last, so a reader that stops early misses the 5 dB.
    return {
        { "text around a processing instruction", "<Parameters>a<?pi?>b" + params + "</Parameters>", true },
        { "processing instruction without a target", "<?\?><t i=\"\"><?\?>e", false },
        { "10 000 levels", nested (10000), false },
        { "150 000 levels", nested (150000), false },
        { "repeated attribute", "<Parameters><PARAM id=\"lmfGain\" value=\"5\" value=\"1\"/></Parameters>", false },
        { "100 000 attributes", "<Parameters" + [] {
              // The names run from a0 to a99999 without a repeat, so this entry tests the number
              // of attributes and not duplicates.
              juce::MemoryOutputStream a;
              for (int i = 0; i < 100000; ++i)
                  a << " a" << i << "=\"\"";
              return a.toString();
          }() + ">" + params + "</Parameters>", false },
        { "200 000 siblings", "<Parameters>" + repeated ("<x/>", 200000) + params + "</Parameters>", true },
        { "unclosed", "<Parameters>" + params, false },
        { "empty", {}, false },
        // The framework's number reader overflows an int on these.
        { "numbers too long to read",
          "<Parameters uiScalePercent=\"99999999999999999999\" uiDbScale=\"1E2473034406\" muteFlags=\"-99999999999999999999\""
          " refCalInDb=\"1E-2473034406\" uiFftSize=\"1e300\"><PARAM id=\"hfGain\" value=\"-000000000001229782938E2473034406\"/>"
              + params + "</Parameters>",
          true },
    };
}
} // namespace

TEST_F (HostileInputTest, StatesThatCouldHangOrOverflowAreReadSafely)
{
    for (const auto& doc : hostileDocuments())
    {
        LumoraProcessor p;
        // Moves the state off its defaults, so a refused document that reset the processor would
        // show up in the saved block.
        setParam (p, "hfGain", 1.5f);
        const auto before = saveBlock (p);
        const int generation = p.stateGeneration.load();

        const auto block = blockOf (doc.text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        if (doc.loads)
        {
            EXPECT_EQ (param (p, "lmfGain"), 5.0f) << doc.name;
        }
        else
        {
            EXPECT_EQ (p.stateGeneration.load(), generation) << doc.name;
            EXPECT_EQ (saveBlock (p), before) << doc.name;
        }
    }
}

TEST_F (HostileInputTest, PresetsAndTheUserDefaultThatCouldHangOrOverflowAreReadSafely)
{
    const auto dir = LumoraProcessor::getUserPresetDirectory();
    for (const auto& doc : hostileDocuments())
    {
        dir.createDirectory();
        const auto file = dir.getChildFile ("User Default.qfpd");
        // Written in place: replacing a file with no data would delete it instead.
        file.deleteFile();
        // The temporary stream is flushed and closed at the end of this statement, so the size
        // check below sees the whole file. Without a byte order mark or line-ending conversion,
        // that size equals the UTF-8 length.
        ASSERT_TRUE (juce::FileOutputStream (file).writeText (doc.text, false, false, nullptr)) << doc.name;
        ASSERT_EQ (file.getSize(), (juce::int64) doc.text.getNumBytesAsUTF8()) << doc.name;

        // Every new instance reads the User Default: a bad one must leave it playing the defaults.
        LumoraProcessor p;
        EXPECT_EQ (param (p, "lmfGain"), doc.loads ? 5.0f : 0.0f) << doc.name;
        EXPECT_EQ (p.currentPresetId.load(), doc.loads ? 1000 : 1) << doc.name;

        Boxes boxes;
        boxes.attach (p);
        // -2 differs from both the default 0 and the document's 5, so the check after the load
        // tells a refused file from a reset and from a successful load.
        setParam (p, "lmfGain", -2.0f);
        EXPECT_EQ (p.loadPresetFromPath (file, false, true), doc.loads) << doc.name;
        EXPECT_EQ (param (p, "lmfGain"), doc.loads ? 5.0f : -2.0f) << doc.name;
        EXPECT_EQ (boxes.warnings.size(), doc.loads ? 0u : 1u) << doc.name;
        dir.deleteRecursively();
    }
}

TEST_F (HostileInputTest, ANamedPipeIsNeverOpenedAsAPreset)
{
    const auto dir = LumoraProcessor::getUserPresetDirectory();
    ASSERT_TRUE (dir.createDirectory());
    const auto fifo = dir.getChildFile ("User Default.qfpd");
    // Opening a pipe for reading normally blocks until a writer appears, so code that opened this
    // one would hang the test instead of failing an expectation.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    LumoraProcessor p;
    EXPECT_EQ (p.currentPresetId.load(), 1) << "the instance plays the defaults";

    Boxes boxes;
    boxes.attach (p);
    EXPECT_FALSE (p.loadPresetFromPath (fifo, false, true));
    EXPECT_FALSE (p.loadPresetFromPath (dir, false, false)) << "a folder";
    // Two loads were refused but one warning is expected: the folder was passed with false as its
    // last argument, which keeps that failure silent.
    EXPECT_EQ (boxes.warnings.size(), 1u);

    const auto cache = dir.getChildFile ("update_check.json");
    ASSERT_EQ (mkfifo (cache.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (velkon::update::isCheckDue (cache, juce::Time::getCurrentTime())) << "an unreadable cache";
}

// HOME set but empty or relative would put the vendor folder under the filesystem root or the
// host's working folder.
TEST_F (HostileInputTest, AnEmptyOrRelativeHomeWritesNothingAnywhere)
{
    // Copied into a String because setenv below may invalidate the pointer getenv returned.
    const juce::String home = std::getenv ("HOME");
    const auto work = juce::File (home).getChildFile ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // A relative HOME resolves against the working folder, so stray writes would land in this
    // empty folder, where they can be counted.
    ASSERT_TRUE (work.setAsCurrentWorkingDirectory());
    // The machine may already have this folder, so the test compares before and after instead of
    // expecting it to be absent.
    const bool rootHadConfig = juce::File ("/.config").exists();

    for (const char* value : { "", "relative/home" })
    {
        setenv ("HOME", value, 1);
        {
            LumoraProcessor p;
            Boxes boxes;
            boxes.attach (p);
            EXPECT_EQ (LumoraProcessor::getUserPresetDirectory(), juce::File()) << value;
            EXPECT_EQ (velkon::update::cacheFile(), juce::File()) << value;
            EXPECT_EQ (p.currentPresetId.load(), 1) << value;
            EXPECT_FALSE (p.saveUserDefault (true)) << value;
            EXPECT_EQ (boxes.warnings.size(), 1u) << value;
        }
        // The processor is already destroyed here, so the checks below also cover anything written
        // during its destruction.
        setenv ("HOME", home.toRawUTF8(), 1);
        EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << value;
        EXPECT_EQ (juce::File ("/.config").exists(), rootHadConfig) << value;
    }
    previous.setAsCurrentWorkingDirectory();
}
