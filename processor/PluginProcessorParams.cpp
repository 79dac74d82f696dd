#include "PluginProcessor.h"
#include "StepRanges.h"
#include "../dsp/CookbookEQ.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

// namesOff: the parameter's Off value (an end of its range) reads "Off", as the editor shows it.
std::unique_ptr<juce::AudioParameterFloat> makeUnitParameter (const juce::String& id, const juce::String& name,
                                                              Range range, float defaultValue,
                                                              const juce::String& unit, bool meta, float offValue,
                                                              bool namesOff = false)
{
    const bool isQ = name.endsWith (" Q") || name.endsWith (" Q (R)");
    const bool offAtTop = offValue >= range.end;
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([unit, isQ, namesOff, offValue, offAtTop] (float v, int) {
                if (namesOff && (offAtTop ? v >= offValue : v <= offValue))
                    return juce::String ("Off");
                return formatValueText (v, unit, isQ);
            })
            .withValueFromStringFunction ([offValue] (const juce::String& t) { return parseValueText (t, offValue); })
            .withMeta (meta));
}

void addBandParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const EqBandDef& band,
                       bool channelB)
{
    const bool cutFilter = band.id == "hpfStep" || band.id == "lpfStep";
    layout.add (makeUnitParameter (channelB ? band.id + "B" : band.id, channelB ? band.name + " (R)" : band.name,
                                   band.range, band.defaultValue, band.unit, false, band.offValue, cutFilter));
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

//==============================================================================
int LumoraProcessor::eqBandForParam (const juce::String& id)
{
    static const char* const bands[6][3] = { { "hpfStep", nullptr, nullptr },
                                             { "lpfStep", nullptr, nullptr },
                                             { "lfStep", "lfGain", "lfQ" },
                                             { "lmfFreq", "lmfQ", "lmfGain" },
                                             { "hmfFreq", "hmfQ", "hmfGain" },
                                             { "hfStep", "hfGain", "hfQ" } };
    // Compared in place: host automation reaches this on the audio thread.
    const bool twin = id.endsWithChar ('B');
    const int baseLength = id.length() - (twin ? 1 : 0);
    for (int band = 0; band < 6; ++band)
        for (const char* name : bands[band])
            if (name != nullptr && (int) std::strlen (name) == baseLength && id.startsWith (name))
                return band;
    return -1;
}

bool LumoraProcessor::reapplyingOnThisThread() const noexcept
{
    return workLock.heldByCallingThread() && reapplyingParameters;
}

bool LumoraProcessor::deferEqWorkIfNotMessageThread (unsigned bits)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    if (workLock.heldByCallingThread() && (reapplyingParameters || onMessageThread()))
        return false;
    // Host automation may arrive on the audio thread: only an atomic OR here; the work poller on
    // the message thread, or a block that is not real time, picks the bits up.
    pendingWork.fetch_or ((int) bits);
    return true;
}

bool LumoraProcessor::processingRecently() const
{
    if (! prepared.load (std::memory_order_acquire))
        return false;
    const auto last = lastBlockMs.load (std::memory_order_relaxed);
    return last != 0 && juce::Time::getMillisecondCounter() - last < 250;
}

// The EQ switches and the M/S swap must change the sound only at the silent point of their
// crossfade. While audio runs through the road, their equaliser work waits for the switch;
// otherwise (preparation, bypass, no audio, no message thread) it is done or deferred like any
// other EQ work, and the switch still fades.
void LumoraProcessor::runEqSwitchWorkNowOrAtSwitch (int bits)
{
    if (! reapplyingOnThisThread() && processingRecently() && ! wasBypassed.load()
        && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        switchEqWork.fetch_or (bits);
        return;
    }
    if ((bits & workEqIn) != 0)
    {
        const bool on = paramValue ("eqOn") > 0.5f;
        eqInForEq[0].store (on);
        eqInForEq[1].store (paramValue ("stereoLink") > 0.5f ? on : paramValue ("eqOnB") > 0.5f);
    }
    if ((bits & workSwap) != 0)
        msSwapForEq.store (paramValue ("msStereoMode") > 0.5f);
    if (! deferEqWorkIfNotMessageThread ((unsigned) bits))
        runWorkNow (bits);
}

float LumoraProcessor::unityCompensationFor (float inputTrimDb) const
{
    if (paramValue ("unityGain") <= 0.5f || paramValue ("unityToClip") > 0.5f)
        return 1.0f;
    return inputTrimDb >= 100.0f ? 0.0f : (float) std::pow (10.0, -inputTrimDb / 20.0);
}

void LumoraProcessor::writeClipperDriveFromInputTrim()
{
    auto* drive = apvts.getParameter ("clipperDrive");
    if (drive == nullptr)
        return;
    const float x = juce::jlimit (-36.0f, 36.0f, -paramValue ("inputTrim"));
    drive->setValueNotifyingHost (drive->convertTo0to1 (x));
}

void LumoraProcessor::applyClipperDrive (float v)
{
    float t = 0.0f;
    if (std::abs (v) >= 0.0001f && (v > 0.0f || paramValue ("unityToClip") > 0.5f))
        t = v;
    const bool muted = muteFlags[muteClipperDrive].load();
    clipDriveGain.store (muted ? 1.0f : gainFromDb (t, t <= -100.0f));
}

// Runs on whatever thread changed the parameter, the audio thread included (host automation):
// the cases that stay on the calling thread only read parameters and store atomics.
void LumoraProcessor::parameterChanged (const juce::String& id, float v)
{
    if (! std::isfinite (v))
        v = paramValue (id.toRawUTF8());

    // The message thread does the work at once when no host call holds the work lock, and defers
    // it otherwise. It never waits here: the framework calls this under its own parameter locks,
    // which a host call holding the work lock may need.
    std::unique_lock<WorkLock> work (workLock, std::defer_lock);
    if (onMessageThread())
        work.try_lock();

    if (const int band = eqBandForParam (id); band >= 0)
    {
        if (! deferEqWorkIfNotMessageThread (1u << band))
            refreshEQBand (band);
        return;
    }

    if (id == "stereoLink")
    {
        eqInForEq[1].store (v > 0.5f ? eqInForEq[0].load() : paramValue ("eqOnB") > 0.5f);
        if (! deferEqWorkIfNotMessageThread (0x7F))
            refreshAllEQ();
    }
    else if (id == "eqOn")
    {
        switchRequest.store (true);
        runEqSwitchWorkNowOrAtSwitch (workEqIn);
    }
    else if (id == "eqOnB")
    {
        if (paramValue ("stereoLink") > 0.5f)
            return;
        switchRequest.store (true);
        runEqSwitchWorkNowOrAtSwitch (workEqIn);
    }
    else if (id == "digitalF" || id == "digitalQ" || id == "digitalG")
    {
        const int bits = id == "digitalF" ? 0x98 : (id == "digitalQ" ? 0x13C : 0x218);
        if (! deferEqWorkIfNotMessageThread ((unsigned) bits))
            runWorkNow (bits);
    }
    else if (id == "clipperDrive")
    {
        applyClipperDrive (v);
    }
    else if (id == "clipper" || id == "mode" || id == "oversample")
    {
        switchRequest.store (true);
    }
    else if (id == "hybridMode" || id == "input" || id == "v10Mode")
    {
        if (id == "v10Mode")
            v10Requested.store (v > 0.5f);
        if (deferEqWorkIfNotMessageThread (workEngines))
            return;
        if (onMessageThread() && ! reapplyingOnThisThread())
        {
            requestEngineLoad();
            return;
        }
        ensureEnginesForCurrentState (id == "hybridMode" ? (int) std::lround (v) : -1,
                                      id == "input" ? (int) std::lround (v) : -1);
        switchRequest.store (true);
    }
    else if (id == "analogExpansion")
    {
        if (! deferEqWorkIfNotMessageThread (0x43F))
            runWorkNow (0x43F);
    }
    else if (id == "refCal")
    {
        updateInputGainTarget();
    }
    else if (id == "inputTrim")
    {
        updateInputGainTarget();
        if (paramValue ("unityGain") > 0.5f && paramValue ("unityToClip") <= 0.5f)
            unityCompTarget.store (v >= 100.0f ? 0.0f : (float) std::pow (10.0, -v / 20.0));
        if (paramValue ("unityToClip") > 0.5f && ! deferEqWorkIfNotMessageThread (workUnityToClip))
            writeClipperDriveFromInputTrim();
    }
    else if (id == "outputTrim")
    {
        outputGainTarget.store (gainFromDb (v, v <= -100.0f));
    }
    else if (id == "unityGain")
    {
        unityCompTarget.store (v <= 0.5f ? 1.0f : unityCompensationFor (paramValue ("inputTrim")));
    }
    else if (id == "unityToClip")
    {
        if (v > 0.5f)
        {
            unityCompTarget.store (1.0f);
            if (! deferEqWorkIfNotMessageThread (workUnityToClip))
                writeClipperDriveFromInputTrim();
        }
        else if (paramValue ("unityGain") > 0.5f)
        {
            const float trim = paramValue ("inputTrim");
            unityCompTarget.store (trim >= 100.0f ? 0.0f : (float) std::pow (10.0, -trim / 20.0));
        }
        applyClipperDrive (paramValue ("clipperDrive"));
    }
    else if (id == "presetAB")
    {
        // A switch's own replacement of the tree is no request (the owner alone reads the flag).
        if (workLock.heldByCallingThread() && slotSwitchInProgress)
            return;
        slotAsked.store (v > 0.5f);
        // Always in the deferred work, never here under the parameter's listener lock: the switch
        // replaces the whole parameter tree under the tree's own lock, and a host's thread
        // replacing it (an offline block's work, a state restore) sets parameters under that lock.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            pendingWork.fetch_or (workPresetAB);
        else
            runWorkNow (workPresetAB);
    }
    else if (id == "gpuProcessing")
    {
        // The processing is the same with either setting here: only the latency is confirmed,
        // without a crossfade.
        if (! deferEqWorkIfNotMessageThread (workLatency))
            setLatencyIfChanged (pendingLatency.load());
    }
    else if (id == "msStereoMode")
    {
        switchRequest.store (true);
        runEqSwitchWorkNowOrAtSwitch (workSwap | 0x7F);
    }
    else if (id == "driveX3" || id == "coreHystX3" || id == "analogExpansionX3")
    {
        if (paramValue ("x3RangeOnly") >= 0.5f)
            return;
        frozenDrive.store (paramValue (paramValue ("input") < 0.5f ? "driveMic" : "driveLine"),
                           std::memory_order_relaxed);
        frozenCoreHyst.store (paramValue ("coreHyst"), std::memory_order_relaxed);
        frozenAnalogExpansion.store (paramValue ("analogExpansion"), std::memory_order_relaxed);
        x3Frozen.store (true, std::memory_order_release);
        switchRequest.store (true);
    }
    else if (id == "stepFreq")
    {
        stepFreqFlag.store (v > 0.5f);
    }
    else if (id == "stepGain")
    {
        stepGainFlag.store (v > 0.5f);
    }
}

void LumoraProcessor::forceParameterUpdate (const juce::String& id)
{
    if (apvts.getParameter (id) != nullptr)
        parameterChanged (id, paramValue (id.toRawUTF8()));
}

void LumoraProcessor::updateInputGainTarget()
{
    const double s = paramValue ("inputTrim") + (paramValue ("refCal") > 0.5f ? refCalInDb.load() : 0.0f);
    inputGainTarget.store (gainFromDb (s, s <= -100.0));
}

int LumoraProcessor::getMuteFlagMask() const
{
    int mask = 0;
    for (int i = 0; i < numMuteFlags; ++i)
        if (muteFlags[i].load())
            mask |= 1 << kMuteFlagBits[i];
    return mask;
}

void LumoraProcessor::applyMuteFlagMask (int mask)
{
    for (int i = 0; i < numMuteFlags; ++i)
        muteFlags[i].store ((mask & (1 << kMuteFlagBits[i])) != 0);
    forceParameterUpdate ("clipperDrive");
    forceParameterUpdate ("analogExpansion");
}

void LumoraProcessor::handleAsyncUpdate()
{
    const std::lock_guard<WorkLock> work (workLock);
    runPendingWork();
    if (curvesStale.exchange (false) && onAsyncRefresh)
        onAsyncRefresh();
}

void LumoraProcessor::runPendingWork()
{
    const int requested = eqWorkRequested.load (std::memory_order_acquire);
    // Work done off the message thread may defer more (a preset switch writes parameters): a few
    // passes finish it, so none of it waits for another block.
    for (int pass = 0; pass < 4; ++pass)
    {
        const int old = pendingWork.exchange (0) | audioThreadWork.exchange (0, std::memory_order_acquire);
        if (old == 0)
            break;
        performWork (old);
        curvesStale.store (true);
    }
    eqWorkDone.store (requested, std::memory_order_release);
}

// Work of a change that arrived on the message thread (or with no message thread at all). A set
// that redesigns every band goes through refreshAllEQ, which also refreshes the curves.
void LumoraProcessor::runWorkNow (int bits)
{
    constexpr int allBands = workHpf | workLpf | workLf | workLmf | workHmf | workHf;
    if ((bits & allBands) == allBands)
    {
        performWork (bits & ~(allBands | workEqIn));
        refreshAllEQ();
    }
    else
    {
        performWork (bits);
    }
}

void LumoraProcessor::performWork (int bits)
{
    const auto has = [bits] (int bit) { return (bits & bit) != 0; };

    if (has (workMeasurement) && measState.load() == 2)
        finalizeMeasurement();
    // The slot switch before the latency report: a host that asked for a slot and then for a
    // change of latency knows, once it is told the new latency, that the slot is in place and no
    // switch of its asking will load over what it sets next.
    if (has (workPresetAB))
    {
        const bool slotB = slotAsked.load();
        if (slotB != currentSlot)
            switchSlot (slotB);
    }
    if (has (workLatency))
        setLatencyIfChanged (pendingLatency.load());
    if (has (workUnityToClip) && paramValue ("unityToClip") > 0.5f)
        writeClipperDriveFromInputTrim();
    // The message thread leaves the loading to the engine loader, whose switch comes back as
    // workEnginesLoaded; any other thread loads here and switches at once.
    bool enginesLoaded = has (workEnginesLoaded);
    if (has (workEngines))
    {
        if (onMessageThread())
        {
            requestEngineLoad();
        }
        else
        {
            ensureEnginesForCurrentState (-1, -1);
            enginesLoaded = true;
        }
    }
    if (enginesLoaded)
    {
        setLatencyIfChanged (pendingLatency.load());
        switchRequest.store (true);
    }
    performEqWork (bits);
}

} // namespace velkon
