/*
 * Combines CPUID feature bits with the register state the operating system has enabled, so a
 * vector feature is reported only when both allow its use. computeFeatures works on any register
 * source, and detect runs it once on the real processor and keeps the result.
 */
#include "CpuFeatures.h"

#include <cpuid.h>

namespace velkon::cpu
{
namespace
{
struct HardwareCpuid final : CpuidSource
{
    void cpuid (unsigned leaf, unsigned subLeaf, unsigned regs[4]) const override
    {
        __cpuid_count (leaf, subLeaf, regs[0], regs[1], regs[2], regs[3]);
    }

    unsigned long long xgetbv0() const override
    {
        unsigned eax = 0, edx = 0;
        __asm__ volatile ("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        return ((unsigned long long) edx << 32) | eax;
    }
};
} // namespace

Features computeFeatures (const CpuidSource& source)
{
    Features f;
    unsigned regs[4] = {};
    source.cpuid (0, 0, regs);
    const unsigned maxLeaf = regs[0];
    if (maxLeaf == 0)
        return f;

    source.cpuid (1, 0, regs);
    const unsigned ecx1 = regs[2];
    bool osAvx = false, osAvx512 = false;
    // XGETBV faults unless the OS has enabled it, so OSXSAVE gates the read.
    if ((ecx1 & (1u << 27)) != 0)
    {
        const auto xcr0 = source.xgetbv0();
        osAvx = (xcr0 & 0x6) == 0x6;
        // AVX needs XCR0 bits 1 and 2 (XMM and YMM state); AVX-512 also needs bits 5 to 7.
        osAvx512 = (xcr0 & 0xE6) == 0xE6;
    }
    f.avx = (ecx1 & (1u << 28)) != 0 && osAvx;

    unsigned ebx7 = 0;
    // A leaf above the maximum can return unrelated data, so ebx7 then stays 0.
    if (maxLeaf >= 7)
    {
        source.cpuid (7, 0, regs);
        ebx7 = regs[1];
    }
    f.avx2 = f.avx && (ebx7 & (1u << 5)) != 0;
    // All four of F, DQ, BW and VL are required.
    f.avx512 = osAvx512 && (ebx7 & 0xC0030000u) == 0xC0030000u;
    return f;
}

const Features& detect()
{
    static const Features features = computeFeatures (HardwareCpuid {});
    return features;
}

} // namespace velkon::cpu
