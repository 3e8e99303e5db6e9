// The game modes reading a race on a track with bikes: the finished run's time at the finish
// checkpoint, supercross's end of the race, the endurance sums, medals from the bike's values and
// the race step's best score.

#include "Source/GameModeSupport/tGameModeEndurance.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"

#include <gtest/gtest.h>

namespace game_modes_race_test {

using zvtest::LogCapture;

// The bike fixture's track with a start, a middle checkpoint and the finish, the game's modes and
// endurance state, and local bikes on lane 0 at the start.
class GameModesRace : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_game->game->m_pGameModeSupport = &m_modes;
        m_game->game->m_pEnduranceState = &m_endurance;
        start = addCheckpoint(-10.0f, 0.0f);
        middle = addCheckpoint(1.5f, 20.0f);
        finish = addCheckpoint(60.0f, 200.0f);
        m_track->setGameMode(0);
    }
    void TearDown() override
    {
        // Both are the test's: the game object must not delete them.
        m_game->game->m_pGameModeSupport = nullptr;
        m_game->game->m_pEnduranceState = nullptr;
        BikeTrackFixture::TearDown();
    }
    Bike& bikeAtStart(int32_t controller)
    {
        Bike& bike = localBike(controller, static_cast<uint32_t>(controller));
        bike.setCheckpoint(node(0));
        return bike;
    }
    // The bike's head goes from one line position to the other at the race tick given; the passes
    // write their splits (the tick's milliseconds plus one tick without head speed).
    static void ride(Bike& bike, uint32_t tick, Track& track, float from, float to)
    {
        TrackTestAccess::setRaceTicks(track, tick);
        BikeTestAccess::setHeadLine(bike, from, to);
        LogCapture quiet;
        bike.checkCheckpoints();
    }
    IGameMode& mode(int32_t id) { return *m_modes.getGameMode(id); }

    GameModeSupport m_modes;
    EnduranceState m_endurance;
    Checkpoint* start = nullptr;
    Checkpoint* middle = nullptr;
    Checkpoint* finish = nullptr;
};

// Until the bike has finished at the last checkpoint the run's time is the race clock; from then on
// it is the split written at the finish, however long the clock runs on.
TEST_F(GameModesRace, FinishedRunTakesTheFinishSplitAndOtherwiseTheRaceClock)
{
    Bike& bike = bikeAtStart(0);
    bike.setFaults(2);
    TrackTestAccess::setRaceTicks(*m_track, 61);
    for (const int32_t id : {0, 1}) {
        EXPECT_EQ(mode(id).getScoreValue(0), 2) << id;
        EXPECT_EQ(mode(id).getScoreValue(1), 1016) << id;
    }
    ride(bike, 600, *m_track, 10, 30);
    ASSERT_EQ(bike.getCheckpoint(), node(1));
    EXPECT_EQ(middle->m_splitTime[0], 10016u);
    EXPECT_EQ(mode(0).getScoreValue(1), 10000) << "a middle split is not the run's time";
    ride(bike, 1200, *m_track, 30, 210);
    ASSERT_EQ(bike.getCheckpoint(), node(2));
    ASSERT_TRUE(bike.hasFlag(Bike::FlagFinishReached));
    ASSERT_EQ(finish->m_splitTime[0], 20016u);
    TrackTestAccess::setRaceTicks(*m_track, 1500);
    for (const int32_t id : {0, 1})
        EXPECT_EQ(mode(id).getScoreValue(1), 20016) << id;
    // The finish flag alone, or the last checkpoint alone, is not a finished run.
    bike.setCheckpoint(node(1));
    EXPECT_EQ(mode(0).getScoreValue(1), 25000);
    bike.setCheckpoint(node(2));
    bike.clearFlags(Bike::FlagFinishReached);
    EXPECT_EQ(mode(0).getScoreValue(1), 25000);
    // The clock stops at the tick all bikes finished.
    TrackTestAccess::setAllFinishedTick(*m_track, 1230);
    EXPECT_EQ(mode(0).getScoreValue(1), 20499); // 30 ticks are 499.99 ms, truncated
}

// The skill game keeps where the run ended: the player's bike body, packed as half floats; the
// origin before the race has a bike.
TEST_F(GameModesRace, TheSkillGamesEndPositionIsWhereThePlayersBikeIs)
{
    IGameMode& skill = mode(3);
    const kz::Vector3<float> none = skill.unpackEndPosition(skill.packEndPosition());
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    Bike& bike = bikeAtStart(0);
    const kz::Vector3<float> body = bike.getBikeBodyPosition();
    ASSERT_GT(body.getLength(), 0.5f) << "the fixture's bike stands off the origin";
    const kz::Vector3<float> end = skill.unpackEndPosition(skill.packEndPosition());
    EXPECT_NEAR(end.x, body.x, 0.01f);
    EXPECT_NEAR(end.y, body.y, 0.01f);
    EXPECT_NEAR(end.z, body.z, 0.01f);
}

// Supercross takes local bike 0's finish split once every local bike is over (0x80) or has its
// finish queued (0x100) and one of them crossed the finish (0x200); until then the race clock.
TEST_F(GameModesRace, SuperCrossEndsWhenEveryLocalBikeIsDoneAndOneFinished)
{
    m_track->setGameMode(2);
    Bike& first = bikeAtStart(0);
    Bike& second = bikeAtStart(1);
    ride(first, 1200, *m_track, 10, 210);
    ASSERT_EQ(finish->m_splitTime[0], 20016u);
    // The finish reached flag is the pass's; the tests set the others.
    first.clearFlags(Bike::FlagFinishReached);
    TrackTestAccess::setRaceTicks(*m_track, 1500);
    struct Case {
        uint32_t first;
        uint32_t second;
        int32_t time;
    };
    const uint32_t finished = Bike::FlagFinishReached;
    const Case cases[] = {
        {0, 0, 25000},
        {Bike::FlagFinishQueued | finished, 0, 25000},  // the second bike still rides
        {Bike::FlagFinishQueued, Bike::FlagRaceOver, 25000}, // all done, nobody crossed the finish
        {Bike::FlagFinishQueued | finished, Bike::FlagRaceOver, 20016},
        {Bike::FlagRaceOver, Bike::FlagFinishQueued | finished, 20016}, // bike 0's split still
        {finished, Bike::FlagRaceOver | finished, 25000},            // bike 0 not done
    };
    for (const Case& c : cases) {
        first.clearFlags(Bike::FlagRaceOver | Bike::FlagFinishQueued | finished);
        second.clearFlags(Bike::FlagRaceOver | Bike::FlagFinishQueued | finished);
        first.addFlags(c.first);
        second.addFlags(c.second);
        EXPECT_EQ(mode(2).getScoreValue(1), c.time) << std::hex << c.first << ", " << c.second;
    }
}

// While the endurance state is active it is the current mode, whatever the track's index; its
// values are the sums of the completed legs, and its texts add the running leg unless the leg is
// over at the last checkpoint.
TEST_F(GameModesRace, EnduranceSumsTheCompletedLegsWhileItsStateIsActive)
{
    Bike& bike = bikeAtStart(0);
    bike.setFaults(4);
    TrackTestAccess::setRaceTicks(*m_track, 60);
    for (const int32_t index : {-1, 0, 2}) {
        m_track->setGameMode(index);
        EXPECT_EQ(m_modes.getCurrentGameMode(), index < 0 ? nullptr : m_modes.getGameMode(index)) << index;
    }
    m_endurance.clear();
    EnduranceStateTestAccess::setActive(m_endurance, true);
    for (const int32_t index : {-1, 0, 2}) {
        m_track->setGameMode(index);
        EXPECT_EQ(m_modes.getCurrentGameMode(), m_modes.getGameMode(IGameMode::Endurance)) << index;
    }
    IGameMode& endurance = mode(IGameMode::Endurance);
    EXPECT_EQ(endurance.getScoreValue(0), 0);
    EXPECT_EQ(endurance.getScoreValue(1), 0);
    EnduranceStateTestAccess::completeLeg(m_endurance, 3, 61234);
    EnduranceStateTestAccess::completeLeg(m_endurance, 2, 50000);
    // A leg written but not completed does not count.
    EnduranceStateTestAccess::writeLeg(m_endurance, 2, 7, 90000);
    EXPECT_EQ(endurance.getScoreValue(0), 5);
    EXPECT_EQ(endurance.getScoreValue(1), 111234);
    EXPECT_EQ(endurance.getScoreValue(2), 0);

    // Riding a leg: the texts add the first bike's faults and the race clock to the sums.
    m_track->setState(Track::StateStarted);
    EXPECT_EQ(std::string(endurance.formatScoreValue(0).getData()), "9");
    EXPECT_EQ(std::string(endurance.formatScoreValue(1).getData()), GameUtils::formatTimeValue(112234, true).getData());
    // The leg is over and the bike stands at the last checkpoint: the sums already hold it.
    bike.setCheckpoint(node(2));
    m_track->setState(Track::StateRaceFinished);
    EXPECT_EQ(std::string(endurance.formatScoreValue(0).getData()), "5");
    EXPECT_EQ(std::string(endurance.formatScoreValue(1).getData()), GameUtils::formatTimeValue(111234, true).getData());

    // Sums past the largest int stop there, and such a run is no valid score.
    for (int32_t leg = 0; leg < 2; ++leg)
        EnduranceStateTestAccess::writeLeg(m_endurance, leg, 0, 0xFFFFFFF0u);
    EXPECT_EQ(endurance.getScoreValue(1), INT32_MAX);
    EXPECT_FALSE(endurance.isValidScore(endurance.getScoreValue(0), endurance.getScoreValue(1)));
    // Counts outside the storage read as the legs there are.
    EnduranceStateTestAccess::setLegIndex(m_endurance, -3);
    EXPECT_EQ(endurance.getScoreValue(0), 0);
    EnduranceStateTestAccess::setLegIndex(m_endurance, 1000);
    EXPECT_EQ(m_endurance.getTotalFaults(), 7);

    // Cleared: inactive, and the track's index chooses again.
    m_endurance.clear();
    m_track->setGameMode(-1);
    EXPECT_EQ(m_modes.getCurrentGameMode(), nullptr);
    EXPECT_EQ(m_endurance.getTotalTime(), 0);
}

// Medals compare the bike's faults and the run's time with the track's own limits (no track
// information here, catalogue track or not): the first pair from platinum down that the run
// equals or beats.
TEST_F(GameModesRace, MedalComparesTheBikeRunWithTheTrackLimits)
{
    TrackSettings& settings = m_track->getSettings();
    const int32_t limits[4][2] = {{0, 0}, {3, 3000}, {2, 2000}, {1, 1000}};
    for (int32_t medal = TrackSettings::MedalSilver; medal <= TrackSettings::MedalPlatinum; ++medal) {
        settings.setMedalLimit(medal, TrackSettings::ScorePrimary, limits[medal][0]);
        settings.setMedalLimit(medal, TrackSettings::ScoreSecondary, limits[medal][1]);
    }
    Bike& bike = bikeAtStart(0);
    struct Case {
        uint32_t faults;
        uint32_t ticks;
        int32_t medal;
    };
    const Case cases[] = {
        {1, 60, 3},  // platinum's pair exactly
        {0, 30, 3},  // better in both
        {2, 60, 2},  // one fault too many for platinum
        {1, 61, 2},  // 1016 ms: a tick too slow for platinum
        {3, 180, 1}, // silver's pair exactly
        {4, 60, 0},  // worse than silver in the faults alone
        {0, 181, 0}, // worse than silver in the time alone
    };
    for (const bool userTrack : {false, true}) {
        TrackTestAccess::setTrackIdentity(*m_track, 12, userTrack);
        for (const Case& c : cases) {
            bike.setFaults(c.faults);
            TrackTestAccess::setRaceTicks(*m_track, c.ticks);
            EXPECT_EQ(mode(0).getMedal(), c.medal) << c.faults << " faults, " << c.ticks << " ticks"
                                                   << (userTrack ? ", user track" : "");
        }
    }
}

// The race step of a single-player run keeps the best packed score of the current mode.
TEST_F(GameModesRace, RaceStepKeepsTheBestPackedScore)
{
    Bike& bike = bikeAtStart(0);
    bike.setFaults(2);
    m_track->setState(Track::StateStarted);
    TrackTestAccess::setRaceTicks(*m_track, 61);
    {
        LogCapture quiet;
        m_track->stepRace();
    }
    EXPECT_EQ(m_track->getRaceTicks(), 62u);
    EXPECT_EQ(static_cast<ScoreValue>(m_track->getBestScore()), mode(0).packScore(2, 1016));
    // A later tick scores worse: the best stays.
    {
        LogCapture quiet;
        m_track->stepRace();
    }
    EXPECT_EQ(static_cast<ScoreValue>(m_track->getBestScore()), mode(0).packScore(2, 1016));
}

} // namespace game_modes_race_test
