// Placing library objects by reference: 1,000 serialized objects, each given its content by id
// from the object library and added to a world root, beside 1,000 deep clones of the same library
// prototype added to a root directly. The prototype is a tree of 20 objects, one of them a rigid
// body, read from a serialised object file.

#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using kz::BaseObject;
using kz::graphics::engine::ObjectCollection;

constexpr int kPlaced = 1000;
// Written as text into the library entry and used as a number in the lookups, so both come from
// this one constant.
constexpr uint32_t kPrototypeId = 4242;

// Holds what the three benchmarks share. Members are destroyed in reverse order, so the physics
// setup outlives the library, and the folder with the prototype file goes last.
struct Fixture {
    zv::bench::LibraryFolder folder{"zv-serialized-objects"};
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    std::unique_ptr<ObjectCollection> library;

    Fixture()
    {
        // The physics services and object kinds are registered before prototypeFile builds a rigid
        // body and before the library is read.
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        // The file is written first, because the library entry made next refers to it by path.
        folder.write("prototype.scn", prototypeFile());
        auto* objects = new kz::DBNode("objects");
        objects->addChild(zv::bench::libraryObject(std::to_string(kPrototypeId), folder.path("prototype.scn"),
                                                   new kz::DBNode("definition")));
        std::vector<unsigned char> bytes = zv::bench::libraryFile(objects);
        library = std::make_unique<ObjectCollection>();
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        // The stream does not own the bytes; the vector does, and it stays in scope until
        // readCollection has returned.
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
    }
    ~Fixture()
    {
        // The service is withdrawn before the library is destroyed, so the registry is not left
        // with a dangling pointer. The library goes while the physics services are still
        // registered.
        kz::unregisterService(kz::ServiceObjectCollection);
        library.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    // A root with three groups of five objects and one dynamic box body: 20 objects.
    static std::string prototypeFile()
    {
        // The count is 1 root + 3 groups + 15 leaves + 1 body = 20. The root has four direct
        // children: the groups and the body.
        auto* root = new kz::graphics::engine::DummyObject();
        for (int group = 0; group < 3; ++group) {
            auto* parent = new kz::graphics::engine::DummyObject();
            for (int i = 0; i < 5; ++i) {
                auto* leaf = new kz::graphics::engine::DummyObject();
                // Spreads the leaves on a grid: the last leaf of the last group sits at (4, 2, 0).
                leaf->setPosition(kz::Vector3<float>(static_cast<float>(i), static_cast<float>(group), 0.0f));
                parent->addChild(leaf);
                // Gives up the creator's reference; the parent now keeps the leaf alive. The
                // groups and the body are handed over the same way.
                leaf->release();
            }
            root->addChild(parent);
            parent->release();
        }
        kz::BulletObject::ShapeDesc box;
        box.setBox(kz::Vector3<float>(0.5f, 0.5f, 0.5f), kz::Vector3<float>(1, 1, 1));
        auto* body = new kz::BulletObject(nullptr, nullptr, box, true, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        root->addChild(body);
        body->release();
        return zv::bench::sceneFile(root);
    }
};

Fixture& fixture()
{
    // Built on the first call and destroyed at process exit, so the benchmarks and setUp share one
    // loaded library.
    static Fixture made;
    return made;
}

// Runs one placing round per iteration; the world root and what it holds are released untimed.
template <typename Place>
void placeRounds(benchmark::State& state, Place place)
{
    for (auto _ : state) {
        auto* world = new kz::graphics::engine::DummyObject();
        for (int i = 0; i < kPlaced; ++i) {
            BaseObject* object = place();
            // place() must return an object whose reference belongs to this loop. Once the world
            // holds the object, that reference is released, so releasing the world later frees the
            // whole round.
            world->addChild(object);
            object->release();
        }
        state.PauseTiming();
        // Checks the number placed and looks inside the first object; a clone of the prototype has
        // 4 children there. An object that got no content would otherwise look like a very fast
        // placing.
        if (world->getChildrenCount() != kPlaced || world->getChild(0)->getChildrenCount() == 0)
            state.SkipWithError("an object came out empty");
        world->release();
        state.ResumeTiming();
    }
    // Counts placed objects, so 20 iterations report 20,000 items.
    state.SetItemsProcessed(state.iterations() * kPlaced);
}

void cloneThePrototype(benchmark::State& state)
{
    // The lookup is done once, outside the timing. The pointer is borrowed from the library and
    // not released here; setUp is where the entry and its prototype are tested for null.
    BaseObject* prototype = fixture().library->findEntry(kPrototypeId, false)->getPrototypeObject();
    placeRounds(state, [prototype] { return prototype->clone(true, kz::OBJECT_VARIATION_ALL); });
}

// The library's part of placing: an instance of the entry without the serialized object around it.
void createById(benchmark::State& state)
{
    ObjectCollection* library = fixture().library.get();
    placeRounds(state, [library] { return library->createObject(kPrototypeId, kz::OBJECT_VARIATION_ALL, false); });
}

void placeById(benchmark::State& state)
{
    // Called for its side effect: the lambda does not use the library directly, so this makes sure
    // it is loaded and registered as a service before timing starts.
    fixture();
    placeRounds(state, [] {
        // Creating the wrapper is part of the timed work, as is fetching its content by id.
        auto* object = new kz::graphics::engine::SerializedObject();
        object->setObjectById(kPrototypeId, 0, false);
        return static_cast<BaseObject*>(object);
    });
}

// The function names become the benchmark names that main's ratio rows refer to, so renaming a
// function means changing its row.
BENCHMARK(cloneThePrototype)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(createById)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(placeById)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

bool setUp()
{
    // This first use builds the fixture before any benchmark asks for it. The entry is tested
    // before its prototype is read, so an unknown id ends in the message and false.
    ObjectCollection::ObjectInfo* entry = fixture().library->findEntry(kPrototypeId, false);
    if (entry == nullptr || entry->getPrototypeObject() == nullptr) {
        std::printf("the prototype did not load\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Both rows share the clone run as baseline: if 1,000 clones take 10 ms, the target allows 13
    // ms for either way of placing.
    const Ratios ratios{"Serialized objects against cloning",
                        Clock::Cpu,
                        {{"1,000 placed by id", "placeById", "cloneThePrototype", TimeOf, atMost(1.3)},
                         {"1,000 library instances", "createById", "cloneThePrototype", TimeOf, atMost(1.3)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
