#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/network/kzTimeSynchronizer.h"

#include <cstdint>
#include <memory>

namespace kz::network {

// The clock synchronisers of the network subsystem: at most one per socket, keyed by the
// socket's number. They are made in blocks of 32 (two at the start) and handed out from a free
// list; a released one is reset and waits for the next socket.
class TimeSynchronizerRegistry {
public:
    static constexpr int kBlockSize = 32;
    static constexpr int kStartBlocks = 2;
    // The map starts with (and never shrinks below) 8 buckets.
    static constexpr int kSmallestSizeClass = 1;

    TimeSynchronizerRegistry();
    // Every synchroniser still in use is reset first.
    ~TimeSynchronizerRegistry();
    TimeSynchronizerRegistry(const TimeSynchronizerRegistry&) = delete;
    TimeSynchronizerRegistry& operator=(const TimeSynchronizerRegistry&) = delete;

    // The key's synchroniser, taken from the free list and entered when it has none.
    TimeSynchronizer* acquire(uint32_t key);
    TimeSynchronizer* find(uint32_t key) const;
    // The key's synchroniser reset and back on the free list; false when the key had none.
    bool release(uint32_t key);

    int getCount() const { return m_map.getCount(); }
    int getFreeCount() const { return m_free.getCount(); }
    int getBlockCount() const { return m_blocks.getCount(); }
    const HashMap<uint32_t, TimeSynchronizer*>& getMap() const { return m_map; }

private:
    void addBlock();

    DynamicArray<TimeSynchronizer*> m_blocks;
    DynamicArray<TimeSynchronizer*> m_free;
    HashMap<uint32_t, TimeSynchronizer*> m_map{kSmallestSizeClass, kSmallestSizeClass};
};

} // namespace kz::network
