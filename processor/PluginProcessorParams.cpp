#include "PluginProcessor.h"
#include "StepRanges.h"
#include "../dsp/CookbookEQ.h"

#include <cmath>
#include <cstdio>

namespace velkon
{
namespace
{
using Range = juce::NormalisableRange<float>;

struct EqBandDef
{
    juce::String id;
    juce::String name;
    Range range;
    float defaultValue;
    juce::String unit;
    float offValue;
};

juce::String formatFixed (double v, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, v);
    return text;
}

juce::String formatValueText (float value, const juce::String& unit, bool isQ)
{
    juce::String number;
    if (isQ)
    {
        number = formatFixed (value, 4);
        while (number.containsChar ('.') && number.endsWithChar ('0'))
            number = number.dropLastCharacters (1);
        if (number.endsWithChar ('.'))
            number = number.dropLastCharacters (1);
    }
    else if (unit == "Hz")
    {
        number = formatFixed (value, value < 10.0f ? 2 : (value < 100.0f ? 1 : 0));
    }
    else
    {
        number = formatFixed (value, 2);
    }
    return unit.isEmpty() ? number : number + " " + unit;
}

// "off" reads as the parameter's Off value; otherwise the leading number counts. A text whose
// number is not finite ("nan", "inf", "1e999") reads like one without a number.
float parseValueText (const juce::String& text, float offValue)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return offValue;
    const float v = text.getFloatValue();
    return std::isfinite (v) ? v : 0.0f;
}

std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id, const juce::String& name,
                                                                 Range range, float defaultValue,
                                                                 const juce::String& unit)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([unit] (float v, int)
                                          { return v < 0.005f ? juce::String ("OFF") : formatFixed (v, 2) + " " + unit; })
            .withValueFromStringFunction ([] (const juce::String& t) { return parseValueText (t, 0.0f); }));
}

std::unique_ptr<juce::AudioParameterFloat> makeUnitParameter (const juce::String& id, const juce::String& name,
                                                              Range range, float defaultValue,
                                                              const juce::String& unit, bool meta, float offValue)
{
    const bool isQ = name.endsWith (" Q") || name.endsWith (" Q (R)");
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([unit, isQ] (float v, int) { return formatValueText (v, unit, isQ); })
            .withValueFromStringFunction ([offValue] (const juce::String& t) { return parseValueText (t, offValue); })
            .withMeta (meta));
}

void addBandParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const EqBandDef& band,
                       bool channelB)
{
    layout.add (makeUnitParameter (channelB ? band.id + "B" : band.id, channelB ? band.name + " (R)" : band.name,
                                   band.range, band.defaultValue, band.unit, false, band.offValue));
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue,
                                                    bool automatable = true, bool meta = false)
{
    return std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { id, 1 }, name, defaultValue,
        juce::AudioParameterBoolAttributes().withAutomatable (automatable).withMeta (meta));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& items, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex);
}

Range linear (float start, float end, float interval)
{
    return Range (start, end, interval);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout
    LumoraProcessor::createParameterLayout (const std::atomic<bool>* stepFreq, const std::atomic<bool>* stepGain)
{
    const std::vector<float> hpfSteps { 5.0f, 36.0f, 60.0f, 105.0f, 185.0f, 330.0f };
    const std::vector<float> lpfSteps { 3900.0f, 5600.0f, 8200.0f, 12000.0f, 16000.0f, 20000.0f };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeBool ("bypass", "Bypass", false));
    layout.add (makeBool ("polarity", "Polarity", false));
    layout.add (makeChoice ("mode", "Mode", { "Standard", "Hybrid" }, 0));
    layout.add (makeChoice ("hybridMode", "Hybrid Model", { "Hybrid-", "Hybrid+", "Professional" }, 0));
    layout.add (makeBool ("presetAB", "Preset A/B", false));
    layout.add (makeChoice ("input", "Input", { "Mic", "Line" }, 0));
    layout.add (makePercentParameter ("driveMic", "Drive (Mic)", linear (0.0f, 100.0f, 0.01f), 0.0f, "%"));
    layout.add (makePercentParameter ("driveLine", "Drive (Line)", linear (0.0f, 100.0f, 0.01f), 0.0f, "%"));
    layout.add (makeBool ("driveX3", "Drive x3", true));
    layout.add (makeBool ("coreHystX3", "Core Hyst x3", false));
    layout.add (makeBool ("analogExpansionX3", "Analog Exp x3", false));
    layout.add (makeBool ("x3RangeOnly", "x3 Buttons: Range Only", false));
    layout.add (makeBool ("v10Mode", "v1.0 Mode", false));
    layout.add (makeBool ("gpuProcessing", "GPU", false));
    layout.add (makeUnitParameter ("lecfFreq", "LECF", linear (0.0f, 10.0f, 0.01f), 0.0f, {}, false, 0.0f));
    layout.add (makeBool ("stepMode", "Step Mode", true, false));
    layout.add (makeBool ("stepGain", "Step Gain", true));
    layout.add (makeBool ("stepFreq", "Step Freq", true));
    layout.add (makeChoice ("clipper", "Clipper Mode", { "OFF", "Practical", "Accurate" }, 1));
    layout.add (makeUnitParameter ("clipperDrive", "Clipper Drive", linear (-36.0f, 36.0f, 0.01f), 0.0f, "dB", false,
                                   0.0f));
    layout.add (makeChoice ("oversample", "Oversample", { "x1", "x2", "x4" }, 0));
    layout.add (makeBool ("eqOn", "EQ In", true));
    layout.add (makeBool ("stereoLink", "Stereo Link", true));

    const Range gainGrid = makeGridGainRange (-16.0f, 16.0f, 0.25f, 0.01f, stepGain);
    const EqBandDef bands[] = {
        { "hpfStep", "HPF Freq", makeOffStepFreqRange<float> (0.0f, 330.0f, hpfSteps, 0.0f, false, stepFreq), 0.0f,
          "Hz", 0.0f },
        { "lpfStep", "LPF Freq", makeOffStepFreqRange<float> (3900.0f, 24000.0f, lpfSteps, 24000.0f, true, stepFreq),
          24000.0f, "Hz", 24000.0f },
        { "lfStep", "LF Freq", makeStepFreqRange<float> (CookbookEQ::LF_HZ, 5, stepFreq), 95.0f, "Hz", 0.0f },
        { "lfGain", "LF Gain", gainGrid, 0.0f, "dB", 0.0f },
        { "lfQ", "LF Q", linear (0.4f, 0.7071f, 0.01f), 0.49f, {}, 0.0f },
        { "lmfFreq", "LMF Freq", makeStepFreqRange<float> (CookbookEQ::LMF_HZ, 15, stepFreq), 330.0f, "Hz", 0.0f },
        { "lmfQ", "LMF Q", linear (0.2f, 1.2f, 0.01f), 0.5f, {}, 0.0f },
        { "lmfGain", "LMF Gain", gainGrid, 0.0f, "dB", 0.0f },
        { "hmfFreq", "HMF Freq", makeStepFreqRange<float> (CookbookEQ::HMF_HZ, 19, stepFreq), 3900.0f, "Hz", 0.0f },
        { "hmfQ", "HMF Q", linear (0.2f, 1.2f, 0.01f), 0.5f, {}, 0.0f },
        { "hmfGain", "HMF Gain", gainGrid, 0.0f, "dB", 0.0f },
        { "hfStep", "HF Freq", makeStepFreqRange<float> (CookbookEQ::HF_HZ, 5, stepFreq), 6800.0f, "Hz", 0.0f },
        { "hfGain", "HF Gain", gainGrid, 0.0f, "dB", 0.0f },
        { "hfQ", "HF Q", linear (0.4f, 0.7071f, 0.01f), 0.49f, {}, 0.0f },
    };

    for (int i = 0; i < 5; ++i)
        addBandParameter (layout, bands[i], false);
    layout.add (makePercentParameter ("coreHyst", "Core Hysteresis", linear (0.0f, 100.0f, 0.01f), 0.0f, "%"));
    for (int i = 5; i < 14; ++i)
        addBandParameter (layout, bands[i], false);
    layout.add (makePercentParameter ("analogExpansion", "Analog Expansion", linear (0.0f, 100.0f, 0.01f), 0.0f, "%"));
    layout.add (makeBool ("eqOnB", "EQ In (R)", true));

    for (const auto& band : bands)
        addBandParameter (layout, band, true);

    layout.add (makeUnitParameter ("inputTrim", "Input Trim", linear (-36.0f, 36.0f, 0.01f), 0.0f, "dB", true, 0.0f));
    layout.add (makeUnitParameter ("outputTrim", "Output Trim", linear (-36.0f, 36.0f, 0.01f), 0.0f, "dB", false,
                                   0.0f));
    layout.add (makeBool ("unityGain", "Unity Gain", false));
    layout.add (makeBool ("unityToClip", "Unity To Clip", false, true, true));
    layout.add (makeBool ("refCal", "Ref Cal", false));
    layout.add (makeBool ("msStereoMode", "M/S Stereo Mode", true));
    layout.add (makeBool ("digitalF", "Digital F", false));
    layout.add (makeBool ("digitalQ", "Digital Q", false));
    layout.add (makeBool ("digitalG", "Digital G", false));

    return layout;
}

const std::vector<juce::String>& LumoraProcessor::listenedParameterIds()
{
    static const std::vector<juce::String> ids {
        "oversample", "mode",        "hybridMode", "presetAB",   "v10Mode",   "gpuProcessing",     "input",
        "clipper",    "clipperDrive", "hpfStep",   "lpfStep",    "lfStep",    "lfGain",            "lfQ",
        "lmfFreq",    "lmfQ",        "lmfGain",    "hmfFreq",    "hmfQ",      "hmfGain",           "hfStep",
        "hfGain",     "hfQ",         "analogExpansion", "eqOn",  "inputTrim", "outputTrim",        "unityGain",
        "unityToClip", "refCal",     "msStereoMode", "digitalF", "digitalQ",  "digitalG",          "stereoLink",
        "stepFreq",   "stepGain",    "driveX3",    "coreHystX3", "analogExpansionX3", "hpfStepB",  "lpfStepB",
        "lfStepB",    "lfGainB",     "lfQB",       "lmfFreqB",   "lmfQB",     "lmfGainB",          "hmfFreqB",
        "hmfQB",      "hmfGainB",    "hfStepB",    "hfGainB",    "hfQB",      "eqOnB"
    };
    return ids;
}

} // namespace velkon
