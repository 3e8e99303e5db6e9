#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "platform/gfx/gfx.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kz::graphics {

// The entries of one kind of state object, (key, state) by index. Entries live in fixed blocks that
// never move and are never removed, so a reader holding an index reads its entry without the lock
// while another thread appends. Find and append are the lock holder's.
template <typename Key, typename State>
class WinDX11StateTable {
public:
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kMaxBlocks = 256;
    static constexpr uint32_t kCapacity = kBlockSize * kMaxBlocks;

    struct Entry {
        Key key;
        gfx::Ref<State> state;
    };

    int32_t find(const Key& key) const
    {
        const uint32_t count = m_count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i) {
            if (entryAt(i).key == key)
                return int32_t(i);
        }
        return -1;
    }
    // -1 when the table is full.
    int32_t append(const Key& key, gfx::Ref<State> state)
    {
        const uint32_t index = m_count.load(std::memory_order_relaxed);
        if (index >= kCapacity)
            return -1;
        std::unique_ptr<Entry[]>& block = m_blocks[index / kBlockSize];
        if (!block)
            block = std::make_unique<Entry[]>(kBlockSize);
        Entry& entry = block[index % kBlockSize];
        entry.key = key;
        entry.state = std::move(state);
        m_count.store(index + 1, std::memory_order_release);
        return int32_t(index);
    }
    // Null for an index not handed out.
    const Entry* at(int32_t index) const
    {
        if (index < 0 || uint32_t(index) >= m_count.load(std::memory_order_acquire))
            return nullptr;
        return &entryAt(uint32_t(index));
    }
    uint32_t size() const { return m_count.load(std::memory_order_acquire); }

private:
    const Entry& entryAt(uint32_t index) const { return m_blocks[index / kBlockSize][index % kBlockSize]; }

    std::unique_ptr<Entry[]> m_blocks[kMaxBlocks];
    std::atomic<uint32_t> m_count{0};
};

} // namespace kz::graphics
