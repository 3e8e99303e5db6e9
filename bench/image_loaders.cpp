// Loading images into textures beside the bare decoding underneath: a 1024 x 1024 texture file of
// 11 levels against one inflate of its body into a plain buffer, and a 1024 x 1024 PNG with alpha
// against the image library's simplified read into a plain buffer.

#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexLevelRuns.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "zvBenchRatio.h"

namespace {

constexpr int32_t kSide = 1024;
// The full chain down to a single pixel: 1024 is 2 to the power 10, which gives 10 halvings and
// the first level.
constexpr int32_t kLevels = 11;
// "T8X", type, width, height, format, levels, region count, one region, compressed flag.
constexpr size_t kTexBodyOffset = 3 + 1 + 2 + 2 + 1 + 1 + 2 + 18 + 1;

// Both files are kept encoded in memory, so no disk access is timed. texLevelBytes is the size of
// the texture body once inflated.
struct Fixture {
    std::vector<uint8_t> tex;
    size_t texLevelBytes = 0;
    std::vector<uint8_t> png;
};

// Smooth colours with a little noise, as in a photographed surface.
void fillPixels(kz::graphics::Texture& texture, int32_t levels)
{
    // The fixed seed makes the pixels, and so the compressed sizes, the same on every run.
    uint32_t seed = 70;
    for (int32_t level = 0; level < levels; ++level) {
        const uint64_t size = kz::graphics::TexLevelRuns::of(texture, level).m_capacity;
        uint8_t* pixels = texture.getData()->getLevel(level)->m_pixels;
        for (uint64_t i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Bytes are taken in groups of four: a ramp from 0 to 255 over 1024 groups, 40 more
            // for each byte within the group, and noise of 0 to 3. The cast wraps at 256. For i =
            // 4002 the ramp is 250 and the offset 80, so 330 plus noise is stored as 74 to 77.
            pixels[i] = uint8_t((i / 4) % 1024 / 4 + (i % 4) * 40 + ((seed >> 28) & 3));
        }
    }
}

// Copies the bytes out, so the result outlives the stream.
std::vector<uint8_t> bytesOf(kz::MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

Fixture& fixture()
{
    // Encoding happens once, on the first call, and every benchmark then shares the result.
    static Fixture made = [] {
        Fixture f;
        auto* tex = new kz::graphics::Texture(1, "", kSide, kSide, 2, nullptr, 0, kLevels);
        // The levels must be attached before fillPixels, which writes through
        // getData()->getLevel().
        kz::graphics::TextureDataSW::attachLevels(*tex);
        fillPixels(*tex, kLevels);
        kz::MemoryStream texOut(kz::BaseStream::FLAG_BINARY);
        kz::graphics::writeTexFile(*tex, texOut);
        f.tex = bytesOf(texOut);
        // Adds up the bytes each level takes in the file, which may differ from the capacity that
        // fillPixels writes to.
        for (int32_t level = 0; level < kLevels; ++level)
            f.texLevelBytes += kz::graphics::TexLevelRuns::of(*tex, level).fileBytes();
        tex->release();

        // The PNG source has a single level, since only the top image is saved.
        auto* image = new kz::graphics::Texture(1, "", kSide, kSide, 7, nullptr, 0, 1);
        kz::graphics::TextureDataSW::attachLevels(*image);
        fillPixels(*image, 1);
        kz::MemoryStream pngOut(kz::BaseStream::FLAG_BINARY);
        kz::graphics::PNGImageLoader::save(pngOut, *image);
        f.png = bytesOf(pngOut);
        image->release();
        return f;
    }();
    return made;
}

void texRead(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // The flag leaves the bytes with the fixture, which needs them again for the next pass.
        kz::MemoryStream in(f.tex.data(), int(f.tex.size()), kz::BaseStream::FLAG_NOT_OWNER);
        kz::graphics::Texture* texture = kz::graphics::TexImageLoader::read(nullptr, in, true);
        benchmark::DoNotOptimize(texture);
        // Releasing the texture is inside the timed loop, just as the baselines free their vectors
        // inside theirs.
        texture->release();
    }
}

void texInflate(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new buffer is allocated and zeroed on each pass, and that counts towards the baseline.
        std::vector<uint8_t> levels(f.texLevelBytes);
        // zlib reads this as the room in the buffer and overwrites it with the number of bytes
        // produced.
        uLongf size = uLongf(levels.size());
        // Skips the 31 header bytes counted in kTexBodyOffset; what follows is handed over as one
        // zlib stream. A change to the header's layout, or to its region count, must be carried
        // into that constant.
        uncompress(levels.data(), &size, f.tex.data() + kTexBodyOffset, uLong(f.tex.size() - kTexBodyOffset));
        benchmark::DoNotOptimize(levels.data());
    }
}

void pngRead(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        kz::MemoryStream in(f.png.data(), int(f.png.size()), kz::BaseStream::FLAG_NOT_OWNER);
        kz::graphics::Texture* texture = kz::graphics::PNGImageLoader::read(nullptr, in, true);
        benchmark::DoNotOptimize(texture);
        texture->release();
    }
}

void pngSimplifiedRead(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        png_image image{};
        // libpng checks the version field, so it has to be set before the read begins.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, f.png.data(), f.png.size());
        // The format is chosen after the header has been read and before the size is computed,
        // because PNG_IMAGE_SIZE depends on it: 1024 x 1024 x 4 is 4,194,304 bytes.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 asks for tightly packed rows, which is what the buffer was sized for.
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(texRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(texInflate)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(pngRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(pngSimplifiedRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Loading 1024 x 1024 images",
                        Clock::Real,
                        {{"texture file of 11 levels", "texRead", "texInflate", TimeOf},
                         {"PNG with alpha", "pngRead", "pngSimplifiedRead", TimeOf}}};
    // Calling fixture() here does the encoding before any timing, and the hook returns false if
    // either file came out empty.
    return zvBenchMain(argc, argv, ratios, {[] { return !fixture().tex.empty() && !fixture().png.empty(); }});
}
