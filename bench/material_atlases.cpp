// The object library's atlas rebuild: 200 material entries, each with one atlas input of 64 x 64
// (texture files in the working directory), rebuilt through the library's two passes, beside
// adding the same files to one atlas and rebuilding it directly.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/TextureServices.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;

constexpr int kMaterials = 200;
constexpr uint16_t kSide = 64;
// 2048 / 64 gives 32 images a side, or 1,024 places before any borders, so the 200 images need
// only one atlas.
constexpr int32_t kAtlasSide = 2048;

// Builds a library of 200 materials and the texture files they name. Members are destroyed in
// reverse order after the destructor body, so the library is released by hand there, while the
// services it was built with are still registered.
struct Fixture {
    zvtest::TextureServices textures;
    zvtest::RecordingBackEnd shaders;
    kz::graphics::MaterialManager materials{0, &shaders};
    kz::graphics::engine::ObjectManager objects;
    kz::graphics::TextureManagerImpl manager{0};
    std::unique_ptr<ObjectCollection> library;
    std::vector<std::string> files;
    // Read by the member initialiser, before the constructor body changes the working directory,
    // so the destructor can go back to it.
    std::filesystem::path previousDirectory = std::filesystem::current_path();

    Fixture()
    {
        // Each shader made here has exactly one texture input. It goes to atlas 0 with the same
        // side as the direct atlas, and its "base" channel matches the source name in the XML
        // below. It must be in place before the collection, which names a shader, is read.
        shaders.m_makeShader = [](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            kz::graphics::TextureInput input;
            input.m_name = "albedo";
            input.m_type = 1;
            input.m_atlasIndex = 0;
            input.m_atlasSize = kAtlasSide;
            input.m_pixelFormat = 2;
            input.m_channels.push_back({kz::String("base"), kz::String("rgb")});
            shader->getTextureInputs().push_back(input);
            return shader;
        };
        // The three services are registered before the library is constructed and unregistered
        // only after it is gone.
        kz::registerService(&materials, kz::ServiceMaterialManager);
        kz::registerService(&objects, kz::ServiceObjectManager);
        kz::registerService(&manager, kz::ServiceTextureManager);
        // Moves into the scratch folder, so that relative texture paths resolve there and not
        // where the benchmark was started.
        std::filesystem::current_path(std::filesystem::path(textures.path("")));
        library = std::make_unique<ObjectCollection>();
        library->setBuildAtlasTextures(false); // as while the game reads library files
        // One object for each material, with IDs 1000 to 1199. For i = 4 that is M4 with ID 1004
        // and source m4.png; as every fourth entry, 50 in all, it has tiledAtlas set to 1.
        std::string xml = "<collection><categories><category name=\"Root\"><objects>";
        for (int i = 0; i < kMaterials; ++i)
            xml += "<object name=\"M" + std::to_string(i) + "\" ID=\"" + std::to_string(1000 + i) +
                   "\" type=\"1\"><definition><shader filename=\"atlased\"/><material tiledAtlas=\"" +
                   (i % 4 == 0 ? "1" : "0") + "\"/><object><sources><source name=\"base\" filename=\"m" +
                   std::to_string(i) + ".png\"/></sources></object></definition></object>";
        xml += "</objects></category></categories></collection>";
        // The stream does not own the bytes, so the string has to outlive the read.
        kz::MemoryStream in(xml.data(), static_cast<int>(xml.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        // Switched back on only after the read, ready for the buildAtlases calls in the benchmark.
        library->setBuildAtlasTextures(true);

        std::string bytes;
        {
            // One image is generated and its bytes are reused for every material, so all 200 files
            // have the same content under different names.
            std::ifstream source(textures.writeTex("source.tex", kSide, kSide, 0x5A), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>());
        }
        for (int i = 0; i < kMaterials; ++i) {
            ObjectCollection::ObjectInfo* entry = library->findEntry(static_cast<uint32_t>(1000 + i), false);
            // An entry that can't be used gets no file. The list then ends up shorter than 200,
            // and setUp reports failure.
            if (entry == nullptr || entry->getMaterial()->getShader() == nullptr)
                continue;
            const kz::graphics::TextureInput& input = entry->getMaterial()->getShader()->getTextureInputs()[0];
            // The library itself supplies the name, so the file lies where it will look for this
            // input.
            const std::string path = library->makeTextureFileName(*entry, input).getData();
            // Opening an output stream does not create missing folders.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before its path is listed.
            std::ofstream(path, std::ios::binary) << bytes;
            files.push_back(path);
        }
    }
    ~Fixture()
    {
        library.reset();
        // Leaves the scratch folder before the member that provides it is destroyed.
        std::filesystem::current_path(previousDirectory);
        kz::unregisterService(kz::ServiceTextureManager);
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
    }
};

Fixture* g_fixture = nullptr;

void directAtlas(benchmark::State& state)
{
    kz::graphics::SamplingState sampling;
    // Created once outside the loop and cleared in each iteration, so only adding and rebuilding
    // are timed. Its side is the one the shader input asks for.
    kz::graphics::TextureAtlas atlas(kAtlasSide, kAtlasSide, 2, 4, 0, 0x4000, 0, &sampling);
    for (auto _ : state) {
        atlas.clear();
        for (const std::string& file : g_fixture->files)
            atlas.addTexture(file.c_str(), nullptr, nullptr, 0);
        atlas.rebuild(false, true);
        // Without this check, a run that failed to load some files would look faster than it
        // should.
        if (atlas.getRegionTotal() != kMaterials)
            state.SkipWithError("images missing from the atlas");
    }
}

void libraryAtlases(benchmark::State& state)
{
    ObjectCollection& library = *g_fixture->library;
    for (auto _ : state) {
        library.buildAtlases(0, nullptr, -1, false);
        // Index 0 is the atlas index set in the shader input. All 200 regions must be in that one
        // atlas for the work to match the direct case.
        if (library.getAtlases()[0] == nullptr || library.getAtlases()[0]->getRegionTotal() != kMaterials)
            state.SkipWithError("images missing from the atlas");
    }
}

BENCHMARK(directAtlas)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));
BENCHMARK(libraryAtlases)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));

bool setUp()
{
    g_fixture = new Fixture();
    std::printf("Materials: %d, texture files: %zu of %u x %u\n", kMaterials, g_fixture->files.size(), kSide, kSide);
    // A short file list makes the hook return false, as both benchmarks expect exactly 200
    // regions.
    return static_cast<int>(g_fixture->files.size()) == kMaterials;
}

void tearDown()
{
    delete g_fixture;
    g_fixture = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // This comparison uses CPU time and allows the library's two passes up to 1.3 times the cost
    // of the direct rebuild.
    const Ratios ratios{"Object library atlases against one atlas rebuilt directly",
                        Clock::Cpu,
                        {{"200 materials' atlases", "libraryAtlases", "directAtlas", TimeOf, atMost(1.3)}}};
    return zvBenchMain(argc, argv, ratios, Hooks{setUp, tearDown});
}
