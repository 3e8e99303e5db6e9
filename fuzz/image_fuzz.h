#pragma once

// What the image loader fuzz targets share: one read of the input through a loader's read
// function, from a memory stream over the fuzzer's bytes.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexture.h"

#include <cstddef>
#include <cstdint>

namespace imagefuzz {

using ReadFunction = kz::graphics::Texture* (*)(kz::graphics::Texture*, kz::InputStream&, bool);

inline kz::graphics::Texture* readFrom(ReadFunction read, const uint8_t* data, size_t size, bool withPixels)
{
    kz::MemoryStream in(const_cast<uint8_t*>(data), int(size), kz::BaseStream::FLAG_NOT_OWNER);
    return read(nullptr, in, withPixels);
}

// Reads the header alone, then the whole image; the caller releases the result.
inline kz::graphics::Texture* readTwice(ReadFunction read, const uint8_t* data, size_t size)
{
    if (kz::graphics::Texture* header = readFrom(read, data, size, false))
        header->release();
    return readFrom(read, data, size, true);
}

} // namespace imagefuzz
