/*
 * Resizes, borrows and frees a texture's region entries, with the ownership flag deciding whether
 * the old storage is deleted.
 */
#include "kz/graphics/kzTextureRegionArray.h"

#include <algorithm>

namespace kz::graphics {

TextureRegionArray::TextureRegionArray() : m_count(1), m_entries(new TextureRegion[1]()), m_owned(true) {}

TextureRegionArray::~TextureRegionArray()
{
    freeOwned();
}

void TextureRegionArray::freeOwned()
{
    if (m_owned)
        delete[] m_entries;
    m_entries = nullptr;
    m_owned = false;
}

bool TextureRegionArray::resize(int32_t count, int32_t first)
{
    if (count < 0 || first < 0 || (m_count >= 1 && first >= m_count))
        return false;
    if (count == m_count && m_owned)
        return true;
    TextureRegion* entries = new TextureRegion[count]();
    // Going from 4 entries to 3 with first 2 keeps min(3, 4 - 2) = 2, and the third stays zeroed.
    const int32_t kept = std::min(count, m_count - first);
    if (kept > 0)
        std::copy(m_entries + first, m_entries + first + kept, entries);
    // Must follow the copy, which reads the old entries.
    freeOwned();
    m_entries = entries;
    m_count = count;
    m_owned = true;
    return true;
}

void TextureRegionArray::borrow(TextureRegion* entries, int32_t count)
{
    // Also clears the ownership flag, so the new entries count as borrowed.
    freeOwned();
    m_entries = entries;
    m_count = count;
}

} // namespace kz::graphics
