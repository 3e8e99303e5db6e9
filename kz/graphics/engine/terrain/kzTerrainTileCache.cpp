/*
 * Keeps decoded height tiles in a fixed set of entries that many threads share. acquire looks a
 * key up in the index, takes a reference under the map lock and hands the entry out; on a miss,
 * load evicts the usable entry nearest the list's tail and decodes into it with the map lock free.
 * invalidateRect marks tiles busy, waits out their readers and puts the entries back at the tail.
 * Threads that meet a busy key sleep on m_settled, a counter raised under the map lock when a fill
 * or an emptying finishes.
 */
#include "kz/graphics/engine/terrain/kzTerrainTileCache.h"

#include "kz/thread/kzMutex.h"

namespace kz::graphics::engine {

TerrainTileCache::TerrainTileCache()
    : m_samples(new uint16_t[size_t(kEntryCount) * kTileSamples]),
      m_mapLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_loadLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive))
{
    // Every entry has to be on the list, because load looks for victims nowhere else. With 0 at
    // the head and 255 at the tail, the first load takes 255 and the next one 254.
    for (int32_t entry = 0; entry < kEntryCount; ++entry)
        linkTail(entry);
}

TerrainTileCache::~TerrainTileCache()
{
    delete m_loadLock;
    delete m_mapLock;
}

int32_t TerrainTileCache::acquire(uint32_t key, TerrainTileSource& source)
{
    for (;;) {
        m_mapLock->lock();
        const uint32_t* value = m_index.find(key);
        if (value == nullptr) {
            m_mapLock->unlock();
            const int32_t entry = load(key, source);
            if (entry >= 0)
                return entry;
            continue;
        }
        if ((*value & kBusyBit) != 0) {
            // Read while the map lock is still held, so the tile cannot settle before the value is
            // taken. If it settles right after the unlock, the counter differs and the wait
            // returns at once.
            const uint32_t settled = m_settled.load(std::memory_order_acquire);
            m_mapLock->unlock();
            m_settled.wait(settled, std::memory_order_acquire);
            continue;
        }
        const int32_t entry = int32_t(*value & kEntryMask);
        unlink(entry);
        linkHead(entry);
        // Counted before the map lock is dropped: load and invalidateRect set the busy bit under
        // that lock, so they see this reader and wait for it.
        m_entries[entry].m_references.fetch_add(1, std::memory_order_acq_rel);
        m_mapLock->unlock();
        return entry;
    }
}

// Needs neither lock, so a reader can let go while a load that holds the load lock waits for it.
// Each acquire is matched by one release, and the samples must not be read afterwards.
void TerrainTileCache::release(int32_t entry)
{
    m_entries[entry].m_references.fetch_sub(1, std::memory_order_acq_rel);
    m_entries[entry].m_references.notify_all();
}

int32_t TerrainTileCache::load(uint32_t key, TerrainTileSource& source)
{
    kz::thread::LockGuard loading(m_loadLock);
    m_mapLock->lock();
    // Another thread may have loaded the key while this one waited for the load lock; without this
    // second look the tile would be decoded into two entries.
    if (m_index.find(key) != nullptr) {
        m_mapLock->unlock();
        return -1;
    }
    int32_t victim = m_tail;
    while (victim >= 0 && m_entries[victim].m_state != EntryState::Empty
           && m_entries[victim].m_state != EntryState::Resident)
        victim = m_entries[victim].m_previous;
    if (victim < 0) {
        // Every entry is being emptied: wait for one to settle.
        const uint32_t settled = m_settled.load(std::memory_order_acquire);
        m_mapLock->unlock();
        m_settled.wait(settled, std::memory_order_acquire);
        return -1;
    }
    Entry& entry = m_entries[victim];
    const bool hadTile = entry.m_state == EntryState::Resident;
    const uint32_t oldKey = entry.m_key;
    // The evicted key stays in the index, busy, until the decode ends. Its readers sleep rather
    // than take an entry that is changing, then miss and load the tile again.
    if (hadTile)
        *m_index.find(oldKey) |= kBusyBit;
    // This reference is the caller's own, so the wait below ends at one, not at zero: with two
    // readers left on the old tile the count is 3 and must fall to 1.
    entry.m_references.fetch_add(1, std::memory_order_acq_rel);
    unlink(victim);
    linkHead(victim);
    entry.m_key = key;
    entry.m_state = EntryState::Filling;
    m_index.insert(key, uint32_t(victim) | kBusyBit);
    m_mapLock->unlock();

    waitForReferencesAtMost(entry, 1);
    source.decodeTile(key, m_samples.get() + size_t(victim) * kTileSamples);

    m_mapLock->lock();
    *m_index.find(key) &= ~kBusyBit;
    entry.m_state = EntryState::Resident;
    if (hadTile)
        m_index.erase(oldKey);
    markSettled();
    m_mapLock->unlock();
    wakeSettled();
    return victim;
}

void TerrainTileCache::waitForReferencesAtMost(Entry& entry, int32_t count)
{
    int32_t references = entry.m_references.load(std::memory_order_acquire);
    while (references > count) {
        entry.m_references.wait(references, std::memory_order_acquire);
        references = entry.m_references.load(std::memory_order_acquire);
    }
}

bool TerrainTileCache::readResident(uint32_t key, int32_t x, int32_t y, uint16_t& out)
{
    // No reference is needed here, since an entry is marked busy under this same lock before its
    // samples change.
    kz::thread::LockGuard guard(m_mapLock);
    const uint32_t* value = m_index.find(key);
    if (value == nullptr || (*value & kBusyBit) != 0)
        return false;
    out = getSamples(int32_t(*value & kEntryMask))[y * kTileSide + x];
    return true;
}

bool TerrainTileCache::meetsSquare(uint32_t key, int32_t x0, int32_t y0, int32_t size)
{
    // Each level triples the footprint: 256 samples, then 768, then 2304. A tile that ends exactly
    // at x0 still counts: at level 1 with x0 = 2304, tile 2 starts at 1536 = 2304 - 768 and is
    // included.
    int64_t edge = kTileSide;
    for (int32_t level = 0; level < keyLevel(key); ++level)
        edge *= 3;
    const int64_t left = keyX(key) * edge;
    const int64_t top = keyY(key) * edge;
    return left >= x0 - edge && left < int64_t(x0) + size && top >= y0 - edge && top < int64_t(y0) + size;
}

// The caller must not hold a tile that meets the square, or the wait for zero references cannot
// end.
void TerrainTileCache::invalidateRect(int32_t x0, int32_t y0, int32_t size)
{
    for (;;) {
        std::vector<int32_t> emptying;
        bool filling = false;
        m_mapLock->lock();
        for (int32_t index = 0; index < kEntryCount; ++index) {
            Entry& entry = m_entries[index];
            if (entry.m_state == EntryState::Empty || !meetsSquare(entry.m_key, x0, y0, size))
                continue;
            if (entry.m_state == EntryState::Resident) {
                entry.m_state = EntryState::Emptying;
                *m_index.find(entry.m_key) |= kBusyBit;
                emptying.push_back(index);
            } else {
                // Being filled, possibly from the ground as it was, or emptied by another caller:
                // waited for and looked at again.
                filling = true;
            }
        }
        // Taken under the same lock as the scan, so a fill that ends before the wait below has
        // already changed it. This call's own emptying changes it too, and the next pass then
        // starts without sleeping.
        const uint32_t settled = m_settled.load(std::memory_order_acquire);
        m_mapLock->unlock();

        for (int32_t index : emptying)
            waitForReferencesAtMost(m_entries[index], 0);
        if (!emptying.empty()) {
            m_mapLock->lock();
            for (int32_t index : emptying) {
                Entry& entry = m_entries[index];
                m_index.erase(entry.m_key);
                entry.m_state = EntryState::Empty;
                unlink(index);
                // At the tail, emptied entries are reused before a resident tile is evicted.
                linkTail(index);
            }
            markSettled();
            m_mapLock->unlock();
            wakeSettled();
        }
        if (!filling)
            return;
        m_settled.wait(settled, std::memory_order_acquire);
    }
}

int32_t TerrainTileCache::getResidentCount()
{
    kz::thread::LockGuard guard(m_mapLock);
    int32_t count = 0;
    for (const Entry& entry : m_entries)
        count += entry.m_state == EntryState::Resident ? 1 : 0;
    return count;
}

void TerrainTileCache::unlink(int32_t entry)
{
    Entry& e = m_entries[entry];
    if (e.m_previous >= 0)
        m_entries[e.m_previous].m_next = e.m_next;
    else
        m_head = e.m_next;
    if (e.m_next >= 0)
        m_entries[e.m_next].m_previous = e.m_previous;
    else
        m_tail = e.m_previous;
    e.m_next = -1;
    e.m_previous = -1;
}

void TerrainTileCache::linkHead(int32_t entry)
{
    Entry& e = m_entries[entry];
    e.m_previous = -1;
    e.m_next = m_head;
    if (m_head >= 0)
        m_entries[m_head].m_previous = entry;
    else
        m_tail = entry;
    m_head = entry;
}

void TerrainTileCache::linkTail(int32_t entry)
{
    Entry& e = m_entries[entry];
    e.m_next = -1;
    e.m_previous = m_tail;
    if (m_tail >= 0)
        m_entries[m_tail].m_next = entry;
    else
        m_head = entry;
    m_tail = entry;
}

} // namespace kz::graphics::engine
