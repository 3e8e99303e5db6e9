#pragma once

#include <cstdint>

namespace kz::graphics {

class PixelCursor;

// The colour table of a palette texture: its entries are pixels of an ordinary format (1-15).
class TexturePalette {
public:
    // Room for `count` entries of `entryFormat`. 24-bit entries (formats 1 and 8) get one spare
    // byte past the recorded size; palette and block formats (5, 11-14) and formats outside 1-15
    // get no entry bytes.
    TexturePalette(int32_t count, int32_t entryFormat);
    TexturePalette(const TexturePalette& other);
    TexturePalette& operator=(const TexturePalette&) = delete;
    ~TexturePalette();

    int32_t getCount() const { return m_count; }
    int32_t getByteSize() const { return m_byteSize; }
    int32_t getEntryFormat() const { return m_entryFormat; }
    uint8_t* getEntries() { return m_entries; }
    const uint8_t* getEntries() const { return m_entries; }

    // A cursor on entry 0, in the entry format and without a texture.
    PixelCursor cursor();

private:
    int32_t m_count;
    int32_t m_byteSize = 0;
    int32_t m_entryFormat;
    uint8_t* m_entries = nullptr;
};

} // namespace kz::graphics
