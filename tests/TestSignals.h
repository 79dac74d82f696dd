#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace lumora_test
{

// Uniform noise in [-peak, peak) on every channel, the same for the same seed.
inline juce::AudioBuffer<float> noiseBuffer (int channels, int samples, int seed, float peak)
{
    juce::Random rng (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, peak * (2.0f * rng.nextFloat() - 1.0f));
    return b;
}

// Bit-for-bit equality of one channel of two buffers of equal length.
inline bool identicalChannel (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * (size_t) a.getNumSamples())
           == 0;
}

// Bit-for-bit equality of every channel of a (b holds at least as many).
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! identicalChannel (a, b, c))
            return false;
    return true;
}

} // namespace lumora_test
