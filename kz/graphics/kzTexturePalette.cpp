/*
 * Sizes, allocates and copies the entry bytes of a colour table; the entry format decides both the
 * recorded and the allocated size, and the cursor is built on the same buffer.
 */
#include "kz/graphics/kzTexturePalette.h"

#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/kzPixelFormat.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

struct PaletteBytes {
    int64_t recorded;
    int64_t allocated;
};

// 256 entries of Bgr8 give 768 recorded and 1024 allocated bytes; a negative count is treated as
// 0.
PaletteBytes paletteBytes(int32_t count, int32_t format)
{
    const int64_t n = std::max<int64_t>(count, 0);
    switch (format) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Rgb8):
        return {3 * n, 4 * n};
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
        return {4 * n, 4 * n};
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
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
    // The delegated constructor has already made a zeroed buffer of the same size, or none for
    // formats without entries. Only the recorded bytes are copied.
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
