/*
 * Keeps one pointer per thread under a single operating-system index that all threads share
 * through s_slotIndex. A store looks the index up and allocates it if none is published; a read
 * only looks it up. Once published, the index is neither replaced nor freed here, so later calls
 * use it without a lock.
 */
#include "kz/base/kzThreadSlot.h"

#include "kz/base/kzLogSink.h"
#include "platform/os/osTls.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {

namespace {

// The index plus one, so that 0 can mean "not allocated" (0 is a valid index).
std::atomic<std::uint64_t> s_slotIndex{0};

bool slotIndex(platform::os::TlsIndex& index)
{
    const std::uint64_t stored = s_slotIndex.load(std::memory_order_acquire);
    if (stored == 0)
        return false;
    index = static_cast<platform::os::TlsIndex>(stored - 1);
    return true;
}

bool allocateSlotIndex(platform::os::TlsIndex& index)
{
    platform::os::TlsIndex fresh = 0;
    if (!platform::os::tlsAlloc(fresh))
        return false;
    std::uint64_t expected = 0;
    // Only a change from 0 succeeds, so one index wins. On failure expected receives the winner's
    // stored value, for example 6 for index 5.
    if (s_slotIndex.compare_exchange_strong(expected, std::uint64_t{fresh} + 1, std::memory_order_acq_rel)) {
        index = fresh;
        return true;
    }
    // Another thread allocated first: use its index.
    platform::os::tlsFree(fresh);
    index = static_cast<platform::os::TlsIndex>(expected - 1);
    return true;
}

} // namespace

bool setThreadSlot(void* value)
{
    platform::os::TlsIndex index = 0;
    if (!slotIndex(index) && !allocateSlotIndex(index)) {
        KZ_LOG_ERROR("Could not allocate the thread-local slot\n");
        return false;
    }
    if (!platform::os::tlsSetValue(index, value)) {
        KZ_LOG_ERROR("Could not store the thread-local slot\n");
        return false;
    }
    return true;
}

void* getThreadSlot()
{
    platform::os::TlsIndex index = 0;
    if (!slotIndex(index))
        return nullptr;
    return platform::os::tlsGetValue(index);
}

} // namespace kz::thread
