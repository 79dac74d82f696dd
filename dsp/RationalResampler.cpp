/*
 * Resamples by L/M with a polyphase windowed-sinc filter. prepare() designs the prototype, deals
 * its taps out to L phases and sizes the buffers. filterBlock() then joins the saved history to
 * each block, computes only the outputs that fall inside it, and carries the history and the
 * fractional position into the next call. process() hands those outputs over directly, while
 * processPop() queues them in a ring buffer so that callers get fixed-size blocks. Both advance
 * the same stream state.
 */
#include "RationalResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkon
{

namespace
{
// Kaiser's empirical fit from stopband attenuation to window shape: 80 dB gives about 7.86, and
// below 21 dB the zero makes the window rectangular.
double kaiserBeta (double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * attenuationDb - 0.95874;
    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow (attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    return 0.0;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double x)
{
    const double q = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int i = 1; i <= 64; ++i)
    {
        term *= q / (double (i) * double (i));
        sum += term;
        // All terms are positive and the sum is at least 1, so a term this small no longer changes
        // a double.
        if (term < sum * 1e-18)
            break;
    }
    return sum;
}

constexpr double kPi = 3.14159265358979323846;
} // namespace

void RationalResampler::prepare (int L, int M, int tapsPerPhase, double attenuationDb, int channels,
                                 int maxBlockIn, int initialPhase, int prefill)
{
    up = std::max (1, L);
    down = std::max (1, M);
    taps = std::max (1, tapsPerPhase);
    numChannels = channels < 2 ? 1 : 2;
    maxBlock = std::max (1, maxBlockIn);
    startPhase = std::max (0, initialPhase);
    prefillCount = std::max (0, prefill);
    // Phase 0 gets taps + 1 coefficients, since the prototype has one tap more than L x taps;
    // rounding up lets the filter loop run in whole groups of eight. 32 taps give 33, padded to
    // 40.
    paddedTaps = (taps + 1 + 7) / 8 * 8;
    maxOutput = int (int64_t (maxBlock) * up / down) + 2;

    const double beta = kaiserBeta (attenuationDb);
    const double i0Beta = besselI0 (beta);
    const int length = up * taps; // prototype taps: length + 1
    const int centre = length / 2;
    // The larger factor puts the cutoff at the lower of the input and output Nyquist frequencies.
    // For 2/3 it is a sixth of the upsampled rate, which is a third of the input rate.
    const double d = double (std::max (up, down));

    coefficients.assign (size_t (up) * size_t (paddedTaps), 0.0f);
    for (int j = 0; j <= length; ++j)
    {
        const int u = j - centre;
        const double s = u == 0 ? 1.0 / d : std::sin (kPi * u / d) / (kPi * u);
        const double x = 2.0 * j / double (length) - 1.0;
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x)));
        // The factor up makes up for each phase holding only about 1/up of the prototype's sum,
        // which keeps the gain at DC near 1.
        const double h = w * s * up / i0Beta;

        // With up 2 and 4 taps (padded to 8), j = 7 is tap 3 of phase 1 and lands in slot 4, while
        // j = 8 is tap 4 of phase 0 in slot 3.
        const int p = j % up, k = j / up; // tap k of phase p multiplies the input k samples back
        coefficients[size_t (p) * size_t (paddedTaps) + size_t (paddedTaps - 1 - k)] = float (h);
    }

    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < numChannels;
        history[c].assign (used ? size_t (taps + 1) : 0, 0.0f);
        popScratch[c].assign (used ? size_t (maxOutput) : 0, 0.0f);
    }
    work.assign (size_t (paddedTaps + maxBlock), 0.0f);

    // A single block's output always fits, so dropping old samples on overflow never has to remove
    // more than the FIFO holds.
    fifoCapacity = int (int64_t (maxBlock) * up / down) + prefillCount + 6;
    for (int c = 0; c < 2; ++c)
        fifo[c].assign (c < numChannels ? size_t (fifoCapacity) : 0, 0.0f);

    reset();
}

void RationalResampler::reset() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        std::fill (history[c].begin(), history[c].end(), 0.0f);
        std::fill (fifo[c].begin(), fifo[c].end(), 0.0f);
    }
    phase = startPhase;
    // The FIFO was just zeroed, so marking the first prefillCount entries as filled is all the
    // prefill takes.
    fifoFill = std::min (prefillCount, fifoCapacity);
    fifoRead = 0;
    fifoWrite = fifoCapacity > 0 ? fifoFill % fifoCapacity : 0;
}

int RationalResampler::filterBlock (const float* const* in, int n, float* const* out) noexcept
{
    const int64_t end = int64_t (up) * n;
    // Counts the positions phase, phase + down, ... below end, rounding up. With up 2, down 3, n 4
    // and phase 0, end is 8 and the outputs sit at 0, 3 and 6.
    const int produced = phase < end ? int ((end - phase + down - 1) / down) : 0;
    const int pad = paddedTaps - (taps + 1);

    for (int c = 0; c < numChannels; ++c)
    {
        // The window: zeros where the padded taps are, the last taps + 1 inputs, then the block.
        float* w = work.data();
        std::memcpy (w + pad, history[c].data(), sizeof (float) * size_t (taps + 1));
        if (n > 0)
            std::memcpy (w + paddedTaps, in[c], sizeof (float) * size_t (n));

        int64_t t = phase;
        float* y = out[c];
        for (int o = 0; o < produced; ++o, t += down)
        {
            const int i = int (t / up); // input index within the block
            const float* coef = coefficients.data() + size_t (t % up) * size_t (paddedTaps);
            const float* x = w + i + 1; // paddedTaps inputs ending at input i

            float acc[8] = {};
            for (int m = 0; m < paddedTaps; m += 8)
                for (int l = 0; l < 8; ++l)
                    acc[l] += coef[m + l] * x[m + l];
            y[o] = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        }

        // Saved even when nothing was produced, because later outputs still need these inputs. For
        // a block shorter than the history, part of the old history is carried along.
        std::memcpy (history[c].data(), w + pad + n, sizeof (float) * size_t (taps + 1));
    }

    // Rebases the next position to the coming block: in the example above, 9 - 8 = 1. It stays
    // non-negative, also when a short block produces nothing and phase only drops by end.
    phase += int64_t (produced) * down - end;
    return produced;
}

int RationalResampler::process (const float* const* in, int n, float* const* out) noexcept
{
    if (maxBlock == 0 || n < 0 || n > maxBlock)
        return 0;
    return filterBlock (in, n, out);
}

bool RationalResampler::processPop (const float* const* in, int n, float* const* out, int want) noexcept
{
    want = std::max (0, want);
    const auto silence = [&] {
        for (int c = 0; c < numChannels; ++c)
            std::fill (out[c], out[c] + want, 0.0f);
        return false;
    };

    if (maxBlock == 0 || n < 0 || n > maxBlock)
        return silence();

    float* scratch[2] = { popScratch[0].data(), popScratch[1].data() };
    const int produced = filterBlock (in, n, scratch);

    // Room is made before writing, so fifoWrite stays equal to fifoRead + fifoFill modulo the
    // capacity.
    const int overflow = fifoFill + produced - fifoCapacity;
    if (overflow > 0)
    {
        fifoRead = (fifoRead + overflow) % fifoCapacity;
        fifoFill -= overflow;
    }

    const int firstPart = std::min (produced, fifoCapacity - fifoWrite);
    for (int c = 0; c < numChannels; ++c)
    {
        std::copy (scratch[c], scratch[c] + firstPart, fifo[c].data() + fifoWrite);
        std::copy (scratch[c] + firstPart, scratch[c] + produced, fifo[c].data());
    }
    fifoWrite = (fifoWrite + produced) % fifoCapacity;
    fifoFill += produced;

    // The new samples are already queued here, so a shortfall delays them rather than losing them.
    // A want above the capacity can never be met and always ends here.
    if (fifoFill < want)
        return silence();

    const int head = std::min (want, fifoCapacity - fifoRead);
    for (int c = 0; c < numChannels; ++c)
    {
        std::copy (fifo[c].data() + fifoRead, fifo[c].data() + fifoRead + head, out[c]);
        std::copy (fifo[c].data(), fifo[c].data() + (want - head), out[c] + head);
    }
    fifoRead = (fifoRead + want) % fifoCapacity;
    fifoFill -= want;
    return true;
}

} // namespace velkon
