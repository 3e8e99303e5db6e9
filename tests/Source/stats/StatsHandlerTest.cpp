// The statistics handler: the ghosts chosen from the friends' rows, the skill game's friend rows,
// the reference splits, offline competition over a local session score file, the start and exit
// of a run, and the statistics session's events.

#include "Source/stats/tStatsHandler.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tScoreValue.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSessionRecords.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace stats_handler_test {

using kz::graphics::engine::DummyObject;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

// A track whose lane 0 runs along x with a checkpoint every 20 units, in the loaded state.
struct RaceTrack {
    // The line is 20 units longer than the checkpoints reach: six checkpoints give a length of 120
    // and stand at x = 0, 20, 40, 60, 80 and 100.
    explicit RaceTrack(int checkpoints)
    {
        const float length = 20.0f * static_cast<float>(checkpoints);
        zvtest::addLinePoints(*track->getDrivingLines().getLine(0), {Vec2(0, 0), Vec2(length / 2, 0), Vec2(length, 0)});
        // The samples are read only after this update, because the line points below are computed
        // from how many samples there are.
        track->getDrivingLines().getLine(0)->update();
        const auto& samples = track->getDrivingLines().getLine(0)->getSamples();
        for (int i = 0; i < checkpoints; ++i) {
            auto* object = new DummyObject();
            object->setPosition(Vec3(20.0f * static_cast<float>(i), 0, 0));
            m_objects.push_back(object);
            Checkpoint* checkpoint = track->addCheckpoint(object, true);
            checkpoint->m_index = i;
            // The checkpoints are spread evenly over the sample indices, the first on sample 0 and
            // the last on the last sample, whatever their x. With 101 samples and six checkpoints
            // this gives 0, 20, 40, 60, 80 and 100. The std::max keeps a track of one checkpoint
            // from dividing by zero.
            checkpoint->m_linePoint[0] = (samples.getCount() - 1) * i / std::max(checkpoints - 1, 1);
        }
        // The capture lives to the end of the constructor, so whatever the state change logs stays
        // out of the test output.
        zvtest::LogCapture quiet;
        track->setState(Track::StateLoaded);
    }
    ~RaceTrack()
    {
        // The track goes first, since its checkpoints were made on these objects. Without the
        // explicit reset the unique_ptr would be destroyed after this body, with the objects
        // already released.
        track.reset();
        for (DummyObject* object : m_objects)
            object->release();
    }

    std::unique_ptr<Track> track = std::make_unique<Track>();
    // Holds the reference each object got from new; the destructor gives it back with release().
    std::vector<DummyObject*> m_objects;
};

// The handler with the game's answers chosen by the test, counting the session's steps.
class TestHandler : public StatsHandler {
public:
    // The track, the mode and the endurance state are borrowed: the test keeps them alive while
    // the handler uses them.
    Track* m_track = nullptr;
    IGameMode* m_mode = nullptr;
    EnduranceState* m_endurance = nullptr;
    bool m_online = false;
    // Tests fill this as a braced list: whether the track has a description, the track's id, its
    // leaderboard id (0 for none) and one further value.
    TrackInfoEntry m_info;
    // The three counters only grow. Tests that care about one step therefore remember the value
    // before it and compare the difference.
    int m_resets = 0;
    int m_starts = 0;
    int m_loads = 0;

protected:
    Track* runningTrack() const override { return m_track; }
    IGameMode* currentGameMode() const override { return m_mode; }
    EnduranceState* activeEndurance() const override
    {
        // An endurance state that is set but not active is reported as none, so a test can attach
        // one without turning the run into an endurance run.
        return m_endurance != nullptr && m_endurance->isActive() ? m_endurance : nullptr;
    }
    bool activeProfileOnline() const override { return m_online; }
    TrackInfoEntry runningTrackInfo() const override { return m_info; }
    void sessionReset() override { ++m_resets; }
    void sessionStart() override { ++m_starts; }
    // A reset does not take m_starts back, so once started this handler counts as started for the
    // rest of its life.
    bool sessionStarted() const override { return m_starts > 0; }
    // No record is fetched here. Tests that need a loaded score fill the handler's record
    // themselves and call scoreLoadCompleted().
    void startScoreLoad() override { ++m_loads; }
    void giveLevelReward(int32_t level) override { m_rewards.push_back(level); }

public:
    // The levels in the order they were given, so a test can check the sequence as well as the
    // set.
    std::vector<int32_t> m_rewards;
};

// Keeps the names the track hands the menus; asks the game's statistics handler for them.
class NameBoard : public GhostOpponentDirectory {
public:
    std::vector<std::string> names;
    std::vector<uint8_t> types;
    void showGhostNames(const GhostOpponentEntry* entries, int32_t count) override
    {
        // Each call replaces the board, so it shows what the last call handed over; a call with
        // count 0 leaves it empty.
        names.clear();
        types.clear();
        for (int32_t i = 0; i < count; ++i) {
            names.emplace_back(entries[i].name);
            types.push_back(entries[i].type);
        }
    }
};

// Split words of a run: split i (1-based) is base + i, in the halves of the words.
void fillSplits(uint64_t* words, int32_t base, int32_t count)
{
    // Split 1 goes to the low half of word 0, split 2 to its high half, split 3 to the low half of
    // word 1. The bits are ORed in, so the words must be zero before. The cast to uint32_t comes
    // before the widening so that a negative value could not spill its sign into the other half.
    for (int32_t i = 1; i <= count; ++i)
        words[(i - 1) / 2] |= static_cast<uint64_t>(static_cast<uint32_t>(base + i)) << (32 * ((i - 1) % 2));
}

// A documents folder of the test's own, the game object with its modes and the handler, and a
// track of six checkpoints.
class StatsHandlerTest : public testing::Test {
protected:
    // The members are built before this body runs, so the track already exists when the game
    // object is created. The modes are lent to the game, which keeps a plain pointer to them.
    StatsHandlerTest()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
    }
    // Takes back the pointers to things the game does not own before the game object is destroyed.
    // Handlers are locals of the test bodies and are gone by now, while the modes are a member and
    // still alive.
    ~StatsHandlerTest() override
    {
        m_game->m_pStatsHandler = nullptr;
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // The handler of the game, over the track, in the mode.
    std::unique_ptr<TestHandler> makeHandler(RaceTrack& race, int32_t mode = IGameMode::Standard)
    {
        zvtest::LogCapture quiet;
        // The caller owns the handler. The game gets a plain pointer, through which the track's
        // reset finds it, so the handler has to live as long as the test drives the track.
        auto handler = std::make_unique<TestHandler>();
        handler->m_track = race.track.get();
        handler->m_mode = m_modes.getGameMode(mode);
        // From here on the names of the ghosts land in m_names, where the tests read them.
        race.track->setGhostOpponentDirectory(&m_names);
        m_game->m_pStatsHandler = handler.get();
        return handler;
    }
    // rows friend rows, the player on row player (-1 none): ids 100 + i, names "F<i>", times
    // 10000 + 100 i, splits 1000 i + checkpoint.
    static void fillRows(StatsHandler& handler, int32_t rows, int32_t player)
    {
        FriendScores& scores = handler.getFriendScores();
        // The rows must be blank before they are filled, because fillSplits ORs its values into
        // the words.
        scores.clear();
        scores.rowCount = rows;
        scores.playerRow = player;
        for (int32_t i = 0; i < rows; ++i) {
            FriendScores::Row& row = scores.rows[i];
            // Worked through for row 5: id 105, name "F5", time 10500 and splits 5001 to 5004.
            // Each value tells which row it came from, so a test can recognise a run by its
            // numbers.
            row.id = 100 + static_cast<uint64_t>(i);
            snprintf(row.name, sizeof(row.name), "F%d", i);
            row.valid = true;
            row.time = 10000 + 100 * i;
            // Four splits suit the six-checkpoint track: checkpoint 0 is the start and checkpoint
            // 5 the finish, whose time is row.time, which leaves checkpoints 1 to 4.
            fillSplits(row.splits, 1000 * i, 4);
        }
    }

    // Declared first and so destroyed last: the folder is there for as long as the other members
    // exist.
    zvtest::DocumentsFolder m_documents{"stats-handler"};
    GameBase* m_game = nullptr;
    GameModeSupport m_modes;
    NameBoard m_names;
    // Declared after m_names and so destroyed before it; the track holds a pointer to that board.
    RaceTrack m_race{6};
};

// ---- Ghosts from the friends' rows ----

TEST_F(StatsHandlerTest, GhostModesChooseTheirRows)
{
    // The spread of mode 4 fits steps of a quarter of the rows in question. With the player on row
    // 12 there are twelve rows above, giving 0, 3, 6, 9 and then 11, the row just above the
    // player. Without a player all 20 rows count: 0, 5, 10, 15 and the last, 19. A comparison
    // friend above the player takes the place of the nearest chosen row, so row 5 replaces 6; one
    // below the player changes nothing.
    struct Case {
        const char* what;
        int32_t mode;
        int32_t rows;
        int32_t player;
        uint64_t ghostFriend;
        uint64_t comparisonFriend;
        std::vector<int32_t> expected;
        bool single;
    } cases[] = {
        {"mode 2, player on row 0: the player's own run", 2, 8, 0, 0, 0, {0}, true},
        {"mode 2: the row above the player", 2, 8, 5, 0, 0, {4}, true},
        {"mode 2 without a player row: the last row", 2, 8, -1, 0, 0, {7}, true},
        {"mode 3: the ghost friend's row", 3, 8, 2, 106, 0, {6}, true},
        {"mode 3, the friend has no row", 3, 8, 2, 999, 0, {}, false},
        {"mode 4, 20 rows, player 12", 4, 20, 12, 0, 0, {0, 3, 6, 9, 11}, false},
        {"mode 4, comparison friend above the player", 4, 20, 12, 0, 105, {0, 3, 5, 9, 11}, false},
        {"mode 4, comparison friend below the player", 4, 20, 12, 0, 115, {0, 3, 6, 9, 11}, false},
        {"mode 4 without a player row", 4, 20, -1, 0, 0, {0, 5, 10, 15, 19}, false},
        {"mode 4, player in the first five", 4, 20, 3, 0, 0, {0, 1, 2, 3}, false},
        {"mode 4, fewer than five rows", 4, 3, 1, 0, 0, {0, 1}, false},
        {"mode 4, fewer than five rows, no player", 4, 3, -1, 0, 0, {0, 1, 2}, false},
        {"mode 1: the player's row", 1, 8, 4, 0, 0, {4}, true},
        {"mode 1 without a player row", 1, 8, -1, 0, 0, {}, false},
        {"mode 5: the comparison friend's row", 5, 8, 2, 0, 107, {7}, true},
        {"mode 5 without a comparison friend", 5, 8, 2, 0, 0, {}, false},
    };
    auto handler = makeHandler(m_race);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillRows(*handler, c.rows, c.player);
        // One handler serves all the cases, so the mode and both friends are set each time, even
        // to 0. Otherwise a friend would carry over from the case before.
        handler->setGhostMode(c.mode);
        handler->setGhostFriend(c.ghostFriend);
        handler->setComparisonFriend(c.comparisonFriend);
        zvtest::LogCapture log;
        handler->prepareGhost();
        const std::string text = log.finish();
        std::vector<int32_t> rows;
        for (int32_t i = 0; i < handler->getGhostCount(); ++i)
            rows.push_back(handler->getGhostRow(i));
        // Comparing the whole vectors checks the number of ghosts and their order along with the
        // rows.
        EXPECT_EQ(rows, c.expected);
        EXPECT_EQ(handler->isSingleGhost(), c.single);
        EXPECT_EQ(m_race.track->getActiveGhostCount(), static_cast<int32_t>(c.expected.size()));
        // The message is expected exactly once when no row was chosen and not at all when there
        // are ghosts.
        EXPECT_EQ(zvtest::countInLog(text, "prepareGhost, disableGhost() \n"), c.expected.empty() ? 1 : 0);
        // Each ghost is its row's run, and the menus get its row's name.
        std::vector<std::string> names;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const BikeMovementRecord& ghost = handler->getGhosts()[i];
            // An assertion that stops the test, because back() and front() on an empty list would
            // be undefined.
            ASSERT_FALSE(ghost.m_intervals.empty());
            // The last interval ends at the row's finish time and the first at its split 1. For
            // row 4 these are 10400 and 4001.
            EXPECT_EQ(ghost.m_intervals.back().m_endTime, 10000 + 100 * c.expected[i]);
            EXPECT_EQ(ghost.m_intervals.front().m_endTime, 1000 * c.expected[i] + 1);
            names.push_back("F" + std::to_string(c.expected[i]));
        }
        EXPECT_EQ(m_names.names, names);
    }
}

// With the player on row 3 the spread takes rows 0 to 3, so ghost places and row numbers agree
// here: friend 102 is row 2 and therefore place 2.
TEST_F(StatsHandlerTest, TheGhostFriendIsTheTracksChosenOpponent)
{
    auto handler = makeHandler(m_race);
    fillRows(*handler, 8, 3);
    handler->setGhostMode(StatsHandler::GhostSpread);
    handler->setGhostFriend(102);
    handler->prepareGhost();
    // Stops the test if the board has fewer entries, since the next lines index into it.
    ASSERT_EQ(m_names.types.size(), 4u);
    EXPECT_EQ(m_names.types[2], GhostOpponentEntry::TypeRival);
    EXPECT_EQ(m_names.types[1], GhostOpponentEntry::TypeOther);
    EXPECT_EQ(handler->getGhostOpponentId(2), 102u);
    // There are four ghosts, so place 9 is out of range; the name then falls back to row 0 instead
    // of failing.
    EXPECT_EQ(handler->getGhostOpponentName(9), "F0") << "past the ghosts: the first friend row";
}

// The rows and the player are such that the standard mode would give a ghost, so the mode is what
// makes the count zero. The log has no prepareGhost line at all, not even the one about disabling,
// so the call leaves before it chooses.
TEST_F(StatsHandlerTest, OnlyStandardModesGetGhostsFromTheRows)
{
    auto handler = makeHandler(m_race, IGameMode::SuperCross);
    fillRows(*handler, 8, 3);
    handler->setGhostMode(StatsHandler::GhostOwn);
    zvtest::LogCapture log;
    handler->prepareGhost();
    EXPECT_EQ(handler->getGhostCount(), 0);
    EXPECT_EQ(log.finish().find("prepareGhost"), std::string::npos);
}

TEST_F(StatsHandlerTest, SkillGameFriendRowsSpreadTowardsThePlayer)
{
    // At most ten rows are shown. With the player on row 30 the list holds row 0, the player's own
    // row, and between them steps of three counted back from row 29: 26, 23 and so on to 8. A
    // comparison friend on row 9 replaces 8, the nearest. A player on row 5, or none, leaves
    // simply the first ten.
    struct Case {
        const char* what;
        int32_t rows;
        int32_t player;
        uint64_t comparisonFriend;
        std::vector<int32_t> expected;
    } cases[] = {
        {"8 rows: all", 8, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"player on row 5 of 40", 40, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"no player row", 40, -1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"player on row 30", 40, 30, 0, {0, 8, 11, 14, 17, 20, 23, 26, 29, 30}},
        {"comparison friend on row 9", 40, 30, 109, {0, 9, 11, 14, 17, 20, 23, 26, 29, 30}},
        {"comparison friend below the player", 40, 30, 135, {0, 8, 11, 14, 17, 20, 23, 26, 29, 30}},
    };
    auto handler = makeHandler(m_race, IGameMode::SkillGame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillRows(*handler, c.rows, c.player);
        handler->setComparisonFriend(c.comparisonFriend);
        zvtest::LogCapture log;
        handler->prepareFriendScores();
        // The number logged is that of all the rows, 40 in most cases, and not the ten that are
        // shown.
        EXPECT_NE(log.finish().find("prepare friend scores " + std::to_string(c.rows) + "\n"), std::string::npos);
        std::vector<int32_t> shown;
        for (int32_t place = 0; place < handler->getShownFriendCount(); ++place)
            shown.push_back(handler->getShownFriendRow(place));
        EXPECT_EQ(shown, c.expected);
    }
    // The getter is static, so the choice is read without a handler. 135 is the friend set by the
    // last case, kept although that friend's row was not among those shown.
    EXPECT_EQ(StatsHandler::getSelectedComparisonFriend(), 135u) << "kept for the leaderboard translator";
}

// ---- Reference splits ----

TEST_F(StatsHandlerTest, SplitTimesComeFromTheReferenceRunInOrder)
{
    // Checkpoints run from 0 to 20 here and from 0 to 22 on the longer track, so checkpoint 20 is
    // the finish on one and an ordinary checkpoint on the other.
    RaceTrack finishAt20(21);
    RaceTrack longer(23);
    auto handler = makeHandler(finishAt20);
    // This is a reference to the handler's own record: each write below is seen by the next
    // getSplitTime() without any further call.
    StatsRecord& loaded = handler->getLoadedRecord();
    auto split = [&](int32_t checkpoint) { return handler->getSplitTime(checkpoint); };

    // Twenty splits, 501 to 520, fill ten words. The value 520 for checkpoint 20 is stored on
    // purpose, since neither track may return it: one answers with the finish time, the other with
    // 0.
    fillSplits(loaded.splits, 500, 20);
    loaded.time = 77000;
    EXPECT_EQ(split(1), 0) << "nothing loaded";
    loaded.loaded = 1;
    EXPECT_EQ(split(1), 501);
    EXPECT_EQ(split(2), 502) << "the high half of the first word";
    EXPECT_EQ(split(19), 519);
    EXPECT_EQ(split(0), 0);
    EXPECT_EQ(split(20), 77000) << "the last checkpoint: the finish time";
    EXPECT_EQ(split(21), 0);
    // Sets the top ten bits of the high half of word 1, which belongs to split 4: (4 - 1) / 2 is
    // word 1 and 3 % 2 is the high half. The result must stay 504.
    loaded.splits[1] |= 0xFFC00000ull << 32;
    EXPECT_EQ(split(4), 504) << "a split is the low 22 bits of its half";

    // A single ghost from a friend row is the reference run.
    fillRows(*handler, 8, 5);
    // The player is on row 5, so the single ghost is row 4, with split 1 at 4001 and a finish time
    // of 10400.
    handler->setGhostMode(StatsHandler::GhostAbove);
    handler->prepareGhost();
    // The loaded record is marked as present too, so both sources are available and the check
    // shows that the single ghost wins.
    loaded.loaded = 1;
    EXPECT_EQ(split(1), 4001);
    EXPECT_EQ(split(20), 10400);
    // Several ghosts: the loaded record again.
    handler->setGhostMode(StatsHandler::GhostSpread);
    handler->prepareGhost();
    EXPECT_EQ(split(1), 501);

    // Checkpoint 20 of a longer track has no split.
    handler->m_track = longer.track.get();
    // The words still hold 520 for this checkpoint, but splits are answered up to checkpoint 19;
    // beyond that just the finish has a time.
    EXPECT_EQ(split(20), 0);
    EXPECT_EQ(split(22), 77000);

    // Offline competition is a reference run too; a replay has none.
    loaded.loaded = 0;
    EXPECT_EQ(split(3), 0);
    handler->m_track = finishAt20.track.get();
    // Leaderboard 0 means there is no leaderboard for this track, and the start below is a replay.
    handler->m_info = {true, 1, 0, 0};
    {
        zvtest::LogCapture quiet;
        handler->startTrack(true);
    }
    EXPECT_TRUE(handler->isReplayMode());
    // Checkpoint 20 is the finish of this track again and returned a finish time earlier; with the
    // replay started it returns 0.
    EXPECT_EQ(split(20), 0);
}

// ---- Offline competition ----

class TestProfile : public kz::system::Profile {
public:
    TestProfile() : Profile(nullptr) {}
    uint32_t getIndex() const override { return 0; }
    // This id and the name below come back later as the ghost's opponent id and name, so the test
    // can tell that they were stored with the row.
    uint64_t getId() const override { return 42; }
    uint64_t getOnlineId() const override { return 0; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return false; }
    kz::String getName() const override { return kz::String("Rider Seven"); }
};

class ScoresOfProfile : public LocalSessionScores {
public:
    TestProfile profile;

protected:
    // Points at this object's own member, so the pointer is good for as long as the score object
    // lives.
    const kz::system::Profile* getActiveProfile() const override { return &profile; }
};

TEST_F(StatsHandlerTest, OfflineCompetitionRacesTheBestLocalRun)
{
    // The score file: leaderboard 7 holds a best row with its splits.
    {
        // The score object ends with this block, before the handler is made. The run can therefore
        // reach the handler only through the file in the test's documents folder.
        ScoresOfProfile scores;
        std::vector<SplitPair> run(LocalSessionScores::kStandardPairCount);
        // A pair holds two neighbouring splits: 1500 and 3100 are checkpoints 1 and 2, 4700 is
        // checkpoint 3. The 0 for checkpoint 4 means that no time was kept there.
        run[0] = {1500, 3100};
        run[1] = {4700, 0};
        const SplitPair noEnd;
        zvtest::LogCapture quiet;
        // The score packs 3 faults and a time of 61000, both better when lower. The same two
        // numbers are expected in the loaded record after the start.
        ASSERT_EQ(scores.addScore(7, packScoreValue(3, score_value::Direction::LowerIsBetter, 61000,
                                                    score_value::Direction::LowerIsBetter),
                                  run.data(), noEnd),
                  1);
    }
    auto handler = makeHandler(m_race);
    // Leaderboard 7 is the one the row was stored under; the lookup goes by this id and not by
    // track id 12.
    handler->m_info = {true, 12, 7, 0};
    zvtest::LogCapture log;
    handler->startTrack(false);
    const std::string text = log.finish();
    // The profile is not online, so no session is begun, and the local run takes over as the
    // reference.
    EXPECT_NE(text.find("init session failed, no active profile\n"), std::string::npos);
    // The message belongs to the case without a ghost, so its absence shows that one was built.
    EXPECT_EQ(text.find("prepareOfflineGhost"), std::string::npos);
    EXPECT_TRUE(handler->isOfflineCompetition());
    EXPECT_FALSE(handler->isSessionInitedFlag());
    EXPECT_EQ(handler->getLoadedRecord().faults, 3);
    EXPECT_EQ(handler->getLoadedRecord().time, 61000);
    EXPECT_STREQ(handler->getOpponentName(), "Rider Seven");
    EXPECT_EQ(handler->getSplitTime(1), 1500);
    EXPECT_EQ(handler->getSplitTime(3), 4700);
    // Checkpoint 5 is the last of six, so it answers with the finish time and not with a split.
    EXPECT_EQ(handler->getSplitTime(5), 61000);
    // The run is the track's one ghost, named after the row's player.
    ASSERT_EQ(m_race.track->getActiveGhostCount(), 1);
    EXPECT_EQ(m_race.track->getGhostRecords(), handler->getGhosts());
    // The intervals end at 1500, 3100, 4700 and 61000. The zero split of checkpoint 4 adds no
    // interval, which is why there are four and not five.
    EXPECT_EQ(handler->getGhosts()[0].m_intervals.size(), 4u) << "the start, three passed checkpoints and the finish";
    EXPECT_EQ(handler->getGhosts()[0].m_intervals.back().m_endTime, 61000);
    EXPECT_EQ(m_names.names, std::vector<std::string>{"Rider Seven"});
    EXPECT_EQ(handler->getGhostOpponentId(0), 42u);
    EXPECT_EQ(m_names.types, std::vector<uint8_t>{GhostOpponentEntry::TypeOther});

    // The skill game races without a ghost.
    handler->m_mode = m_modes.getGameMode(IGameMode::SkillGame);
    // The skill game loses just the ghost. The local run stays loaded as the reference, so
    // isOfflineCompetition() is still true.
    zvtest::LogCapture skill;
    handler->startTrack(false);
    EXPECT_NE(skill.finish().find("prepareOfflineGhost, disableGhost() \n"), std::string::npos);
    EXPECT_TRUE(handler->isOfflineCompetition());
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);

    // A leaderboard without local rows has no reference run.
    handler->m_mode = m_modes.getGameMode(IGameMode::Standard);
    // The file has rows for leaderboard 7 alone. The checks also show that the run loaded by the
    // earlier start does not linger: the split of checkpoint 1 is back to 0.
    handler->m_info.leaderboardId = 8;
    zvtest::LogCapture none;
    handler->startTrack(false);
    EXPECT_NE(none.finish().find("prepareOfflineGhost, disableGhost() \n"), std::string::npos);
    EXPECT_FALSE(handler->isOfflineCompetition());
    EXPECT_EQ(handler->getSplitTime(1), 0);
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);

    // Before the track's graphics load nothing is prepared.
    handler->m_info.leaderboardId = 7;
    {
        zvtest::LogCapture quiet;
        // Leaderboard 7 has a stored run and the mode is standard again, so the track's state is
        // the one thing that can stop the preparation.
        m_race.track->setState(Track::StateLoading);
        handler->startTrack(false);
    }
    EXPECT_FALSE(handler->isOfflineCompetition());
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);
}

// ---- Start and exit of a run ----

TEST_F(StatsHandlerTest, AReplayStartDropsTheLoadedRunAndNothingMore)
{
    auto handler = makeHandler(m_race);
    // Profile, description and leaderboard are all set as for a real run. If no session starts,
    // the replay argument is the reason.
    handler->m_online = true;
    handler->m_info = {true, 12, 7, 0};
    fillRows(*handler, 8, 5);
    handler->getLoadedRecord().loaded = 1;
    handler->setGhostMode(StatsHandler::GhostSpread);
    handler->prepareGhost();
    // Makes sure there are ghosts to drop; without them the later check for zero would prove
    // nothing.
    ASSERT_GT(m_race.track->getActiveGhostCount(), 0);
    zvtest::LogCapture log;
    handler->startTrack(true);
    const std::string text = log.finish();
    EXPECT_EQ(handler->getLoadedRecord().loaded, 0);
    EXPECT_EQ(handler->getFriendScores().rowCount, 0);
    EXPECT_EQ(handler->getGhostCount(), 0);
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);
    EXPECT_EQ(handler->m_starts, 0);
    EXPECT_EQ(handler->m_resets, 0);
    EXPECT_EQ(text.find("init session"), std::string::npos);
    EXPECT_FALSE(handler->isCountPlaytime());
    // The leaderboard id is taken over for a replay as well, although nothing is loaded from it.
    EXPECT_EQ(handler->getLeaderboardId(), 7);
}

TEST_F(StatsHandlerTest, EnteringAGameTrackStartsTheSession)
{
    auto handler = makeHandler(m_race);
    handler->m_info = {true, 12, 7, 0};
    // The track reference carries the track's id in its upper 16 bits. The low half is 0 for this
    // game track, while the user track further down has id 3 and the low bit set.
    const uint32_t gameTrack = 12u << 16;
    fillRows(*handler, 8, 5);
    handler->getLoadedRecord().loaded = 1;
    handler->setGhostMode(StatsHandler::GhostOwn);
    handler->prepareGhost();
    // Confirms that a ghost is active before the entry, so that its removal can be seen.
    ASSERT_EQ(m_race.track->getActiveGhostCount(), 1);

    // The first entry is made offline: the session cannot start, yet the old record, the friend
    // rows and the ghosts are dropped all the same.
    zvtest::LogCapture offline;
    handler->enterInGame(gameTrack);
    EXPECT_NE(offline.finish().find("init session failed, no active profile\n"), std::string::npos);
    EXPECT_EQ(handler->getLoadedRecord().loaded, 0);
    EXPECT_EQ(handler->getFriendScores().rowCount, 0);
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);
    EXPECT_FALSE(handler->isSessionInitedFlag());

    handler->m_online = true;
    zvtest::LogCapture online;
    handler->enterInGame(gameTrack);
    EXPECT_NE(online.finish().find("init session\n"), std::string::npos);
    EXPECT_TRUE(handler->isSessionInitedFlag());
    EXPECT_EQ(handler->m_starts, 1);
    // The session's start is followed by the score load.
    {
        zvtest::LogCapture quiet;
        // The first argument is the state entered and the second the state left. Entering
        // StateGameStarted is what triggers the load.
        handler->onStateMachineEvent(StatsHandler::StateGameStarted, 5);
    }
    EXPECT_EQ(handler->m_loads, 1);
    // An inited session is not started again by the track's reset.
    {
        zvtest::LogCapture quiet;
        // The track's reset follows its entry in a game, so startTrack() arrives with the session
        // already inited. A second start here would raise m_starts to 2.
        handler->startTrack(false);
    }
    EXPECT_EQ(handler->m_starts, 1);
    EXPECT_TRUE(handler->isCountPlaytime());

    // A user track only logs its entry.
    m_race.track->setTrackReference(true, 3);
    zvtest::LogCapture user;
    handler->enterInGame((3u << 16) | 1u);
    const std::string text = user.finish();
    EXPECT_NE(text.find("UserTrack enterred\n"), std::string::npos);
    EXPECT_EQ(text.find("init session"), std::string::npos);
    // The count stays at 1, the start of the game track, so the user track added none.
    EXPECT_EQ(handler->m_starts, 1);
}

// The help message of a run stays for the menus through a replay's start; a new run of a track
// with a description and no leaderboard clears it, a leaderboard track's or one without a
// description keeps it (only a new message or a profile change replaces it there).
TEST_F(StatsHandlerTest, ANewRunOfATrackWithoutALeaderboardClearsTheTutorialMessage)
{
    struct Case {
        const char* name;
        bool replay;
        bool described;
        uint8_t leaderboard;
        bool cleared;
    } cases[] = {
        {"new run, no leaderboard", false, true, 0, true},
        {"replay, no leaderboard", true, true, 0, false},
        {"new run, leaderboard", false, true, 7, false},
        {"new run, no description", false, false, 0, false},
    };
    // Reached by the handler through the game object, so it has to be set there before the first
    // start.
    TutorialHandler help;
    m_game->m_pTutorialHandler = &help;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new handler, while the tutorial handler is shared and is reset at the
        // end of the loop.
        auto handler = makeHandler(m_race);
        handler->m_info = {c.described, 12, c.leaderboard, 3};
        help.showMessage(4);
        ASSERT_EQ(help.getCurrentMessage(), 4);
        zvtest::LogCapture quiet;
        handler->startTrack(c.replay);
        // -1 stands for no current message. In the cases that keep it, the number shown before the
        // start is still there.
        EXPECT_EQ(help.getCurrentMessage(), c.cleared ? -1 : 4);
        EXPECT_TRUE(help.isMessageOpen()) << "the dialog that is open stays so";
        help.reset();
    }
    // The tutorial handler is a local of this test and is gone before the fixture takes down the
    // game object, so the pointer must not stay behind.
    m_game->m_pTutorialHandler = nullptr;
}

TEST_F(StatsHandlerTest, ExitingResetsTheSessionAndCountsThePlaytimeOnce)
{
    auto handler = makeHandler(m_race);
    handler->m_online = true;
    handler->m_info = {true, 12, 7, 0};
    zvtest::LogCapture log;
    handler->startTrack(false);
    ASSERT_TRUE(handler->isSessionInitedFlag());
    // Taken after the start, so that resets made by startTrack() itself do not enter the
    // comparison.
    const int resets = handler->m_resets;
    handler->exitInGame();
    // The second exit shows the difference between the two steps: the playtime is logged once,
    // because counting is switched off by then, while the session is reset each time, hence resets
    // + 2.
    handler->exitInGame();
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Current playtime on exit"), 1);
    EXPECT_FALSE(handler->isSessionInitedFlag());
    EXPECT_FALSE(handler->isCountPlaytime());
    EXPECT_EQ(handler->m_resets, resets + 2);
}

// Leaving a catalogue track records where the run was left (exit path 0): a standard run at its
// bike's checkpoint, a special mode at its information entry's id and checkpoint 0; nothing for a
// standard run with no checkpoint, a special mode without an entry, or a user track.
TEST_F(StatsHandlerTest, LeavingATrackRecordsWhereTheRunWasLeft)
{
    DelayedOperationQueue queue;
    m_game->m_pDelayedOperationQueue = &queue;
    SharingManager sharing(nullptr, nullptr);
    m_game->m_pSharingManager = &sharing;
    Track& track = *m_race.track;
    // The modes read the game's track.
    m_game->m_pTrack = &track;
    // The track owns its bike.
    auto* bike = new Bike(track, 0);
    // The bike is handed over to the track, so the test does not delete it.
    TrackTestAccess::addLocalBike(track, bike);
    bike->setFaults(3);
    // An empty values list means that no operation may be queued. Otherwise the values are the
    // exit path, the track's id, the checkpoint, the score value and the bike's id, in that order.
    struct Case {
        const char* what;
        int32_t mode;
        bool info;
        int32_t checkpoint;
        bool userTrack;
        std::vector<int32_t> values;
    };
    // Asked of the mode itself instead of written as a number, and only after the game's track is
    // set, because the modes read that track.
    const int32_t superCrossValue = m_modes.getGameMode(IGameMode::SuperCross)->getScoreValue(0);
    // The table is built at run time, after the bike, since it needs the bike's id and the value
    // above. Ids 40 and 12 differ so that the source shows: 40 is the track's own identity, 12
    // comes from the information entry.
    const std::vector<Case> cases = {
        {"standard at checkpoint 3", IGameMode::Standard, false, 3, false, {0, 40, 3, 3, bike->getBikeId()}},
        {"standard without a checkpoint", IGameMode::Standard, true, -1, false, {}},
        {"supercross with an entry",
         IGameMode::SuperCross,
         true,
         3,
         false,
         {0, 12, 0, superCrossValue, bike->getBikeId()}},
        {"skill game without an entry", IGameMode::SkillGame, false, 3, false, {}},
        {"user track", IGameMode::Standard, true, 3, true, {}},
    };
    for (const Case& c : cases) {
        auto handler = makeHandler(m_race, c.mode);
        handler->m_info = {c.info, 12, 7, 0};
        TrackTestAccess::setTrackIdentity(track, 40, c.userTrack);
        // A checkpoint of -1 becomes a null node, the state of a bike that has passed no
        // checkpoint.
        bike->setCheckpoint(c.checkpoint >= 0 ? track.getCheckpointNodeAt(c.checkpoint) : nullptr);
        {
            zvtest::LogCapture quiet;
            handler->exitInGame();
        }
        if (c.values.empty()) {
            EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 0u) << c.what;
            continue;
        }
        // Stops the test when nothing was queued, because the record is read from place 0 right
        // after.
        ASSERT_EQ(queue.getCount(DOTelemetry::kRow), 1u) << c.what;
        const auto* record = static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 0));
        EXPECT_EQ(record->m_kind, 5u) << c.what;
        // All the values are compared: those past the end of the expected list must be 0.
        for (int i = 0; i < DOTelemetry::kValueCount; ++i)
            EXPECT_EQ(static_cast<int32_t>(record->m_values[i]),
                      i < static_cast<int>(c.values.size()) ? c.values[i] : 0)
                << c.what << " value " << i;
        // Empties the row, so that the next case counts its own operation from zero.
        queue.processRow(DOTelemetry::kRow);
    }
    bike->setCheckpoint(nullptr);
    // The queue and the sharing manager are locals of this test, so the game must let go of them
    // before they are destroyed.
    m_game->m_pTrack = nullptr;
    m_game->m_pSharingManager = nullptr;
    m_game->m_pDelayedOperationQueue = nullptr;
}

TEST_F(StatsHandlerTest, TheTracksResetStartsTheTrackWithItsReplayBit)
{
    // The services and the physics are declared before the resets and live to the end of the test,
    // so they are in place for both.
    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    TrackTestAccess::makeSceneObjectTable(*m_race.track, 4096.0f);
    auto handler = makeHandler(m_race);
    handler->m_info = {true, 12, 7, 0};
    zvtest::LogCapture log;
    // The test does not call startTrack(); the track finds the handler through the game object and
    // passes its replay bit on. The second reset, without the bit, has to turn the replay mode off
    // again.
    m_race.track->reset(Track::ResetReplay, nullptr);
    EXPECT_TRUE(handler->isReplayMode());
    EXPECT_FALSE(handler->isCountPlaytime());
    m_race.track->reset(0, nullptr);
    EXPECT_FALSE(handler->isReplayMode());
    EXPECT_TRUE(handler->isCountPlaytime());
    EXPECT_EQ(zvtest::countInLog(log.finish(), "UIR Record mode 0\n"), 2);
}

// ---- The statistics session's events ----

TEST_F(StatsHandlerTest, SessionErrorsResetOrEndTheSession)
{
    // Type 53 is the error message, and its code decides what happens. Codes 2, 3 and 5 reset the
    // session and end it, 7 ends it without a reset, and 9 is logged with the session kept. With
    // another type the code has no effect, as the rows with code 3 show. The lowest number is
    // tried because subtracting a base from INT32_MIN would overflow.
    struct Case {
        const char* what;
        int32_t type;
        uint32_t code;
        const char* line;
        bool resets;
        bool staysInited;
    } cases[] = {
        {"create failed acts as a failed start", 53, 2, "Session create failed\n", true, false},
        {"start failed", 53, 3, "Game session error 3 occured\n", true, false},
        {"join failed", 53, 5, "Game session error 5 occured\n", true, false},
        {"end failed", 53, 7, "Game session error 7 occured\n", false, false},
        {"another error", 53, 9, "Unhandled error (9) in single player session\n", false, true},
        {"the error is named", 53, 9, "Game session event 'MessageTypeError' occured\n", false, true},
        {"not an error", 40, 3, "Game session event 'MessageTypeUserLeft' occured\n", false, true},
        {"below the wire base", 12, 3, "Game session event '<invalid>' occured\n", false, true},
        {"the lowest number", INT32_MIN, 3, "Game session event '<invalid>' occured\n", false, true},
        {"past the last type", 200, 3, "Game session event '<invalid>' occured\n", false, true},
    };
    auto handler = makeHandler(m_race);
    handler->m_online = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            zvtest::LogCapture quiet;
            // Called for every case, since the errors before may have cleared the flag; the
            // assertion below makes sure the case begins with an inited session.
            handler->initSession();
        }
        ASSERT_TRUE(handler->isSessionInitedFlag());
        // Read after initSession(), so that only resets caused by the event count.
        const int resets = handler->m_resets;
        zvtest::LogCapture log;
        handler->onGameSessionEvent(c.type, c.code);
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
        EXPECT_EQ(handler->m_resets, resets + (c.resets ? 1 : 0));
        EXPECT_EQ(handler->isSessionInitedFlag(), c.staysInited);
    }
    zvtest::LogCapture log;
    handler->onStateMachineEvent(StatsHandler::StateGameEnded, StatsHandler::StateGameStarted);
    EXPECT_NE(log.finish().find("next state 7 (from 6)\n"), std::string::npos);
    // Entering StateGameEnded loads nothing, and none of the errors above did either, so the
    // counter is still at zero.
    EXPECT_EQ(handler->m_loads, 0);
}

TEST_F(StatsHandlerTest, ALoadedScoreBringsTheGhosts)
{
    auto handler = makeHandler(m_race);
    fillRows(*handler, 8, 5);
    handler->getLoadedRecord().loaded = 1;
    handler->getLoadedRecord().firstTotal.total = 1234;
    handler->getLoadedRecord().secondTotal.total = 5678;
    handler->setGhostMode(StatsHandler::GhostAbove);
    zvtest::LogCapture log;
    // Called directly in place of a finished load. The record and rows are already filled, so the
    // call has what it needs to choose the ghost: the player is on row 5, and the row above is 4.
    handler->scoreLoadCompleted(true);
    EXPECT_NE(log.finish().find("old score loaded overall 1234, DLC 5678\n"), std::string::npos);
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 1);
    EXPECT_EQ(handler->getGhostRow(0), 4);
}

TEST_F(StatsHandlerTest, AnEnduranceRunKeepsItsComparisonAcrossLegs)
{
    auto handler = makeHandler(m_race);
    handler->m_info = {true, 12, 7, 0};
    EnduranceState endurance;
    // An event of three legs. The handler sees it through activeEndurance(), which returns it only
    // while it is active.
    EnduranceStateTestAccess::begin(endurance, 3);
    handler->m_endurance = &endurance;

    // The stored run of the event arrives in the split words; the endurance state compares with it.
    EnduranceState stored;
    EnduranceStateTestAccess::begin(stored, 3);
    // The three legs add up to what the record gets below: 2 + 1 + 0 makes 3 faults, and 30000 +
    // 31000 + 32000 makes a time of 93000.
    EnduranceStateTestAccess::completeLeg(stored, 2, 30000);
    EnduranceStateTestAccess::completeLeg(stored, 1, 31000);
    EnduranceStateTestAccess::completeLeg(stored, 0, 32000);
    uint8_t buffer[EnduranceState::kBufferSize] = {};
    stored.compressToCPResultBuffer(buffer, 3);
    StatsRecord& loaded = handler->getLoadedRecord();
    // Packs the bytes eight to a word, the lowest byte first: byte 0 goes to bits 0 to 7 of word 0
    // and byte 9 to bits 8 to 15 of word 1. Shifting makes the layout independent of the machine's
    // byte order. The words are expected to be zero before.
    for (int i = 0; i < EnduranceState::kBufferSize; ++i)
        loaded.splits[i / 8] |= static_cast<uint64_t>(buffer[i]) << (8 * (i % 8));
    loaded.time = 93000;
    loaded.faults = 3;
    loaded.loaded = 1;
    // Beside the ghost check, the rows serve the end of the test, where all eight must have
    // survived the entry into the next leg.
    fillRows(*handler, 8, 5);
    zvtest::LogCapture log;
    handler->scoreLoadCompleted(true);
    EXPECT_TRUE(endurance.hasComparison());
    EXPECT_EQ(handler->getGhostCount(), 0) << "no ghosts in an endurance run";

    // Entering the next leg keeps the loaded run and starts no session.
    EnduranceStateTestAccess::completeLeg(endurance, 0, 29000);
    // The same call drops the loaded run and the rows in an ordinary run. Here the active
    // endurance state keeps both.
    handler->enterInGame(12u << 16);
    EXPECT_EQ(handler->getLoadedRecord().loaded, 1);
    EXPECT_EQ(handler->getFriendScores().rowCount, 8);
    EXPECT_EQ(log.finish().find("init session"), std::string::npos);
}

TEST_F(StatsHandlerTest, EveryWholeLevelReachedIsRewardedOnce)
{
    // The rewarded levels are the whole numbers above the previous value, up to and including the
    // next one. From 2.5 to 5.2 these are 3, 4 and 5; from 3.9 to 4.0 it is 4. From -0.5 level 0
    // is passed too, but rewards start at 1. A value that is no number, or too large for a level,
    // gives nothing.
    struct Case {
        const char* what;
        double previous;
        double next;
        std::vector<int32_t> levels;
    } cases[] = {
        {"within a level", 2.1, 2.9, {}},
        {"three levels up", 2.5, 5.2, {3, 4, 5}},
        {"exactly reaching a level", 3.9, 4.0, {4}},
        {"from below zero", -0.5, 1.5, {1}},
        {"not a number", std::nan(""), 4.0, {}},
        {"beyond any level", 1.0, 1e300, {}},
        {"downwards", 6.0, 2.0, {}},
    };
    auto handler = makeHandler(m_race);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler is shared by the cases and appends its rewards, so the list is emptied
        // first.
        handler->m_rewards.clear();
        zvtest::LogCapture quiet;
        handler->onRankingUpdated(c.previous, c.next);
        EXPECT_EQ(handler->m_rewards, c.levels);
    }
}

// A rated online game through the real ranking client: the local player beats two rivals, and the
// levels its total experience crosses are rewarded by the handler that listens to the client.
// A total that never came from the profile rewards nothing, and a handler that goes leaves the
// client without a listener.
TEST_F(StatsHandlerTest, TheRankingClientsExperienceChangeRewardsTheLevelsCrossed)
{
    // Keeps the records instead of handing them to a back end.
    class KeptStatsSession : public kz::online::GameSession {
    public:
        using GameSession::GameSession;
        void completeStatsUpdate(const void*) override {}
    };
    using S = kz::online::GameSessionSettings;
    struct Case {
        const char* what;
        bool fromProfile;
        double total;
    } const cases[] = {
        {"a total from the profile", true, 2.95},
        {"a total the profile never gave", false, 2.95},
    };
    kz::online::RankingClient client;
    // Must come before the handler is made, because the handler registers itself as the client's
    // listener in its construction.
    kz::online::RankingClient::setInstance(&client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto handler = makeHandler(m_race);
        ASSERT_NE(client.getEventListener(), nullptr) << "the handler listens as it is made";
        S settings;
        settings.m_type.set(kz::online::GameSession::TypeGlobal);
        settings.setOption(S::OptionMaxNumPlayers, 8);
        settings.setOption(S::OptionMode, 1);
        settings.setFlag(S::FlagIsHost, true);
        KeptStatsSession session(settings);
        session.setHost(true);
        kz::online::User player(0x501, 0, kz::String("host"), nullptr);
        // 2.95 lies just below a level, so a small gain crosses 3 and stays clear of 4.
        player.m_rating.m_totalXP = kz::online::XPValue(c.total);
        // The flag is the one difference between the two cases; the total itself is the same.
        if (c.fromProfile)
            player.m_statsFlags |= kz::online::User::kFlagTotalXPLoaded;
        zvtest::LogCapture quiet;
        // The local player takes slot 0, which leaves slots 1 and 2 for the rivals added in the
        // loop.
        ASSERT_EQ(session.joinLocalUser(&player, -1), 0);
        session.setJoinComplete(0);
        for (uint32_t i = 1; i < 3; ++i) {
            kz::online::MemberRecord rival;
            rival.m_id = i;
            rival.m_flags = kz::online::GameSession::Member::FlagRemote;
            rival.m_state = kz::online::GameSession::kMemberJoined;
            rival.m_user.m_id = 0x500 + i;
            rival.m_user.m_name = ("rival" + std::to_string(i)).c_str();
            // The call returns the slot it used. It has to equal i, because the ranking below
            // addresses its members by slot.
            ASSERT_EQ(session.addRemoteMember(rival), static_cast<int32_t>(i));
            session.getSlot(static_cast<int>(i)).m_state = kz::online::GameSession::kMemberJoined;
        }
        kz::online::RankingSession& ranking = session.getRanking();
        for (uint32_t i = 0; i < 3; ++i) {
            ranking.addMember(i);
            // The times are 60000, 70000 and 80000, so the local player in slot 0 is the fastest
            // and beats both rivals.
            ranking.setTime(i, 60000 + 10000 * i);
            ranking.setFlags(i, kz::online::RankingSession::FlagPosted);
        }
        client.updateStatistics(session, kz::online::RankingClient::kTypeUpdate);
        // Holds in both cases: the total rises whether or not it came from the profile, and the
        // flag decides just about the reward.
        ASSERT_GE(player.m_rating.m_totalXP.m_value, 3.0) << "two rivals beaten lift the total past level 3";
        ASSERT_LT(player.m_rating.m_totalXP.m_value, 4.0);
        EXPECT_EQ(handler->m_rewards, c.fromProfile ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        // Destroys the handler while the client still exists, which is the moment its listener has
        // to disappear.
        handler.reset();
        m_game->m_pStatsHandler = nullptr;
        EXPECT_EQ(client.getEventListener(), nullptr);
    }
    // The client is a local object, so it may not remain the registered instance after the test.
    kz::online::RankingClient::setInstance(nullptr);
}

// ---- User-track ghosts ----

TEST_F(StatsHandlerTest, UserTrackGhostsComeFromTheSharedLeaderboard)
{
    auto handler = makeHandler(m_race);
    // Turns the fixture's track into user track 3; the handler was made before and reads the track
    // when it is asked.
    m_race.track->setTrackReference(true, 3);
    UserTrackGhostRecord records[2];
    for (int i = 0; i < 2; ++i) {
        records[i].time = 20000 + i;
        uint64_t words[StatsRecord::kSplitWords] = {};
        // The first record gets splits 101 to 104, the second 201 to 204, so their origin can be
        // read from the values.
        fillSplits(words, 100 * (i + 1), 4);
        // Four splits fill two words, which are written out as 16 bytes with the lowest first.
        for (int b = 0; b < 16; ++b)
            records[i].data[b] = static_cast<uint8_t>(words[b / 8] >> (8 * (b % 8)));
    }
    zvtest::LogCapture log;
    handler->prepareUserTrackGhost(2, records);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Loading 2 ghosts.\n"), std::string::npos);
    EXPECT_EQ(zvtest::countInLog(text, "Get ugc ghost opponent"), 2) << "named by the sharing services";
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 2);
    EXPECT_EQ(handler->getGhosts()[1].m_intervals.back().m_endTime, 20001);
    // 102 and 20000 are values of the first record, so that record is the reference run even with
    // two ghosts. With friend rows several ghosts give no reference, and the loaded record is
    // used.
    EXPECT_EQ(handler->getSplitTime(2), 102);
    EXPECT_EQ(handler->getSplitTime(5), 20000);

    zvtest::LogCapture none;
    // A count of 0 goes with a null pointer, so the records may not be touched in this case.
    handler->prepareUserTrackGhost(0, nullptr);
    EXPECT_NE(none.finish().find("prepareUserTrackGhost, disableGhost() \n"), std::string::npos);
    EXPECT_EQ(m_race.track->getActiveGhostCount(), 0);
    EXPECT_EQ(handler->getSplitTime(2), 0) << "no stored user-track record";
}

// The statistics session itself: the online subsystem's session manager keeps it, and the
// handler's own session steps run on it.
uint32_t g_statsClock = 0;
// The timer manager takes a plain function as its clock, so the time lives in a global variable
// that the tests move forward by hand.
uint32_t statsClock()
{
    return g_statsClock;
}

// Gives the session steps back to the real handler, so m_starts and m_resets stay at 0 here. The
// score load is still the counting one of the base class, so m_loads can be checked.
class SessionStepsHandler : public TestHandler {
public:
    // Made public here, because the tests wait on it from outside.
    bool sessionStarted() const override { return StatsHandler::sessionStarted(); }

protected:
    void sessionReset() override { StatsHandler::sessionReset(); }
    void sessionStart() override { StatsHandler::sessionStart(); }
};

class StatsOnline : public kz::online::OnlineSubSystem {
public:
    kz::online::User* getActiveUser() override { return &m_user; }
    // The one user signed in; the session is expected to hold exactly one local user after the
    // start.
    kz::online::User m_user{7, 0, kz::String("rider"), nullptr};
};

class StatsSessions : public kz::online::SessionClient {
public:
    explicit StatsSessions(kz::system::TimerManager& timers) : m_timers(timers)
    {
        // Registers itself as the session client on construction, so it must exist before anything
        // looks the singleton up.
        kz::Singleton<kz::online::SessionClient>::setInstance(this);
    }
    kz::online::GameSession* createSession(const kz::online::GameSessionSettings& settings) override
    {
        // The session runs on the test's timers, so it moves on only when they are polled. It is
        // inited before it is returned, and the caller receives the plain pointer.
        auto* session = new kz::online::GameSession(settings, &m_timers);
        session->init();
        return session;
    }
    kz::system::TimerManager& m_timers;
};

// The statistics session of the session manager, with local transitions for the given steps
// (each from one state to the next) and a reset from anywhere; the clock runs in 10 ms steps.
class StatsSessionTest : public StatsHandlerTest {
protected:
    using G = kz::online::GameSession;

    G* startOnline(const std::vector<std::pair<int, int>>& steps)
    {
        m_timers.setClock(&statsClock);
        // The clock is global and keeps its value between tests, so each one sets it back to zero.
        g_statsClock = 0;
        // The transitions have to be in the settings before the client and the session manager are
        // inited below, since the session is created from these settings.
        kz::StateMachineSettings& states = m_client.getSessionSettings().m_statsStates;
        for (const auto& step : steps) {
            kz::TransitionSettings& t = states.m_states.at(step.first).m_transitions.append();
            t.m_type.set(kz::TransitionSettings::TypeLocal);
            t.m_options.at(kz::TransitionSettings::OptionState).set(step.second);
        }
        // Added to the machine's own list and not to that of one state, which is what makes the
        // reset possible from every state.
        kz::TransitionSettings& reset = states.m_transitions.append();
        reset.m_type.set(kz::TransitionSettings::TypeLocal);
        reset.m_options.at(kz::TransitionSettings::OptionState).set(G::StateNone);
        m_client.getSessionSettings().m_statsSession.setFlag(kz::online::GameSessionSettings::FlagIsHost, true);
        EXPECT_TRUE(m_client.init());
        m_online.getSessionManager().init(m_client);
        // The manager keeps the session. The result may be null, which is why the tests assert on
        // it first.
        return m_online.getSessionManager().getSession(G::TypeStats);
    }
    // The game's handler, its profile online, on track 12.
    std::unique_ptr<SessionStepsHandler> onlineHandler()
    {
        // Unlike makeHandler() this leaves the track and the mode null; the session steps are
        // tested without either.
        auto handler = std::make_unique<SessionStepsHandler>();
        handler->m_online = true;
        handler->m_info = {true, 12, 7, 0};
        m_game->m_pStatsHandler = handler.get();
        return handler;
    }
    bool runUntil(const std::function<bool()>& done)
    {
        // At most 1000 steps of 10 ms, so ten seconds of simulated time and no real waiting. The
        // condition is tested before each step, so one that already holds moves no time, and once
        // more at the end for the result.
        for (int i = 0; i < 1000 && !done(); ++i) {
            g_statsClock += 10;
            m_timers.poll(g_statsClock);
        }
        return done();
    }

    // Declared before the client that holds a reference to it, and the client before the online
    // subsystem whose manager was inited with it. Destruction runs the other way round, so each
    // outlives its user.
    kz::system::TimerManager m_timers;
    StatsSessions m_client{m_timers};
    StatsOnline m_online;
};

// Each pair is one step forward. There is no step back in the list; the way to StateNone is the
// reset that startOnline() adds.
const std::vector<std::pair<int, int>> kAllSessionSteps = {
    {kz::online::GameSession::StateNone, kz::online::GameSession::StateInited},
    {kz::online::GameSession::StateInited, kz::online::GameSession::StateJoined},
    {kz::online::GameSession::StateJoined, kz::online::GameSession::StateGameStarted},
    {kz::online::GameSession::StateGameStarted, kz::online::GameSession::StateGameEnded}};

TEST_F(StatsSessionTest, TheSessionStepsRunOnTheSessionManagersStatisticsSession)
{
    zvtest::LogCapture log;
    G* session = startOnline(kAllSessionSteps);
    ASSERT_NE(session, nullptr);

    std::unique_ptr<SessionStepsHandler> handler = onlineHandler();
    handler->enterInGame(12u << 16);
    // The start is asked for in one call but reached over several polls, through inited and
    // joined. The streamed log.finish() is evaluated only if the check fails, so the capture
    // normally goes on to the later check.
    EXPECT_TRUE(runUntil([&] { return handler->sessionStarted(); })) << log.finish();
    EXPECT_TRUE(session->isStateSet(G::StateGameStarted));
    EXPECT_EQ(session->getLocalUserCount(), 1);
    // The handler hears the session start and loads the stored record then.
    EXPECT_EQ(handler->m_loads, 1);
    EXPECT_NE(log.finish().find("next state 6 (from "), std::string::npos);

    // Leaving the track resets the session to its start.
    handler->exitInGame();
    // The reset is a transition as well and needs the timers to run before the session is back at
    // StateNone.
    EXPECT_TRUE(runUntil([&] { return session->getCurrentState()->getIndex() == G::StateNone; }));
    EXPECT_FALSE(handler->sessionStarted());
    m_game->m_pStatsHandler = nullptr;
}

// A start the session reports failed reaches the handler as the session's error: the handler
// resets the session and is no longer inited. A handler gone no longer hears the session.
TEST_F(StatsSessionTest, AFailedStartLeavesTheHandlerNotInited)
{
    zvtest::LogCapture log;
    G* session = startOnline(kAllSessionSteps);
    ASSERT_NE(session, nullptr);
    std::unique_ptr<SessionStepsHandler> handler = onlineHandler();
    handler->initSession();
    ASSERT_TRUE(runUntil([&] { return handler->sessionStarted(); })) << log.finish();
    ASSERT_TRUE(handler->isSessionInitedFlag());
    // The error is raised on the session itself, so the test covers the way from there to the
    // handler's onGameSessionEvent().
    session->setError(G::ErrorStartFailed, G::ReasonNetwork);
    // Checked before any poll: the handler loses its flag within setError(), while the session's
    // return to StateNone takes the steps below.
    EXPECT_FALSE(handler->isSessionInitedFlag());
    EXPECT_TRUE(runUntil([&] { return session->getCurrentState()->getIndex() == G::StateNone; }));
    EXPECT_NE(log.finish().find("Game session error 5 occured"), std::string::npos);
    m_game->m_pStatsHandler = nullptr;
    // The handler is destroyed while the session lives on in the manager, so the session must no
    // longer call it when its state changes.
    handler.reset();
    // The session goes on without its listener.
    session->requestInit();
    // The result is not compared. The point is to run the state changes of a session whose
    // listener is gone.
    runUntil([&] { return session->getCurrentState()->getIndex() == G::StateInited; });
}

} // namespace stats_handler_test
