#pragma once

#include <cstdint>

namespace kz {
class InputStream;
}

namespace kz::graphics {

struct PixelInfo;
class Texture;
class TextureDataSWRaw;

// The first 36 bytes of a .gfx texture file, field for field (little-endian on disk).
struct TextureFileHeader {
    static constexpr int32_t kSize = 36;

    uint32_t m_format = 0;
    // 0: raw levels; nothing else is read.
    uint32_t m_encoding = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int16_t m_levels = 0;
    // Non-zero: the alpha-only conversion.
    uint16_t m_flags = 0;
    uint32_t m_reserved20 = 0;
    uint32_t m_reserved24 = 0;
    uint8_t m_reserved28[8] = {};
};

// The image read when the named file does not open.
inline constexpr const char* kMissingImagePath = "data/test/missingimage.gfx";

// Reads the 36 header bytes; false when the stream holds fewer.
bool readTextureFileHeader(InputStream& in, TextureFileHeader& header);

// The header of the named file, or of the missing-image file when it does not open; zeros when
// neither opens or the header is cut short.
TextureFileHeader _loadTextureHeader(const char* name);

// Reads the level sizes and pixels that follow the header into new raw software data of the
// texture (which it attaches to), converted to wantedFormat when that differs from the stored
// format. Null, logged, for encoded or cropped files, sizes that the stream does not hold and
// conversions other than between 16- and 32-bit formats.
TextureDataSWRaw* _loadTextureData(InputStream& in, Texture& texture, const TextureFileHeader& header,
                                   uint32_t wantedFormat, bool cropped);

// Converts total bytes of source pixels into the data's own format and scales its level offsets.
bool _convertTextureData(InputStream& in, TextureDataSWRaw& data, const TextureFileHeader& header, uint32_t total);

// The hook after a load; the texture comes back unchanged.
Texture* _postLoadTexture(const TextureFileHeader& header, Texture* texture, int32_t a, int32_t b, int32_t c);

// Each channel moved from the source layout to the destination's.
uint32_t convertPixel(uint32_t pixel, const PixelInfo& from, const PixelInfo& to);

} // namespace kz::graphics
