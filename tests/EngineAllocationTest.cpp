/*
 * Checks that the engines' processing calls make no heap allocation after setup. Random models are
 * serialised to text and loaded once per kernel variant, then a sequence of processing, reset and
 * scale calls runs while a counter is alive. Models, signals and output buffers are created before
 * the counter, so only engine work is measured. A separate test shows that the counter does notice
 * allocations.
 */
#include "AllocationCounter.h"
#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace velkon;

// Every audio-thread call of every engine kind and kernel variant, including resets, the re-applied
// scale and blocks longer than the block size, allocates nothing.
TEST (EngineAllocation, ProcessingCallsNeverAllocate)
{
    const auto small = lumora_test::makeSmallGeometryModel (1).dump();
    const auto big = lumora_test::makeBigGeometryModel (2).dump();
    lumora_test::WaveNetModelSpec legacySpec;
    // Without FiLM the maker writes the gated model type, so both WaveNet layouts are covered.
    legacySpec.film = false;
    const auto legacy = lumora_test::makeWaveNetModel (legacySpec).dump();
    lumora_test::LstmModelSpec lstmSpec;
    lstmSpec.hidden = 48;
    const auto lstm = lumora_test::makeLstmModel (lstmSpec).dump();

    struct Setup
    {
        WaveNetEngine::Size size;
        const std::string* file;
        // Also multiplies the sample rate below, so scale 2 runs at 96000 Hz. Scale 3 is no power
        // of two, which LstmReference handles by its general power.
        int scale;
    };
    const Setup setups[] = { { WaveNetEngine::Small, &small, 1 }, { WaveNetEngine::Big, &big, 2 },
                             { WaveNetEngine::Small, &legacy, 1 }, { WaveNetEngine::Lstm, &lstm, 1 },
                             { WaveNetEngine::Lstm, &lstm, 3 } };
    const auto input = lumora_test::testSignal (2000, 3);
    std::vector<float> outL (2000), outR (2000);

    for (const NeuralKernels* kernels : supportedNeuralKernels())
    {
        for (const Setup& s : setups)
        {
            auto engine = WaveNetEngine::create (s.size);
            lumora_test::useKernels (*engine, *kernels);
            ASSERT_TRUE (engine->loadFromJsonString (*s.file));
            engine->prepare (48000.0 * s.scale, 512, 1);
            engine->setDilationScale (s.scale);
            engine->setFilmSmoothingRate (48000.0 * s.scale);

            // Starts at -1 so that a count that was never taken cannot pass as zero.
            long allocations = -1;
            {
                const velkon::test::ScopedAllocationCounter trap;
                engine->processChannel (input.data(), outL.data(), 512);
                // At 2000 samples this call exceeds the prepared block of 512.
                engine->processStereo (input.data(), input.data(), outL.data(), outR.data(), 2000);
                engine->reset();
                engine->processChannel (input.data(), outL.data(), 1);
                engine->setDilationScale (s.scale);
                engine->setFilmSmoothingRate (48000.0 * s.scale);
                engine->processStereo (input.data(), input.data(), outL.data(), outR.data(), 700);
                allocations = trap.count();
            }
            EXPECT_EQ (allocations, 0) << engine->backendName() << " size " << (int) s.size << " " << kernels->name;
        }
    }
}

TEST (EngineAllocation, TheTrapCounts)
{
    const velkon::test::ScopedAllocationCounter trap;
    auto* p = new std::vector<float> (10);
    delete p;
    // One allocation is the vector object and the other its storage for ten floats; the frees add
    // nothing.
    EXPECT_EQ (trap.count(), 2);
}
} // namespace
