// The sample sky's pictures: sums of smoothed value noise on a wrapping lattice for the clouds, a
// hashed scatter for the stars.

#include "tools/skygen/SkyPictures.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace skygen {
namespace {

constexpr uint32_t kSide = 256;

uint32_t mix(uint32_t h)
{
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// A lattice value in [0, 1) for the point of a grid of `cells` cells a side, wrapping.
float latticeValue(int32_t x, int32_t y, int32_t cells, uint32_t octave)
{
    const uint32_t h = uint32_t((x % cells + cells) % cells) * 73856093u ^
                       uint32_t((y % cells + cells) % cells) * 19349663u ^ (octave + 1) * 83492791u;
    return float(mix(h) & 0xFFFF) / 65536.0f;
}

float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// Value noise of one octave at (u, v) in [0, 1) over a wrapping grid.
float noise(float u, float v, int32_t cells, uint32_t octave)
{
    const float x = u * float(cells), y = v * float(cells);
    const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
    const float fx = smooth(x - float(x0)), fy = smooth(y - float(y0));
    const float top = latticeValue(x0, y0, cells, octave) * (1 - fx) + latticeValue(x0 + 1, y0, cells, octave) * fx;
    const float bottom =
        latticeValue(x0, y0 + 1, cells, octave) * (1 - fx) + latticeValue(x0 + 1, y0 + 1, cells, octave) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Five octaves from a grid of `cells` cells; the octaves of one layer start at `firstOctave`.
float clouds(float u, float v, int32_t cells, uint32_t firstOctave)
{
    float cover = 0.0f, weight = 0.5f;
    for (uint32_t octave = 0; octave < 5; ++octave, weight *= 0.5f)
        cover += noise(u, v, cells << octave, firstOctave + octave) * weight;
    return cover;
}

uint8_t toByte(float value)
{
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

void fillPixel(Picture picture, uint32_t x, uint32_t y, uint8_t* p)
{
    const float u = float(x) / kSide, v = float(y) / kSide;
    switch (picture) {
    case Picture::CloudShadow: {
        // Clouds where the noise is high, open sky elsewhere; the shadow keeps some light.
        const float clear = 1.0f - std::clamp((clouds(u, v, 4, 0) - 0.45f) * 3.0f, 0.0f, 1.0f) * 0.7f;
        p[0] = p[1] = p[2] = toByte(clear);
        p[3] = 255;
        return;
    }
    case Picture::HighClouds:
    case Picture::LowClouds: {
        const bool high = picture == Picture::HighClouds;
        const float cover = clouds(u, v, high ? 4 : 8, high ? 10 : 20);
        const float alpha = std::clamp((cover - 0.42f) * 2.5f, 0.0f, 1.0f);
        // Thick clouds are a little darker underneath.
        const float grey = 1.0f - 0.25f * alpha * alpha;
        p[0] = p[1] = p[2] = toByte(grey);
        p[3] = toByte(alpha);
        return;
    }
    case Picture::Stars: {
        const uint32_t h = mix(x * 2654435761u ^ y * 40503u ^ 0x9E3779B9u);
        const bool star = (h & 0x3FF) < 6;
        const float light = star ? 0.55f + float((h >> 10) & 0xFF) / 255.0f * 0.45f : 0.0f;
        p[0] = p[1] = toByte(light);
        p[2] = toByte(light * 1.1f);
        p[3] = 255;
        return;
    }
    case Picture::LightStreak: {
        // From the centre, -1..1 across the picture; every part fades out before the edge.
        const float dx = 2.0f * (float(x) + 0.5f) / kSide - 1.0f, dy = 2.0f * (float(y) + 0.5f) / kSide - 1.0f;
        const float edge = std::clamp(1.0f - std::max(std::fabs(dx), std::fabs(dy)), 0.0f, 1.0f);
        const float glow = std::exp(-(dx * dx + dy * dy) * 18.0f);
        const float across = std::exp(-dy * dy * 2500.0f) * (1.0f - std::fabs(dx));
        const float upright = std::exp(-dx * dx * 2500.0f) * std::max(0.0f, 1.0f - 2.0f * std::fabs(dy)) * 0.5f;
        const float light = std::min(1.0f, glow + across + upright) * std::min(1.0f, edge * 8.0f);
        p[0] = toByte(light);
        p[1] = toByte(light * 0.96f);
        p[2] = toByte(light * 0.88f);
        p[3] = 255;
        return;
    }
    }
}

} // namespace

bool writePicture(Picture picture, const std::filesystem::path& file)
{
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", int32_t(kSide), int32_t(kSide), 2,
                                              nullptr, 0, 1);
    new kz::graphics::TextureDataSWRaw(*texture);
    uint8_t* pixels = kz::graphics::level_access::pixelsOfLevel(*texture, 0);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            fillPixel(picture, x, y, pixels + (size_t(y) * kSide + x) * 4);
    kz::MemoryStream out;
    const bool saved = kz::graphics::PNGImageLoader::save(out, *texture);
    texture->release();
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    return saved && stream.write(reinterpret_cast<const char*>(out.getData()), std::streamsize(out.getSize()));
}

} // namespace skygen
