#include "kz/graphics/kzTexturePalette.h"

#include "kz/graphics/sw/kzPixelCursor.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

struct PaletteBytes {
    int64_t recorded;
    int64_t allocated;
};

PaletteBytes paletteBytes(int32_t count, int32_t format)
{
    const int64_t n = std::max<int64_t>(count, 0);
    switch (format) {
    case 1: case 8:
        return {3 * n, 4 * n};
    case 2: case 7:
        return {4 * n, 4 * n};
    case 3: case 4: case 6: case 9: case 10: case 15:
        return {2 * n, 2 * n};
    default:
        return {0, 0};
    }
}

} // namespace

TexturePalette::TexturePalette(int32_t count, int32_t entryFormat) : m_count(count), m_entryFormat(entryFormat)
{
    const PaletteBytes bytes = paletteBytes(count, entryFormat);
    m_byteSize = static_cast<int32_t>(bytes.recorded);
    if (bytes.allocated > 0)
        m_entries = new uint8_t[bytes.allocated]();
}

TexturePalette::TexturePalette(const TexturePalette& other) : TexturePalette(other.m_count, other.m_entryFormat)
{
    if (m_entries)
        std::memcpy(m_entries, other.m_entries, static_cast<size_t>(m_byteSize));
}

TexturePalette::~TexturePalette()
{
    delete[] m_entries;
}

PixelCursor TexturePalette::cursor()
{
    return PixelCursor(m_entries, static_cast<uint32_t>(m_entryFormat), nullptr);
}

} // namespace kz::graphics
