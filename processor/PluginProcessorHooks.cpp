#include "PluginProcessor.h"

// Slot of the road that the preset slots fill in. Until they do, switching slots changes nothing.
namespace velkon
{

void LumoraProcessor::switchPreset (bool slotB)
{
    juce::ignoreUnused (slotB);
}

} // namespace velkon
