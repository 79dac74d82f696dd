#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

// Bilingual help texts of the editor's controls, by help key. Each text is the English part, an
// empty line ("\n\n") and the Japanese part; a run between "{warn}" and "{/warn}" is a warning.
class HelpTexts
{
public:
    using Table = std::unordered_map<juce::String, juce::String>;

    // A fresh copy of the whole table.
    static Table create();

    // The one table of the process, built on first use and never changed afterwards.
    static const Table& get();

    // The English part (before the first "\n\n") or the Japanese part (after it); a text without
    // the break is the same in both languages.
    static juce::String languagePart (const juce::String& text, bool japanese);

    struct Run
    {
        juce::String text;
        bool warning = false;
    };

    // One language's part as plain and warning runs; an unclosed warning runs to the end.
    static std::vector<Run> runsOf (const juce::String& part);
};
