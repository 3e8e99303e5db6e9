// The software texture tools' two costly steps beside what bounds them: a mip chain of a 1024 x
// 1024 texture against copying its bytes (the least any chain costs, since its first level is that
// copy), and palette conversion of 512 x 512 to 8-bit indices, which learns a palette and searches
// it for every pixel, against the same pixels converted to 16-bit colour.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/graphics/sw/kzTextureResampling.h"

#include "zvBenchRatio.h"

namespace {

// Shading, grain and edges in every channel, as a photograph has.
kz::graphics::Texture* makeImage(int32_t side)
{
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", side, side, 2, nullptr, 0, 1);
    new kz::graphics::TextureDataSWRaw(*texture);
    uint8_t* pixels = texture->getData()->getLevel0()->m_pixels;
    uint32_t seed = 77;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double u = double(x) / side;
            const double v = double(y) / side;
            const int grain = int((seed >> 24) % 13) - 6;
            const bool disc = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.06;
            const auto channel = [&](double value) { return uint8_t(std::clamp(int(value) + grain, 0, 255)); };
            uint8_t* p = pixels + (size_t(y) * size_t(side) + size_t(x)) * 4;
            p[0] = channel(disc ? 40 : 170 - 120 * v + 25 * std::cos(11 * u));
            p[1] = channel(disc ? 70 + 30 * u : 90 + 100 * std::sin(3 * u + 2 * v) * std::cos(4 * v));
            p[2] = channel(disc ? 200 + 40 * v : 60 + 150 * u * v + 30 * std::sin(9 * v));
            p[3] = 255;
        }
    }
    return texture;
}

kz::graphics::Texture& large()
{
    static kz::graphics::Texture* texture = makeImage(1024);
    return *texture;
}

kz::graphics::Texture& medium()
{
    static kz::graphics::Texture* texture = makeImage(512);
    return *texture;
}

void mipChain(benchmark::State& state)
{
    for (auto _ : state) {
        kz::graphics::Texture* chain = kz::graphics::buildMipChain(large());
        benchmark::DoNotOptimize(chain);
        chain->release();
    }
}

void copyBytes(benchmark::State& state)
{
    const uint8_t* pixels = large().getData()->getLevel0()->m_pixels;
    const size_t bytes = size_t(large().getWidth()) * size_t(large().getHeight()) * 4;
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels, bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// Argument: the target format.
void convertTo(benchmark::State& state)
{
    for (auto _ : state) {
        kz::graphics::Texture* converted = kz::graphics::TextureConverter().convert(medium(), uint32_t(state.range(0)), false);
        benchmark::DoNotOptimize(converted);
        converted->release();
    }
}

BENCHMARK(mipChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(convertTo)->Arg(5)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Mip chains and palettes",
                        Clock::Real,
                        {{"mip chain of 1024 x 1024", "mipChain", "copyBytes", TimeOf},
                         {"512 x 512 to 8-bit palette", "convertTo/5", "convertTo/3", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] { return large().getWidth() == 1024 && medium().getWidth() == 512; };
    return zvBenchMain(argc, argv, ratios, hooks);
}
