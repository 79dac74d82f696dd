// A neural model file for the small or big WaveNet or the LSTM (the first byte picks): one that
// loads must also prepare and run.
#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::unique_ptr<velkon::WaveNetEngine> engine;
    switch (data[0] % 3)
    {
        case 0: engine = std::make_unique<velkon::WaveNetCPU> (velkon::WaveNetEngine::Small); break;
        case 1: engine = std::make_unique<velkon::WaveNetCPU> (velkon::WaveNetEngine::Big); break;
        default: engine = std::make_unique<velkon::LstmCPU>(); break;
    }
    if (! engine->loadFromJsonString (std::string (reinterpret_cast<const char*> (data) + 1, size - 1)))
        return 0;

    engine->prepare (48000.0, 64, 1);
    std::vector<float> in (64), out (64);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (float) ((int) (i % 16) - 8) / 8.0f;
    engine->processChannel (in.data(), out.data(), 64);
    engine->reset();
    engine->processChannel (in.data(), out.data(), 64);
    return 0;
}
