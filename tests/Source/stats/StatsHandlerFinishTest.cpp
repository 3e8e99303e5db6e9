// The end of a run: the decision tables (medals, notices, prizes, the user-track rules, the replay
// size rule, the split words) and the handler finishing a run on a track of five checkpoints.

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tRunRewards.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tStatsRecord.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/metagame/MedalWorld.h"
#include "tests/Source/sharing/ActiveTrackFrames.h"
#include "tests/Source/sharing/RecordRide.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/FinishingHandler.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace stats_finish_test {

using namespace run_rewards;
using zvtest::LogCapture;

// The limit array is indexed by medal, so index 1 is silver, 2 gold and 3 platinum. A run gets the
// highest medal whose pair it meets, and bronze is what remains when it meets none of them.
TEST(RunRewards, MedalOfRunAgainstFourLimitPairs)
{
    GameModeSupport modes;
    // The comparison of faults and time belongs to the game mode, so the medal rule is tested
    // through the standard mode and not on bare numbers.
    const IGameMode& standard = *modes.getGameMode(IGameMode::Standard);
    // Faults then milliseconds; pair 0 (bronze) is never read.
    const ScorePair limits[4] = {{-1, -1}, {5, 90000}, {2, 60000}, {0, 45000}};
    struct Case {
        int32_t faults;
        int32_t time;
        int32_t medal;
    };
    // Faults decide first and time only breaks a tie. One fault in 30000 ms misses platinum's 0
    // faults although it is faster, then meets gold because 1 is below 2. Equal pairs count as
    // met, so 5 faults in 90000 ms is silver and one millisecond more falls to bronze.
    const Case cases[] = {
        {0, 45000, IGameMode::Platinum}, // equal to the platinum pair
        {0, 44000, IGameMode::Platinum},
        {0, 45001, IGameMode::Gold},
        {1, 30000, IGameMode::Gold},     // one fault over platinum
        {2, 60000, IGameMode::Gold},
        {3, 60000, IGameMode::Silver},
        {5, 90000, IGameMode::Silver},
        {5, 90001, IGameMode::Bronze},
        {500, 1, IGameMode::Bronze},
    };
    for (const Case& c : cases)
        EXPECT_EQ(medalOfRun(standard, c.faults, c.time, limits), c.medal) << c.faults << " " << c.time;
}

// The licence caps what the player is told and paid but not what is stored: below licence 5 a
// platinum run is announced and paid as gold, while medal 3 still goes into the profile.
TEST(RunRewards, MedalNoticePrizesAndStoredMedalUnderTheLicenceCap)
{
    // A medal of -1 means none. A last prize below the first one stands for an empty range, so no
    // prize is paid.
    struct Case {
        const char* what;
        int32_t newMedal, previous, licence;
        bool notify;
        int32_t shown, shownPrevious;
        bool store;
        int32_t stored, firstPrize, lastPrize;
    };
    // The first prize level is the one above the previous medal and the last is the capped new
    // medal. Silver to platinum on licence 4 gives first 1 + 1 = 2 and last min(3, 2) = 2, one
    // prize. Gold to platinum gives 3 to 2, which is empty, so there is no notice either, yet the
    // platinum is stored.
    const Case cases[] = {
        {"licence 4, first finish with platinum", 3, -1, 4, true, 2, -1, true, 3, 0, 2},
        {"licence 5, first finish with platinum", 3, -1, 5, true, 3, -1, true, 3, 0, 3},
        {"licence 4, gold to platinum", 3, 2, 4, false, -1, -1, true, 3, 3, 2},
        {"licence 4, silver to platinum", 3, 1, 4, true, 2, 1, true, 3, 2, 2},
        {"licence 0, bronze first", 0, -1, 0, true, 0, -1, true, 0, 0, 0},
        {"licence 5, gold to platinum", 3, 2, 5, true, 3, 2, true, 3, 3, 3},
        {"no better medal", 2, 2, 5, false, -1, -1, false, -1, 0, -1},
        {"worse medal", 1, 3, 5, false, -1, -1, false, -1, 0, -1},
    };
    for (const Case& c : cases) {
        const MedalRewards r = medalRewards(c.newMedal, c.previous, c.licence);
        EXPECT_EQ(r.notify, c.notify) << c.what;
        // The two medals of a notice are only compared when there is a notice; without one the
        // table's -1 values are fillers.
        if (c.notify) {
            EXPECT_EQ(r.shownMedal, c.shown) << c.what;
            EXPECT_EQ(r.previousMedal, c.shownPrevious) << c.what;
        }
        EXPECT_EQ(r.store, c.store) << c.what;
        EXPECT_EQ(r.storedMedal, c.stored) << c.what;
        // No prize level at all where the range is empty.
        const int32_t levels = std::max(r.lastPrizeLevel - r.firstPrizeLevel + 1, 0);
        // Both sides are clamped to zero, so differently written empty ranges such as 3 to 2 and 0
        // to -1 count as the same result.
        EXPECT_EQ(levels, std::max(c.lastPrize - c.firstPrize + 1, 0)) << c.what;
        if (levels > 0) {
            EXPECT_EQ(r.firstPrizeLevel, c.firstPrize) << c.what;
            EXPECT_EQ(r.lastPrizeLevel, c.lastPrize) << c.what;
        }
    }
}

// The same cap as for the catalogue medals, applied to both sides of the comparison, and with a
// notice as the only result: no prize range and no medal to store.
TEST(RunRewards, UserTrackNoticeComparesCappedMedalsBelowLicenceFive)
{
    struct Case {
        int32_t newMedal, previous, licence;
        bool notify;
        int32_t shown, shownPrevious;
    };
    // On licence 4 platinum over silver compares min(3, 2) = 2 with 1 and is announced as gold. On
    // licence 5 nothing is capped, so platinum over gold, silent in the first row, is announced as
    // 3 over 2.
    const Case cases[] = {
        {3, 2, 4, false, -1, -1}, // min(3, 2) is not above min(2, 2)
        {3, 1, 4, true, 2, 1},
        {3, -1, 4, true, 2, -1},
        {3, 2, 5, true, 3, 2},
        {2, 2, 5, false, -1, -1},
        {1, 2, 4, false, -1, -1},
        {0, -1, 0, true, 0, -1},
    };
    for (const Case& c : cases) {
        const MedalNotice n = userTrackNotice(c.newMedal, c.previous, c.licence);
        EXPECT_EQ(n.notify, c.notify) << c.newMedal << " over " << c.previous << " licence " << c.licence;
        if (c.notify) {
            EXPECT_EQ(n.shownMedal, c.shown);
            EXPECT_EQ(n.previousMedal, c.shownPrevious);
        }
    }
}

// A run is saved when it is valid and either beats the stored key strictly or the stored key
// belongs to another profile.
TEST(RunRewards, UserTrackSaveRuleAndTheRecordRule)
{
    // A key whose bits read as -5 when taken as signed. An unsigned comparison would rank it above
    // every small positive key and turn both negative rows around.
    const ScoreValue negative = static_cast<ScoreValue>(-5);
    struct Case {
        const char* what;
        bool valid, owned;
        ScoreValue stored, fresh;
        bool save;
    };
    // Ownership outweighs the comparison: 1000 replaces a foreign 5000. Validity outweighs both:
    // the invalid run is refused although its 1000 is above 0 and the stored key is not the
    // player's.
    const Case cases[] = {
        {"equal score of the player", true, true, 1000, 1000, false},
        {"better score", true, true, 1000, 1001, true},
        {"worse score", true, true, 1001, 1000, false},
        {"no stored key", true, true, 0, 1, true},
        {"stored key of another profile", true, false, 5000, 1000, true},
        {"invalid run", false, false, 0, 1000, false},
        // Compared as signed numbers: a negative stored key is below any positive one.
        {"negative stored key", true, true, negative, 1, true},
        {"negative new key", true, true, 1, negative, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saveUserTrackScore(c.valid, c.owned, c.stored, c.fresh), c.save) << c.what;
    // A stored key of zero counts as no record, so even a new key of zero beats it, while a tie on
    // any real key such as 7 does not.
    EXPECT_TRUE(beatsStoredKey(0, 0));
    EXPECT_FALSE(beatsStoredKey(7, 7));
}

// A replay is attached when the setting is not 0 and its size is above zero and strictly below the
// limit, which grows with the multiplier.
TEST(RunRewards, ReplaySizeRule)
{
    struct Case {
        int32_t setting, multiplier, size;
        bool attached;
    };
    // With multiplier 2 the limit is 10000, so 9999 passes and 10000 does not. Multiplier 0 leaves
    // no room even for one byte. In the last row 5000 times INT32_MAX does not fit 32 bits and
    // would wrap to -5000, which would refuse a size of 1; the limit has to survive that product.
    const Case cases[] = {
        {1, 2, 9999, true},   {1, 2, 10000, false}, {1, 2, 0, false},          {0, 2, 10, false},
        {3, 2, 1, true},      {1, 0, 1, false},     {1, 2, -1, false},         {1, 1, 4999, true},
        {1, INT32_MAX, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attachReplay(c.setting, c.multiplier, c.size), c.attached)
            << c.setting << " " << c.multiplier << " " << c.size;
    // Pins the limit itself, since the table only shows on which side of it a size falls.
    EXPECT_EQ(replayLimit(2), 10000);
}

// Times are packed in pairs, the earlier in the low 32 bits of a word and the later in the high 32
// bits.
TEST(RunRewards, CheckpointTimesTwoPerSplitWord)
{
    // Five checkpoints: three intermediate times in words 0 and 1.
    const int32_t times[3] = {1000, 2000, 0x3FFFFF};
    // Zeroed first, so that the check of word 2 can tell an unused word from a written one.
    uint64_t words[4] = {};
    packCheckpointTimes(times, 3, words, 4);
    EXPECT_EQ(words[0], (uint64_t(2000) << 32) | 1000u);
    // The third time has no partner, so the high half of its word stays zero.
    EXPECT_EQ(words[1], uint64_t(0x3FFFFF));
    EXPECT_EQ(words[2], 0u);
    // Read back as the reference run's splits are read.
    EXPECT_EQ(StatsRecord::splitOf(words, 1), 1000u);
    // Splits are counted from 1, not 0: split 2 is the high half of word 0 and split 3 the low
    // half of word 1.
    EXPECT_EQ(StatsRecord::splitOf(words, 2), 2000u);
    EXPECT_EQ(StatsRecord::splitOf(words, 3), 0x3FFFFFu);
    // More times than words hold: the rest is left out.
    uint64_t one[1] = {};
    // One word has room for two times, so the third must be dropped and not written past the
    // array. The word itself is the same as with more room.
    packCheckpointTimes(times, 3, one, 1);
    EXPECT_EQ(one[0], words[0]);
}


// ---- The handler at the end of a run ----

using zvtest::FinishingHandler;
using zvtest::FixedRun;

} // namespace stats_finish_test

// Reaches into the handler's own members, so a test can put it into the state a started run would
// leave without starting one. It also pairs installing a record save processor with removing it.
struct StatsHandlerFinishTestAccess {
    // The leaderboard id decides where a score goes. The tests use 0 for a track without a board.
    static void setLeaderboardId(StatsHandler& handler, uint8_t id) { handler.m_leaderboardId = id; }
    // The flag asks for the run's playtime to be counted. A saved run clears it and a failed one
    // leaves it on, which several tests check.
    static void setCountPlaytime(StatsHandler& handler, bool on) { handler.m_countPlaytime = on; }
    static uint64_t localId(const StatsHandler& handler) { return handler.activeProfileLocalId(); }
    // The game's record save processor for a handler that has none; true when installed here.
    static bool installProcessor(StatsHandler& handler)
    {
        // A processor the handler already has is left in place, and false tells the caller that it
        // must not delete it later.
        if (handler.m_pRecordSaveProcessor != nullptr)
            return false;
        handler.m_pRecordSaveProcessor = RecordSaveProcessor::createFor(&handler);
        return true;
    }
    static void removeProcessor(StatsHandler& handler)
    {
        // To be called only after installProcessor returned true. The pointer is cleared after the
        // delete so the handler cannot reach the freed processor while it is being destroyed
        // itself.
        delete handler.m_pRecordSaveProcessor;
        handler.m_pRecordSaveProcessor = nullptr;
    }
};

namespace stats_finish_test {

// A track of five checkpoints with the player's times at the three between start and finish, the
// game's modes, a documents folder for the session score file and a profile with an id.
class StatsHandlerFinish : public BikeTrackFixture {
protected:
    // Builds from the outside in: the game and its track first, then modes, leaderboards and
    // checkpoints, then the profile system, and the handler last because it works on all of them.
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        // The game only borrows the fixture's modes, so TearDown has to take the pointer back
        // before the member goes.
        m_game->game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->game->m_pTrackInfoManager);
        // Each checkpoint is ten long, so they end at 0, 20, 30, 40 and 70. The last four are the
        // gates at which the riding tests report a passed checkpoint.
        const float at[5] = {-10.0f, 10.0f, 20.0f, 30.0f, 60.0f};
        for (int i = 0; i < 5; ++i)
            addCheckpoint(at[i], at[i] + 10.0f);
        // The start and the finish carry times too; they are not splits.
        const uint32_t times[5] = {5, 11000, 23000, 0x3FFFFF, 61000};
        int i = 0;
        // Walks the track's linked list and sets the time of player 0. The bound on i keeps the
        // read inside the five times should the list be longer.
        for (auto* n = node(0); n != nullptr && i < 5; n = n->m_next)
            n->m_value->m_splitTime[0] = times[i++];
        // Both the profiles and the session score file live in the scratch documents folder, so
        // each test starts without saved scores.
        m_profileSystem = std::make_unique<zvtest::ProfileSystem>(m_documents.path());
        // The tick count comes back word for word in the playtime line of the log, where the tests
        // look for 3660.
        TrackTestAccess::setRaceTicks(*m_track, 3660);
        {
            LogCapture quiet;
            // Created only now, after the profile system, and inside a capture so that its
            // start-up messages stay out of the test output.
            m_handler = std::make_unique<FinishingHandler>();
        }
        // The handler under test takes its track and its result from these two members. Changing
        // m_run between finishes gives the next run another score.
        m_handler->track = m_track.get();
        m_handler->mode = &m_run;
        // Remembered for TearDown, which may delete the processor only if it was installed here.
        m_ownProcessor = StatsHandlerFinishTestAccess::installProcessor(*m_handler);
    }
    // Takes things down in the reverse of SetUp. The base class comes last because m_game is still
    // needed to clear the mode pointer.
    void TearDown() override
    {
        // Must come before the handler is reset, as the processor is reached through it.
        if (m_ownProcessor)
            StatsHandlerFinishTestAccess::removeProcessor(*m_handler);
        m_handler.reset();
        m_profileSystem.reset();
        m_game->game->m_pGameModeSupport = nullptr;
        BikeTrackFixture::TearDown();
    }
    // Ends one run and returns what was logged during that call alone, so checks on the log never
    // see lines of an earlier run.
    std::string finish(int32_t failed, bool noSave)
    {
        LogCapture log;
        m_handler->gameFinished(failed, noSave);
        return log.finish();
    }
    // Counts the scores held in memory for a board, not those in the file.
    int32_t rows(uint8_t board) { return m_handler->getLocalSessionScores().getRowCount(board); }

    // Declared before the profile system that uses its path, so the folder is made first and goes
    // last.
    zvtest::DocumentsFolder m_documents{"stats-finish"};
    std::unique_ptr<zvtest::ProfileSystem> m_profileSystem;
    GameModeSupport m_modes;
    FixedRun m_run;
    std::unique_ptr<FinishingHandler> m_handler;
    bool m_ownProcessor = false;
};

// Four ways to end without saving: a failure, two runs marked as not to be saved, with and without
// a failure code, and a failed user track. Each still gets its dialog.
TEST_F(StatsHandlerFinish, AFailedOrUnsavedRunSavesNothing)
{
    // With a board set, the empty session scores at the end can only come from the skipped save
    // and not from a missing leaderboard.
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    struct Case {
        int32_t failed;
        bool noSave;
        bool userTrack;
        const char* dialog;
    };
    // The second number of a finish dialog is the failure code, so 3 comes back as 3 and an
    // unsaved but successful run shows 0. The user track gets a dialog of its own kind instead.
    const Case cases[] = {{1, false, false, "finish 1 1 ''"},
                          {0, true, false, "finish 1 0 ''"},
                          {3, true, false, "finish 1 3 ''"},
                          {1, false, true, "userTrack 0 1"}};
    for (const Case& c : cases) {
        m_handler->dialogs.clear();
        // Set again for every case, as otherwise one case that cleared the flag would spoil the
        // check in all later ones.
        StatsHandlerFinishTestAccess::setCountPlaytime(*m_handler, true);
        TrackTestAccess::setTrackIdentity(*m_track, 12, c.userTrack);
        const std::string log = finish(c.failed, c.noSave);
        EXPECT_NE(log.find("NOT SUCCESS -- NOT SAVING!\n"), std::string::npos);
        // The refusal line does not contain this text, because its NOT stands between the dashes
        // and SAVING, so the two searches cannot be confused.
        EXPECT_EQ(log.find("SUCCESS -- SAVING!"), std::string::npos);
        EXPECT_EQ(log.find("Current playtime"), std::string::npos);
        EXPECT_EQ(log.find("Saving completed"), std::string::npos);
        EXPECT_TRUE(m_handler->isCountPlaytime());
        EXPECT_EQ(m_handler->dialogs, std::vector<std::string>{c.dialog});
        EXPECT_EQ(rows(7), 0);
    }
    // Checked once after all the cases: none of the four may have created the score file.
    EXPECT_FALSE(std::filesystem::exists(LocalSessionScores::getFilePath().getData()));
}

TEST_F(StatsHandlerFinish, ACatalogueTrackWithoutLeaderboardCompletesWithOne)
{
    // The leaderboard id is left alone here, so there is no board to save to, but the playtime is
    // still due.
    StatsHandlerFinishTestAccess::setCountPlaytime(*m_handler, true);
    const std::string log = finish(0, false);
    zvtest::expectInOrder(log, {"SUCCESS -- SAVING!\n", "Current playtime 3660 ticks", "Saving completed: result 1\n"});
    // The flag is cleared once the time is added, so the same run cannot be counted twice.
    EXPECT_FALSE(m_handler->isCountPlaytime());
    EXPECT_EQ(m_handler->dialogs, std::vector<std::string>{"finish 1 0 ''"});
}

// Follows one run through both of its results: the record prepared for the leaderboard and the row
// added to the session scores.
TEST_F(StatsHandlerFinish, AGameTrackRunIsPreparedAndAddedToTheSessionScores)
{
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    const std::string log = finish(0, false);
    const StatsRecord& record = m_handler->getNewRunRecord();
    EXPECT_EQ(record.leaderboardId, 7);
    // The faults and time come from the fixed run and not from the track, whose finish checkpoint
    // merely carries the same 61000.
    EXPECT_EQ(record.faults, 2);
    EXPECT_EQ(record.time, 61000);
    EXPECT_EQ(record.sortKey, m_run.getSortKey(7));
    EXPECT_EQ(record.endPosition, m_run.packEndPosition());
    // Three intermediate times in words 0 and 1; no ghost without a movement recorder.
    EXPECT_EQ(record.splits[0], (uint64_t(23000) << 32) | 11000u);
    EXPECT_EQ(record.splits[1], uint64_t(0x3FFFFF));
    // The words behind the times hold the ghost when there is one. Here they must be zero and not
    // leftovers of an earlier record.
    for (int i = 2; i < StatsRecord::kSplitWords; ++i)
        EXPECT_EQ(record.splits[i], 0u) << i;
    EXPECT_EQ(rows(7), 1);
    // The row index comes first and the board second, so this is the first row of board 7.
    const LocalScoreRow* row = m_handler->getLocalSessionScores().getRow(0, 7);
    // A fatal check, since the next lines read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value0, 2);
    EXPECT_EQ(row->value1, 61000);
    // Without the statistics service the record save completes at once with 1.
    zvtest::expectInOrder(log, {"SUCCESS -- SAVING!\n", "saving completed 1\n", "Saving completed: result 1\n"});
    // The completion happened inside gameFinished, so no save is left pending when it returns.
    EXPECT_FALSE(m_handler->getRecordSaveProcessor()->isActive());
}

// A full disk: the score file is not replaced, so it keeps the earlier scores whole; the player is
// told, the log says the save failed (never "completed"), and the score stays in the session
// scores, which the next save writes.
TEST_F(StatsHandlerFinish, AScoreTheFullDiskRefusesIsToldKeptAndWrittenByTheNextSave)
{
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    // Writes a first score with the disk still free. It is the earlier content that the refused
    // save must not damage.
    finish(0, false);
    const std::string path = LocalSessionScores::getFilePath().getData();
    // Reads in binary mode, so the comparison is of exact bytes with no line ends translated.
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytesOf(path);
    // If the file were empty here, finding it unchanged later would prove nothing.
    ASSERT_FALSE(before.empty());
    m_handler->dialogs.clear();
    // Another time makes the refused run a score of its own, distinct from the one already in the
    // file.
    m_run.time = 50000;
    // Kept in memory: a captured standard error is a file the limit would cut short as well.
    static std::string s_log;
    // The string is static because a lambda used as a plain function pointer cannot capture a
    // local. Being static it outlives the test, so a repeated run has to empty it first.
    s_log.clear();
    // The call returns the sink that was in force, which is kept so it can be put back.
    const kz::LogSink earlier =
        kz::setLogSink([](int, int, int, const char*, const char*, int, const char* format, va_list args) {
            char line[1024];
            std::vsnprintf(line, sizeof line, format, args);
            s_log += line;
        });
    {
        // The limit lasts only for this block. It must be gone before the later save, which has to
        // succeed.
        zvtest::FileSizeLimit full(16);
        // Called directly and not through finish(), whose own log capture would take the place of
        // the sink set above.
        m_handler->gameFinished(0, false);
    }
    // Restored before any check runs, so that messages of the checks and the next finish no longer
    // go to the static string.
    kz::setLogSink(earlier);
    std::string log = s_log;
    EXPECT_NE(log.find("Fail to save scores\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Saving failed: the run's score is not in the score file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Saving completed"), std::string::npos) << log;
    // The order counts: the player hears of the lost save first, and the finish dialog still
    // follows.
    EXPECT_EQ(m_handler->dialogs, (std::vector<std::string>{"score not saved", "finish 1 0 ''"}));
    EXPECT_EQ(bytesOf(path), before) << "the earlier scores are kept whole";
    // The first score and the refused one are both in memory, although only the first is on disk.
    EXPECT_EQ(rows(7), 2) << "the refused score is kept";

    m_handler->dialogs.clear();
    m_run.time = 55000;
    log = finish(0, false);
    EXPECT_NE(log.find("Saving completed: result 1\n"), std::string::npos) << log;
    EXPECT_EQ(m_handler->dialogs, std::vector<std::string>{"finish 1 0 ''"});
    // A fresh object that has only what it reads from the file. Three rows there are the first
    // score, the refused one and the third run's; the handler's own count could not show that.
    LocalSessionScores reread;
    ASSERT_TRUE(reread.loadScores());
    EXPECT_EQ(reread.getRowCount(7), 3) << "the next save wrote the kept score too";
}

// Stores the run's medal in a real profile and lets the awards be checked against it, with two
// awards of which only one may be granted.
TEST_F(StatsHandlerFinish, AGameTrackRunStoresItsMedalAndChecksTheAwards)
{
    profiletest::CountingProfileData profile;
    zvtest::ScratchFolder folder("finish-awards");
    medaltest::Record granted;
    // Granted awards are written to the record instead of being carried out, so the test can
    // compare the exact list.
    medaltest::RecordingAwards awards(granted);
    {
        LogCapture quiet;
        // The order is needed: the sections must exist before the profile is loaded and read into
        // them.
        profile.createSections();
        m_profileSystem->profiles->loadProfile(0);
        profile.loadAll();
        const std::string path = folder.write("awards.xml", R"(<awards>
<award id="3" type="achievement"><filter type="medals" medalType="1" medalCount="1"/></award>
<award id="4" type="achievement"><filter type="medals" medalType="2" medalCount="1"/></award>
</awards>)");
        // Stops the test before the game is given pointers to the local profile and awards, so a
        // failure here leaves nothing dangling.
        ASSERT_TRUE(awards.readAwards(0, kz::String(path.c_str())));
    }
    m_game->game->m_pProfile = &profile;
    m_game->game->m_pAwardInfoManager = &awards;
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    // 2 faults in 61 s against the default limits: silver.
    finish(0, false);
    // Both objects are locals of this test, so the game must let go of them before they are
    // destroyed, and before TearDown.
    m_game->game->m_pProfile = nullptr;
    m_game->game->m_pAwardInfoManager = nullptr;
    // Medals are kept by leaderboard id, hence 7 and not a track id.
    EXPECT_EQ(profile.m_medals->getTrackMedal(7), MedalManager::Silver);
    EXPECT_EQ(profile.m_medals->m_medalPoints, 2);
    // Award 3 asks for one silver and is met. Award 4 asks for one gold, so it must be missing
    // from the record.
    EXPECT_EQ(granted, medaltest::Record{"achievement 3"});
}

// The event selected in the menus decides the prize line of the finished track and, in event 2
// on bike kind 3, the gear the place unlocks. One profile rides every case on a track of its own,
// so each case is a first finish with silver (2 faults in 61 s): finish prize and the prizes of
// bronze and silver.
TEST_F(StatsHandlerFinish, TheSelectedEventPaysItsPrizeLineAndUnlocksTheEventGear)
{
    profiletest::CountingProfileData profile;
    zvtest::ScratchFolder folder("finish-event-prizes");
    {
        LogCapture quiet;
        profile.createSections();
        m_profileSystem->profiles->loadProfile(0);
        profile.loadAll();
        // Each line holds the finish prize and then one prize per medal. A silver first finish
        // takes three columns: 10 + 20 + 30 = 60 from the first line and 100 + 200 + 300 = 600
        // from the second.
        const std::string prizes = folder.write("prizes.csv", "10;20;30;40;50\n100;200;300;400;500\n");
        // Event 5's prize index is past the table: the last line.
        const std::string events = folder.write("events.xml", R"(<events>
<event id="2"><Track id="1001" prize="0"/><Track id="1002" prize="1"/><Track id="1003" prize="0"/></event>
<event id="5"><Track id="1004" prize="9"/></event>
</events>)");
        ASSERT_TRUE(m_game->game->m_pTrackInfoManager->readPrizes(0, kz::String(prizes.c_str())));
        ASSERT_TRUE(m_game->game->m_pTrackInfoManager->addEventPack(0, kz::String(events.c_str())));
    }
    GameInfo info;
    m_game->game->m_pProfile = &profile;
    m_game->game->m_pGameInfo = &info;
    // The handler looks at the local player's bike for the kind, so the bike must exist before a
    // case changes its id.
    Bike& bike = localBike(0, 0);
    struct Case {
        const char* what;
        uint16_t event, track;
        int32_t bikeKind;
        uint64_t money;
        int32_t gearOwned; // the event gear item now the player's; 0: none
    };
    // Money needs an event that lists the track; gear needs event 2 and kind 3 as well. Track 1002
    // has prize index 1 and pays 600 with item 33 for second place. Prize index 9 falls back to
    // the second and last line, again 600, but event 5 unlocks no gear.
    const Case cases[] = {
        {"no event selected", 0, 1007, 3, 0, 0},
        {"second place of event 2 on kind 3", 2, 1002, 3, 600, 33},
        {"first place of event 2 on another kind", 2, 1001, 1, 60, 0},
        {"third place of event 2 on kind 3", 2, 1003, 3, 60, 34},
        {"event 5, prize line past the table", 5, 1004, 3, 600, 0},
        {"a track event 2 does not list", 2, 1005, 3, 0, 0},
        {"an event without a description", 7, 1006, 3, 0, 0},
    };
    for (const Case& c : cases) {
        info.setSelectedEvent(c.event);
        TrackTestAccess::setTrackIdentity(*m_track, c.track, false);
        // Track 1001 gets board 1, 1007 board 7, and so on. A medal is stored per board, so
        // reusing one would make the case a repeat and pay no medal prizes.
        StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, static_cast<uint8_t>(c.track - 1000));
        BikeTestAccess::setBikeId(bike, c.bikeKind);
        const uint64_t before = static_cast<uint64_t>(profile.m_money->m_money);
        finish(0, false);
        EXPECT_EQ(static_cast<uint64_t>(profile.m_money->m_money) - before, c.money) << c.what;
        // The medal is stored in every case, also where there is no event and no money: it does
        // not depend on the prize line.
        EXPECT_EQ(profile.m_medals->getTrackMedal(static_cast<uint8_t>(c.track - 1000)), MedalManager::Silver)
            << c.what;
        // Items 33 and 34 are left out because they stay owned once their own cases have run.
        // Their neighbours must never be unlocked.
        for (uint16_t item = 32; item < 36; ++item)
            if (item != 33 && item != 34)
                EXPECT_FALSE(profile.m_gear->isGearOwned(item)) << c.what << " item " << item;
        if (c.gearOwned != 0) {
            EXPECT_TRUE(profile.m_gear->isGearOwned(static_cast<uint16_t>(c.gearOwned))) << c.what;
            // A new item is still marked as not seen, so unlocking must not also set the seen
            // mark.
            EXPECT_FALSE(profile.m_gear->isGearSeen(static_cast<uint16_t>(c.gearOwned))) << c.what;
        }
    }
    EXPECT_FALSE(profile.m_gear->isGearOwned(35));
    m_game->game->m_pProfile = nullptr;
    m_game->game->m_pGameInfo = nullptr;
}

// A tutorial track (no leaderboard) finished in the selected licence test marks its tutorial
// passed and, once every tutorial of the test is, grants the test's licence; a second pass and a
// tutorial of an ordinary event pass no test. The pack's tracks lie outside the ids of the
// standard leaderboards, whose first descriptions would stay.
TEST_F(StatsHandlerFinish, ATutorialTrackOfTheSelectedLicenceTestPassesItAndGrantsTheLicence)
{
    profiletest::CountingProfileData profile;
    zvtest::ScratchFolder folder("finish-tutorial-event");
    {
        LogCapture quiet;
        profile.createSections();
        m_profileSystem->profiles->loadProfile(0);
        profile.loadAll();
        // All three tracks have leaderboard 0, so their progress is kept under the tutorial id
        // instead of a medal.
        const std::string tracks = folder.write("tracks.xml", R"(<Tracks>
<Track id="2001" mode="zorvan" leaderboard_id="0" tutorial_id="4"/>
<Track id="2002" mode="zorvan" leaderboard_id="0" tutorial_id="5"/>
<Track id="2003" mode="zorvan" leaderboard_id="0" tutorial_id="6"/>
</Tracks>)");
        const std::string prizes = folder.write("prizes.csv", "10;20;30;40;50\n");
        const std::string events = folder.write("events.xml", R"(<events>
<event id="8" type="1" license="3"><Track id="2001" prize="0"/><Track id="2002" prize="0"/></event>
<event id="9" type="0" license="0"><Track id="2003" prize="0"/></event>
</events>)");
        ASSERT_TRUE(m_game->game->m_pTrackInfoManager->addTrackPack(0, kz::String(tracks.c_str())));
        ASSERT_TRUE(m_game->game->m_pTrackInfoManager->readPrizes(0, kz::String(prizes.c_str())));
        ASSERT_TRUE(m_game->game->m_pTrackInfoManager->addEventPack(0, kz::String(events.c_str())));
    }
    GameInfo info;
    m_game->game->m_pProfile = &profile;
    m_game->game->m_pGameInfo = &info;
    // No board, which together with the tutorial id is what makes the finish count as a tutorial.
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 0);
    struct Case {
        const char* what;
        uint16_t event, track, tutorial;
        bool passed;     // "Passed tutorial event!" logged
        int32_t licence; // the licence afterwards
        uint64_t money;  // the first pass's prize (20) and the finish prize (10)
    };
    // The order of the rows matters, as they share one profile. A first pass pays 20 + 10 = 30,
    // the repeat only the finish prize of 10. After row one the licence is still 0 because
    // tutorial 5 is open; row four closes it and grants licence 3.
    const Case cases[] = {
        {"first tutorial of the test", 8, 2001, 4, true, 0, 30},
        {"the same tutorial again", 8, 2001, 4, false, 0, 10},
        {"a tutorial of an ordinary event", 9, 2003, 6, false, 0, 30},
        {"the test's last tutorial", 8, 2002, 5, true, 3, 30},
    };
    for (const Case& c : cases) {
        info.setSelectedEvent(c.event);
        TrackTestAccess::setTrackIdentity(*m_track, c.track, false);
        const uint64_t before = static_cast<uint64_t>(profile.m_money->m_money);
        const std::string log = finish(0, false);
        EXPECT_EQ(log.find("Passed tutorial event!\n") != std::string::npos, c.passed) << c.what << "\n" << log;
        // The tutorial is marked done in the ordinary event too; what that event lacks is the
        // passed test.
        EXPECT_TRUE(profile.m_medals->isTutorialDone(c.tutorial)) << c.what;
        EXPECT_EQ(profile.m_medals->getLicenseLevel(), c.licence) << c.what;
        EXPECT_EQ(static_cast<uint64_t>(profile.m_money->m_money) - before, c.money) << c.what;
        // The dialogs are not cleared between cases, so only the newest one is compared.
        EXPECT_EQ(m_handler->dialogs.back(), "finish 1 0 ''") << c.what;
    }
    m_game->game->m_pProfile = nullptr;
    m_game->game->m_pGameInfo = nullptr;
}

// The game type the handler reads is the kind of the game's current state.
TEST_F(StatsHandlerFinish, TheGameTypeIsTheKindOfTheCurrentState)
{
    // Without a current state the handler answers 0 and does not read through the null pointer.
    EXPECT_EQ(m_handler->gameType(), 0) << "no state";
    // The two states differ only in their last argument, so the change of type can only come from
    // the kind of run.
    GameStatePlay play(0, GameStatePlay::kSinglePlayer, GameStatePlay::kNormalRun);
    GameStatePlay replay(0, GameStatePlay::kSinglePlayer, GameStatePlay::kReplayRun);
    m_game->game->m_pGameState = &play;
    EXPECT_EQ(m_handler->gameType(), GameState::TypePlay);
    m_game->game->m_pGameState = &replay;
    EXPECT_EQ(m_handler->gameType(), GameState::TypeReplay);
    // Both states are locals, so the game must not keep a pointer to them when the test ends.
    m_game->game->m_pGameState = nullptr;
}

TEST_F(StatsHandlerFinish, TheRunsGhostFollowsItsCheckpointTimesInTheSplitWords)
{
    // The player rides the line from 0 to 70, passing the checkpoints at 20, 30, 40 and 70.
    BikeMovementRecorder recorder;
    {
        LogCapture quiet;
        // Recording has to be started on the track before a channel is taken from it.
        recorder.start(*m_track);
        BikeMovementRecorder::BikeRecordChannel& channel = recorder.getChannel(0);
        channel.begin(0, 0.0f);
        const float gates[4] = {20.0f, 30.0f, 40.0f, 70.0f};
        int next = 0;
        // Half a unit per tick is exact in a float, so each gate is met exactly: 20 at tick 40, 30
        // at 60, 40 at 80 and 70 at 140, where the loop ends.
        for (int tick = 1; next < 4; ++tick) {
            const float d = 0.5f * static_cast<float>(tick);
            channel.addSample(d, 0.5f * std::sin(d / 5.0f));
            // The counter is raised before it is passed on, so the gates report checkpoints 1 to
            // 4. Checkpoint 0 is the start and is not reported.
            if (d >= gates[next])
                recorder.passedCheckpoint(0, ++next);
        }
        // The recording is closed before the finish, which then packs a complete ride.
        recorder.stop();
    }
    m_game->game->m_pBikeMovementRecorder = &recorder;
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    finish(0, false);
    // The recorder is a local, and clearing the pointer right after the finish keeps it from
    // outliving the object if a fatal check below ends the test.
    m_game->game->m_pBikeMovementRecorder = nullptr;

    const StatsRecord& record = m_handler->getNewRunRecord();
    // The times stay in words 0 and 1, the ghost follows them within the first 30 words.
    EXPECT_EQ(record.splits[0], (uint64_t(23000) << 32) | 11000u);
    EXPECT_EQ(record.splits[1], uint64_t(0x3FFFFF));
    // The content of the ghost is judged by unpacking it below; here it is enough that some word
    // from 2 to 29 was written.
    bool ghost = false;
    for (int i = 2; i < 30; ++i)
        ghost = ghost || record.splits[i] != 0;
    EXPECT_TRUE(ghost);
    for (int i = 30; i < StatsRecord::kSplitWords; ++i)
        EXPECT_EQ(record.splits[i], 0u) << i;
    // The words, as stored, are the ghost blob a reader unpacks along the same checkpoints.
    uint8_t blob[BikeMovementDataPacker::kBlobSize] = {};
    // Takes the 30 words apart lowest byte first, giving 30 * 8 = 240 bytes in the same order on
    // any machine.
    for (int i = 0; i < 30; ++i)
        for (int b = 0; b < 8; ++b)
            blob[8 * i + b] = static_cast<uint8_t>(record.splits[i] >> (8 * b));
    BikeMovementRecord read;
    LogCapture quiet;
    // The run's total time is handed over separately, because the split words hold only the times
    // between start and finish. The checkpoints and the driving line must be those of the
    // recording.
    ASSERT_TRUE(BikeMovementDataPacker::unpackRecordFromLB(read, record.time, blob, BikeMovementDataPacker::kBlobSize,
                                                           m_track->getCheckpoints(),
                                                           *m_track->getDrivingLines().getLine(0), 0));
    // Five checkpoints bound four intervals. The check is fatal because the next lines index into
    // them.
    ASSERT_EQ(read.m_intervals.size(), 4u);
    // The end of an interval is the split time of its checkpoint, so the first two must equal the
    // halves of word 0.
    EXPECT_EQ(read.m_intervals[0].m_endTime, 11000);
    EXPECT_EQ(read.m_intervals[1].m_endTime, 23000);
}

// The run succeeds and its playtime is counted, but with no known track there is nowhere to put a
// score, so it ends without a dialog.
TEST_F(StatsHandlerFinish, AUserTrackTheManagerDoesNotKnowGetsOnlyItsPlaytime)
{
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    StatsHandlerFinishTestAccess::setCountPlaytime(*m_handler, true);
    TrackTestAccess::setTrackIdentity(*m_track, 12, true);
    const std::string log = finish(0, false);
    zvtest::expectInOrder(log, {"SUCCESS -- SAVING!\n", "Current playtime 3660 ticks", "UserTrack finished succesfully \n"});
    EXPECT_EQ(log.find("Finished usertrack"), std::string::npos);
    EXPECT_EQ(log.find("Saving completed"), std::string::npos);
    EXPECT_FALSE(m_handler->isCountPlaytime());
    EXPECT_TRUE(m_handler->dialogs.empty());
    // Board 7 is set above, yet a user track's run must not end up among the session scores of the
    // game's own tracks.
    EXPECT_EQ(rows(7), 0);
}

// A user track the user-track manager saved in the documents folder and the active track's state
// over it, selected by its running id: the run's score goes to the track's score file through the
// state's loader.
class UserTrackFinish : public StatsHandlerFinish {
protected:
    void SetUp() override
    {
        StatsHandlerFinish::SetUp();
        // A fatal check in the base SetUp only leaves that function, so without this the rest
        // would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Another test may have left a thread manager in place. Only one created here is destroyed
        // in TearDown.
        m_ownThreads = kz::thread::ThreadManager::getInstance() == nullptr;
        if (m_ownThreads)
            kz::thread::ThreadManager::createInstance();
        // The folder must exist before the manager saves its first track into it.
        std::filesystem::create_directories(savedGames());
        m_pool.reset(kz::thread::WorkManager::create(1));
        m_tracks = std::make_unique<UserTrackManager>(m_loader.get(), m_ownTrack.get(), nullptr, m_pool.get(),
                                                      m_game->game->m_pDelayedOperationQueue);
        const std::string bytes = "a user track's bytes";
        // Saving takes the track from the loader's buffer, so the buffer and its length are filled
        // by hand. The bytes need not form a real track, as the save does not depend on it.
        std::memcpy(m_loader->getTrackBuffer(), bytes.data(), bytes.size());
        m_loader->setTrackBufferLength(static_cast<int>(bytes.size()));
        {
            LogCapture quiet;
            // Zero means saved. Everything after this relies on the track having a folder and a
            // running id.
            ASSERT_EQ(0, m_tracks->saveNewTrackInternal(kz::String("ridden"), 0));
        }
        // The save assigns the id. The handler's track is given the same one below, which is how
        // the run finds its entry in the manager.
        m_runningId = m_tracks->getLastHandledRunningId();
        m_state = std::make_unique<UserContentState>(m_tracks.get(), nullptr);
        m_game->game->m_pUserTrackManager = m_tracks.get();
        m_game->game->m_pUserContentState = m_state.get();
        TrackTestAccess::setTrackIdentity(*m_track, m_runningId, true);
        StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    }
    // Detaches the game first, then waits for the worker, and only then destroys what its jobs may
    // still be using.
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the game may not exist.
        if (m_game != nullptr) {
            m_game->game->m_pUserContentState = nullptr;
            m_game->game->m_pUserTrackManager = nullptr;
        }
        // A job still writing a score would otherwise use the state or the manager after its
        // destruction.
        if (m_pool != nullptr)
            m_pool->waitUntilIdle();
        // The state was built on the manager and the manager on the pool, so they go in that
        // order.
        m_state.reset();
        m_tracks.reset();
        m_pool.reset();
        if (m_ownThreads)
            kz::thread::ThreadManager::destroyInstance();
        StatsHandlerFinish::TearDown();
    }
    std::string savedGames() const { return zvtest::savedGamesIn(m_documents.path()); }
    // Carries the loader's pending work for the active track to its end. It is needed after
    // selecting the track and after each finish, before the score file is read.
    void settle()
    {
        LogCapture quiet;
        zvtest::settleActiveTrack(m_state->getLoader(), *m_tracks, *m_pool);
    }
    // Reads the score back from the track's folder on disk, so it proves what was written and not
    // what the manager remembers.
    TrackScore storedScore()
    {
        const UserTrackInfo* info = m_tracks->getUserTrackInfo(m_runningId);
        EXPECT_NE(info, nullptr);
        // A fatal check cannot be used in a function that returns a value, so an unknown track is
        // reported and an empty score returned.
        if (info == nullptr)
            return {};
        return zvtest::readScoreFile(savedGames() + info->container->getFolderName().getData() + "/" +
                                     UserTrackManager::kScoreFile);
    }

    std::unique_ptr<Track> m_ownTrack = std::make_unique<Track>();
    // Holds a reference to the track above it, so the two members must stay in this order.
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_ownTrack);
    std::unique_ptr<kz::thread::WorkManager> m_pool;
    std::unique_ptr<UserTrackManager> m_tracks;
    std::unique_ptr<UserContentState> m_state;
    uint16_t m_runningId = 0;
    bool m_ownThreads = false;
};

// A finished scored run on the active user track stores the track's score file with the run's key
// and its 240-byte ghost, owned by the active profile; a second run as good sees it as its stored
// record and stores nothing.
TEST_F(UserTrackFinish, AScoredRunStoresItsKeyAndGhostAndTheNextRunSeesItsStoredRecord)
{
    // Selecting only starts the loading; without the settle after it the run would meet a state
    // that does not yet know its stored score.
    m_state->setActiveUsetTrackByRunningID(m_runningId);
    settle();
    // The local player, ridden by the bundled record through the input recorder's playback, passes
    // the gates at 20, 30, 40 and 70 in a run that is not a replay.
    zvtest::RecordRide ride(*m_game->game);
    std::string reason;
    ASSERT_TRUE(ride.load(reason)) << reason;
    // The bike has to be there before the ride, which moves it along the track.
    localBike(0, 0);
    BikeMovementRecorder recorder;
    const int32_t ticks = ride.ride(*m_track, recorder, 80.0f, {20.0f, 30.0f, 40.0f, 70.0f});
    ASSERT_GT(ticks, 0);
    // The ride must end within the bundled record; past its end the bike would no longer be
    // steered by it.
    EXPECT_LE(ticks, ride.recorder().getRecordLength());
    // One tick of input per tick ridden, so the playback neither skipped nor repeated any.
    EXPECT_EQ(ride.fedTicks(), ticks);
    EXPECT_FALSE(ride.recorder().isRecording());
    m_game->game->m_pBikeMovementRecorder = &recorder;
    const std::string first = finish(0, false);
    settle();
    // The key is packed here from the same faults and time, as a signed number because that is how
    // keys are stored and compared.
    const int64_t key = static_cast<int64_t>(m_run.packScore(m_run.faults, m_run.time));
    const std::string finished = "Finished usertrack: running id: " + std::to_string(m_runningId);
    const std::string keys = "oldSortKey: 0, newSortKey: " + std::to_string(key);
    zvtest::expectInOrder(first, {finished.c_str(), keys.c_str(), "Save score"});
    // The first number is 1 when the run was stored as the new best. The second is the failure
    // code, here 0.
    EXPECT_EQ(m_handler->dialogs, std::vector<std::string>{"userTrack 1 0"});
    const TrackScore stored = storedScore();
    EXPECT_EQ(stored.userId, StatsHandlerFinishTestAccess::localId(*m_handler));
    // An empty score has owner 0 as well, so without this the comparison above could hold for a
    // file that was never written.
    EXPECT_NE(stored.userId, 0u);
    EXPECT_EQ(stored.score0, m_run.faults);
    EXPECT_EQ(stored.sortKey, key);
    uint8_t ghost[TrackScore::kBlobSize] = {};
    // The blob is simply the first bytes of the split words, so the checkpoint times at its start
    // are compared along with the ghost.
    std::memcpy(ghost, m_handler->getNewRunRecord().splits, sizeof(ghost));
    EXPECT_EQ(0, std::memcmp(ghost, stored.blob, sizeof(ghost)));
    bool ridden = false;
    for (const uint8_t byte : ghost)
        ridden = ridden || byte != 0;
    EXPECT_TRUE(ridden);

    // The same run again: the stored record is the player's and is not beaten.
    m_handler->dialogs.clear();
    // The run is unchanged, so its key equals the stored one, and a tie is not enough to save.
    const std::string second = finish(0, false);
    settle();
    m_game->game->m_pBikeMovementRecorder = nullptr;
    // The comma closes the number, so a longer key that merely starts with the same digits would
    // not match.
    EXPECT_NE(second.find("oldSortKey: " + std::to_string(key) + ","), std::string::npos) << second;
    EXPECT_EQ(m_handler->dialogs, std::vector<std::string>{"userTrack 0 0"});
    // Read from the file again, to show that the stored score survived the second finish.
    EXPECT_EQ(storedScore().sortKey, key);
}

// The score still joins the session scores, but the handler leaves before the record save and the
// dialog.
TEST_F(StatsHandlerFinish, AMultiplayerSessionStopsAfterTheSessionScores)
{
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    TrackTestAccess::setGameType(*m_track, Track::GameTypeGlobalMultiplayer);
    const std::string log = finish(0, false);
    EXPECT_EQ(rows(7), 1);
    EXPECT_EQ(log.find("Saving completed"), std::string::npos);
    EXPECT_TRUE(m_handler->dialogs.empty());
}

// An unfinished endurance run is no result of its own. The save still reports completion with 1,
// so whoever waits for it can go on, although nothing was stored.
TEST_F(StatsHandlerFinish, AnEnduranceSectionThatIsNotTheLastSavesNothing)
{
    StatsHandlerFinishTestAccess::setLeaderboardId(*m_handler, 7);
    EnduranceState endurance;
    EnduranceStateTestAccess::begin(endurance, 3);
    // Only the handler is given the endurance state; the track and board are those of a run that
    // would otherwise be saved.
    m_handler->endurance = &endurance;
    const std::string log = finish(0, false);
    EXPECT_NE(log.find("Saving completed: result 1\n"), std::string::npos);
    EXPECT_EQ(rows(7), 0);
    EXPECT_FALSE(std::filesystem::exists(LocalSessionScores::getFilePath().getData()));
}

TEST_F(StatsHandlerFinish, LeavingTheGameFromTheSaveDialogStopsTheProgramInOrder)
{
    // The exit button acts on the program singleton, so the test creates one and destroys it again
    // before trying the same button without it.
    Program* program = kz::Singleton<Program>::createInstance();
    RecordSaveProcessor& processor = *m_handler->getRecordSaveProcessor();
    LogCapture log;
    processor.notifyDialogResult(RecordSaveProcessor::DialogSaveFailed, RecordSaveProcessor::ButtonExit);
    // The loop leaves after the frame in progress; shutdown runs and the process ends with 0.
    EXPECT_FALSE(program->isRunning());
    // Leaving is not a finished save, so no completion may be reported.
    EXPECT_EQ(log.finish().find("Saving completed"), std::string::npos);
    kz::Singleton<Program>::destroyInstance();
    // Without a program there is nothing to stop.
    processor.notifyDialogResult(RecordSaveProcessor::DialogSaveFailed, RecordSaveProcessor::ButtonExit);
}

} // namespace stats_finish_test
