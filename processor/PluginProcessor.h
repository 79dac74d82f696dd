#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace velkon
{

class LumoraProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::AsyncUpdater
{
public:
    LumoraProcessor();
    ~LumoraProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout
        createParameterLayout (const std::atomic<bool>* stepFreq, const std::atomic<bool>* stepGain);

    // The 55 parameters whose changes reach parameterChanged, in registration order.
    static const std::vector<juce::String>& listenedParameterIds();

    float paramValue (const char* id) const;

    enum MuteFlag
    {
        muteDrive,
        muteCoreHyst,
        muteAnalogExpansion,
        muteClipperDrive,
        muteLecf,
        muteLfGainA,
        muteLfGainB,
        muteLmfGainA,
        muteLmfGainB,
        muteHmfGainA,
        muteHmfGainB,
        muteHfGainA,
        muteHfGainB,
        muteHpfA,
        muteHpfB,
        muteLpfA,
        muteLpfB,
        numMuteFlags
    };

    // Bit of each mute flag in the stored "muteFlags" mask, in MuteFlag order.
    static constexpr int kMuteFlagBits[numMuteFlags] = { 0, 1, 2, 3, 16, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

    std::atomic<int> pendingWork { 0 };
    bool reapplyingParameters = false;
    bool nlStageWasActive = false;
    bool x3Frozen = false;
    float frozenDrive = 0.0f, frozenCoreHyst = 0.0f, frozenAnalogExpansion = 0.0f;
    std::atomic<bool> muteFlags[numMuteFlags] {};
    std::function<void()> onAsyncRefresh;
    std::atomic<int> stateGeneration { 0 };
    std::atomic<bool> unityToClipUserToggle { false };
    std::atomic<bool> stepFreqFlag { true }, stepGainFlag { true };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;

    int reportedLatency = -1;
    double hostSampleRate = 48000.0;
    int maxBlockSize = 512;

    std::atomic<bool> switchRequest { false };
    std::atomic<bool> wasBypassed { false };
    std::atomic<float> cpuLoad { 0.0f };

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::vector<std::thread> workerThreads;

private:
    // Audio passes untouched until prepareToPlay has sized everything the road uses.
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraProcessor)
};

} // namespace velkon
