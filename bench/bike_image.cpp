// Applying a received state of the sample bike's image (ZV_DATA_PAK): the image head and the
// replicated bodies, beside the replicated bodies alone read from the same bytes, in the same
// run. The bytes are the owner's image state of the same model with every body due. Target: the
// whole state at most 1.2x the bodies alone.

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "tests/support/SampleImageBike.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {


// Writes one image state from an owner bike and applies those bytes over and over to the remote
// image held by the sample. Bench owns both ends and the byte buffer; start() has to succeed
// before either benchmark runs, as both go through g_bench. They also share tick, which is raised
// before each apply, so the second benchmark carries on from where the first stopped. The hooks in
// main create g_bench before the runs and drop it afterwards.
struct Bench {
    zvtest::SampleImageBike sample;
    // Declared after sample, so it is destroyed first: the bike is built on the sample's track.
    std::unique_ptr<Bike> owner;
    std::vector<uint8_t> state;
    uint32_t tick = 100;

    bool start()
    {
        const std::string failure = sample.start(ZV_DATA_PAK);
        if (!failure.empty()) {
            std::fprintf(stderr, "The sample image bike: %s\n", failure.c_str());
            return false;
        }
        owner = std::make_unique<Bike>(*sample.track, 0);
        owner->setBikeNumber(zvtest::SampleImageBike::kPlayer);
        owner->setBikeSettings(4, BikeGear());
        Bike::NetworkedImage& sent = owner->getNetworkedImage();
        sent.setRootObject(owner->findPart(Bike::kPartSceneObject));
        sent.init(0);
        sent.setTick(kz::mp::NetworkObject::kInterpolationPeriod);
        // 2048 bytes is only the room given to the writer. The buffer is cut to writer.position()
        // after saving, so the readers and the byte counters see exactly what was written.
        state.resize(2048);
        kz::mp::StateWriter writer(state.data(), static_cast<int>(state.size()));
        sent.saveState(writer);
        state.resize(static_cast<size_t>(writer.position()));
        sample.image().init(0);
        // Refuses a setup too small to measure: there must be at least 11 members, and more than
        // 100 bytes left once the head is taken off.
        return sent.getMemberCount() > 10 && state.size() > static_cast<size_t>(Bike::kImageHeadBytes + 100);
    }
};

std::unique_ptr<Bench> g_bench;

void imageStateWhole(benchmark::State& state)
{
    Bike::RemoteImage& image = g_bench->sample.image();
    const std::vector<uint8_t>& bytes = g_bench->state;
    for (auto _ : state) {
        kz::mp::StateReader reader(bytes.data(), static_cast<int>(bytes.size()));
        image.setInitialState(reader, ++g_bench->tick);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void imageStateBodies(benchmark::State& state)
{
    Bike::RemoteImage& image = g_bench->sample.image();
    const std::vector<uint8_t>& bytes = g_bench->state;
    const int head = Bike::kImageHeadBytes;
    for (auto _ : state) {
        // Start and length move by the same head size, so the reader still ends at the last byte
        // of the state.
        kz::mp::StateReader reader(bytes.data() + head, static_cast<int>(bytes.size()) - head);
        // Naming the base class bypasses virtual dispatch, so RemoteSceneObject's own version runs
        // and takes the first byte after the head as the start of its data.
        image.kz::mp::RemoteSceneObject::setInitialState(reader, ++g_bench->tick);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size() - static_cast<size_t>(head));
}

BENCHMARK(imageStateWhole);
BENCHMARK(imageStateBodies);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Received state of the sample bike's image",
                        Clock::Real,
                        {{"head and bodies against the bodies alone", "imageStateWhole",
                          "imageStateBodies", TimeOf, atMost(1.2)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::setLogSink(zv::bench::dropLogLine);
        g_bench = std::make_unique<Bench>();
        return g_bench->start();
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
