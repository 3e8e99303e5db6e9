#pragma once

// The red, green and blue of every pixel of a PNG file, read by the engine's own loader.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zvtest {

// Empty when the file does not read; width and height are set only when it does.
inline std::vector<uint8_t> readPngRgb(const std::filesystem::path& path, uint32_t& width, uint32_t& height)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kz::MemoryStream stream(bytes.data(), int(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::Texture* texture = kz::graphics::PNGImageLoader::read(nullptr, stream, true);
    std::vector<uint8_t> rgb;
    if (texture == nullptr)
        return rgb;
    width = uint32_t(texture->getWidth());
    height = uint32_t(texture->getHeight());
    const uint8_t* pixels = texture->getData()->getLevel0()->m_pixels;
    for (size_t i = 0; i < size_t(width) * height; ++i)
        rgb.insert(rgb.end(), pixels + i * 4, pixels + i * 4 + 3);
    texture->release();
    return rgb;
}

} // namespace zvtest
