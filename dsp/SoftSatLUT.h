#pragma once

#include <array>
#include <string>
#include <vector>

namespace velkon
{

// Static residual waveshapers of the mic and line inputs of both hardware channels: for an input
// sample, the difference between the measured static transfer curve and the identity.
class SoftSatLUT
{
public:
    enum Path : int
    {
        Mic = 0,
        Line = 1
    };

    enum Ch : int
    {
        Left = 0,
        Right = 1
    };

    struct LUTTable
    {
        double xMaxAbs = 0.0; // 0 while absent
        std::vector<double> x;
        std::vector<double> residual;
        // Points per unit of x on average, set at load: the lookup starts its search where an
        // evenly spaced axis would put x, so the embedded tables need no bisection.
        double pointsPerUnit = 0.0;
    };

    // Fills table [path][ch] from a "standard_static_waveshaper_1d" file. A file that cannot be
    // used (parse error, wrong format or types, fewer than 2 points, lengths that differ, an x
    // axis that is not strictly ascending, non-finite values) is refused and leaves the table as
    // it was. Returns true when the new table is in place.
    bool loadFromJsonString (const std::string& json, Path path, Ch ch);

    bool hasTable (Path path, Ch ch) const noexcept;

    // The residual of both channel tables of the path, blended from their mean (amount 0) toward
    // the channel's own table (amount 1). 0 when the path has no table or x is not finite.
    double lookupResidual (double x, Path path, Ch ch, double amount) const noexcept;

    // Linear interpolation in one table, clamped to its end points.
    static double lookupSampledResidual (double x, const LUTTable& table) noexcept;

private:
    std::array<std::array<LUTTable, 2>, 2> tables;
};

} // namespace velkon
