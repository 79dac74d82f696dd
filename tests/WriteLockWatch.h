#pragma once

#include <cstddef>

namespace velkon::test
{

// Whether, while the watch is alive, some thread found the write side of a reader-writer lock
// (std::shared_mutex) lying in the memory of one object held and had to wait for it. A test holding
// a reader there learns the moment the writer waits for it, from the writer's side: no wait for a
// while, and nothing the code under test has to report. The test executable interposes the
// write-lock function once (WriteLockWatch.cpp). One watch at a time.
class ScopedWriteLockWatch
{
public:
    ScopedWriteLockWatch (const void* object, std::size_t size) noexcept;
    ~ScopedWriteLockWatch();
    ScopedWriteLockWatch (const ScopedWriteLockWatch&) = delete;
    ScopedWriteLockWatch& operator= (const ScopedWriteLockWatch&) = delete;

    bool waited() const noexcept;
};

} // namespace velkon::test
