#pragma once

#include "MessagePump.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <vector>

namespace lumora_test
{
using velkon::LumoraProcessor;

inline void setParam (LumoraProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float param (const LumoraProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Runs the message thread until it has done everything the processor handed it (deferred parameter
// work, changes and measurement results from the audio thread, the latency report, engine loads and
// the switch they post) and the calls that work posted. A finished load posts its switch before it
// counts as done, so the load is asked about first.
inline bool settle (LumoraProcessor& p)
{
    return pumpUntil ([&p] { return ! p.engineLoadOutstanding() && ! p.messageWorkOutstanding(); })
           && drainPostedCalls();
}

inline void fillSine (juce::AudioBuffer<float>& b, double freq, float amp, double rate, long long start)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) (start + i) / rate));
}

// Feeds `seconds` of a sine through the processor in blocks; returns the output of channel 0.
inline std::vector<float> runSine (LumoraProcessor& p, double seconds, double freq, float amp, int block,
                                   long long& pos)
{
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    const long long total = (long long) (seconds * p.hostSampleRate);
    for (long long done = 0; done < total; done += block)
    {
        fillSine (b, freq, amp, p.hostSampleRate, pos);
        p.processBlock (b, midi);
        pos += block;
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    return out;
}

// Feeds a constant through the processor one block at a time; returns channel 0.
inline std::vector<float> runConstant (LumoraProcessor& p, int samples, int block, float value = 1.0f)
{
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, block);
        p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    return out;
}
} // namespace lumora_test
