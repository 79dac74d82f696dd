/*
 * Loads residual curves from JSON into one table per path and channel, and evaluates them by
 * linear interpolation. Loading builds and checks a local table and moves it into place only at
 * the end; a positive xMaxAbs then marks it as present for the lookups. lookupResidual() evaluates
 * both channel tables of a path at the same x and blends them. Loading allocates and replaces
 * vectors without a lock, so it must not overlap a lookup.
 */
#include "SoftSatLUT.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velkon
{

namespace
{
bool validIndex (int path, int ch) noexcept
{
    return path >= 0 && path < 2 && ch >= 0 && ch < 2;
}

// On failure into may hold a partial list, so the caller has to discard it.
bool readNumbers (const nlohmann::json& array, std::vector<double>& into)
{
    if (! array.is_array())
        return false;
    into.clear();
    into.reserve (array.size());
    for (const auto& v : array)
    {
        if (! v.is_number())
            return false;
        const double d = v.get<double>();
        if (! std::isfinite (d))
            return false;
        into.push_back (d);
    }
    return true;
}
} // namespace

bool SoftSatLUT::loadFromJsonString (const std::string& json, Path path, Ch ch)
{
    if (! validIndex (path, ch))
        return false;

    try
    {
        // With exceptions turned off, a syntax error comes back as a discarded value; the
        // surrounding catch still covers failures such as running out of memory.
        const auto doc = nlohmann::json::parse (json, nullptr, false);
        if (doc.is_discarded() || ! doc.is_object())
            return false;

        const auto format = doc.find ("format");
        if (format == doc.end() || ! format->is_string()
            || format->get<std::string>() != "standard_static_waveshaper_1d")
            return false;

        const auto xs = doc.find ("x_axis");
        const auto rs = doc.find ("residual");
        if (xs == doc.end() || rs == doc.end())
            return false;

        LUTTable table;
        if (! readNumbers (*xs, table.x) || ! readNumbers (*rs, table.residual))
            return false;
        if (table.x.size() < 2 || table.x.size() != table.residual.size())
            return false;
        // The lookup bisects the axis: an axis out of order or with repeated points would
        // silently pick the wrong segment.
        if (std::adjacent_find (table.x.begin(), table.x.end(), std::greater_equal<double>()) != table.x.end())
            return false;

        table.xMaxAbs = std::max (std::abs (table.x.front()), std::abs (table.x.back()));
        // The strictly ascending axis makes the divisor positive. Five points from -1 to 1 give 4
        // / 2 = 2 points per unit.
        table.pointsPerUnit = double (table.x.size() - 1) / (table.x.back() - table.x.front());
        if (! (table.xMaxAbs > 0.0))
            return false;

        tables[size_t (path)][size_t (ch)] = std::move (table);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool SoftSatLUT::hasTable (Path path, Ch ch) const noexcept
{
    return validIndex (path, ch) && tables[size_t (path)][size_t (ch)].xMaxAbs > 0.0;
}

double SoftSatLUT::lookupSampledResidual (double x, const LUTTable& table) noexcept
{
    const auto& xs = table.x;
    const auto& rs = table.residual;
    // The method is public and static, so it checks a table it may not have loaded itself; the
    // ascending order of x remains the caller's duty.
    if (! (table.xMaxAbs > 0.0) || xs.size() < 2 || xs.size() != rs.size() || ! std::isfinite (x))
        return 0.0;

    if (x <= xs.front())
        return rs.front();
    if (x >= xs.back())
        return rs.back();

    // The first point above x: a few steps from the guess on an evenly spaced axis, a bisection
    // otherwise.
    const size_t last = xs.size() - 1;
    size_t i = 0;
    if (table.pointsPerUnit > 0.0)
    {
        const double guess = (x - xs.front()) * table.pointsPerUnit;
        // On the axis -1, -0.5, 0, 0.5, 1, x = 0.3 gives a guess of 2.6 and i = 3, the segment
        // from 0 to 0.5. The steps below cannot leave 1..last, because x lies strictly between the
        // end points.
        i = std::clamp (size_t (guess) + 1, size_t (1), last);
        for (int steps = 0; steps < 4; ++steps)
        {
            if (xs[i - 1] > x)
                --i;
            else if (xs[i] <= x)
                ++i;
            else
                break;
        }
    }
    // Reached with i still 0 when there is no density, or with the wrong segment when four steps
    // were too few on an uneven axis.
    if (i == 0 || xs[i - 1] > x || xs[i] <= x)
        i = size_t (std::upper_bound (xs.begin(), xs.end(), x) - xs.begin());
    const double x0 = xs[i - 1], x1 = xs[i];
    const double dx = x1 - x0;
    if (std::abs (dx) < 1e-30)
        return rs[i - 1];
    return rs[i - 1] + (rs[i] - rs[i - 1]) * ((x - x0) / dx);
}

double SoftSatLUT::lookupResidual (double x, Path path, Ch ch, double amount) const noexcept
{
    if (! validIndex (path, ch))
        return 0.0;

    const auto& pair = tables[size_t (path)];
    if (! (pair[0].xMaxAbs > 0.0) && ! (pair[1].xMaxAbs > 0.0))
        return 0.0;

    // A channel without a table contributes 0 here and still counts in the mean.
    const double vL = lookupSampledResidual (x, pair[0]);
    const double vR = lookupSampledResidual (x, pair[1]);
    const double mean = (vL + vR) * 0.5;
    const double own = ch == Left ? vL : vR;
    // With vL 0.2, vR 0.1 and amount 0.5, Left gets 0.15 + 0.05 x 0.5 = 0.175. The amount is not
    // clamped, so values above 1 exaggerate the difference between the channels.
    return mean + (own - mean) * amount;
}

} // namespace velkon
