#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "DryDelayLine.h"
#include "../dsp/AsymTanhClipper.h"
#include "../dsp/CookbookEQ.h"
#include "../dsp/CoreHysteresis.h"
#include "../dsp/RationalResampler.h"
#include "../dsp/SoftSatLUT.h"
#include "../dsp/WaveNetEngine.h"

#include "PresetState.h"
#include "WorkLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    CurveData getResponseCurve (CurveData::Type type) const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Message thread: the deferred work, then the editor's curve refresh.
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout
        createParameterLayout (const std::atomic<bool>* stepFreq, const std::atomic<bool>* stepGain);

    // The 55 parameters whose changes reach parameterChanged, in registration order.
    static const std::vector<juce::String>& listenedParameterIds();

    // Current value of a parameter; a value that is not a finite number reads as the default.
    float paramValue (const char* id) const;

    // Diagnostic log: started by the constructor when ORV_GPU_LOG asks for it.
    void ensureGpuLogStarted();
    juce::String buildGpuLogHeader() const;
    juce::String buildGpuLogLine();
    void logGpuEvent (const juce::String& text);
    // Audio thread, after each processed block while the log runs.
    void updateGpuLogStats (int numChannels);
    static juce::String osBuildFrom (const juce::File& systemVersionPlist);

    // Update check: once per process, at most once a day (see UpdateCheck.h).
    void checkForUpdateAsync();

    // ---- switch crossfade --------------------------------------------------------------------
    void applyDeferredSwitch();
    void setLatencyIfChanged (int samples);
    bool gainSmoothersAtUnity() const;

    // ---- parameter changes and message-thread work -------------------------------------------
    void forceParameterUpdate (const juce::String& id);
    virtual void refreshEQBand (int band);
    void refreshAllEQ();
    void updateInputGainTarget();
    static int eqBandForParam (const juce::String& id);
    // True when the work was left to whoever takes the work lock next; false when the caller must
    // do it now (it holds the lock on the message thread or while re-applying, or there is no
    // message thread at all).
    bool deferEqWorkIfNotMessageThread (unsigned bits);
    // Stores a restored "muteFlags" mask and re-applies the parameters whose effect depends on a
    // mute, even where the restored values equal the current ones.
    void applyMuteFlagMask (int mask);
    int getMuteFlagMask() const;

    // Work bits of pendingWork, run by handleAsyncUpdate in a fixed order.
    enum PendingWork : int
    {
        workHpf = 0x01,
        workLpf = 0x02,
        workLf = 0x04,
        workLmf = 0x08,
        workHmf = 0x10,
        workHf = 0x20,
        workEqIn = 0x40,
        workDigitalF = 0x80,
        workDigitalQ = 0x100,
        workDigitalG = 0x200,
        workExpansion = 0x400,
        workUnityToClip = 0x800,
        workPresetAB = 0x1000,
        workEngines = 0x2000,
        workRetiredEngines = 0x4000,
        workLatency = 0x8000,
        workSwap = 0x10000,
        workMeasurement = 0x20000,
        // The engine loader filled the slots asked for: the latency is confirmed and the switch requested.
        workEnginesLoaded = 0x40000
    };

    // ---- metering and measurement ------------------------------------------------------------
    struct MeterPair
    {
        std::atomic<float> rmsDb[2] { { -80.0f }, { -80.0f } };
        std::atomic<float> peakDb[2] { { -80.0f }, { -80.0f } };
        double meanSquare[2] { 1e-10, 1e-10 };
        float heldPeak[2] { 0.0f, 0.0f };
        int holdCount[2] { 0, 0 };
    };

    static constexpr int fftRingSize = 16384;
    static void readFftRing (float* dst, int n, const float* ring, int writeIndex);
    void getFFTRingSamples (float* dst, int n) const;
    void getFFTPostEQRingSamples (float* dst, int n) const;
    void startRMSCal();
    void startLoudnessMatch();
    void cancelMeasurement();
    void finalizeMeasurement();
    void updateMeterPair (const float* left, const float* right, int n, MeterPair& m);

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
    // Set and read only by the holder of workLock.
    bool reapplyingParameters = false;
    bool nlStageWasActive = false;
    // The frozen values are published before the flag (release) and read after it (acquire).
    std::atomic<bool> x3Frozen { false };
    std::atomic<float> frozenDrive { 0.0f }, frozenCoreHyst { 0.0f }, frozenAnalogExpansion { 0.0f };
    std::atomic<bool> muteFlags[numMuteFlags] {};
    std::function<void()> onAsyncRefresh;
    std::atomic<int> stateGeneration { 0 };
    std::atomic<bool> unityToClipUserToggle { false };
    std::atomic<bool> stepFreqFlag { true }, stepGainFlag { true };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;
    CookbookEQ eq;

    std::atomic<int> reportedLatency { -1 };
    double hostSampleRate = 48000.0;
    int maxBlockSize = 512;
    // Delay of the modelling stage's rate bridge in host samples: the resampling pair and the
    // oversampler. Audio thread; other threads read pendingLatency.
    int resamplerLatency = 0;
    // Latency of the processing road adopted at the last switch; the dry paths follow it.
    std::atomic<int> pendingLatency { 0 };

    int neuralModeActive = 0, lineInputActive = 0, engineSize = 0;
    std::atomic<bool> msActive { false };
    bool v10Active = false;
    std::atomic<bool> v10Requested { false };

    std::atomic<bool> switchRequest { false };
    std::atomic<bool> wasBypassed { false };
    int fadeState = 0;
    float fadeGain = 1.0f, fadeStep = 1.0f;
    bool fadeInAfterPrepare = false;
    // Around bypass the fades blend with the dry signal instead of silence, until the road is at rest.
    bool fadeFromDry = false;
    // Bypass is on and the road is crossfading into the dry signal; bypass proper starts after it.
    bool enteringBypass = false;

    // Exclusive non-audio work: the message side's deferred work, prepareToPlay, releaseResources,
    // the state calls and preset operations. The audio thread takes it only when the host says the
    // processing is not real time.
    WorkLock workLock;
    std::atomic<float> cpuLoad { 0.0f };
    // The GPU stage never runs on this platform; the editor still reads both flags for its GPU display.
    std::atomic<bool> gpuStageActive { false };
    std::atomic<bool> gpuFallbackLatched { false };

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
    int gpuLogSnapshotCountdown = 0;

    std::atomic<bool> gpuLogStarted { false };
    std::atomic<int> gpuLogSamplerId { -1 };

    std::atomic<float> clipDriveGain { 1.0f };
    // The clipper meets the signal after the upward half of the rate bridge, whose resampler delays
    // it by clipDriveDelay samples at the modelling rate; the drive's ramp is delayed as much, so that
    // a drive that follows the input trim (unity to clip) rises when the quieter signal arrives. Holds
    // the drive's last values; settling counts the samples until they are all the current one again.
    std::vector<float> clipDriveDelayLine;
    int clipDriveDelayWrite = 0, clipDriveDelay = 0, clipDriveSettling = 0;
    void updateClipDriveDelay() noexcept;
    // Trims, the clipper drive and the unity compensation move in decibels: a trim and the gain that
    // undoes it (unity gain after the modelling stage, unity-to-clip drive before the clipper) then
    // stay each other's inverse all through a ramp. Linear ramps of the two multiply to as much as
    // +60 dB halfway through a move of the input trim across its range.
    using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    GainSmoother inputGain, outputGain, unityCompGain, clipDriveSmoother;
    // Turns through zero, so it ramps linearly.
    juce::SmoothedValue<float> polarityGain;
    // A multiplicative ramp cannot start or end at zero. No trim reaches the -100 dB at which a
    // gain becomes zero, so the floor only keeps the ramp defined.
    static float audibleGain (float gain) noexcept { return std::max (gain, 1.0e-5f); }
    std::atomic<float> inputGainTarget { 1.0f }, outputGainTarget { 1.0f }, unityCompTarget { 1.0f };
    std::atomic<float> refCalInDb { 0.0f };
    int dcSettleLength = 0, dcSettleRemaining = 0;

    MeterPair inputMeter, outputMeter;
    double meterCoeff = 0.1;
    float peakDecay = 0.999952f;
    int peakHoldSamples = 0;

    std::atomic<int> measState { 0 };
    int measKind = 0;
    std::atomic<bool> measResetRequest { false };
    std::atomic<int> measCount { 0 };
    int measTarget = 0;
    // Raised by every cancel and by entering bypass; a posted result whose epoch is stale is dropped.
    std::atomic<int> measEpoch { 0 };

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::vector<std::thread> workerThreads;

    bool updateAvailable = false;
    juce::String latestVersion, updateUrl;

    // ---- plug-in state, presets and A/B slots ------------------------------------------------
    // Interface state kept by the processor so that it survives closing the editor and host saves.
    std::atomic<int> uiScalePercent { 100 };
    std::atomic<bool> uiEqCurveExpanded { false };
    std::atomic<bool> uiEqKnobVisible { true };
    std::atomic<bool> uiHelpMode { false };
    std::atomic<bool> uiPeakMode { false };
    std::atomic<bool> uiFftEnabled { true };
    std::atomic<int> uiFftSize { 1 };
    std::atomic<int> uiOctCorr { 1 };
    std::atomic<int> uiDbScale { 12 };
    std::atomic<int> uiFftViewCycle { 0 };
    std::atomic<bool> uiLanguageJa { false };
    std::atomic<bool> editWhileBypassed { false };

    // Copies the interface preferences into the process-wide session store.
    void captureSessionUi();
    static void stripNonSoundProperties (juce::ValueTree& tree);

    static juce::File getUserPresetDirectory();
    bool loadPresetFromPath (const juce::File& file, bool isUserDefault, bool warn);
    void savePresetToFile();
    void loadPresetFromFile();
    // What the save and open dialogs do with the file the user confirmed (empty when cancelled).
    void completePresetSave (const juce::File& chosen);
    void completePresetLoad (const juce::File& chosen);
    void loadUserDefaultIfExists();
    bool saveUserDefault (bool warn);
    void applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values);
    // Switches to a slot at once, as asked (its "presetAB" follows); the parameter's own changes
    // switch in the deferred work.
    void switchPreset (bool toB);
    void copyPresetAToB();
    void copyPresetBToA();
    bool writePresetOrWarn (const juce::XmlElement& xml, const juce::File& file, bool japanese, bool warn);
    void warnPresetLoadFailed (bool japanese);
    void warnPresetNameReserved (bool japanese);

    struct PresetSelection
    {
        bool slotB = false;
        int currentId = 1;
        int slotId[2] { 1, 1 };
        juce::String slotName[2];
        bool slotFilled[2] { false, false };
    };
    PresetSelection getPresetSelection() const;
    // The preset menu's pick: current ID, and the current slot's ID and name.
    void setPresetSelection (int presetId, const juce::String& name);
    // A deep copy of a slot's stored state (invalid while the slot was never filled).
    juce::ValueTree getSlotState (int slot) const;

    std::atomic<bool> currentSlot { false }; // true: slot B
    std::atomic<int> currentPresetId { 1 };
    std::atomic<bool> presetListDirty { false };

    // Message boxes of preset saving and loading; tests replace them to read what would be shown.
    using WarningBox = std::function<void (const juce::String& title, const juce::String& message)>;
    using ConfirmBox = std::function<void (const juce::String& title, const juce::String& message,
                                           const juce::String& confirmText, const juce::String& cancelText,
                                           std::function<void (bool confirmed)> onResult)>;
    static void showWarningBoxAsync (const juce::String& title, const juce::String& message);
    static void showConfirmBoxAsync (const juce::String& title, const juce::String& message,
                                     const juce::String& confirmText, const juce::String& cancelText,
                                     std::function<void (bool confirmed)> onResult);
    WarningBox showWarningBox = showWarningBoxAsync;
    ConfirmBox askToConfirm = showConfirmBoxAsync;

    std::atomic<bool> fftCaptureOn { false };
    std::atomic<int> fftSource { 2 };

    // Drive, core hysteresis and analog expansion for the chunk (percent): the frozen values while
    // an x3 switch waits for its crossfade, the parameters otherwise.
    struct ModellingAmounts
    {
        float drive = 0.0f, coreHyst = 0.0f, analogExpansion = 0.0f;
    };
    ModellingAmounts modellingAmounts() const;

    // ---- modelling stage ---------------------------------------------------------------------
    // Where the modelling stage runs for a host rate and an "oversample" choice (0 x1, 1 x2, 2 x4).
    struct ModellingRates
    {
        bool resampling = false;  // the host rate is in the 44.1 kHz family
        int nativeFactor = 1;     // host family rate / 48 kHz family
        double baseRate = 48000.0; // before oversampling
        int totalFactor = 1;      // native factor x oversampling factor, at most 8
        int oversamplerIndex = 0; // 0 none, 1 the 2x oversampler, 2 the 4x oversampler
        double nlRate = 48000.0;  // after oversampling
    };
    static ModellingRates planModellingRates (double hostRate, int oversampleChoice) noexcept;

    // The chunk at the modelling rate while the rate bridge is open.
    struct NlBridge
    {
        float* channels[2] {};
        int numChannels = 0;
        int numSamples = 0;
        float* resampled[2] {};
        int resampledCount = 0;
    };

    double adoptNlOversampling();
    NlBridge nlBridgeOpen (juce::AudioBuffer<float>& buffer, int n, int c, juce::dsp::Oversampling<float>* oversampler);
    void nlBridgeClose (const NlBridge& bridge, juce::AudioBuffer<float>& buffer, int n, int c,
                        juce::dsp::Oversampling<float>* oversampler);
    void applyLutStage (float* const* block, int count, int channels, bool isMic, const double* driveRamp,
                        const double* expansionRamp, bool lecfOn);
    void applyWaveNetStage (float* const* block, int count, int channels, bool isMic, const double* driveRamp,
                            const double* expansionRamp, bool expansionOn, bool lecfOn);
    void applyClipperStage (float* const* block, int count, int channels);
    void applyDcBlocker (juce::AudioBuffer<float>& buffer, int n, int channels);

    CoreHysteresis hysteresis;
    SoftSatLUT softSat;
    AsymTanhClipper asymClipper;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x, oversampler4x;
    int oversamplerIndex = 0;
    bool resamplingActive = false;
    double nlBaseRate = 48000.0;
    int enginePrepBlock = 0;
    std::atomic<int> totalFactor { 1 };
    std::atomic<double> nlRate { 48000.0 };
    int nativeFactor = 1;
    RationalResampler upResampler, downResampler;
    juce::AudioBuffer<float> nlBuffer;
    int resampledMaxBlock = 0;

    // Modelling-rate ramps of the drive and analog-expansion mutes; host-rate ramp of the core
    // hysteresis mute.
    juce::SmoothedValue<float> driveGate, expansionGate, hystGate;

    // Gain reduction peak of the clipper per channel since the editor last read it.
    std::atomic<float> clipGrPeak[2] { { 0.0f }, { 0.0f } };

    double dcPole = 0.0, dcFastPole = 0.0;

    // ---- engine sets -------------------------------------------------------------------------
    // A slot is filled once, off the audio thread, and published through `live` only after the
    // engine is loaded and prepared; the audio thread reads nothing but `live`. A slot that could
    // not be filled is marked failed and not tried again until the model, input or mode changes.
    struct EngineSlot
    {
        std::unique_ptr<WaveNetEngine> owner;
        std::atomic<WaveNetEngine*> live { nullptr };
        std::atomic<bool> failed { false };
    };

    EngineSlot engines[3][2][2];  // [size][input][channel]
    EngineSlot v10Engines[2][2];  // [input][channel]
    std::recursive_mutex engineMutex;

    // Where the model files come from: the embedded resources unless this is set. Given a resource
    // name, it answers the file's text, or an empty string when there is none.
    std::function<std::string (const char* resourceName)> modelSource;

    void ensureEnginesForCurrentState (int size, int input);
    void ensureEnginesLoadedInto (EngineSlot (&set)[3][2][2], int size, int input, int backend, int pipelineFrame);
    void ensureV10EnginesLoaded (int input);

    // A model takes up to a few hundred milliseconds to parse and prepare, which the host's interface
    // must not wait for: the message thread hands the loading for the current state to the engine
    // loader, a thread of this processor started at the first request, and the switch follows through
    // workEnginesLoaded once the engines are in their slots. Other threads (preparation, a host's
    // state call without a message thread, a block rendered offline) load on the spot as before.
    void requestEngineLoad();
    // Loads for the current state when a request is outstanding, holding engineMutex throughout, so
    // that a preparation waits for a load in flight instead of racing it. Answers whether it loaded.
    bool loadRequestedEngines();
    // Work handed to the message thread and not done yet: deferred parameter work, changes from the
    // audio thread, an equaliser design a switch waits for, curves to refresh. The work poller asks
    // it at every tick; whoever must see that work done (a test, say) waits for it to answer false.
    bool messageWorkOutstanding() const noexcept;
    bool engineLoadOutstanding() const noexcept
    {
        return engineLoadsRequested.load() != engineLoadsDone.load();
    }
    std::atomic<unsigned> engineLoadsRequested { 0 }, engineLoadsDone { 0 };

    struct EngineLoader : juce::Thread
    {
        explicit EngineLoader (LumoraProcessor& p) : juce::Thread ("Lumora engine loader"), owner (p) {}
        void run() override;
        LumoraProcessor& owner;
    };
    EngineLoader engineLoader { *this };

private:
    // What the line builder last reported, so that a change is logged once as an event.
    int gpuLogReportedBackend = -1;

    // The update request in flight, cancelled by the destructor so that closing never waits on
    // the network.
    std::shared_ptr<update::Request> updateRequest;

    enum AudioParam
    {
        pBypass,
        pPolarity,
        pDriveMic,
        pDriveLine,
        pCoreHyst,
        pAnalogExpansion,
        pLecfFreq,
        pEqOn,
        pEqOnB,
        pStereoLink,
        pUnityGain,
        pClipper,
        pInputTrim,
        pRefCal,
        pOutputTrim,
        pMode,
        pInput,
        pV10Mode,
        pHybridMode,
        pMsStereoMode,
        numAudioParams
    };
    struct RawParam
    {
        std::atomic<float>* value = nullptr;
        float defaultValue = 0.0f;
    };
    RawParam audioParams[numAudioParams];
    float audioParam (AudioParam p) const noexcept;

    // Audio road (PluginProcessor.cpp).
    void processBlockChunk (juce::AudioBuffer<float>& chunk);
    void enterSwitchMachine (int numSamples);
    void applySwitchCrossfade (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels);
    void leaveBypass();
    void bypassBlock();
    // The block as it came in, delayed by the reported latency.
    template <typename Sample>
    void passThroughDryDelay (juce::AudioBuffer<Sample>& buffer, DryDelayLine<Sample>& dry, int numChannels);
    // Bypassed: passes the block through the dry delay and returns true.
    template <typename Sample>
    bool passBypassedBlock (juce::AudioBuffer<Sample>& buffer, DryDelayLine<Sample>& dry, int numChannels);
    bool isNeutralDoubleBlock() const;
    template <typename Smoother>
    static void applySmoothedGain (Smoother& gain, float target, juce::AudioBuffer<float>& buffer, int numSamples,
                                   int numChannels);
    // The unity compensation meets the signal after the modelling stage, which delays it by
    // resamplerLatency host samples; its ramp is delayed as much, so that it undoes the very input
    // gain that signal was given. Holds the compensation's last values; settling counts the samples
    // until they are all the current one again.
    std::vector<float> unityCompDelay;
    int unityCompDelayWrite = 0, unityCompSettling = 0;
    void applyUnityCompensation (juce::AudioBuffer<float>& chunk, int numSamples, int numChannels);
    // A neural model goes on playing the louder past for as long as its memory lasts after the input
    // trim drops; a compensation that rose at once would raise that tail by the whole drop. So the
    // compensation follows the least value asked for over the last memory plus input ramp: a fall
    // (trim up) at once, a rise (trim down) once the stage has heard only the quieter input. The
    // window is kept as the least value of each of a few bins, so it costs neither time nor memory
    // that grows with its length.
    static constexpr int unityCompBins = 32;
    float unityCompBinLeast[unityCompBins] {};
    int unityCompBin = 0, unityCompBinFilled = 0;
    float unityCompHeard (float asked, int numSamples) noexcept;
    int modellingMemory() const noexcept;
    void requestMessageThreadWork (int bits) noexcept;
    // Not real time: the deferred work is done on the calling thread before the block needs it.
    void runWorkBeforeBlock();
    // Under workLock: the deferred work of every thread, without the editor's curve refresh.
    void runPendingWork();
    bool reapplyingOnThisThread() const noexcept;
    void blendWithDry (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels, float gain, float step);

    // Equaliser in the road and its message-thread work (PluginProcessorEq.cpp).
    void processEqMain (juce::AudioBuffer<float>& chunk);
    void processEqCut (juce::AudioBuffer<float>& chunk);
    void resetRoadFilterStates();
    void performEqWork (int bits);

    // Modelling stage in the road (PluginProcessorModelling.cpp).
    void prepareModellingStage (double sampleRate, int maxBlock);
    void applyModellingSwitch();
    void processCoreHysteresis (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts);
    void processModellingStage (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts, bool midSide);
    void processDcBlocker (juce::AudioBuffer<float>& chunk);
    void resetModellingStates();
    void loadStaticTables();
    void computeLecf (double freq);
    double lecfProcess (int channel, double x) noexcept;
    void resetEngines() noexcept;
    void resetEnginesOfInput (int input) noexcept;
    void prepareExistingEngines();
    void applyEngineRates() noexcept;
    void chooseStageEngines() noexcept;
    bool stageEngineMissing() const noexcept;
    int bridgeLatency (int& downPhase) const;

    // Engine loading (PluginProcessorEngines.cpp).
    std::string modelJson (const char* resourceName) const;
    bool fillEngineSlot (EngineSlot& slot, int size, const char* resourceName, bool setFrame);
    void clearEngineFailures() noexcept;
    template <typename Fn> void forEachEngine (Fn&& fn) noexcept;

    // Modelling state of the audio thread.
    std::atomic<float>* oversampleParam = nullptr;
    struct LecfState
    {
        double g = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1eq = 0.0, ic2eq = 0.0;
    };
    LecfState lecf[2];
    double dcX1[2] {}, dcY1[2] {};
    bool hystActive = false;
    bool expansionRampPending = false;
    int expansionRampRemaining = 0, expansionRampLength = 1;
    std::vector<float> hystAmounts;
    std::vector<double> driveRamp, expansionRamp;
    std::vector<float> lecfCopy[2], engineOut[2], engineOutR, spareChannel;
    WaveNetEngine* stageEngineL = nullptr;
    WaveNetEngine* stageEngineR = nullptr;
    int stageEngineSize = -1; // size of the chosen engines, for the diagnostic log
    bool stageEngineV10 = false;
    int adoptedEngineKey = -1;
    int ensuredEngineKey = -1;

    // Parameter work (PluginProcessorParams.cpp).
    static float gainFromDb (double db, bool silent);
    void runWorkNow (int bits);
    void performWork (int bits);
    void runEqSwitchWorkNowOrAtSwitch (int bits);
    void writeClipperDriveFromInputTrim();
    void applyClipperDrive (float driveDb);
    void applyEqInFromSwitchState();
    float unityCompensationFor (float inputTrimDb) const;

    // Metering (PluginProcessorMetering.cpp).
    void designKWeighting (double sampleRate);
    void resetMeters();
    void cancelMeasurementOnAudioThread();
    void accumulateMeasurementInput (const juce::AudioBuffer<float>& buffer, int n, int channels, int state);
    void accumulateMeasurementOutput (const juce::AudioBuffer<float>& buffer, int n, int channels, int state);
    void writeFftRing (float* ring, std::atomic<int>& writeIndex, const juce::AudioBuffer<float>& buffer, int n,
                       int channels, int source) noexcept;

    // EQ work that must reach the equaliser at the silent point of a crossfade (the EQ switches
    // and the M/S swap): collected here until the switch, then run on the message thread while
    // the road stays silent.
    std::atomic<int> switchEqWork { 0 };
    std::atomic<int> eqWorkRequested { 0 }, eqWorkDone { 0 };
    int eqHoldTarget = 0, eqHoldRemaining = 0;
    // The equaliser's design of a switch came after the road faded back in: the equaliser keeps
    // the old design until a second crossfade reaches silence.
    bool eqDesignLate = false;
    std::atomic<bool> curvesStale { false };
    std::atomic<bool> eqInForEq[2] { { true }, { true } };
    std::atomic<bool> msSwapForEq { false };
    std::atomic<juce::uint32> lastBlockMs { 0 };
    bool processingRecently() const;

    // Work the audio thread hands to the message thread without locking: collected here and
    // moved into pendingWork by a message-thread timer.
    std::atomic<int> audioThreadWork { 0 };
    struct WorkPoller : juce::Timer
    {
        explicit WorkPoller (LumoraProcessor& p) : owner (p) {}
        void timerCallback() override;
        LumoraProcessor& owner;
    };
    WorkPoller workPoller { *this };

    // The framework's own message-thread test takes a mutex; this one only compares thread ids.
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };
    bool onMessageThread() const noexcept;

    bool neutralRoadActive = false;
    bool resetStatesAtSwitch = false;

    static constexpr int maxDryDelay = 1024;
    juce::AudioBuffer<float> conversionBuffer;
    juce::AudioBuffer<float> dryChunk; // the chunk's dry input at the road's latency, while fadeFromDry
    DryDelayLine<float> dryDelayFloat;
    DryDelayLine<double> dryDelayDouble;

    juce::dsp::IIR::Filter<double> kWeighting[8]; // input L, input R, output L, output R; shelf then high-pass
    double measSums[6] {};                         // raw in L/R, K in L/R, K out L/R

    float fftRingPre[fftRingSize] {};
    float fftRingPost[fftRingSize] {};
    std::atomic<int> fftWritePre { 0 }, fftWritePost { 0 };

    void applyUiAttributes (const juce::ValueTree& tree);
    void applySessionUi();
    // The UI-state fields, calibration offset and mute flags as root properties of a stored state.
    void setStoredRootProperties (juce::ValueTree& state) const;
    // What this instance holds when new (parameters, root properties, slot names and IDs), taken as
    // the last step of construction; a restore takes from it whatever its block leaves out.
    void captureFreshState();
    void completeFromFreshState (juce::ValueTree& tree) const;
    void copySlot (int from, int to);
    juce::XmlElement makeUserDefaultXml();
    void writeConfirmedPreset (const juce::XmlElement& xml, const PresetSaveTarget& target);

    // Slot trees, IDs and names are touched by host state calls and the editor; the audio thread
    // never takes this lock, and no parameter-tree call is made while holding it.
    mutable juce::CriticalSection slotLock;
    juce::ValueTree slotTree[2];
    int slotPresetId[2] { 1, 1 };
    juce::String slotPresetName[2];
    bool slotSwitchInProgress = false;
    // The slot last asked for, through "presetAB" or switchPreset: not what a switch's own
    // replacement of the parameter tree sets the parameter to.
    std::atomic<bool> slotAsked { false };
    void switchSlot (bool toB);
    juce::ValueTree freshState;
    int freshSlotPresetId[2] { 1, 1 };

    std::unique_ptr<juce::FileChooser> presetChooser;
    bool presetChooserOpen = false;

    // Audio passes untouched until prepareToPlay has sized everything the road uses.
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraProcessor)
};

} // namespace velkon
