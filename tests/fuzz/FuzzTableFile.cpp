// A residual table file or a clipper parameter file: one that loads must give finite curves.
#include "dsp/AsymTanhClipper.h"
#include "dsp/SoftSatLUT.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

// Gives the same text to two loaders in turn and skips the checks of whichever one refuses it.
// What a loader accepts is probed with tiny, huge, infinite and not-a-number inputs, and the first
// result that is not finite aborts the process, so the fuzzer records it as a crash.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string json (reinterpret_cast<const char*> (data), size);
    const double probes[] = { -1e300, -2.0, -1.0, -0.25, 0.0, 1e-12, 0.5, 1.0, 3.0, 1e300,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

    velkon::SoftSatLUT tables;
    if (tables.loadFromJsonString (json, velkon::SoftSatLUT::Mic, velkon::SoftSatLUT::Left))
        for (const double x : probes)
            for (const double amount : { 0.0, 0.5, 1.0 })
                if (! std::isfinite (tables.lookupResidual (x, velkon::SoftSatLUT::Mic, velkon::SoftSatLUT::Left, amount)))
                {
                    std::fprintf (stderr, "property broken: a loaded table gives a finite residual\n");
                    std::abort();
                }

    velkon::AsymTanhClipper clipper;
    if (clipper.loadFromJsonString (json))
        for (const auto mode : { velkon::AsymTanhClipper::Practical, velkon::AsymTanhClipper::Accurate })
        {
            // One clipper serves both modes with no reset in between, so state it may keep carries
            // over from probe to probe.
            clipper.setMode (mode);
            for (const double x : probes)
            {
                float reduction = 0.0f;
                // A float ends near 3.4e38, so the cast turns the probes 1e300 and -1e300 into
                // infinities of both signs.
                const float y = clipper.processSample ((float) x, reduction);
                if (! std::isfinite (y) || ! std::isfinite (reduction))
                {
                    std::fprintf (stderr, "property broken: a loaded clipper gives finite samples\n");
                    std::abort();
                }
            }
        }
    return 0;
}
