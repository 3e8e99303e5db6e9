// The record save flow, driven step by step: the test plays the statistics session, the score
// loader, the statistics writer and the player's answers, and watches the dialogs and results.

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/tGameBase.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/Source/content/StandardLeaderboards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace record_save_test {

// The handler, the online layer and the menus as the test scripts them; every call is noted.
class ScriptedLink : public RecordSaveProcessor::Link {
public:
    // The state queries answer from plain fields that the link itself never changes, so a test
    // sets them before start() to choose how far the flow can run without waiting.
    bool sessionInited() override { return m_sessionInited; }
    bool sessionStarted() override { return m_sessionStarted; }
    void initSession() override { m_calls.push_back("initSession"); }
    void endSession() override { m_calls.push_back("endSession"); }
    void resetSession() override { m_calls.push_back("resetSession"); }
    bool scoreLoaded() override { return m_scoreLoaded; }
    bool scoreLoaderBusy() override { return m_loaderBusy; }
    // Only the request is noted here. Nothing answers by itself, so the flow stays at its waiting
    // step until the test calls scoreLoadCompleted().
    void startScoreLoad() override { m_calls.push_back("startScoreLoad"); }
    // Gives out a reference to m_loaded, so the stored record has to be filled in before the flow
    // reaches the record check.
    const StatsRecord& loadedRecord() override { return m_loaded; }
    // The returned size has to find its way into the record before the rows are written: the full
    // save sets 4321 here and expects it in the replaySize of the written record.
    int32_t attachReplay(int32_t handle) override
    {
        m_calls.push_back("attachReplay " + std::to_string(handle));
        return m_replaySize;
    }
    void savingCompleted(int32_t result) override { m_results.push_back(result); }
    bool hasPlayerStatsService() override { return m_service; }
    bool networkAvailable() override { return true; }
    // The fixed handle 17 differs from 0, which getWriteHandle() gives once no write is open.
    // Because later notes carry the handle they were called with, "commitStatsWrite 17" proves
    // that this value was passed on.
    int32_t openStatsWrite(uint64_t onlineId) override
    {
        m_calls.push_back("openStatsWrite " + std::to_string(onlineId));
        return 17;
    }
    // Keeps a copy of the record as it was at the moment of writing, so the checks on m_written do
    // not depend on what the processor does with its own record later.
    void writeRecordRows(int32_t handle, const StatsRecord& record) override
    {
        m_calls.push_back("writeRecordRows " + std::to_string(handle));
        m_written.push_back(record);
    }
    // The commit reports nothing back. The test decides the outcome by calling
    // onStatsWriteCompleted() or onStatsWriteFailed() on the processor itself.
    void commitStatsWrite(int32_t handle, RecordSaveProcessor&) override
    {
        m_calls.push_back("commitStatsWrite " + std::to_string(handle));
    }
    void cancelStatsWrite(int32_t handle) override { m_calls.push_back("cancelStatsWrite " + std::to_string(handle)); }
    void cancelScoreQuery() override { m_calls.push_back("cancelScoreQuery"); }
    bool onlineMultiplayerStarted() override { return m_multiplayerStarted; }
    bool countsForFirstTotal(int32_t) override { return m_countsForFirst; }
    void markRecentLeaderboardStale(int32_t board) override { m_calls.push_back("stale " + std::to_string(board)); }
    void playRecordSound() override { m_calls.push_back("recordSound"); }
    // Showing the dialog and updating it go into the same list, so m_dialogStates tells the order
    // of the states but not which of the two calls brought them.
    void showFinishSavingDialog(int32_t state) override { m_dialogStates.push_back(state); }
    void updateFinishSavingDialogState(int32_t state) override { m_dialogStates.push_back(state); }
    // The kind and the title are pushed together, so the same index in m_continueDialogs and
    // m_titles speaks of the same dialog.
    void showContinueDialog(int32_t kind, const RecordSaveProcessor::ContinueDialog& texts) override
    {
        m_continueDialogs.push_back(kind);
        m_titles.push_back(texts.title);
    }
    void notifyOnlineStatusChanged() override { m_calls.push_back("onlineStatusChanged"); }
    void exitGame() override { m_calls.push_back("exitGame"); }

    // Compares the whole note, argument included: "stale 5" does not match "stale 50". It tells
    // neither how often nor in what order calls came; for that a test compares m_calls itself.
    bool called(const std::string& call) const
    {
        for (const std::string& c : m_calls)
            if (c == call)
                return true;
        return false;
    }

    // The defaults describe a player with a statistics service but no session and no loaded score,
    // so a started flow stops at step 1 and has to be led on by hand.
    bool m_sessionInited = false;
    bool m_sessionStarted = false;
    bool m_scoreLoaded = false;
    bool m_loaderBusy = false;
    bool m_service = true;
    bool m_multiplayerStarted = false;
    bool m_countsForFirst = true;
    int32_t m_replaySize = 0;
    StatsRecord m_loaded;
    std::vector<std::string> m_calls;
    std::vector<int32_t> m_results;
    std::vector<int32_t> m_dialogStates;
    std::vector<int32_t> m_continueDialogs;
    std::vector<std::string> m_titles;
    std::vector<StatsRecord> m_written;
};

// The game's modes, a system whose profile manager keeps its settings in the test's folder, and a
// processor over the scripted link.
class RecordSave : public testing::Test {
protected:
    // The body runs after the members are built, so m_modes exists when the game gets its address.
    // The leaderboards are described here because the runs below name leaderboard 5.
    RecordSave()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
    }
    // The game only borrows m_modes, which is a member of the fixture. The pointer is cleared
    // first so that destroying the game cannot reach an object it does not own.
    ~RecordSave() override
    {
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // A valid standard run on leaderboard 5.
    static StatsRecord run(uint64_t sortKey, int32_t faults = 1, int32_t time = 60000, int32_t global = 700)
    {
        StatsRecord record;
        record.leaderboardId = 5;
        record.faults = faults;
        record.time = time;
        record.sortKey = sortKey;
        record.globalScore = global;
        return record;
    }
    // Session already started and score loaded: start runs to the write at once.
    void readyOnline()
    {
        m_link.m_sessionInited = true;
        m_link.m_sessionStarted = true;
        m_link.m_scoreLoaded = true;
    }
    // Drops the return value and keeps the log quiet for the length of the call. Tests that look
    // at either one call m_processor.start() directly.
    void start(const StatsRecord& record)
    {
        zvtest::LogCapture quiet;
        m_processor.start(record);
    }

    // The order of these members matters: the folder must exist before the profile system takes
    // its path, and the link before the processor takes its address. Destruction runs the other
    // way, so the processor goes before the link it points to.
    zvtest::ScratchFolder m_folder{"record-save"};
    zvtest::ProfileSystem m_profileSystem{m_folder.path()};
    kz::system::GMVProfileManager* m_profiles = m_profileSystem.profiles;
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    ScriptedLink m_link;
    RecordSaveProcessor m_processor{&m_link, false};
};

TEST_F(RecordSave, WithoutTheStatisticsServiceCompletesWithOneAtOnce)
{
    // The missing service is found before anything else happens: the profile is not brought
    // online, no dialog appears and the "retry saving" line is not logged. start() returns false,
    // yet the result 1 has already been delivered through savingCompleted().
    m_link.m_service = false;
    zvtest::LogCapture log;
    EXPECT_FALSE(m_processor.start(run(1000)));
    EXPECT_EQ(m_link.m_results, std::vector<int32_t>{1});
    EXPECT_TRUE(m_link.m_calls.empty());
    EXPECT_TRUE(m_link.m_dialogStates.empty());
    EXPECT_FALSE(m_profiles->isProfileOnline());
    EXPECT_EQ(log.finish().find("retry saving"), std::string::npos);
}

TEST_F(RecordSave, StepsZeroToFiveSaveANewRecord)
{
    // The stored run has the lower key 900 and 500 points, the new one 1000 and 700. The
    // difference of 200 is what both totals must gain: 10000 becomes 10200 and 20000 becomes
    // 20200.
    m_link.m_loaded = run(900, 2, 70000, 500);
    m_link.m_loaded.firstTotal.total = 10000;
    m_link.m_loaded.secondTotal.total = 20000;
    m_link.m_replaySize = 4321;
    zvtest::LogCapture log;
    EXPECT_TRUE(m_processor.start(run(1000, 1, 60000, 700)));
    // The profile manager brought the profile online; the session is initialised and awaited.
    EXPECT_TRUE(m_profiles->isProfileOnline());
    EXPECT_TRUE(m_link.called("initSession"));
    EXPECT_EQ(m_processor.getStep(), 1);
    // The answer drives the flow on within the same call: the score load is requested and the step
    // is 2 by the time the call returns.
    m_processor.sessionStartCompleted(true);
    EXPECT_TRUE(m_link.called("startScoreLoad"));
    EXPECT_EQ(m_processor.getStep(), 2);
    // One call runs the record check, opens the write, attaches the replay, writes the rows and
    // commits. Step 3 is passed on the way, so the test next sees the flow waiting at 4.
    m_processor.scoreLoadCompleted(true);
    // Checked, written and committed; the write is awaited.
    EXPECT_TRUE(m_processor.isNewRecord());
    EXPECT_EQ(m_processor.getStep(), 4);
    EXPECT_EQ(m_processor.getWriteHandle(), 17);
    ASSERT_EQ(m_link.m_written.size(), 1u);
    const StatsRecord& written = m_link.m_written[0];
    EXPECT_EQ(written.replaySize, 4321);
    EXPECT_EQ(written.firstTotal.total, 10200u);
    EXPECT_EQ(written.secondTotal.total, 20200u);
    EXPECT_TRUE(m_link.called("stale 5"));
    EXPECT_TRUE(m_link.called("recordSound"));
    // A finished write is not yet a finished save. The handle is dropped and the session ended,
    // but the result is held back until the session reports that its own write succeeded.
    m_processor.onStatsWriteCompleted();
    EXPECT_EQ(m_processor.getWriteHandle(), 0);
    EXPECT_TRUE(m_link.called("endSession"));
    EXPECT_TRUE(m_link.m_results.empty());
    m_processor.sessionWriteResult(true);
    const std::string text = log.finish();

    EXPECT_EQ(m_link.m_results, std::vector<int32_t>{0});
    EXPECT_FALSE(m_processor.isActive());
    EXPECT_EQ(m_link.m_dialogStates, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(m_link.m_continueDialogs.empty());
    // The processor must mark the recent leaderboard stale before opening the write, and attach
    // the replay between opening and writing, as the record carries the replay size. The 1 after
    // openStatsWrite is the online id it was given.
    const std::vector<std::string> order = {"initSession",       "startScoreLoad",     "stale 5",
                                            "recordSound",       "openStatsWrite 1",   "attachReplay 17",
                                            "writeRecordRows 17", "commitStatsWrite 17", "endSession"};
    // Comparing the whole list also rules out extra calls, such as a session reset or a cancel in
    // the middle of a successful save.
    EXPECT_EQ(m_link.m_calls, order);
    // Each "continue" number leads to the work logged after it: 0 to the session start, 1 to the
    // score load, 2 to the record check, 3 to the write, 4 to the session end and 5 to the
    // completion.
    zvtest::expectInOrder(text, {"retry saving...\n", "continue 0\n", "start session\n", "continue 1\n",
                                 "loadPrevData", "continue 2\n", "checkRecordAndFinalizeSaveData\n",
                                 "checkRecordAndFinalizeSaveData2\n", "NEW SCORE!!!\n", "continue 3\n",
                                 "Write data\n", "Write data2\n", "continue 4\n", "End session\n", "continue 5\n",
                                 "saving completed 0\n"});
}

TEST_F(RecordSave, TheRecordCheckDecidesWhatIsWritten)
{
    struct Case {
        const char* what;
        uint64_t storedKey;
        uint64_t newKey;
        int32_t faults;
        bool record;
    };
    // The new key must be strictly higher: 1001 beats 1000, an equal key does not. A stored key of
    // 0 stands for no record, so even key 1 wins. With 500 faults the key no longer matters, as
    // 2000 over 1000 is still refused.
    const Case cases[] = {
        {"equal sort key", 1000, 1000, 1, false},
        {"lower sort key", 1000, 999, 1, false},
        {"higher sort key", 1000, 1001, 1, true},
        {"no stored record", 0, 1, 1, true},
        {"500 faults", 0, 1000, 500, false},
        {"500 faults over a record", 1000, 2000, 500, false},
    };
    for (const Case& c : cases) {
        // Each case has its own link and processor, so the notes and results of one case cannot
        // satisfy the checks of another.
        ScriptedLink link;
        link.m_sessionInited = link.m_sessionStarted = link.m_scoreLoaded = true;
        link.m_loaded = run(c.storedKey);
        RecordSaveProcessor processor(&link, false);
        {
            zvtest::LogCapture quiet;
            processor.start(run(c.newKey, c.faults));
        }
        EXPECT_EQ(processor.isNewRecord(), c.record) << c.what;
        EXPECT_EQ(link.m_written.size(), c.record ? 1u : 0u) << c.what;
        EXPECT_EQ(link.called("recordSound"), c.record) << c.what;
        // A run that is no record completes with 1, the same result as a missing service, and does
        // so before any write is opened.
        if (!c.record) {
            EXPECT_EQ(link.m_results, std::vector<int32_t>{1}) << c.what;
            EXPECT_FALSE(link.called("openStatsWrite 1")) << c.what;
        }
    }
}

TEST_F(RecordSave, TotalsGainTheGlobalScoreDifference)
{
    struct Case {
        bool countsForFirst;
        int32_t previousGlobal, newGlobal;
        uint64_t first, second;
    };
    // A total becomes its old value plus the new global score minus the previous one: 1000 + (800
    // - 500) = 1300. When the board does not count for the first total, that one stays at 1000
    // while the second still gains 300. With a previous score of 0 the full 800 is added.
    const Case cases[] = {
        {true, 500, 800, 1300, 2300},
        {false, 500, 800, 1000, 2300},
        {true, 0, 800, 1800, 2800},
        // A new record may score lower than the old one (another mode's key): the totals fall.
        {true, 800, 500, 700, 1700},
    };
    for (const Case& c : cases) {
        ScriptedLink link;
        link.m_sessionInited = link.m_sessionStarted = link.m_scoreLoaded = true;
        link.m_countsForFirst = c.countsForFirst;
        // The keys 100 and 200 make every case a record whatever the global scores are, so the
        // falling case is written too: 1000 + (500 - 800) = 700.
        link.m_loaded = run(100, 1, 60000, c.previousGlobal);
        link.m_loaded.firstTotal.total = 1000;
        link.m_loaded.secondTotal.total = 2000;
        RecordSaveProcessor processor(&link, false);
        {
            zvtest::LogCapture quiet;
            processor.start(run(200, 1, 60000, c.newGlobal));
        }
        // A fatal check, because the next lines index the first written record and would read past
        // an empty list.
        ASSERT_EQ(link.m_written.size(), 1u);
        EXPECT_EQ(link.m_written[0].firstTotal.total, c.first);
        EXPECT_EQ(link.m_written[0].secondTotal.total, c.second);
    }
}

TEST_F(RecordSave, FailuresAskToContinueByKind)
{
    struct Case {
        const char* what;
        int32_t kind;
        int32_t step;
        // The lambdas capture nothing, so they fit a plain function pointer. Each leads a flow
        // waiting at step 1 forward with successes and then fails the step named in the case.
        void (*fail)(RecordSaveProcessor&, ScriptedLink&);
    };
    // Failures before the write, at steps 1 and 2, ask with kind 1; failures of the write or of
    // the session end, at steps 4 and 5, ask with kind 2.
    const Case cases[] = {
        {"session start", 1, 1, [](RecordSaveProcessor& p, ScriptedLink&) { p.sessionStartCompleted(false); }},
        {"score load", 1, 2,
         [](RecordSaveProcessor& p, ScriptedLink&) {
             p.sessionStartCompleted(true);
             p.scoreLoadCompleted(false);
         }},
        {"write", 2, 4,
         [](RecordSaveProcessor& p, ScriptedLink&) {
             p.sessionStartCompleted(true);
             p.scoreLoadCompleted(true);
             p.onStatsWriteFailed();
         }},
        {"session end", 2, 5,
         [](RecordSaveProcessor& p, ScriptedLink&) {
             p.sessionStartCompleted(true);
             p.scoreLoadCompleted(true);
             p.onStatsWriteCompleted();
             p.sessionWriteResult(false);
         }},
    };
    for (bool signedOut : {false, true}) {
        for (const Case& c : cases) {
            ScriptedLink link;
            // A stored key of 0 makes the new run a record. Without that the flow would complete
            // with 1 at the check and the cases for steps 4 and 5 could not be reached.
            link.m_loaded = run(0);
            RecordSaveProcessor processor(&link, false);
            // start() brings the profile online itself, so clearing it here just gives each case
            // the same beginning. The sign-out under test has to come after start().
            m_profiles->clearProfileOnline();
            zvtest::LogCapture quiet;
            processor.start(run(1000));
            if (signedOut)
                m_profiles->clearProfileOnline();
            c.fail(processor, link);
            ASSERT_EQ(link.m_continueDialogs.size(), 1u) << c.what;
            // The sign-in state is looked at when the failure arrives: a player who is signed out
            // by then gets kind 0, whichever step failed.
            const int32_t kind = signedOut ? 0 : c.kind;
            EXPECT_EQ(link.m_continueDialogs[0], kind) << c.what;
            EXPECT_EQ(link.m_titles[0], RecordSaveProcessor::continueDialog(kind).title) << c.what;
            // A failure does not move the flow on, nor end it.
            EXPECT_TRUE(processor.isActive()) << c.what;
            EXPECT_TRUE(link.m_results.empty()) << c.what;
            EXPECT_EQ(processor.getStep(), c.step) << c.what;
        }
    }
    // The texts come from a static function, so they can be checked without a processor or a
    // running flow.
    EXPECT_STREQ(RecordSaveProcessor::continueDialog(0).title, "ASK_FOR_RELOGIN_TITLE");
    EXPECT_STREQ(RecordSaveProcessor::continueDialog(1).text, "SCORE_LOAD_FAILED_TEXT");
    EXPECT_STREQ(RecordSaveProcessor::continueDialog(2).title, "SCORE_SAVE_FAILED_TITLE");
    EXPECT_STREQ(RecordSaveProcessor::continueDialog(2).exitButton, "GAME_EXIT");
}

TEST_F(RecordSave, ASuppressedWriterFailureHidesOnlyTheNextDialog)
{
    readyOnline();
    start(run(1000));
    ASSERT_EQ(m_processor.getStep(), 4);
    // The suppression is used up by one failure. The first report leaves both the dialog and
    // handle 17 alone; the second, with nothing else changed, shows kind 2 and drops the handle to
    // 0.
    m_processor.suppressNextFailure();
    zvtest::LogCapture quiet;
    m_processor.onStatsWriteFailed();
    EXPECT_TRUE(m_link.m_continueDialogs.empty());
    // The handle stays while the report was swallowed.
    EXPECT_EQ(m_processor.getWriteHandle(), 17);
    m_processor.onStatsWriteFailed();
    EXPECT_EQ(m_link.m_continueDialogs, std::vector<int32_t>{2});
    EXPECT_EQ(m_processor.getWriteHandle(), 0);
}

TEST_F(RecordSave, CancelCompletesWithTwoAndNoDialog)
{
    struct Case {
        int32_t step;
        const char* cancelled;
    };
    // What is cancelled depends on where the flow waits: steps 1 and 2 cancel the score query,
    // step 4 cancels the open write by its handle. Step 3 has no case because scoreLoadCompleted()
    // runs through it.
    const Case cases[] = {{1, "cancelScoreQuery"}, {2, "cancelScoreQuery"}, {4, "cancelStatsWrite 17"}};
    for (const Case& c : cases) {
        ScriptedLink link;
        link.m_loaded = run(0);
        RecordSaveProcessor processor(&link, false);
        zvtest::LogCapture quiet;
        processor.start(run(1000));
        if (c.step >= 2)
            processor.sessionStartCompleted(true);
        if (c.step >= 4)
            processor.scoreLoadCompleted(true);
        ASSERT_EQ(processor.getStep(), c.step);
        // The result 2 is delivered inside this call, and the session is reset rather than ended.
        // The handle is given up as well, so no later report can refer to the cancelled write.
        processor.cancelProcess();
        EXPECT_EQ(link.m_results, std::vector<int32_t>{2}) << c.step;
        EXPECT_TRUE(link.called(c.cancelled)) << c.step;
        EXPECT_TRUE(link.called("resetSession")) << c.step;
        EXPECT_EQ(processor.getWriteHandle(), 0);
        // Reports that arrive after the cancel show nothing and move nothing.
        processor.onStatsWriteFailed();
        processor.sessionStartCompleted(false);
        processor.onStatsWriteCompleted();
        processor.sessionWriteResult(true);
        EXPECT_TRUE(link.m_continueDialogs.empty()) << c.step;
        EXPECT_EQ(link.m_results.size(), 1u) << c.step;
        EXPECT_FALSE(link.called("endSession")) << c.step;
    }
    // An idle processor has nothing to cancel.
    ScriptedLink idle;
    RecordSaveProcessor processor(&idle, false);
    zvtest::LogCapture quiet;
    processor.cancelProcess();
    EXPECT_TRUE(idle.m_results.empty());
}

TEST_F(RecordSave, SavingDialogStateOnlyRises)
{
    zvtest::LogCapture quiet;
    // The first call raises the state to 1. The lower 0 and the repeated 1 are both dropped before
    // they reach the link, which leaves a single entry.
    m_processor.setSavingDialogState(1);
    m_processor.setSavingDialogState(0);
    m_processor.setSavingDialogState(1);
    EXPECT_EQ(m_link.m_dialogStates, std::vector<int32_t>{1});
    EXPECT_EQ(m_processor.getDialogState(), 1);
    // A new flow shows the dialog afresh.
    readyOnline();
    // This flow adds one more 1 and no 0, unlike the full save with its 0 and 1, because here the
    // session is already started and the score loaded.
    m_processor.start(run(1000));
    EXPECT_EQ(m_link.m_dialogStates, (std::vector<int32_t>{1, 1}));
}

TEST_F(RecordSave, ThePlayersAnswers)
{
    readyOnline();
    start(run(1000));
    zvtest::LogCapture log;
    m_processor.onStatsWriteFailed();
    // Kinds outside the dialogs and buttons other than the two are ignored.
    m_processor.notifyDialogResult(3, 0);
    m_processor.notifyDialogResult(-1, 0);
    m_processor.notifyDialogResult(2, 2);
    EXPECT_TRUE(m_link.m_results.empty());
    EXPECT_FALSE(m_link.called("exitGame"));
    // "GAME_EXIT" leaves the game and completes nothing.
    m_processor.notifyDialogResult(2, RecordSaveProcessor::ButtonExit);
    EXPECT_TRUE(m_link.called("exitGame"));
    EXPECT_TRUE(m_link.m_results.empty());
    // "GAME_CONTINUE" completes with 3 and tells the menus of the online status.
    m_processor.notifyDialogResult(2, RecordSaveProcessor::ButtonContinue);
    EXPECT_EQ(m_link.m_results, std::vector<int32_t>{3});
    EXPECT_TRUE(m_link.called("onlineStatusChanged"));
    EXPECT_FALSE(m_processor.isActive());

    ScriptedLink link;
    link.m_multiplayerStarted = true;
    // This processor was never started, and the answer still completes with 3. With online
    // multiplayer already started the menus are not told of the online status, and the log gets
    // the "Game Started:" line instead.
    RecordSaveProcessor processor(&link, false);
    processor.notifyDialogResult(0, RecordSaveProcessor::ButtonContinue);
    EXPECT_EQ(link.m_results, std::vector<int32_t>{3});
    EXPECT_FALSE(link.called("onlineStatusChanged"));
    EXPECT_NE(log.finish().find("Game Started:\n"), std::string::npos);
}

TEST_F(RecordSave, WithoutAProfileNothingIsSaved)
{
    // Taking the system away leaves the processor no profile manager to ask. It then completes
    // with 1 without touching the link, as it does without the statistics service.
    kz::system::System::setInstance(nullptr);
    zvtest::LogCapture quiet;
    m_processor.start(run(1000));
    // The instance is global, so the fixture's system is put back at once, before anything later
    // in the test or its teardown looks for it.
    kz::system::System::setInstance(&m_profileSystem.system());
    EXPECT_EQ(m_link.m_results, std::vector<int32_t>{1});
    EXPECT_TRUE(m_link.m_calls.empty());
}

} // namespace record_save_test
