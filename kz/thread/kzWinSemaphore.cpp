/*
 * Wraps a system semaphore handle. Both wait and tryWait go through waitFor, with no limit and
 * with a zero timeout, and each signal releases one count. Without a valid handle, signalling and
 * waiting return false at once.
 */
#include "kz/thread/kzWinSemaphore.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osSync.h"

namespace kz::thread {

Semaphore::~Semaphore() = default;

Semaphore* Semaphore::create(int32_t initialCount, int32_t maximumCount)
{
    auto* semaphore = new WinSemaphore(initialCount, maximumCount);
    if (!semaphore->isValid()) {
        KZ_LOG_ERROR("Could not create a semaphore (%d of %d)\n", initialCount, maximumCount);
        delete semaphore;
        return nullptr;
    }
    return semaphore;
}

WinSemaphore::WinSemaphore(int32_t initialCount, int32_t maximumCount)
    : Semaphore(KindSemaphore, kz::system::kInvalidSystemHandle)
{
    m_handle = platform::os::createSemaphore(initialCount, maximumCount);
}

WinSemaphore::~WinSemaphore()
{
    // An invalid handle here means it was closed elsewhere or was not created, so there is nothing
    // to close.
    if (m_handle != kz::system::kInvalidSystemHandle) {
        platform::os::closeHandle(m_handle);
        m_handle = kz::system::kInvalidSystemHandle;
    }
}

bool WinSemaphore::wait()
{
    return waitFor(platform::os::kInfinite);
}

bool WinSemaphore::signal()
{
    if (m_handle == kz::system::kInvalidSystemHandle)
        return false;
    return platform::os::releaseSemaphore(m_handle, 1);
}

bool WinSemaphore::tryWait()
{
    return waitFor(0);
}

bool WinSemaphore::waitFor(uint32_t milliseconds)
{
    if (m_handle == kz::system::kInvalidSystemHandle)
        return false;
    // Every result but kWaitObject0 becomes false, so the caller cannot tell a timeout from an
    // error.
    return platform::os::waitForSingleObject(m_handle, milliseconds) == platform::os::kWaitObject0;
}

} // namespace kz::thread
