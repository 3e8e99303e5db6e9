#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_bikes_reset_test {

using zvtest::LogCapture;
using Vec3 = kz::Vector3<float>;

class TrackBikesReset : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        start = addCheckpoint(-10.0f, 10.0f, 0.0f, 10.0f);
        middle = addCheckpoint(0.5f, 60.0f, 0.0f, 10.0f);
        finish = addCheckpoint(2.0f, 160.0f, 0.0f, 10.0f);
    }
    Track& track() { return *m_track; }
    // A bike of a network player, owned by the track.
    Bike& remoteBike(uint32_t number)
    {
        auto* bike = new Bike(*m_track, 0);
        bike->setBikeNumber(number);
        bike->setBikeSettings(4, BikeGear());
        switchBodiesOn(*bike);
        TrackTestAccess::addRemoteBike(*m_track, bike);
        return *bike;
    }
    static void expectStandsAt(Bike& bike, const Checkpoint& checkpoint, const char* what)
    {
        const Vec3 standing = checkpoint.getLinePosition(0, true);
        EXPECT_NEAR(bike.getModel()->getPosition().x, standing.x, 1e-3f) << what;
        EXPECT_NEAR(bike.getModel()->getPosition().z, standing.z, 1e-3f) << what;
    }
    TrackObjectData& gateData(const Checkpoint& checkpoint) { return *TrackObjectData::of(checkpoint.m_object); }

    Checkpoint* start = nullptr;
    Checkpoint* middle = nullptr;
    Checkpoint* finish = nullptr;
};

// A full reset of a network race puts every remote bike on the reset's checkpoint and resets it
// there; a checkpoint reset leaves the remote bikes as they are.
TEST_F(TrackBikesReset, NetworkFullResetPutsRemoteBikesOnTheCheckpoint)
{
    LogCapture quiet;
    localBike(0, 0);
    Bike& remote = remoteBike(5);
    TrackTestAccess::setGameType(track(), Track::GameTypeGlobalMultiplayer);

    remote.setCheckpoint(node(2));
    remote.addFlags(Bike::FlagRaceOver);
    track().resetInternal(Track::ResetCheckpoint, middle);
    EXPECT_EQ(remote.getCheckpoint(), node(2)) << "a checkpoint reset";
    EXPECT_TRUE(remote.hasFlag(Bike::FlagRaceOver));

    track().resetInternal(0, middle);
    EXPECT_EQ(remote.getCheckpoint(), node(1));
    EXPECT_FALSE(remote.hasFlag(Bike::FlagRaceOver)) << "reset";
    expectStandsAt(remote, *middle, "the remote bike");
}

// A checkpoint reset inside an endurance run keeps the run's ticks and the bike's faults, so the
// legs count on; a full reset, or a checkpoint reset outside such a run, starts them again.
TEST_F(TrackBikesReset, ACheckpointResetInAnEnduranceRunKeepsTheRunsTicksAndFaults)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    EnduranceState endurance;
    GameBase* game = GameBase::getInstance();
    ASSERT_NE(game, nullptr);
    struct Case {
        const char* name;
        EnduranceState* state;
        bool active;
        uint32_t flags;
        bool kept;
    } const cases[] = {
        {"no endurance state", nullptr, false, Track::ResetCheckpoint, false},
        {"an endurance state without a run", &endurance, false, Track::ResetCheckpoint, false},
        {"a checkpoint reset in a run", &endurance, true, Track::ResetCheckpoint, true},
        {"a full reset in a run", &endurance, true, 0, false},
    };
    for (const Case& c : cases) {
        game->m_pEnduranceState = c.state;
        EnduranceStateTestAccess::setActive(endurance, c.active);
        TrackTestAccess::setRaceTicks(track(), 600);
        bike.setFaults(2);
        track().resetInternal(c.flags | Track::ResetNoFault, middle);
        EXPECT_EQ(track().getRaceTicks(), c.kept ? 600u : 0u) << c.name;
        EXPECT_EQ(bike.getFaults(), c.kept ? 2u : 0u) << c.name;
    }
    game->m_pEnduranceState = nullptr;
}

// The object restore of single play marks the first bike's restart checkpoint as passed, in both
// flag words of its object's data; without a checkpoint, or in a race of several players, nothing.
TEST_F(TrackBikesReset, RestoreMarksTheFirstBikesRestartCheckpointPassed)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    struct Case {
        const char* name;
        Track::GameType type;
        kz::List<Checkpoint*>::Node* checkpoint;
        bool marked;
    } cases[] = {
        {"single play", Track::GameTypeSinglePlayer, node(1), true},
        {"no checkpoint", Track::GameTypeSinglePlayer, nullptr, false},
        {"same screen", Track::GameTypeLocalMultiplayer, node(1), false},
    };
    for (const Case& c : cases) {
        TrackTestAccess::setGameType(track(), c.type);
        bike.setCheckpoint(c.checkpoint);
        gateData(*middle).flags = 0;
        gateData(*middle).animationFlags = 0;
        track().restoreObjects(false, true, -1);
        EXPECT_EQ((gateData(*middle).flags & 0x10) != 0, c.marked) << c.name;
        EXPECT_EQ((gateData(*middle).animationFlags & 0x10) != 0, c.marked) << c.name;
    }
}

// A paused reset (the editor's) resets the bikes as any reset does.
TEST_F(TrackBikesReset, PausedResetPlacesTheBikeAtTheStart)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    bike.setCheckpoint(node(1));
    track().setState(Track::StateStarted);
    track().resetToStart(Track::ResetPaused);
    EXPECT_EQ(bike.getCheckpoint(), node(0));
    expectStandsAt(bike, *start, "paused reset");
    EXPECT_TRUE(track().isPaused());
}

// A driving line of two points, the fewest a track keeps: a reset, a line point at either end
// and a line position past the end all stand the bike on the line.
class TwoPointLine : public BikeTrackFixture {
protected:
    std::vector<zvtest::Vec2> linePoints() const override { return {{0, 0}, {10, 0}}; }
};

TEST_F(TwoPointLine, TheBikeStandsOnTheLine)
{
    const DrivingLine* line = m_track->getDrivingLines().getLine(0);
    const int32_t samples = line->getSampleCount();
    Checkpoint* checkpoint = addCheckpoint(5.0f, static_cast<float>(samples / 2), 0.0f, 10.0f);
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    m_track->setState(Track::StateStarted);
    m_track->resetToStart(Track::ResetSkipCountdown);
    const Vec3 standing = checkpoint->getLinePosition(0, true);
    EXPECT_NEAR(bike.getModel()->getPosition().x, standing.x, 1e-3f);
    EXPECT_NEAR(bike.getModel()->getPosition().z, 0.0f, 1e-3f);

    const auto sampleAt = [&](int32_t i) { return *line->getSamples()[i].point; };
    for (const int32_t point : {0, samples - 1, samples + 5}) {
        bike.placeAtLinePoint(point);
        const int32_t s = std::min(point, samples - 3);
        EXPECT_NEAR(bike.getModel()->getPosition().x, sampleAt(s).x, 1e-3f) << point;
        EXPECT_NEAR(bike.getModel()->getPosition().z, 0.0f, 1e-3f) << point;
    }
    BikeTestAccess::setLinePosition(bike, samples + 3, static_cast<float>(samples) + 3.5f);
    bike.placeAtLinePosition(0);
    EXPECT_EQ(bike.getLineSegment(), samples - 3);
    const float x = bike.getModel()->getPosition().x;
    EXPECT_GE(x, sampleAt(samples - 3).x - 1e-3f);
    EXPECT_LE(x, sampleAt(samples - 2).x + 1e-3f);
}

} // namespace track_bikes_reset_test
