#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#if LUMORA_THREAD_SANITIZER
// ThreadSanitizer sees locks through its own pthread_mutex_lock, which the one below replaces: going
// straight to the C library's would hide every lock from it and make every guarded access a race.
extern "C" int __interceptor_pthread_mutex_lock (pthread_mutex_t*);
#endif

namespace
{
thread_local bool armed = false;
thread_local long waits = 0;

using MutexLock = int (*) (pthread_mutex_t*);

MutexLock realMutexLock()
{
#if LUMORA_THREAD_SANITIZER
    return &__interceptor_pthread_mutex_lock;
#else
    static const auto real = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real;
#endif
}

// Resolved before main, while a single thread runs.
const MutexLock resolvedAtStart = realMutexLock();
} // namespace

// Every blocking lock in this executable, JUCE's critical sections and std::mutex included,
// comes through here on its way to the C library's.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (armed)
        ++waits;
    return realMutexLock() (m);
}

namespace velkon::test
{
ScopedLockCounter::ScopedLockCounter() noexcept : wasArmed (armed), startCount (waits)
{
    armed = true;
}

ScopedLockCounter::~ScopedLockCounter() { armed = wasArmed; }

long ScopedLockCounter::count() const noexcept { return waits - startCount; }
} // namespace velkon::test
