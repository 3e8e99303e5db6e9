// JPEG-coded texture levels read from texture files and decoded to 32-bit pixels. With
// ZV_FUZZ_SEEDS=<folder> it first writes seed files there: small textures coded as JPEG levels.

#include "image_fuzz.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Fills each level with a pattern computed from the pixel index, converts the texture and writes
// the result to a .tex file named after its size and level count, such as jpeg-64x64-2.tex. A
// failed conversion, encoding or open leaves that seed out without an error.
void writeSeed(const char* folder, int32_t width, int32_t height, int32_t levels)
{
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", width, height, 2, nullptr, 0, levels);
    new kz::graphics::TextureDataSWRaw(*texture);
    for (int32_t level = 0; level < levels; ++level) {
        uint8_t* pixels = texture->getData()->getLevel(level)->m_pixels;
        // Both sides halve per level, so 64x64 has 4096 pixels at level 0 and 1024 at level 1.
        // There is no clamp to 1: a side shifted down to 0 would leave its level unfilled.
        const int32_t count = (width >> level) * (height >> level);
        for (int32_t p = 0; p < count; ++p) {
            // The casts wrap modulo 256: pixel 37 gives 259, stored as 3.
            pixels[4 * p] = uint8_t(p * 7);
            pixels[4 * p + 1] = uint8_t(p / 3);
            pixels[4 * p + 2] = uint8_t(255 - p);
            pixels[4 * p + 3] = 255;
        }
    }
    kz::graphics::Texture* coded = kz::graphics::TextureConverter().convert(*texture, 38, false);
    texture->release();
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    // Encoding to memory first means a failure here creates no file.
    if (coded != nullptr && kz::graphics::writeTexFile(*coded, out)) {
        const std::string path = std::string(folder) + "/jpeg-" + std::to_string(width) + "x" + std::to_string(height) +
                                 "-" + std::to_string(levels) + ".tex";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(out.getData(), 1, size_t(out.getSize()), file);
            std::fclose(file);
        }
    }
    if (coded != nullptr)
        coded->release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once, before the first input. The folder must already exist, as fopen does not create
    // it.
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        writeSeed(folder, 16, 16, 1);
        writeSeed(folder, 32, 8, 1);
        writeSeed(folder, 64, 64, 2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::graphics::Texture* texture = imagefuzz::readFrom(kz::graphics::TexImageLoader::read, data, size, true);
    if (texture == nullptr)
        return 0;
    // Textures in other formats have had their test once the loader returns.
    if (texture->getFormat() == kz::graphics::TextureConverter::kJpegFormat) {
        // A null result is accepted, since arbitrary bytes may hold JPEG data that does not
        // decode.
        if (kz::graphics::Texture* pixels = kz::graphics::TextureConverter().convert(*texture, 2, false))
            pixels->release();
    }
    texture->release();
    return 0;
}
