#include "kz/file/kzReadWriteLock.h"

#include "kz/debug/kzLogger.h"
#include "kz/thread/kzSemaphore.h"
#include "platform/os/osThread.h"

namespace kz::file {

namespace {
constexpr uint32_t kWaitMilliseconds = 1;
// System thread ids stay far below this bit, so a token with it set is still unique.
constexpr uint32_t kLowIdMark = 0x40000000;
} // namespace

ReadWriteLock::ReadWriteLock()
    : m_state(makeState(kFree, 0)),
      m_semaphore(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount))
{
    if (!m_semaphore)
        kz::Logger::log(1, 1, 3, __FILE__, "kz::file::ReadWriteLock::ReadWriteLock", __LINE__,
                        "No semaphore for the lock; waiters will yield instead\n");
}

ReadWriteLock::~ReadWriteLock()
{
    delete m_semaphore;
}

uint32_t ReadWriteLock::currentThreadToken()
{
    const uint32_t id = platform::os::getCurrentThreadId();
    // Only the first thread of a container's first process can have id 1, the shared mark.
    return id > kShared ? id : (id | kLowIdMark);
}

void ReadWriteLock::waitBriefly()
{
    if (m_semaphore)
        m_semaphore->waitFor(kWaitMilliseconds);
    else
        platform::os::yieldThread();
}

void ReadWriteLock::wakeOne()
{
    if (m_semaphore)
        m_semaphore->signal();
}

void ReadWriteLock::lockRead()
{
    const uint32_t me = currentThreadToken();
    uint64_t state = m_state.load();
    for (;;) {
        const uint32_t owner = ownerOf(state);
        if (owner == kFree || owner == kShared || owner == me) {
            const uint32_t newOwner = owner == me ? me : kShared;
            if (m_state.compare_exchange_weak(state, makeState(newOwner, readersOf(state) + 1)))
                return;
            continue;
        }
        waitBriefly();
        state = m_state.load();
    }
}

void ReadWriteLock::unlockRead()
{
    uint64_t state = m_state.load();
    for (;;) {
        const uint32_t readers = readersOf(state);
        if (readers == 0) {
            kz::Logger::log(1, 1, 4, __FILE__, "kz::file::ReadWriteLock::unlockRead", __LINE__,
                            "Read side released without being held\n");
            return;
        }
        const uint32_t owner = ownerOf(state);
        const bool last = readers == 1 && owner == kShared;
        if (m_state.compare_exchange_weak(state, makeState(last ? kFree : owner, readers - 1))) {
            if (last)
                wakeOne();
            return;
        }
    }
}

void ReadWriteLock::lockWrite()
{
    const uint32_t me = currentThreadToken();
    for (;;) {
        uint64_t expected = makeState(kFree, 0);
        if (m_state.compare_exchange_strong(expected, makeState(me, 0)))
            return;
        waitBriefly();
    }
}

void ReadWriteLock::unlockWrite()
{
    uint64_t state = m_state.load();
    while (!m_state.compare_exchange_weak(state, makeState(kFree, readersOf(state)))) {
    }
    wakeOne();
}

} // namespace kz::file
