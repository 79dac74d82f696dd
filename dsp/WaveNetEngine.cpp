/*
 * Builds the CPU inference engines behind the common interface and answers the GPU queries with
 * "no" or an empty description, because inference here has no GPU path.
 */
#include "WaveNetEngine.h"

#include "LstmCPU.h"
#include "WaveNetCPU.h"

namespace velkon
{

std::unique_ptr<WaveNetEngine> WaveNetEngine::create (Size size, Backend)
{
    if (size == Lstm)
        return std::make_unique<LstmCPU>();
    return std::make_unique<WaveNetCPU> (size);
}

bool WaveNetEngine::metalAvailable() { return false; }

bool WaveNetEngine::metalIsStub() { return false; }

bool orvMetalDeviceAvailable() { return false; }

std::string orvMetalDeviceName() { return {}; }

const OrvMetalInfo& orvMetalInfo()
{
    static const OrvMetalInfo info;
    return info;
}

} // namespace velkon
