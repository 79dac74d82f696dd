/*
 * Derives a bass-dependent term for each channel and adds it to the signal in place. A low-pass
 * feeds an envelope follower and a polarity that flips once per bass cycle; the squared envelope
 * times that polarity runs through four more low-passes before the amount scales it. The
 * constructor already prepares two channels at 48 kHz, and a later prepare redesigns the filters
 * and clears their state.
 */
#include "CoreHysteresis.h"

#include <algorithm>
#include <cmath>

namespace velkon
{

CoreHysteresis::CoreHysteresis()
{
    prepare (48000.0, 0, 2);
}

void CoreHysteresis::prepare (double sampleRate, int, int channels)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    numChannels = channels < 2 ? 1 : 2;

    // Below half of any rate a host may run at, where the framework's design holds.
    const auto lowPass = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, std::min (100.0, 0.49 * rate), 0.7071);
    for (auto& state : channelStates)
    {
        // The filters of both channels point to one reference-counted coefficient object; only
        // their delay states are separate.
        for (auto& filter : state.filters)
            filter.coefficients = lowPass;
        state.attack = 1.0 - std::exp (-33.333333333333336 / rate); // 30 ms
        state.release = 1.0 - std::exp (-4.0 / rate);               // 250 ms
        resetChannel (state);
    }
}

void CoreHysteresis::reset() noexcept
{
    for (auto& state : channelStates)
        resetChannel (state);
}

void CoreHysteresis::resetChannel (ChState& state) noexcept
{
    for (auto& filter : state.filters)
        filter.reset();
    state.envelope = 0.0;
    state.previousLow = 0.0;
    state.polarity = 1.0;
}

void CoreHysteresis::processBlock (juce::AudioBuffer<float>& buffer, const float* amount) noexcept
{
    const int channels = std::min (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        auto& s = channelStates[size_t (c)];
        auto& f = s.filters;
        float* data = buffer.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            const double x = data[i];
            // A single non-finite sample would otherwise poison the filter states until the
            // next reset.
            const double v = f[0].processSample (std::isfinite (x) ? x : 0.0);

            const double level = std::abs (v);
            s.envelope += (level - s.envelope) * (level > s.envelope ? s.attack : s.release);

            // Zero counts as not positive, so the first positive sample after a reset flips the
            // polarity to -1.
            if (v > 0.0 && ! (s.previousLow > 0.0))
                s.polarity = -s.polarity;
            s.previousLow = v;

            // An envelope of 0.5 gives 0.225 with alternating sign; a 50 Hz tone flips it every 20
            // ms, which makes a 25 Hz square wave.
            const double term = s.envelope * s.envelope * 0.9 * s.polarity;
            const double w = f[4].processSample (f[3].processSample (f[2].processSample (f[1].processSample (term))));
            data[i] = float (double (amount[i]) * w + x);
        }
    }
}

} // namespace velkon
