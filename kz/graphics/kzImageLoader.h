#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class InputStream;
}

namespace kz::graphics {

class Texture;

// The bytes an image file starts with.
struct ImageSignature {
    uint32_t m_length = 0;
    const uint8_t* m_bytes = nullptr;
};

// Reads one kind of image file into a texture with software data. Loaders are handed to the image
// loader manager, which chooses one by the file's extension.
class ImageLoader {
public:
    ImageLoader() = default;
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;
    virtual ~ImageLoader() = default;

    // A new texture with its pixels, or null.
    virtual Texture* load(InputStream& stream) = 0;
    // A new texture with the header only: no data, regions not read. Null when it is no image.
    virtual Texture* loadInformation(InputStream& stream) = 0;
    // Fills the given texture, header and pixels; returns it, or null when nothing was read.
    virtual Texture* loadInto(Texture& texture, InputStream& stream) = 0;
    // The loader's extensions, lower case, several separated by ';'.
    virtual String getExtensions() const = 0;
    virtual ImageSignature getSignature() const = 0;
};

} // namespace kz::graphics
