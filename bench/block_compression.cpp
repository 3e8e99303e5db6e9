// Compressing a 2048 x 2048 texture to 4x4 blocks with alpha on the work manager, with one, two and
// all workers, beside one thread that gathers the same blocks and calls the block compressor
// directly. With n workers the aim is at least 0.8 x min(n, cores) times the single thread's speed.

#include <benchmark/benchmark.h>

#include <stb_dxt.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include "zvBenchRatio.h"

namespace {

// Times a texture conversion spread over a varying number of workers against a plain loop over the
// same pixels. Both sides read the one texture that source() builds on first use, which the set-up
// hook triggers so that the fill is not timed. The thread manager is created in that hook before
// any pool exists, and destroyed after the runs. Each worker count gets its own pool, registered
// as a service for the length of one benchmark run.
constexpr int32_t kSide = 2048;

int allWorkers()
{
    // hardware_concurrency() may return 0 when the count is unknown; the result is then 1, so this
    // case still has a worker.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

kz::graphics::Texture& source()
{
    // The static's initialiser runs once, on the first call; later calls return the same texture.
    static kz::graphics::Texture* texture = [] {
        auto* made = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", kSide, kSide, 2, nullptr, 0, 1);
        // The pointer is not kept here: the next line reaches the pixels through made->getData(),
        // so the storage has to be made first.
        new kz::graphics::TextureDataSWRaw(*made);
        uint8_t* pixels = made->getData()->getLevel0()->m_pixels;
        uint32_t seed = 76;
        for (int32_t p = 0; p < kSide * kSide; ++p) {
            // The multiplication wraps modulo 2^32, and the fixed seed gives the same pixels on
            // every run. Bits 28 to 30 add 0 to 7 to the first channel, so at x = 1000 it lies
            // between 125 and 132.
            seed = seed * 1664525u + 1013904223u;
            const int32_t x = p % kSide;
            const int32_t y = p / kSide;
            pixels[4 * p] = uint8_t(x / 8 + ((seed >> 28) & 7));
            pixels[4 * p + 1] = uint8_t((x + y) / 16);
            pixels[4 * p + 2] = uint8_t(y / 8);
            // Falls from 255 at the left edge to 128 at the right, so the alpha half of the blocks
            // has real values to encode.
            pixels[4 * p + 3] = uint8_t(255 - x / 16);
        }
        return made;
    }();
    return *texture;
}

// Argument 0: no work manager, so every job runs on the calling thread.
void compressOnWorkers(benchmark::State& state)
{
    kz::ServiceRegistry registry;
    kz::thread::WorkManagerImpl pool(int32_t(state.range(0)));
    if (state.range(0) > 0)
        kz::registerService(&pool, kz::ServiceWorkManager);
    for (auto _ : state) {
        kz::graphics::Texture* compressed = kz::graphics::TextureConverter().convert(source(), 14, false);
        benchmark::DoNotOptimize(compressed);
        // Released inside the loop, so only one result is alive at a time and the release is part
        // of the measured time.
        compressed->release();
    }
    // The pool lives in this function's frame, so its registration must be gone before the
    // function returns.
    kz::unregisterService(kz::ServiceWorkManager);
}

void compressOneThread(benchmark::State& state)
{
    const uint8_t* pixels = source().getData()->getLevel0()->m_pixels;
    // Each 4x4 block takes 16 bytes, one per pixel: 512 x 512 blocks x 16 = 2048 x 2048 bytes.
    std::vector<uint8_t> out(size_t(kSide) * kSide);
    for (auto _ : state) {
        uint8_t* block = out.data();
        for (int32_t y = 0; y < kSide; y += 4) {
            for (int32_t x = 0; x < kSide; x += 4, block += 16) {
                unsigned char rgba[64];
                for (int32_t row = 0; row < 4; ++row) {
                    for (int32_t column = 0; column < 4; ++column) {
                        // Four bytes per pixel, rows without padding: for block x = 4, y = 8, row
                        // 1, column 2 the offset is (9 * 2048 + 6) * 4 = 73752.
                        const uint8_t* p = pixels + (size_t(y + row) * kSide + size_t(x + column)) * 4;
                        unsigned char* q = rgba + (row * 4 + column) * 4;
                        // The compressor takes red first, so the first and third bytes of the
                        // stored pixel change places.
                        q[0] = p[2];
                        q[1] = p[1];
                        q[2] = p[0];
                        q[3] = p[3];
                    }
                }
                // The 1 asks for alpha, which makes the output 16 bytes instead of 8; the step of
                // block in the loop above depends on it.
                stb_compress_dxt_block(block, rgba, 1, STB_DXT_NORMAL);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Wall time is used because CPU time of the calling thread would leave out the work done by the
// pool's threads.
BENCHMARK(compressOnWorkers)->Arg(0)->Arg(1)->Arg(2)->Arg(allWorkers())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compressOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The ratio rows receive bare character pointers, so these strings must outlive them. With 8
    // workers they read "compressOnWorkers/8" and "8 workers (all)".
    static const std::string all = "compressOnWorkers/" + std::to_string(allWorkers());
    static const std::string allLabel = std::to_string(allWorkers()) + " workers (all)";
    const Ratios ratios{"Compressing 2048 x 2048 to blocks with alpha",
                        Clock::Real,
                        {{"the calling thread", "compressOnWorkers/0", "compressOneThread", Faster},
                         {"1 worker", "compressOnWorkers/1", "compressOneThread", Faster},
                         {"2 workers", "compressOnWorkers/2", "compressOneThread", Faster},
                         {allLabel.c_str(), all.c_str(), "compressOneThread", Faster}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::thread::ThreadManager::createInstance();
        return source().getWidth() == kSide;
    };
    hooks.m_tearDown = [] { kz::thread::ThreadManager::destroyInstance(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
