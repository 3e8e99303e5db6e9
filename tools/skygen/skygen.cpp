// skygen <png file>
//
// Writes the cloud-shadow picture of the sample sky: 256 x 256 grey, lighter where the sky is clear,
// darker under clouds, tiling seamlessly (the lighting projects it onto the ground again and again).
// The pattern is sums of smoothed value noise on a wrapping lattice with a fixed seed, so every run
// writes the same picture. Exit status 1 when the file cannot be written, 2 for a usage error.
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t kSide = 256;

// A lattice value in [0, 1) for the point of a grid of `cells` cells a side, wrapping.
float latticeValue(int32_t x, int32_t y, int32_t cells, uint32_t octave)
{
    uint32_t h = uint32_t((x % cells + cells) % cells) * 73856093u ^ uint32_t((y % cells + cells) % cells) * 19349663u ^
                 (octave + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFF) / 65536.0f;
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skygen <png file>\n");
        return 2;
    }
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", int32_t(kSide), int32_t(kSide), 2,
                                              nullptr, 0, 1);
    new kz::graphics::TextureDataSWRaw(*texture);
    uint8_t* pixels = kz::graphics::level_access::pixelsOfLevel(*texture, 0);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const float u = float(x) / kSide, v = float(y) / kSide;
            float cover = 0.0f, weight = 0.5f;
            for (uint32_t octave = 0; octave < 5; ++octave, weight *= 0.5f)
                cover += noise(u, v, 4 << octave, octave) * weight;
            // Clouds where the noise is high, open sky elsewhere; the shadow keeps some light.
            const float clear = 1.0f - std::clamp((cover - 0.45f) * 3.0f, 0.0f, 1.0f) * 0.7f;
            const auto grey = uint8_t(std::lround(clear * 255.0f));
            uint8_t* p = pixels + (size_t(y) * kSide + x) * 4;
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
    kz::MemoryStream out;
    const bool saved = kz::graphics::PNGImageLoader::save(out, *texture);
    texture->release();
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path(), made);
    std::ofstream file(argv[1], std::ios::binary);
    if (!saved || !file.write(reinterpret_cast<const char*>(out.getData()), std::streamsize(out.getSize()))) {
        std::fprintf(stderr, "skygen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
