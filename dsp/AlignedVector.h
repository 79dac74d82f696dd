/*
 * Supplies a stateless 64-byte aligned allocator for standard containers, and a float vector type
 * built on it.
 */
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace velkon
{

// Cache-line aligned storage, so the engines' vector loads never straddle two lines.
template <typename T>
struct CacheAlignedAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    CacheAlignedAllocator() = default;
    template <typename U>
    CacheAlignedAllocator (const CacheAlignedAllocator<U>&) noexcept {}

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    // Memory from the aligned operator new must go back through the delete that takes the same
    // alignment.
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    // Equality tells containers that one instance may free what another allocated.
    template <typename U>
    bool operator== (const CacheAlignedAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const CacheAlignedAllocator<U>&) const noexcept { return false; }
};

using AlignedFloats = std::vector<float, CacheAlignedAllocator<float>>;

} // namespace velkon
