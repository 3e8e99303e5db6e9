// The leaderboard menus' functions over the game's leaderboard caches (with a recording query
// engine and pages of rows), the statistics handler's local score table and track descriptions
// read from small files: the filter and source of each fetch, the cache indices, rows and
// placeholders by leaderboard kind, labels, and the event and track selection.

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tLBUIBindings.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/stats/tStatsBlock.h"
#include "Source/stats/tStatsHandler.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/Source/stats/LeaderboardFakes.h"

#include <cstring>
#include <string>
#include <vector>

namespace leaderboard_menu_test {
namespace {

using zvtest::lbfake::Ranks;
using zvtest::lbfake::Row;

// The game's handler with the names the sharing services give the user track's prepared ghosts.
class NamedGhostsHandler : public StatsHandler {
public:
    // Names are matched to ghosts by position, so a test fills this list before it asks the
    // handler to prepare the ghosts.
    std::vector<std::string> sharedNames;

protected:
    // An index at or past the end of the list gives an empty name, so tests that leave the list
    // empty need no set-up for it.
    std::string sharedGhostName(int32_t index) const override
    {
        return index < static_cast<int32_t>(sharedNames.size()) ? sharedNames[index] : std::string();
    }
};

// The fixture owns the objects the menu functions work on and lends them to the game by raw
// pointer. A test drives the functions through the movie, as a menu script would, then checks both
// the traced answer and the state left in the handler, the caches or the game info.
class LeaderboardMenuFunctions : public zvtest::ContractMovie {
protected:
    // The base set-up runs first, before anything here touches m_game. The track files are written
    // before the packs that name them are added, and the menu state is reset last, once the game
    // points at this fixture's objects.
    void SetUp() override
    {
        ContractMovie::SetUp();
        // Leaderboard ids are the track ids plus 4, so a test that mixed up the two would fail.
        // Track 1 alone sets maxReplays; the other tracks take the default count, which the replay
        // test relies on.
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="1" mode="zorvan" difficulty="1" leaderboard_id="5" maxReplays="3"/>
<Track id="2" mode="zorvan" difficulty="1" leaderboard_id="6"/>
<Track id="3" mode="motocross" difficulty="2" leaderboard_id="7"/>
<Track id="4" mode="skillgame" difficulty="2" leaderboard_id="8"/>
</Tracks>)");
        // Event 10 lists tracks 1 to 3, so its slots 0, 1 and 2 stand for leaderboards 5, 6 and 7.
        // Track 4, the skill game, belongs to no event.
        m_scratch.write("events.xml", R"(<events>
<event id="10" license="0" unlockMedals="0"><Track id="1"/><Track id="2"/><Track id="3"/></event>
</events>)");
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(tracks().addTrackPack(0, "tracks.xml"));
            ASSERT_TRUE(tracks().addEventPack(0, "events.xml"));
            // The handler is the one game object here made with new; TearDown deletes it, while
            // the others are members of the fixture.
            m_handler = new NamedGhostsHandler();
        }
        m_profiles.signIn();
        m_game->m_pGameModeSupport = &m_modes;
        m_game->m_pGameInfo = &m_info;
        m_game->m_pEnduranceState = &m_endurance;
        m_game->m_pStatsHandler = m_handler;
        m_game->m_pLeaderboardCaches = &m_caches;
        // The filter and the compare user kept at entry live outside the fixture. They are reset
        // at both ends of a test, so that none starts with another's values; the first test counts
        // on a filter of -1.
        resetLeaderboardMenuState();
    }
    // The game's pointers are cleared before the handler is deleted and before the members they
    // point to are destroyed, so the base's tear-down finds no dangling pointer in the game.
    void TearDown() override
    {
        m_game->m_pLeaderboardCaches = nullptr;
        m_game->m_pStatsHandler = nullptr;
        m_game->m_pGameModeSupport = nullptr;
        m_game->m_pGameInfo = nullptr;
        m_game->m_pEnduranceState = nullptr;
        {
            zvtest::LogCapture quiet;
            delete m_handler;
        }
        resetLeaderboardMenuState();
        ContractMovie::TearDown();
    }
    // Runs one menu function by name through the movie's script and returns the last line it
    // traced, which for a function with a result reads "=> value". Taking the last line skips
    // whatever was traced before the result; without a trace the answer is an empty string.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // Lets started queries finish by moving the fake clock on ten times by 10, so the first call
    // runs from 1010 to 1100. What the loading traced is dropped, which keeps it out of the next
    // answer. Tests that look at a loading board leave this call out.
    void Settle()
    {
        for (int i = 0; i < 10; ++i)
            m_backEnd.queryEngine.update(m_now += 10);
        takeTrace();
    }
    TrackInfoManager& tracks() { return *m_game->m_pTrackInfoManager; }
    // Builds the expected text with the game's own formatter, which takes milliseconds, and quotes
    // it as the script's answer does. The row tests then depend on which value is shown and not on
    // how a time is written.
    static std::string PlayTime(int64_t seconds)
    {
        return zvtest::jsonText(GameUtils::formatPlaytime(seconds * 1000).getData());
    }
    GameLeaderboardManager& Manager() { return m_caches.getManager(); }

    // The folder is declared before the profile world because that one is constructed from it;
    // members are built in this order and destroyed in the reverse one.
    zvtest::ScratchFolder m_profileFolder{"leaderboard-menu-profile"};
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    GameModeSupport m_modes;
    GameInfo m_info;
    EnduranceState m_endurance;
    NamedGhostsHandler* m_handler = nullptr;
    zvtest::lbfake::BackEnd m_backEnd;
    zvtest::lbfake::Translator m_translator;
    zvtest::lbfake::Listener m_listener;
    // The caches are given the addresses of the three fakes above, which must therefore be
    // declared first so that they outlive the caches.
    LeaderboardCaches m_caches{&m_translator, &m_listener, &m_backEnd};
    // The time carries over from one Settle to the next, so the query engine does not see the
    // clock go back within a test.
    uint32_t m_now = 1000;
};

TEST_F(LeaderboardMenuFunctions, AFetchOfLeaderboardZeroChangesNothingNotEvenTheFilter)
{
    call({"startLBFetch", 0, 2});
    EXPECT_EQ(leaderboardMenuFilter(), -1);
    EXPECT_TRUE(m_backEnd.queryEngine.started.empty());
    // A real fetch puts known values in place: filter 2, one query and a window on leaderboard 9.
    // The fetch of leaderboard 0 with filter 3 that follows must leave these three as they are.
    call({"startLBFetch", 9, 2});
    Settle();
    call({"startLBFetch", 0, 3});
    EXPECT_EQ(leaderboardMenuFilter(), 2);
    EXPECT_EQ(m_backEnd.queryEngine.started.size(), 1u);
    EXPECT_EQ(Manager().getWindow().leaderboardId, 9u);
}

TEST_F(LeaderboardMenuFunctions, LocalScoresAnswerFixedIndicesAndTheTablesRows)
{
    // Filter 3 reads the handler's own table, so no query is started and no Settle is needed
    // before the rows are asked for.
    call({"startLBFetch", 5, 3});
    EXPECT_EQ(leaderboardMenuFilter(), 3);
    EXPECT_EQ(m_handler->getLocalLeaderboard(), 5);
    EXPECT_TRUE(m_backEnd.queryEngine.started.empty());
    EXPECT_EQ(call({"getLBHighlightedRow"}), "=> 0");
    EXPECT_EQ(call({"getLBCacheMinIndex"}), "=> 0");
    // The index range is fixed at 0 to 11 and does not follow the number of entries, which is
    // still 0 here.
    EXPECT_EQ(call({"getLBCacheMaxIndex"}), "=> 11");
    EXPECT_EQ(call({"getLBEntryCount"}), "=> 0");
    // Counter leaderboards have no local table.
    call({"startLBFetch", 65536, 3});
    EXPECT_EQ(m_handler->getLocalLeaderboard(), 5);
}

TEST_F(LeaderboardMenuFunctions, ARowPastTheCacheIsAPlaceholderUntilItsPageArrives)
{
    m_translator.pages[1] = Ranks(1, 100);
    // The leading zero makes this an octal number, 2257 in decimal, with one medal count in each
    // group of three bits. The row lists them from the highest group down, after a leading 0: [0,
    // 4, 3, 2, 1].
    m_translator.pages[1][3].extra = static_cast<int16_t>(04321);
    m_translator.total = 1000;
    call({"startLBFetch", 1, 2});
    // The query has been started but not answered, so the cache is empty and its last index is -1.
    EXPECT_EQ(call({"getLBCacheMaxIndex"}), "=> -1");
    Settle();
    EXPECT_EQ(call({"getLBEntryCount"}), "=> 1000");
    EXPECT_EQ(call({"getLBCacheMinIndex"}), "=> 99");
    EXPECT_EQ(call({"getLBHighlightedRow"}), "=> 0");
    // Rows count from 0 and ranks from 1, so row 3 is the player of rank 4.
    EXPECT_EQ(call({"getLBRow", 3}), "=> [\"4\", \"p4\", 0, [0, 4, 3, 2, 1], \"0\", " + PlayTime(0) + "]");
    // Forgets the first page's query, so that the count further down covers just what the row
    // requests start.
    m_backEnd.queryEngine.started.clear();

    const char* placeholder = "=> [\"161\", \"\", 0, [0, 0, 0, 0, 0], \"\", \"\"]";
    EXPECT_EQ(call({"getLBRow", 160}), placeholder);
    // Row 5 was in the first page, yet it is a placeholder now: asking for row 160 gave up the
    // loaded rows for the new page. The placeholder still knows its rank, the row plus 1.
    EXPECT_EQ(call({"getLBRow", 5}), "=> [\"6\", \"\", 0, [0, 0, 0, 0, 0], \"\", \"\"]");
    EXPECT_EQ(call({"getLBRow", 160}), placeholder);
    EXPECT_EQ(call({"getLBHighlightedRow"}), "=> -1");
    // The fake answers from this table when the query completes, so the new page has to be in
    // place before Settle.
    m_translator.pages[1] = Ranks(111, 100);
    Settle();
    ASSERT_EQ(m_backEnd.queryEngine.started.size(), 1u);
    // The three row requests made one query, since those made during loading start no other. Its
    // key holds the wanted rank, 161, in the upper 32 bits and the page's first rank, 111, in the
    // lower ones. The page starts 50 ranks before the wanted one, so the row arrives with
    // neighbours on both sides.
    EXPECT_EQ(m_backEnd.queryEngine.started[0].playerId, (161ull << 32) | 111u);
    EXPECT_EQ(call({"getLBRow", 160}), "=> [\"161\", \"p161\", 0, [0, 0, 0, 0, 0], \"0\", " + PlayTime(0) + "]");
    EXPECT_EQ(call({"getLBHighlightedRow"}), "=> 160");
    // The page holds 100 ranks from 111 to 210, and rank 210 is row 209.
    EXPECT_EQ(call({"getLBCacheMaxIndex"}), "=> 209");
}

TEST_F(LeaderboardMenuFunctions, RowsAreLaidOutByLeaderboardKind)
{
    // One item serves all the boards below. Its values differ from one another, so a column filled
    // from the wrong field shows up in the text.
    LeaderboardItem item = Row(3, 1234);
    item.valueA = 1234567;
    item.valueB = 250;
    item.valueC = 40;
    item.level = 12;
    item.valueD = 98765;
    item.country = 49;
    // A name that fills all 16 bytes without a terminator is read within them.
    std::memcpy(item.name, "sixteen-letters!", LeaderboardItem::kNameSize);
    struct Case {
        uint32_t id;
        std::string row;
    };
    // The same fields mean different things by board. Board 2 shows valueA as an amount and
    // valueC, 40, as seconds of play time; board 168 shows valueD as the score and valueA as the
    // play time; board 65540 shows valueB and valueC as plain counts.
    const Case cases[] = {
        {2, "=> [\"3\", \"sixteen-letters!\", 49, \"1,234,567\", " + PlayTime(40) + "]"},
        {168, "=> [{rank: 3, gamertag: \"sixteen-letters!\", score: \"98,765\", pos: 2.5, games: \"250 / 40\", xp: 12, "
              "country: 49, playtime: " +
                  PlayTime(1234567) + "}]"},
        {65540, "=> [\"3\", \"sixteen-letters!\", \"250\", \"40\"]"},
        // A track leaderboard without a game mode has no columns.
        {200, "=> []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        m_translator.pages[c.id] = {item};
        call({"startLBFetch", static_cast<int>(c.id), 2});
        Settle();
        // Rank 3 of a page by rank is row 2.
        EXPECT_EQ(call({"getLBRow", 2}), c.row);
    }
    // While a multiplayer board loads its rows are placeholders in its layout.
    call({"startLBFetch", 168, 2});
    // There is no Settle after this fetch, so the rows loaded for the same board in the loop are
    // not shown again. Row 4 still gives its rank, 5.
    EXPECT_EQ(call({"getLBRow", 4}), "=> [{rank: 5, gamertag: \"\", score: \"\", pos: 0, games: \"0 / 0\", xp: 0, "
                                     "country: 0, playtime: \"\"}]");
}

TEST_F(LeaderboardMenuFunctions, LabelsFollowTheLeaderboardKind)
{
    // The answer is a list of quoted labels, so half the number of quotation marks is the number
    // of labels, whatever their wording or language.
    auto count = [](const std::string& text) { return zvtest::countInLog(text, "\"") / 2; };
    EXPECT_EQ(count(call({"getLBLabels", 1})), 5);
    EXPECT_EQ(count(call({"getLBLabels", 2})), 4);
    EXPECT_EQ(count(call({"getLBLabels", 65536})), 5);
    EXPECT_EQ(count(call({"getLBLabels", 168})), 5);
    // A leaderboard without a game mode: rank and name only.
    EXPECT_EQ(count(call({"getLBLabels", 200})), 2);
    // The number of columns of a track's board depends on its game mode, so the test asks just for
    // more than the rank and name that a board without a mode has.
    EXPECT_GE(count(call({"getLBLabels", 5})), 3);
}

TEST_F(LeaderboardMenuFunctions, TheEventsTracksChooseFriendsOnlineAndLocalScoresOffline)
{
    call({"eventSelected", 10});
    EXPECT_EQ(m_info.getSelectedEvent(), 10);
    // This refers to the manager's own cache, so the expectations after later calls see what those
    // calls changed.
    const auto& cache = Manager().getEventCache();
    ASSERT_EQ(cache.count, 3);
    EXPECT_EQ(cache.idAt(0), 5u);
    EXPECT_EQ(cache.idAt(2), 7u);

    // Offline: local scores of the track's leaderboard.
    m_endurance.start(1);
    EXPECT_TRUE(m_endurance.isActive());
    // The argument is a position in the event, counted from 0: position 1 is track 2, whose
    // leaderboard is 6.
    call({"trackSelectionChanged", 1});
    EXPECT_EQ(leaderboardMenuFilter(), 3);
    EXPECT_EQ(m_handler->getLocalLeaderboard(), 6);
    EXPECT_EQ(Manager().getMode(), GameLeaderboardManager::ModeSingle);
    EXPECT_FALSE(m_endurance.isActive());

    // Online: the friends' rows of the event slot.
    m_profiles.m_system.profiles->setProfileOnline();
    call({"trackSelectionChanged", 2});
    EXPECT_EQ(leaderboardMenuFilter(), 0);
    EXPECT_EQ(Manager().getMode(), GameLeaderboardManager::ModeEvent);
    EXPECT_EQ(cache.selectedSlot, 2);
    // The local table follows the selection online too, although the rows shown come from the
    // friends' board.
    EXPECT_EQ(m_handler->getLocalLeaderboard(), 7);
    // A track index past the event changes no source.
    call({"trackSelectionChanged", 3});
    EXPECT_EQ(cache.selectedSlot, 2);

    // Another event empties the cache; event 0 is none.
    call({"eventSelected", 0});
    EXPECT_EQ(m_info.getSelectedEvent(), 0);
    EXPECT_EQ(cache.count, 0);
}

TEST_F(LeaderboardMenuFunctions, LeaderboardIdsOfTheGlobalBoardsAndOfEventTracks)
{
    EXPECT_EQ(call({"getGlobalLeaderboardID", true}), "=> 2");
    EXPECT_EQ(call({"getGlobalLeaderboardID", false}), "=> 1");
    EXPECT_EQ(call({"getLeaderboardIDforEventTrack", 10, 2}), "=> 7");
    // A position past the event, a negative one and an unknown event give 0, the leaderboard id
    // that a fetch ignores.
    EXPECT_EQ(call({"getLeaderboardIDforEventTrack", 10, 3}), "=> 0");
    EXPECT_EQ(call({"getLeaderboardIDforEventTrack", 10, -1}), "=> 0");
    EXPECT_EQ(call({"getLeaderboardIDforEventTrack", 99, 0}), "=> 0");
}

TEST_F(LeaderboardMenuFunctions, ReplaysAndGhostsNeedAnOnlineTrackRowThatMayHaveThem)
{
    // The five rows hold ranks 1 to 5. They get a score of 100, except row 1, because a score of 0
    // is one of the reasons for a row to have no replay.
    std::vector<LeaderboardItem> rows = Ranks(1, 5);
    for (LeaderboardItem& item : rows)
        item.valueD = 100;
    rows[1].valueD = 0;
    m_translator.pages[5] = rows;
    m_translator.pages[8] = rows;
    m_translator.pages[200] = rows;
    call({"startLBFetch", 5, 2});
    Settle();
    struct Case {
        int row;
        const char* replay;
    };
    // Row 1 has no replay (score 0), row 3 ranks past the track's 3 kept replays, row 9 is past
    // the leaderboard.
    const Case cases[] = {{0, "=> true"}, {1, "=> false"}, {2, "=> true"}, {3, "=> false"}, {9, "=> false"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(call({"hasReplayForLBRow", c.row}), c.replay);
    }
    EXPECT_EQ(call({"hasGhostOpponentForLBRow", 0}), "=> true");

    // A skill game keeps replays (up to the default count) but has no ghost opponents; a board
    // without a game mode has neither.
    call({"startLBFetch", 8, 2});
    Settle();
    // Rank 4 was too low on track 1, but track 4 sets no replay count of its own and the default
    // one reaches this far.
    EXPECT_EQ(call({"hasReplayForLBRow", 3}), "=> true");
    EXPECT_EQ(call({"hasGhostOpponentForLBRow", 0}), "=> false");
    call({"startLBFetch", 200, 2});
    Settle();
    EXPECT_EQ(call({"hasReplayForLBRow", 0}), "=> false");
    EXPECT_EQ(call({"hasGhostOpponentForLBRow", 0}), "=> false");

    // Local scores have neither.
    call({"startLBFetch", 5, 3});
    EXPECT_EQ(call({"hasReplayForLBRow", 0}), "=> false");
    EXPECT_EQ(call({"hasGhostOpponentForLBRow", 0}), "=> false");
}

TEST_F(LeaderboardMenuFunctions, TheGhostOpponentIsARowsPlayerOnlyForAnOnlineRow)
{
    m_translator.pages[5] = Ranks(1, 5);
    call({"startLBFetch", 5, 2});
    Settle();
    struct Case {
        std::vector<gameswf::as_value> arguments;
        int32_t mode;
        uint64_t user;
    };
    // The arguments are the ghost kind and a row, and a row matters to kind 3 alone: row 2 is rank
    // 3, the fake player with id 1003. Kind 2 is kept but leaves the user at 0 even when a row is
    // given.
    const Case cases[] = {
        {{"setGhostOpponent", 3, 2}, 3, 1003},
        // No such row: the kind falls back to 0.
        {{"setGhostOpponent", 3, 40}, 0, 0},
        {{"setGhostOpponent", 3}, 0, 0},
        {{"setGhostOpponent", 2, 2}, 2, 0},
        // The default kind without a profile's options.
        {{"setGhostOpponent", -1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both settings start from 9, which no case expects, so a 0 found afterwards was written
        // by the call and is not a leftover.
        m_handler->setGhostMode(9);
        m_handler->setGhostFriend(9);
        call(c.arguments);
        EXPECT_EQ(m_handler->getGhostMode(), c.mode);
        EXPECT_EQ(m_handler->getGhostFriend(), c.user);
    }
    call({"startLBFetch", 5, 3});
    // With local scores the row names no online player, so kind 3 falls back to 0 although the
    // same arguments worked on the online board.
    call({"setGhostOpponent", 3, 2});
    EXPECT_EQ(m_handler->getGhostMode(), 0);
    // Without a running track there is no current track leaderboard.
    EXPECT_EQ(call({"getCurrentTrackLeaderboardId"}), "=> 0");
}

TEST_F(LeaderboardMenuFunctions, EnteringMyStatsKeepsTheCompareUserAndLeavingKeepsItsChange)
{
    // Two places hold a compare user: the handler has the current one and the menu state has the
    // one seen on entry. Entering copies the handler's into the menu state, choosing a row changes
    // the handler's alone, and leaving copies it over again: 77, then 88.
    m_handler->setComparisonFriend(77);
    call({"enterMyStats"});
    EXPECT_EQ(leaderboardMenuCompareUserAtEntry(), 77u);
    StatsRows& list = m_handler->getStatsRows();
    list.rowCount = 3;
    list.rows[1].id = 77;
    list.rows[2].id = 88;
    call({"setMyStatsCompareRow", 2});
    EXPECT_EQ(m_handler->getComparisonFriend(), 88u);
    EXPECT_EQ(leaderboardMenuCompareUserAtEntry(), 77u);
    call({"exitMyStats"});
    EXPECT_EQ(leaderboardMenuCompareUserAtEntry(), 88u);
    m_handler->setComparisonFriend(0);
}

TEST_F(LeaderboardMenuFunctions, SkillGameBarsCompareWithTheFriendsRowsOnceLoaded)
{
    // Nothing to compare with yet: no bars, no positions; without a running track no medal limits.
    EXPECT_EQ(call({"getSkillGameBarScores"}), "=> undefined");
    EXPECT_EQ(call({"getSkillGamePositionScores"}), "=> []");
    EXPECT_EQ(call({"getSkillGameMedalBarScores"}), "=> []");

    FriendScores& friends = m_handler->getFriendScores();
    friends.rowCount = 3;
    const char* names[] = {"ace", "bo", "cy"};
    for (int i = 0; i < 3; ++i) {
        friends.rows[i].rank = static_cast<uint32_t>(i + 1);
        std::strcpy(friends.rows[i].name, names[i]);
        // In a skill game the faults field carries the score, here 3000, 2000 and 1000.
        friends.rows[i].faults = 3000 - 1000 * i;
    }
    {
        zvtest::LogCapture quiet;
        // The bars are made from the rows as they stand at this call, so the rows have to be
        // filled before it.
        m_handler->prepareFriendScores();
    }
    const IGameMode& mode = *m_modes.getGameMode(IGameMode::SkillGame);
    // Scores go through the game mode's own formatter, so the expected text follows the way the
    // mode writes them.
    auto score = [&](int32_t value) { return zvtest::jsonText(mode.formatValue(0, value).getData()); };
    const std::string bars = call({"getSkillGameBarScores"});
    EXPECT_NE(bars.find("rank: 1, name: \"ace\", score: " + score(3000) + "}"), std::string::npos) << bars;
    EXPECT_NE(bars.find("rank: 3, name: \"cy\", score: " + score(1000) + "}]"), std::string::npos) << bars;
    // Without the track renderer's camera the positions stay at the corner.
    EXPECT_EQ(call({"getSkillGamePositionScores"}),
              "=> [{name: \"ace\", score: " + score(3000) + ", x: 0, y: 0}, {name: \"bo\", score: " + score(2000) +
                  ", x: 0, y: 0}, {name: \"cy\", score: " + score(1000) + ", x: 0, y: 0}]");
}

// A user track's skill-game ghosts stand in for the friends' rows, each of rank 1 with its player's
// name and skill score, until the player leaves the run.
TEST_F(LeaderboardMenuFunctions, SkillGameBarsCompareWithTheUserTracksSkillGameGhosts)
{
    // Name i goes with record i below, so "rider" gets the score 2500 and "pal" 1500.
    m_handler->sharedNames = {"rider", "pal"};
    UserTrackGhostRecord records[2];
    const uint32_t skillScores[] = {2500, 1500};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            records[i].data[b] = static_cast<uint8_t>(skillScores[i] >> (8 * b));
    {
        zvtest::LogCapture quiet;
        m_handler->prepareUserTrackSkillGameGhosts(2, records);
    }
    const IGameMode& mode = *m_modes.getGameMode(IGameMode::SkillGame);
    auto score = [&](int32_t value) { return zvtest::jsonText(mode.formatValue(0, value).getData()); };
    EXPECT_NE(call({"getSkillGameBarScores"}).find("rank: 1, name: \"rider\", score: " + score(2500) + "}, {pos: "),
              std::string::npos);
    EXPECT_EQ(call({"getSkillGamePositionScores"}), "=> [{name: \"rider\", score: " + score(2500) +
                                                        ", x: 0, y: 0}, {name: \"pal\", score: " + score(1500) +
                                                        ", x: 0, y: 0}]");

    // The friends' rows loaded meanwhile are not shown beside the ghosts.
    FriendScores& friends = m_handler->getFriendScores();
    friends.rowCount = 1;
    // Rank 4 differs from the rank 1 that the ghosts are given, so the bars show which of the two
    // sources they came from.
    friends.rows[0].rank = 4;
    std::strcpy(friends.rows[0].name, "ace");
    friends.rows[0].faults = 900;
    {
        zvtest::LogCapture quiet;
        m_handler->prepareFriendScores();
    }
    const std::string both = call({"getSkillGameBarScores"});
    EXPECT_NE(both.find("rank: 1, name: \"pal\", score: " + score(1500) + "}]"), std::string::npos) << both;
    EXPECT_EQ(both.find("ace"), std::string::npos) << both;

    // Leaving the run lets the ghosts go; the friends' rows are compared again.
    {
        zvtest::LogCapture quiet;
        // Leaving the run drops the ghosts but not the friends' rows prepared meanwhile, which the
        // bars then use without being prepared again.
        m_handler->exitInGame();
    }
    EXPECT_EQ(m_handler->getUserTrackSkillGameGhostCount(), 0);
    const std::string after = call({"getSkillGameBarScores"});
    EXPECT_NE(after.find("rank: 4, name: \"ace\""), std::string::npos) << after;
    EXPECT_EQ(after.find("rider"), std::string::npos) << after;

    zvtest::LogCapture log;
    // With a count of 0 there are no records to pass, and the handler logs that the ghosts are
    // disabled.
    m_handler->prepareUserTrackSkillGameGhosts(0, nullptr);
    EXPECT_NE(log.finish().find("SkillGameGhosts disabled\n"), std::string::npos);
}

// Adds a list of four players to the menu fixture and a small reader that picks single members out
// of the cards' text.
class MyStatsCards : public LeaderboardMenuFunctions {
protected:
    static void Set(StatsRow& row, uint32_t id, int64_t value) { StatsBlock::setInteger(row.stats, id, value); }
    // Packs the four counts into one 64-bit statistic, 16 bits each with bronze lowest, so a count
    // must stay below 65536. Counts of 1, 2, 3 and 4 give 0x0004000300020001. The licence is set
    // beside them because it decides the weight of a platinum medal.
    static void Medals(StatsRow& row, uint64_t bronze, uint64_t silver, uint64_t gold, uint64_t platinum,
                       int32_t licence)
    {
        Set(row, StatsBlock::MedalCounts, static_cast<int64_t>(bronze | silver << 16 | gold << 32 | platinum << 48));
        Set(row, StatsBlock::Licence, licence);
    }
    // The player, the compare user (who does not own the game), a friend with the game and one
    // without.
    void FillRows()
    {
        StatsRows& list = m_handler->getStatsRows();
        list.rowCount = 4;
        const char* names[] = {"me", "rival", "pal", "dull"};
        const uint64_t ids[] = {1, 77, 88, 99};
        for (int i = 0; i < 4; ++i) {
            list.rows[i].id = ids[i];
            std::strcpy(list.rows[i].name, names[i]);
        }
        // The valid flag marks who owns the game. Rows 1 and 3 are left without it although they
        // carry statistics, so the tests can tell owning the game from having values.
        list.rows[0].valid = true;
        list.rows[2].valid = true;
        Set(list.rows[0], StatsBlock::MoneyEarned, 100);
        Set(list.rows[0], StatsBlock::Playtime, 50);
        Set(list.rows[1], StatsBlock::MoneyEarned, 200);
        Set(list.rows[2], StatsBlock::MoneyEarned, 300);
        Set(list.rows[2], StatsBlock::MultiplayerWins, 4);
        Set(list.rows[3], StatsBlock::MoneyEarned, 200);
        Medals(list.rows[1], 1, 2, 3, 4, 4);
        Medals(list.rows[2], 1, 2, 3, 4, 5);
        StatsBlock::setDouble(list.rows[1].stats, StatsBlock::MultiplayerXP, 80.0);
        StatsBlock::setDouble(list.rows[2].stats, StatsBlock::MultiplayerXP, 0.5);
        // The player's own statistics are kept apart from the list, so they are assigned once row
        // 0 is filled.
        m_handler->getMyStats() = list.rows[0];
    }
    // Returns the text of one member's value without parsing the whole card, or "(none)" when it
    // is missing. The first match wins, so the name must not also be the ending of an earlier
    // member's name.
    std::string Member(const std::string& card, const std::string& name)
    {
        const size_t start = card.find(name + ": ");
        if (start == std::string::npos)
            return "(none)";
        const size_t from = start + name.size() + 2;
        size_t end = from;
        bool quoted = false;
        for (int depth = 0; end < card.size(); ++end) {
            const char c = card[end];
            // Inside quotation marks brackets and commas are plain text, so an amount such as
            // "$1,234,567" comes back whole.
            quoted = c == '"' ? !quoted : quoted;
            if (quoted)
                continue;
            depth += c == '[' || c == '{' ? 1 : c == ']' || c == '}' ? -1 : 0;
            // The value ends at a comma outside nested brackets or at the bracket that closes the
            // card. In "[0, 4], medals" the first comma is at depth 1 and is passed over, while
            // the second is at depth 0 and ends the value "[0, 4]".
            if (depth < 0 || (depth == 0 && c == ','))
                break;
        }
        return card.substr(from, end - from);
    }
};

TEST_F(MyStatsCards, CountsSplitTheFriendsWithStatisticsFromTheOthers)
{
    FillRows();
    m_handler->setComparisonFriend(77);
    EXPECT_EQ(call({"getMyStatsCardCount"}), "=> {rows: 4, gamers: 3, dullPeople: 1}");
    m_handler->setComparisonFriend(0);
    EXPECT_EQ(call({"getMyStatsCardCount"}), "=> {rows: 4, gamers: 1, dullPeople: 3}");
}

TEST_F(MyStatsCards, PreviewCardsMarkTheCategoryLeadersAndWeighTheMedals)
{
    FillRows();
    m_handler->setComparisonFriend(77);
    // The category leaders are worked out here and not when a card is read, so this must follow
    // each change of the compare user or the rows.
    m_handler->updateComparison();
    struct Case {
        int row;
        const char* hasGame;
        const char* nemesis;
        const char* medals;
        const char* level;
        const char* markers;
    };
    // Against the compare user the friend's row 1 leads where it is at least the player's: the
    // money earned, not the play time; it has no game but still shows its markers.
    const Case cases[] = {
        {0, "true", "false", "0", "1", "[1]"},
        {1, "false", "true", "26", "60", "[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string card = call({"getMyStatsPreviewCardForRow", c.row});
        EXPECT_EQ(Member(card, "hasGame"), c.hasGame) << card;
        EXPECT_EQ(Member(card, "nemesis"), c.nemesis);
        EXPECT_EQ(Member(card, "medals"), c.medals);
        EXPECT_EQ(Member(card, "mpLevel"), c.level);
        EXPECT_EQ(Member(card, "markers"), c.markers);
    }

    // Without a compare user the largest values lead: row 2's money and online wins; row 3 has no
    // game and gets no markers; platinum weighs 4 from licence 5.
    m_handler->setComparisonFriend(0);
    m_handler->updateComparison();
    const std::string pal = call({"getMyStatsPreviewCardForRow", 2});
    EXPECT_EQ(Member(pal, "markers"), "[0, 4]") << pal;
    EXPECT_EQ(Member(pal, "medals"), "30");
    EXPECT_EQ(Member(pal, "mpLevel"), "1");
    EXPECT_EQ(Member(call({"getMyStatsPreviewCardForRow", 1}), "markers"), "[]");
    EXPECT_EQ(Member(call({"getMyStatsPreviewCardForRow", 3}), "markers"), "[]");
    // The list has four rows, so 4 is the first row past it. Like a negative row, it gives an
    // empty card and not an error.
    EXPECT_EQ(call({"getMyStatsPreviewCardForRow", 4}), "=> {}");
    EXPECT_EQ(call({"getMyStatsPreviewCardForRow", -1}), "=> {}");
}

TEST_F(MyStatsCards, FullCardsFormatAmountsTimesAndContentPacks)
{
    FillRows();
    // This refers to the row in the handler's list, so the values set below reach the card without
    // another copy.
    StatsRow& pal = m_handler->getStatsRows().rows[2];
    Set(pal, StatsBlock::MoneyEarned, 1234567);
    Set(pal, StatsBlock::MoneySpent, 999);
    // Play time is counted in sixtieths of a second: 60 * 3600 + 30 is 3600.5 seconds, which is
    // why the expected text is made from 3600 * 1000 + 500 milliseconds.
    Set(pal, StatsBlock::Playtime, 60 * 3600 + 30);
    Set(pal, StatsBlock::MultiplayerRaces, 9);
    Set(pal, StatsBlock::TimesPlayed, 12);
    Set(pal, StatsBlock::GearValue, 7);
    Set(pal, StatsBlock::DifficultyMedals, 04321);
    // 80% of the game, content pack 2 at 15%, the others not owned.
    Set(pal, StatsBlock::Completion, 80 | 15 << 16);
    m_handler->setComparisonFriend(88);
    const std::string card = call({"getMyStatsCardForRow", 2});
    struct Case {
        const char* member;
        std::string value;
    };
    // Some members join two statistics: the online wins read "4 / 9" from the 4 wins set in
    // FillRows and the 9 races set here. The gear value of 7 appears as the first number of the
    // secrets.
    const Case cases[] = {
        {"gamertag", "\"pal\""},
        {"nemesis", "true"},
        {"platinumMedals", "4"},
        {"difficultyMedals", "[0, 4, 3, 2, 1]"},
        {"license", "5"},
        {"spCompleted", "\"80%\""},
        {"DLCs", "[{id: 2, completed: \"15%\"}]"},
        {"moneyEarned", "\"$1,234,567\""},
        {"moneySpent", "\"$999\""},
        {"timePlayed", zvtest::jsonText(GameUtils::formatPlaytime(3600 * 1000 + 500).getData())},
        {"timesStarted", "\"12\""},
        {"onlineWins", "\"4 / 9\""},
        {"mpXP", "1"},
        {"secrets", "\"7 / 20\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Member(card, c.member), c.value) << c.member << " in " << card;
    EXPECT_EQ(call({"getMyStatsCardForRow", 9}), "=> {}");
    m_handler->setComparisonFriend(0);
}

} // namespace
} // namespace leaderboard_menu_test
