#pragma once

#include "kz/graphics/kzTextureRegion.h"

#include <cstdint>

namespace kz::graphics {

// The regions of a texture. It starts with one zeroed region of its own; it may also be pointed at
// regions owned elsewhere, which it then never frees.
class TextureRegionArray {
public:
    TextureRegionArray();
    ~TextureRegionArray();
    TextureRegionArray(const TextureRegionArray&) = delete;
    TextureRegionArray& operator=(const TextureRegionArray&) = delete;

    int32_t getCount() const { return m_count; }
    bool isOwned() const { return m_owned; }
    TextureRegion* getEntries() { return m_entries; }
    const TextureRegion* getEntries() const { return m_entries; }
    TextureRegion& operator[](int32_t index) { return m_entries[index]; }
    const TextureRegion& operator[](int32_t index) const { return m_entries[index]; }

    // Makes the array hold `count` entries, taken from entry `first` on; entries past the old ones
    // are zeroed. Refused (false, nothing changed) for a negative argument, or when `first` is not
    // below the count of a non-empty array. Only when the count changes or the entries are borrowed
    // is storage remade and filled; owned entries of the same count stay as they are. The array owns
    // its entries afterwards.
    bool resize(int32_t count, int32_t first);

    // Points the array at `count` entries that someone else owns and frees.
    void borrow(TextureRegion* entries, int32_t count);

private:
    void freeOwned();

    int32_t m_count = 0;
    TextureRegion* m_entries = nullptr;
    bool m_owned = false;
};

} // namespace kz::graphics
