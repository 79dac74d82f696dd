/*
 * Checks the numeric kernels behind the network by comparing them with double-precision references
 * and with themselves, bit for bit. Each NeuralKernels table is a set of function pointers; most
 * tests walk the supported tables and call through them directly, so their results do not depend
 * on which table is active. Only the first test touches that process-wide choice, and it leaves
 * the expected table selected. Random inputs come from a small generator with a fixed seed per
 * test, so a failure repeats exactly.
 */
#include "dsp/CpuFeatures.h"
#include "dsp/NeuralKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velkon;

namespace
{
// The portable variant always, the AVX2 one only where the CPU has it; the default is the fastest
// unless the process chose another (ctest runs the engine tests once on the portable one). Only a
// variant this CPU runs can be chosen.
TEST (NeuralKernels, VariantsFollowTheCpuAndTheChoice)
{
    const auto variants = supportedNeuralKernels();
    ASSERT_FALSE (variants.empty());
    // The order of the list matters: the portable table comes first, and the last entry is taken
    // below as the fastest.
    EXPECT_EQ (variants.front(), &portableNeuralKernels());
    if (! velkon::cpu::detect().avx2)
        EXPECT_EQ (variants.size(), 1u);
    const NeuralKernels* expected = variants.back();
    // A name that matches no supported variant leaves the expectation at the last entry, so asking
    // for an AVX2 table on a CPU without it still expects the default.
    if (const char* wanted = std::getenv ("LUMORA_TEST_KERNELS"))
        for (const NeuralKernels* k : variants)
            if (std::string (k->name) == wanted)
                expected = k;
    EXPECT_EQ (&neuralKernels(), expected) << neuralKernels().name;

    // Names match exactly, including case. A refused name, empty or null included, must leave the
    // active table as it was, which the comparison after these calls confirms.
    for (const char* refused : { "avx512", "", "Portable" })
        EXPECT_FALSE (useNeuralKernels (refused)) << refused;
    EXPECT_FALSE (useNeuralKernels (nullptr));
    EXPECT_EQ (&neuralKernels(), expected);
    EXPECT_TRUE (useNeuralKernels (expected->name));
    EXPECT_EQ (&neuralKernels(), expected);
}

// Distance in representable floats between a result and the correctly rounded value.
double ulpError (float got, double exact)
{
    // Equality with the rounded value counts as zero error, so the error inherent in rounding to
    // float is not charged to the kernel.
    const float rounded = (float) exact;
    if (got == rounded)
        return 0.0;
    // The spacing is taken upwards from the magnitude. Around 1.0 it is 2^-23, so a result of 1 +
    // 2^-23 for an exact 1.0 scores 1, while the next float below 1.0 scores only 0.5 because
    // floats are twice as dense there.
    const float spacing = std::nextafter (std::fabs (rounded), INFINITY) - std::fabs (rounded);
    return std::fabs ((double) got - exact) / (double) spacing;
}

// Evenly spaced points from lo to about hi. n must be at least 2, since the step divides by n - 1.
std::vector<float> sweep (float lo, float hi, int n)
{
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        x[(std::size_t) i] = lo + (hi - lo) * (float) i / (float) (n - 1);
    return x;
}

TEST (NeuralKernels, VectorFunctionsAreWithinAFewUlp)
{
    for (const NeuralKernels* k : supportedNeuralKernels())
    {
        auto check = [k] (void (*f) (float*, int), double (*exact) (double), float lo, float hi, const char* what) {
            // The odd length leaves three elements after the last full group of eight, so a vector
            // kernel's tail handling is measured too. x keeps the arguments because f overwrites
            // y.
            auto x = sweep (lo, hi, 200003);
            auto y = x;
            f (y.data(), (int) y.size());
            double worst = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i)
                worst = std::max (worst, ulpError (y[i], exact ((double) x[i])));
            EXPECT_LE (worst, 4.0) << k->name << " " << what;
        };
        // Both ends keep the result a normal float: exp(-87) is about 1.6e-38, just above the
        // smallest normal, and exp(88) about 1.7e38, below the largest float.
        check (k->expInPlace, [] (double v) { return std::exp (v); }, -87.0f, 88.0f, "exp");
        check (k->tanhInPlace, [] (double v) { return std::tanh (v); }, -12.0f, 12.0f, "tanh");
        // Near zero tanh(v) is almost v, so the float spacing shrinks with the result and an
        // absolute error that passes on the wide sweep would fail here.
        check (k->tanhInPlace, [] (double v) { return std::tanh (v); }, -1e-3f, 1e-3f, "tanh near zero");
        check (k->sigmoidInPlace, [] (double v) { return 1.0 / (1.0 + std::exp (-v)); }, -80.0f, 80.0f, "sigmoid");
    }
}

TEST (NeuralKernels, ExtremeArgumentsStayFinite)
{
    for (const NeuralKernels* k : supportedNeuralKernels())
    {
        float x[5] = { -1000.0f, 1000.0f, -1e30f, 1e30f, 0.0f };
        k->tanhInPlace (x, 5);
        EXPECT_EQ (x[0], -1.0f);
        EXPECT_EQ (x[1], 1.0f);
        EXPECT_EQ (x[4], 0.0f);
        float s[3] = { -1000.0f, 1000.0f, 0.0f };
        k->sigmoidInPlace (s, 3);
        // The range admits either an exact zero or a tiny positive value from a clamped exponent.
        EXPECT_GE (s[0], 0.0f);
        EXPECT_LT (s[0], 1e-37f);
        EXPECT_EQ (s[1], 1.0f);
        EXPECT_EQ (s[2], 0.5f);
        float e[2] = { -200.0f, 200.0f };
        k->expInPlace (e, 2);
        // exp(-200) is far below the float range and exp(200) far above it, so the kernel has to
        // limit its argument: zero and subnormals fail the first check, infinity the second.
        EXPECT_TRUE (std::isnormal (e[0]));
        EXPECT_TRUE (std::isfinite (e[1]));
    }
}

// Reference activation, a rational approximation of tanh cut off outside -4 to 4. It reaches 1 at
// v = 3 (108/108) and 172/171 at v = 4, then drops to 1, so comparing the fused steps with
// std::tanh would not work.
double tanhA (double v) { return v > 4 ? 1 : v < -4 ? -1 : v * (27 + v * v) / (27 + 9 * v * v); }

// The fused steps against the formula, with and without the skip sum, and a row computed alone
// against the same row inside a batch, with its operands at another address, and updated in place:
// bit for bit, which is what makes silence cancel exactly.
TEST (NeuralKernels, FusedStepsMatchTheFormulaAndAreIndependentOfTheBatch)
{
    std::uint32_t state = 7;
    // Unsigned overflow wraps the state modulo 2^32, and the scaling maps it to the range -1 to 1.
    auto rnd = [&state] { state = state * 1664525u + 1013904223u; return (float) ((double) state / 4294967296.0 * 2.0 - 1.0); };
    // 37 is not a multiple of 2, 4 or 8, so a step that groups rows has some left over.
    const int rows = 37;
    for (const int C : { 8, 16 })
        for (const bool withSkip : { false, true })
        {
            const auto uC = (std::size_t) C;
            // W has 2C rows of C weights: the first C rows apply to the delayed frame, the next C
            // to the current one.
            std::vector<float> delayed (rows * uC), current (rows * uC), W (2 * uC * uC), bias (uC), gamma (uC), beta (uC), skip (rows * uC);
            for (auto* v : { &delayed, &current, &W, &bias, &gamma, &beta, &skip })
                for (auto& x : *v)
                    x = 2.0f * rnd();

            for (const NeuralKernels* k : supportedNeuralKernels())
            {
                SCOPED_TRACE (std::string (k->name) + " C " + std::to_string (C) + (withSkip ? " skip" : ""));
                const auto step = C == 8 ? k->filmFusedC8 : k->filmFusedC16;
                FilmStepArgs a;
                a.delayed = delayed.data();
                a.current = current.data();
                a.W = W.data();
                a.bias = bias.data();
                a.gamma = gamma.data();
                a.beta = beta.data();
                a.hIn = current.data();
                // The step adds into the skip buffer, so it works on a copy and the original stays
                // available as the starting value for the single rows and the formula.
                std::vector<float> batch (rows * uC), batchSkip = skip;
                a.hOut = batch.data();
                a.skip = withSkip ? batchSkip.data() : nullptr;
                step (rows, a);

                for (int r = 0; r < rows; ++r)
                {
                    // Alone, in place on a copy of the row: the current frame is the input and the output.
                    std::vector<float> row (current.begin() + r * C, current.begin() + (r + 1) * C);
                    std::vector<float> rowDelayed (delayed.begin() + r * C, delayed.begin() + (r + 1) * C);
                    std::vector<float> rowSkip (skip.begin() + r * C, skip.begin() + (r + 1) * C);
                    // The weights, bias, gamma and beta stay shared with the batch call; only the
                    // per-row pointers are replaced.
                    FilmStepArgs alone = a;
                    alone.delayed = rowDelayed.data();
                    alone.current = alone.hIn = alone.hOut = row.data();
                    alone.skip = withSkip ? rowSkip.data() : nullptr;
                    step (1, alone);
                    // memcmp is stricter than comparing floats, as it also tells 0.0 from -0.0.
                    EXPECT_EQ (std::memcmp (row.data(), batch.data() + r * C, uC * sizeof (float)), 0) << "row " << r;
                    if (withSkip)
                        EXPECT_EQ (std::memcmp (rowSkip.data(), batchSkip.data() + r * C, uC * sizeof (float)), 0) << "row " << r;

                    for (int c = 0; c < C; ++c)
                    {
                        // For C = 8 and output channel 2, input channel 1 uses W[10] from the
                        // delayed frame and W[74] from the current one.
                        double z = bias[(std::size_t) c];
                        for (int i = 0; i < C; ++i)
                            z += (double) delayed[(std::size_t) (r * C + i)] * W[(std::size_t) (i * C + c)]
                                 + (double) current[(std::size_t) (r * C + i)] * W[(std::size_t) ((C + i) * C + c)];
                        const double act = tanhA (z * gamma[(std::size_t) c] + beta[(std::size_t) c]);
                        const auto o = (std::size_t) (r * C + c);
                        // The activation is added to the input frame. A tolerance is needed here
                        // because the reference sums in double while the kernel works in float.
                        EXPECT_NEAR (batch[o], current[o] + act, 2e-5);
                        // Without the skip sum both sides are the untouched skip value, so the
                        // check only has force when withSkip is set.
                        EXPECT_NEAR (withSkip ? batchSkip[o] : skip[o], skip[o] + (withSkip ? act : 0.0), 2e-5);
                    }
                }
            }
        }
}

// The portable C = 8 step on rows of frame pairs, as the layer's matrix product would take them.
TEST (NeuralKernels, PairRowStepEqualsThePortableFusedStep)
{
    std::uint32_t state = 9;
    auto rnd = [&state] { state = state * 1664525u + 1013904223u; return (float) ((double) state / 4294967296.0 * 2.0 - 1.0); };
    const int rows = 21;
    std::vector<float> pairs (rows * 16), W (16 * 8), bias (8), gamma (8), beta (8), h (rows * 8);
    for (auto* v : { &pairs, &W, &bias, &gamma, &beta, &h })
        for (auto& x : *v)
            x = 2.0f * rnd();
    // h is separate from the current frames here, so this also covers a residual input that
    // differs from the convolution input.
    std::vector<float> base (rows * 8);
    wn_film_fused_C8K16_base (rows, pairs.data(), W.data(), bias.data(), gamma.data(), beta.data(), h.data(), base.data());

    std::vector<float> delayed, current, portable (rows * 8);
    for (int r = 0; r < rows; ++r)
    {
        // Each pair row holds 8 delayed values followed by 8 current ones: row 1 gives pairs[16]
        // to pairs[23] to delayed and pairs[24] to pairs[31] to current.
        delayed.insert (delayed.end(), pairs.begin() + r * 16, pairs.begin() + r * 16 + 8);
        current.insert (current.end(), pairs.begin() + r * 16 + 8, pairs.begin() + r * 16 + 16);
    }
    FilmStepArgs a;
    a.delayed = delayed.data();
    a.current = current.data();
    a.W = W.data();
    a.bias = bias.data();
    a.gamma = gamma.data();
    a.beta = beta.data();
    a.hIn = h.data();
    a.hOut = portable.data();
    portableNeuralKernels().filmFusedC8 (rows, a);
    EXPECT_EQ (base, portable);
}

// The WaveNet relies on the library computing a column of a fixed-shape call the same way whichever of
// the call's columns it sits in, for the widths its layers use.
TEST (NeuralKernels, LibraryProductGivesAColumnTheSameBitsInEveryPosition)
{
    std::uint32_t state = 11;
    auto rnd = [&state] { state = state * 1664525u + 1013904223u; return (float) ((double) state / 4294967296.0 * 2.0 - 1.0); };
    constexpr int columns = 16;
    // N is the number of outputs and K the number of inputs of the product.
    for (const auto& [N, K] : { std::pair { 16, 32 }, std::pair { 32, 32 }, std::pair { 16, 16 }, std::pair { 8, 16 } })
    {
        std::vector<float> A ((std::size_t) (N * K)), frame ((std::size_t) K), bias ((std::size_t) N);
        for (auto* v : { &A, &frame, &bias })
            for (auto& x : *v)
                x = rnd();
        std::vector<float> reference;
        for (int position = 0; position < columns; ++position)
        {
            // Random frames everywhere except the probed column.
            std::vector<float> B ((std::size_t) (K * columns)), C ((std::size_t) (N * columns));
            // Frames are stored as columns, so value k of frame j sits at k * columns + j. The
            // neighbours are drawn afresh for each position, so the probed column must not depend
            // on them either.
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < columns; ++j)
                    B[(std::size_t) (k * columns + j)] = j == position ? frame[(std::size_t) k] : rnd();
            // The product is added to what C already holds, so the bias is placed there first.
            for (int n = 0; n < N; ++n)
                for (int j = 0; j < columns; ++j)
                    C[(std::size_t) (n * columns + j)] = j == position ? bias[(std::size_t) n] : rnd();
            wn_gemm_rm_base (N, columns, K, 1.0f, A.data(), K, B.data(), columns, 1.0f, C.data(), columns);
            std::vector<float> column;
            for (int n = 0; n < N; ++n)
                column.push_back (C[(std::size_t) (n * columns + position)]);
            // Position 0 supplies the reference bits and is also checked against a
            // double-precision sum, because columns that merely agree could all be wrong in the
            // same way.
            if (reference.empty())
            {
                reference = column;
                for (int n = 0; n < N; ++n)
                {
                    double expected = bias[(std::size_t) n];
                    for (int k = 0; k < K; ++k)
                        expected += (double) A[(std::size_t) (n * K + k)] * frame[(std::size_t) k];
                    EXPECT_NEAR (column[(std::size_t) n], expected, 1e-5) << "N " << N << " K " << K;
                }
            }
            EXPECT_EQ (column, reference) << "N " << N << " K " << K << " column " << position;
        }
    }
}
} // namespace
