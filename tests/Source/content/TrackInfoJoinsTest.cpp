// The game modes reading the game's track descriptions: catalogue medal limits and the skill
// game's score layout.

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tGlobalScoreCalculator.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/stats/tLeaderboardGameMode.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs code that is handed nothing but ids, so it has to find the track descriptions by itself in
// the TrackInfoManager of the GameBase singleton. The fixture writes an XML pack into a scratch
// folder, makes that folder the working directory and loads the pack into the game. Each test then
// asks a game mode, the score calculator, the leaderboard lookup or the endurance state about an
// id and compares the answer with the XML. LeaderboardJoins adds the game's mode support and a
// second pack whose tracks carry leaderboard ids.
class TrackInfoJoins : public testing::Test {
protected:
    // The working directory must be set before the pack is read, since addTrackPack gets the bare
    // name "tracks.xml".
    TrackInfoJoins()
    {
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        m_game = kz::Singleton<GameBase>::createInstance();
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="3" mode="zorvan"><Limits p_silver="4" s_silver="1:00:000" p_gold="2" s_gold="45:000" platinum="35:000"/></Track>
<Track id="4" mode="skillgame"><skillgameconfig><score type="faults" label="rings" sorting="desc"/></skillgameconfig></Track>
</Tracks>)");
        // EXPECT rather than ASSERT: googletest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "tracks.xml"));
    }
    // The body runs before the members are destroyed, so the game ends while the file manager and
    // the folder still exist.
    ~TrackInfoJoins() override { kz::Singleton<GameBase>::destroyInstance(); }

    zvtest::ScratchFolder m_scratch{"track-joins"};
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase* m_game = nullptr;
};

TEST_F(TrackInfoJoins, CatalogueMedalLimitsAreTheTracksSilverGoldAndPlatinum)
{
    // Times are in milliseconds: "1:00:000" is 60000 and "45:000" is 45000. Platinum names no
    // faults and gives 0. Bronze has no limit here, and track 9 has no description, so both report
    // not found.
    const struct {
        uint16_t track;
        int32_t medal;
        bool found;
        int32_t faults;
        int32_t time;
    } cases[] = {
        {3, TrackSettings::MedalSilver, true, 4, 60000},  {3, TrackSettings::MedalGold, true, 2, 45000},
        {3, TrackSettings::MedalPlatinum, true, 0, 35000}, {3, TrackSettings::MedalBronze, false, 0, 0},
        {9, TrackSettings::MedalGold, false, 0, 0},
    };
    for (const auto& test : cases) {
        ScorePair limit{};
        EXPECT_EQ(GameModeRace::catalogueMedalLimit(test.track, test.medal, limit), test.found) << test.medal;
        if (test.found) {
            EXPECT_EQ(limit.value0, test.faults) << test.medal;
            EXPECT_EQ(limit.value1, test.time) << test.medal;
        }
    }
}

TEST_F(TrackInfoJoins, TheSkillGameSelectsItsTracksLayoutOnly)
{
    GameModeSupport modes;
    GameModeSkillGame& skill = *modes.getSkillGame();
    skill.selectTrack(3);
    // Track 3 is described but is not a skill game track, so selecting it must not take effect.
    EXPECT_NE(skill.getSelectedTrackId(), 3);
    skill.selectTrack(4);
    EXPECT_EQ(skill.getSelectedTrackId(), 4);
    EXPECT_EQ(skill.getScoreConfig(0).type, 2);
    EXPECT_EQ(skill.getScoreConfig(0).label, 5);
    EXPECT_FALSE(skill.getScoreConfig(0).sortAscending);
    // The file has one score element, so the second entry keeps the hidden value 1 of an unused
    // score.
    EXPECT_EQ(skill.getScoreConfig(1).hidden, 1);
}

class LeaderboardJoins : public TrackInfoJoins {
protected:
    LeaderboardJoins()
    {
        // The base constructor has already run, so m_game is valid here.
        m_game->m_pGameModeSupport = new GameModeSupport();
        m_scratch.write("boards.xml", R"(<Tracks>
<Track id="5" mode="zorvan" leaderboard_id="21" factor="1.5"><Limits p_silver="6" s_silver="50:000" p_gold="3" s_gold="40:000" s_platinum="30:000" s_ultimate="20:000"/></Track>
<Track id="6" mode="skillgame" leaderboard_id="22"><skillgameconfig><score type="datasource" format="distance" label="jumps"/></skillgameconfig></Track>
</Tracks>)");
        EXPECT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "boards.xml"));
    }
};

TEST_F(LeaderboardJoins, TheGlobalScoreTakesTheLeaderboardTracksFactorAndLimits)
{
    // The same limits as track 5 in the XML, from silver at index 1 upwards; the XML names none
    // for index 0.
    MedalLimits limits;
    limits.pairs[1] = {6, 50000};
    limits.pairs[2] = {3, 40000};
    limits.pairs[3] = {0, 30000};
    limits.pairs[4] = {0, 20000};
    const IGameMode& standard = *m_game->m_pGameModeSupport->getGameMode(0);
    // One run beats platinum but not ultimate, one fits only within silver, and one is outside
    // every limit given.
    for (const ScorePair run : {ScorePair{0, 25000}, ScorePair{4, 45000}, ScorePair{9, 90000}}) {
        const int32_t expected = GlobalScoreCalculator::computeGlobalScore(standard, 150, limits, run.value0, run.value1);
        // Without this check two zeros would compare equal and hide a failed lookup.
        EXPECT_NE(expected, 0);
        EXPECT_EQ(GlobalScoreCalculator::getGlobalScore(21, run), expected) << run.value1;
    }
    EXPECT_EQ(GlobalScoreCalculator::getGlobalScore(99, 0, 25000), 0) << "a leaderboard without a track";
}

TEST_F(LeaderboardJoins, ALeaderboardIsLaidOutAsItsTracksMode)
{
    EXPECT_EQ(LeaderboardGameMode::get(21, false), m_game->m_pGameModeSupport->getGameMode(0));
    EXPECT_EQ(LeaderboardGameMode::get(99, false), nullptr);
    GameModeSkillGame& skill = *m_game->m_pGameModeSupport->getSkillGame();
    EXPECT_EQ(LeaderboardGameMode::get(22, true), static_cast<IGameMode*>(&skill));
    EXPECT_EQ(skill.getScoreConfig(0).type, 3);
    EXPECT_EQ(skill.getScoreConfig(0).format, 2);
    EXPECT_EQ(skill.getScoreConfig(0).label, 18);
}

TEST_F(TrackInfoJoins, AnEnduranceRunHasAsManyLegsAsItsTrackListNames)
{
    // Replaces the constructor's file on disk. Track 9 has no description, yet it counts as a leg,
    // which makes three.
    m_scratch.write("tracks.xml", R"(<Tracks><Track id="40" mode="endurance" difficulty="3"><TrackList>)"
                                  R"(<Track id="3"/><Track id="4"/><Track id="9"/></TrackList></Track></Tracks>)");
    ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "tracks.xml"));
    EnduranceState state;
    state.start(40);
    EXPECT_TRUE(state.getEvent().m_present);
    EXPECT_EQ(state.getEvent().m_legCount, 3);
    // Starting an unknown track on the same state must also clear the event left by track 40.
    state.start(41);
    EXPECT_FALSE(state.getEvent().m_present);
}

} // namespace
