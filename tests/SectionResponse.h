#pragma once

#include "dsp/MatchedDesigns.h"

#include <cmath>
#include <complex>

namespace velkon::test
{

// Magnitude of one section in dB, evaluated with complex arithmetic, independently of the
// equaliser's own response code.
inline double sectionDb (const BiqCoeffs& b, double fs, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / fs);
    std::complex<double> num, den;
    if (b.count == 5)
    {
        num = (double) b.c[0] + (double) b.c[1] * z1 + (double) b.c[2] * z1 * z1;
        den = 1.0 + (double) b.c[3] * z1 + (double) b.c[4] * z1 * z1;
    }
    else
    {
        num = (double) b.c[0] + (double) b.c[1] * z1;
        den = 1.0 + (double) b.c[2] * z1;
    }
    return 20.0 * std::log10 (std::abs (num) / std::abs (den));
}

inline double pairDb (const BiqCoeffs& a, const BiqCoeffs& b, double fs, double hz)
{
    return sectionDb (a, fs, hz) + sectionDb (b, fs, hz);
}

} // namespace velkon::test
