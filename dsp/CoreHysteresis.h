#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace velkon
{

// Low-frequency colouring of a transformer core: a term that exists only below about 100 Hz,
// grows with the square of the low-frequency level and changes polarity at every upward zero
// crossing of the low-passed signal, so it sits at half the frequency of the dominant bass tone.
class CoreHysteresis
{
public:
    CoreHysteresis();

    // Designs the filters for the rate and clears all state; channels is clamped to 1..2. The
    // only place that allocates.
    void prepare (double sampleRate, int maxBlock, int channels);

    void reset() noexcept;

    // Adds amount[n] x the generated term to the first min(channels, buffer channels) channels
    // in place; amount holds one value per sample, shared by the channels. The filters run even
    // while the amount is 0, so raising it later starts from a settled state.
    void processBlock (juce::AudioBuffer<float>& buffer, const float* amount) noexcept;

private:
    using Filter = juce::dsp::IIR::Filter<double>;

    struct ChState
    {
        // [0] low-passes the input; [1] to [4] form the eighth-order low-pass of the term.
        std::array<Filter, 5> filters;
        double envelope = 0.0;
        double previousLow = 0.0;
        double polarity = 1.0;
        double attack = 0.0;
        double release = 0.0;
    };

    void resetChannel (ChState& state) noexcept;

    double rate = 48000.0;
    int numChannels = 1;
    std::array<ChState, 2> channelStates;
};

} // namespace velkon
