/*
 * Checks the mode table and the modes' values, statistics columns, record comparison, texts and
 * medals on a bare game object with a track but no loaded race. The fixture links the game object
 * to its mode table and track; a test then sets the track's mode index, ticks or bikes and reads
 * the result back through a mode. The modes find that state through the game object, so the links
 * must be in place before a mode is asked for a score. Race time is set in ticks of a sixtieth of
 * a second and read in whole milliseconds, with the fraction cut off.
 */
#include "Source/GameModeSupport/tGameModeEndurance.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSuperCross.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace game_modes_test {

// Wrapping the data in std::string makes EXPECT_EQ compare the characters; two plain char pointers
// would be compared by address.
std::string str(const kz::String& text)
{
    return text.getData();
}

// The game object with its game modes and a track of its own, as the game's start-up leaves them.
class GameModes : public testing::Test {
protected:
    // The member initialisers have already run here, so the modes and the track exist before the
    // game object that receives their addresses.
    GameModes()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        m_game->m_pTrack = m_track.get();
    }
    ~GameModes() override
    {
        // Both pointers go back to null before the game object is destroyed, because the fixture
        // owns what they point to: m_modes is a plain member and the track belongs to a
        // unique_ptr. Left set, they could be deleted twice.
        m_game->m_pTrack = nullptr;
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    Track& track() { return *m_track; }
    IGameMode& mode(int32_t id) { return *m_modes.getGameMode(id); }

    GameModeSupport m_modes;
    // Members are destroyed after the destructor's body, so the track and its bikes go when the
    // game object no longer exists.
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    GameBase* m_game = nullptr;
};

TEST_F(GameModes, SlotsHoldEachModeByItsIdAndNothingOutsideThem)
{
    for (const int32_t id : {0, 1, 2, 3, 4}) {
        ASSERT_NE(m_modes.getGameMode(id), nullptr) << id;
        EXPECT_EQ(m_modes.getGameMode(id)->getModeId(), id);
    }
    // Ids 0 and 1 give equal statistics columns further down, yet they must be two separate
    // objects.
    EXPECT_NE(m_modes.getGameMode(0), m_modes.getGameMode(1));
    EXPECT_NE(dynamic_cast<GameModeSuperCross*>(m_modes.getGameMode(2)), nullptr);
    EXPECT_NE(dynamic_cast<GameModeEndurance*>(m_modes.getGameMode(4)), nullptr);
    EXPECT_EQ(m_modes.getGameMode(3), m_modes.getSkillGame());
    // Indices from track files outside the slots find no mode.
    for (const int32_t index : {-1, -2, 5, 7, 255})
        EXPECT_EQ(m_modes.getGameMode(index), nullptr) << index;
}

TEST_F(GameModes, CurrentModeFollowsTheTrackIndex)
{
    track().setGameMode(-1);
    EXPECT_EQ(m_modes.getCurrentGameMode(), nullptr);
    for (const int32_t index : {0, 1, 2, 3, 4}) {
        track().setGameMode(index);
        EXPECT_EQ(m_modes.getCurrentGameMode(), m_modes.getGameMode(index)) << index;
    }
    track().setGameMode(9);
    EXPECT_EQ(m_modes.getCurrentGameMode(), nullptr);
    // With no track in the game object there is no current mode, even though index 0 is a valid
    // slot. track() still works because it reads the fixture's own pointer.
    m_game->m_pTrack = nullptr;
    track().setGameMode(0);
    EXPECT_EQ(m_modes.getCurrentGameMode(), nullptr);
}

TEST_F(GameModes, StatisticsColumnsOfEachMode)
{
    constexpr int32_t N = IGameMode::kNoStatId;
    // Kinds 0..9 of the standard, endurance and supercross modes.
    const int32_t standard[] = {N, 100, 101, 102, N, 104, 105, 134, 159, N};
    // Differs from the standard row in two places: kind 5 has no column here instead of 104, and
    // kind 7 gives 158 instead of 134.
    const int32_t endurance[] = {N, 100, 101, 102, N, N, 105, 158, 159, N};
    for (int32_t kind = 0; kind < 10; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(mode(0).getStatId(kind), standard[kind]);
        EXPECT_EQ(mode(1).getStatId(kind), standard[kind]);
        EXPECT_EQ(mode(4).getStatId(kind), endurance[kind]);
        EXPECT_EQ(mode(2).getStatId(kind), N);
    }
    // A kind below the table must give the no-column value and not read in front of it.
    EXPECT_EQ(mode(0).getStatId(-1), N);
}

TEST_F(GameModes, RecordComparisonIsValueByValueNotLexicographic)
{
    // The expected result is 1 as soon as either value is above the record's, 0 when both are
    // equal, and -1 otherwise. A lexicographic order would call 2 faults in 50000 ms better than 3
    // faults in 40000 ms; here it is 1. The value -1 also gives 1, since as an unsigned number it
    // is 4294967295.
    struct Case {
        int32_t value0;
        int32_t value1;
        ScorePair record;
        int32_t expected;
    };
    const Case cases[] = {
        {2, 50000, {3, 40000}, 1},  // fewer faults but a longer time: worse
        {3, 40000, {3, 40000}, 0},  {2, 40000, {3, 40000}, -1}, {3, 39999, {3, 40000}, -1},
        {4, 1, {3, 40000}, 1},      {-1, 1, {3, 40000}, 1}, // compared as unsigned numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value0 << ", " << c.value1);
        EXPECT_EQ(mode(0).compareToRecord(c.value0, c.value1, c.record), c.expected);
        EXPECT_EQ(mode(4).compareToRecord(c.value0, c.value1, c.record), c.expected);
        // Supercross answers -1, "better", for every row, even the one equal to the record.
        EXPECT_EQ(mode(2).compareToRecord(c.value0, c.value1, c.record), -1);
    }
    // The first argument picks the value, and the result is the signed difference: 3 - 5 is -2,
    // and 61234 - 61000 is 234. Index 2 has no value and compares as equal.
    EXPECT_EQ(mode(0).compareScores(0, 3, 5), -2);
    EXPECT_EQ(mode(0).compareScores(1, 61234, 61000), 234);
    EXPECT_EQ(mode(0).compareScores(2, 3, 5), 0);
    // The true difference is one below the smallest int, so the result must stop at INT32_MIN;
    // wrapping round would turn it into a large positive number.
    EXPECT_EQ(mode(0).compareScores(1, INT32_MIN, 1), INT32_MIN);
}

TEST_F(GameModes, RaceClockIsTheEarlierOfTheRaceAndTheFinish)
{
    track().setGameMode(0);
    // 61 ticks are 61 x 1000 / 60 = 1016.67 ms, cut to 1016. Supercross has no local bike here and
    // so reads the same race clock.
    TrackTestAccess::setRaceTicks(track(), 61);
    EXPECT_EQ(mode(0).getScoreValue(1), 1016);
    EXPECT_EQ(mode(2).getScoreValue(1), 1016);
    // The finish tick 60 lies before race tick 61, so the clock reads 60 ticks, which is exactly
    // 1000 ms.
    TrackTestAccess::setAllFinishedTick(track(), 60);
    EXPECT_EQ(mode(0).getScoreValue(1), 1000);
    EXPECT_EQ(mode(0).getScoreValue(2), 0);
    // The sort key of a raised leaderboard packs value 0 one million higher.
    EXPECT_EQ(mode(0).decodeFirstValue(mode(0).getSortKey(74)), 1000000 + mode(0).getScoreValue(0));
    // Leaderboard 73 is not raised: its key is the plain packed score of the current value 0 and
    // the 1000 ms set above.
    EXPECT_EQ(mode(0).getSortKey(73), mode(0).packScore(mode(0).getScoreValue(0), 1000));
}

// The modes read the track's first local bike: its faults are value 0, its finished flag with the
// others' done flags decide supercross's end.
TEST_F(GameModes, TheFirstLocalBikeGivesFaultsAndFinish)
{
    // With no bike on the track yet, the faults read as 0.
    track().setGameMode(0);
    EXPECT_EQ(mode(0).getScoreValue(0), 0);
    // The track owns its bikes.
    Bike& first = *new Bike(track(), 0);
    Bike& second = *new Bike(track(), 1);
    TrackTestAccess::addLocalBike(track(), &first);
    TrackTestAccess::addLocalBike(track(), &second);
    // The two counts differ so that the expected 7 can come from the first bike alone, not from
    // the sum 10 or the lower count 3.
    first.setFaults(7);
    second.setFaults(3);
    EXPECT_EQ(mode(0).getScoreValue(0), 7);
    EXPECT_FALSE(track().anyLocalBikeFinished());
    // 0x200 marks the finish as crossed and 0x100 as queued. That makes one bike finished and
    // done, but the second has no flag yet, so not all are done until it gets 0x80, race over.
    first.addFlags(0x200 | 0x100);
    EXPECT_TRUE(track().anyLocalBikeFinished());
    EXPECT_FALSE(track().allLocalBikesDone());
    second.addFlags(0x80);
    EXPECT_TRUE(track().allLocalBikesDone());
}

TEST_F(GameModes, ValuesAndLabelsAreTexts)
{
    EXPECT_EQ(str(mode(0).formatValue(0, 12)), "12");
    EXPECT_EQ(str(mode(0).formatValue(2, 12)), "");
    for (const int32_t id : {0, 1, 2, 4}) {
        // No localiser is registered yet, so a label comes back as its own key; index 2 has no
        // label at all.
        EXPECT_EQ(str(mode(id).getLeaderboardLabel(2, false)), "") << id;
        EXPECT_EQ(str(mode(id).getLeaderboardLabel(0, true)), "LB_LABEL_FAULTS") << id;
    }
    // The localiser is asked on every call.
    kz::ServiceRegistry registry;
    kz::localization::LocalizatorImpl texts{GameBase::kEnglish};
    texts.addString(kz::String("LB_LABEL_FAULTS"), new kz::String("Faults"));
    texts.addString(kz::String("LB_LABEL_TIME"), new kz::String("Time"));
    // Minutes, seconds and milliseconds: 61234 ms splits into 1, 1 and 234 and prints as 1:01.234.
    texts.addString(kz::String("TIME_FULL_VALUE"), new kz::String("%u:%02u.%03u"));
    kz::registerService(&texts, kz::ServiceLocalizator);
    EXPECT_EQ(str(mode(0).getLeaderboardLabel(0, false)), "Faults");
    EXPECT_EQ(str(mode(4).getLeaderboardLabel(1, false)), "Time");
    EXPECT_EQ(str(mode(0).formatValue(1, 61234)), "1:01.234");
    TrackTestAccess::setRaceTicks(track(), 61);
    EXPECT_EQ(str(mode(2).formatScoreValue(1)), "0:01.016");
    EXPECT_EQ(str(mode(0).formatScoreValue(3)), "");
    // The registry was given the address of a local object, so it must be taken out before that
    // object goes out of scope.
    kz::unregisterService(kz::ServiceLocalizator);
}

TEST_F(GameModes, MedalFromTheTrackOwnLimits)
{
    // Without a track-information entry the track's own limits count, for catalogue and user
    // tracks alike. The run stands at 0 faults and the race clock.
    TrackSettings& settings = track().getSettings();
    // All three fault limits are 0 and the run has 0 faults, so the time alone decides the medal.
    settings.setMedalLimit(TrackSettings::MedalSilver, TrackSettings::ScorePrimary, 0);
    settings.setMedalLimit(TrackSettings::MedalSilver, TrackSettings::ScoreSecondary, 3000);
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScorePrimary, 0);
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScoreSecondary, 2000);
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScorePrimary, 0);
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScoreSecondary, 1000);
    track().setGameMode(0);
    // Medal 3 is platinum, 2 gold, 1 silver and 0 bronze. A limit counts when it is equalled: 120
    // ticks are 2000 ms and still gold, while 121 ticks are 2016 ms and fall to silver.
    struct Case {
        uint32_t ticks;
        int32_t medal;
    };
    // 60 ticks are 1000 ms: platinum exactly.
    const Case cases[] = {{60, 3}, {61, 2}, {120, 2}, {121, 1}, {180, 1}, {181, 0}};
    for (const bool userTrack : {false, true}) {
        TrackTestAccess::setTrackIdentity(track(), 12, userTrack);
        for (const Case& c : cases) {
            TrackTestAccess::setRaceTicks(track(), c.ticks);
            EXPECT_EQ(mode(0).getMedal(), c.medal) << c.ticks << (userTrack ? " user track" : "");
        }
    }
    // Worse than every limit by one millisecond: bronze.
    TrackTestAccess::setRaceTicks(track(), 60);
    settings.setMedalLimit(TrackSettings::MedalPlatinum, TrackSettings::ScoreSecondary, 999);
    settings.setMedalLimit(TrackSettings::MedalGold, TrackSettings::ScoreSecondary, 999);
    settings.setMedalLimit(TrackSettings::MedalSilver, TrackSettings::ScoreSecondary, 999);
    EXPECT_EQ(mode(0).getMedal(), 0);
    // The supercross mode finds every run better than any limit.
    track().setGameMode(2);
    // The same 1000 ms run that has just missed each 999 ms limit gets platinum here.
    EXPECT_EQ(mode(2).getMedal(), 3);
}

} // namespace game_modes_test
