#pragma once

#include "kz/graphics/kzVertexBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kz {

// The menu render handler's vertex buffers by 64-bit key, so that static shapes and text are
// uploaded once. A shape's key is its coordinates' content hash plus the kit's key; a text batch's
// is the kit's key. Entries keep the kit's key words, by which the kit releases them, and their
// last use on a millisecond clock; idle ones are dropped by the purge.
class FlashMeshCache {
public:
    static constexpr uint64_t kPurgeIntervalMs = 1000;
    static constexpr uint64_t kIdleMs = 2000;

    struct Entry {
        int state = 0; // 1 while a text batch is being filled
        uint32_t keyLow = 0, keyHigh = 0;
        uint64_t lastUse = 0;
        std::unique_ptr<graphics::VertexBuffer> buffer;
    };

    explicit FlashMeshCache(std::function<uint64_t()> clockMs) : m_clockMs(std::move(clockMs)) {}

    static uint64_t key(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }
    static uint64_t shapeKey(const int16_t* coords, int vertexCount, uint32_t low, uint32_t high);

    // The entry under the key, stamped with the current time; null when there is none.
    Entry* use(uint64_t cacheKey);
    Entry* find(uint64_t cacheKey);
    // Replaces any entry under the key; the new one is stamped with the current time.
    Entry& insert(uint64_t cacheKey, uint32_t low, uint32_t high, std::unique_ptr<graphics::VertexBuffer> buffer, int state);
    // Every entry the kit made under these key words (a shape's, whatever its coordinates).
    void release(uint32_t low, uint32_t high);
    void clear() { m_entries.clear(); }
    // At most once per interval: drops the entries idle for longer than kIdleMs.
    void purge();
    size_t size() const { return m_entries.size(); }

private:
    std::function<uint64_t()> m_clockMs;
    std::unordered_map<uint64_t, Entry> m_entries;
    uint64_t m_lastPurge = 0;
};

} // namespace kz
