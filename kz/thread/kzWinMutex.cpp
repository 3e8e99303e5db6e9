/*
 * Builds the lock that a type number asks for and implements the locking. The recursive kind
 * passes its calls to a system mutex; the spin kinds claim an atomic word and sleep on it rather
 * than loop while another thread holds it.
 */
#include "kz/thread/kzWinMutex.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osSync.h"
#include "platform/os/osThread.h"

namespace kz::thread {

Mutex::~Mutex() = default;

Mutex* Mutex::create(int32_t type)
{
    WinMutex* mutex = nullptr;
    switch (type) {
    case TypeNormal:
        mutex = new NormalWinMutex();
        break;
    case TypeRecursive:
        mutex = new RecursiveWinMutex();
        break;
    case TypeSpinlock:
        mutex = new SpinlockWinMutex();
        break;
    case TypeSpinlockRecursive:
        mutex = new SpinlockRecursiveWinMutex();
        break;
    default:
        KZ_LOG_ERROR("Unknown mutex type %d\n",
                     type);
        return nullptr;
    }
    // Callers get a usable lock or null, not an object whose lock and unlock would do nothing.
    if (!mutex->isValid()) {
        KZ_LOG_ERROR("Could not create a mutex of type %d\n", type);
        delete mutex;
        return nullptr;
    }
    return mutex;
}

WinMutex::~WinMutex()
{
    platform::os::destroyRecursiveMutex(m_handle);
}

RecursiveWinMutex::RecursiveWinMutex()
{
    m_handle = platform::os::createRecursiveMutex();
}

void RecursiveWinMutex::lock()
{
    if (m_handle != nullptr)
        platform::os::lockRecursiveMutex(m_handle);
}

void RecursiveWinMutex::unlock()
{
    if (m_handle != nullptr)
        platform::os::unlockRecursiveMutex(m_handle);
}

void SpinlockWinMutex::lock()
{
    int32_t expected = 0;
    while (!m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // Sleeps while the word still holds what was seen; the unlock wakes one waiter.
        m_word.wait(expected, std::memory_order_relaxed);
        // The failed exchange wrote the value it saw into expected. With 1 left there, the next
        // exchange would match a held lock and take it.
        expected = 0;
    }
}

void SpinlockWinMutex::unlock()
{
    m_word.store(0, std::memory_order_release);
    m_word.notify_one();
}

void SpinlockRecursiveWinMutex::lock()
{
    const int32_t me = static_cast<int32_t>(platform::os::getCurrentThreadId());
    int32_t previous = 0;
    // A failed exchange leaves the holder's id in previous. If that is the caller's own, the loop
    // ends without waiting and the entry is only counted.
    while (!m_word.compare_exchange_strong(previous, me, std::memory_order_acquire, std::memory_order_relaxed) &&
           previous != me) {
        // Sleeps while another owner holds it; its last unlock wakes one waiter.
        m_word.wait(previous, std::memory_order_relaxed);
        previous = 0;
    }
    ++m_count;
}

void SpinlockRecursiveWinMutex::unlock()
{
    // After two locks the count is 2: the first unlock leaves the word alone, the second reaches 0
    // and frees it.
    if (--m_count == 0) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_word.store(0, std::memory_order_release);
        m_word.notify_one();
    }
}

} // namespace kz::thread
