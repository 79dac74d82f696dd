#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace velkon
{
namespace update
{
class Request;
}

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

    // Diagnostic log: started by the constructor when ORV_GPU_LOG asks for it.
    void ensureGpuLogStarted();
    juce::String buildGpuLogHeader() const;
    juce::String buildGpuLogLine();
    void logGpuEvent (const juce::String& text);
    static juce::String osBuildFrom (const juce::File& systemVersionPlist);

    // Update check: once per process, at most once a day (see UpdateCheck.h).
    void checkForUpdateAsync();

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

    std::atomic<int> reportedLatency { -1 };
    double hostSampleRate = 48000.0;
    int maxBlockSize = 512;

    std::atomic<bool> switchRequest { false };
    std::atomic<bool> wasBypassed { false };
    std::atomic<float> cpuLoad { 0.0f };

    // Figures the diagnostic log's sample line reads. The audio thread writes them; the line
    // builder reads the counters and the per-line fields by exchange, so each line covers exactly
    // the time since the previous one.
    struct GpuLogStats
    {
        // Snapshot of the host's settings, refreshed about once a second.
        std::atomic<double> sampleRate { 0.0 };
        std::atomic<int> blockSize { 0 };
        std::atomic<int> engineSize { 0 };
        std::atomic<int> oversampling { 1 };
        std::atomic<int> channels { 0 };
        std::atomic<bool> offline { false };

        // Last chunk.
        std::atomic<bool> hybridMode { false };
        std::atomic<bool> neuralGate { false };
        std::atomic<float> driveFraction { 0.0f };

        // Per line: the neural stage's engine (a string with static storage), -1 or false when none ran.
        std::atomic<const char*> engineName { nullptr };
        std::atomic<int> engineSizeRun { -1 };
        std::atomic<int> inputPathRun { -1 };
        std::atomic<bool> v10Ran { false };

        std::atomic<int> blocks { 0 };  // processed host blocks
        std::atomic<int> entries { 0 }; // float processBlock calls, bypassed ones included
        std::atomic<double> lastBlockMs { -1.0 }; // high-resolution counter at the last block
    };
    GpuLogStats gpuLogStats;

    std::atomic<bool> gpuLogStarted { false };
    std::atomic<int> gpuLogSamplerId { -1 };

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::vector<std::thread> workerThreads;

    bool updateAvailable = false;
    juce::String latestVersion, updateUrl;

private:
    // What the line builder last reported, so that a change is logged once as an event.
    int gpuLogReportedBackend = -1;

    // The update request in flight, cancelled by the destructor so that closing never waits on
    // the network.
    std::shared_ptr<update::Request> updateRequest;

    // Audio passes untouched until prepareToPlay has sized everything the road uses.
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraProcessor)
};

} // namespace velkon
