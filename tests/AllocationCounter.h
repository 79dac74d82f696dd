#pragma once

namespace velkon::test
{

// Counts the heap allocations made by the calling thread while it is alive. The test executable
// replaces the global operator new once (AllocationCounter.cpp); other threads are not counted.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    long count() const noexcept;

private:
    bool wasArmed;
    long startCount;
};

} // namespace velkon::test
