#include "PluginProcessor.h"

// Slots of the road that the modelling stage and the engine sets fill in. Until
// they do, each passes audio unchanged and reports no latency.
namespace velkon
{

void LumoraProcessor::prepareModellingStage (double sampleRate, int maxBlock)
{
    juce::ignoreUnused (sampleRate, maxBlock);
    resamplerLatency = 0;
}

void LumoraProcessor::applyModellingSwitch()
{
}

void LumoraProcessor::processCoreHysteresis (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts)
{
    juce::ignoreUnused (chunk, amounts);
}

void LumoraProcessor::processModellingStage (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts,
                                             bool midSide)
{
    juce::ignoreUnused (chunk, amounts, midSide);
}

void LumoraProcessor::processDcBlocker (juce::AudioBuffer<float>& chunk)
{
    juce::ignoreUnused (chunk);
}

void LumoraProcessor::resetModellingStates()
{
}

void LumoraProcessor::ensureEnginesForCurrentState (int size, int input)
{
    juce::ignoreUnused (size, input);
}

} // namespace velkon
