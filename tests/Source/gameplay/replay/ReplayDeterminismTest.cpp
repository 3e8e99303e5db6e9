// A run recorded from a fresh load replays bit for bit: in a fresh world, and in a fresh world
// whose every address differs. Each is compared tick for tick by the hash of every bike body's
// raw position, rotation and velocities, and by the finish.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include <algorithm>
#include <functional>
#include <random>

namespace replay_determinism_test {

using namespace replay_runs;

class ReplayDeterminism : public ReplayRuns {};

// Thousands of blocks of fixed-seed random sizes, held while the world is built and ridden, so
// that the world's objects sit at other addresses than in the recorded run.
class AddressShift {
public:
    AddressShift()
    {
        std::mt19937 random(104);
        std::uniform_int_distribution<size_t> size(1, 4096);
        for (int i = 0; i < 6000; ++i)
            m_blocks.push_back(std::make_unique<char[]>(size(random)));
        // Every other one freed: the allocator hands out the holes in between as well.
        for (size_t i = 0; i < m_blocks.size(); i += 2)
            m_blocks[i].reset();
    }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

TEST_F(ReplayDeterminism, ARunRecordedFromAFreshLoadReplaysBitForBitInAFreshWorld)
{
    const RaceRun& recorded = autopilotRide();
    ASSERT_TRUE(recorded.finished);
    const RaceRun replayed = replayRun(recorded.record);
    expectSameRun(recorded, replayed);
    EXPECT_EQ(replayed.words, recorded.words) << "the record decodes to the recorded words";

    SCOPED_TRACE("every address shifted");
    AddressShift shift;
    expectSameRun(recorded, replayRun(recorded.record));
}

// A ride by the keyboard (the autopilot's throttle and leans as held keys, with a key pressed and
// released between two ticks every few ticks) replays bit for bit from its record: the keys'
// buttons become the levels the record keeps.
TEST_F(ReplayDeterminism, AKeyboardRideReplaysBitForBit)
{
    constexpr int32_t kTapPeriod = 7;
    // The countdown and five seconds of riding: the ride's first attempt, no respawn asked.
    constexpr int32_t kSteps = 240 + 300;
    AutoPilotRule pilot;
    const StepHook keyboard = [&pilot](racefixture::RaceFixture& fixture, int32_t step) {
        Track& track = fixture.track();
        Bike& bike = *track.getLocalBike(0);
        const AutoPilotRule::Controls controls = pilot.decide(track, bike);
        racefixture::ScriptedPads::Keys keys;
        keys.up = controls.throttle > 0;
        // Short leans of the player's own over the autopilot's, one way and then the other.
        const int32_t phase = step % 90;
        keys.left = controls.leanX <= -48 || phase < 6;
        keys.right = !keys.left && (controls.leanX >= 48 || (phase >= 45 && phase < 51));
        fixture.pads().setKeys(0, keys);
        if (step % kTapPeriod == 0 && !keys.left && !keys.right)
            fixture.pads().tapKey(0, 3);
    };
    std::unique_ptr<racefixture::RaceFixture> world = freshWorld();
    RaceRun recorded;
    world->resetToStart(Track::ResetStartRecording);
    ride(*world, recorded, false, keyboard, kSteps);
    if (world->inputRecorder().isRecording())
        world->inputRecorder().finishRecording();
    keepRecord(world->inputRecorder(), recorded);
    world.reset();
    ASSERT_GE(recorded.recordLength, 290);
    // The keys reached the bike: the throttle's and a lean's levels are in the words.
    // (Up also drives the digital pad's up, a full lean stick forward, so that a lean key held with
    // it makes the stick's diagonal: level 2.)
    const auto hasWord = [&recorded](const std::function<bool(uint32_t)>& test) {
        return std::any_of(recorded.words.begin(), recorded.words.end(), test);
    };
    EXPECT_TRUE(hasWord([](uint32_t word) { return ((word >> 6) & 7u) == 7u; })) << "full throttle";
    EXPECT_TRUE(hasWord([](uint32_t word) { return (word & 7u) < 3u; })) << "a lean to the left";
    EXPECT_TRUE(hasWord([](uint32_t word) { return (word & 7u) > 3u; })) << "a lean to the right";

    std::unique_ptr<racefixture::RaceFixture> fresh = freshWorld();
    putRecord(fresh->inputRecorder(), recorded.record);
    const RaceRun replayed = replayIn(*fresh, StepHook(), kSteps);
    EXPECT_EQ(replayed.words, recorded.words);
    expectSameRun(recorded, replayed);
}

} // namespace replay_determinism_test
