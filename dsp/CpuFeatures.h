#pragma once

namespace velkon::cpu
{

struct Features
{
    bool avx = false;
    bool avx2 = false;
    bool avx512 = false;
};

// Reads the registers the probe needs; split out so a test can feed it any processor.
struct CpuidSource
{
    virtual ~CpuidSource() = default;
    virtual void cpuid (unsigned leaf, unsigned subLeaf, unsigned regs[4]) const = 0; // eax, ebx, ecx, edx
    virtual unsigned long long xgetbv0() const = 0;
};

Features computeFeatures (const CpuidSource& source);

// The running CPU's vector features, probed once per process.
const Features& detect();

} // namespace velkon::cpu
