#include "kz/file/kzReadWriteLock.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osThread.h"

namespace kz::file {

namespace {
// System thread ids stay far below this bit, so a token with it set is still unique.
constexpr uint32_t kLowIdMark = 0x40000000;
} // namespace

ReadWriteLock::ReadWriteLock() : m_state(makeState(kFree, 0)) {}

ReadWriteLock::~ReadWriteLock() = default;

uint32_t ReadWriteLock::currentThreadToken()
{
    const uint32_t id = platform::os::getCurrentThreadId();
    // Only the first thread of a container's first process can have id 1, the shared mark.
    return id > kShared ? id : (id | kLowIdMark);
}

void ReadWriteLock::waitForRelease(uint32_t seen)
{
    m_releases.wait(seen);
}

void ReadWriteLock::wakeWaiters()
{
    // The state change came first; a waiter counts itself before it looks at the state, so one of
    // the two sees the other (all sequentially consistent).
    if (m_waiters.load() == 0)
        return;
    m_releases.fetch_add(1);
    m_releases.notify_all();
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
        m_waiters.fetch_add(1);
        const uint32_t seen = m_releases.load();
        state = m_state.load();
        const uint32_t current = ownerOf(state);
        if (current != kFree && current != kShared && current != me)
            waitForRelease(seen);
        m_waiters.fetch_sub(1);
        state = m_state.load();
    }
}

void ReadWriteLock::unlockRead()
{
    uint64_t state = m_state.load();
    for (;;) {
        const uint32_t readers = readersOf(state);
        if (readers == 0) {
            KZ_LOG_ERROR("Read side released without being held\n");
            return;
        }
        const uint32_t owner = ownerOf(state);
        const bool last = readers == 1 && owner == kShared;
        if (m_state.compare_exchange_weak(state, makeState(last ? kFree : owner, readers - 1))) {
            if (last)
                wakeWaiters();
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
        m_waiters.fetch_add(1);
        const uint32_t seen = m_releases.load();
        if (m_state.load() != makeState(kFree, 0))
            waitForRelease(seen);
        m_waiters.fetch_sub(1);
    }
}

void ReadWriteLock::unlockWrite()
{
    uint64_t state = m_state.load();
    while (!m_state.compare_exchange_weak(state, makeState(kFree, readersOf(state)))) {
    }
    wakeWaiters();
}

} // namespace kz::file
