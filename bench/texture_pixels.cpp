// Reading and writing back every pixel of a 1024 x 1024 texture of 16-bit pixels with four 4-bit
// channels through the pixel cursor, with the same bit operations done directly on the 16-bit words
// as the baseline.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include "zvBenchRatio.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kPixels = kSide * kSide;
constexpr uint32_t kFormat = 4;

struct Fixture {
    kz::graphics::Texture* texture = nullptr;
    uint8_t* pixels = nullptr;
    std::vector<uint16_t> words;
};

Fixture& fixture()
{
    static Fixture made = [] {
        Fixture f;
        f.texture = new kz::graphics::Texture(1, "", kSide, kSide, kFormat, nullptr, 0, 1);
        auto* data = new kz::graphics::TextureDataSWRaw(*f.texture);
        f.pixels = data->getLevel0()->m_pixels;
        f.words.resize(kPixels);
        uint32_t seed = 1605;
        for (int32_t i = 0; i < kPixels; ++i) {
            seed = seed * 1664525u + 1013904223u;
            f.words[size_t(i)] = uint16_t(seed >> 16);
            f.pixels[2 * i] = uint8_t(seed >> 16);
            f.pixels[2 * i + 1] = uint8_t(seed >> 24);
        }
        return f;
    }();
    return made;
}

void cursorReadWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    // The format comes from the texture, as in the texture tools, not as a constant.
    const kz::graphics::PixelCursor start(f.pixels, f.texture->getFormat(), f.texture);
    for (auto _ : state) {
        for (int32_t i = 0; i < kPixels; ++i) {
            const kz::graphics::PixelCursor pixel = start.at(i);
            uint32_t red, green, blue, alpha;
            pixel.read8(red, green, blue, alpha);
            pixel.write8(red, green, blue, alpha);
        }
        benchmark::DoNotOptimize(f.pixels[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// The same operations one word at a time, as a pixel loop written for this one format would do
// them; kept scalar so that both sides handle one pixel per step.
__attribute__((optimize("no-tree-vectorize"))) void directReadWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    uint16_t* words = f.words.data();
    for (auto _ : state) {
        for (int32_t i = 0; i < kPixels; ++i) {
            const uint32_t v = words[i];
            const uint32_t red = ((v >> 8) & 0xF) * 17;
            const uint32_t green = ((v >> 4) & 0xF) * 17;
            const uint32_t blue = (v & 0xF) * 17;
            const uint32_t alpha = (v >> 12) * 17;
            words[i] = uint16_t((alpha >> 4) << 12 | (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4));
        }
        benchmark::DoNotOptimize(words[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

BENCHMARK(cursorReadWrite)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(directReadWrite)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Reading and writing 1024 x 1024 pixels of 4-bit channels",
                        Clock::Real,
                        {{"pixel cursor", "cursorReadWrite", "directReadWrite", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {[] { return fixture().pixels != nullptr; }});
}
