#include "WriteLockWatch.h"

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <pthread.h>

#if LUMORA_THREAD_SANITIZER
// ThreadSanitizer sees reader-writer locks through its own functions, which the one below replaces:
// going straight to the C library's would hide the lock from it.
extern "C" int __interceptor_pthread_rwlock_wrlock (pthread_rwlock_t*);
extern "C" int __interceptor_pthread_rwlock_trywrlock (pthread_rwlock_t*);
#endif

namespace
{
std::atomic<std::uintptr_t> watchedFrom { 0 }, watchedTo { 0 };
std::atomic<bool> someoneWaited { false };

using WriteLock = int (*) (pthread_rwlock_t*);

WriteLock realWriteLock()
{
#if LUMORA_THREAD_SANITIZER
    return &__interceptor_pthread_rwlock_wrlock;
#else
    static const auto real = reinterpret_cast<WriteLock> (dlsym (RTLD_NEXT, "pthread_rwlock_wrlock"));
    return real;
#endif
}

WriteLock realTryWriteLock()
{
#if LUMORA_THREAD_SANITIZER
    return &__interceptor_pthread_rwlock_trywrlock;
#else
    static const auto real = reinterpret_cast<WriteLock> (dlsym (RTLD_NEXT, "pthread_rwlock_trywrlock"));
    return real;
#endif
}

// Resolved before main, while a single thread runs.
const WriteLock writeLockAtStart = realWriteLock();
const WriteLock tryWriteLockAtStart = realTryWriteLock();
} // namespace

// Every write lock of a std::shared_mutex in this executable comes through here on its way to the
// C library's. A lock in the watched object is tried first: a writer that gets it at once never
// waited, one that does not is about to.
extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    const auto at = reinterpret_cast<std::uintptr_t> (lock);
    if (at >= watchedFrom.load() && at < watchedTo.load())
    {
        if (realTryWriteLock() (lock) == 0)
            return 0;
        someoneWaited = true;
    }
    return realWriteLock() (lock);
}

namespace velkon::test
{
ScopedWriteLockWatch::ScopedWriteLockWatch (const void* object, std::size_t size) noexcept
{
    someoneWaited = false;
    // The range is empty until both ends are set, and again from the moment its end is cleared.
    const auto from = reinterpret_cast<std::uintptr_t> (object);
    watchedFrom = from;
    watchedTo = from + size;
}

ScopedWriteLockWatch::~ScopedWriteLockWatch()
{
    watchedTo = 0;
    watchedFrom = 0;
}

bool ScopedWriteLockWatch::waited() const noexcept { return someoneWaited.load(); }
} // namespace velkon::test
