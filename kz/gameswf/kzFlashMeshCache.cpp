/*
 * Keeps vertex buffers in a map and stamps them on insert and use, so that purge can drop those
 * left idle. Pointers from find and use stay valid until their entry is erased.
 */
#include "kz/gameswf/kzFlashMeshCache.h"

#include "kz/gameswf/kzFlashRenderConstants.h"

namespace kz {

uint64_t FlashMeshCache::shapeKey(const int16_t* coords, int vertexCount, uint32_t low, uint32_t high)
{
    // A vertex is two 16-bit coordinates, 4 bytes, so 3 vertices hash 12 bytes. A count of zero or
    // less hashes nothing and leaves just the kit's key.
    const size_t bytes = vertexCount > 0 ? static_cast<size_t>(vertexCount) * 4 : 0;
    return FlashRenderConstants::meshHash(reinterpret_cast<const uint8_t*>(coords), bytes) + key(low, high);
}

FlashMeshCache::Entry* FlashMeshCache::find(uint64_t cacheKey)
{
    const auto it = m_entries.find(cacheKey);
    return it != m_entries.end() ? &it->second : nullptr;
}

FlashMeshCache::Entry* FlashMeshCache::use(uint64_t cacheKey)
{
    Entry* entry = find(cacheKey);
    if (entry != nullptr)
        entry->lastUse = m_clockMs();
    return entry;
}

FlashMeshCache::Entry& FlashMeshCache::insert(uint64_t cacheKey, uint32_t low, uint32_t high, std::unique_ptr<graphics::VertexBuffer> buffer,
    int state)
{
    Entry& entry = m_entries[cacheKey];
    entry.state = state;
    entry.keyLow = low;
    entry.keyHigh = high;
    entry.lastUse = m_clockMs();
    entry.buffer = std::move(buffer);
    return entry;
}

void FlashMeshCache::release(uint32_t low, uint32_t high)
{
    // Shape keys include a content hash, so the key words alone cannot locate an entry and the
    // whole map is scanned.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.keyLow == low && it->second.keyHigh == high ? m_entries.erase(it) : std::next(it);
}

void FlashMeshCache::purge()
{
    const uint64_t now = m_clockMs();
    if (now - m_lastPurge < kPurgeIntervalMs)
        return;
    m_lastPurge = now;
    // An entry last used at 1000 survives a purge at 3000 and goes at 3001.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->second.lastUse > kIdleMs ? m_entries.erase(it) : std::next(it);
}

} // namespace kz
