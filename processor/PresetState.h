#pragma once

#include "UntrustedXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace velkon
{

// Preset IDs shown by the preset menu: files follow from 1001 in the order of the menu's list.
constexpr int factoryDefaultPresetId = 1;
constexpr int userDefaultPresetId = 1000;
constexpr int firstPresetFileId = 1001;

// Parameters a load keeps at their current values, per kind of load.
inline const juce::StringArray userDefaultPreservedIds { "presetAB", "bypass" };
inline const juce::StringArray presetPreservedIds { "oversample", "gpuProcessing", "presetAB", "bypass" };
inline const juce::StringArray factoryPreservedIds { "mode",          "hybridMode", "oversample", "input",
                                                     "gpuProcessing", "presetAB",   "bypass" };

// Root attributes the state block defines, and those the User Default file carries.
extern const juce::StringArray stateRootKeys;
extern const juce::StringArray uiStateKeys;

// Preset names arrive from file names and host states: kept to what a file name can be, without
// characters that an XML document cannot carry.
constexpr int maxPresetNameLength = 255;
juce::String cleanPresetName (const juce::String& name);

// The parts of a "Parameters" element that the format defines, and nothing else: each PARAM that
// names a parameter of `apvts` with a finite number (the first one of each ID wins), reduced to
// its id and value, and the root attributes listed in `rootKeys` (the preset names as text, the
// others as numbers; one that is no number is left out).
juce::ValueTree readParameterTree (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& apvts,
                                   const juce::StringArray& rootKeys);

// Replaces the live parameter state with `tree`. A parameter without a PARAM in it keeps its
// current value: the framework would otherwise reset it to its default. Every value is first made
// one its parameter can hold under the step flags in force.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree);

// Sets each step flag as the tree's "stepFreq" / "stepGain" PARAM sets its switch, when there is one.
void alignStepSnapToTree (const juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& tree,
                          std::atomic<bool>& stepFreq, std::atomic<bool>& stepGain);

// Gives every PARAM of `tree` whose ID is listed the parameter's current value.
void alignPreservedToCurrent (const juce::AudioProcessorValueTreeState& apvts, juce::ValueTree& tree,
                              const juce::StringArray& ids);

// Applies a stored slot state to the live parameters, keeping the session's preserved ones.
void replaceStatePreservingSession (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& slot,
                                    std::atomic<bool>& stepFreq, std::atomic<bool>& stepGain);

// The nearest of 3, 6 and 12 dB; a tie goes to the smaller scale.
int nearestDbScale (double db);

// What a name confirmed in the save dialog turns into.
struct PresetSaveTarget
{
    enum Kind
    {
        cancelled,
        emptyName,
        reservedName,
        userDefault,
        presetFile
    };

    Kind kind = cancelled;
    juce::File file; // the file that will be written (userDefault and presetFile)
};

juce::String presetNameForChosenFile (const juce::File& chosen);
PresetSaveTarget resolvePresetSaveTarget (const juce::File& chosen, const juce::File& presetDirectory);

} // namespace velkon
