#pragma once

#include "kz/graphics/kzImageLoader.h"

#include <cstddef>

namespace kz {
class OutputStream;
}

namespace kz::graphics {

// Reads PNG images into textures of format 8 (red, green, blue) or 7 (with alpha), and saves
// textures of formats 1, 2 and 7 as PNG images.
class PNGImageLoader : public ImageLoader {
public:
    // Larger images are refused.
    static constexpr uint32_t kMaxSide = 16384;
    // Limits on the chunks beside the image data, which are read whole.
    static constexpr uint32_t kMaxChunkBytes = 8000000;
    static constexpr uint32_t kMaxChunks = 1000;
    // The largest single block the image library may take.
    static constexpr size_t kMaxLibraryAllocation = 64u << 20;

    Texture* load(InputStream& stream) override { return read(nullptr, stream, true); }
    Texture* loadInformation(InputStream& stream) override { return read(nullptr, stream, false); }
    Texture* loadInto(Texture& texture, InputStream& stream) override { return read(&texture, stream, true); }
    String getExtensions() const override { return String("png"); }
    ImageSignature getSignature() const override;

    // Grey and palette images come out as colour, their transparency as alpha; 16-bit channels are
    // cut to 8. A given texture takes the image's size, format and one level. A damaged image gives
    // null when no texture was made yet, else the texture with the rows read so far.
    static Texture* read(Texture* texture, InputStream& stream, bool withPixels);
    // False, with nothing written, for other formats or a texture without pixels; false on an
    // error of the image library, after which nothing more is written.
    static bool save(OutputStream& stream, Texture& texture);
};

} // namespace kz::graphics
