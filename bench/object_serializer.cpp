// Reading a 10,000-object tree from an object stream, beside copying the same stream's bytes
// into memory (the floor any reader pays to see its input once).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

#include "zvBenchRatio.h"

namespace {

constexpr int kGroups = 100;
constexpr int kPerGroup = 99;  // a scene root, 100 groups of (dummy + 99 named children): 10,000 objects

// The bytes shared by the whole benchmark: empty until buildStream fills them, then only read.
// serializerRead's streams point straight into this vector, so it must not be resized while they
// are in use.
std::vector<uint8_t>& stream()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

bool buildStream()
{
    kz::graphics::engine::registerSceneObjectKinds();
    auto* root = new kz::graphics::engine::SceneObject();
    root->setIdentifier(kz::HashKey("track", true));
    int count = 1;
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new kz::graphics::engine::DummyObject();
        group->setIdentifier(kz::HashKey(("group" + std::to_string(g)).c_str(), true));
        ++count;
        // The count limit matters in the last group. The root and 99 full groups make 1 + 99 * 100
        // = 9901 objects and the last group node 9902, so that group gets 98 children, not 99, and
        // the total stops at 10000.
        for (int i = 0; i < kPerGroup && count < 10000; ++i, ++count) {
            auto* object = new kz::graphics::engine::DummyObject();
            // Names stay unique while a group has at most 1000 children: child 5 of group 2 is
            // "object2005".
            object->setIdentifier(kz::HashKey(("object" + std::to_string(g * 1000 + i)).c_str(), true));
            object->setPosition({float(i), float(g), float(i + g)});
            object->setRadius(1.5f);
            if (i % 7 == 0)
                object->setEulerRotation({0.1f, 0.2f, 0.3f});
            group->addChild(object);
            // Drops the creator's reference; the parent keeps the child alive from here on.
            object->release();
        }
        root->addChild(group);
        group->release();
    }
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    const bool written = serializer.write(out, root);
    root->release();
    // Copied out because the stream's buffer goes away with out when the function returns.
    stream().assign(out.getData(), out.getData() + out.getSize());
    return written && count == 10000;
}

void serializerRead(benchmark::State& state)
{
    std::vector<uint8_t>& bytes = stream();
    for (auto _ : state) {
        // A new stream each pass starts reading at the first byte. FLAG_NOT_OWNER leaves the bytes
        // with the vector, which the next pass needs again.
        kz::MemoryStream in(bytes.data(), int(bytes.size()), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        kz::graphics::engine::ObjectSerializer serializer;
        kz::BaseObject* tree = serializer.read(in, nullptr);
        if (tree == nullptr) {
            state.SkipWithError("the stream did not read");
            break;
        }
        // Freeing the 10,000 objects is left out of the time. The serializer and the stream are
        // destroyed after timing resumes, so their teardown is counted.
        state.PauseTiming();
        tree->release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void copyBytes(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = stream();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Together with ClobberMemory this makes the compiler treat the copy as read, so it cannot
        // drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

BENCHMARK(serializerRead)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(copyBytes)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Object stream read of a 10,000-object tree",
                        Clock::Real,
                        {{"serializer read", "serializerRead", "copyBytes", TimeOf}}};
    // buildStream returns false if the write failed or the tree has the wrong size.
    return zvBenchMain(argc, argv, ratios, {buildStream});
}
