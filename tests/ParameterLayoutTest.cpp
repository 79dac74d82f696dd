/*
 * Fixes what a host sees of the parameters: their order, ids, names, flags, defaults and texts,
 * and how the values it sends are limited. Tables of expected results are compared with a fresh
 * processor in each test. The helpers go through the same 0 to 1 conversion a host uses, so limits
 * and snapping in the ranges take part in the results. The frequency step flag changes that
 * conversion, which is why the tests that depend on it set it first.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using velkon::LumoraProcessor;

namespace
{
// Throws on an unknown id, so a misspelt table entry fails its test by name instead of ending in a
// null reference.
juce::RangedAudioParameter& param (LumoraProcessor& p, const char* id)
{
    auto* r = p.apvts.getParameter (id);
    if (r == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *r;
}

// Normalises the plain value before asking for its text, so what is shown is the value after the
// range has limited or snapped it.
std::string textOf (LumoraProcessor& p, const char* id, float value)
{
    auto& r = param (p, id);
    return r.getText (r.convertTo0to1 (value), 64).toStdString();
}

// The reverse path: the text becomes a 0 to 1 value and then a plain one. A number beyond the
// range therefore comes back as its limit, as "99" does for the clipper drive with 36.
float valueOfText (LumoraProcessor& p, const char* id, const char* text)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.getValueForText (text));
}
} // namespace

TEST (ParameterLayout, HoldsTheSixtyThreeParametersInHostOrder)
{
    LumoraProcessor p;
    // The position in this table is part of the contract. An entry added in the middle shifts the
    // ones after it and makes their index checks fail.
    const std::vector<std::pair<const char*, const char*>> expected {
        { "bypass", "Bypass" },
        { "polarity", "Polarity" },
        { "mode", "Mode" },
        { "hybridMode", "Hybrid Model" },
        { "presetAB", "Preset A/B" },
        { "input", "Input" },
        { "driveMic", "Drive (Mic)" },
        { "driveLine", "Drive (Line)" },
        { "driveX3", "Drive x3" },
        { "coreHystX3", "Core Hyst x3" },
        { "analogExpansionX3", "Analog Exp x3" },
        { "x3RangeOnly", "x3 Buttons: Range Only" },
        { "v10Mode", "v1.0 Mode" },
        { "gpuProcessing", "GPU" },
        { "lecfFreq", "LECF" },
        { "stepMode", "Step Mode" },
        { "stepGain", "Step Gain" },
        { "stepFreq", "Step Freq" },
        { "clipper", "Clipper Mode" },
        { "clipperDrive", "Clipper Drive" },
        { "oversample", "Oversample" },
        { "eqOn", "EQ In" },
        { "stereoLink", "Stereo Link" },
        { "hpfStep", "HPF Freq" },
        { "lpfStep", "LPF Freq" },
        { "lfStep", "LF Freq" },
        { "lfGain", "LF Gain" },
        { "lfQ", "LF Q" },
        { "coreHyst", "Core Hysteresis" },
        { "lmfFreq", "LMF Freq" },
        { "lmfQ", "LMF Q" },
        { "lmfGain", "LMF Gain" },
        { "hmfFreq", "HMF Freq" },
        { "hmfQ", "HMF Q" },
        { "hmfGain", "HMF Gain" },
        { "hfStep", "HF Freq" },
        { "hfGain", "HF Gain" },
        { "hfQ", "HF Q" },
        { "analogExpansion", "Analog Expansion" },
        { "eqOnB", "EQ In (R)" },
        { "hpfStepB", "HPF Freq (R)" },
        { "lpfStepB", "LPF Freq (R)" },
        { "lfStepB", "LF Freq (R)" },
        { "lfGainB", "LF Gain (R)" },
        { "lfQB", "LF Q (R)" },
        { "lmfFreqB", "LMF Freq (R)" },
        { "lmfQB", "LMF Q (R)" },
        { "lmfGainB", "LMF Gain (R)" },
        { "hmfFreqB", "HMF Freq (R)" },
        { "hmfQB", "HMF Q (R)" },
        { "hmfGainB", "HMF Gain (R)" },
        { "hfStepB", "HF Freq (R)" },
        { "hfGainB", "HF Gain (R)" },
        { "hfQB", "HF Q (R)" },
        { "inputTrim", "Input Trim" },
        { "outputTrim", "Output Trim" },
        { "unityGain", "Unity Gain" },
        { "unityToClip", "Unity To Clip" },
        { "refCal", "Ref Cal" },
        { "msStereoMode", "M/S Stereo Mode" },
        { "digitalF", "Digital F" },
        { "digitalQ", "Digital Q" },
        { "digitalG", "Digital G" },
    };

    const auto& params = p.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the table with the
    // processor's own count.
    ASSERT_EQ (params.size(), (int) expected.size());
    for (int i = 0; i < params.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (expected[(size_t) i].first)) << "index " << i;
        EXPECT_EQ (withId->getName (100), juce::String (expected[(size_t) i].second)) << "index " << i;
        EXPECT_EQ (withId->getVersionHint(), 1);

        const bool automatable = withId->paramID != "stepMode";
        // These two write clipperDrive when they change, so the host has to be told that they move
        // another parameter.
        const bool meta = withId->paramID == "inputTrim" || withId->paramID == "unityToClip";
        EXPECT_EQ (withId->isAutomatable(), automatable) << withId->paramID;
        EXPECT_EQ (withId->isMetaParameter(), meta) << withId->paramID;
    }
}

TEST (ParameterLayout, DefaultsFollowTheTable)
{
    LumoraProcessor p;
    // Plain values, not normalised ones. The low pass default of 24000 is the position whose text
    // reads "Off", just as 0 is for the high pass.
    const std::vector<std::pair<const char*, float>> cases {
        { "bypass", 0.0f },     { "mode", 0.0f },       { "driveX3", 1.0f },     { "stepMode", 1.0f },
        { "clipper", 1.0f },    { "clipperDrive", 0.0f }, { "oversample", 0.0f }, { "eqOn", 1.0f },
        { "stereoLink", 1.0f }, { "hpfStep", 0.0f },    { "lpfStep", 24000.0f }, { "lfStep", 95.0f },
        { "lfQ", 0.49f },       { "lmfFreq", 330.0f },  { "lmfQ", 0.5f },        { "hmfFreq", 3900.0f },
        { "hfStep", 6800.0f },  { "hfQ", 0.49f },       { "lpfStepB", 24000.0f }, { "hmfFreqB", 3900.0f },
        { "msStereoMode", 1.0f }, { "inputTrim", 0.0f }, { "digitalG", 0.0f },
    };
    for (const auto& [id, value] : cases)
        EXPECT_NEAR (p.apvts.getRawParameterValue (id)->load(), value, 1e-4f) << id;
}

TEST (ParameterLayout, ValueTexts)
{
    LumoraProcessor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The edges are the point here: 0.004 % would round to zero and so reads "OFF", Q values drop
    // trailing zeros (0.5, 1) yet keep four decimals when needed (0.7071), and the decimals of a
    // frequency depend on the parameter.
    const Case cases[] = {
        { "driveMic", 0.0f, "OFF" },
        { "driveMic", 0.004f, "OFF" },
        { "driveMic", 50.0f, "50.00 %" },
        { "coreHyst", 12.34f, "12.34 %" },
        { "hpfStep", 0.0f, "Off" },
        { "hpfStepB", 0.0f, "Off" },
        { "hpfStep", 36.0f, "36.0 Hz" },
        { "lpfStep", 24000.0f, "Off" },
        { "lpfStepB", 24000.0f, "Off" },
        { "lpfStep", 16000.0f, "16000 Hz" },
        { "lfStep", 33.0f, "33.0 Hz" },
        { "lmfFreq", 330.0f, "330 Hz" },
        { "lfQ", 0.49f, "0.49" },
        { "lmfQ", 0.5f, "0.5" },
        { "lfQ", 0.7071f, "0.7071" },
        { "hmfQ", 1.0f, "1" },
        { "hmfQB", 1.0f, "1" },
        { "lmfQB", 0.5f, "0.5" },
        { "lfGain", -2.5f, "-2.50 dB" },
        { "lfGainB", 12.5f, "12.50 dB" },
        { "clipperDrive", 6.0f, "6.00 dB" },
        { "lecfFreq", 5.0f, "5.00" },
        { "mode", 1.0f, "Hybrid" },
        { "clipper", 2.0f, "Accurate" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (p, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (ParameterLayout, TextParsing)
{
    LumoraProcessor p;
    // Turned off so that typed frequencies are not moved to a step; "120 Hz" has to come back as
    // 120.
    p.stepFreqFlag = false;
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // "off" means 0 for the drive and the high pass but 24000 for the low pass. The LF frequency
    // has no off position, so there it counts as text without a number. Such text reads as zero
    // and is then limited to the range: 33 for lfStep, 40 for lmfFreq, 0.4 for lfQ.
    const Case cases[] = {
        { "driveMic", "off", 0.0f },
        { "driveMic", "  OfF  ", 0.0f },
        { "driveMic", "42.5 %", 42.5f },
        { "lpfStep", "off", 24000.0f },
        { "lpfStepB", "OFF", 24000.0f },
        { "hpfStep", "off", 0.0f },
        { "lfStep", "off", 33.0f },
        { "lmfFreq", "120 Hz", 120.0f },
        { "clipperDrive", "abc", 0.0f },
        { "clipperDrive", "99", 36.0f },
        // Non-finite numbers read as no number at all.
        { "clipperDrive", "nan", 0.0f },
        { "outputTrim", "inf", 0.0f },
        { "outputTrim", "-1e999", 0.0f },
        { "lmfFreq", "nan", 40.0f },
        { "lfQ", "1e999", 0.4f },
    };
    for (const auto& c : cases)
    {
        const float v = valueOfText (p, c.id, c.text);
        EXPECT_TRUE (std::isfinite (v)) << c.id << " '" << c.text << "'";
        EXPECT_NEAR (v, c.value, 1e-3f) << c.id << " '" << c.text << "'";
    }
}

TEST (ParameterLayout, HostValuesThatAreNotFiniteNeverReachAParameter)
{
    LumoraProcessor p;
    for (const char* id : { "hpfStep", "lpfStep", "lfStep", "lmfFreq", "lfGain", "hmfGainB" })
    {
        auto& r = param (p, id);
        r.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE (std::isfinite (p.apvts.getRawParameterValue (id)->load())) << id;
        // The conversion is checked by itself too, since it can be called without setting the
        // parameter.
        EXPECT_TRUE (std::isfinite (r.convertTo0to1 (std::numeric_limits<float>::quiet_NaN()))) << id;
    }
}

TEST (ParameterLayout, FrequencyFlagDecidesWhatTheHighPassCanTake)
{
    LumoraProcessor p;
    auto& hpf = param (p, "hpfStep");
    // The flag is written directly and not through the stepFreq parameter, so this tests the range
    // alone.
    p.stepFreqFlag = false;
    hpf.setValueNotifyingHost (0.3f);
    const float free = p.apvts.getRawParameterValue ("hpfStep")->load();
    EXPECT_GT (free, 5.0f);
    EXPECT_LT (free, 330.0f);
    // With stepping off, 0.3 must land between the stops; 36 would be a sign of snapping.
    EXPECT_NE (free, 36.0f);

    p.stepFreqFlag = true;
    const std::set<float> stops { 0.0f, 36.0f, 60.0f, 105.0f, 185.0f, 330.0f };
    for (int i = 0; i <= 100; ++i)
    {
        hpf.setValueNotifyingHost ((float) i / 100.0f);
        // The lookup compares floats exactly, so each of the 101 positions must give one of the
        // stop values itself and not something close to it.
        EXPECT_EQ (stops.count (p.apvts.getRawParameterValue ("hpfStep")->load()), 1u) << i;
    }
}

// The README's count of parameters is the one hosts see: every parameter, and those a host may
// automate.
TEST (ParameterLayout, ReadmeCountsTheParametersHostsSee)
{
    LumoraProcessor p;
    int automatable = 0;
    for (auto* param : p.getParameters())
        automatable += param->isAutomatable() ? 1 : 0;

    // The readme lies two folders above the test data. Line breaks become spaces so that the
    // sentence is found even where it wraps.
    const auto readme = juce::File (LUMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory()
                            .getChildFile ("README.md").loadFileAsString().replaceCharacters ("\n", " ");
    // A file that cannot be read loads as empty text, which is reported here before the wording is
    // compared.
    ASSERT_TRUE (readme.isNotEmpty());
    // With the layout checked above, the text has to say "63 parameters, 62 of them automatable",
    // stepMode being the one left out.
    EXPECT_TRUE (readme.contains (juce::String (p.getParameters().size()) + " parameters, "
                                  + juce::String (automatable) + " of them automatable"));
}
