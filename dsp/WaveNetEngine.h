#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace velkon
{

// Timing and fallback counters of a GPU backend. No GPU backend exists, so every engine reports zeros.
struct GpuStats
{
    double lastMs = 0.0;
    double averageMs = 0.0;
    double peakMs = 0.0;
    std::uint64_t dispatches = 0;
    std::uint64_t cpuFallbacks = 0;
    std::uint64_t lateFrames = 0;
    bool active = false;
};

// Description of the GPU device; this system has none, so the one instance stays empty.
struct OrvMetalInfo
{
    bool metalOk = false;
    std::string name;
    std::string family;
    std::uint64_t vramBytes = 0;
    bool uma = false;
    bool lowPower = false;
    bool removable = false;
    int deviceCount = 0;
};

// A neural inference engine of the modelling stage. Created, loaded, prepared and destroyed off the
// audio thread; processed on the audio thread only, one stream (or stereo pair) at a time.
//
// Owner's order: create; loadFromJsonString (false: destroy it); prepare (rate, max block, 1);
// setDilationScale (oversampling factor); setFilmSmoothingRate (rate); then processChannel or
// processStereo with blocks of any length, and reset whenever the stream restarts. reset and
// setDilationScale with an unchanged factor cost no network run and never allocate; a changed factor
// re-primes. A refused file leaves the engine as it was.
class WaveNetEngine
{
public:
    enum Size : int
    {
        Small = 0,
        Big = 1,
        Lstm = 2
    };

    enum Backend : int
    {
        Cpu = 0,
        Gpu = 1
    };

    virtual ~WaveNetEngine() = default;

    virtual const char* backendName() const = 0;
    virtual bool isGpu() const { return false; }
    virtual bool loadFromJsonString (const std::string& json) = 0;
    virtual void prepare (double sampleRate, int maxBlock, int channels) = 0;
    virtual void reset() = 0;
    virtual void setFilmSmoothingRate (double rate) = 0;
    virtual void setDilationScale (int factor) = 0;
    virtual void processChannel (const float* in, float* out, int n) = 0;
    virtual void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) = 0;
    // How many of its latest input frames, at the rate it runs, its output still depends on: after a
    // drop of the input level it plays the louder past for this long.
    virtual int memoryFrames() const = 0;

    // Operations of a GPU backend; a CPU engine keeps these defaults.
    virtual void setPipelineFrame (int /*frame*/) {}
    virtual int pipelineLatency() const { return 0; }
    virtual void warmUpGpu (int /*iterations*/, const std::atomic<bool>& /*abort*/) {}
    virtual int underrunCount() const { return 0; }
    virtual GpuStats gpuStats() const { return {}; }
    virtual void resetGpuStats() {}

    // Lstm gives an LstmCPU, any other size a WaveNetCPU of that size. Every engine runs on the CPU,
    // whatever backend is asked for. The engine is empty until loadFromJsonString succeeds.
    static std::unique_ptr<WaveNetEngine> create (Size size, Backend backend = Cpu);

    static bool metalAvailable();
    static bool metalIsStub();
};

bool orvMetalDeviceAvailable();
std::string orvMetalDeviceName();
const OrvMetalInfo& orvMetalInfo();

} // namespace velkon
