/*
 * Checks a soft-clipping curve sample by sample, and the JSON loading that configures it. Expected
 * outputs follow gain * x / (1 + |x / R|^N)^(1/N), with a separate N for positive and negative
 * input, and each call also hands back the share of the level it removed. A load fills a practical
 * and an accurate parameter set, and the mode picks which of the two is active, so the tests move
 * between loading, switching and reading back.
 */
#include "dsp/AsymTanhClipper.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using velkon::AsymTanhClipper;

namespace
{
// Pastes both fragments in as raw text without checking them, so a test can supply a malformed
// set, such as "[1, 4, 4]" in place of an object.
std::string fitJson (const std::string& practical, const std::string& accurate)
{
    return R"({"version": 1, "practical_mode": )" + practical + R"(, "accurate_mode": )" + accurate + "}";
}

std::string embeddedFit()
{
    return std::string (BinaryData::clipper_fit_asym_json, size_t (BinaryData::clipper_fit_asym_jsonSize));
}
} // namespace

// Before any file is loaded the active curve is R 1, gain 1, N 8.
TEST (AsymTanhClipper, CurveAndGainReductionOfTheDefaultSet)
{
    const AsymTanhClipper clipper;
    struct Case
    {
        float in, out, tolerance, gainReduction;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each value follows from the curve: for 2 the output is 2 / (1 + 2^8)^(1/8), about 0.9995,
    // and the reduction is 1 - 0.9995 / 2, about 0.50.
    for (const Case c : {
             Case { 2.0f, 0.9995f, 1e-4f, 0.50f },
             Case { -2.0f, -0.9995f, 1e-4f, 0.50f },
             Case { 0.1f, 0.1f, 1e-6f, 0.0f },     // far below the knee: transparent
             Case { 1e-7f, 1e-7f, 1e-12f, 0.0f },  // too small to measure a reduction
             Case { 0.0f, 0.0f, 0.0f, 0.0f },
             Case { 100.0f, 1.0f, 1e-6f, 0.99f },  // the rail holds
             Case { inf, 1.0f, 0.0f, 1.0f },
             Case { -inf, -1.0f, 0.0f, 1.0f },
         })
    {
        // Starts at a value no case expects, so a call that leaves gr unwritten fails.
        float gr = -1.0f;
        EXPECT_NEAR (clipper.processSample (c.in, gr), c.out, c.tolerance) << c.in;
        EXPECT_NEAR (gr, c.gainReduction, 0.005f) << c.in;
    }

    float gr = -1.0f;
    EXPECT_EQ (clipper.processSample (std::numeric_limits<float>::quiet_NaN(), gr), 0.0f);
    EXPECT_EQ (gr, 0.0f);
}

TEST (AsymTanhClipper, EmbeddedFitInBothModes)
{
    AsymTanhClipper clipper;
    ASSERT_TRUE (clipper.loadFromJsonString (embeddedFit()));

    ASSERT_EQ (clipper.getMode(), AsymTanhClipper::Practical);
    EXPECT_DOUBLE_EQ (clipper.getR(), 1.0);
    EXPECT_NEAR (clipper.getGainPos(), 1.19043, 1e-5);
    EXPECT_NEAR (clipper.getGainNeg(), 1.19043, 1e-5);
    float gr = 0.0f;
    // With the gain 2^(1/N) the curve reaches the rail exactly at |x| = R.
    EXPECT_NEAR (clipper.processSample (1.0f, gr), 1.0f, 1e-6f);
    EXPECT_NEAR (clipper.processSample (-1.0f, gr), -1.0f, 1e-6f);

    clipper.setMode (AsymTanhClipper::Accurate);
    EXPECT_DOUBLE_EQ (clipper.getR(), 2.5119);
    EXPECT_DOUBLE_EQ (clipper.getGainPos(), 1.0);
    EXPECT_DOUBLE_EQ (clipper.getGainNeg(), 1.0);
    EXPECT_DOUBLE_EQ (clipper.getNpos(), 3.9765);
    // With gain 1 the curve at |x| = R gives R / 2^(1/3.9765), about 0.84 R, hence the bound of
    // 0.9.
    EXPECT_LT (clipper.processSample (2.5119f, gr), 2.5119f * 0.9f);

    clipper.setMode (AsymTanhClipper::Practical);
    EXPECT_DOUBLE_EQ (clipper.getR(), 1.0);
    EXPECT_NEAR (clipper.getGainPos(), 1.19043, 1e-5);
}

TEST (AsymTanhClipper, EachSignUsesItsOwnExponent)
{
    AsymTanhClipper clipper;
    // The mode is chosen before the load; had the load gone back to the practical set with N 8,
    // 0.5 would come out near 0.4998 instead of 0.4472.
    clipper.setMode (AsymTanhClipper::Accurate);
    ASSERT_TRUE (clipper.loadFromJsonString (fitJson (R"({"R": 1, "N_pos": 8, "N_neg": 8})",
                                                      R"({"R": 1, "N_pos": 2, "N_neg": 16})")));
    EXPECT_EQ (clipper.getMode(), AsymTanhClipper::Accurate); // the load re-applies the mode
    float gr = 0.0f;
    EXPECT_NEAR (clipper.processSample (0.5f, gr), 0.5 / std::sqrt (1.25), 1e-6);
    EXPECT_NEAR (clipper.processSample (-0.5f, gr), -0.5 * std::pow (1.0 + std::pow (0.5, 16.0), -1.0 / 16.0), 1e-6);
}

// A refused file leaves both sets and the active curve exactly as they were.
TEST (AsymTanhClipper, RefusesUnusableFits)
{
    // Differs from the embedded fit, so a file applied only in part would show: R would read 1.5
    // instead of 1.0 or 2.5119.
    const std::string good = R"({"R": 1.5, "N_pos": 4, "N_neg": 5})";
    for (const std::string& json : {
             fitJson (R"({"R": 0, "N_pos": 4, "N_neg": 4})", good),
             fitJson (good, R"({"R": -1, "N_pos": 4, "N_neg": 4})"),
             fitJson (R"({"R": 1, "N_pos": 0.4, "N_neg": 4})", good),
             fitJson (good, R"({"R": 1, "N_pos": 4, "N_neg": 65})"),
             fitJson (good, R"({"R": 1, "N_pos": 4, "N_neg": 1e400})"),
             fitJson (R"({"R": 1, "N_pos": 4})", good),
             fitJson (good, R"({"R": "1", "N_pos": 4, "N_neg": 4})"),
             fitJson (good, "[1, 4, 4]"),
             std::string (R"({"practical_mode": {"R": 1, "N_pos": 4, "N_neg": 4}})"),
             std::string ("[]"),
             std::string ("{\"practical_mode\": "),
             std::string(),
         })
    {
        AsymTanhClipper clipper;
        ASSERT_TRUE (clipper.loadFromJsonString (embeddedFit()));
        EXPECT_FALSE (clipper.loadFromJsonString (json)) << json;
        EXPECT_DOUBLE_EQ (clipper.getR(), 1.0) << json;
        EXPECT_DOUBLE_EQ (clipper.getNpos(), 3.9765) << json;
        EXPECT_DOUBLE_EQ (clipper.getAccurateSet().R, 2.5119) << json;
        EXPECT_DOUBLE_EQ (clipper.getAccurateSet().Nneg, 3.9765) << json;
    }
}
