/*
 * Runs the plug-in's audio path and moves it between settings without clicks. Both processBlock
 * versions do pending work first, then either pass a bypassed block through a dry delay or send it
 * in chunks through the gains, equaliser, hysteresis, modelling stage and filters. A switch is
 * only requested at first: a small state machine fades the road out, applies the new modes at
 * silence and fades back in. Work unfit for the audio thread is posted as bits that a
 * message-thread timer collects under the work lock. Until prepareToPlay has finished, blocks
 * return untouched.
 */
#include "PluginProcessor.h"
#include "GpuDiagLog.h"
#include "UpdateCheck.h"
#include "../ui/editor/LumoraEditor.h"
#include "../dsp/CpuFeatures.h"
#include "../dsp/SampleGuard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>

namespace velkon
{
namespace
{
// The position of an ID is the index that audioParam uses, so the order must match the AudioParam
// enumerators. The static_assert in the constructor checks the count, not the order.
constexpr const char* audioParamIds[] = { "bypass",   "polarity",   "driveMic", "driveLine", "coreHyst",
                                          "analogExpansion", "lecfFreq", "eqOn", "eqOnB", "stereoLink",
                                          "unityGain", "clipper",  "inputTrim", "refCal", "outputTrim",
                                          "mode",     "input",      "v10Mode",  "hybridMode", "msStereoMode" };

// Nearest integer, halves away from zero.
int nearest (float v)
{
    return (int) std::lround (v);
}

} // namespace

LumoraProcessor::LumoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout (&stepFreqFlag, &stepGainFlag))
{
    static_assert (std::size (audioParamIds) == numAudioParams);
    for (int i = 0; i < numAudioParams; ++i)
    {
        audioParams[i].value = apvts.getRawParameterValue (audioParamIds[i]);
        auto* param = apvts.getParameter (audioParamIds[i]);
        audioParams[i].defaultValue = param->convertFrom0to1 (param->getDefaultValue());
    }

    oversampleParam = apvts.getRawParameterValue ("oversample");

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

    // The message loop may run this after the processor is gone. The callback therefore holds its
    // own handle to the flag and tests it before touching any member.
    juce::MessageManager::callAsync ([this, alive = aliveFlag] {
        if (alive->load())
            checkForUpdateAsync();
    });

    loadStaticTables();

    for (const auto& id : listenedParameterIds())
        apvts.addParameterListener (id, this);

    // Listeners hear only of later changes, so these flags take their starting values from the
    // parameters here.
    v10Requested.store (paramValue ("v10Mode") > 0.5f);
    stepFreqFlag.store (paramValue ("stepFreq") > 0.5f);
    stepGainFlag.store (paramValue ("stepGain") > 0.5f);

    // A host may construct the plug-in on another thread; the ID then stays unset until the first
    // tick of the work poller stores it.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        messageThreadId.store (juce::Thread::getCurrentThreadId());
    workPoller.startTimer (10);

    loadUserDefaultIfExists();
    applySessionUi();
    captureFreshState();
}

LumoraProcessor::~LumoraProcessor()
{
    // Cleared before anything is torn down, so a queued update check that runs from now on does
    // nothing.
    aliveFlag->store (false);
    workPoller.stopTimer();
    // A load in flight finishes first: it writes into the slots and the work bits.
    engineLoader.stopThread (-1);

    if (gpuLogStarted.load())
    {
        logGpuEvent ("EVENT shutdown id=" + juce::String (gpuLogSamplerId.load()));
        // Waits for a writer round in progress, so the log does not call this instance's sampler
        // after its members are destroyed.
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

// Looks the parameter up by name: an unknown ID gives 0, and a value that is not finite gives the
// parameter's default.
float LumoraProcessor::paramValue (const char* id) const
{
    auto* raw = apvts.getRawParameterValue (id);
    if (raw == nullptr)
        return 0.0f;
    const float v = raw->load (std::memory_order_relaxed);
    if (std::isfinite (v))
        return v;
    auto* param = apvts.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// 20 dB gives 10 and -20 dB gives 0.1. A power never reaches zero, so the caller asks for true
// silence with the flag; prepareToPlay does so at -100 dB and below.
float LumoraProcessor::gainFromDb (double db, bool silent)
{
    return silent ? 0.0f : (float) std::pow (10.0, db / 20.0);
}

float LumoraProcessor::audioParam (AudioParam p) const noexcept
{
    const float v = audioParams[p].value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : audioParams[p].defaultValue;
}

// While x3Frozen is set, the stored amounts replace the live parameters, so the sound keeps its
// old settings during a fade-out. applyDeferredSwitch clears the flag at silence.
LumoraProcessor::ModellingAmounts LumoraProcessor::modellingAmounts() const
{
    if (x3Frozen.load (std::memory_order_acquire))
        return { frozenDrive.load (std::memory_order_relaxed), frozenCoreHyst.load (std::memory_order_relaxed),
                 frozenAnalogExpansion.load (std::memory_order_relaxed) };
    return { audioParam (lineInputActive != 0 ? pDriveLine : pDriveMic), audioParam (pCoreHyst),
             audioParam (pAnalogExpansion) };
}

//==============================================================================
void LumoraProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const std::lock_guard<WorkLock> work (workLock);
    const double prepareStartMs = juce::Time::getMillisecondCounterHiRes();
    const auto settings = "SR=" + juce::String (juce::roundToInt (sampleRate))
                          + " BS=" + juce::String (maximumExpectedSamplesPerBlock);
    logGpuEvent ("EVENT prepareToPlay_begin " + settings);

    // Makes the processing calls return early while the buffers and filters below are set up
    // again; the flag is set as the last step.
    prepared.store (false);
    hostSampleRate = sampleRate;
    maxBlockSize = maximumExpectedSamplesPerBlock;
    const int block = juce::jmax (1, maximumExpectedSamplesPerBlock);

    eq.prepare (sampleRate, block, 2);

    // 40 ms, which is 1920 samples at 48 kHz.
    dcSettleLength = (int) (juce::jmax (sampleRate, 1.0) * 0.04);
    dcSettleRemaining = 0;

    prepareModellingStage (sampleRate, block);

    designKWeighting (sampleRate);
    // The double-precision path converts through this buffer in pieces, so its length limits the
    // piece and not the host's block.
    conversionBuffer.setSize (2, juce::jmax (8192, 2 * block));
    dryChunk.setSize (2, block);
    dryDelayFloat.prepare (maxDryDelay, 2);
    dryDelayDouble.prepare (maxDryDelay, 2);

    // 5 ms rounded down: 240 samples at 48 kHz, 220 at 44.1 kHz.
    const int ramp = (int) std::floor (0.005 * sampleRate);
    const float inTrim = paramValue ("inputTrim");
    const double inSum = inTrim + (paramValue ("refCal") > 0.5f ? refCalInDb.load() : 0.0f);
    const float outTrim = paramValue ("outputTrim");
    inputGainTarget.store (gainFromDb (inSum, inSum <= -100.0));
    outputGainTarget.store (gainFromDb (outTrim, outTrim <= -100.0f));
    // Takes the input trim alone, so the reference calibration that is part of inSum is not
    // compensated.
    unityCompTarget.store (unityCompensationFor (inTrim));
    const std::pair<GainSmoother*, float> gains[] = { { &inputGain, inputGainTarget.load() },
                                                      { &outputGain, outputGainTarget.load() },
                                                      { &unityCompGain, unityCompTarget.load() } };
    for (const auto& [smoother, value] : gains)
    {
        smoother->reset (ramp);
        smoother->setCurrentAndTargetValue (audibleGain (value));
    }
    // Longer than any latency of the modelling stage.
    unityCompDelay.assign (256, unityCompGain.getCurrentValue());
    unityCompDelayWrite = 0;
    unityCompSettling = 0;
    std::fill (std::begin (unityCompBinLeast), std::end (unityCompBinLeast), unityCompTarget.load());
    unityCompBin = unityCompBinFilled = 0;
    polarityGain.reset (ramp);
    polarityGain.setCurrentAndTargetValue (audioParam (pPolarity) > 0.5f ? -1.0f : 1.0f);

    resetMeters();

    // Replays the parameter listener for the new sample rate, with the flag marking these calls as
    // replays. It runs before clipDriveGain is read for the smoother below.
    reapplyingParameters = true;
    for (const char* id : { "msStereoMode", "analogExpansion", "hpfStep", "lpfStep", "lfStep", "lmfFreq", "hmfFreq",
                            "hfStep", "clipper", "clipperDrive", "oversample", "eqOn", "eqOnB", "digitalF",
                            "digitalQ", "digitalG", "mode" })
        parameterChanged (id, paramValue (id));
    reapplyingParameters = false;

    clipDriveSmoother.reset (ramp);
    clipDriveSmoother.setCurrentAndTargetValue (audibleGain (clipDriveGain.load()));
    // Longer than the upward half of any rate bridge.
    clipDriveDelayLine.assign (256, clipDriveSmoother.getCurrentValue());
    clipDriveDelayWrite = clipDriveSettling = 0;

    // A whole fade lasts 20 ms: at 48 kHz that is 960 samples with a step of 1/960.
    fadeStep = 1.0f / (float) juce::jmax (0.02 * sampleRate, 1.0);

    // With no equaliser bits left, the switch below starts no wait for a design. It is applied
    // directly, without a fade, and the request is cleared afterwards so that the first chunk does
    // not fade out for a switch already made.
    switchEqWork.store (0);
    fadeState = 0;
    applyDeferredSwitch();
    switchRequest.store (false);
    setLatencyIfChanged (pendingLatency.load());

    fadeState = 0;
    fadeGain = 1.0f;
    fadeInAfterPrepare = true;
    fadeFromDry = false;
    enteringBypass = false;
    eqDesignLate = false;
    eq.holdAdoption (false);
    neutralRoadActive = false;
    resetStatesAtSwitch = false;

    const double prepareMs = juce::Time::getMillisecondCounterHiRes() - prepareStartMs;
    logGpuEvent ("EVENT prepareToPlay_end " + settings + " lat=" + juce::String (reportedLatency.load())
                 + " gpuDelay=pending ms=" + juce::String (prepareMs, 2));

    prepared.store (true);
}

void LumoraProcessor::releaseResources()
{
    const std::lock_guard<WorkLock> work (workLock);
    const double releaseStartMs = juce::Time::getMillisecondCounterHiRes();
    resetRoadFilterStates();
    const double releaseMs = juce::Time::getMillisecondCounterHiRes() - releaseStartMs;
    logGpuEvent ("EVENT releaseResources ms=" + juce::String (releaseMs, 2));
}

// Only raises the request; the fade-out, the switch at silence and the fade-in follow in the next
// chunks.
void LumoraProcessor::reset()
{
    switchRequest.store (true);
}

//==============================================================================
void LumoraProcessor::bypassBlock()
{
    // Entering bypass cancels a running or finished measurement and drops a result still on its way.
    if (! wasBypassed.exchange (true))
        measEpoch.fetch_add (1);
    cancelMeasurementOnAudioThread();
}

// Gain 0 together with fadeFromDry means the output starts as the pure dry signal. As the gain is
// already zero, the next chunk applies the requested switch at once and the road then blends in
// over the dry signal.
void LumoraProcessor::leaveBypass()
{
    switchRequest.store (true);
    fadeGain = 0.0f;
    fadeFromDry = true;
    dcSettleRemaining = dcSettleLength;
}

template <typename Sample>
void LumoraProcessor::passThroughDryDelay (juce::AudioBuffer<Sample>& buffer, DryDelayLine<Sample>& dry,
                                           int numChannels)
{
    // The dry signal keeps the latency the host compensates for, so it never shifts the track.
    const int numSamples = buffer.getNumSamples();
    const int latency = pendingLatency.load (std::memory_order_relaxed);
    // Without latency the samples stay as they are, but they are still recorded so that a later
    // fade or delay finds a continuous history.
    if (latency > 0)
        dry.pushAndDelay (buffer.getArrayOfWritePointers(), numChannels, numSamples, latency);
    else
        dry.push (buffer.getArrayOfReadPointers(), numChannels, numSamples);
}

// Returns true when the block has been passed dry and is finished, false when the road must still
// process it. The latter includes the crossfade into bypass: at 48 kHz with blocks of 256 a full
// fade of 960 samples sends four blocks through the road, and the fifth passes dry.
template <typename Sample>
bool LumoraProcessor::passBypassedBlock (juce::AudioBuffer<Sample>& buffer, DryDelayLine<Sample>& dry, int numChannels)
{
    if (audioParam (pBypass) <= 0.5f)
    {
        if (enteringBypass)
        {
            // Let go before bypass proper: fade back from where the crossfade got to; once it
            // reached the dry signal, return like from bypass.
            enteringBypass = false;
            // Once the fade has ended, wasBypassed stays set and the caller runs leaveBypass.
            // Before that it is cleared, and the gain climbs from its present value without a
            // switch.
            if (! (fadeState == 1 && fadeGain <= 0.0f))
            {
                wasBypassed.store (false);
                fadeState = 2;
            }
        }
        return false;
    }

    // Into bypass through a crossfade from the road to the dry signal, unless nothing of the road
    // is audible yet or the road passes the input unchanged.
    if (! wasBypassed.load() && ! fadeInAfterPrepare && ! neutralRoadActive)
    {
        bypassBlock();
        enteringBypass = true;
        fadeFromDry = true;
        fadeState = 1;
    }
    if (enteringBypass && ! (fadeState == 1 && fadeGain <= 0.0f))
        return false;

    enteringBypass = false;
    bypassBlock();
    passThroughDryDelay (buffer, dry, numChannels);
    return true;
}

void LumoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const bool logging = gpuLogStarted.load (std::memory_order_relaxed);
    if (logging)
        gpuLogStats.entries.fetch_add (1, std::memory_order_relaxed);

    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (! prepared.load (std::memory_order_acquire) || numChannels < 1)
        return;
    runWorkBeforeBlock();
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (passBypassedBlock (buffer, dryDelayFloat, numChannels))
    {
        cpuLoad.store (0.0f, std::memory_order_relaxed);
        return;
    }

    if (! enteringBypass && wasBypassed.exchange (false))
        leaveBypass();

    // A host may send more than it announced, while dryChunk holds one announced block. With a
    // maximum of 512, a block of 1200 is processed as 512, 512 and 176.
    const int chunkSize = juce::jmax (1, juce::jmin (maxBlockSize, dryChunk.getNumSamples()));
    float* channels[2] {};
    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int len = juce::jmin (chunkSize, numSamples - offset);
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c, offset);
        // The road overwrites the buffer in place, so the dry side of the crossfade is delayed in
        // a separate copy, which blendWithDry reads later.
        if (fadeFromDry)
        {
            for (int c = 0; c < numChannels; ++c)
                dryChunk.copyFrom (c, 0, channels[c], len);
            dryDelayFloat.pushAndDelay (dryChunk.getArrayOfWritePointers(), numChannels, len,
                                        pendingLatency.load (std::memory_order_relaxed));
        }
        else
        {
            dryDelayFloat.push (channels, numChannels, len);
        }
        juce::AudioBuffer<float> chunk (channels, numChannels, len);
        processBlockChunk (chunk);
    }

    if (hostSampleRate > 0.0)
    {
        const double elapsed =
            juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        const double duration = numSamples / hostSampleRate;
        const float load = cpuLoad.load (std::memory_order_relaxed);
        // Each block contributes a tenth of its own load. Blocks that take 2 ms of their 10 ms
        // move the figure from 0 to 0.02, then 0.038, and on towards 0.2.
        cpuLoad.store (0.9f * load + (duration > 0.0 ? (float) (0.1 * elapsed / duration) : 0.0f),
                       std::memory_order_relaxed);
    }

    if (logging)
        updateGpuLogStats (numChannels);
}

// True when the road would leave the signal as it is, so double samples can skip the conversion to
// float. Neutral parameters are not enough: a measurement, a fade, a requested switch or a gain
// still on its ramp also keeps the road in use. With linked channels the second equaliser switch
// is ignored.
bool LumoraProcessor::isNeutralDoubleBlock() const
{
    const bool linked = audioParam (pStereoLink) > 0.5f;
    if (audioParam (pEqOn) > 0.5f || (! linked && audioParam (pEqOnB) > 0.5f))
        return false;
    if (audioParam (pPolarity) > 0.5f || audioParam (pUnityGain) > 0.5f)
        return false;
    if (audioParam (lineInputActive != 0 ? pDriveLine : pDriveMic) >= 0.001f || audioParam (pCoreHyst) >= 0.001f
        || audioParam (pAnalogExpansion) >= 0.001f)
        return false;
    if (audioParam (pClipper) >= 0.5f || std::abs (clipDriveGain.load (std::memory_order_relaxed) - 1.0f) > 1e-6f)
        return false;
    if (audioParam (pLecfFreq) >= 0.001f && ! muteFlags[muteLecf].load (std::memory_order_relaxed))
        return false;
    const float offset = audioParam (pRefCal) > 0.5f ? refCalInDb.load (std::memory_order_relaxed) : 0.0f;
    if (std::abs (audioParam (pInputTrim) + offset) >= 0.001f || std::abs (audioParam (pOutputTrim)) >= 0.001f)
        return false;
    return measState.load (std::memory_order_relaxed) == 0 && ! switchRequest.load (std::memory_order_relaxed)
           && fadeState == 0 && gainSmoothersAtUnity();
}

void LumoraProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (! prepared.load (std::memory_order_acquire) || numChannels < 1)
        return;
    runWorkBeforeBlock();
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (passBypassedBlock (buffer, dryDelayDouble, numChannels))
        return;

    if (! enteringBypass && wasBypassed.exchange (false))
    {
        // The crossfade from bypass reads the float path's dry line: give it the bypassed history.
        dryDelayFloat.copyHistoryFrom (dryDelayDouble);
        leaveBypass();
    }

    if (isNeutralDoubleBlock())
    {
        juce::ScopedNoDenormals noDenormals;
        neutralRoadActive = true;
        // The input is already audible at full level here, so a fade-in left over from
        // prepareToPlay must not start later.
        fadeInAfterPrepare = false;
        dcSettleRemaining = 0;
        // This copy feeds only the meters. If the block is longer than the buffer the meters see
        // its first part, while the audio below passes at full length and precision.
        const int len = juce::jmin (numSamples, conversionBuffer.getNumSamples());
        for (int c = 0; c < 2; ++c)
        {
            const double* src = buffer.getReadPointer (juce::jmin (c, numChannels - 1));
            float* dst = conversionBuffer.getWritePointer (c);
            for (int i = 0; i < len; ++i)
                dst[i] = (float) src[i];
        }
        updateMeterPair (conversionBuffer.getReadPointer (0), conversionBuffer.getReadPointer (1), len, inputMeter);
        updateMeterPair (conversionBuffer.getReadPointer (0), conversionBuffer.getReadPointer (1), len, outputMeter);
        passThroughDryDelay (buffer, dryDelayDouble, numChannels);
        return;
    }
    // Recorded before the loop below overwrites the buffer with processed samples.
    dryDelayDouble.push (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    if (neutralRoadActive)
    {
        // The processing road sat idle: its filters hold stale states. Switch to it at silence,
        // clearing them, and fade it in.
        neutralRoadActive = false;
        resetStatesAtSwitch = true;
        switchRequest.store (true);
        // At gain zero the next chunk makes the switch at once, with no fade-out of a road that
        // was not heard.
        fadeGain = 0.0f;
    }

    const int piece = conversionBuffer.getNumSamples();
    float* channels[2] {};
    for (int offset = 0; offset < numSamples; offset += piece)
    {
        const int len = juce::jmin (piece, numSamples - offset);
        for (int c = 0; c < numChannels; ++c)
        {
            const double* src = buffer.getReadPointer (c, offset);
            float* dst = conversionBuffer.getWritePointer (c);
            for (int i = 0; i < len; ++i)
                dst[i] = (float) src[i];
            channels[c] = dst;
        }
        juce::AudioBuffer<float> view (channels, numChannels, len);
        // The float version tests bypass again for each piece. A crossfade into bypass that ends
        // within a long block therefore continues dry from dryDelayFloat in the next piece.
        processBlock (view, midi);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = conversionBuffer.getReadPointer (c);
            double* dst = buffer.getWritePointer (c, offset);
            for (int i = 0; i < len; ++i)
                dst[i] = (double) src[i];
        }
    }
}

//==============================================================================
template <typename Smoother>
void LumoraProcessor::applySmoothedGain (Smoother& gain, float target, juce::AudioBuffer<float>& buffer,
                                         int numSamples, int numChannels)
{
    if constexpr (std::is_same_v<Smoother, GainSmoother>)
        target = audibleGain (target);
    gain.setTargetValue (target);
    // During a ramp both channels get the same value for each sample, which keeps the stereo
    // balance. At rest one factor serves the whole block, and a gain of 1 costs nothing.
    if (gain.isSmoothing())
    {
        float* ch0 = buffer.getWritePointer (0);
        float* ch1 = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = gain.getNextValue();
            ch0[i] *= g;
            if (ch1 != nullptr)
                ch1[i] *= g;
        }
        return;
    }
    const float g = gain.getCurrentValue();
    if (g == 0.0f)
        buffer.clear (0, numSamples);
    else if (g != 1.0f)
        buffer.applyGain (0, numSamples, g);
}

// Host samples for which the output of the modelling stage still depends on a louder input.
int LumoraProcessor::modellingMemory() const noexcept
{
    if (! nlStageWasActive || stageEngineL == nullptr)
        return 0;
    // The larger memory of the two engines counts. Frames at the stage's rate become host samples,
    // rounded up: 4000 frames at 96 kHz are 2000 samples for a 48 kHz host.
    int frames = stageEngineL->memoryFrames();
    if (stageEngineR != nullptr)
        frames = juce::jmax (frames, stageEngineR->memoryFrames());
    const double rate = nlRate.load (std::memory_order_relaxed);
    return rate > 0.0 ? (int) std::ceil (frames * hostSampleRate / rate) : 0;
}

// Returns the smallest compensation asked for within the recent window, since the engines still
// play the louder past after the trim drops. If the request rises from 0.25 to 1, the result stays
// at 0.25 until the old value has left its bin; a falling request is followed at once. Bins of
// running minima avoid storing one value for each sample.
float LumoraProcessor::unityCompHeard (float asked, int numSamples) noexcept
{
    // Without unity gain the trim the stage hears does not change: the compensation may go at once.
    const int memory = audioParam (pUnityGain) > 0.5f ? modellingMemory() : 0;
    if (memory == 0)
    {
        std::fill (std::begin (unityCompBinLeast), std::end (unityCompBinLeast), asked);
        unityCompBinFilled = 0;
        return asked;
    }

    // The input trim reaches its new gain one ramp after it is asked for; a value stays in its bin
    // for at least (bins - 1) bin lengths.
    const int window = memory + (int) std::floor (0.005 * hostSampleRate);
    // Rounded up so that one bin fewer than the total still covers the window. With 8 bins, for
    // example, a window of 701 gives 707 / 7 = 101, and seven bins span 707 samples.
    const int binLength = (window + unityCompBins - 2) / (unityCompBins - 1);
    unityCompBinLeast[unityCompBin] = std::min (unityCompBinLeast[unityCompBin], asked);
    unityCompBinFilled += numSamples;
    // One pass over the whole ring leaves no older request worth keeping, so the bins start again
    // from the present one and the loop below has nothing to do.
    if (unityCompBinFilled >= unityCompBins * binLength)
    {
        std::fill (std::begin (unityCompBinLeast), std::end (unityCompBinLeast), asked);
        unityCompBinFilled = 0;
    }
    for (; unityCompBinFilled >= binLength; unityCompBinFilled -= binLength)
    {
        // The bin entered next holds the oldest minimum; overwriting it is how an old request is
        // forgotten.
        unityCompBin = (unityCompBin + 1) % unityCompBins;
        unityCompBinLeast[unityCompBin] = asked;
    }
    return *std::min_element (std::begin (unityCompBinLeast), std::end (unityCompBinLeast));
}

// Sends the gain through a delay of resamplerLatency samples, so that it meets the audio it
// belongs to after the modelling stage: with a latency of 30, a gain computed now acts 30 samples
// later. The path for a gain at rest does not write the line, which works because the line then
// holds that same gain throughout.
void LumoraProcessor::applyUnityCompensation (juce::AudioBuffer<float>& chunk, int numSamples, int numChannels)
{
    unityCompGain.setTargetValue (
        audibleGain (unityCompHeard (unityCompTarget.load (std::memory_order_relaxed), numSamples)));
    if (! unityCompGain.isSmoothing() && unityCompSettling == 0)
    {
        if (const float g = unityCompGain.getCurrentValue(); g != 1.0f)
            chunk.applyGain (0, numSamples, g);
        return;
    }

    const int size = (int) unityCompDelay.size();
    const int delay = juce::jlimit (0, size - 1, resamplerLatency);
    float* ch0 = chunk.getWritePointer (0);
    float* ch1 = numChannels > 1 ? chunk.getWritePointer (1) : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        unityCompDelay[(size_t) unityCompDelayWrite] = unityCompGain.getNextValue();
        const float g = unityCompDelay[(size_t) ((unityCompDelayWrite - delay + size) % size)];
        unityCompDelayWrite = (unityCompDelayWrite + 1) % size;
        // Restarts at the line's length while the ramp runs, then counts down. At zero the line
        // has been filled with the final gain, so no read can return a value from the ramp.
        unityCompSettling = unityCompGain.isSmoothing() ? size : unityCompSettling - 1;
        ch0[i] *= g;
        if (ch1 != nullptr)
            ch1[i] *= g;
        if (unityCompSettling == 0)
        {
            // The rest of the block meets the settled value.
            if (const float settled = unityCompGain.getCurrentValue(); settled != 1.0f && i + 1 < numSamples)
                chunk.applyGain (i + 1, numSamples - i - 1, settled);
            return;
        }
    }
}

// Unity within 1e-6 is not enough by itself: a delay line that is still settling may yet deliver
// an older gain, so both countdowns must have ended too.
bool LumoraProcessor::gainSmoothersAtUnity() const
{
    for (const auto* s : { &inputGain, &outputGain, &unityCompGain, &clipDriveSmoother })
        if (s->isSmoothing() || std::abs (s->getCurrentValue() - 1.0f) > 1e-6f)
            return false;
    return unityCompSettling == 0 && clipDriveSettling == 0 && ! polarityGain.isSmoothing()
           && std::abs (polarityGain.getCurrentValue() - 1.0f) <= 1e-6f;
}

// Processes one chunk in place through the whole road. With a single channel ch1 points to ch0, so
// the meters can read two pointers; the mid/side steps need two real channels.
void LumoraProcessor::processBlockChunk (juce::AudioBuffer<float>& chunk)
{
    const int n = chunk.getNumSamples();
    const int c = juce::jmin (chunk.getNumChannels(), 2);
    float* ch0 = chunk.getWritePointer (0);
    float* ch1 = c > 1 ? chunk.getWritePointer (1) : ch0;

    // Comes first because it may change the modes, the mid/side setting among them, that the rest
    // of the chunk reads.
    enterSwitchMachine (n);

    // One bad sample from the host must not reach a stage that keeps state.
    for (int ch = 0; ch < chunk.getNumChannels() && ch < 2; ++ch)
    {
        float* x = chunk.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = silenceIfAbsurd (x[i]);
    }

    const bool invert = audioParam (pPolarity) > 0.5f;
    const ModellingAmounts amounts = modellingAmounts();
    const bool midSide = msActive.load (std::memory_order_relaxed) && c == 2;
    // The combined view means (L + R) / 2, which in M/S is the mid channel itself: the mean of mid
    // and side would be half the left channel.
    const int chosenSource = c == 2 ? fftSource.load (std::memory_order_relaxed) : 0;
    const int source = midSide && chosenSource == 2 ? 0 : chosenSource;
    // Read once, so the input and output of a measurement are gathered under the same state within
    // a chunk.
    const int state = measState.load (std::memory_order_acquire);

    accumulateMeasurementInput (chunk, n, c, state);
    applySmoothedGain (inputGain, inputGainTarget.load (std::memory_order_relaxed), chunk, n, c);
    updateMeterPair (ch0, ch1, n, inputMeter);

    // The halves here let the plain sum and difference after the filters restore the channels:
    // left 0.8 and right 0.2 become 0.5 and 0.3, then 0.8 and 0.2 again.
    if (midSide)
        for (int i = 0; i < n; ++i)
        {
            const float l = ch0[i], r = ch1[i];
            ch0[i] = (l + r) * 0.5f;
            ch1[i] = (l - r) * 0.5f;
        }

    const bool capture = fftCaptureOn.load (std::memory_order_relaxed);
    if (capture)
        writeFftRing (fftRingPre, fftWritePre, chunk, n, c, source);
    processEqMain (chunk);
    if (capture)
        writeFftRing (fftRingPost, fftWritePost, chunk, n, c, source);

    processCoreHysteresis (chunk, amounts);
    processModellingStage (chunk, amounts, midSide);
    // Right after the stage whose input gain it undoes: a filter after it would otherwise hold a tail
    // of the louder signal while the compensation rises.
    applyUnityCompensation (chunk, n, c);
    processEqCut (chunk);
    processDcBlocker (chunk);

    if (midSide)
        for (int i = 0; i < n; ++i)
        {
            const float m = ch0[i], s = ch1[i];
            ch0[i] = m + s;
            ch1[i] = m - s;
        }

    // Taken before the output gain and polarity, so neither affects the measured result; the input
    // side was taken before the input gain, whose effect is therefore included.
    accumulateMeasurementOutput (chunk, n, c, state);
    applySmoothedGain (outputGain, outputGainTarget.load (std::memory_order_relaxed), chunk, n, c);
    updateMeterPair (ch0, ch1, n, outputMeter);

    // Polarity turns through zero over a short ramp rather than flipping the waveform at once.
    applySmoothedGain (polarityGain, invert ? -1.0f : 1.0f, chunk, n, c);

    // Comes last so that a gain of zero covers the whole road, its output gain and polarity
    // included.
    applySwitchCrossfade (chunk, n, c);
}

//==============================================================================
// Switch crossfade: 0 at rest, 1 fading out, 2 fading in, 3 silent after a switch until the
// equaliser has been given the design that the switch changed.
void LumoraProcessor::enterSwitchMachine (int numSamples)
{
    if (fadeInAfterPrepare)
    {
        fadeInAfterPrepare = false;
        fadeState = 2;
        fadeGain = 0.0f;
    }

    // The fade-out starts from the present gain, so a request during a fade-in turns it round
    // without a jump.
    if (switchRequest.exchange (false))
        fadeState = 1;

    // Ready once the number of finished requests reaches the awaited one: with a target of 7, a
    // count of 6 gives -1 and 7 gives 0. A late design that has since arrived starts another fade,
    // because it may be adopted only at silence.
    const bool eqDesignReady = eqWorkDone.load (std::memory_order_acquire) - eqHoldTarget >= 0;
    if (eqDesignLate && eqDesignReady && fadeState != 3)
        fadeState = 1;

    if (fadeState == 3)
    {
        if (eqDesignReady)
        {
            fadeState = 2;
        }
        else if (eqHoldRemaining <= 0)
        {
            // The road comes back with the old design; the new one waits for another fade.
            fadeState = 2;
            eqDesignLate = true;
            eq.holdAdoption (true);
        }
        else
        {
            // Counts host samples, so the silent wait is limited in audio time even if the message
            // thread is busy.
            eqHoldRemaining -= numSamples;
        }
    }
    else if (fadeState == 1 && fadeGain <= 0.0f && ! enteringBypass)
    {
        // A crossfade into bypass does not come here when it reaches zero. The switch is not lost,
        // because leaveBypass raises the request again.
        applyDeferredSwitch();
        if (isNonRealtime())
        {
            // An offline render does not wait for the poller's timer, so the work just posted is
            // done here, before the state below is chosen.
            const std::lock_guard<WorkLock> work (workLock);
            runPendingWork();
        }
        fadeState = eqHoldRemaining > 0 && eqWorkDone.load (std::memory_order_acquire) - eqHoldTarget < 0 ? 3 : 2;
    }

    // Silent at the start of the chunk: a new design may land without a glide.
    if (fadeState >= 2 && fadeGain <= 0.0f)
        eq.landNextAdoption();
}

// With fadeFromDry the mix runs between the road and the delayed input in dryChunk, which
// processBlock must have filled for this chunk; otherwise it runs between the road and silence.
void LumoraProcessor::blendWithDry (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels, float gain,
                                    float step)
{
    // Gains within half a step of an end are taken as that end, so rounding in the running sum
    // never leaves a near-zero tail that would delay the switch by a whole chunk.
    const float half = 0.5f * std::abs (step);
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = buffer.getWritePointer (c);
        const float* dry = fadeFromDry ? dryChunk.getReadPointer (c) : nullptr;
        for (int j = 0; j < numSamples; ++j)
        {
            float g = gain + (float) j * step;
            g = g < half ? 0.0f : (g > 1.0f - half ? 1.0f : g);
            x[j] = dry != nullptr ? x[j] * g + dry[j] * (1.0f - g) : x[j] * g;
        }
    }
}

// Advances the fade by one chunk. From full gain at 48 kHz, chunks of 256 leave the gain at about
// 0.733, 0.467, 0.2 and then 0, and the next enterSwitchMachine call applies the switch.
void LumoraProcessor::applySwitchCrossfade (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels)
{
    if (fadeState == 0)
        return;
    if (fadeState == 3)
    {
        // Step 0 at gain 0 holds the output at silence, or at the pure dry signal when returning
        // from bypass.
        blendWithDry (buffer, numSamples, numChannels, 0.0f, 0.0f);
        return;
    }

    const float half = 0.5f * fadeStep;
    if (fadeState == 1)
    {
        blendWithDry (buffer, numSamples, numChannels, fadeGain, -fadeStep);
        const float end = fadeGain - (float) numSamples * fadeStep;
        fadeGain = end < half ? 0.0f : end;
        return;
    }

    blendWithDry (buffer, numSamples, numChannels, fadeGain, fadeStep);
    fadeGain += (float) numSamples * fadeStep;
    if (fadeGain > 1.0f - half)
    {
        fadeState = 0;
        fadeGain = 1.0f;
        // The road is fully back, so processBlock can stop making the delayed copy.
        fadeFromDry = false;
    }
}

// Copies the requested modes into the members the road reads. It must run while the road is silent
// or stopped, because the modes change at once. On the audio thread it only posts the latency
// report and the equaliser work.
void LumoraProcessor::applyDeferredSwitch()
{
    x3Frozen.store (false, std::memory_order_relaxed);
    if (eqDesignLate)
    {
        eqDesignLate = false;
        eq.holdAdoption (false);
    }

    neuralModeActive = nearest (audioParam (pMode)) > 0 ? 1 : 0;
    lineInputActive = nearest (audioParam (pInput)) > 0 ? 1 : 0;
    v10Active = audioParam (pV10Mode) > 0.5f;
    const int model = nearest (audioParam (pHybridMode));
    // v10Active forces 0 whatever the model; otherwise 1 and 2 stay and a larger number becomes 2.
    engineSize = (v10Active || model < 1) ? 0 : juce::jmin (model, 2);
    msActive.store (audioParam (pMsStereoMode) > 0.5f, std::memory_order_relaxed);

    applyModellingSwitch();

    if (resetStatesAtSwitch)
    {
        resetStatesAtSwitch = false;
        resetRoadFilterStates();
    }

    // Read after applyModellingSwitch, so the dry delay follows the road as it now stands. The
    // host is told later, and only if the figure differs from the last one reported.
    const int latency = resamplerLatency;
    pendingLatency.store (latency, std::memory_order_relaxed);
    const int work = latency != reportedLatency.load (std::memory_order_relaxed) ? workLatency : 0;

    // The work is published before the request number, so the message thread never marks a
    // request done without having seen its work.
    eqHoldRemaining = 0;
    const int eqWork = switchEqWork.exchange (0);
    if ((eqWork & workEqIn) != 0)
    {
        const bool on = audioParam (pEqOn) > 0.5f;
        // A linked pair takes the first channel's switch for both; unlinked, the second channel
        // has its own.
        eqInForEq[0].store (on);
        eqInForEq[1].store (audioParam (pStereoLink) > 0.5f ? on : audioParam (pEqOnB) > 0.5f);
    }
    if ((eqWork & workSwap) != 0)
        msSwapForEq.store (msActive.load (std::memory_order_relaxed));
    if ((work | eqWork) != 0)
        requestMessageThreadWork (work | eqWork);
    if (eqWork != 0)
    {
        // This request's own number, one above the previous count. The state machine stays silent
        // until the finished count reaches it, or until the hold of 0.1 s, 4800 samples at 48 kHz,
        // runs out.
        eqHoldTarget = eqWorkRequested.fetch_add (1, std::memory_order_release) + 1;
        eqHoldRemaining = juce::jmax (1, (int) (0.1 * hostSampleRate));
    }
}

void LumoraProcessor::setLatencyIfChanged (int samples)
{
    if (samples == reportedLatency.load())
        return;
    // Stored before the host is told, so if the host reacts by coming back here with the same
    // figure, the test above ends the call.
    reportedLatency.store (samples);
    setLatencySamples (samples);
    logGpuEvent ("EVENT latency_reported=" + juce::String (samples));
}

// Setting bits neither locks nor allocates. The poller's 10 ms timer finds them, and repeated
// requests for the same work merge into one.
void LumoraProcessor::requestMessageThreadWork (int bits) noexcept
{
    audioThreadWork.fetch_or (bits, std::memory_order_release);
}

// False as long as no message thread ID has been stored.
bool LumoraProcessor::onMessageThread() const noexcept
{
    const auto id = messageThreadId.load (std::memory_order_relaxed);
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

// In real time this only tells the equaliser that it may not wait. An offline render can outrun
// the message thread, so the outstanding work is done here first and the block does not depend on
// timer ticks.
void LumoraProcessor::runWorkBeforeBlock()
{
    const bool offline = isNonRealtime();
    eq.setAdoptionMayWait (offline);
    // The outstanding load is read first: a load that finished has posted its switch by then.
    if (! offline || (! engineLoadOutstanding() && audioThreadWork.load() == 0 && pendingWork.load() == 0))
        return;
    const std::lock_guard<WorkLock> work (workLock);
    runPendingWork();
    // Engines the message thread asked the loader for are in before this block: the load in
    // flight is waited for, and what is left is loaded here; then their switch is requested.
    if (engineLoadOutstanding())
    {
        // Loads until no requested engine is left. The pass after the loop then handles the work
        // those loads have posted, still ahead of the block.
        while (loadRequestedEngines())
        {
        }
        runPendingWork();
    }
}

// Lets the poller skip the lock on an idle tick. The two equaliser counters differ as long as a
// requested design is unfinished.
bool LumoraProcessor::messageWorkOutstanding() const noexcept
{
    return audioThreadWork.load() != 0 || pendingWork.load() != 0 || eqWorkDone.load() != eqWorkRequested.load()
           || curvesStale.load();
}

// Never waits: while a host call holds the work lock, the work is tried again at the next tick.
void LumoraProcessor::WorkPoller::timerCallback()
{
    // Refreshed at each tick, which also covers a processor that was constructed on another
    // thread.
    owner.messageThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    if (! owner.messageWorkOutstanding())
        return;
    const std::unique_lock<WorkLock> work (owner.workLock, std::try_to_lock);
    if (work.owns_lock())
        owner.handleAsyncUpdate();
}

//==============================================================================
juce::AudioProcessorParameter* LumoraProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* LumoraProcessor::createEditor()
{
    return new LumoraEditor (*this);
}

// Input and output must have the same layout, mono or stereo; mono in with stereo out is refused.
bool LumoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

} // namespace velkon

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velkon::LumoraProcessor();
}
