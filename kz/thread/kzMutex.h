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

} // namespace kz::thread
