// Track objects from the object library: the track making 5000 objects by id, each with its game
// data, definition values and physics switch, beside the library making instances of the same ids
// alone; and the track making them, adding and activating each and clearing itself again, beside
// the track making them alone. Every entry is a small scene (a dummy with a mesh-less child) read
// from one object file.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;

// Builds an object library and a track once, then times three loops over the same ids: the library
// making instances, the track making them, and the track making, adding and clearing them. The
// library is written to a scratch folder, read back through a memory stream and registered as a
// service before the track is built. All three loops share that one fixture, so each must leave
// the track and the library as it found them: the first two release what they made, the third
// clears the track. The ids run without gaps from kFirstId, 300000 to 304999, which lets the loops
// compute an id from an index.
constexpr int kEntries = 5000;
constexpr uint32_t kFirstId = 300000;

struct Fixture {
    zv::bench::LibraryFolder folder{"zv-track-objects"};
    std::unique_ptr<ObjectCollection> library;
    std::unique_ptr<Track> track;

    Fixture()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        GameUtils::initObjectKeys();
        folder.write("thing.scn", sceneFile());
        std::vector<unsigned char> bytes = libraryBytes();
        library = std::make_unique<ObjectCollection>();
        // The stream only borrows the bytes. The vector frees them itself, so a stream that took
        // ownership would free them twice.
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        track = std::make_unique<Track>();
    }
    ~Fixture()
    {
        // Teardown runs against the order of construction: the track goes while the library is
        // still registered, and the library is unregistered before it is destroyed, so the
        // registry is not left with a dangling pointer.
        track.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        library.reset();
    }

    // A dummy with three children in a row.
    static std::string sceneFile()
    {
        auto* root = new kz::graphics::engine::DummyObject();
        for (int i = 0; i < 3; ++i) {
            auto* child = new kz::graphics::engine::DummyObject();
            child->setPosition(kz::Vector3<float>(static_cast<float>(i), 0.0f, 0.0f));
            root->addChild(child);
            // The root holds the child from here on; this gives up the reference that came with
            // new.
            child->release();
        }
        return zv::bench::sceneFile(root);
    }

    // Every entry over the same scene, with hit points and a cost.
    std::vector<unsigned char> libraryBytes() const
    {
        auto* list = new kz::DBNode("objects");
        const std::string scene = folder.path("thing.scn");
        for (int i = 0; i < kEntries; ++i) {
            auto* definition = new kz::DBNode("definition");
            auto* values = new kz::DBNode("object");
            values->addValue("hitpoints", "25");
            values->addValue("costphys", "2");
            definition->addChild(values);
            // All entries name the same scene path and carry equal values, so they differ in
            // nothing but their id.
            list->addChild(zv::bench::libraryObject(std::to_string(kFirstId + i), scene, definition));
        }
        return zv::bench::libraryFile(list);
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
    // Sized before timing starts, so the timed loop stores pointers without growing the vector.
    std::vector<kz::BaseObject*> made(kEntries);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i)
            made[static_cast<size_t>(i)] = library.createObject(kFirstId + static_cast<uint32_t>(i), 1, true);
        // Releasing the instances is kept off the clock, so that only making them counts.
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
            // A missing object marks the run as failed, but the loop goes on so that the remaining
            // objects are still freed.
            if (object == nullptr) {
                state.SkipWithError("an object was not made");
                continue;
            }
            // The game data has to go first: the walk needs the object alive, and release may
            // destroy it.
            freeGameDataRecursive(object);
            object->release();
        }
        state.ResumeTiming();
    }
}

// The clear's state line is not what is measured.

void trackAddAndClearObjects(benchmark::State& state)
{
    Track& track = *fixture().track;
    const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
    for (auto _ : state) {
        for (int i = 0; i < kEntries; ++i) {
            kz::BaseObject* object = track.createObject(kFirstId + static_cast<uint32_t>(i), 1, false);
            // The null test comes first, so a missing object is not passed on to be added.
            if (object == nullptr || !track.addAndActivateObject(object, nullptr, nullptr, true, false))
                state.SkipWithError("an object was not added");
        }
        // The clear is timed on purpose. It also empties the track, so each pass starts from the
        // same state.
        track.clearTrack();
    }
    kz::setLogSink(previous);
}

BENCHMARK(libraryCreateObjects)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(trackCreateObjects)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(trackAddAndClearObjects)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

bool setUp()
{
    // A lower count would mean that some ids have no entry, and the loops would then not be making
    // 5000 objects.
    return fixture().library->getEntryCount() == kEntries;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The quoted names must match the functions given to BENCHMARK, which registers each under its
    // own name. trackCreateObjects is measured in the first row and is the baseline of the second:
    // if it takes 10 ms, the full add and clear may take up to 20 ms.
    const Ratios ratios{"Track objects against the library alone; made, added and cleared against made alone",
                        Clock::Cpu,
                        {{"5000 objects by id", "trackCreateObjects", "libraryCreateObjects", TimeOf, atMost(1.5)},
                         {"5000 objects added, activated and cleared", "trackAddAndClearObjects", "trackCreateObjects",
                          TimeOf, atMost(2)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
