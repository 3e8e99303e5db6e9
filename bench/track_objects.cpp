// Track objects from the object library: the track making 5000 objects by id, each with its game
// data, definition values and physics switch, beside the library making instances of the same ids
// alone. Every entry is a small scene (a dummy with a mesh-less child) read from one object file.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackObjectWalks.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectFactory.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzObjectSerializer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;
using Bytes = std::vector<unsigned char>;

constexpr int kEntries = 5000;
constexpr uint32_t kFirstId = 300000;

struct Fixture {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "zv-track-objects";
    kz::ServiceRegistry registry;
    kz::file::FileManager* files = nullptr;
    kz::graphics::MaterialManager materials{0, nullptr};
    kz::graphics::engine::ObjectManager objects;
    std::unique_ptr<ObjectCollection> library;
    std::unique_ptr<Track> track;

    Fixture()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        GameUtils::initObjectKeys();
        std::filesystem::create_directories(folder);
        write("thing.scn", sceneFile());
        files = kz::file::g_fileManager != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&materials, kz::ServiceMaterialManager);
        kz::registerService(&objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&objects);
        const Bytes bytes = libraryBytes();
        library = std::make_unique<ObjectCollection>();
        kz::MemoryStream in(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                            kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        track = std::make_unique<Track>();
    }
    ~Fixture()
    {
        track.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        library.reset();
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
        delete files;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const char* name) const { return (folder / name).string(); }
    void write(const char* name, const std::string& bytes) const
    {
        FILE* out = std::fopen(path(name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

    static std::string sceneFile()
    {
        auto* root = new kz::graphics::engine::DummyObject();
        for (int i = 0; i < 3; ++i) {
            auto* child = new kz::graphics::engine::DummyObject();
            child->setPosition(kz::Vector3<float>(static_cast<float>(i), 0.0f, 0.0f));
            root->addChild(child);
            child->release();
        }
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        serializer.write(out, root);
        root->release();
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getSize()));
    }

    Bytes libraryBytes() const
    {
        kz::DBNode collection("collection");
        auto* categories = new kz::DBNode("categories");
        auto* root = new kz::DBNode("category");
        root->addValue("name", "Root");
        auto* list = new kz::DBNode("objects");
        const std::string scene = path("thing.scn");
        for (int i = 0; i < kEntries; ++i) {
            auto* object = new kz::DBNode("object");
            const std::string id = std::to_string(kFirstId + i);
            object->addValue("name", ("object_" + id).c_str());
            object->addValue("filename", scene.c_str());
            object->addValue("ID", id.c_str());
            auto* definition = new kz::DBNode("definition");
            auto* values = new kz::DBNode("object");
            values->addValue("hitpoints", "25");
            values->addValue("costphys", "2");
            definition->addChild(values);
            object->addChild(definition);
            list->addChild(object);
        }
        root->addChild(list);
        categories->addChild(root);
        collection.addChild(categories);
        kz::MemoryStream out;
        kz::DBLoader::saveBinary(&collection, &out, false);
        return Bytes(out.getData(), out.getData() + out.getSize());
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void libraryCreateObjects(benchmark::State& state)
{
    ObjectCollection& library = *fixture().library;
    std::vector<kz::BaseObject*> made(kEntries);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i)
            made[static_cast<size_t>(i)] = library.createObject(kFirstId + static_cast<uint32_t>(i), 1, true);
        state.PauseTiming();
        for (kz::BaseObject* object : made)
            object->release();
        state.ResumeTiming();
    }
}

void trackCreateObjects(benchmark::State& state)
{
    Track& track = *fixture().track;
    std::vector<kz::BaseObject*> made(kEntries);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i)
            made[static_cast<size_t>(i)] = track.createObject(kFirstId + static_cast<uint32_t>(i), 1, false);
        state.PauseTiming();
        for (kz::BaseObject* object : made) {
            if (object == nullptr) {
                state.SkipWithError("an object was not made");
                continue;
            }
            freeGameDataRecursive(object);
            object->release();
        }
        state.ResumeTiming();
    }
}

BENCHMARK(libraryCreateObjects)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(trackCreateObjects)->Unit(benchmark::kMillisecond)->MinTime(0.5);

bool setUp()
{
    return fixture().library->getEntryCount() == kEntries;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Track objects against the library alone (target: at most 1.5x)",
                        Clock::Cpu,
                        {{"5000 objects by id", "trackCreateObjects", "libraryCreateObjects", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
