/*
 * Equalises up to two channels with a cascade of first-order and biquad sections whose
 * coefficients come from measured tables. The setters turn knob values into designs and stage them
 * under coeffLock, then raise stagedDirty. At the start of a block the process methods adopt
 * whatever is staged, and each section glides from its current coefficients to the new target. The
 * section state in chains is touched without the lock, so prepare and reset must not overlap
 * processing. The response methods read only the staged side, so a curve can show a setting before
 * the audio has reached it.
 */
#include "CookbookEQ.h"

#include <algorithm>
#include <cmath>

namespace velkon
{
namespace
{
constexpr float allPassHz = 1000.0f;
// A shelf or peak band whose gain lies within this distance of 0 dB counts as off, and its section
// becomes a plain wire.
constexpr float activeGainDb = 1e-4f;
// The knob gain is scaled against this value: 16 dB asks for the whole measured plateau, 8 dB for
// half of it.
constexpr float knobFullScaleDb = 16.0f;
constexpr float shelfQ = 0.49f;
// Keeps a corner or centre just under half the sample rate: at 44100 Hz the limit is 21609 Hz.
constexpr float maxCornerRatio = 0.49f;

// Linear in log frequency between the measured values of neighbouring nominal steps; outside the
// steps the end values hold.
template <typename Value>
float interpolateSteps (const float (&steps)[5], float f, Value&& value) noexcept
{
    if (f <= steps[0])
        return value (0);
    if (f >= steps[4])
        return value (4);
    int k = 1;
    // The two returns above leave f strictly inside the table, so this search stops at index 4 at
    // the latest.
    while (f > steps[k])
        ++k;
    const float lo = value (k - 1);
    return lo + (value (k) - lo) * std::log (f / steps[k - 1]) / std::log (steps[k] / steps[k - 1]);
}

// A cut corner: between the measured steps as interpolateSteps; beyond them it moves, on a log scale,
// from the nearest measured corner to the knob's own value at the end of the knob's range, so it
// neither jumps where the table ends nor leaves the range's end points.
float cornerFromSteps (const float (&steps)[5], const float (&corners)[5], float knob, float lowEnd,
                       float highEnd) noexcept
{
    // Geometric blend: at x0 it gives y0 and at x1 it gives y1, with equal frequency ratios in x
    // giving equal ratios in y. With a low end of 5, a knob at 5 gives exactly 5, and one
    // approaching steps[0] approaches corners[0]. The arguments must be positive, since it takes
    // logarithms and ratios of them.
    const auto logBlend = [] (float x, float x0, float y0, float x1, float y1)
    { return y0 * std::pow (y1 / y0, std::log (x / x0) / std::log (x1 / x0)); };
    if (knob < steps[0])
        return logBlend (knob, lowEnd, lowEnd, steps[0], corners[0]);
    if (knob > steps[4])
        return logBlend (knob, steps[4], corners[4], highEnd, highEnd);
    return interpolateSteps (steps, knob, [&corners] (int k) { return corners[k]; });
}

bool allFinite (std::initializer_list<float> values) noexcept
{
    return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
}

// A section's target: the design while its band is on, a plain wire while it is off.
void targetOf (double (&t)[5], const BiqCoeffs& b, bool on) noexcept
{
    t[0] = 1.0;
    t[1] = t[2] = t[3] = t[4] = 0.0;
    if (! on)
        return;
    // First-order designs hold b0, b1, a1, while a section runs b0, b1, b2, a1, a2. The third
    // value therefore goes to slot 3, and slots 2 and 4 stay zero.
    if (b.count == 3)
    {
        t[0] = b.c[0];
        t[1] = b.c[1];
        t[3] = b.c[2];
        return;
    }
    std::copy (b.c, b.c + 5, t);
}

void glideTo (CookbookEQ::Section& s, const double (&t)[5], int length) noexcept
{
    // Adoption visits each section whenever anything was staged, so an unchanged target has to
    // leave a running glide alone instead of restarting it.
    if (std::equal (t, t + 5, s.target))
        return;
    for (int k = 0; k < 5; ++k)
    {
        s.target[k] = t[k];
        // A new target in mid-glide starts from the coefficients reached so far and takes the full
        // length again. Going from 0.5 to 1.0 over 100 samples gives a step of 0.005. The length
        // must be at least 1, which prepare ensures.
        s.step[k] = (t[k] - s.c[k]) / length;
    }
    s.glideRemaining = length;
}

// Ends a glide at its target at once. The target has to be set first, so this is called after
// glideTo.
void land (CookbookEQ::Section& s) noexcept
{
    std::copy (s.target, s.target + 5, s.c);
    s.glideRemaining = 0;
}

// A section that is not run passes its input unchanged: its history follows the signal, so that it
// can start again without a transient.
void follow (CookbookEQ::Section& s, const float* x, int n) noexcept
{
    if (n <= 0)
        return;
    // Input and output histories are equal because the section acts as a wire. A one-sample block
    // has no x[n - 2], so the previous x1 moves back instead; this must happen before x1 is
    // overwritten.
    s.x2 = s.y2 = n > 1 ? (double) x[n - 2] : s.x1;
    s.x1 = s.y1 = (double) x[n - 1];
}

// Outputs within 1e-20 of zero, and state values within 1e-8 of zero after each block, are
// flushed, so neither the recursion nor the float output ever decays into denormals.
void run (CookbookEQ::Section& s, float* x, int n) noexcept
{
    double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    int i = 0;
    // While a glide lasts, the coefficients move before each sample is computed. The rest of the
    // block runs in the second loop with constant coefficients, so a glide may end anywhere inside
    // a block or continue into the next one.
    for (; i < n && s.glideRemaining > 0; ++i)
    {
        for (int k = 0; k < 5; ++k)
            s.c[k] += s.step[k];
        // Copying the target on the last step removes the rounding error that the repeated
        // additions have built up.
        if (--s.glideRemaining == 0)
            std::copy (s.target, s.target + 5, s.c);
        const double in = x[i];
        double y = s.c[0] * in + s.c[1] * x1 + s.c[2] * x2 - s.c[3] * y1 - s.c[4] * y2;
        y = std::abs (y) < 1e-20 ? 0.0 : y;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        x[i] = (float) y;
    }
    // Read after the glide loop, so that these hold the landed values.
    const double b0 = s.c[0], b1 = s.c[1], b2 = s.c[2], a1 = s.c[3], a2 = s.c[4];
    for (; i < n; ++i)
    {
        const double in = x[i];
        double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y = std::abs (y) < 1e-20 ? 0.0 : y;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        x[i] = (float) y;
    }
    s.x1 = x1;
    s.x2 = x2;
    s.y1 = std::abs (y1) < 1e-8 ? 0.0 : y1;
    s.y2 = std::abs (y2) < 1e-8 ? 0.0 : y2;
}

// Magnitude of one section at w, given cos w and sin w; count 5 is a biquad, anything else first order.
double evalMag (const BiqCoeffs& b, double cw, double sw) noexcept
{
    double nr, ni, dr, di;
    if (b.count == 5)
    {
        // The double-angle formulas give cos 2w and sin 2w for the z^-2 terms without further
        // trigonometric calls. The response is evaluated at z^-1 = cos w - j sin w, hence the
        // negated imaginary parts.
        const double c2 = 2.0 * cw * cw - 1.0, s2 = 2.0 * sw * cw;
        nr = b.c[0] + b.c[1] * cw + b.c[2] * c2;
        ni = -(b.c[1] * sw + b.c[2] * s2);
        dr = 1.0 + b.c[3] * cw + b.c[4] * c2;
        di = -(b.c[3] * sw + b.c[4] * s2);
    }
    else
    {
        nr = b.c[0] + b.c[1] * cw;
        ni = -b.c[1] * sw;
        dr = 1.0 + b.c[2] * cw;
        di = -b.c[2] * sw;
    }
    // The floor on the denominator keeps a pole on or very near the unit circle from causing a
    // division by zero.
    return std::sqrt ((nr * nr + ni * ni) / std::max (1e-12, dr * dr + di * di));
}

float toDb (double magnitude) noexcept
{
    // The floor of 1e-6 bounds the result at -120 dB, so a perfect null never reaches log10 of
    // zero.
    return (float) (20.0 * std::log10 (std::max (1e-6, magnitude)));
}
} // namespace

CookbookEQ::CookbookEQ()
{
    for (auto& channel : staged)
        for (int s = 0; s < numStages; ++s)
            channel[s] = stageCount (s) == 3 ? BiqCoeffs::identityFirstOrder() : BiqCoeffs::identityBiquad();
}

// Adopts the new rate and channel count, clears the filter state and stages all-pass sections in
// place of the earlier designs. The band setters have to run again afterwards, since their
// coefficients depend on the rate. A rate that is not finite or not above 0 is ignored and the
// previous one stays. The block size is not used.
void CookbookEQ::prepare (double newSampleRate, int, int channels)
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = (float) newSampleRate;
    numChannels = juce::jlimit (1, 2, channels);

    // At least one sample, because glideTo divides by this length.
    glideLength = std::max (1, (int) std::lround (glideSeconds * sampleRate.load()));

    BiqCoeffs first, second;
    writeAllPassChannel (first, second, sampleRate.load(), allPassHz);

    for (auto& chain : chains)
        chain = ChainState();
    landAtOnce = true;

    const juce::ScopedLock sl (coeffLock);
    for (auto& channel : staged)
        for (int s = 0; s < numStages; ++s)
            channel[s] = stageCount (s) == 3 ? first : second;
}

// Clears the signal history but keeps the coefficients. The next block lands on its targets
// without a glide, as there is no earlier sound to join up with.
void CookbookEQ::reset()
{
    for (auto& chain : chains)
        for (auto& st : chain.stages)
            st.x1 = st.x2 = st.y1 = st.y2 = 0.0;
    landAtOnce = true;
}

int CookbookEQ::bandOfStage (int stage) noexcept
{
    switch (stage)
    {
        case hpf1:
        case hpf2: return bandHPF;
        case lpf1:
        case lpf2: return bandLPF;
        case lfShelf: return bandLF;
        case lmfPeak: return bandLMF;
        case hmfPeak: return bandHMF;
        default: return bandHF;
    }
}

// A negative ch writes both channels, 0 only the left and a positive one only the right;
// writeBandFlag follows the same rule. The caller must hold coeffLock.
void CookbookEQ::writeStaged (int ch, int stage, const BiqCoeffs& left, const BiqCoeffs& right) noexcept
{
    jassert (left.count == stageCount (stage) && right.count == stageCount (stage));
    if (ch <= 0)
        staged[0][stage] = left;
    if (ch != 0)
        staged[1][stage] = right;
}

void CookbookEQ::writeBandFlag (int ch, int band, bool on) noexcept
{
    if (ch <= 0)
        bandOnStaged[band][0] = on;
    if (ch != 0)
        bandOnStaged[band][1] = on;
}

float CookbookEQ::aeL (float left, float right, float amount) const noexcept
{
    const float mean = (left + right) * 0.5f;
    return mean + ((individualitySwap ? right : left) - mean) * amount * 0.25f;
}

float CookbookEQ::aeR (float left, float right, float amount) const noexcept
{
    const float mean = (left + right) * 0.5f;
    return mean + ((individualitySwap ? left : right) - mean) * amount * 0.25f;
}

void CookbookEQ::setHPF (float hz, int ch)
{
    static constexpr float L_FC[5] = { 33.1857f, 58.8148f, 106.9424f, 179.676f, 336.4874f };
    static constexpr float R_FC[5] = { 33.8499f, 60.7703f, 100.6668f, 185.307f, 347.7426f };

    // A bad channel or a value that is not finite leaves the previous setting in place.
    if (! validChannel (ch) || ! std::isfinite (hz))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    writeBandFlag (ch, bandHPF, hz > 0.0f);

    BiqCoeffs l1, l2, r1, r2;
    if (hz <= 0.0f)
    {
        // Off stages an all-pass pair, but the audio does not run it: targetOf replaces a band
        // that is off with a wire.
        writeAllPassChannel (l1, l2, fs, allPassHz);
        r1 = l1;
        r2 = l2;
    }
    else
    {
        // A positive knob value outside the range still switches the filter on, at the nearest
        // end: 2 Hz runs as 5 Hz.
        const float h = juce::jlimit (5.0f, 330.0f, hz);
        const float cornerL = cornerFromSteps (HPF_HZ, L_FC, h, 5.0f, 330.0f);
        const float cornerR = cornerFromSteps (HPF_HZ, R_FC, h, 5.0f, 330.0f);
        writeHpfChannel (l1, l2, fs, aeL (cornerL, cornerR, expansionAmount));
        writeHpfChannel (r1, r2, fs, aeR (cornerL, cornerR, expansionAmount));
    }
    writeStaged (ch, hpf1, l1, r1);
    writeStaged (ch, hpf2, l2, r2);
    stagedDirty = true;
}

void CookbookEQ::setLPF (float hz, int ch)
{
    static constexpr float L_FC[5] = { 3998.5f, 6063.1f, 7710.5f, 14099.7f, 17884.2f };
    static constexpr float R_FC[5] = { 4244.7f, 5839.6f, 8856.2f, 13683.2f, 16983.9f };

    if (! validChannel (ch) || ! std::isfinite (hz))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    // Both ends of the knob mean off. Between them the value is clamped to 3900..20000, so 22000
    // Hz runs as 20000 Hz and 24000 Hz switches the filter off.
    const bool on = hz > 100.0f && hz < 24000.0f;
    writeBandFlag (ch, bandLPF, on);

    BiqCoeffs l1, l2, r1, r2;
    if (! on)
    {
        writeAllPassChannel (l1, l2, fs, allPassHz);
        r1 = l1;
        r2 = l2;
    }
    else
    {
        const float h = juce::jlimit (3900.0f, 20000.0f, hz);
        const float cornerL = cornerFromSteps (LPF_HZ, L_FC, h, 3900.0f, 20000.0f);
        const float cornerR = cornerFromSteps (LPF_HZ, R_FC, h, 3900.0f, 20000.0f);
        writeLpfChannel (l1, l2, fs, aeL (cornerL, cornerR, expansionAmount));
        writeLpfChannel (r1, r2, fs, aeR (cornerL, cornerR, expansionAmount));
    }
    writeStaged (ch, lpf1, l1, r1);
    writeStaged (ch, lpf2, l2, r2);
    stagedDirty = true;
}

void CookbookEQ::setLF (float freq, float gainDb, float q, int ch)
{
    if (! validChannel (ch) || ! allFinite ({ freq, gainDb, q }))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    writeBandFlag (ch, bandLF, std::abs (gainDb) > activeGainDb);

    const float f = juce::jlimit (LF_HZ[0], LF_HZ[4], freq);
    // The table columns are cut left, cut right, boost left, boost right, so col picks the pair
    // and col + 1 its right channel. A gain of exactly 0 uses the boost pair.
    const int col = gainDb >= 0.0f ? 2 : 0;
    const float cornerL = interpolateSteps (LF_HZ, f, [col] (int k) { return lf_lut::CORNER[k][col]; });
    const float cornerR = interpolateSteps (LF_HZ, f, [col] (int k) { return lf_lut::CORNER[k][col + 1]; });
    const float plateauL = interpolateSteps (LF_HZ, f, [col] (int k) { return lf_lut::PLATEAU[k][col]; });
    const float plateauR = interpolateSteps (LF_HZ, f, [col] (int k) { return lf_lut::PLATEAU[k][col + 1]; });

    const float e = expansionAmount;
    const float shelf = digitalQ ? q : shelfQ;
    BiqCoeffs left, right;
    // The sign of the shelf comes from the knob alone, as the measured plateau enters by its
    // absolute value. A knob at -8 dB with a plateau of 15 asks for -7.5 dB.
    vicanek::shelfTo (left, fs, aeL (cornerL, cornerR, e), shelf,
                      gainDb / knobFullScaleDb * std::abs (aeL (plateauL, plateauR, e)), false);
    vicanek::shelfTo (right, fs, aeR (cornerL, cornerR, e), shelf,
                      gainDb / knobFullScaleDb * std::abs (aeR (plateauL, plateauR, e)), false);
    writeStaged (ch, lfShelf, left, right);
    stagedDirty = true;
}

void CookbookEQ::setHF (float freq, float gainDb, float q, int ch)
{
    if (! validChannel (ch) || ! allFinite ({ freq, gainDb, q }))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    writeBandFlag (ch, bandHF, std::abs (gainDb) > activeGainDb);

    const float f = juce::jlimit (HF_HZ[0], HF_HZ[4], freq);
    const int col = gainDb >= 0.0f ? 2 : 0;
    const float cornerL = interpolateSteps (HF_HZ, f, [col] (int k) { return hf_lut::CORNER[k][col]; });
    const float cornerR = interpolateSteps (HF_HZ, f, [col] (int k) { return hf_lut::CORNER[k][col + 1]; });
    const float plateauL = interpolateSteps (HF_HZ, f, [col] (int k) { return hf_lut::PLATEAU[k][col]; });
    const float plateauR = interpolateSteps (HF_HZ, f, [col] (int k) { return hf_lut::PLATEAU[k][col + 1]; });

    const float e = expansionAmount;
    const float shelf = digitalQ ? q : shelfQ;
    // Measured corners do not depend on the sample rate, so at a low host rate they could pass
    // half of it. The cap applies after the channel spread, to the value that is really used.
    const float maxCorner = maxCornerRatio * fs;
    BiqCoeffs left, right;
    vicanek::shelfTo (left, fs, std::min (aeL (cornerL, cornerR, e), maxCorner), shelf,
                      gainDb / knobFullScaleDb * std::abs (aeL (plateauL, plateauR, e)), true);
    vicanek::shelfTo (right, fs, std::min (aeR (cornerL, cornerR, e), maxCorner), shelf,
                      gainDb / knobFullScaleDb * std::abs (aeR (plateauL, plateauR, e)), true);
    writeStaged (ch, hfShelf, left, right);
    stagedDirty = true;
}

void CookbookEQ::setLMF (float freq, float gainDb, float q, int ch)
{
    if (! validChannel (ch) || ! allFinite ({ freq, gainDb, q }))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    writeBandFlag (ch, bandLMF, std::abs (gainDb) > activeGainDb);

    // The knob values are clamped for the table lookup only. digitalF, digitalQ and digitalG each
    // pass the knob's own value to the design in place of the measured one.
    const PeakCell cell = interpolatePeakCell<3> (juce::jlimit (40.0f, 1200.0f, freq), juce::jlimit (0.2f, 1.2f, q),
                                                  lmf_lut::FREQ_GRID, PEAK_Q_GRID,
                                                  gainDb >= 0.0f ? lmf_lut::BOOST : lmf_lut::CUT);
    const float e = expansionAmount;
    BiqCoeffs left, right;
    vicanek::peakTo (left, fs, digitalF ? freq : aeL (cell.fcL, cell.fcR, e), digitalQ ? q : aeL (cell.qL, cell.qR, e),
                     digitalG ? gainDb : gainDb / knobFullScaleDb * std::abs (aeL (cell.gainL, cell.gainR, e)));
    vicanek::peakTo (right, fs, digitalF ? freq : aeR (cell.fcL, cell.fcR, e), digitalQ ? q : aeR (cell.qL, cell.qR, e),
                     digitalG ? gainDb : gainDb / knobFullScaleDb * std::abs (aeR (cell.gainL, cell.gainR, e)));
    writeStaged (ch, lmfPeak, left, right);
    stagedDirty = true;
}

void CookbookEQ::setHMF (float freq, float gainDb, float q, int ch)
{
    if (! validChannel (ch) || ! allFinite ({ freq, gainDb, q }))
        return;

    const juce::ScopedLock sl (coeffLock);
    const float fs = sampleRate.load();
    writeBandFlag (ch, bandHMF, std::abs (gainDb) > activeGainDb);

    const PeakCell cell = interpolatePeakCell<2> (juce::jlimit (600.0f, 18000.0f, freq), juce::jlimit (0.2f, 1.2f, q),
                                                  hmf_lut::FREQ_GRID, PEAK_Q_GRID,
                                                  gainDb >= 0.0f ? hmf_lut::BOOST : hmf_lut::CUT);
    const float e = expansionAmount;
    const float maxCentre = maxCornerRatio * fs;
    // The knob frequency bypasses the table when digitalF is set, so it gets its own limits here:
    // at least 20 Hz and at most maxCentre.
    const float knobCentre = std::max (20.0f, std::min (freq, maxCentre));
    BiqCoeffs left, right;
    vicanek::peakTo (left, fs, digitalF ? knobCentre : std::min (aeL (cell.fcL, cell.fcR, e), maxCentre),
                     digitalQ ? q : aeL (cell.qL, cell.qR, e),
                     digitalG ? gainDb : gainDb / knobFullScaleDb * std::abs (aeL (cell.gainL, cell.gainR, e)));
    vicanek::peakTo (right, fs, digitalF ? knobCentre : std::min (aeR (cell.fcL, cell.fcR, e), maxCentre),
                     digitalQ ? q : aeR (cell.qL, cell.qR, e),
                     digitalG ? gainDb : gainDb / knobFullScaleDb * std::abs (aeR (cell.gainL, cell.gainR, e)));
    writeStaged (ch, hmfPeak, left, right);
    stagedDirty = true;
}

void CookbookEQ::setEQIn (bool on, int ch)
{
    const juce::ScopedLock sl (coeffLock);
    if (ch <= 0)
        eqInStaged[0] = on;
    if (ch != 0)
        eqInStaged[1] = on;
    stagedDirty = true;
}

// Stores the amount, clamped to 0..1, for the setters to use. Bands already staged keep their old
// spread until their setter is called again, and nothing is marked dirty here.
void CookbookEQ::setAnalogExpansion (float amount)
{
    if (std::isnan (amount))
        return;

    const juce::ScopedLock sl (coeffLock);
    expansionAmount = amount < 0.0f ? 0.0f : std::min (1.0f, amount);
}

// The Q grid (0.2, 0.5, 1.2) is close to geometric, so a knob Q takes the same logarithmic
// position between its columns as a frequency does between its rows: Q 0.316 lies halfway
// between 0.2 and 0.5. A NaN falls to the first grid point.
CookbookEQ::GridPosition CookbookEQ::gridPosition (float v, const float* grid, int n) noexcept
{
    // At or beyond either end both indices name the same row and the fraction is 0, so a blend
    // returns that end cell unchanged.
    if (! (v > grid[0]))
        return { 0, 0, 0.0f };
    if (v >= grid[n - 1])
        return { n - 1, n - 1, 0.0f };
    int k = 1;
    while (v > grid[k])
        ++k;
    return { k - 1, k, std::log (v / grid[k - 1]) / std::log (grid[k] / grid[k - 1]) };
}

PeakCell CookbookEQ::blendCells (const PeakCell& a, const PeakCell& b, float t) noexcept
{
    // Centre frequencies blend geometrically, so halfway between 100 and 400 Hz lies 200 Hz. This
    // needs positive values; Q and gain blend linearly, which also works for zero or negative
    // gains.
    const auto geometric = [t] (float x, float y) { return x * std::pow (y / x, t); };
    const auto linear = [t] (float x, float y) { return x + (y - x) * t; };
    return { geometric (a.fcL, b.fcL), geometric (a.fcR, b.fcR), linear (a.qL, b.qL),
             linear (a.qR, b.qR),      linear (a.gainL, b.gainL), linear (a.gainR, b.gainR) };
}

// Moves the staged settings to the processing side. Both process methods call it, and after one
// has adopted a change the other finds stagedDirty cleared and goes on with the same glides.
void CookbookEQ::adoptStagedCoefficients() noexcept
{
    if (stagedDirty.load() && ! adoptionHeld)
    {
        if (adoptionMayWait)
            coeffLock.enter();
        // When waiting is allowed the lock is already held and tryEnter is skipped, so the single
        // exit below balances either path. When it is not allowed and a setter holds the lock,
        // stagedDirty stays set and a later block tries again.
        if (adoptionMayWait || coeffLock.tryEnter())
        {
            for (int c = 0; c < 2; ++c)
            {
                // EQ in changes only at a switch, while the road is silent: the channel lands at once.
                const bool landChannel = eqInStaged[c] != eqInLive[c];
                for (int s = 0; s < numStages; ++s)
                {
                    auto& section = chains[c].stages[(size_t) s];
                    double t[5];
                    targetOf (t, staged[c][s], bandOnStaged[bandOfStage (s)][c]);
                    glideTo (section, t, glideLength);
                    if (landChannel)
                        land (section);
                }
            }
            std::copy (&bandOnStaged[0][0], &bandOnStaged[0][0] + numBands * 2, &bandOnLive[0][0]);
            std::copy (eqInStaged, eqInStaged + 2, eqInLive);
            // Cleared while the lock is held, so a setter that comes next raises it again and its
            // change is not lost.
            stagedDirty = false;
            coeffLock.exit();
        }
    }

    // Comes after adoption so that targets taken over in this very block land too.
    if (landAtOnce)
    {
        for (auto& chain : chains)
            for (auto& section : chain.stages)
                land (section);
        landAtOnce = false;
    }
}

// Runs the stages from firstStage to lastStage inclusive, in place, each one fed by the one
// before.
void CookbookEQ::runStages (juce::AudioBuffer<float>& buffer, int channel, int firstStage, int lastStage) noexcept
{
    float* x = buffer.getWritePointer (channel);
    const int n = buffer.getNumSamples();
    for (int s = firstStage; s <= lastStage; ++s)
    {
        auto& section = chains[channel].stages[(size_t) s];
        // A band that has just been switched off keeps running until its glide to a wire ends,
        // which avoids a jump. With EQ out no section runs, and each one only follows the signal.
        if (eqInLive[channel] && (bandOnLive[bandOfStage (s)][channel] || section.glideRemaining > 0))
            run (section, x, n);
        else
            follow (section, x, n);
    }
}

void CookbookEQ::processMain (juce::AudioBuffer<float>& buffer) noexcept
{
    adoptStagedCoefficients();
    const int channels = std::min (buffer.getNumChannels(), 2);
    for (int c = 0; c < channels; ++c)
        runStages (buffer, c, lfShelf, hfShelf);
}

void CookbookEQ::processHPFLPF (juce::AudioBuffer<float>& buffer) noexcept
{
    adoptStagedCoefficients();
    const int channels = std::min (buffer.getNumChannels(), 2);
    for (int c = 0; c < channels; ++c)
    {
        runStages (buffer, c, hpf1, hpf2);
        runStages (buffer, c, lpf1, lpf2);
    }
}

// Copies one channel's staged state under the lock, so a whole curve can be worked out from one
// consistent setting without holding up the setters or the audio.
CookbookEQ::ResponseSnapshot CookbookEQ::snapshotResponse (int ch) const
{
    const int c = ch > 0 ? 1 : 0;
    ResponseSnapshot snap;
    {
        const juce::ScopedLock sl (coeffLock);
        std::copy (staged[c], staged[c] + numStages, snap.stage);
        snap.hpfOn = bandOnStaged[bandHPF][c];
        snap.lpfOn = bandOnStaged[bandLPF][c];
        snap.eqIn = eqInStaged[c];
    }
    snap.sampleRate = sampleRate.load();
    return snap;
}

float CookbookEQ::evalResponseDb (const ResponseSnapshot& snapshot, float hz) noexcept
{
    if (! snapshot.eqIn)
        return 0.0f;

    const double w = juce::MathConstants<double>::twoPi * (double) hz / (double) snapshot.sampleRate;
    const double cw = std::cos (w), sw = std::sin (w);
    const auto mag = [&] (int s) { return evalMag (snapshot.stage[s], cw, sw); };

    double m = 1.0;
    // The cuts count only while they are on. The shelves and peaks are always multiplied in, as
    // the snapshot carries no flags for them.
    if (snapshot.hpfOn)
        m = mag (hpf1) * mag (hpf2);
    m *= mag (lfShelf) * mag (lmfPeak) * mag (hmfPeak) * mag (hfShelf);
    if (snapshot.lpfOn)
        m *= mag (lpf1) * mag (lpf2);
    return toDb (m);
}

void CookbookEQ::computeFreqResponse (float* outDb, const float* freqs, int n, int ch) const
{
    const ResponseSnapshot snap = snapshotResponse (ch);
    for (int i = 0; i < n; ++i)
        outDb[i] = evalResponseDb (snap, freqs[i]);
}

// The same calculation limited to the two cut filters, with its own copy of the staged values. It
// gives a flat 0 dB when EQ is out or both cuts are off.
void CookbookEQ::computeCutResponse (float* outDb, const float* freqs, int n, int ch) const
{
    const int c = ch > 0 ? 1 : 0;
    BiqCoeffs h1, h2, l1, l2;
    bool hpfOn, lpfOn, eqIn;
    {
        const juce::ScopedLock sl (coeffLock);
        h1 = staged[c][hpf1];
        h2 = staged[c][hpf2];
        l1 = staged[c][lpf1];
        l2 = staged[c][lpf2];
        hpfOn = bandOnStaged[bandHPF][c];
        lpfOn = bandOnStaged[bandLPF][c];
        eqIn = eqInStaged[c];
    }

    if (! eqIn || ! (hpfOn || lpfOn))
    {
        // The maximum with 0 keeps a negative n from forming an end pointer before outDb.
        std::fill (outDb, outDb + std::max (0, n), 0.0f);
        return;
    }

    const double fs = (double) sampleRate.load();
    for (int i = 0; i < n; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * (double) freqs[i] / fs;
        const double cw = std::cos (w), sw = std::sin (w);
        double m = 1.0;
        if (hpfOn)
            m *= evalMag (h1, cw, sw) * evalMag (h2, cw, sw);
        if (lpfOn)
            m *= evalMag (l1, cw, sw) * evalMag (l2, cw, sw);
        outDb[i] = toDb (m);
    }
}

} // namespace velkon
