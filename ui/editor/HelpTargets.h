#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

namespace velkon
{

// Component -> help text, filled by the panels and read by the editor's help overlay.
using HelpTargetMap = std::unordered_map<juce::Component*, juce::String>;

// Sets the entry of `component` to the help text of `key`, when the table has that key.
void registerHelpText (HelpTargetMap& targets, juce::Component& component, const char* key);

} // namespace velkon
