#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace velkon
{

// Frequency range over a table of measured switch positions: equal travel per segment,
// logarithmic inside a segment, landing on table entries while *stepFlag is set.
template <typename T>
juce::NormalisableRange<T> makeStepFreqRange (const float* table, int numEntries,
                                              const std::atomic<bool>* stepFlag);

// Like makeStepFreqRange over `steps`, with an Off value owning one end of the travel
// (bottom for the high-pass, top for the low-pass).
template <typename T>
juce::NormalisableRange<T> makeOffStepFreqRange (T start, T end, std::vector<float> steps, T offValue,
                                                 bool offAtTop, const std::atomic<bool>* stepFlag);

// Linear gain range snapping to `grid` while *stepFlag is set.
juce::NormalisableRange<float> makeGridGainRange (float low, float high, float grid, float interval,
                                                  const std::atomic<bool>* stepFlag);

// Double-precision range over a five-entry table, never snapping.
juce::NormalisableRange<double> makeStepFreqRangeD (const float (&table)[5]);

} // namespace velkon
