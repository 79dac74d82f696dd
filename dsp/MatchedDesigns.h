#pragma once

namespace velkon
{

// One filter section, already divided by a0: count 3 is first order [b0, b1, a1] (c[3], c[4] zero),
// count 5 a biquad [b0, b1, b2, a1, a2]. The layout is the coefficient array that
// juce::dsp::IIR::Coefficients<float> keeps, so a live filter takes the first count values as they are.
struct BiqCoeffs
{
    float c[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    int count = 5;

    static BiqCoeffs identityFirstOrder() noexcept { return { { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 3 }; }
    static BiqCoeffs identityBiquad() noexcept { return { { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 5 }; }
};

// Second-order shelves and peaks whose poles come from the analogue prototype by impulse
// invariance and whose zeros match the prototype's magnitude at DC, Nyquist and the band
// frequency, so nothing cramps near Nyquist. Computed in double, stored as float.
//
// Every design is pure and allocation-free. A non-finite or non-positive rate, frequency or Q, or
// a non-finite gain, yields a flat section; the frequency is kept inside [1 Hz, 0.49 fs] because
// the zero solution divides by (cos 2w - 1), which vanishes at DC and at Nyquist.
namespace vicanek
{
void shelfTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb, bool high) noexcept;
void peakTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb) noexcept;
} // namespace vicanek

// Third-order cut slopes: a first-order section and a Q 1.0 biquad at the same corner, bilinear
// designs in float. The corner is kept inside [1 Hz, 0.49 fs]; bad input gives identity sections.
void writeHpfChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept;
void writeLpfChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept;

// First- and second-order (Q 1.0) all-passes: the flat-magnitude stand-ins of a stage that is off.
void writeAllPassChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept;

} // namespace velkon
