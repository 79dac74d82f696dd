#pragma once

namespace velkon::test
{

// Counts the blocking mutex acquisitions (pthread_mutex_lock) and condition waits made by the
// calling thread while it is alive; try-locks are not counted. The test executable interposes
// those functions once (LockCounter.cpp).
class ScopedLockCounter
{
public:
    ScopedLockCounter() noexcept;
    ~ScopedLockCounter();
    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    long count() const noexcept;

private:
    bool wasArmed;
    long startCount;
};

} // namespace velkon::test
