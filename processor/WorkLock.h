#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace velkon
{

// Makes the processor's non-audio work exclusive: the message side's deferred work and the host's
// preparation, release and state calls. Recursive, and it knows its owner, so that code reached
// from inside the work can ask whether the calling thread may do more work at once.
class WorkLock
{
public:
    void lock()
    {
        mutex.lock();
        enter();
    }

    bool try_lock()
    {
        if (! mutex.try_lock())
            return false;
        enter();
        return true;
    }

    void unlock()
    {
        if (--depth == 0)
            owner.store (std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }

    // Only the owner ever stores its own id, so no other thread can read a false yes.
    bool heldByCallingThread() const noexcept
    {
        return owner.load (std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    void enter()
    {
        if (depth++ == 0)
            owner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner {};
    int depth = 0;
};

} // namespace velkon
