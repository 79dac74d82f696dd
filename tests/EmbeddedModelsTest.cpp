/*
 * Runs the neural engines on models compiled into the binary. One test checks that each listed
 * model loads, reports the expected geometry and stays silent on silence; the golden tests compare
 * engine output with stored reference vectors. Model text comes from the BinaryData resources,
 * reference cases from JSON files in the test data directory. Engines come from
 * WaveNetEngine::create and are loaded and prepared before any audio call. Each golden case runs
 * twice with a reset between, so restored state is checked as well as accuracy.
 */
#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"
#include "tests/EngineTestSupport.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace velkon;
using json = nlohmann::json;

namespace
{
// An unknown name gives an empty string, which the callers turn into a failed assertion. Passing
// the size keeps the copy independent of any terminator in the data.
std::string resource (const std::string& name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name.c_str(), size);
    return data != nullptr ? std::string (data, (std::size_t) size) : std::string();
}

struct Embedded
{
    const char* resource;
    WaveNetEngine::Size size;
};

// The size beside a resource selects both the engine that is created and the geometry that is
// expected of it.
const Embedded kModels[] = {
    { "wavenet_mic_small_l_json", WaveNetEngine::Small },      { "wavenet_mic_small_r_json", WaveNetEngine::Small },
    { "wavenet_line_small_l_json", WaveNetEngine::Small },     { "wavenet_line_small_r_json", WaveNetEngine::Small },
    { "wavenet_mic_small_v10_l_json", WaveNetEngine::Small },  { "wavenet_mic_small_v10_r_json", WaveNetEngine::Small },
    { "wavenet_line_small_v10_l_json", WaveNetEngine::Small }, { "wavenet_line_small_v10_r_json", WaveNetEngine::Small },
    { "wavenet_mic_big_l_json", WaveNetEngine::Big },          { "wavenet_mic_big_r_json", WaveNetEngine::Big },
    { "wavenet_line_big_l_json", WaveNetEngine::Big },         { "wavenet_line_big_r_json", WaveNetEngine::Big },
    { "lstm_mic_h48_l_json", WaveNetEngine::Lstm },            { "lstm_mic_h48_r_json", WaveNetEngine::Lstm },
    { "lstm_line_h48_l_json", WaveNetEngine::Lstm },           { "lstm_line_h48_r_json", WaveNetEngine::Lstm },
};

// Every embedded model loads, through the factory the processor uses, with its geometry, and is
// silent for silence once primed.
TEST (EmbeddedModels, EveryModelLoadsWithItsGeometry)
{
    for (const Embedded& m : kModels)
    {
        SCOPED_TRACE (m.resource);
        const std::string text = resource (m.resource);
        ASSERT_FALSE (text.empty());
        auto engine = WaveNetEngine::create (m.size);
        ASSERT_TRUE (engine->loadFromJsonString (text));
        engine->prepare (48000.0, 512, 1);
        if (m.size == WaveNetEngine::Lstm)
        {
            // The reference form of dynamic_cast throws std::bad_cast when the factory built
            // another type, so the test fails there.
            const auto& lstm = dynamic_cast<const LstmCPU&> (*engine);
            EXPECT_EQ (lstm.hiddenSize(), 48);
            EXPECT_EQ (lstm.trainingRate(), 48000);
        }
        else
        {
            const auto& wn = dynamic_cast<const WaveNetCPU&> (*engine);
            const bool big = m.size == WaveNetEngine::Big;
            EXPECT_TRUE (wn.usesFilm());
            EXPECT_EQ (wn.channels(), big ? 16 : 8);
            EXPECT_EQ (wn.layers(), big ? 12 : 10);
            // With two-tap convolutions the field is one plus the sum of the dilations: 2 to 1024
            // in doublings sum to 2046, giving 2047, and 2 to 4096 sum to 8190, giving 8191.
            EXPECT_EQ (wn.receptiveField(), big ? 8191 : 2047);
            EXPECT_EQ (wn.usesSkip(), big);
        }
        const std::vector<float> zeros (1024, 0.0f);
        // Starts at one so that an engine that writes nothing fails the silence check. The 1024
        // samples are also twice the prepared block of 512.
        std::vector<float> out (1024, 1.0f);
        engine->processChannel (zeros.data(), out.data(), 1024);
        for (float v : out)
            ASSERT_LT (std::fabs (v), 1e-6f);
    }
}

// A file that cannot be opened leaves the text empty, and parsing an empty text throws, which
// fails the test.
json readGolden (const char* name)
{
    std::ifstream file (std::string (LUMORA_TEST_DATA_DIR) + "/golden/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse (text.str());
}

// Inputs are read as float because the engines take float. Expected outputs stay double so they
// are not rounded before the difference is taken.
std::vector<float> floats (const json& a) { return a.get<std::vector<float>>(); }
std::vector<double> doubles (const json& a) { return a.get<std::vector<double>>(); }

// The engines against the PyTorch-side reference of the same arithmetic, case by case as the golden
// files describe them (block size, dilation scale, FiLM rate, call lengths, mono or stereo), with
// every kernel variant this CPU runs.
void checkGolden (const char* file, bool wavenet)
{
    const json golden = readGolden (file);
    const std::string model = resource (golden.at ("model_resource").get<std::string>());
    ASSERT_FALSE (model.empty());
    const double tolerance = golden.at ("tolerance").get<double>();
    // The tolerance comes from the golden file itself, so this cap keeps a regenerated file from
    // loosening the check unnoticed.
    ASSERT_LE (tolerance, 1e-4);
    // With no cases the loops below would pass without testing anything.
    ASSERT_FALSE (golden.at ("cases").empty());
    for (const NeuralKernels* kernels : supportedNeuralKernels())
    {
        for (const json& c : golden.at ("cases"))
        {
            SCOPED_TRACE (std::string (file) + " " + c.at ("name").get<std::string>() + " " + kernels->name);
            auto engine = WaveNetEngine::create (wavenet ? WaveNetEngine::Small : WaveNetEngine::Lstm);
            lumora_test::useKernels (*engine, *kernels);
            ASSERT_TRUE (engine->loadFromJsonString (model));
            engine->prepare (c.at ("prepare").at ("sample_rate").get<double>(), c.at ("prepare").at ("max_block").get<int>(), 1);
            engine->setDilationScale (c.at ("dilation_scale").get<int>());
            if (wavenet)
                engine->setFilmSmoothingRate (c.at ("film_rate").get<double>());

            const bool stereo = c.at ("stereo").get<bool>();
            const auto inL = floats (c.at ("input")[0]);
            // In mono both right-channel vectors stay empty, so the later comparison of outR holds
            // trivially.
            const auto inR = stereo ? floats (c.at ("input")[1]) : std::vector<float>();
            std::vector<float> outL (inL.size()), outR (inR.size());
            // Holds zero-based call indexes and may be absent; an entry of 2 resets the engine
            // just before the third call.
            const auto resets = c.value ("reset_before_calls", std::vector<int>());
            const auto run = [&] {
                std::size_t pos = 0;
                int index = 0;
                for (const json& call : c.at ("calls"))
                {
                    if (std::find (resets.begin(), resets.end(), index++) != resets.end())
                        engine->reset();
                    const int n = call.get<int>();
                    if (stereo)
                        engine->processStereo (inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, n);
                    else
                        engine->processChannel (inL.data() + pos, outL.data() + pos, n);
                    // All channels share one position, so a call continues where the previous one
                    // ended and the engine sees a continuous signal cut at the listed lengths.
                    pos += (std::size_t) n;
                }
                return pos;
            };
            // The call lengths must add up to the input length. A shorter total would leave
            // initial zeros at the end of the output.
            ASSERT_EQ (run(), inL.size());

            // A reset restores the primed state: the same calls give the same output again.
            const auto firstL = outL, firstR = outR;
            engine->reset();
            run();
            // Compared exactly, without a tolerance, because the same calls from the same state
            // must repeat bit for bit.
            EXPECT_EQ (outL, firstL);
            EXPECT_EQ (outR, firstR);

            // One worst error covers both channels. It is taken from the second run, which the
            // checks above require to equal the first.
            double worst = 0.0;
            const auto expectL = doubles (c.at ("output")[0]);
            for (std::size_t i = 0; i < expectL.size(); ++i)
                worst = std::max (worst, std::fabs ((double) outL[i] - expectL[i]));
            if (stereo)
            {
                const auto expectR = doubles (c.at ("output")[1]);
                for (std::size_t i = 0; i < expectR.size(); ++i)
                    worst = std::max (worst, std::fabs ((double) outR[i] - expectR[i]));
            }
            EXPECT_LT (worst, tolerance);
        }
    }
}

// The flag selects the WaveNet engine and makes the case's film_rate entry required; the LSTM file
// is read without one.
TEST (GoldenVectors, SmallWaveNet) { checkGolden ("wavenet_small.json", true); }
TEST (GoldenVectors, BigWaveNet) { checkGolden ("wavenet_big.json", true); }
TEST (GoldenVectors, Lstm) { checkGolden ("lstm.json", false); }
} // namespace
