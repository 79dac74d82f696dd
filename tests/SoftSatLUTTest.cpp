/*
 * Loads small JSON tables into SoftSatLUT and checks the residual it looks up between, on and
 * beyond their points. Tables are kept per path and channel, and a lookup blends the two channels
 * of its path: amount 0 gives their mean, amount 1 the channel's own value. The fixture loads both
 * Mic tables before a test, which lets the refusal test show that a failed load keeps the old
 * data. The last two tests cover a full-size even axis and an uneven one.
 */
#include "dsp/SoftSatLUT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using velkon::SoftSatLUT;

namespace
{
// Seventeen significant digits bring a double back exactly after parsing, so the tables under test
// hold the very values given here. The longest entry is 24 characters plus the separator and the
// end mark, which fits in 32.
std::string numbers (const std::vector<double>& values)
{
    std::string s = "[";
    char number[32];
    for (size_t i = 0; i < values.size(); ++i)
    {
        std::snprintf (number, sizeof (number), "%s%.17g", i > 0 ? ", " : "", values[i]);
        s += number;
    }
    return s + "]";
}

// Neither the lengths nor the order of the points are checked, and the format can be replaced, so
// the tests can also build tables that must be refused.
std::string table (const std::vector<double>& x, const std::vector<double>& residual,
                   const std::string& format = "standard_static_waveshaper_1d")
{
    return R"({"format": ")" + format + R"(", "label": "test", "x_axis": )" + numbers (x)
           + R"(, "residual": )" + numbers (residual) + "}";
}

// Mic left: -0.1 at -1, 0 at 0, 0.3 at 1; mic right: 0.2 at -1, 0.4 at 1.
struct MicTables : ::testing::Test
{
    void SetUp() override
    {
        // A failed load here ends the set-up and keeps the test body from running against missing
        // tables.
        ASSERT_TRUE (lut.loadFromJsonString (table ({ -1.0, 0.0, 1.0 }, { -0.1, 0.0, 0.3 }), SoftSatLUT::Mic, SoftSatLUT::Left));
        ASSERT_TRUE (lut.loadFromJsonString (table ({ -1.0, 1.0 }, { 0.2, 0.4 }), SoftSatLUT::Mic, SoftSatLUT::Right));
    }

    SoftSatLUT lut;
};
} // namespace

TEST_F (MicTables, InterpolatesClampsAndBlendsTheChannels)
{
    struct Case
    {
        double x, left, right; // each table's own value
    };
    // For x = 0.5 the left table lies halfway between 0 and 0.3, giving 0.15, and the right three
    // quarters of the way from 0.2 to 0.4, giving 0.35. Their mean is 0.25, so an amount of 0.25
    // expects 0.225 on the left and 0.275 on the right.
    for (const Case c : {
             Case { 0.5, 0.15, 0.35 },
             Case { -0.5, -0.05, 0.25 },
             Case { 0.0, 0.0, 0.3 },
             Case { -5.0, -0.1, 0.2 }, // below the axis: the first residual
             Case { 2.0, 0.3, 0.4 },   // above: the last
             Case { 1.0, 0.3, 0.4 },
         })
    {
        const double mean = (c.left + c.right) / 2.0;
        for (const double amount : { 0.0, 0.25, 1.0 })
        {
            EXPECT_NEAR (lut.lookupResidual (c.x, SoftSatLUT::Mic, SoftSatLUT::Left, amount), mean + (c.left - mean) * amount, 1e-12)
                << c.x << " " << amount;
            EXPECT_NEAR (lut.lookupResidual (c.x, SoftSatLUT::Mic, SoftSatLUT::Right, amount), mean + (c.right - mean) * amount, 1e-12)
                << c.x << " " << amount;
        }
        // At amount 0 the channels must agree exactly, not just within the tolerance above.
        EXPECT_EQ (lut.lookupResidual (c.x, SoftSatLUT::Mic, SoftSatLUT::Left, 0.0),
                   lut.lookupResidual (c.x, SoftSatLUT::Mic, SoftSatLUT::Right, 0.0));
    }
}

TEST_F (MicTables, NonFiniteInputGivesZero)
{
    // Infinities are not clamped to the end of the axis as -5 and 2 are: they give 0, like NaN.
    for (const double x : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity() })
        for (const auto ch : { SoftSatLUT::Left, SoftSatLUT::Right })
            EXPECT_EQ (lut.lookupResidual (x, SoftSatLUT::Mic, ch, 1.0), 0.0) << x;
}

TEST_F (MicTables, MissingTablesCountAsZero)
{
    EXPECT_TRUE (lut.hasTable (SoftSatLUT::Mic, SoftSatLUT::Right));
    EXPECT_FALSE (lut.hasTable (SoftSatLUT::Line, SoftSatLUT::Left));
    EXPECT_EQ (lut.lookupResidual (0.5, SoftSatLUT::Line, SoftSatLUT::Left, 0.0), 0.0);

    // With one table of the path the missing one blends in as zero.
    ASSERT_TRUE (lut.loadFromJsonString (table ({ -1.0, 1.0 }, { -0.2, 0.2 }), SoftSatLUT::Line, SoftSatLUT::Left));
    // The left table reads 0.1 at 0.5 and the missing right one counts as 0, so the mean is 0.05.
    // At amount 1 the right channel gets its own 0 and the left its full 0.1.
    EXPECT_NEAR (lut.lookupResidual (0.5, SoftSatLUT::Line, SoftSatLUT::Right, 0.0), 0.05, 1e-12);
    EXPECT_NEAR (lut.lookupResidual (0.5, SoftSatLUT::Line, SoftSatLUT::Right, 1.0), 0.0, 1e-12);
    EXPECT_NEAR (lut.lookupResidual (0.5, SoftSatLUT::Line, SoftSatLUT::Left, 1.0), 0.1, 1e-12);
}

// A refused file leaves the table that was there untouched.
TEST_F (MicTables, RefusesUnusableFiles)
{
    // Covers a wrong, missing or non-text format, unequal lengths, a single point, an axis that
    // does not rise strictly, entries that are text or too large for a double, an object in place
    // of an array, a missing residual, cut-off text and a bare null.
    for (const std::string& json : {
             table ({ -1.0, 1.0 }, { 0.5, 0.5 }, "standard_static_waveshaper_2d"),
             std::string (R"({"x_axis": [-1, 1], "residual": [0.5, 0.5]})"),
             table ({ -1.0, 0.0, 1.0 }, { 0.5, 0.5 }),
             table ({ 0.5 }, { 0.5 }),
             table ({ -1.0, 1.0, 0.0 }, { 0.5, 0.5, 0.5 }), // unsorted axis
             table ({ -1.0, 0.0, 0.0, 1.0 }, { 0.5, 0.5, 0.5, 0.5 }), // repeated point
             table ({ 0.0, 0.0 }, { 0.5, 0.5 }),
             std::string (R"({"format": "standard_static_waveshaper_1d", "x_axis": [-1, "1"], "residual": [0.5, 0.5]})"),
             std::string (R"({"format": "standard_static_waveshaper_1d", "x_axis": [-1, 1e400], "residual": [0.5, 0.5]})"),
             std::string (R"({"format": "standard_static_waveshaper_1d", "x_axis": {"a": 1}, "residual": [0.5]})"),
             std::string (R"({"format": "standard_static_waveshaper_1d", "x_axis": [-1, 1]})"),
             std::string (R"({"format": 7, "x_axis": [-1, 1], "residual": [0.5, 0.5]})"),
             std::string ("{\"format\": \"standard_static_waveshaper_1d\", "),
             std::string ("null"),
         })
    {
        EXPECT_FALSE (lut.loadFromJsonString (json, SoftSatLUT::Mic, SoftSatLUT::Left)) << json;
        // The refused tables use residuals of 0.5, so any part of one that slipped in would move
        // this value away from the fixture's 0.15.
        EXPECT_NEAR (lut.lookupResidual (0.5, SoftSatLUT::Mic, SoftSatLUT::Left, 1.0), 0.15, 1e-12) << json;
    }

    // With no earlier table in place, a refused load must leave the slot empty.
    SoftSatLUT fresh;
    EXPECT_FALSE (fresh.loadFromJsonString (table ({ -1.0, 1.0, 0.0 }, { 0.5, 0.5, 0.5 }), SoftSatLUT::Mic, SoftSatLUT::Left));
    EXPECT_FALSE (fresh.hasTable (SoftSatLUT::Mic, SoftSatLUT::Left));
}

TEST (SoftSatLUT, FullSizeTableInterpolatesBetweenItsPoints)
{
    // The embedded tables' shape: 4097 points from -1 to 1, here with a cubic residual.
    std::vector<double> x (4097), r (4097);
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The step of 1/2048 is exact in binary, so the axis is perfectly even, with 0 at index
        // 2048.
        x[i] = -1.0 + double (i) / 2048.0;
        r[i] = -0.1 * x[i] * x[i] * x[i];
    }
    std::string json = R"({"format": "standard_static_waveshaper_1d", "x_axis": )" + numbers (x)
                       + R"(, "residual": )" + numbers (r) + "}";
    SoftSatLUT lut;
    ASSERT_TRUE (lut.loadFromJsonString (json, SoftSatLUT::Line, SoftSatLUT::Right));
    // Straight lines between points this close miss the cubic by at most about 2e-8, well inside
    // the tolerance. A neighbouring segment or a wrong offset would show much sooner.
    for (const double v : { -0.99, -0.3, 0.0001, 0.77 })
        EXPECT_NEAR (lut.lookupResidual (v, SoftSatLUT::Line, SoftSatLUT::Right, 1.0), -0.1 * v * v * v, 1e-6) << v;

    // A table that has exactly 4097 x values and one residual fewer is refused.
    r.pop_back();
    json = R"({"format": "standard_static_waveshaper_1d", "x_axis": )" + numbers (x) + R"(, "residual": )" + numbers (r) + "}";
    EXPECT_FALSE (lut.loadFromJsonString (json, SoftSatLUT::Line, SoftSatLUT::Left));
}

// The lookup starts where an evenly spaced axis would hold x; on an uneven axis it must still land
// on the segment that a bisection finds, points included.
TEST (SoftSatLUT, UnevenAxisInterpolatesLikeABisection)
{
    std::vector<double> x, r;
    for (int i = 0; i <= 200; ++i)
    {
        const double u = -1.0 + i / 100.0;
        // Cubing keeps the order but makes the spacing very uneven: the step next to 0 is
        // 0.000001, the one at each end about 0.03. A position guessed from even spacing is
        // therefore often far off.
        x.push_back (u * u * u); // crowded around 0, sparse at the ends
        // Neighbouring residuals jump about, so interpolating on the wrong segment gives a clearly
        // different value.
        r.push_back (std::sin (3.0 * i));
    }
    SoftSatLUT lut;
    ASSERT_TRUE (lut.loadFromJsonString (table (x, r), SoftSatLUT::Mic, SoftSatLUT::Left));
    // Filled by hand rather than through the loader. Both sides must then agree exactly, which
    // works because amount 1 gives the left table's own value.
    SoftSatLUT::LUTTable bisected; // no spacing hint: the plain bisection
    bisected.xMaxAbs = 1.0;
    bisected.x = x;
    bisected.residual = r;

    // The axis points themselves are probed first, since they are where two segments meet. The
    // even sweep then runs from -1.1 to 1.1, which also reaches past both ends.
    std::vector<double> probes (x.begin(), x.end());
    for (int k = 0; k <= 4000; ++k)
        probes.push_back (-1.1 + k * 0.00055);
    for (const double v : probes)
        ASSERT_EQ (lut.lookupResidual (v, SoftSatLUT::Mic, SoftSatLUT::Left, 1.0),
                   SoftSatLUT::lookupSampledResidual (v, bisected))
            << v;
}
