#pragma once

#include <cstdint>

namespace kz::thread {

// The engine's blocking locks, handed out by type through create.
class Mutex {
public:
    enum Type : int32_t {
        TypeNormal = 0,            // kernel lock; its owner may take it again
        TypeRecursive = 1,         // kernel lock; its owner may take it again
        TypeSpinlock = 2,          // a lock word; waiters sleep on it; not re-entrant
        TypeSpinlockRecursive = 3, // a lock word; waiters sleep on it; counts its owner's entries
    };

    // A new lock of the type, or null for an unknown type or when the system has none left.
    // The caller owns it.
    static Mutex* create(int32_t type);

    virtual ~Mutex();
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
};

// Holds a lock for the life of a scope; a null lock (an owner made without one) is skipped.
class LockGuard {
public:
    explicit LockGuard(Mutex* lock) : m_lock(lock)
    {
        if (m_lock != nullptr)
            m_lock->lock();
    }
    ~LockGuard()
    {
        if (m_lock != nullptr)
            m_lock->unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex* m_lock;
};

} // namespace kz::thread
