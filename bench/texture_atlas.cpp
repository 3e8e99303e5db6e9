// Texture atlas placement and texture look-up by name: adding 256 entries of 32 x 32 one at a time
// with an incremental update after each, beside a full repack after each; getTexture of a known
// name, beside a std::unordered_map of strings under a std::mutex.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"
#include "zvNameMapBaseline.h"

namespace {

// The entries cover 256 * 32 * 32 = 262,144 pixels, a quarter of the 1024 x 1024 atlas, which
// leaves plenty of room for all of them.
constexpr int kEntries = 256;
constexpr int32_t kSide = 32;
constexpr int32_t kAtlasSide = 1024;

// Filled by setUp and shared by the benchmarks, which use them without a null check.
kz::ServiceRegistry* g_services = nullptr;
kz::graphics::TextureManagerImpl* g_manager = nullptr;
std::vector<kz::graphics::Texture*> g_entries;

bool setUp()
{
    g_services = new kz::ServiceRegistry();
    g_manager = new kz::graphics::TextureManagerImpl(0);
    kz::registerService(g_manager, kz::ServiceTextureManager);
    for (int i = 0; i < kEntries; ++i) {
        auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", kSide, kSide, 2, nullptr, 0, 1);
        auto* data = new kz::graphics::TextureDataSWRaw(*texture);
        // Each entry is filled with its own byte value, 0 to 255, so no two have the same pixels.
        std::memset(data->getLevel0()->m_pixels, i & 0xFF, data->getMemorySize());
        g_entries.push_back(texture);
    }
    return true;
}

void tearDown()
{
    // Textures are released first, while the manager and the registry still exist.
    for (kz::graphics::Texture* texture : g_entries)
        texture->release();
    delete g_manager;
    delete g_services;
}

// Every iteration starts from an empty atlas, so making and destroying it is timed in both
// variants. Repacking after each addition goes over 1 + 2 + ... + 256 = 32,896 entries in all,
// which is the work the incremental update is meant to save.
template <bool Incremental>
void addEntries(benchmark::State& state)
{
    for (auto _ : state) {
        kz::graphics::TextureAtlas atlas(kAtlasSide, kAtlasSide, 2, 1, 0, 0, 0, nullptr);
        for (kz::graphics::Texture* texture : g_entries) {
            atlas.addLoadedTexture(texture, nullptr, 0);
            if (Incremental)
                atlas.update(false, false);
            else
                atlas.repack(false);
        }
        benchmark::DoNotOptimize(atlas.getRegionTotal());
    }
}

void atlasIncremental(benchmark::State& state) { addEntries<true>(state); }
void atlasRepackEach(benchmark::State& state) { addEntries<false>(state); }

// Both look-up benchmarks take their names from here, so they search for the same 256 strings.
std::vector<std::string> textureNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i)
        names.push_back("Textures\\Objects\\object" + std::to_string(i) + "_diffuse.tex");
    return names;
}

void getTexture(benchmark::State& state)
{
    const std::vector<std::string> names = textureNames();
    std::vector<kz::graphics::Texture*> held;
    // These references are held throughout the timing, so each name stays known and the loop
    // measures finding a texture, not making one.
    for (const std::string& name : names)
        held.push_back(g_manager->getTexture(name.c_str(), 0, false));
    size_t next = 0;
    for (auto _ : state) {
        kz::graphics::Texture* texture = g_manager->getTexture(names[next].c_str(), 0, false);
        // Kept from being optimised away through its key: marking the pointer itself miscompiles
        // with the sanitisers on.
        benchmark::DoNotOptimize(texture->getKey());
        // Gives back the reference from this look-up, so that counts do not grow with the
        // iterations. It has to follow the getKey call, which still uses the texture.
        texture->release();
        // Steps through all the names and wraps from 255 to 0, so that consecutive look-ups ask
        // for different textures.
        next = (next + 1) % names.size();
    }
    for (kz::graphics::Texture* texture : held)
        texture->release();
}

void stdMapUnderMutex(benchmark::State& state) { zv::bench::lookUpUnderMutex(state, textureNames()); }

BENCHMARK(atlasIncremental)->Unit(benchmark::kMillisecond);
BENCHMARK(atlasRepackEach)->Unit(benchmark::kMillisecond);
BENCHMARK(getTexture);
BENCHMARK(stdMapUnderMutex);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Texture atlas placement and texture look-up",
                        Clock::Real,
                        {{"incremental atlas update against a repack per entry", "atlasIncremental", "atlasRepackEach", Faster},
                         {"getTexture of a known name", "getTexture", "stdMapUnderMutex", TimeOf}}};
    // The hooks must be passed: without setUp the manager would be null and the entry list empty.
    return zvBenchMain(argc, argv, ratios, Hooks{setUp, tearDown});
}
