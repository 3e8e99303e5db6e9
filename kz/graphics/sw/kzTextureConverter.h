#pragma once

#include "kz/graphics/kzPixelFormat.h"

#include <cstdint>

namespace kz::graphics {

class Texture;

// Turns a texture with software data into a new texture of another pixel format, keeping its size,
// type, level count and regions: between the uncompressed formats (with optional error diffusion),
// from and to the 4x4 block formats and the JPEG-coded levels of format 38, and to the palette
// formats 5, 11, 16 and 17 (PaletteConverter, with this converter's dither, learning scale and
// palette entry format). Made on the stack with default options, used for one or more conversions
// and dropped.
//
// Results are new textures of storage kind 1 with an empty name, no load handler and flags 0,
// returned with their initial reference; null, logged, when there is nothing to convert from or no
// conversion to the format.
class TextureConverter {
public:
    static constexpr int32_t kDefaultJpegStrength = 32;
    static constexpr uint32_t kJpegFormat = code(PixelFormat::JpegLevels);

    TextureConverter() = default;

    // Another format through convertFormat, with the source's regions; the same format as a copy
    // of every level, the regions and the palette.
    Texture* convert(Texture& source, uint32_t format, bool dither);
    // A new texture in the format, regions not copied. Null for every format without a conversion.
    Texture* convertFormat(Texture& source, uint32_t format);

    // A new texture of an uncompressed format: block and JPEG sources are decoded, every other
    // source converted pixel by pixel. A source format outside 1-40, or 32, leaves the pixels as
    // allocated.
    Texture* convertUncompressed(Texture& source, uint32_t target);
    // Pixel by pixel from one texture into another of the same size, level by level; targets other
    // than 2 and 7 take error diffusion when dither is set.
    void convertPixels(Texture& source, Texture& target);
    // Block levels into a format-2 target of the same size.
    void decodeBlocks(Texture& source, Texture& target);
    // JPEG levels into a format-2 target of the same size; a level whose record is corrupt, runs
    // past its level or holds an image of the wrong size is logged and left as it was.
    void decodeJpeg(Texture& source, Texture& target);
    // A new texture of format 38: each level one JPEG image in a record as large as it needs.
    Texture* encodeJpeg(Texture& source);
    // A new texture of a block format, one job per block row on the work manager; returns once
    // every row is done.
    Texture* compressBlocks(Texture& source, uint32_t target);

    bool getDither() const { return m_dither; }
    void setDither(bool dither) { m_dither = dither; }
    int32_t getJpegStrength() const { return m_jpegStrength; }
    void setJpegStrength(int32_t strength) { m_jpegStrength = strength; }
    // 100 - strength x 100 / 255: 88 by default.
    int32_t getJpegQuality() const { return 100 - m_jpegStrength * 100 / 255; }
    float getLearningScale() const { return m_learningScale; }
    void setLearningScale(float scale) { m_learningScale = scale; }
    int32_t getPaletteFormat() const { return m_paletteFormat; }
    void setPaletteFormat(int32_t format) { m_paletteFormat = format; }

    // The source itself with a reference added when it is of format 2, else a format-2 copy; null
    // for a source without data. The caller releases it.
    Texture* asFormat2(Texture& source);

private:
    // A new texture of the source's type, size and level count in the format, with raw software data.
    static Texture* makeTarget(const Texture& source, int32_t type, uint32_t format);
    // Decodes block or JPEG levels into a target of any uncompressed format.
    void decodeInto(Texture& source, Texture& target);

    bool m_dither = false;
    int32_t m_jpegStrength = kDefaultJpegStrength;
    float m_learningScale = 1.0f;
    int32_t m_paletteFormat = int32_t(code(PixelFormat::Rgb5A1));
};

} // namespace kz::graphics
