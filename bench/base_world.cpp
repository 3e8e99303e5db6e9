// The base world: the track loading a world of 16 blocks of 1,000 objects each (descriptor, block
// files, every object read, filed with a unique id and activated in its scene group, the previous
// world removed first) beside reading the same block files and their objects alone.

#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"
#include "zvLibraryFolder.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4;
constexpr int kObjectsPerBlock = 1000;

std::string blockName(int a, int b)
{
    return "world/main" + std::to_string(a) + "x" + std::to_string(b) + ".gfx";
}

// The magic, each object behind a continuation byte, then 0.
std::string blockFile(int block)
{
    std::string bytes("GFX2", 4);
    for (int i = 0; i < kObjectsPerBlock; ++i) {
        auto* object = new kz::graphics::engine::DummyObject();
        object->setIdentifier(kz::HashKey(static_cast<uint32_t>(1 + block * kObjectsPerBlock + i)));
        object->setPosition(kz::Vector3<float>(static_cast<float>(i), 0.0f, static_cast<float>(block)));
        bytes += '\1';
        bytes += zv::bench::sceneFile(object);
    }
    bytes += '\0';
    return bytes;
}

struct Fixture {
    zv::bench::LibraryFolder folder{"zv-base-world"};
    std::filesystem::path previousDirectory = std::filesystem::current_path();
    std::unique_ptr<Track> track;

    Fixture()
    {
        kz::graphics::engine::registerSceneObjectKinds();
        std::filesystem::create_directories(folder.path("world"));
        folder.write("world/main.world", "<root><world size=\"4\" blocksize=\"1\"/></root>");
        for (int b = 0; b < kSide; ++b)
            for (int a = 0; a < kSide; ++a)
                folder.write(blockName(a, b).c_str(), blockFile(b * kSide + a));
        // The track opens the world's files by relative name.
        std::filesystem::current_path(folder.path(""));
        track = std::make_unique<Track>();
    }
    ~Fixture()
    {
        track.reset();
        std::filesystem::current_path(previousDirectory);
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

// The world load's information lines are not what is measured.

void loadBaseWorld(benchmark::State& state)
{
    Track& track = *fixture().track;
    const kz::LogSink previous = kz::setLogSink(zv::bench::dropLogLine);
    for (auto _ : state) {
        track.loadBaseWorld("world/main", 0);
        if (track.getWorldObjectsById().getCount() != kSide * kSide * kObjectsPerBlock)
            state.SkipWithError("the world did not load whole");
    }
    kz::setLogSink(previous);
}

// The same files read whole and their records read; the objects are then released, as the next
// world load removes the previous world's.
void serializerReadBlocks(benchmark::State& state)
{
    fixture();
    std::vector<kz::BaseObject*> objects;
    objects.reserve(kSide * kSide * kObjectsPerBlock);
    for (auto _ : state) {
        for (int b = 0; b < kSide; ++b) {
            for (int a = 0; a < kSide; ++a) {
                std::ifstream file(blockName(a, b), std::ios::binary);
                std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                                    kz::BaseStream::FLAG_NOT_OWNER | kz::BaseStream::FLAG_BINARY);
                char header[5];
                in.read(header, 5);
                char more = header[4];
                while (more != 0) {
                    kz::graphics::engine::ObjectSerializer serializer;
                    kz::BaseObject* object = serializer.read(in, nullptr);
                    if (object == nullptr) {
                        state.SkipWithError("a record did not read");
                        break;
                    }
                    objects.push_back(object);
                    if (in.read(&more, 1) != 1)
                        more = 0;
                }
            }
        }
        for (kz::BaseObject* object : objects)
            object->release();
        objects.clear();
    }
}

BENCHMARK(loadBaseWorld)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));
BENCHMARK(serializerReadBlocks)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));

bool setUp()
{
    fixture().track->loadBaseWorld("world/main", 0);
    return fixture().track->getWorldObjectsById().getCount() == kSide * kSide * kObjectsPerBlock;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"The base world against reading its blocks alone",
                        Clock::Cpu,
                        {{"16 blocks of 1000 objects", "loadBaseWorld", "serializerReadBlocks", TimeOf, atMost(2)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
