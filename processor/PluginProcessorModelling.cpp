/*
 * Runs the non-linear stages at their own rate. processModellingStage takes a chunk up through a
 * rate bridge, adds a table or neural residual scaled by drive, clips it and brings it back to the
 * host rate; hysteresis and the DC blocker work at the host rate instead. prepareModellingStage
 * sizes buffers and builds both oversamplers, and applyModellingSwitch then adopts the current
 * choices, derives the latency and clears the states. The bridge, the ramps and the engines depend
 * on the rate and factor adopted there, so a change of oversampling has to pass through the
 * switch.
 */
#include "PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace velkon
{
namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;
// 160/147 turns 44100 Hz into exactly 48000 Hz, and its multiples likewise.
constexpr int kUpFactor = 160, kDownFactor = 147;
constexpr int kBridgeTaps = 32;
constexpr double kBridgeAttenuationDb = 90.0;
constexpr int kDownInitialPhase = 112, kDownPrefill = 2;
constexpr int kBridgeDelay = 32; // host samples through the up/down pair

std::string resourceText (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    // The string is built from pointer and size, so the resource needs no terminating zero. A
    // missing one gives an empty string, which loadStaticTables skips.
    return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
}

// Rounding a NaN or infinity to an integer has no defined result, so those count as choice 0.
int nearestChoice (float v) noexcept
{
    return std::isfinite (v) ? (int) std::lround (v) : 0;
}
} // namespace

//==============================================================================
LumoraProcessor::ModellingRates LumoraProcessor::planModellingRates (double hostRate, int oversampleChoice) noexcept
{
    ModellingRates m;
    // One hertz of tolerance accepts hosts that report a slightly uneven rate.
    const auto near = [hostRate] (double v) { return std::abs (hostRate - v) <= 1.0; };
    if (near (44100.0) || near (88200.0) || near (176400.0))
    {
        m.resampling = true;
        m.nativeFactor = near (44100.0) ? 1 : (near (88200.0) ? 2 : 4);
        m.baseRate = hostRate * kUpFactor / kDownFactor;
    }
    else
    {
        m.nativeFactor = near (96000.0) ? 2 : (near (192000.0) ? 4 : 1);
        m.baseRate = hostRate;
    }

    const int choice = juce::jlimit (0, 2, oversampleChoice);
    // The total is capped at 8, so high host rates get less extra oversampling: at 192000 Hz with
    // choice 2, 4 times 4 becomes 8, and 2x is applied instead of 4x.
    m.totalFactor = juce::jmin (m.nativeFactor * (1 << choice), 8);
    const int applied = m.totalFactor / m.nativeFactor;
    m.oversamplerIndex = applied == 2 ? 1 : (applied == 4 ? 2 : 0);
    m.nlRate = applied * m.baseRate;
    return m;
}

// A table or clipper file that does not load leaves its stage as it was: no residual, or the
// clipper's built-in sets.
void LumoraProcessor::loadStaticTables()
{
    const std::pair<const char*, std::pair<SoftSatLUT::Path, SoftSatLUT::Ch>> tables[] = {
        { "MicIn_L_lut_json", { SoftSatLUT::Mic, SoftSatLUT::Left } },
        { "MicIn_R_lut_json", { SoftSatLUT::Mic, SoftSatLUT::Right } },
        { "LineIn_L_lut_json", { SoftSatLUT::Line, SoftSatLUT::Left } },
        { "LineIn_R_lut_json", { SoftSatLUT::Line, SoftSatLUT::Right } }
    };
    for (const auto& [name, where] : tables)
    {
        const std::string json = resourceText (name);
        if (! json.empty())
            softSat.loadFromJsonString (json, where.first, where.second);
    }

    const std::string clipper = resourceText ("clipper_fit_asym_json");
    if (! clipper.empty())
        asymClipper.loadFromJsonString (clipper);
}

//==============================================================================
void LumoraProcessor::prepareModellingStage (double sampleRate, int maxBlock)
{
    // The engine loader reads the engines' rate and block size under this lock: a load in flight
    // finishes with the old ones first, and its engine is prepared again below with the new ones.
    const std::lock_guard<std::recursive_mutex> engineLock (engineMutex);
    hysteresis.prepare (sampleRate, maxBlock, 2);

    // A pole of 1 - 2 pi f / rate puts the corner at f: 2 Hz for normal running and 150 Hz for the
    // fast settling that applyDcBlocker glides away from.
    dcPole = 1.0 - 4.0 * kPi / sampleRate;
    dcFastPole = 1.0 - 300.0 * kPi / sampleRate;
    for (int c = 0; c < 2; ++c)
        dcX1[c] = dcY1[c] = 0.0;

    // The half-band filters delay by a fraction of a sample; the oversamplers' own fractional delay
    // makes that a whole number at the base rate, so the latency the host is told is the real one.
    using OS = juce::dsp::Oversampling<float>;
    // Both oversamplers are built whatever the current choice, so a later switch just picks
    // between them. The second argument is an exponent: 1 gives 2x, 2 gives 4x.
    oversampler2x = std::make_unique<OS> (2, 1, OS::filterHalfBandPolyphaseIIR, false, true);
    oversampler4x = std::make_unique<OS> (2, 2, OS::filterHalfBandPolyphaseIIR, false, true);

    const auto rates = planModellingRates (sampleRate, nearestChoice (oversampleParam->load()));
    resamplingActive = rates.resampling;
    nativeFactor = rates.nativeFactor;
    nlBaseRate = rates.baseRate;
    // The extra two samples leave room for rounding: a block of 512 becomes 557.3 on average, and
    // 559 are reserved.
    resampledMaxBlock = resamplingActive ? maxBlock * kUpFactor / kDownFactor + 2 : 0;
    const int oversamplerBlock = resamplingActive ? resampledMaxBlock : maxBlock;

    for (auto* os : { oversampler2x.get(), oversampler4x.get() })
    {
        os->initProcessing ((size_t) oversamplerBlock);
        os->reset();
    }

    if (resamplingActive)
    {
        resamplerLatency = kBridgeDelay;
        upResampler.prepare (kUpFactor, kDownFactor, kBridgeTaps, kBridgeAttenuationDb, 2, maxBlock, 0, 0);
        // The down stage mirrors the up stage with its factors swapped, and takes blocks as large
        // as the up stage can deliver.
        downResampler.prepare (kDownFactor, kUpFactor, kBridgeTaps, kBridgeAttenuationDb, 2, resampledMaxBlock,
                               kDownInitialPhase, kDownPrefill);
        nlBuffer.setSize (2, resampledMaxBlock);
        nlBuffer.clear();
    }
    else
    {
        resamplerLatency = 0;
    }

    // Sized for the 4x oversampler, the largest block the stages can see, so a change of
    // oversampling needs no new memory.
    const size_t scratch = (size_t) (4 * oversamplerBlock + 16);
    for (auto* v : { &lecfCopy[0], &lecfCopy[1], &engineOut[0], &engineOut[1], &engineOutR })
        v->assign (scratch, 0.0f);
    // Receives the second channel that the down resampler writes when the chunk is mono.
    spareChannel.assign ((size_t) (juce::jmax (maxBlock, oversamplerBlock) + 16), 0.0f);
    driveRamp.assign (scratch, 0.0);
    expansionRamp.assign (scratch, 0.0);
    // Hysteresis runs at the host rate, so its amounts need one entry per host sample and no
    // oversampling headroom.
    hystAmounts.assign ((size_t) (maxBlock < 2 ? 17 : maxBlock + 16), 0.0f);
    enginePrepBlock = 4 * oversamplerBlock;

    prepareExistingEngines();
    // A request still waiting for the message thread is answered here as well: otherwise a model
    // set before the preparation would come back as a needless load and crossfade some time after
    // it. One that comes in from now on is left to the message thread.
    pendingWork.fetch_and (~workEngines);
    ensureEnginesForCurrentState (-1, -1);
    // Requests reach the loader only from under the work lock, which the preparation holds: the
    // engines of the current state are in, so every request is answered, and the switch that the
    // preparation ends with stands for the one the loader may have posted.
    engineLoadsDone.store (engineLoadsRequested.load());
    pendingWork.fetch_and (~workEnginesLoaded);

    // The gates ramp over 5 ms, 240 samples at 48 kHz. They start at their target, so a stage that
    // is muted or open at preparation does not fade at the start.
    const int modellingRamp = (int) std::floor (0.005 * nlBaseRate);
    driveGate.reset (modellingRamp);
    driveGate.setCurrentAndTargetValue (muteFlags[muteDrive].load() ? 0.0f : 1.0f);
    expansionGate.reset (modellingRamp);
    expansionGate.setCurrentAndTargetValue (muteFlags[muteAnalogExpansion].load() ? 0.0f : 1.0f);
    // This gate is stepped per host sample, unlike the two above, so its length uses the host
    // rate.
    hystGate.reset ((int) std::floor (0.005 * sampleRate));
    hystGate.setCurrentAndTargetValue (muteFlags[muteCoreHyst].load() ? 0.0f : 1.0f);

    hystActive = false;
    nlStageWasActive = false;
    expansionRampPending = false;
    expansionRampRemaining = 0;
    for (auto& f : lecf)
        f.ic1eq = f.ic2eq = 0.0;
}

// Adopts the oversampling choice and publishes the index, factor and rate derived from it before
// the engines are told. Whether to resample, and the native factor, depend on the host rate alone
// and stay as prepared.
double LumoraProcessor::adoptNlOversampling()
{
    const auto rates = planModellingRates (hostSampleRate, nearestChoice (oversampleParam->load()));
    oversamplerIndex = rates.oversamplerIndex;
    totalFactor.store (rates.totalFactor);
    nlRate.store (rates.nlRate);
    applyEngineRates();
    return rates.nlRate;
}

// Delay of the rate bridge in host samples. The oversampler's filters delay the signal by a
// fraction of a sample; while resampling, the down stage's starting phase takes up that fraction
// so the whole bridge delays by a whole number of host samples.
int LumoraProcessor::bridgeLatency (int& downPhase) const
{
    const juce::dsp::Oversampling<float>* os =
        oversamplerIndex == 1 ? oversampler2x.get() : (oversamplerIndex == 2 ? oversampler4x.get() : nullptr);
    const double delay = os != nullptr ? (double) os->getLatencyInSamples() : 0.0; // at the base rate
    downPhase = kDownInitialPhase;
    if (! resamplingActive)
        return (int) std::lround (delay);

    // Turns the delay into host samples and splits off the fraction. A delay of 2 base samples is
    // 1.8375 host samples: whole is 2, the remainder -0.1625 moves the phase by -26 to 86, and the
    // latency becomes 34.
    const double hostDelay = delay * kDownFactor / kUpFactor;
    const long whole = std::lround (hostDelay);
    downPhase = kDownInitialPhase + (int) std::lround (kUpFactor * (hostDelay - (double) whole));
    return kBridgeDelay + (int) whole;
}

// The upward half of the rate bridge: half the resampler's linear-phase filter, at the base rate.
// The oversampler's half-band filters are left out: at audio frequencies they delay by a sample or
// so at the base rate, and a drive that came that much later would lead the louder signal when the
// trim rises (measured: the drive's own lead then overshoots by at most 4.4 %, a delay of half
// their reported latency by 9.8 %).
void LumoraProcessor::updateClipDriveDelay() noexcept
{
    // With resampling this is 17.4 samples at the base rate, which gives a delay of 17 without
    // oversampling and 35 at 2x. Without resampling it is 0.
    const double resampler = resamplingActive ? 0.5 * kBridgeTaps * kUpFactor / kDownFactor : 0.0;
    const int applied = juce::jmax (1, totalFactor.load (std::memory_order_relaxed) / juce::jmax (1, nativeFactor));
    clipDriveDelay = (int) std::lround (resampler * applied);
}

// Brings the whole stage in line with the current choices. The order matters: the rate is adopted
// first because the ramps, the latency and the clip drive delay are computed from it, and the
// engines are chosen before they are reset. It clears filter and resampler memory, so the signal
// is interrupted here.
void LumoraProcessor::applyModellingSwitch()
{
    const int clipper = nearestChoice (audioParam (pClipper));
    // Choice 0 turns the clipper off, 1 selects Practical, and anything higher Accurate.
    asymClipper.setOff (clipper < 1);
    if (clipper >= 1)
        asymClipper.setMode (clipper == 1 ? AsymTanhClipper::Practical : AsymTanhClipper::Accurate);

    const double rate = adoptNlOversampling();
    const int ramp = (int) std::floor (0.005 * rate);
    clipDriveSmoother.reset (ramp);
    for (auto* s : { &driveGate, &expansionGate })
        s->reset (ramp);

    for (auto& f : lecf)
        f.ic1eq = f.ic2eq = 0.0;
    hysteresis.reset();

    // A new model, input or mode may load what failed before.
    const int key = engineSize * 8 + lineInputActive * 4 + (v10Active ? 2 : 0) + neuralModeActive;
    if (key != adoptedEngineKey)
    {
        // A negative key means that nothing was adopted yet; failures recorded up to then are
        // kept, so the first switch does not forget them.
        if (adoptedEngineKey >= 0)
            clearEngineFailures();
        adoptedEngineKey = key;
    }
    chooseStageEngines();

    int downPhase = kDownInitialPhase;
    resamplerLatency = bridgeLatency (downPhase);
    updateClipDriveDelay();

    resetEngines();
    for (auto* os : { oversampler2x.get(), oversampler4x.get() })
        if (os != nullptr)
            os->reset();
    if (resamplingActive)
    {
        // The phase belongs to the oversampler just adopted; an old one would leave a fractional
        // delay that the reported latency does not contain.
        downResampler.setInitialPhase (downPhase);
        upResampler.reset();
        downResampler.reset();
    }
}

// Clears signal memory while rates, latency and engine choice stay as they are. Clearing
// hystActive also makes the next audible hysteresis block start afresh.
void LumoraProcessor::resetModellingStates()
{
    hysteresis.reset();
    resetEngines();
    for (auto& f : lecf)
        f.ic1eq = f.ic2eq = 0.0;
    for (int c = 0; c < 2; ++c)
        dcX1[c] = dcY1[c] = 0.0;
    hystActive = false;
}

//==============================================================================
void LumoraProcessor::processCoreHysteresis (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts)
{
    const int n = chunk.getNumSamples();
    const float p = amounts.coreHyst * 0.01f;
    hystGate.setTargetValue (muteFlags[muteCoreHyst].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    // Both ends of the ramp must be inaudible before the stage is skipped; testing the target
    // alone would cut a fade-out short.
    if (hystGate.getCurrentValue() * p <= 0.001f && hystGate.getTargetValue() * p <= 0.001f)
    {
        hystActive = false;
        return;
    }

    // While skipped, the hysteresis saw no signal, so its old state no longer fits what comes in
    // now.
    if (! hystActive)
        hysteresis.reset();
    hystActive = true;
    float* amount = hystAmounts.data();
    for (int i = 0; i < n; ++i)
        amount[i] = hystGate.getNextValue() * p;
    hysteresis.processBlock (chunk, amount);
}

// Maps the control to a corner of 20 Hz times 25 to the power v / 10: 0 gives 20 Hz, 5 gives 100
// Hz and 10 gives 500 Hz. Staying below 0.45 of the rate keeps the tangent finite. Both channels
// get the same coefficients but keep their own state.
void LumoraProcessor::computeLecf (double v)
{
    const double rate = nlRate.load (std::memory_order_relaxed);
    const double fc = juce::jlimit (1.0, 0.45 * rate, 20.0 * std::pow (25.0, juce::jmin (v, 10.0) / 10.0));
    const double g = std::tan (kPi * fc / rate);
    const double k = juce::MathConstants<double>::sqrt2;
    for (auto& f : lecf)
    {
        f.g = g;
        f.a1 = 1.0 / (1.0 + g * (g + k));
        f.a2 = g * f.a1;
        f.a3 = g * f.a2;
    }
}

// High-pass output of a state-variable filter: the input minus its band and low parts. It advances
// the state, so it must be called once per sample and channel, in order. The stages feed the
// result to the models and leave the signal itself unfiltered.
double LumoraProcessor::lecfProcess (int channel, double x) noexcept
{
    auto& f = lecf[channel];
    const double t3 = x - f.ic2eq;
    const double t1 = f.a1 * f.ic1eq + f.a2 * t3;
    const double t2 = f.ic2eq + f.a2 * f.ic1eq + f.a3 * t3;
    f.ic1eq = 2.0 * t1 - f.ic1eq;
    f.ic2eq = 2.0 * t2 - f.ic2eq;
    return x - juce::MathConstants<double>::sqrt2 * t1 - t2;
}

// Takes the chunk up to the rate of the non-linear stages and returns pointers to work on in
// place. They lead into the chunk, nlBuffer or the oversampler's own memory, so they hold just
// until nlBridgeClose. In mono the second pointer is no separate channel at that rate, and the
// stages must keep to the first c.
LumoraProcessor::NlBridge LumoraProcessor::nlBridgeOpen (juce::AudioBuffer<float>& buffer, int n, int c,
                                                         juce::dsp::Oversampling<float>* oversampler)
{
    NlBridge bridge;
    bridge.numChannels = c;
    float* ch0 = buffer.getWritePointer (0);
    float* ch1 = c > 1 ? buffer.getWritePointer (1) : ch0;

    if (resamplingActive)
    {
        const float* in[2] = { ch0, ch1 };
        bridge.resampled[0] = nlBuffer.getWritePointer (0);
        bridge.resampled[1] = nlBuffer.getWritePointer (1);
        bridge.resampledCount = upResampler.process (in, n, bridge.resampled);
    }
    else
    {
        bridge.resampled[0] = ch0;
        bridge.resampled[1] = ch1;
        bridge.resampledCount = n;
    }
    // resampled stays at the base rate for the way back, while channels may move on to the
    // oversampled block.
    bridge.channels[0] = bridge.resampled[0];
    bridge.channels[1] = bridge.resampled[1];
    bridge.numSamples = bridge.resampledCount;

    if (oversampler != nullptr)
    {
        const juce::dsp::AudioBlock<float> base (bridge.resampled, (size_t) c, (size_t) bridge.resampledCount);
        auto up = oversampler->processSamplesUp (base);
        for (int i = 0; i < c; ++i)
            bridge.channels[i] = up.getChannelPointer ((size_t) i);
        bridge.numSamples = (int) up.getNumSamples();
    }
    return bridge;
}

// Undoes nlBridgeOpen in reverse order with the same oversampler. With neither oversampling nor
// resampling the work was done in the chunk itself, and nothing is left to do.
void LumoraProcessor::nlBridgeClose (const NlBridge& bridge, juce::AudioBuffer<float>& buffer, int n, int c,
                                     juce::dsp::Oversampling<float>* oversampler)
{
    if (oversampler != nullptr)
    {
        float* base[2] = { bridge.resampled[0], bridge.resampled[1] };
        juce::dsp::AudioBlock<float> block (base, (size_t) c, (size_t) bridge.resampledCount);
        oversampler->processSamplesDown (block);
    }

    if (resamplingActive)
    {
        const float* in[2] = { bridge.resampled[0], bridge.resampled[1] };
        float* out[2] = { buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : spareChannel.data() };
        // If the resampler cannot deliver n samples, the chunk is silenced rather than passed on
        // without its processing.
        if (! downResampler.processPop (in, bridge.resampledCount, out, n))
            buffer.clear (0, n);
    }
}

void LumoraProcessor::processModellingStage (juce::AudioBuffer<float>& chunk, const ModellingAmounts& amounts,
                                             bool midSide)
{
    const int n = chunk.getNumSamples();
    const int c = juce::jmin (chunk.getNumChannels(), 2);

    driveGate.setTargetValue (muteFlags[muteDrive].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    expansionGate.setTargetValue (muteFlags[muteAnalogExpansion].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    auto* oversampler =
        oversamplerIndex == 1 ? oversampler2x.get() : (oversamplerIndex == 2 ? oversampler4x.get() : nullptr);
    const float lecfValue = audioParam (pLecfFreq);
    const bool lecfOn = lecfValue > 0.0001f && ! muteFlags[muteLecf].load (std::memory_order_relaxed);
    if (lecfOn)
        computeLecf (lecfValue);

    // The bridge is crossed even when drive and clipper are idle, so the delay stays equal to the
    // reported latency and the resamplers keep their history.
    const NlBridge bridge = nlBridgeOpen (chunk, n, c, oversampler);
    float* const* block = bridge.channels;
    const int count = bridge.numSamples;

    const double d = amounts.drive * 0.01;
    // A muted drive stays active until its gate has faded out, and a reopened one is active from
    // its first block.
    const bool active = driveGate.getCurrentValue() * d > 0.0001 || driveGate.getTargetValue() * d > 0.0001;
    const bool hybrid = neuralModeActive != 0;
    if (active && hybrid)
    {
        if (stageEngineMissing())
            requestMessageThreadWork (workEngines);
        // After a pause the engines hold the history of older audio, so those of the current input
        // start clean.
        if (! nlStageWasActive)
        {
            resetEnginesOfInput (lineInputActive != 0 ? 1 : 0);
            expansionRampPending = false;
        }
    }
    nlStageWasActive = active && hybrid;

    auto& log = gpuLogStats;
    log.hybridMode.store (hybrid, std::memory_order_relaxed);
    log.neuralGate.store (active && hybrid, std::memory_order_relaxed);
    log.driveFraction.store ((float) d, std::memory_order_relaxed);
    if (active && hybrid && stageEngineL != nullptr)
    {
        log.engineName.store (stageEngineL->backendName(), std::memory_order_relaxed);
        log.engineSizeRun.store (stageEngineSize, std::memory_order_relaxed);
        log.inputPathRun.store (lineInputActive != 0 ? 1 : 0, std::memory_order_relaxed);
        if (stageEngineV10)
            log.v10Ran.store (true, std::memory_order_relaxed);
    }

    if (active)
    {
        // An expansion of 100 gives 0.25, so the other channel's model contributes a quarter at
        // that setting.
        const double a = amounts.analogExpansion * 0.0025;
        const bool expansionOn = juce::jmax (expansionGate.getCurrentValue(), expansionGate.getTargetValue()) * a
                                 >= 0.0001;
        // The ramps are worked out once for both channels: stepping the gates inside a channel
        // loop would advance them twice in stereo.
        for (int j = 0; j < count; ++j)
        {
            driveRamp[(size_t) j] = driveGate.getNextValue() * d;
            expansionRamp[(size_t) j] = expansionGate.getNextValue() * a;
        }
        const bool isMic = lineInputActive == 0;
        if (hybrid)
            applyWaveNetStage (block, count, c, isMic, driveRamp.data(), expansionRamp.data(), expansionOn, lecfOn);
        else
            applyLutStage (block, count, c, isMic, driveRamp.data(), expansionRamp.data(), lecfOn);
    }

    // The clipper has to see left and right, because those are the levels that reach its limit.
    // Mid 0.5 and side 0.25 become 0.75 and 0.25, and the halved sum and difference below restore
    // them. Both channels are read, so midSide requires a stereo chunk.
    if (midSide)
        for (int j = 0; j < count; ++j)
        {
            const float m = block[0][j], s = block[1][j];
            block[0][j] = m + s;
            block[1][j] = m - s;
        }
    applyClipperStage (block, count, c);
    if (midSide)
        for (int j = 0; j < count; ++j)
        {
            const float l = block[0][j], r = block[1][j];
            block[0][j] = (l + r) * 0.5f;
            block[1][j] = (l - r) * 0.5f;
        }

    nlBridgeClose (bridge, chunk, n, c, oversampler);
}

void LumoraProcessor::applyLutStage (float* const* block, int count, int channels, bool isMic,
                                     const double* drive, const double* expansion, bool lecfOn)
{
    const auto path = isMic ? SoftSatLUT::Mic : SoftSatLUT::Line;
    if (! softSat.hasTable (path, SoftSatLUT::Left) && ! softSat.hasTable (path, SoftSatLUT::Right))
        return;

    // In M/S the mid channel takes the right table and the side channel the left one.
    const bool swap = channels == 2 && msActive.load (std::memory_order_relaxed);
    for (int i = 0; i < channels; ++i)
    {
        // In M/S the comparison flips: channel 0 gives false != true and so the right table.
        const auto table = ((i > 0) != swap) ? SoftSatLUT::Right : SoftSatLUT::Left;
        float* x = block[i];
        for (int j = 0; j < count; ++j)
        {
            // The table is looked up with the filtered sample, but its residual is added to the
            // unfiltered one, so the lows removed for the lookup stay in the signal.
            const double h = lecfOn ? lecfProcess (i, x[j]) : (double) x[j];
            x[j] = (float) (x[j] + drive[j] * softSat.lookupResidual (h, path, table, expansion[j]));
        }
    }
}

// Adds drive times the difference between an engine's output and its own input, so a drive of 0
// leaves the signal unchanged. The left engine models both channels; with expansion on, the right
// engine is blended into one of them. Without a left engine the block passes as it is.
void LumoraProcessor::applyWaveNetStage (float* const* block, int count, int channels, bool isMic,
                                         const double* drive, const double* expansion, bool expansionOn, bool lecfOn)
{
    juce::ignoreUnused (isMic);
    WaveNetEngine* left = stageEngineL;
    if (left == nullptr)
        return;

    float* x0 = block[0];
    const float* h0 = x0;
    if (lecfOn)
    {
        float* copy = lecfCopy[0].data();
        for (int j = 0; j < count; ++j)
            copy[j] = (float) lecfProcess (0, x0[j]);
        h0 = copy;
    }
    float* out0 = engineOut[0].data();

    if (channels == 1)
    {
        left->processChannel (h0, out0, count);
        for (int j = 0; j < count; ++j)
            x0[j] = (float) (x0[j] + drive[j] * ((double) out0[j] - h0[j]));
        // The right engine did not run on this block, so its history has a gap; its next use has
        // to fade in again.
        expansionRampPending = true;
        return;
    }

    float* x1 = block[1];
    const float* h1 = x1;
    if (lecfOn)
    {
        float* copy = lecfCopy[1].data();
        for (int j = 0; j < count; ++j)
            copy[j] = (float) lecfProcess (1, x1[j]);
        h1 = copy;
    }
    float* out1 = engineOut[1].data();
    left->processStereo (h0, h1, out0, out1, count);

    WaveNetEngine* right = stageEngineR;
    if (! expansionOn || right == nullptr)
    {
        for (int j = 0; j < count; ++j)
        {
            x0[j] = (float) (x0[j] + drive[j] * ((double) out0[j] - h0[j]));
            x1[j] = (float) (x1[j] + drive[j] * ((double) out1[j] - h1[j]));
        }
        expansionRampPending = true;
        return;
    }

    if (expansionRampPending)
    {
        // Scaling by the total factor keeps the fade equally long at higher rates: 8192 samples at
        // 48 kHz are about 0.17 s.
        expansionRampLength = expansionRampRemaining = 8192 * juce::jmax (totalFactor.load (std::memory_order_relaxed), 1);
        expansionRampPending = false;
    }

    // The right-hand model stands for the other hardware channel: the side channel in M/S, R in L/R.
    const bool midSide = msActive.load (std::memory_order_relaxed);
    float* outR = engineOutR.data();
    // This must run before the loop below, which overwrites the block: without the low-cut filter,
    // h0 and h1 point at that same memory.
    right->processChannel (midSide ? h0 : h1, outR, count);
    for (int j = 0; j < count; ++j)
    {
        double fade = 1.0;
        if (expansionRampRemaining > 0)
        {
            // Climbs from 0 on the first sample to 1 once the counter runs out, so the right
            // engine is silent while it starts to build up its history.
            fade = 1.0 - (double) expansionRampRemaining / (double) expansionRampLength;
            --expansionRampRemaining;
        }
        // With b at 0.25, the channel takes three quarters of the left model and one quarter of
        // the right.
        const double b = fade * expansion[j];
        double w0 = out0[j], w1 = out1[j];
        if (midSide)
            w0 += b * ((double) outR[j] - w0);
        else
            w1 += b * ((double) outR[j] - w1);
        x0[j] = (float) (x0[j] + drive[j] * (w0 - h0[j]));
        x1[j] = (float) (x1[j] + drive[j] * (w1 - h1[j]));
    }
}

// Applies the clip drive gain, then the clipper. The gain changes pass through a delay line, so
// that they meet the signal they were meant for after its trip through the up resampler.
void LumoraProcessor::applyClipperStage (float* const* block, int count, int channels)
{
    clipDriveSmoother.setTargetValue (audibleGain (clipDriveGain.load (std::memory_order_relaxed)));
    // Once the ramp ends, the delay line still holds older gains. The settling count keeps this
    // path in use until it has been refilled, after which the constant gain below is equal to what
    // the line would give.
    if (clipDriveSmoother.isSmoothing() || clipDriveSettling > 0)
    {
        const int size = (int) clipDriveDelayLine.size();
        const int delay = juce::jlimit (0, size - 1, clipDriveDelay);
        for (int j = 0; j < count; ++j)
        {
            clipDriveDelayLine[(size_t) clipDriveDelayWrite] = clipDriveSmoother.getNextValue();
            // Read after the write, so a delay of 0 returns the gain just stored. Adding size
            // keeps the index positive: size 8, write position 1 and delay 3 read slot 6.
            const float g = clipDriveDelayLine[(size_t) ((clipDriveDelayWrite - delay + size) % size)];
            clipDriveDelayWrite = (clipDriveDelayWrite + 1) % size;
            clipDriveSettling = clipDriveSmoother.isSmoothing() ? size : juce::jmax (0, clipDriveSettling - 1);
            for (int i = 0; i < channels; ++i)
                block[i][j] *= g;
        }
    }
    else if (const float g = clipDriveSmoother.getCurrentValue(); g != 1.0f)
    {
        for (int i = 0; i < channels; ++i)
            juce::FloatVectorOperations::multiply (block[i], g, count);
    }

    // The drive gain above still applies when the clipper is off.
    if (asymClipper.isOff())
        return;

    for (int i = 0; i < channels; ++i)
    {
        float* x = block[i];
        float peak = 0.0f;
        for (int j = 0; j < count; ++j)
        {
            float reduction = 0.0f;
            x[j] = asymClipper.processSample (x[j], reduction);
            peak = juce::jmax (peak, reduction);
        }
        // The editor reads and zeroes the peak; a lost raise only shortens what it shows.
        if (peak > clipGrPeak[i].load (std::memory_order_relaxed))
            clipGrPeak[i].store (peak, std::memory_order_relaxed);
    }
}

//==============================================================================
void LumoraProcessor::processDcBlocker (juce::AudioBuffer<float>& chunk)
{
    applyDcBlocker (chunk, chunk.getNumSamples(), juce::jmin (chunk.getNumChannels(), 2));
}

// First-order high-pass: the difference of neighbouring inputs plus p times the last output.
// During settling the pole glides linearly from the fast value to the normal one, so an offset
// dies away quickly before the corner drops to 2 Hz.
void LumoraProcessor::applyDcBlocker (juce::AudioBuffer<float>& buffer, int n, int channels)
{
    // Taken once before the loop and counted down after it, so both channels follow the same
    // glide.
    const int settle = dcSettleRemaining;
    const double glide = dcSettleLength > 0 ? (dcFastPole - dcPole) / dcSettleLength : 0.0;
    for (int c = 0; c < channels; ++c)
    {
        // The equaliser's high-pass already removes DC on this channel.
        if (eq.highPassLive (c))
        {
            // Empty state lets this blocker start afresh when the equaliser's high-pass is no
            // longer live.
            dcX1[c] = dcY1[c] = 0.0;
            continue;
        }
        float* x = buffer.getWritePointer (c);
        double x1 = dcX1[c], y1 = dcY1[c];
        for (int i = 0; i < n; ++i)
        {
            const double p = i < settle ? dcPole + (settle - i) * glide : dcPole;
            const double in = x[i];
            const double y = in - x1 + p * y1;
            x1 = in;
            y1 = y;
            x[i] = (float) y;
        }
        // An overflow handed over by a stage before would otherwise stay in the state for good.
        const bool settled = std::isfinite (x1) && std::isfinite (y1);
        dcX1[c] = settled ? x1 : 0.0;
        dcY1[c] = settled ? y1 : 0.0;
    }
    // Subtracting no more than what remains stops the counter at 0.
    dcSettleRemaining -= juce::jmin (n, dcSettleRemaining);
}

} // namespace velkon
