// The race tick against the physics world's step alone. A generated track of about 2,000 objects:
// ground blocks under a 1.5 km line of four lanes, rows of ramps beside it, 300 dynamic crates
// along its edges and four checkpoints. On it the sample bike rides as 1 and as 4 local bikes:
// the first plays a fixed recording back, the others (lines 1 to 3) get the same scripted input
// through the control mapper. 600 ticks are timed after the countdown.
//
// raceTick/N times GameProcessor::runTickLogic. worldStep/N rides the same race in a second,
// identical world (the replay being exact, both see the same world every tick) and times only the
// physics world's step inside the race step: from the step's start (the world asks its debug
// drawer for the debug mode right after it counts its substeps) to the end of its last substep
// (the library's post-tick callback); the kinematic save and gravity pass are inside it, the
// motion-state sync and force clear after the last substep are not. Target: the race tick at most
// 1.3x the world step.
//
// The track is written by trackgen from a description this program writes into a scratch folder,
// after skygen has written the sky dome the library's sky objects show.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/SampleDataMount.h"
#include "tools/racefixture/RaceFixture.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using racefixture::RaceFixture;
using racefixture::ScriptedPads;

constexpr const char* kTrackFile = "tracks/race_tick.trk";
constexpr int32_t kTimedTicks = 600;
// The fixed recording is longer than the timed ticks, so that its playback runs throughout.
constexpr int32_t kRecordedTicks = kTimedTicks + 120;
constexpr uint32_t kTypeGround = 1010;
constexpr uint32_t kTypeRamp = 1011;
constexpr uint32_t kTypeCrate = 1012;

// The description of the benchmark's track, as trackgen reads descriptions.
std::string describeTrack(int& objects)
{
    std::ostringstream out;
    out << "<track file=\"" << kTrackFile << "\" timestamp=\"1767225600\" gameMode=\"0\" laneCount=\"4\""
        << " laneGap=\"2.5\" difficulty=\"1\" description=\"Race tick benchmark\">\n";
    objects = 0;
    const auto object = [&](uint32_t type, float x, float y, float z, const char* extra = "") {
        out << "  <object type=\"" << type << "\" position=\"" << x << " " << y << " " << z << "\"" << extra
            << "/>\n";
        ++objects;
    };
    // Ground blocks 120 m square under the line from x = -780 to 780.
    for (int i = 0; i < 13; ++i)
        object(kTypeGround, -720.0f + 120.0f * static_cast<float>(i), 0.0f, 0.0f);
    // The line every 50 m, from -760 to 760 (1.5 km), and its four checkpoints.
    for (int i = 0; i <= 30; ++i)
        object(librarytypes::kDrivingLinePoint, -750.0f + 50.0f * static_cast<float>(i), 0.0f, 0.0f);
    object(Track::kTypeCheckpointStart, -740.0f, 0.0f, 0.0f);
    object(Track::kTypeCheckpointMiddle, -250.0f, 0.0f, 0.0f);
    object(Track::kTypeCheckpointMiddle, 250.0f, 0.0f, 0.0f);
    object(Track::kTypeCheckpointFinish, 740.0f, 0.0f, 0.0f);
    // Nine rows of ramps beside the lanes, one every 8 m.
    const float rows[] = {16.0f, 26.0f, 36.0f, 46.0f, 56.0f, -16.0f, -26.0f, -36.0f, -46.0f};
    for (const float z : rows)
        for (int i = 0; i < 186; ++i)
            object(kTypeRamp, -740.0f + 8.0f * static_cast<float>(i), 0.0f, z, " rotation=\"0 0.7071068 0 0.7071068\"");
    // 300 crates along both edges of the lanes, one every 5 m.
    for (int i = 0; i < 300; ++i)
        object(kTypeCrate, -745.0f + 5.0f * static_cast<float>(i), 0.0f, i % 2 == 0 ? 11.0f : -6.0f, " flags=\"1\"");
    out << "</track>\n";
    return out.str();
}

// The world step's time inside the race step: the step's start as the world asks its debug drawer
// for the debug mode, the end at each post-tick callback. Armed before each tick, so that another
// question for the debug mode within the step does not move the start.
class StepTimer : public btIDebugDraw {
public:
    void attach(btDiscreteDynamicsWorld& world)
    {
        world.setDebugDrawer(this);
        world.setInternalTickCallback(&StepTimer::afterSubStep, this, false);
    }
    void detach(btDiscreteDynamicsWorld& world)
    {
        world.setInternalTickCallback(nullptr, nullptr, false);
        world.setDebugDrawer(nullptr);
    }
    void arm() { m_armed = true; }
    double takeSeconds()
    {
        const double seconds = m_seconds;
        m_seconds = 0.0;
        return seconds;
    }

    int getDebugMode() const override
    {
        if (m_armed) {
            m_mark = std::chrono::steady_clock::now();
            m_armed = false;
        }
        return 0;
    }
    void setDebugMode(int) override {}
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}

private:
    static void afterSubStep(btDynamicsWorld* world, btScalar)
    {
        auto* timer = static_cast<StepTimer*>(world->getWorldUserInfo());
        const auto now = std::chrono::steady_clock::now();
        timer->m_seconds += Seconds(now - timer->m_mark).count();
        timer->m_mark = now;
    }

    mutable bool m_armed = false;
    mutable std::chrono::steady_clock::time_point m_mark;
    double m_seconds = 0.0;
};

// The scripted input of the benchmark's riders: full throttle, the lean stick swinging slowly.
ScriptedPads::Controls scripted(int32_t tick)
{
    ScriptedPads::Controls controls;
    controls.throttle = 255;
    const int32_t phase = (tick / 90) % 4;
    controls.leanX = phase == 1 ? 48 : phase == 3 ? -48 : 0;
    return controls;
}

struct Bench {
    kz::ServiceRegistry registry;
    std::unique_ptr<zvtest::SampleDataMount> data;
    fs::path folder;
    std::vector<uint8_t> record;
    int objects = 0;

    // The packed sample data and the generated track's folder, mounted anew for each world.
    bool mount()
    {
        data = std::make_unique<zvtest::SampleDataMount>();
        const std::string failure = data->mount(ZV_DATA_PAK);
        if (!failure.empty()) {
            std::fprintf(stderr, "The sample data: %s\n", failure.c_str());
            return false;
        }
        if (!data->files().mountDirectory(kz::String((folder / "out").string().c_str()), kz::String("bench"))) {
            std::fprintf(stderr, "The generated track's folder does not mount\n");
            return false;
        }
        return true;
    }

    bool start()
    {
        folder = fs::temp_directory_path() / ("zv-race-tick-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
        const fs::path description = folder / "race_tick.xml";
        std::ofstream(description) << describeTrack(objects);
        // The sky first, as the build writes the sample tracks: the library trackgen reads names its
        // dome, which trackgen opens from the output folder.
        const std::string out = "\"" + (folder / "out").string() + "\"";
        const std::string sky = std::string("\"") + ZV_SKYGEN + "\" " + out + " > /dev/null";
        if (std::system(sky.c_str()) != 0) {
            std::fprintf(stderr, "skygen did not write the benchmark's sky\n");
            return false;
        }
        const std::string command = std::string("\"") + ZV_TRACKGEN + "\" " + out + " \"" + ZV_SOURCE_DIR +
                                    "/data/objectcollection.xml\" \"" + description.string() + "\" > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "trackgen did not write the benchmark's track\n");
            return false;
        }
        return recordFixedRun();
    }
    ~Bench()
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }

    // The world of one run: the track loaded, the bikes on it, the recording played back from the
    // reset, counted down. Null (printed) when it does not come up.
    std::unique_ptr<RaceFixture> startRace(int32_t bikes, bool replay)
    {
        auto fixture = std::make_unique<RaceFixture>(
            RaceFixture::DataSource{[this] { return mount(); }, [this] { data.reset(); }});
        if (!fixture->readBikes("pack0/bikes.xml") || !fixture->load(kTrackFile) ||
            fixture->initSinglePlayer(RaceFixture::kSampleBikeId) == nullptr) {
            std::fprintf(stderr, "The benchmark's track does not load or takes no bike\n");
            return nullptr;
        }
        for (int32_t i = 1; i < bikes; ++i)
            fixture->addLocalBike(i, i, RaceFixture::kSampleBikeId);
        if (replay) {
            UserInputRecorder& recorder = fixture->inputRecorder();
            std::copy(record.begin(), record.end(), recorder.getCompressed());
            recorder.setCompressedSize(static_cast<int32_t>(record.size()));
            if (!recorder.decompressRecord() || !recorder.setupReplayVariables()) {
                std::fprintf(stderr, "The fixed recording does not replay\n");
                return nullptr;
            }
        }
        fixture->resetToStart(replay ? Track::ResetReplay : Track::ResetStartRecording);
        if (!fixture->stepUntilStarted(2 * Track::kCountdownPolls)) {
            std::fprintf(stderr, "The race does not start\n");
            return nullptr;
        }
        return fixture;
    }

    // The first bike's fixed recording: the scripted input, recorded once.
    bool recordFixedRun()
    {
        std::unique_ptr<RaceFixture> fixture = startRace(1, false);
        if (fixture == nullptr)
            return false;
        for (int32_t tick = 0; tick < kRecordedTicks; ++tick) {
            fixture->pads().set(0, scripted(tick));
            fixture->step();
        }
        UserInputRecorder& recorder = fixture->inputRecorder();
        recorder.finishRecording();
        record.assign(recorder.getCompressed(), recorder.getCompressed() + recorder.getCompressedSize());
        if (record.empty())
            std::fprintf(stderr, "The fixed recording does not compress\n");
        return !record.empty();
    }
};

std::unique_ptr<Bench> g_bench;

// Rides the timed ticks; `timed` gives each tick's measured seconds.
template <typename Timed>
void ride(benchmark::State& state, bool stepOnly, Timed timed)
{
    const auto bikes = static_cast<int32_t>(state.range(0));
    std::unique_ptr<RaceFixture> fixture = g_bench->startRace(bikes, true);
    if (fixture == nullptr) {
        state.SkipWithError("the race does not start");
        return;
    }
    StepTimer timer;
    btDiscreteDynamicsWorld& world = *fixture->physics().getDynamicsWorld();
    if (stepOnly)
        timer.attach(world);
    int32_t tick = 0;
    for (auto _ : state) {
        for (int32_t i = 1; i < bikes; ++i)
            fixture->pads().set(i, scripted(tick));
        fixture->advanceClock();
        timer.arm();
        const auto begin = std::chrono::steady_clock::now();
        fixture->processor().runTickLogic();
        const double whole = Seconds(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(timed(whole, timer));
        fixture->queue().processAll();
        ++tick;
    }
    if (stepOnly)
        timer.detach(world);
    state.counters["bikes"] = bikes;
    state.counters["bodies"] = world.getNumCollisionObjects();
    state.counters["objects"] = g_bench->objects;
    state.counters["line m"] = fixture->track().getLocalBike(0)->getLinePosition();
}

void raceTick(benchmark::State& state)
{
    ride(state, false, [](double whole, StepTimer&) { return whole; });
}

void worldStep(benchmark::State& state)
{
    ride(state, true, [](double, StepTimer& timer) { return timer.takeSeconds(); });
}

BENCHMARK(raceTick)->Arg(1)->Arg(4)->Iterations(zv::bench::iterations(kTimedTicks))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(worldStep)->Arg(1)->Arg(4)->Iterations(zv::bench::iterations(kTimedTicks))->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Race tick on a generated track of about 2,000 objects",
                        Clock::Real,
                        {{"race tick against the world step, 1 bike", "raceTick/1", "worldStep/1",
                          TimeOf, atMost(1.3)},
                         {"race tick against the world step, 4 bikes", "raceTick/4",
                          "worldStep/4", TimeOf, atMost(1.3)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::setLogSink(zv::bench::dropLogLine);
        g_bench = std::make_unique<Bench>();
        return g_bench->start();
    };
    hooks.m_tearDown = [] { g_bench.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
