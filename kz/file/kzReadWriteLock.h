#pragma once

#include <atomic>
#include <cstdint>

namespace kz::file {

// Many readers or one writer. The writer may also take the read side, so a thread holding the
// write side may call code that reads; the write side is not recursive. Readers arriving while
// others read are admitted ahead of a waiting writer. Waiters sleep until a release; a release
// wakes anyone only when somebody waits.
class ReadWriteLock {
public:
    // Owner word values besides the exclusive holder's thread id.
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kShared = 1;

    ReadWriteLock();
    ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();

    uint32_t getOwner() const { return ownerOf(m_state.load()); }
    uint32_t getReaderCount() const { return readersOf(m_state.load()); }

    // The owner word of the calling thread when it holds the write side.
    static uint32_t currentThreadToken();

private:
    // Owner word in the high half, reader count in the low half: the last reader's release and a
    // new reader's entry then change both at once, so no writer can slip in between them.
    static uint32_t ownerOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
    static uint32_t readersOf(uint64_t state) { return static_cast<uint32_t>(state); }
    static uint64_t makeState(uint32_t owner, uint32_t readers)
    {
        return (static_cast<uint64_t>(owner) << 32) | readers;
    }

    // Sleeps until a release after the reading seen of m_releases.
    void waitForRelease(uint32_t seen);
    void wakeWaiters();

    std::atomic<uint64_t> m_state;
    std::atomic<uint32_t> m_waiters{0};
    std::atomic<uint32_t> m_releases{0};
};

// Holds the read side for a scope.
class ReadLockScope {
public:
    explicit ReadLockScope(ReadWriteLock& lock) : m_lock(lock) { m_lock.lockRead(); }
    ~ReadLockScope() { m_lock.unlockRead(); }
    ReadLockScope(const ReadLockScope&) = delete;
    ReadLockScope& operator=(const ReadLockScope&) = delete;

private:
    ReadWriteLock& m_lock;
};

// Holds the write side for a scope.
class WriteLockScope {
public:
    explicit WriteLockScope(ReadWriteLock& lock) : m_lock(lock) { m_lock.lockWrite(); }
    ~WriteLockScope() { m_lock.unlockWrite(); }
    WriteLockScope(const WriteLockScope&) = delete;
    WriteLockScope& operator=(const WriteLockScope&) = delete;

private:
    ReadWriteLock& m_lock;
};

} // namespace kz::file
