// The object library: reading a library file of 5000 object entries in the binary DB form, all of
// them over one small object file (loaded once, then answered by the object manager's cache),
// beside the DB load of the same bytes alone; writing the library and reading what was written
// beside saving and loading the written tree alone; and making an instance by id and variation beside a
// deep clone of the same prototype (a tree of 24 nodes read from a serialised object file).

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"

#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;
using Bytes = std::vector<unsigned char>;

constexpr int kEntries = 5000;
constexpr uint32_t kTreeId = 900000;

struct Fixture {
    zv::bench::LibraryFolder folder{"zv-object-collection"};
    Bytes library;
    std::unique_ptr<ObjectCollection> instances;

    Fixture()
    {
        folder.write("box.mdl", std::string("OBJ\0", 4));
        folder.write("tree.scn", treeFile());
        library = libraryBytes();
        instances = std::make_unique<ObjectCollection>();
        kz::MemoryStream in(library.data(), static_cast<int>(library.size()), kz::BaseStream::FLAG_NOT_OWNER);
        instances->readCollection(in, 0);
    }

    // A root with three groups of seven nodes, each in one of three variations, and two nodes
    // copied whatever the variation.
    static std::string treeFile()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        auto* root = new kz::graphics::engine::DummyObject();
        for (int group = 0; group < 3; ++group) {
            auto* parent = new kz::graphics::engine::DummyObject();
            parent->setVariation(1u << group);
            for (int i = 0; i < 6; ++i) {
                auto* leaf = new kz::graphics::engine::DummyObject();
                leaf->setPosition(kz::Vector3<float>(static_cast<float>(i), 0.0f, 0.0f));
                parent->addChild(leaf);
                leaf->release();
            }
            root->addChild(parent);
            parent->release();
        }
        for (int i = 0; i < 2; ++i) {
            auto* always = new kz::graphics::engine::DummyObject();
            always->addFlag(kz::OBJECT_FLAG_ALWAYS_COPY);
            root->addChild(always);
            always->release();
        }
        return zv::bench::sceneFile(root);
    }

    Bytes libraryBytes() const
    {
        auto* list = new kz::DBNode("objects");
        const std::string box = folder.path("box.mdl");
        for (int i = 0; i <= kEntries; ++i) {
            const bool tree = i == kEntries;
            const std::string id = std::to_string(tree ? kTreeId : 100000 + i);
            auto* definition = new kz::DBNode("definition");
            auto* date = new kz::DBNode("creationDate");
            date->addValue("value", std::to_string(i % 977).c_str());
            definition->addChild(date);
            auto* variations = new kz::DBNode("object");
            variations->addChild(new kz::DBNode("variations"));
            variations->addChild(new kz::DBNode("physics"));
            definition->addChild(variations);
            list->addChild(zv::bench::libraryObject(id, tree ? folder.path("tree.scn") : box, definition));
        }
        return zv::bench::libraryFile(list);
    }
};

// Marks the pointer as used, through the read-only form of DoNotOptimize: built by g++ 12 with the
// address and undefined-behaviour sanitizers, the read-write form reads the variable back from a
// stack slot it never stored it in, so the object used or deleted afterwards is stale stack bytes.
template <typename T>
void keep(T* const& pointer)
{
    benchmark::DoNotOptimize(pointer);
}

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void loadLibraryTree(benchmark::State& state)
{
    Bytes& bytes = fixture().library;
    kz::DBLoader loader;
    for (auto _ : state) {
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        kz::DBNode* root = loader.load(&in);
        keep(root);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
}

void readCollection(benchmark::State& state)
{
    Bytes& bytes = fixture().library;
    for (auto _ : state) {
        state.PauseTiming();
        auto* library = new ObjectCollection();
        state.ResumeTiming();
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        state.PauseTiming();
        if (library->getEntryCount() != kEntries + 1)
            state.SkipWithError("entries missing");
        // The library lives as long as the game; its teardown is not part of a read.
        delete library;
        state.ResumeTiming();
    }
}

// The library's own export of the instance library, read back into a new library each time.
void writeReadCollection(benchmark::State& state)
{
    ObjectCollection& source = *fixture().instances;
    for (auto _ : state) {
        kz::MemoryStream out;
        source.writeCollection(out, false, 255);
        state.PauseTiming();
        auto* library = new ObjectCollection();
        state.ResumeTiming();
        kz::MemoryStream in(out.getData(), out.getSize(), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        state.PauseTiming();
        if (library->getEntryCount() != kEntries + 1)
            state.SkipWithError("entries missing");
        delete library;
        state.ResumeTiming();
    }
}

// The tree that writeCollection makes of the instance library, saved and loaded alone.
void saveLoadTree(benchmark::State& state)
{
    kz::MemoryStream written;
    fixture().instances->writeCollection(written, false, 255);
    kz::MemoryStream in(written.getData(), written.getSize(), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> tree(loader.load(&in));
    for (auto _ : state) {
        kz::MemoryStream out;
        kz::DBLoader::saveBinary(tree.get(), &out, false);
        kz::MemoryStream back(out.getData(), out.getSize(), kz::BaseStream::FLAG_NOT_OWNER);
        kz::DBNode* root = loader.load(&back);
        keep(root);
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
}

void cloneTree(benchmark::State& state)
{
    kz::BaseObject* prototype = fixture().instances->findEntry(kTreeId, false)->getPrototypeObject();
    for (auto _ : state) {
        kz::BaseObject* copy = prototype->clone(true, 2);
        keep(copy);
        copy->release();
    }
}

void createObject(benchmark::State& state)
{
    ObjectCollection& library = *fixture().instances;
    for (auto _ : state) {
        kz::BaseObject* copy = library.createObject(kTreeId, 2, false);
        keep(copy);
        copy->release();
    }
}

BENCHMARK(loadLibraryTree)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(readCollection)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(saveLoadTree)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(writeReadCollection)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(cloneTree)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(createObject)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

bool setUp()
{
    std::printf("Library: %d entries, %zu bytes\n", kEntries + 1, fixture().library.size());
    return fixture().instances->findEntry(kTreeId, false) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Freed memory stays with the process. Otherwise the allocator hands the memory of a tree
    // deleted in a paused teardown back to the system, and the timed side that allocates next pays
    // the page faults again: a cost set by the heap's history, not by the code measured.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    using namespace zv::bench;
    const Ratios ratios{"Object library against its baselines",
                        Clock::Cpu,
                        {{"library read", "readCollection", "loadLibraryTree", TimeOf, atMost(5)},
                         {"library write and read", "writeReadCollection", "saveLoadTree", TimeOf, atMost(3.5)},
                         {"instance by id", "createObject", "cloneTree", TimeOf, atMost(1.3)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
