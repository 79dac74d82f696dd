#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of this test process goes through these; while a thread is armed they are counted.
namespace
{
thread_local bool armed = false;
std::atomic<long> armedAllocations { 0 };

void* allocate (std::size_t size, std::size_t alignment)
{
    if (armed)
        ++armedAllocations;
    if (size == 0)
        size = 1;
    void* p = alignment <= alignof (std::max_align_t) ? std::malloc (size)
                                                     : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size, 0); }
void* operator new[] (std::size_t size) { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
using namespace velkon;

// Every audio-thread call of every engine kind, including resets, the re-applied scale and blocks
// longer than the block size, allocates nothing.
TEST (EngineAllocation, ProcessingCallsNeverAllocate)
{
    const auto small = lumora_test::makeSmallGeometryModel (1).dump();
    const auto big = lumora_test::makeBigGeometryModel (2).dump();
    lumora_test::WaveNetModelSpec legacySpec;
    legacySpec.film = false;
    const auto legacy = lumora_test::makeWaveNetModel (legacySpec).dump();
    lumora_test::LstmModelSpec lstmSpec;
    lstmSpec.hidden = 48;
    const auto lstm = lumora_test::makeLstmModel (lstmSpec).dump();

    struct Setup
    {
        WaveNetEngine::Size size;
        const std::string* file;
        int scale;
    };
    const Setup setups[] = { { WaveNetEngine::Small, &small, 1 }, { WaveNetEngine::Big, &big, 2 },
                             { WaveNetEngine::Small, &legacy, 1 }, { WaveNetEngine::Lstm, &lstm, 1 },
                             { WaveNetEngine::Lstm, &lstm, 3 } };
    const auto input = lumora_test::testSignal (2000, 3);
    std::vector<float> outL (2000), outR (2000);

    for (const Setup& s : setups)
    {
        auto engine = WaveNetEngine::create (s.size);
        ASSERT_TRUE (engine->loadFromJsonString (*s.file));
        engine->prepare (48000.0 * s.scale, 512, 1);
        engine->setDilationScale (s.scale);
        engine->setFilmSmoothingRate (48000.0 * s.scale);

        armedAllocations = 0;
        {
            const Armed trap;
            engine->processChannel (input.data(), outL.data(), 512);
            engine->processStereo (input.data(), input.data(), outL.data(), outR.data(), 2000);
            engine->reset();
            engine->processChannel (input.data(), outL.data(), 1);
            engine->setDilationScale (s.scale);
            engine->setFilmSmoothingRate (48000.0 * s.scale);
            engine->processStereo (input.data(), input.data(), outL.data(), outR.data(), 700);
        }
        EXPECT_EQ (armedAllocations.load(), 0) << engine->backendName() << " size " << (int) s.size;
    }
}

TEST (EngineAllocation, TheTrapCounts)
{
    armedAllocations = 0;
    {
        const Armed trap;
        auto* p = new std::vector<float> (10);
        delete p;
    }
    EXPECT_EQ (armedAllocations.load(), 2);
}
} // namespace
