// Track files: about 4000 objects in a file near 80 KB. A dry run beside the LZMA decoder alone
// (target: at most 2x); a real load, which makes and adds every object, beside the track making
// the same objects alone (target: at most 1.5x); a save beside the LZMA encoder alone on the same
// chunk stream (target: at most 1.3x).
//
// The library's 40 entries are shaped as the objects a course is built of (the sample data's
// ground, ramp, crate and marker prototypes): a root with the rigid bodies the object brings into
// the world as its children, static or moved by the simulation, and a mesh object drawing a
// container of its own file, shared by every copy. One entry in five is a marker (driving-line
// points, checkpoint gates) with neither. Making an object then costs what it costs in a game, so
// that the load's own share (decoding the file, adding the objects) is measured against it.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdarg>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;

constexpr int kObjects = 4000;
constexpr int kTypes = 40;
constexpr uint32_t kFirstId = 400000;
constexpr int kHeaderSize = 37;
constexpr uint32_t kTurnSteps = 1 << 16;

// The loader's log lines are not what is measured.

// The bodies of one kind of template, as the sample prototypes have them.
struct Body {
    kz::Vector3<float> halfExtents;
    kz::Vector3<float> position;
    float tilt;   // about the x axis, in radians
    bool dynamic; // moved by the simulation
};

struct Template {
    std::vector<Body> bodies;
    bool mesh;
};

const std::vector<Template>& templates()
{
    using Vec = kz::Vector3<float>;
    static const std::vector<Template> list = {
        {{{Vec(8.0f, 0.5f, 8.0f), Vec(0.0f, -0.5f, 0.0f), 0.0f, false}}, true},  // a ground slab
        {{{Vec(2.0f, 0.25f, 4.0f), Vec(0.0f, 1.0f, 0.0f), -0.26f, false}}, true}, // a ramp
        {{{Vec(0.5f, 0.5f, 0.5f), Vec(0.0f, 0.5f, 0.0f), 0.0f, true}}, true},     // a crate
        {{}, false},                                                              // a marker
        {{{Vec(0.1f, 0.5f, 2.0f), Vec(-1.0f, 0.5f, 0.0f), 0.0f, false},            // a gate with two edges
          {Vec(0.1f, 0.5f, 2.0f), Vec(1.0f, 0.5f, 0.0f), 0.0f, false}},
         true},
    };
    return list;
}

kz::BaseObject* buildTemplate(const Template& shape)
{
    auto* root = new kz::graphics::engine::DummyObject();
    for (const Body& body : shape.bodies) {
        kz::BulletObject::ShapeDesc box;
        box.setBox(body.halfExtents, kz::Vector3<float>(1.0f, 1.0f, 1.0f));
        auto* object = new kz::BulletObject(nullptr, nullptr, box, body.dynamic, 1, -1, 1.0f, 0.8f, 0.0f, 0.0f, 0.0f);
        object->setPosition(body.position);
        if (body.tilt != 0.0f)
            object->setRotation(kz::Quaternion<float>(kz::Vector3<float>(1.0f, 0.0f, 0.0f), body.tilt));
        root->addChild(object);
        object->release();
    }
    if (shape.mesh) {
        auto* mesh = new kz::graphics::engine::MeshObject();
        root->addChild(mesh);
        mesh->release();
    }
    return root;
}

// The container a mesh file would give: a box with one mesh on layer 0.
kz::graphics::PolygonMeshContainer* meshContainer()
{
    auto* mesh = new kz::graphics::PolygonMesh();
    auto* container = new kz::graphics::PolygonMeshContainer();
    container->setBounds({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    container->addMesh(0, mesh, {0, 0, 0, 0}, 0.0f, 256.0f, true);
    mesh->release();
    return container;
}

struct Fixture {
    zv::bench::LibraryFolder folder{"zv-track-loader"};
    std::unique_ptr<kz::PhysicsSetup> physics{kz::PhysicsSetup::create()};
    std::unique_ptr<ObjectCollection> library;
    std::unique_ptr<Track> track;
    std::unique_ptr<TrackLoader> loader;
    std::vector<unsigned char> file;
    std::vector<unsigned char> chunks;

    Fixture()
    {
        kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(physics->getShapeCache(), kz::ServiceShapeCache);
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        // Every entry its own object file, as in a library.
        auto* list = new kz::DBNode("objects");
        for (int i = 0; i < kTypes; ++i) {
            const std::string name = "thing" + std::to_string(i) + ".scn";
            folder.write(name.c_str(), zv::bench::sceneFile(buildTemplate(templates()[static_cast<size_t>(i) % templates().size()])));
            auto* definition = new kz::DBNode("definition");
            auto* values = new kz::DBNode("object");
            values->addValue("gameGroupID", "object");
            definition->addChild(values);
            list->addChild(zv::bench::libraryObject(std::to_string(kFirstId + i), folder.path(name.c_str()), definition));
        }
        std::vector<unsigned char> bytes = zv::bench::libraryFile(list);
        library = std::make_unique<ObjectCollection>();
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        // The mesh files are not read here: each template's mesh object is given its container.
        for (int i = 0; i < kTypes; ++i) {
            const auto* entry = library->findEntry(typeOf(i), false);
            kz::BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
            kz::ObjectList meshes;
            if (prototype != nullptr)
                prototype->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false,
                                                kz::OBJECT_VARIATION_ALL);
            for (int32_t m = 0; m < meshes.getCount(); ++m) {
                kz::graphics::PolygonMeshContainer* container = meshContainer();
                static_cast<kz::graphics::engine::MeshObject*>(meshes[m])->setMesh(container);
                container->release();
            }
        }
        track = std::make_unique<Track>();
        loader = std::make_unique<TrackLoader>(*track);

        const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
        // Objects spread over a course as an editor leaves them: positions on a fine grid and turns
        // about the vertical axis in small steps, so the file does not compress away.
        uint32_t seed = 12345;
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        for (int i = 0; i < kObjects; ++i) {
            kz::BaseObject* object = track->createObject(typeOf(i), 1, false);
            if (object == nullptr)
                continue;
            const float x = static_cast<float>(next(1 << 20)) / 1024.0f;
            const float y = static_cast<float>(next(1 << 15)) / 1024.0f;
            const float z = static_cast<float>(next(1 << 20)) / 1024.0f;
            object->setPosition(kz::Vector3<float>(x, y, z));
            // A turn about the vertical axis; every other object also leans a few degrees.
            const float yaw = static_cast<float>(next(kTurnSteps)) * (3.14159265f / kTurnSteps);
            const float lean = i % 2 == 0 ? static_cast<float>(next(16)) * 0.02f : 0.0f;
            object->setRotation(kz::Quaternion<float>(std::cos(yaw) * std::sin(lean), std::sin(yaw) * std::cos(lean),
                                                      -std::sin(yaw) * std::sin(lean), std::cos(yaw) * std::cos(lean)));
            track->addAndActivateObject(object, nullptr, nullptr, true, false);
        }
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        loader->saveTrack(out, true);
        file.assign(out.getData(), out.getData() + out.getSize());
        track->clearTrack();
        kz::setLogSink(previous);
        // The chunk stream the file holds, for the coder-alone baselines.
        const unsigned char* body = file.data() + kHeaderSize;
        const uint32_t size = body[5] | body[6] << 8 | body[7] << 16 | static_cast<uint32_t>(body[8]) << 24;
        chunks.resize(size);
        kz::compression::CompressorLZMA lzma;
        lzma.decompressToBuffer(body, static_cast<int>(file.size()) - kHeaderSize, chunks.data(), static_cast<int>(size), 127);
    }
    ~Fixture()
    {
        loader.reset();
        track.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        library.reset();
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    static uint32_t typeOf(int i) { return kFirstId + static_cast<uint32_t>(i % kTypes); }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

int load(bool dryRun)
{
    Fixture& f = fixture();
    kz::MemoryStream in(f.file.data(), static_cast<int>(f.file.size()), kz::BaseStream::FLAG_NOT_OWNER);
    return f.loader->loadTrack(in, dryRun);
}

void lzmaDecodeAlone(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<unsigned char> out(f.chunks.size());
    kz::compression::CompressorLZMA lzma;
    for (auto _ : state)
        benchmark::DoNotOptimize(lzma.decompressToBuffer(f.file.data() + kHeaderSize, static_cast<int>(f.file.size()) - kHeaderSize,
                                                         out.data(), static_cast<int>(out.size()), 127));
}

void dryRun(benchmark::State& state)
{
    const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
    for (auto _ : state)
        if (load(true) != 0)
            state.SkipWithError("the dry run failed");
    kz::setLogSink(previous);
}

void trackCreateAlone(benchmark::State& state)
{
    Track& track = *fixture().track;
    std::vector<kz::BaseObject*> made(kObjects);
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i)
            made[static_cast<size_t>(i)] = track.createObject(Fixture::typeOf(i), 1, false);
        state.PauseTiming();
        for (kz::BaseObject* object : made) {
            if (object == nullptr)
                continue;
            freeGameDataRecursive(object);
            object->release();
        }
        state.ResumeTiming();
    }
}

void realLoad(benchmark::State& state)
{
    Track& track = *fixture().track;
    const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
    for (auto _ : state) {
        if (load(false) != 0)
            state.SkipWithError("the load failed");
        state.PauseTiming();
        track.clearTrack();
        state.ResumeTiming();
    }
    kz::setLogSink(previous);
}

void lzmaEncodeAlone(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<unsigned char> out(f.chunks.size() * 2 + 1024);
    kz::compression::CompressorLZMA lzma;
    for (auto _ : state)
        benchmark::DoNotOptimize(lzma.compressToBuffer(f.chunks.data(), static_cast<int>(f.chunks.size()), out.data(),
                                                       static_cast<int>(out.size()), 255, 127));
}

void save(benchmark::State& state)
{
    Fixture& f = fixture();
    const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
    // Set-up outside the timed loop.
    load(false);
    int saved = 0;
    for (auto _ : state) {
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        if (f.loader->saveTrack(out, true) != 0)
            state.SkipWithError("the save failed");
        saved = out.getSize();
    }
    state.counters["bytes"] = saved;
    state.counters["objects"] = static_cast<double>(f.track->getObjects().getCount());
    f.track->clearTrack();
    kz::setLogSink(previous);
}

BENCHMARK(lzmaDecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(dryRun)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(trackCreateAlone)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(realLoad)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(lzmaEncodeAlone)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(save)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

bool setUp()
{
    Fixture& f = fixture();
    std::fprintf(stderr, "track file: %zu bytes, chunk stream %zu bytes\n", f.file.size(), f.chunks.size());
    // What the objects carry, as made by the track: a template that lost its bodies or its mesh
    // on the way through its file would make the comparison meaningless.
    int bodies = 0;
    int meshes = 0;
    for (int i = 0; i < kTypes; ++i) {
        kz::BaseObject* object = f.track->createObject(Fixture::typeOf(i), 1, false);
        if (object == nullptr)
            return false;
        kz::ObjectList found;
        object->collectObjectsOfKind(found, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, kz::OBJECT_VARIATION_ALL);
        bodies += found.getCount();
        kz::ObjectList shown;
        object->collectObjectsOfKind(shown, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false, kz::OBJECT_VARIATION_ALL);
        for (int32_t m = 0; m < shown.getCount(); ++m)
            meshes += static_cast<kz::graphics::engine::MeshObject*>(shown[m])->getMesh() != nullptr ? 1 : 0;
        freeGameDataRecursive(object);
        object->release();
    }
    std::fprintf(stderr, "%d object types: %d rigid bodies, %d meshes with a container\n", kTypes, bodies, meshes);
    return !f.chunks.empty() && bodies > 0 && meshes > 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Freed memory stays with the process. Otherwise the allocator hands back what a paused
    // teardown (a cleared track, released objects) freed, and the coder's tables or the objects
    // made next are faulted in again: a cost set by the heap's history, not by the code measured.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    using namespace zv::bench;
    const Ratios ratios{"Track files of 4000 objects against the LZMA coder or making the objects alone",
                        Clock::Cpu,
                        {{"dry run", "dryRun", "lzmaDecodeAlone", TimeOf, atMost(2)},
                         {"real load", "realLoad", "trackCreateAlone", TimeOf, atMost(1.5)},
                         {"save", "save", "lzmaEncodeAlone", TimeOf, atMost(1.3)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
