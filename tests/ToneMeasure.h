#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace velkon::test
{

// Amplitude of the component at freq in x (n samples at rate), by one DFT bin. Exact for
// components that complete whole periods in the window.
inline double toneAmplitude (const float* x, int n, double freq, double rate)
{
    const double w = 2.0 * 3.14159265358979323846 * freq / rate;
    std::complex<double> acc;
    for (int i = 0; i < n; ++i)
        acc += double (x[i]) * std::polar (1.0, -w * i);
    return 2.0 * std::abs (acc) / n;
}

// Amplitudes of every DFT bin of x from 0 to n / 2 (bin k at k x rate / n).
inline std::vector<double> binAmplitudes (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> twiddle (n);
    for (size_t i = 0; i < n; ++i)
        twiddle[i] = std::polar (1.0, -2.0 * 3.14159265358979323846 * double (i) / double (n));

    std::vector<double> amplitudes (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> acc;
        size_t index = 0;
        for (size_t i = 0; i < n; ++i, index = (index + k) % n)
            acc += double (x[i]) * twiddle[index];
        amplitudes[k] = 2.0 * std::abs (acc) / double (n);
    }
    return amplitudes;
}

// Largest one-sample step of x from `from` on, over the local peak: the largest magnitude within
// `window` samples either side. A clean sine of frequency f at rate r gives about 2 pi f / r; a
// click stands out far above that.
inline double largestStepOverLocalPeak (const std::vector<float>& x, size_t from, int window)
{
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
    {
        const size_t lo = i > (size_t) window ? i - (size_t) window : 0;
        const size_t hi = std::min (x.size(), i + (size_t) window + 1);
        float peak = 0.0f;
        for (size_t j = lo; j < hi; ++j)
            peak = std::max (peak, std::abs (x[j]));
        if (peak > 0.0f)
            worst = std::max (worst, std::abs ((double) x[i] - x[i - 1]) / peak);
    }
    return worst;
}

} // namespace velkon::test
