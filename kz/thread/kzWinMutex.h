#pragma once

// Runs on POSIX threads and eventfd (platform/os); named after the interface it stands in for.

#include "kz/thread/kzMutex.h"

#include <atomic>
#include <cstdint>

namespace platform::os {
struct RecursiveMutex;
}

namespace kz::thread {

// The lock classes behind Mutex::create. The kernel kinds hold a system lock; the spin kinds
// live in m_word alone.
class WinMutex : public Mutex {
public:
    ~WinMutex() override;
    // True when the lock can be used (the kernel kinds: a system lock is held).
    virtual bool isValid() const = 0;

protected:
    WinMutex() = default;

    platform::os::RecursiveMutex* m_handle = nullptr;
    std::atomic<int32_t> m_word{0};
};

class RecursiveWinMutex : public WinMutex {
public:
    RecursiveWinMutex();
    void lock() override;
    void unlock() override;
    bool isValid() const override { return m_handle != nullptr; }
};

// Types 0 and 1 differ only by name: both are re-entrant for their owner, as the kernel lock is.
class NormalWinMutex : public RecursiveWinMutex {};

// m_word is the flag. A thread that locks it twice waits for itself.
class SpinlockWinMutex : public WinMutex {
public:
    void lock() override;
    void unlock() override;
    bool isValid() const override { return true; }

    bool isLocked() const { return m_word.load(std::memory_order_relaxed) != 0; }
};

// m_word holds the owner's thread id, m_count its entries. An unlock by a thread that does not
// own the lock is not checked.
class SpinlockRecursiveWinMutex : public WinMutex {
public:
    void lock() override;
    void unlock() override;
    bool isValid() const override { return true; }

    // The owner's thread id (0 when free) and its entries; exact only for the owner.
    int32_t getOwner() const { return m_word.load(std::memory_order_relaxed); }
    int32_t getCount() const { return m_count; }

private:
    int32_t m_count = 0;
};

} // namespace kz::thread
