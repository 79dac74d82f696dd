// A state block from the host: whatever loads must save to a block that loads again and saves the
// same, and a processor that held other states before must end where a new one given the block ends:
// both the one that took every earlier input and one that is on slot B with everything set.
#include "FuzzSupport.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetState.h"

#include <cstdint>

namespace
{
using velkon::LumoraProcessor;

juce::MemoryBlock saved (LumoraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void set (LumoraProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Slot B current, both slots and names filled, and every stored field away from a new instance's.
juce::MemoryBlock livedInBlock()
{
    LumoraProcessor p;
    set (p, "lmfGain", 4.5f);
    set (p, "stepFreq", 0.0f);
    p.setPresetSelection (1003, "Warm");
    p.switchPreset (true);
    set (p, "hfGain", -2.25f);
    set (p, "outputTrim", -4.0f);
    p.setPresetSelection (1004, "Bright");
    p.uiScalePercent = 150;
    p.uiEqCurveExpanded = ! p.uiEqCurveExpanded.load();
    p.uiEqKnobVisible = ! p.uiEqKnobVisible.load();
    p.uiLanguageJa = ! p.uiLanguageJa.load();
    p.uiHelpMode = ! p.uiHelpMode.load();
    p.uiPeakMode = ! p.uiPeakMode.load();
    p.uiFftEnabled = ! p.uiFftEnabled.load();
    p.uiFftSize = 2;
    p.uiOctCorr = 0;
    p.uiDbScale = 6;
    p.uiFftViewCycle = 2;
    p.editWhileBypassed = ! p.editWhileBypassed.load();
    p.refCalInDb = -3.5f;
    p.applyMuteFlagMask (0x1A5A5);
    lumora_fuzz::pumpMessages();
    return saved (p);
}

bool sameSelection (const LumoraProcessor& a, const LumoraProcessor& b)
{
    const auto x = a.getPresetSelection();
    const auto y = b.getPresetSelection();
    bool same = x.slotB == y.slotB && x.currentId == y.currentId;
    for (int s = 0; s < 2; ++s)
        same = same && x.slotId[s] == y.slotId[s] && x.slotName[s] == y.slotName[s] && x.slotFilled[s] == y.slotFilled[s];
    return same;
}

void requireSameAs (LumoraProcessor& live, LumoraProcessor& fresh, const juce::MemoryBlock& freshSaved)
{
    lumora_fuzz::require (saved (live) == freshSaved, "a live processor saves what a new one saves");
    lumora_fuzz::require (sameSelection (live, fresh), "and shows the same slot and presets");
    lumora_fuzz::require (live.currentSlot.load() == (live.apvts.getRawParameterValue ("presetAB")->load() > 0.5f),
                          "the A/B switch names the current slot");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    lumora_fuzz::startOnce();
    static auto* reused = new LumoraProcessor();
    static auto* livedIn = new LumoraProcessor();
    static const auto livedInState = livedInBlock();

    reused->setStateInformation (data, (int) size);
    lumora_fuzz::pumpMessages();

    // Only a block that loads replaces the state; a refused one leaves the earlier state in place.
    if (const auto xml = velkon::readUntrustedStateBlock (data, (int) size); xml != nullptr && velkon::hasExactTag (*xml, "Parameters"))
    {
        LumoraProcessor fresh;
        fresh.setStateInformation (data, (int) size);
        lumora_fuzz::pumpMessages();
        const auto freshSaved = saved (fresh);
        requireSameAs (*reused, fresh, freshSaved);

        livedIn->setStateInformation (livedInState.getData(), (int) livedInState.getSize());
        livedIn->setStateInformation (data, (int) size);
        lumora_fuzz::pumpMessages();
        requireSameAs (*livedIn, fresh, freshSaved);
    }

    const auto first = saved (*reused);
    lumora_fuzz::require (velkon::readUntrustedStateBlock (first.getData(), (int) first.getSize()) != nullptr,
                          "a saved state reads back");
    reused->setStateInformation (first.getData(), (int) first.getSize());
    lumora_fuzz::pumpMessages();
    lumora_fuzz::require (saved (*reused) == first, "save, load and save again agree");
    return 0;
}
