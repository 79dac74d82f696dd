/*
 * Feeds made-up CPUID and XCR0 values to `computeFeatures` and compares the AVX, AVX2 and AVX-512
 * flags it returns. `FakeCpu` stands in for the processor, so the answers do not depend on the
 * machine running the test.
 */
#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

using namespace velkon::cpu;

namespace
{
struct FakeCpu final : CpuidSource
{
    unsigned maxLeaf = 7, ecx1 = 0, ebx7 = 0;
    unsigned long long xcr0 = 0;
    // Mutable because the const `xgetbv0` records that it was called.
    mutable bool xgetbvRead = false;

    void cpuid (unsigned leaf, unsigned, unsigned regs[4]) const override
    {
        // Leaves the fake does not know answer zero in all four registers, so no feature bit can
        // be left over from the caller's array.
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        if (leaf == 0)
            regs[0] = maxLeaf;
        else if (leaf == 1)
            regs[2] = ecx1;
        else if (leaf == 7)
            regs[1] = ebx7;
    }

    unsigned long long xgetbv0() const override
    {
        xgetbvRead = true;
        return xcr0;
    }
};

constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5, kAvx512 = 0xC0030000u;
} // namespace

TEST (CpuFeatures, FlagsFollowCpuidAndOsSupport)
{
    struct Case
    {
        unsigned maxLeaf, ecx1, ebx7;
        unsigned long long xcr0;
        Features expected;
    };
    // CPUID bits alone are not enough. XCR0 0x3 lacks bit 2, so AVX is off although leaf 1 reports
    // it; 0x40030000 lacks bit 31 of `kAvx512`, and that one bit turns AVX-512 off. A highest leaf
    // of 6 hides leaf 7 and leaves AVX alone.
    const Case cases[] = {
        { 0, kOsxsave | kAvx, kAvx2 | kAvx512, 0xE7, { false, false, false } },
        // Without OSXSAVE nothing counts and XCR0 is never read.
        { 7, kAvx, kAvx2 | kAvx512, 0xE7, { false, false, false } },
        { 7, kOsxsave | kAvx, kAvx2, 0x7, { true, true, false } },
        { 7, kOsxsave | kAvx, kAvx2, 0x3, { false, false, false } },
        { 7, kOsxsave | kAvx, kAvx2 | kAvx512, 0xE7, { true, true, true } },
        { 7, kOsxsave | kAvx, kAvx2 | 0x40030000u, 0xE7, { true, true, false } },
        { 6, kOsxsave | kAvx, kAvx2 | kAvx512, 0xE7, { true, false, false } },
    };
    for (const auto& c : cases)
    {
        FakeCpu cpu;
        cpu.maxLeaf = c.maxLeaf;
        cpu.ecx1 = c.ecx1;
        cpu.ebx7 = c.ebx7;
        cpu.xcr0 = c.xcr0;
        const auto f = computeFeatures (cpu);
        EXPECT_EQ (f.avx, c.expected.avx);
        EXPECT_EQ (f.avx2, c.expected.avx2);
        EXPECT_EQ (f.avx512, c.expected.avx512);
        if ((c.ecx1 & kOsxsave) == 0)
            EXPECT_FALSE (cpu.xgetbvRead);
    }
}

TEST (CpuFeatures, DetectIsCachedForTheProcess)
{
    EXPECT_EQ (&detect(), &detect());
}
