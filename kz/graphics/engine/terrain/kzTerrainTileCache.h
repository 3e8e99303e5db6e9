#pragma once

#include "kz/base/kzHashMap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

// Fills a cache entry with a decoded tile. Called under the cache's load lock, so one tile
// decodes at a time.
class TerrainTileSource {
public:
    virtual ~TerrainTileSource() = default;
    virtual void decodeTile(uint32_t key, uint16_t* samples) = 0;
};

// 256 decoded height tiles of 256 × 256 samples, reused least recently used first. A tile being
// filled or emptied is marked in the key index, and readers that meet it block until it settles;
// an entry is never refilled or emptied while a reader holds it.
class TerrainTileCache {
public:
    static constexpr int32_t kEntryCount = 256;
    static constexpr int32_t kTileSide = 256;
    static constexpr int32_t kTileSamples = kTileSide * kTileSide;
    static constexpr int32_t kLevelCount = 5;

    static uint32_t makeKey(int32_t tx, int32_t ty, int32_t level)
    {
        return uint32_t(tx & 0xFF) | (uint32_t(ty & 0xFF) << 8) | (uint32_t(level & 0xFF) << 16);
    }
    static int32_t keyX(uint32_t key) { return int32_t(key & 0xFF); }
    static int32_t keyY(uint32_t key) { return int32_t((key >> 8) & 0xFF); }
    static int32_t keyLevel(uint32_t key) { return int32_t((key >> 16) & 0xFF); }

    TerrainTileCache();
    ~TerrainTileCache();
    TerrainTileCache(const TerrainTileCache&) = delete;
    TerrainTileCache& operator=(const TerrainTileCache&) = delete;

    // The entry holding the tile, referenced; the source decodes it first when it is absent.
    // The caller releases the entry when done with its samples.
    int32_t acquire(uint32_t key, TerrainTileSource& source);
    const uint16_t* getSamples(int32_t entry) const { return m_samples.get() + size_t(entry) * kTileSamples; }
    void release(int32_t entry);

    // The sample (x, y) of the tile when the tile is resident; never loads.
    bool readResident(uint32_t key, int32_t x, int32_t y, uint16_t& out);

    // Empties every tile whose footprint (in level-0 samples) meets the square, after its readers
    // have released it. Returns once none of them is resident or being filled.
    void invalidateRect(int32_t x0, int32_t y0, int32_t size);

    int32_t getResidentCount();

private:
    enum class EntryState : uint8_t { Empty, Filling, Resident, Emptying };

    struct Entry {
        std::atomic<int32_t> m_references{0};
        int32_t m_next = -1;
        int32_t m_previous = -1;
        uint32_t m_key = 0;
        EntryState m_state = EntryState::Empty;
    };

    static constexpr uint32_t kBusyBit = 0x80000000u;
    static constexpr uint32_t kEntryMask = 0x0FFFFFFFu;

    // Fills a free entry with the tile; -1 when the caller must look again (the tile arrived
    // meanwhile, or every entry was busy and one has since settled).
    int32_t load(uint32_t key, TerrainTileSource& source);
    void waitForReferencesAtMost(Entry& entry, int32_t count);
    // Under the map lock: a state change readers may be blocked on.
    void markSettled() { m_settled.fetch_add(1, std::memory_order_release); }
    void wakeSettled() { m_settled.notify_all(); }
    void unlink(int32_t entry);
    void linkHead(int32_t entry);
    void linkTail(int32_t entry);
    static bool meetsSquare(uint32_t key, int32_t x0, int32_t y0, int32_t size);

    // Written only by a decode, before the entry is resident.
    std::unique_ptr<uint16_t[]> m_samples;
    Entry m_entries[kEntryCount];
    int32_t m_head = -1;
    int32_t m_tail = -1;
    kz::HashMap<uint32_t, uint32_t> m_index;
    // The map lock guards the index, the list and the entry states; the load lock is held while a
    // tile decodes and is always taken before the map lock.
    kz::thread::Mutex* m_mapLock = nullptr;
    kz::thread::Mutex* m_loadLock = nullptr;
    std::atomic<uint32_t> m_settled{0};
};

} // namespace kz::graphics::engine
