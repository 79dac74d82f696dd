/*
 * Builds the JUCE ranges that map a control's 0 to 1 travel to frequencies or gains, either swept
 * or landing on fixed stops. The frequency ranges copy their tables into the conversion lambdas
 * and use StepTable in both directions. The step flag is kept as a pointer and read at each
 * conversion from position to value, so switching it needs no new range, but the flag must outlive
 * the range. Conversion from value to position ignores the flag.
 */
#include "StepRanges.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velkon
{
namespace
{
constexpr int kMaxEntries = 64;

// Table copies live inside the conversion lambdas so they never allocate when called.
struct StepTable
{
    std::array<double, kMaxEntries> hz {};
    int count = 0;

    // Entries past kMaxEntries are dropped and a negative count becomes 0. The conversions work on
    // segments between neighbours and take the logarithm of their ratio, so they need at least two
    // entries, positive and ascending.
    StepTable (const float* table, int n)
    {
        count = std::clamp (n, 0, kMaxEntries);
        for (int i = 0; i < count; ++i)
            hz[(size_t) i] = (double) table[i];
    }

    // Sweep between entries: equal travel per segment, logarithmic within it.
    double fromPosition (double p) const
    {
        const double q = (count - 1) * p;
        // With entries 20, 30, 60, 100 and 200, p = 0.375 gives q = 1.5: segment 1, half way, 30 *
        // 2^0.5 or about 42.4. At p = 1 the clamp keeps the last segment, f becomes 1 and the
        // result is 200.
        const int i = std::clamp ((int) std::floor (q), 0, count - 2);
        const double f = q - i;
        return hz[(size_t) i] * std::pow (hz[(size_t) i + 1] / hz[(size_t) i], f);
    }

    // Inverse of fromPosition: in the same table 42.4 lies in segment 1 at about 0.5, and 1.5 / 4
    // gives 0.375 back. Values outside the table take the nearer end.
    double toPosition (double v) const
    {
        if (v <= hz[0])
            return 0.0;
        if (v >= hz[(size_t) count - 1])
            return 1.0;
        int i = 0;
        while (i < count - 2 && hz[(size_t) i + 1] < v)
            ++i;
        return (i + std::log (v / hz[(size_t) i]) / std::log (hz[(size_t) i + 1] / hz[(size_t) i])) / (count - 1);
    }

    // The earlier entry wins a tie.
    double nearest (double v) const
    {
        // Distance is measured in hertz, not in travel: between 30 and 60 the choice changes at
        // 45, although half way in travel is about 42.4.
        double best = hz[0];
        for (int i = 1; i < count; ++i)
            if (std::abs (hz[(size_t) i] - v) < std::abs (best - v))
                best = hz[(size_t) i];
        return best;
    }
};

// A NaN position counts as the start of the travel, so no NaN ever indexes a table.
double clampPosition (double p)
{
    return p > 0.0 ? std::min (p, 1.0) : 0.0;
}

// A null flag means the range never steps.
bool flagSet (const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load (std::memory_order_relaxed);
}

// Keeps two decimals below 10, one below 100 and none above: 7.126 becomes 7.13, 45.67 becomes
// 45.7 and 1234.6 becomes 1235.
double snapFrequency (double v)
{
    if (v < 10.0)
        return std::round (v * 100.0) / 100.0;
    if (v < 100.0)
        return std::round (v * 10.0) / 10.0;
    return std::round (v);
}
} // namespace

template <typename T>
juce::NormalisableRange<T> makeStepFreqRange (const float* table, int numEntries,
                                              const std::atomic<bool>* stepFlag)
{
    const StepTable t (table, numEntries);
    const T start = (T) t.hz[0];

    juce::NormalisableRange<T> range (
        start, (T) t.hz[(size_t) t.count - 1],
        [t, stepFlag] (T, T, T p)
        {
            const double v = t.fromPosition (clampPosition ((double) p));
            return (T) (flagSet (stepFlag) ? t.nearest (v) : v);
        },
        [t] (T, T, T v) { return std::isnan ((double) v) ? (T) 0 : (T) t.toPosition ((double) v); },
        [start] (T, T, T v) { return std::isnan ((double) v) ? start : (T) snapFrequency ((double) v); });
    // There is no fixed interval, since the rounding in the snap lambda depends on the size of the
    // value.
    range.interval = 0;
    return range;
}

template <typename T>
juce::NormalisableRange<T> makeOffStepFreqRange (T start, T end, std::vector<float> steps, T offValue,
                                                 bool offAtTop, const std::atomic<bool>* stepFlag)
{
    const StepTable s (steps.data(), (int) steps.size());
    // While stepping, the entry next to the Off end is not a stop of its own: it only anchors the sweep.
    std::vector<float> snapSteps (steps);
    // With Off at the bottom and steps 20, 30 and 60, the stops are 30 and 60, while the sweep
    // still starts from 20.
    if (! snapSteps.empty())
        snapSteps.erase (offAtTop ? snapSteps.end() - 1 : snapSteps.begin());
    const StepTable snapList (snapSteps.data(), (int) snapSteps.size());
    const double off = (double) offValue;
    const int m = s.count - 1;

    juce::NormalisableRange<T> range (
        start, end,
        [s, snapList, off, offAtTop, stepFlag] (T, T, T p)
        {
            const double pc = clampPosition ((double) p);
            // Only the very end of the travel is Off; every other position yields a frequency.
            if (offAtTop ? pc >= 1.0 : pc <= 0.0)
                return (T) off;
            const double v = s.fromPosition (pc);
            return (T) (flagSet (stepFlag) && snapList.count > 0 ? snapList.nearest (v) : v);
        },
        [s, off, offAtTop, m] (T, T, T value)
        {
            const double v = (double) value;
            if (std::isnan (v))
                return (T) 0;
            if (offAtTop)
            {
                // Off has to be tested before the last table entry, because a value at Off passes
                // that test too.
                if (v >= off)
                    return (T) 1;
                // A position of 1 would read back as Off, so the highest frequency sits just short
                // of it. The 0.000001 below does the same for the lowest frequency when Off is at
                // the bottom.
                if (v >= s.hz[(size_t) m])
                    return (T) 0.999999;
                if (v <= s.hz[0])
                    return (T) 0;
            }
            else
            {
                if (v <= 0.0)
                    return (T) 0;
                if (v <= s.hz[0])
                    return (T) 0.000001;
                if (v >= s.hz[(size_t) m])
                    return (T) 1;
            }
            return (T) s.toPosition (v);
        },
        [start] (T, T, T v) { return std::isnan ((double) v) ? start : (T) snapFrequency ((double) v); });
    range.interval = 0;
    return range;
}

juce::NormalisableRange<float> makeGridGainRange (float low, float high, float grid, float interval,
                                                  const std::atomic<bool>* stepFlag)
{
    juce::NormalisableRange<float> range (
        low, high,
        [grid, stepFlag] (float a, float b, float p)
        {
            float v = a + (float) clampPosition ((double) p) * (b - a);
            // The grid counts from 0, not from the low end: from -12 to 12 with a grid of 3, p =
            // 0.7 gives 4.8, which lands on 6. The clamp matters when an end is off the grid: with
            // a high of 11, the top would round to 12.
            if (flagSet (stepFlag))
                v = std::clamp (std::round (v / grid) * grid, a, b);
            return v;
        },
        [] (float a, float b, float v)
        {
            const float p = (v - a) / (b - a);
            // The comparison is false for NaN, so a NaN value gives position 0.
            return p > 0.0f ? std::min (p, 1.0f) : 0.0f;
        });
    // This range has no snap lambda, so JUCE rounds values to this interval itself, whether or not
    // the flag is set.
    range.interval = interval;
    return range;
}

// Taking the array by reference makes the compiler refuse a table of any other length.
juce::NormalisableRange<double> makeStepFreqRangeD (const float (&table)[5])
{
    return makeStepFreqRange<double> (table, 5, nullptr);
}

// The template bodies are visible only here, so other files can link just these types; a further
// type needs its own line.
template juce::NormalisableRange<float> makeStepFreqRange<float> (const float*, int, const std::atomic<bool>*);
template juce::NormalisableRange<double> makeStepFreqRange<double> (const float*, int, const std::atomic<bool>*);
template juce::NormalisableRange<float> makeOffStepFreqRange<float> (float, float, std::vector<float>, float, bool,
                                                                     const std::atomic<bool>*);
template juce::NormalisableRange<double> makeOffStepFreqRange<double> (double, double, std::vector<float>, double,
                                                                       bool, const std::atomic<bool>*);

} // namespace velkon
