// Track files: about 4000 objects in a file near 80 KB. A dry run beside the LZMA decoder alone
// (target: at most 2x); a real load, which makes and adds every object, beside the track making
// the same objects alone (target: at most 1.5x); a save beside the LZMA encoder alone on the same
// chunk stream (target: at most 1.3x).

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackLoader.h"
#include "Source/gameplay/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectFactory.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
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
void dropLogLine(int, int, int, const char*, const char*, int, const char*, va_list) {}

struct Fixture {
    zv::bench::LibraryFolder folder{"zv-track-loader"};
    std::unique_ptr<ObjectCollection> library;
    std::unique_ptr<Track> track;
    std::unique_ptr<TrackLoader> loader;
    std::vector<unsigned char> file;
    std::vector<unsigned char> chunks;

    Fixture()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        GameUtils::initObjectKeys();
        folder.write("thing.scn", zv::bench::sceneFile(new kz::graphics::engine::DummyObject()));
        auto* list = new kz::DBNode("objects");
        const std::string scene = folder.path("thing.scn");
        for (int i = 0; i < kTypes; ++i)
            list->addChild(zv::bench::libraryObject(std::to_string(kFirstId + i), scene, new kz::DBNode("definition")));
        std::vector<unsigned char> bytes = zv::bench::libraryFile(list);
        library = std::make_unique<ObjectCollection>();
        kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        library->readCollection(in, 0);
        kz::registerService(library.get(), kz::ServiceObjectCollection);
        track = std::make_unique<Track>();
        loader = std::make_unique<TrackLoader>(*track);

        const kz::LogSink previous = kz::setLogSink(dropLogLine);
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
    const kz::LogSink previous = kz::setLogSink(dropLogLine);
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
    const kz::LogSink previous = kz::setLogSink(dropLogLine);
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
    const kz::LogSink previous = kz::setLogSink(dropLogLine);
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

BENCHMARK(lzmaDecodeAlone)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(dryRun)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(trackCreateAlone)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(realLoad)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(lzmaEncodeAlone)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(save)->Unit(benchmark::kMillisecond)->MinTime(0.5);

bool setUp()
{
    Fixture& f = fixture();
    std::fprintf(stderr, "track file: %zu bytes, chunk stream %zu bytes\n", f.file.size(), f.chunks.size());
    return !f.chunks.empty();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Track files of 4000 objects: dry run against the LZMA decoder alone (target: at most 2x), "
                        "real load against making the objects alone (target: at most 1.5x), save against the LZMA "
                        "encoder alone (target: at most 1.3x)",
                        Clock::Cpu,
                        {{"dry run", "dryRun", "lzmaDecodeAlone", TimeOf},
                         {"real load", "realLoad", "trackCreateAlone", TimeOf},
                         {"save", "save", "lzmaEncodeAlone", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
