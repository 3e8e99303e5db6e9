#pragma once

// The red, green and blue of every pixel of a PNG file, read by the engine's own loader.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// A picture's pixels as red, green and blue, with the checks the window tests make on them.
struct RgbPicture {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;

    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    // Each channel within the tolerance of the colour's (0xRRGGBB).
    bool near(uint32_t x, uint32_t y, uint32_t colour, int tolerance) const
    {
        const uint8_t* p = at(x, y);
        return std::abs(int(p[0]) - int((colour >> 16) & 0xFF)) <= tolerance &&
               std::abs(int(p[1]) - int((colour >> 8) & 0xFF)) <= tolerance &&
               std::abs(int(p[2]) - int(colour & 0xFF)) <= tolerance;
    }
    // Pixels of the rectangle within the tolerance of the colour.
    int countNear(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour, int tolerance) const
    {
        int count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                count += near(x, y, colour, tolerance) ? 1 : 0;
        return count;
    }
    std::string describe(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = at(x, y);
        char text[64];
        std::snprintf(text, sizeof(text), "(%u, %u) is %d %d %d", x, y, p[0], p[1], p[2]);
        return text;
    }
};

} // namespace zvtest
