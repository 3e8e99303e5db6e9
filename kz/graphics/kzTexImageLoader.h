#pragma once

#include "kz/graphics/kzImageLoader.h"

namespace kz {
class OutputStream;
}

namespace kz::graphics {

// Reads the engine's own texture file: a short header (type, size, format, levels, regions) and the
// pixels of every level, usually zlib-compressed. Files of seven versions, "TEX" and "T3X" to "T8X",
// are read; "T8X" is written.
class TexImageLoader : public ImageLoader {
public:
    // Limits on what a header may announce.
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int32_t kMaxDepth = 2048;
    // The most a zlib stream can inflate to, per byte of input.
    static constexpr uint64_t kMaxInflateRatio = 1032;

    Texture* load(InputStream& stream) override { return read(nullptr, stream, true); }
    Texture* loadInformation(InputStream& stream) override { return read(nullptr, stream, false); }
    Texture* loadInto(Texture& texture, InputStream& stream) override { return read(&texture, stream, true); }
    String getExtensions() const override { return String("tex"); }
    ImageSignature getSignature() const override;

    // Reads a file into the given texture (which takes the file's type, size, format and level
    // count) or into a new one. Without pixels only the header is read and no data is made. Null,
    // with a given texture left as it was, for a file that is not a texture file or whose header or
    // level sizes cannot be right; a level that cannot be locked or whose data ends early ends the
    // reading, the texture keeping what was read.
    static Texture* read(Texture* texture, InputStream& stream, bool withPixels);
};

// Writes a texture with software data as a "T8X" file, levels smallest first in one zlib stream.
// False, with nothing written, for a texture without software data or of format 11 or 16; false
// when the stream refused bytes.
bool writeTexFile(Texture& texture, OutputStream& stream);

} // namespace kz::graphics
