/*
 * Keeps the menu bitmaps' textures in a list addressed by index, under a recursive lock that the
 * public methods here take before they touch an entry. A bitmap reserves an index, stores its
 * texture there, and later takes it out or clears the entry, which frees the index for a later
 * reserve. Entries are emptied but not erased, so an index once given stays in range.
 */
#include "kz/gameswf/kzBitmapSlotTable.h"

#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzMutex.h"

namespace kz {

BitmapSlotTable& BitmapSlotTable::instance()
{
    static BitmapSlotTable table;
    return table;
}

BitmapSlotTable::BitmapSlotTable() : m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive)) {}

BitmapSlotTable::~BitmapSlotTable()
{
    // releaseAll takes the lock, so the mutex has to outlive it.
    releaseAll();
    delete m_lock;
}

int BitmapSlotTable::reserve()
{
    thread::LockGuard hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].texture && !m_entries[i].reserved) {
            m_entries[i].reserved = true;
            return static_cast<int>(i);
        }
    }
    m_entries.push_back(Entry{nullptr, true, nullptr});
    return static_cast<int>(m_entries.size() - 1);
}

const BitmapSlotTable::Entry* BitmapSlotTable::entry(int slot) const
{
    // Takes no lock itself: the callers hold it, since a push_back in reserve can move the
    // entries.
    return slot >= 0 && static_cast<size_t>(slot) < m_entries.size() ? &m_entries[static_cast<size_t>(slot)] : nullptr;
}

void BitmapSlotTable::store(int slot, Ref<graphics::Texture> texture)
{
    thread::LockGuard hold(m_lock);
    if (entry(slot) == nullptr)
        return;
    Entry& e = m_entries[static_cast<size_t>(slot)];
    // Read before the move below, which may leave the argument empty.
    e.reserved = !texture;
    e.texture = std::move(texture);
    e.owner = m_currentMovie;
}

Ref<graphics::Texture> BitmapSlotTable::take(int slot)
{
    thread::LockGuard hold(m_lock);
    if (entry(slot) == nullptr)
        return nullptr;
    Entry& e = m_entries[static_cast<size_t>(slot)];
    // Without the mark, reserve could hand this index to another bitmap while its holder still
    // uses it.
    if (e.texture)
        e.reserved = true;
    return std::move(e.texture);
}

graphics::Texture* BitmapSlotTable::texture(int slot) const
{
    thread::LockGuard hold(m_lock);
    const Entry* e = entry(slot);
    return e != nullptr ? e->texture.get() : nullptr;
}

const void* BitmapSlotTable::owner(int slot) const
{
    thread::LockGuard hold(m_lock);
    const Entry* e = entry(slot);
    return e != nullptr ? e->owner : nullptr;
}

bool BitmapSlotTable::isReserved(int slot) const
{
    thread::LockGuard hold(m_lock);
    const Entry* e = entry(slot);
    return e != nullptr && e->reserved;
}

void BitmapSlotTable::clear(int slot)
{
    thread::LockGuard hold(m_lock);
    if (entry(slot) != nullptr)
        m_entries[static_cast<size_t>(slot)] = Entry{};
}

void BitmapSlotTable::releaseAll()
{
    thread::LockGuard hold(m_lock);
    for (Entry& e : m_entries) {
        // The atlas is told first, while the entry's reference still keeps the texture alive.
        if (e.texture && m_glyphAtlas != nullptr)
            m_glyphAtlas->removeGlyph(e.texture.get());
        e = Entry{};
    }
    ++m_generation;
}

size_t BitmapSlotTable::size() const
{
    thread::LockGuard hold(m_lock);
    return m_entries.size();
}

} // namespace kz
