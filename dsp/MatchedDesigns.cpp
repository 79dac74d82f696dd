/*
 * Turns corner, Q and gain into normalised filter coefficients, in two families. The shelf and
 * peak designs place the poles by impulse invariance and then solve the zeros so that the
 * magnitude meets the analogue curve at DC, Nyquist and the corner. The high-pass, low-pass and
 * all-pass writers build a first-order and a second-order section from the framework's designs.
 * Nothing is kept between calls, and unusable input yields identity sections.
 */
#include "MatchedDesigns.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace velkon
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double maxCornerRatio = 0.49;
constexpr double minCornerHz = 1.0;

bool positiveFinite (double v) noexcept { return std::isfinite (v) && v > 0.0; }

// Keeps a corner away from DC and Nyquist, where the designs divide by zero.
double limitCorner (double fc, double sampleRate) noexcept
{
    const double hi = maxCornerRatio * sampleRate;
    // At 48 kHz the range is 1 to 23520 Hz. The inner min keeps the lower bound from passing the
    // upper one at very low sample rates, which std::clamp does not permit.
    return std::clamp (fc, std::min (minCornerHz, hi), hi);
}

bool allFinite (const BiqCoeffs& b) noexcept
{
    return std::all_of (b.c, b.c + b.count, [] (float v) { return std::isfinite (v); });
}

struct Poles
{
    double a1, a2;
};

// Impulse invariance of a pole pair with damping z at digital frequency wp; damping above 1
// gives two real poles.
Poles impulseInvariantPoles (double z, double wp) noexcept
{
    const double c = z <= 1.0 ? std::cos (std::sqrt (1.0 - z * z) * wp)
                              : std::cosh (std::sqrt (z * z - 1.0) * wp);
    // The second value is the product of the two poles and stays below 1 for positive damping and
    // frequency.
    return { -2.0 * std::exp (-z * wp) * c, std::exp (-2.0 * z * wp) };
}

// Solves the zeros so that the section's squared magnitude equals h0 at DC, hn at Nyquist and
// hw at w, given the poles.
void matchZeros (BiqCoeffs& out, Poles p, double h0, double hn, double hw, double w) noexcept
{
    const double cw = std::cos (w), sw = std::sin (w);
    const double c2w = 2.0 * cw * cw - 1.0, s2w = 2.0 * sw * cw;

    const double p0 = (1.0 + p.a1 + p.a2) * (1.0 + p.a1 + p.a2);
    const double pn = (1.0 - p.a1 + p.a2) * (1.0 - p.a1 + p.a2);
    const double re = 1.0 + p.a1 * cw + p.a2 * c2w;
    const double im = p.a1 * sw + p.a2 * s2w;
    const double pw = re * re + im * im;

    // These are the numerator's values at z = 1 and z = -1, b0 + b1 + b2 and b0 - b1 + b2. Half
    // their sum is s = b0 + b2, and half their difference is b1.
    const double vD = std::sqrt (std::max (0.0, h0 * p0));
    const double vN = std::sqrt (std::max (0.0, hn * pn));
    const double s = 0.5 * (vD + vN);
    const double b1 = 0.5 * (vD - vN);
    const double t = hw * pw;

    // 2 cos 2w - 2 written as -4 sin^2 w: the same value without the cancellation at low w.
    const double d2 = (b1 * b1 + 2.0 * b1 * s * cw + s * s - t) / -(sw * sw) + s * s;
    // A negative d2 means no real zeros reach the target at w with these poles; d then becomes 0
    // and b0 equals b2.
    const double d = std::sqrt (std::max (0.0, d2));

    out = { { (float) (0.5 * (s + d)), (float) b1, (float) (0.5 * (s - d)), (float) p.a1, (float) p.a2 }, 5 };
    if (! allFinite (out))
        out = BiqCoeffs::identityBiquad();
}

template <size_t N>
BiqCoeffs normalised (const std::array<float, N>& v) noexcept
{
    static_assert (N == 4 || N == 6);
    // The framework lists the numerator first, so a0 sits at index 2 of b0 b1 a0 a1 and at index 3
    // of the six-value form. It is dropped after the division, which leaves 3 or 5 coefficients.
    constexpr size_t a0Index = N / 2;
    const float a0 = v[a0Index];
    const float k = std::abs (a0) <= FLT_MIN ? 0.0f : 1.0f / a0;

    BiqCoeffs out;
    out.count = (int) N - 1;
    int j = 0;
    for (size_t i = 0; i < N; ++i)
        if (i != a0Index)
            out.c[j++] = v[i] * k;
    for (; j < 5; ++j)
        out.c[j] = 0.0f;
    return out;
}

using Array = juce::dsp::IIR::ArrayCoefficients<float>;

// Common guard of the bilinear pairs: refuses bad input with identity sections, otherwise designs
// at the limited corner and falls back to identity if rounding still produced a non-finite value.
template <typename Design>
void writePair (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc, Design&& design) noexcept
{
    first = BiqCoeffs::identityFirstOrder();
    second = BiqCoeffs::identityBiquad();
    if (! positiveFinite (sampleRate) || ! positiveFinite (fc))
        return;

    const auto corner = (float) limitCorner ((double) fc, (double) sampleRate);
    BiqCoeffs f, s;
    design (f, s, (double) sampleRate, corner);
    // The two sections are accepted together or not at all, so a filter is never half designed.
    if (allFinite (f) && allFinite (s))
    {
        first = f;
        second = s;
    }
}
} // namespace

namespace vicanek
{
void shelfTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb, bool high) noexcept
{
    out = BiqCoeffs::identityBiquad();
    if (! positiveFinite (sampleRate) || ! positiveFinite (fc) || ! positiveFinite (q) || ! std::isfinite (gainDb))
        return;

    fc = limitCorner (fc, sampleRate);
    // The root is taken over 40 because the plateau's squared magnitude is a^4: at +12 dB a is
    // about 1.995, the plateau 15.85 and the corner a^2 = 3.98, which is half the gain in dB.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double sa = std::sqrt (a);
    const double qq = q * q;

    const double fp = high ? fc * sa : fc / sa;
    // The shift by sa can push the poles past the limit even when the corner is inside it: a high
    // shelf at 20 kHz with +12 dB asks for about 28.3 kHz and gets 23520 Hz at a 48 kHz rate.
    const double fpLimited = fp < 1.0 ? 1.0 : std::min (fp, maxCornerRatio * sampleRate);
    const Poles poles = impulseInvariantPoles (1.0 / (2.0 * q), twoPi * fpLimited / sampleRate);

    const auto magSq = [&] (double w) {
        const double w2 = w * w;
        if (high)
        {
            const double num = (a * w2 - 1.0) * (a * w2 - 1.0) + a * w2 / qq;
            const double den = (w2 - a) * (w2 - a) + a * w2 / qq;
            return a * a * num / den;
        }
        const double num = (a - w2) * (a - w2) + a * w2 / qq;
        const double den = (1.0 - a * w2) * (1.0 - a * w2) + a * w2 / qq;
        return a * a * num / den;
    };

    // magSq takes frequency relative to the corner, so Nyquist is 24 for a 1 kHz corner at 48 kHz.
    matchZeros (out, poles, magSq (0.0), magSq (sampleRate / (2.0 * fc)), magSq (1.0), twoPi * fc / sampleRate);
}

void peakTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb) noexcept
{
    out = BiqCoeffs::identityBiquad();
    if (! positiveFinite (sampleRate) || ! positiveFinite (fc) || ! positiveFinite (q) || ! std::isfinite (gainDb))
        return;

    fc = limitCorner (fc, sampleRate);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = twoPi * fc / sampleRate;
    // Boost narrows the poles and cut widens them: with q = 1, +12 dB gives a damping of about
    // 0.25 and -12 dB about 1.0.
    const Poles poles = impulseInvariantPoles (1.0 / (2.0 * a * q), w0);

    const auto magSq = [&] (double w) {
        const double d = (1.0 - w * w) * (1.0 - w * w);
        const double num = d + (a * w / q) * (a * w / q);
        const double den = d + (w / (a * q)) * (w / (a * q));
        return num / den;
    };

    // DC stays at unity, and a^4 is the value magSq takes at the centre.
    matchZeros (out, poles, 1.0, magSq (sampleRate / (2.0 * fc)), a * a * a * a, w0);
}
} // namespace vicanek

void writeHpfChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept
{
    writePair (first, second, sampleRate, fc, [] (BiqCoeffs& f, BiqCoeffs& s, double fs, float corner) {
        f = normalised (Array::makeFirstOrderHighPass (fs, corner));
        // A Q of 1 beside the first-order section at the same corner makes a third-order
        // Butterworth response, 18 dB per octave.
        s = normalised (Array::makeHighPass (fs, corner, 1.0f));
    });
}

void writeLpfChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept
{
    writePair (first, second, sampleRate, fc, [] (BiqCoeffs& f, BiqCoeffs& s, double fs, float corner) {
        f = normalised (Array::makeFirstOrderLowPass (fs, corner));
        s = normalised (Array::makeLowPass (fs, corner, 1.0f));
    });
}

// Shares corner and Q with the high-pass and low-pass pairs and therefore their poles, but changes
// only the phase.
void writeAllPassChannel (BiqCoeffs& first, BiqCoeffs& second, float sampleRate, float fc) noexcept
{
    writePair (first, second, sampleRate, fc, [] (BiqCoeffs& f, BiqCoeffs& s, double fs, float corner) {
        f = normalised (Array::makeFirstOrderAllPass (fs, corner));
        s = normalised (Array::makeAllPass (fs, corner, 1.0f));
    });
}

} // namespace velkon
