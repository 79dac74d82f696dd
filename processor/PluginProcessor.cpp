#include "PluginProcessor.h"
#include "GpuDiagLog.h"
#include "UpdateCheck.h"
#include "../dsp/CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace velkon
{

LumoraProcessor::LumoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout (&stepFreqFlag, &stepGainFlag))
{
    cpu::detect();

    // Support switches the log on or off with ORV_GPU_LOG; "0" always wins.
    if (const char* logSwitch = std::getenv ("ORV_GPU_LOG"))
    {
        if (std::strcmp (logSwitch, "0") != 0)
            ensureGpuLogStarted();
    }
    else if (paramValue ("gpuProcessing") > 0.5f)
    {
        ensureGpuLogStarted();
    }

    juce::MessageManager::callAsync ([this, alive = aliveFlag] {
        if (alive->load())
            checkForUpdateAsync();
    });

    for (const auto& id : listenedParameterIds())
        apvts.addParameterListener (id, this);

    stepFreqFlag.store (paramValue ("stepFreq") > 0.5f);
    stepGainFlag.store (paramValue ("stepGain") > 0.5f);
}

LumoraProcessor::~LumoraProcessor()
{
    aliveFlag->store (false);

    if (gpuLogStarted.load())
    {
        logGpuEvent ("EVENT shutdown id=" + juce::String (gpuLogSamplerId.load()));
        GpuDiagLog::shared().removeSampler (gpuLogSamplerId.load());
    }

    if (updateRequest != nullptr)
        updateRequest->cancel();

    for (auto& t : workerThreads)
        if (t.joinable())
            t.join();

    cancelPendingUpdate();

    for (const auto& id : listenedParameterIds())
        apvts.removeParameterListener (id, this);
}

const juce::String LumoraProcessor::getName() const
{
    return "VELKON Lumora";
}

float LumoraProcessor::paramValue (const char* id) const
{
    return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

void LumoraProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double prepareStartMs = juce::Time::getMillisecondCounterHiRes();
    const auto settings = "SR=" + juce::String (juce::roundToInt (sampleRate))
                          + " BS=" + juce::String (maximumExpectedSamplesPerBlock);
    logGpuEvent ("EVENT prepareToPlay_begin " + settings);

    hostSampleRate = sampleRate;
    maxBlockSize = maximumExpectedSamplesPerBlock;

    if (reportedLatency != 0)
    {
        reportedLatency = 0;
        setLatencySamples (0);
    }

    const double prepareMs = juce::Time::getMillisecondCounterHiRes() - prepareStartMs;
    logGpuEvent ("EVENT prepareToPlay_end " + settings + " lat=" + juce::String (reportedLatency.load())
                 + " gpuDelay=pending ms=" + juce::String (prepareMs, 2));

    prepared.store (true);
}

void LumoraProcessor::releaseResources()
{
    const double releaseStartMs = juce::Time::getMillisecondCounterHiRes();
    const double releaseMs = juce::Time::getMillisecondCounterHiRes() - releaseStartMs;
    logGpuEvent ("EVENT releaseResources ms=" + juce::String (releaseMs, 2));
}

void LumoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    juce::ignoreUnused (buffer);

    if (! prepared.load (std::memory_order_acquire) || paramValue ("bypass") > 0.5f)
    {
        cpuLoad.store (0.0f, std::memory_order_relaxed);
        wasBypassed.store (true);
        return;
    }

    if (wasBypassed.exchange (false))
        switchRequest.store (true);
}

void LumoraProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ignoreUnused (buffer);

    if (! prepared.load (std::memory_order_acquire) || paramValue ("bypass") > 0.5f)
    {
        wasBypassed.store (true);
        return;
    }

    if (wasBypassed.exchange (false))
        switchRequest.store (true);
}

void LumoraProcessor::reset()
{
    switchRequest.store (true);
}

juce::AudioProcessorParameter* LumoraProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* LumoraProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool LumoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void LumoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void LumoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    // A stored value that is not a finite number never reaches a parameter.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (child.hasType ("PARAM") && ! std::isfinite ((double) child.getProperty ("value")))
            tree.removeChild (i, nullptr);
    }
    apvts.replaceState (tree);
    stepFreqFlag.store (paramValue ("stepFreq") > 0.5f);
    stepGainFlag.store (paramValue ("stepGain") > 0.5f);
}

void LumoraProcessor::handleAsyncUpdate()
{
}

void LumoraProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "stepFreq")
        stepFreqFlag.store (newValue > 0.5f);
    else if (parameterID == "stepGain")
        stepGainFlag.store (newValue > 0.5f);
}

} // namespace velkon

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velkon::LumoraProcessor();
}
