// What the modelling stage's audio-thread paths allocate: nothing.
#include "AllocationCounter.h"
#include "dsp/AsymTanhClipper.h"
#include "dsp/CoreHysteresis.h"
#include "dsp/RationalResampler.h"
#include "dsp/SoftSatLUT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

// The zero counts expected by the later tests mean something only if the counter does see
// allocations, so this one makes a deliberate allocation and demands a count above zero.
TEST (StageRealtime, CountingIsArmed)
{
    // The volatile pointer makes the stores observable. Without it the compiler may remove the
    // matching new and delete, and the count could stay at zero.
    static std::vector<int>* volatile probe = nullptr;
    velkon::test::ScopedAllocationCounter watch;
    probe = new std::vector<int> (16);
    delete probe;
    EXPECT_GT (watch.count(), 0);
}

TEST (StageRealtime, ResamplersDoNotAllocateWhileProcessingOrResetting)
{
    velkon::RationalResampler up, down;
    up.prepare (160, 147, 32, 90.0, 2, 512, 0, 0);
    // The ratio is the mirror of the one in up, and 512 * 160 / 147 truncates to 557, so with the
    // 2 added it is prepared for 559.
    down.prepare (147, 160, 32, 90.0, 2, 512 * 160 / 147 + 2, 112, 2);
    // All buffers are built before the counter starts. midR takes its size from midL, so midL has
    // to come first in this declaration.
    std::vector<float> in (512, 0.3f), midL (size_t (up.getMaxOutput())), midR (midL.size()), outL (512), outR (512);
    const float* ins[2] = { in.data(), in.data() };
    float* mids[2] = { midL.data(), midR.data() };
    const float* midIns[2] = { midL.data(), midR.data() };
    float* outs[2] = { outL.data(), outR.data() };

    velkon::test::ScopedAllocationCounter watch;
    for (int call = 0; call < 300; ++call)
    {
        // Block sizes jump about within 1 to 512: call 0 gives 1, call 1 gives 38, call 14 gives
        // 7. As 37 is odd, no size repeats in 300 calls.
        const int n = 1 + (call * 37) % 512;
        const int m = up.process (ins, n, mids);
        down.processPop (midIns, m, outs, n);
        // Resetting halfway puts the reset itself under the counter, and the 149 calls after it as
        // well.
        if (call == 150)
        {
            up.reset();
            down.reset();
        }
    }
    EXPECT_FALSE (down.processPop (midIns, 0, outs, 512)); // a short pop
    EXPECT_EQ (watch.count(), 0);
}

TEST (StageRealtime, HysteresisDoesNotAllocateWhileProcessingOrResetting)
{
    velkon::CoreHysteresis hysteresis;
    hysteresis.prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    const std::vector<float> amounts (512, 1.0f);

    velkon::test::ScopedAllocationCounter watch;
    for (int block = 0; block < 100; ++block)
    {
        // The phase runs on from block to block, so the input is one unbroken sine of about 50 Hz
        // at 48 kHz.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, float (std::sin (0.0065 * (block * 512 + i))));
        hysteresis.processBlock (buffer, amounts.data());
        if (block == 50)
            hysteresis.reset();
    }
    EXPECT_EQ (watch.count(), 0);
}

TEST (StageRealtime, TableLookupAndClipperDoNotAllocate)
{
    velkon::SoftSatLUT lut;
    // Parsing has to succeed before the counter starts, as only lookups are held to zero
    // allocations.
    ASSERT_TRUE (lut.loadFromJsonString (R"({"format": "standard_static_waveshaper_1d", "x_axis": [-1, 0, 1], "residual": [0.1, 0, -0.1]})",
                                         velkon::SoftSatLUT::Mic, velkon::SoftSatLUT::Left));
    velkon::AsymTanhClipper clipper;

    velkon::test::ScopedAllocationCounter watch;
    double sum = 0.0;
    // Lookups run from -2 to 2, beyond both ends of the table's -1 to 1 axis; clipper input runs
    // from -3 to 3.
    for (int i = -1000; i <= 1000; ++i)
    {
        float gr = 0.0f;
        sum += lut.lookupResidual (i * 0.002, velkon::SoftSatLUT::Mic, velkon::SoftSatLUT::Right, 0.5);
        sum += clipper.processSample (float (i) * 0.003f, gr);
    }
    clipper.setMode (velkon::AsymTanhClipper::Accurate);
    EXPECT_EQ (watch.count(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}
