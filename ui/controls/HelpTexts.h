#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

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
};
