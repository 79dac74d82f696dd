#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if LUMORA_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
// Plain thread-locals: no dynamic initialisation, so operator new may touch them at any time.
thread_local bool armed = false;
thread_local long allocations = 0;

#if LUMORA_THREAD_SANITIZER
// ThreadSanitizer brings its own operator new; the hook of its allocator sees every allocation instead,
// malloc's included.
void countAllocation (const volatile void*, std::size_t)
{
    if (armed)
        ++allocations;
}

void ignoreFree (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree);
} // namespace
#else
void* allocate (std::size_t size)
{
    if (armed)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        ++allocations;
    const auto align = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

namespace velkon::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept : wasArmed (armed), startCount (allocations)
{
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { armed = wasArmed; }

long ScopedAllocationCounter::count() const noexcept { return allocations - startCount; }
} // namespace velkon::test
