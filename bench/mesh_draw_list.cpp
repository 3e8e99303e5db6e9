// Drawing one layer of a mesh container at one distance: reading the band's run of draw entries,
// beside testing every slot's range on each call as a renderer without a draw list would. The
// container holds 64 meshes over its five layers, each listed in 2 of the 16 distance bands. Also
// reported: building that container's draw list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"

#include "zvBenchRatio.h"

namespace {

using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;

// Spread over five layers, 64 meshes give layers 0 to 3 thirteen slots each and layer 4 twelve.
constexpr int32_t kMeshes = 64;
constexpr int32_t kLayers = PolygonMeshContainer::kLayerCount;
constexpr int32_t kBands = PolygonMeshContainer::kBandCount;

// What the scan reads per slot, copied out of the container so that it pays no accessor.
struct Slot {
    // The pointers are borrowed from the container, so a Slot is valid only until Scene releases
    // it. A null override means that the mesh's own material, or that material's shader, applies.
    PolygonMesh* m_mesh;
    Material* m_materialOverride;
    Shader* m_shaderOverride;
    float m_near;
    float m_far;
};

// Owns the container both drawing benchmarks read, and holds the same slots twice: as the
// container's draw list and as the flat copies in m_slots. The copies are taken once, after the
// last addMesh, so a mesh added later would be missing from the scan.
struct Scene {
    Scene()
    {
        for (int32_t i = 0; i < 8; ++i) {
            m_shaders.push_back(new Shader(kz::String(("shaders/object" + std::to_string(i) + ".sd").c_str())));
            m_materials.push_back(new Material());
            m_materials.back()->setShader(m_shaders.back());
        }
        m_container = new PolygonMeshContainer();
        for (int32_t i = 0; i < kMeshes; ++i) {
            auto* mesh = new PolygonMesh();
            // The eight materials are dealt out in turn, so meshes 0, 8 and 16 share one material
            // and its shader.
            mesh->setMaterial(m_materials[static_cast<size_t>(i) % m_materials.size()]);
            // Bands b and b + 1: near 2^b, far 2^(b + 2).
            const int32_t band = i % (kBands - 1);
            // The modulus of kBands - 1 keeps band b + 1 inside the table. Mesh 18 gets band 3, so
            // near 8 and far 32. As 15 is a multiple of the five layers, layer 0 only gets start
            // bands 0, 5 and 10, and many layer and band pairs hold no mesh.
            const float nearEnd = static_cast<float>(1 << band);
            m_container->addMesh(i % kLayers, mesh, {0, 0, 0, 0}, nearEnd, nearEnd * 4.0f, false);
            mesh->release();
        }
        m_container->updateBounds();
        // Has to follow the addMesh calls, since bandRun reads the entries this produces.
        m_container->buildDrawList();
        for (int32_t layer = 0; layer < kLayers; ++layer) {
            for (int32_t s = 0; s < m_container->getSlotCount(layer); ++s) {
                const PolygonMeshContainer::Range range = m_container->getRange(layer, s);
                m_slots[layer].push_back(Slot{m_container->getMesh(layer, s), m_container->getMaterialOverride(layer, s),
                                              m_container->getShaderOverride(layer, s), range.m_near, range.m_far});
            }
        }
    }
    ~Scene()
    {
        // Released from user to used: the container with its meshes, then the materials, then the
        // shaders set on them.
        m_container->release();
        for (Material* material : m_materials)
            material->release();
        for (Shader* shader : m_shaders)
            shader->release();
    }

    PolygonMeshContainer* m_container;
    std::vector<Shader*> m_shaders;
    std::vector<Material*> m_materials;
    std::vector<Slot> m_slots[kLayers];
};

// Exists only between set-up and tear-down; the benchmarks dereference it without a check.
Scene* g_scene = nullptr;

// Stands for handing one mesh to the device.
inline void draw(PolygonMesh* mesh, Material* material, Shader* shader, uintptr_t& sink)
{
    // Folding all three pointers into the sum forces both benchmarks to load them, and the sink
    // passed to DoNotOptimize keeps the loops alive.
    sink += reinterpret_cast<uintptr_t>(mesh) ^ reinterpret_cast<uintptr_t>(material) ^
            reinterpret_cast<uintptr_t>(shader);
}

void bandRun(benchmark::State& state)
{
    const PolygonMeshContainer& container = *g_scene->m_container;
    uintptr_t sink = 0;
    int32_t call = 0;
    for (auto _ : state) {
        // The layer changes on each call and the band after every five, so call 7 reads layer 2,
        // band 1, and 80 calls visit each pair once. slotScan steps the same way, which keeps the
        // two workloads equal.
        const int32_t layer = call % kLayers;
        const int32_t band = (call / kLayers) % kBands;
        int32_t count = 0;
        const PolygonMeshContainer::DrawEntry* entries = container.getBandEntries(layer, band, count);
        for (int32_t i = 0; i < count; ++i)
            draw(entries[i].m_mesh, entries[i].m_material, entries[i].m_shader, sink);
        ++call;
    }
    benchmark::DoNotOptimize(sink);
}

void slotScan(benchmark::State& state)
{
    uintptr_t sink = 0;
    int32_t call = 0;
    for (auto _ : state) {
        const int32_t layer = call % kLayers;
        // The band's lower end stands for the distance: band 4 gives 16.
        const int32_t distance = 1 << ((call / kLayers) % kBands);
        for (const Slot& slot : g_scene->m_slots[layer]) {
            // The range is half open. A mesh with near 8 and far 32 is drawn at 8 and 16 but not
            // at 32, which matches its two bands. The ends are whole powers of two, so the casts
            // lose nothing.
            if (slot.m_mesh == nullptr || static_cast<int32_t>(slot.m_near) > distance ||
                static_cast<int32_t>(slot.m_far) <= distance)
                continue;
            // The scan resolves the overrides on each call, whereas bandRun takes material and
            // shader straight from the entry.
            Material* material = slot.m_materialOverride != nullptr ? slot.m_materialOverride : slot.m_mesh->getMaterial();
            Shader* shader = slot.m_shaderOverride != nullptr ? slot.m_shaderOverride
                                                              : (material != nullptr ? material->getShader() : nullptr);
            draw(slot.m_mesh, material, shader, sink);
        }
        ++call;
    }
    benchmark::DoNotOptimize(sink);
}

void buildDrawList(benchmark::State& state)
{
    for (auto _ : state) {
        g_scene->m_container->buildDrawList();
        benchmark::DoNotOptimize(g_scene->m_container->getDrawList().data());
    }
}

BENCHMARK(bandRun);
BENCHMARK(slotScan);
BENCHMARK(buildDrawList);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The second row divides the time of one build by that of one scan call, so a value of 40
    // would mean that a rebuild costs as much as 40 scans.
    const Ratios ratios{"Mesh container draw list (64 meshes, five layers, two bands each)",
                        Clock::Real,
                        {{"one layer at one distance: band run", "bandRun", "slotScan", Faster},
                         {"buildDrawList, as calls of the slot scan", "buildDrawList", "slotScan", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        g_scene = new Scene();
        return true;
    };
    hooks.m_tearDown = [] {
        delete g_scene;
        g_scene = nullptr;
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
