/*
 * Checks the table of help texts: which keys it holds, how each text is laid out, where its
 * warnings sit and, for five keys, the exact wording. The tests read the shared table from
 * HelpTexts::get(). A text passes through splitLanguages, which cuts it at the empty line, and
 * each half can then go to splitRuns, which separates plain text from warning text. The helpers
 * report bad mark-up as non-fatal failures and still return what they have, so a test goes on to
 * its own checks. A key added to or removed from the table needs the same change in the list by
 * panel and in its total.
 */
#include "ui/controls/HelpTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
struct Run
{
    bool warning;
    juce::String text;
};

// Splits one language part into plain and warning runs; fails the test on nested, unopened or
// unclosed warnings.
std::vector<Run> splitRuns (const juce::String& part, const juce::String& key)
{
    // Both searches below start at the same position, so comparing their results tells which tag
    // comes first in the text not yet read.
    const juce::String open ("{warn}"), close ("{/warn}");
    std::vector<Run> runs;
    int pos = 0;
    while (pos < part.length())
    {
        const int start = part.indexOf (pos, open);
        const int stray = part.indexOf (pos, close);
        if (start < 0)
        {
            // No warning opens from here on, so the remainder is one plain run. It is kept even if
            // it holds a stray closing tag, which this line reports.
            EXPECT_LT (stray, 0) << key << ": warning closed without being opened";
            runs.push_back ({ false, part.substring (pos) });
            break;
        }
        EXPECT_TRUE (stray < 0 || stray > start) << key << ": warning closed before it was opened";
        // Skipped when a warning starts right at pos, so that no empty plain run is added, which
        // the check for non-empty runs would reject.
        if (start > pos)
            runs.push_back ({ false, part.substring (pos, start) });
        const int end = part.indexOf (start + open.length(), close);
        if (end < 0)
        {
            // Leaving the loop is necessary: with end at -1, pos would become -1 + 7 = 6 and the
            // scan could go back over text already read.
            ADD_FAILURE() << key << ": warning never closed";
            break;
        }
        const auto inner = part.substring (start + open.length(), end);
        EXPECT_FALSE (inner.contains (open)) << key << ": nested warning";
        runs.push_back ({ true, inner });
        // For "a{warn}b{/warn}" start is 1, the inner text begins at 7, end is 8 and pos becomes
        // 15, the length, so the loop ends with two runs and no empty tail.
        pos = end + close.length();
    }
    return runs;
}

struct Parts
{
    juce::String english, japanese;
};

// Cuts at the first empty line and drops both newlines. Without one, at is -1: the English part
// comes out empty and the Japanese part starts at the second character.
Parts splitLanguages (const juce::String& text)
{
    const int at = text.indexOf ("\n\n");
    return { text.substring (0, at), text.substring (at + 2) };
}

// Covers hiragana and katakana, then the main block of kanji. The full stop 0x3002, full-width
// forms such as 0xff0f and Latin letters do not count.
bool isJapanese (juce::juce_wchar c)
{
    return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff);
}

int countJapanese (const juce::String& s)
{
    int n = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        n += isJapanese (*p) ? 1 : 0;
    return n;
}

// Counts matches that do not overlap, since each search resumes behind the last match: three
// newlines in a row hold one "\n\n", not two.
int countOccurrences (const juce::String& s, const juce::String& what)
{
    int n = 0;
    for (int i = s.indexOf (what); i >= 0; i = s.indexOf (i + what.length(), what))
        ++n;
    return n;
}

// The keys whose text carries exactly one warning in each language; every other key must have
// none.
const std::set<juce::String> kWarningKeys { "input", "drive", "analogExpansion", "gpuProcessing", "lecf" };
} // namespace

TEST (HelpTexts, HoldsExactlyTheKeysThePanelsRegister)
{
    const std::vector<std::vector<const char*>> byPanel {
        // top bar
        { "bypass", "polarity", "mode", "oversample", "helpToggle", "msStereoMode", "copyLR", "presetAB", "preset",
          "presetSave", "presetLoad", "copyAB", "meterMode", "undo", "redo", "settings" },
        // trim and meter row
        { "inputTrim", "outputTrim", "unityGain", "unityToClip" },
        // EQ knob panel
        { "hpfStep", "lfStep", "lfQ", "lfGain", "lmfFreq", "lmfQ", "lmfGain", "hmfFreq", "hmfQ", "hmfGain", "hfStep",
          "hfQ", "hfGain", "lpfStep", "eqOn", "stereoLink", "eqChannel", "stepMode", "stepFreq", "stepGain",
          "digitalF", "digitalQ", "digitalG" },
        // mic/line panel
        { "input", "drive", "clipperDrive", "clipper", "coreHyst", "analogExpansion", "autoInput", "autoOutput" },
        // bottom bar
        { "home", "lecf", "fftToggle", "gpuProcessing", "fftSize", "octCorr", "cpuMeter", "grMeter", "fftScale" },
    };

    const auto& table = HelpTexts::get();
    std::set<juce::String> expected;
    for (const auto& keys : byPanel)
        for (const auto* key : keys)
        {
            expected.insert (key);
            EXPECT_EQ (table.count (key), 1u) << key;
        }
    // The set swallows duplicates, so a key listed under two panels would make this total fall
    // short of 16 + 4 + 23 + 8 + 9 = 60.
    EXPECT_EQ (expected.size(), 60u);
    // Every expected key was looked up above, so equal sizes also rule out extra keys in the
    // table.
    EXPECT_EQ (table.size(), expected.size());

    // One table per process, equal to a freshly built one.
    EXPECT_EQ (&HelpTexts::get(), &table);
    EXPECT_TRUE (HelpTexts::create() == table);
}

TEST (HelpTexts, UnknownKeysHaveNoEntry)
{
    const auto& table = HelpTexts::get();
    // Keys are exact: no channel-B twins, no display names, no other case.
    for (const auto* key : { "", "noSuchControl", "lfGainB", "eqOnB", "Bypass", "bypass ", "LECF", "lecfFreq" })
        EXPECT_EQ (table.find (key), table.end()) << "'" << key << "'";
}

TEST (HelpTexts, EveryTextIsEnglishThenJapaneseAroundOneEmptyLine)
{
    for (const auto& [key, text] : HelpTexts::get())
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (countOccurrences (text, "\n\n"), 1);
        // Two newlines in all means that the separator's own are the only ones: neither language
        // part may contain a line break.
        EXPECT_EQ (countOccurrences (text, "\n"), 2);
        EXPECT_FALSE (text.containsChar ('\r'));

        const auto parts = splitLanguages (text);
        EXPECT_TRUE (parts.english.isNotEmpty());
        // A third is enough because product terms, digits and punctuation in the Japanese part are
        // not counted. A part of 34 characters needs at least 12, as 34 / 3 gives 11.
        EXPECT_EQ (countJapanese (parts.english), 0);
        // Decoded from UTF-8: the Japanese part is mostly kana and kanji, not replacement characters.
        EXPECT_GT (countJapanese (parts.japanese), parts.japanese.length() / 3);
        EXPECT_FALSE (parts.japanese.containsChar (0xfffd));
        EXPECT_FALSE (parts.english.startsWithChar (' ') || parts.english.endsWithChar (' '));
        EXPECT_FALSE (parts.japanese.startsWithChar (' ') || parts.japanese.endsWithChar (' '));
    }
}

TEST (HelpTexts, WarningsAreBalancedAndOnlyInTheirFiveKeys)
{
    for (const auto& [key, text] : HelpTexts::get())
    {
        const auto parts = splitLanguages (text);
        // The number applies to each language separately, so a warning missing from just one
        // translation fails.
        const int expected = kWarningKeys.count (key) > 0 ? 1 : 0;
        for (const auto& part : { parts.english, parts.japanese })
        {
            int warnings = 0;
            for (const auto& run : splitRuns (part, key))
            {
                warnings += run.warning ? 1 : 0;
                EXPECT_TRUE (run.text.isNotEmpty()) << key;
                // No other mark-up and no tag fragments inside runs.
                EXPECT_FALSE (run.text.containsAnyOf ("{}")) << key;
            }
            EXPECT_EQ (warnings, expected) << key << ": " << part;
        }
    }
}

TEST (HelpTexts, QuotedTextsAreVerbatim)
{
    struct Case
    {
        const char* key;
        const char* text;
    };
    const Case quoted[] = {
        { "bypass",
          "Bypasses the entire plugin processing chain. The dry signal passes through unprocessed."
          "\n\n"
          "プラグイン全体の処理をバイパスします。入力信号がそのまま出力されます。" },
        { "eqOn",
          "Engages or bypasses the EQ section. Mirrors the hardware EQ IN switch."
          "\n\n"
          "EQ セクションを有効／バイパスします。ハードウェアの EQ IN スイッチに対応しています。" },
        { "lecf",
          "Low End Clean Filter: tames low-end harmonic mud. {warn}Especially at high Drive settings, the analog modeling produces strong low-frequency distortion just like the real hardware. If the low-frequency distortion feels too strong, increase this value until the low-end harmonic character is no longer bothersome.{/warn}"
          "\n\n"
          "Low End Clean Filter: 低域の歪みの濁りを抑えます。{warn}特に Drive の設定が強い場合、実際のアナログのように低域が強く歪みます。低域の強い歪みを低減させたい場合、低域由来の歪み作用が強く感じられなくなるまでこの値を増やして下さい。{/warn}" },
        { "inputTrim",
          "Adjusts the input level within ±36 dB. Nominal reference: +4 dBu = -18 dBFS."
          "\n\n"
          "入力レベルを ±36 dB の範囲で調整します。公称リファレンスレベルは +4 dBu = -18 dBFS です。" },
        { "helpToggle",
          "Toggles the help overlay. When enabled, hovering over any control shows a description."
          "\n\n"
          "ヘルプオーバーレイの表示を切り替えます。有効時、各コントロールにマウスを合わせると説明が表示されます。" },
    };
    const auto& table = HelpTexts::get();
    for (const auto& c : quoted)
    {
        // Fatal on purpose, because at() below throws for a key that is not there.
        ASSERT_EQ (table.count (c.key), 1u) << c.key;
        const auto& text = table.at (c.key);
        EXPECT_EQ (text, juce::String::fromUTF8 (c.text)) << c.key;
        EXPECT_EQ (text.toStdString(), std::string (c.text)) << c.key; // byte for byte in UTF-8
    }

    const auto bypass = splitLanguages (table.at ("bypass"));
    EXPECT_TRUE (bypass.english.endsWith ("unprocessed."));
    // Built from code points, independent of how this file's literals are encoded.
    const juce::juce_wchar plugin[] = { 0x30d7, 0x30e9, 0x30b0, 0x30a4, 0x30f3, 0 };
    EXPECT_TRUE (bypass.japanese.startsWith (juce::String (juce::CharPointer_UTF32 (plugin))));
    // The full-width solidus of the EQ IN text survives as one character.
    EXPECT_TRUE (table.at ("eqOn").containsChar (0xff0f));
    // The plus-minus sign takes two bytes in UTF-8 but must be a single character in the decoded
    // text.
    EXPECT_TRUE (table.at ("inputTrim").containsChar (0x00b1));
}

TEST (HelpTexts, LecfIsOnePlainRunThenOneWarningRun)
{
    const auto parts = splitLanguages (HelpTexts::get().at ("lecf"));
    for (const auto& part : { parts.english, parts.japanese })
    {
        const auto runs = splitRuns (part, "lecf");
        // Fatal, since the checks below index both runs.
        ASSERT_EQ (runs.size(), 2u) << part;
        EXPECT_FALSE (runs[0].warning);
        EXPECT_TRUE (runs[0].text.startsWith ("Low End Clean Filter: "));
        EXPECT_TRUE (runs[1].warning);
        // Together with the count of two, this shows that the warning closes the part, with no
        // plain text behind it.
        EXPECT_TRUE (part.endsWith ("{/warn}"));
    }
    EXPECT_TRUE (splitRuns (parts.english, "lecf")[1].text.endsWith ("no longer bothersome."));
}
