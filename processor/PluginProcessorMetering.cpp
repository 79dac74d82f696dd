/*
 * Measures levels on the audio path and hands results to other threads. Meter pairs and the two
 * sample rings are published through atomics. A calibration is a state machine in measState: 0
 * idle, 1 summing, 2 waiting for its result to be taken. A start sets target and kind and then
 * state 1; the input and output accumulators fill measSums, and the output one counts samples and
 * moves on to 2. For a chunk the input accumulator has to run first, because it carries out the
 * requested reset. Finalizing turns the sums into a decibel correction applied by a posted
 * callback.
 */
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace velkon
{

void LumoraProcessor::designKWeighting (double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    // A host may run at any rate: a corner at or above half of it is no filter (and the framework
    // asserts), so it stays just below.
    const auto belowNyquist = [sampleRate] (double hz) { return std::min (hz, 0.49 * sampleRate); };
    for (int chain = 0; chain < 4; ++chain)
    {
        kWeighting[2 * chain].coefficients = Coefficients::makeHighShelf (sampleRate, belowNyquist (1500.0), 0.707107,
                                                                          1.5848931924611136);
        kWeighting[2 * chain + 1].coefficients = Coefficients::makeHighPass (sampleRate, belowNyquist (60.0), 0.5);
        kWeighting[2 * chain].reset();
        kWeighting[2 * chain + 1].reset();
    }
}

void LumoraProcessor::resetMeters()
{
    // The mean square follows with a time constant of 0.1 s, about 0.000208 per sample at 48 kHz.
    // The peak falls by a factor of ten, or 20 dB, per second.
    meterCoeff = 1.0 - std::exp (-10.0 / hostSampleRate);
    peakDecay = (float) std::pow (10.0, -1.0 / hostSampleRate);
    peakHoldSamples = 0;
    for (auto* m : { &inputMeter, &outputMeter })
        for (int c = 0; c < 2; ++c)
        {
            m->meanSquare[c] = 1e-10;
            m->heldPeak[c] = 0.0f;
            m->holdCount[c] = 0;
            m->rmsDb[c].store (-80.0f, std::memory_order_relaxed);
            m->peakDb[c].store (-80.0f, std::memory_order_relaxed);
        }
}

void LumoraProcessor::updateMeterPair (const float* left, const float* right, int n, MeterPair& m)
{
    const float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        const float* x = channels[c];
        double ms = m.meanSquare[c];
        float blockPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // One-pole average of the squared signal, kept in double so that tiny steps still
            // register.
            ms += ((double) x[i] * x[i] - ms) * meterCoeff;
            blockPeak = juce::jmax (blockPeak, std::abs (x[i]));
        }
        // The average feeds back into itself, so one infinite or NaN sample would stay in it; it
        // restarts from the floor instead.
        if (! std::isfinite (ms))
            ms = 1e-10;
        m.meanSquare[c] = ms;
        // A full-scale sine has a mean square of 0.5, so doubling it makes that sine read 0 dB.
        // The tiny offset keeps the logarithm finite at zero.
        m.rmsDb[c].store ((float) (10.0 * std::log10 (2.0 * ms + 1e-100)), std::memory_order_relaxed);

        float& held = m.heldPeak[c];
        // An equal peak also restarts the hold. An infinite one lands here too and sets the held
        // value to zero, which keeps it finite.
        if (! (blockPeak < held))
        {
            held = std::isfinite (blockPeak) ? blockPeak : 0.0f;
            m.holdCount[c] = peakHoldSamples;
        }
        else if (m.holdCount[c] < 1)
        {
            // Raising the per-sample factor to n makes the fall independent of block size: 480
            // samples at 48 kHz lose 0.2 dB. The result does not drop below the peak of this
            // block.
            held = juce::jmax (held * std::pow (peakDecay, (float) n), blockPeak);
        }
        else
        {
            m.holdCount[c] -= n;
        }
        m.peakDb[c].store (held > 1e-7f ? 20.0f * std::log10 (held) : -80.0f, std::memory_order_relaxed);
    }
}

//==============================================================================
void LumoraProcessor::writeFftRing (float* ring, std::atomic<int>& writeIndex, const juce::AudioBuffer<float>& buffer,
                                    int n, int channels, int source) noexcept
{
    const float* a = buffer.getReadPointer (0);
    const float* b = channels > 1 ? buffer.getReadPointer (1) : a;
    int w = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        float s = a[i];
        if (channels > 1 && source == 1)
            s = b[i];
        else if (channels > 1 && source == 2)
            s = (a[i] + b[i]) * 0.5f;
        ring[w] = s;
        // Wrapping by mask needs fftRingSize to be a power of two.
        w = (w + 1) & (fftRingSize - 1);
    }
    // The release store pairs with the acquire load in the getters, so a reader that sees this
    // index also sees the samples written before it.
    writeIndex.store (w, std::memory_order_release);
}

// Copies the newest n samples, oldest first, ending just before writeIndex. The mask also wraps
// negative positions: in a ring of 8 with writeIndex 2 and n 4, it reads 6, 7, 0, 1. Where n
// exceeds the ring, the rest of dst stays untouched.
void LumoraProcessor::readFftRing (float* dst, int n, const float* ring, int writeIndex)
{
    n = juce::jlimit (0, fftRingSize, n);
    for (int i = 0; i < n; ++i)
        dst[i] = ring[(writeIndex - n + i) & (fftRingSize - 1)];
}

void LumoraProcessor::getFFTRingSamples (float* dst, int n) const
{
    readFftRing (dst, n, fftRingPre, fftWritePre.load (std::memory_order_acquire));
}

void LumoraProcessor::getFFTPostEQRingSamples (float* dst, int n) const
{
    readFftRing (dst, n, fftRingPost, fftWritePost.load (std::memory_order_acquire));
}

//==============================================================================
void LumoraProcessor::startRMSCal()
{
    if (measState.load() != 0)
        return;
    measTarget = (int) std::lround (3.0 * hostSampleRate);
    measKind = 1;
    // The state is stored last, so an audio thread that sees 1 also sees the target, the kind and
    // the reset request.
    measResetRequest.store (true);
    measState.store (1);
}

void LumoraProcessor::startLoudnessMatch()
{
    if (measState.load() != 0)
        return;
    measTarget = (int) std::lround (3.0 * hostSampleRate);
    measKind = 2;
    measResetRequest.store (true);
    measState.store (1);
}

void LumoraProcessor::cancelMeasurement()
{
    measState.store (0);
    measResetRequest.store (false);
    // A result may already be posted as a callback; the new epoch makes that callback give up.
    measEpoch.fetch_add (1);
}

void LumoraProcessor::cancelMeasurementOnAudioThread()
{
    // Nothing changes when idle, so a callback already posted by finalizeMeasurement keeps its
    // epoch and still applies.
    if (measState.exchange (0) != 0)
    {
        measResetRequest.store (false);
        measEpoch.fetch_add (1);
    }
}

void LumoraProcessor::accumulateMeasurementInput (const juce::AudioBuffer<float>& buffer, int n, int channels,
                                                  int state)
{
    if (state != 1)
        return;
    // The exchange consumes the request, so the sums and filters are cleared once, by the thread
    // that fills them.
    if (measResetRequest.exchange (false))
    {
        std::fill (std::begin (measSums), std::end (measSums), 0.0);
        measCount.store (0);
        for (auto& f : kWeighting)
            f.reset();
    }
    // Mono reads channel 0 twice; input and output sums double alike, so their ratio holds.
    const float* in[2] = { buffer.getReadPointer (0), buffer.getReadPointer (channels > 1 ? 1 : 0) };
    for (int c = 0; c < 2; ++c)
    {
        double raw = 0.0, weighted = 0.0;
        for (int i = 0; i < n; ++i)
            raw += (double) in[c][i] * in[c][i];
        if (measKind == 2)
            for (int i = 0; i < n; ++i)
            {
                const double y = kWeighting[2 * c + 1].processSample (kWeighting[2 * c].processSample (in[c][i]));
                weighted += y * y;
            }
        // Layout of measSums: 0 and 1 raw input, 2 and 3 weighted input, 4 and 5 weighted output.
        measSums[c] += raw;
        measSums[2 + c] += weighted;
    }
}

void LumoraProcessor::accumulateMeasurementOutput (const juce::AudioBuffer<float>& buffer, int n, int channels,
                                                   int state)
{
    if (state != 1)
        return;
    if (measKind == 2)
    {
        const float* out[2] = { buffer.getReadPointer (0), buffer.getReadPointer (channels > 1 ? 1 : 0) };
        for (int c = 0; c < 2; ++c)
        {
            double weighted = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double y =
                    kWeighting[4 + 2 * c + 1].processSample (kWeighting[4 + 2 * c].processSample (out[c][i]));
                weighted += y * y;
            }
            measSums[4 + c] += weighted;
        }
    }
    // A measurement restarted during this chunk starts counting at its own first chunk.
    if (measResetRequest.load())
        return;
    // fetch_add returns the old count, hence the second n. The last chunk may overshoot the
    // target, which is why the result divides by the real count.
    if (measCount.fetch_add (n) + n >= measTarget)
    {
        int expected = 1;
        // A cancel that has already set the state to 0 makes this exchange fail, and no result is
        // announced.
        if (measState.compare_exchange_strong (expected, 2))
            requestMessageThreadWork (workMeasurement);
    }
}

void LumoraProcessor::finalizeMeasurement()
{
    // Only a result that is still waiting is taken: a cancel or bypass in between wins.
    int expected = 2;
    if (! measState.compare_exchange_strong (expected, 0))
        return;

    const int count = measCount.load();
    if (count <= 0)
        return;
    const double c = (double) count;
    const int epoch = measEpoch.load();
    // The flag is copied into the callback and tested there before any member is touched.
    auto alive = aliveFlag;

    if (measKind == 2)
    {
        const double in = (measSums[2] + measSums[3]) / c;
        const double out = (measSums[4] + measSums[5]) / c;
        if (in > 1e-20 && out > 1e-20)
        {
            // The trim is the power ratio in dB: an output with four times the input's power gives
            // about -6 dB.
            const float g = (float) juce::jlimit (-36.0, 36.0, 10.0 * std::log10 (in / out));
            juce::MessageManager::callAsync (
                [this, alive, epoch, g]
                {
                    if (! alive->load() || measEpoch.load() != epoch)
                        return;
                    if (auto* p = apvts.getParameter ("outputTrim"))
                        p->setValueNotifyingHost (p->convertTo0to1 (g));
                });
        }
    }
    else if (measKind == 1)
    {
        // The louder channel decides. The threshold matches -70 dB on the meters' scale; anything
        // quieter leaves the gain alone.
        const double ms = juce::jmax (measSums[0] / c, measSums[1] / c);
        if (ms > 5e-8)
        {
            // Aims the input at -18 dB: a level of -30 dB gives +12 dB.
            const float v = (float) juce::jlimit (-36.0, 36.0, -10.0 * std::log10 (2.0 * ms + 1e-100) - 18.0);
            juce::MessageManager::callAsync (
                [this, alive, epoch, v]
                {
                    if (! alive->load() || measEpoch.load() != epoch)
                        return;
                    if (paramValue ("refCal") > 0.5f)
                    {
                        refCalInDb.store (v);
                        updateInputGainTarget();
                    }
                    else if (auto* p = apvts.getParameter ("inputTrim"))
                    {
                        p->setValueNotifyingHost (p->convertTo0to1 (v));
                    }
                    // The loudness match follows once the new input gain is set, so that it
                    // measures the signal with that gain requested.
                    if (measState.load() == 0)
                        startLoudnessMatch();
                });
        }
    }
}

} // namespace velkon
