// The score repair of the active user: its rules file read over bytes and through the file system,
// and whole repairs against the loopback back end with its statistics service scripted: the boards
// read five at a time, both totals written through a one-player session with write kind 50, the
// repair date stored in the profile and committed; every failure marks the user, who is then not
// tried again while the program runs.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/stats/tDataTranslator.h"
#include "Source/stats/tScoreRepair.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/system/kzStubProfileSettings.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/Source/stats/ConfiguredSessionClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace score_repair_test {
namespace {

using kz::online::GameSession;

// Returns the rules even when parsing failed, so a test can check that a refused input added
// nothing. The success flag is optional and is written on every call that passes a pointer.
ScoreRepair::Rules parsedRules(const std::string& xml, bool* parsed = nullptr)
{
    ScoreRepair::Rules rules;
    const bool ok = ScoreRepair::parseRules(xml.data(), xml.size(), rules);
    if (parsed != nullptr)
        *parsed = ok;
    return rules;
}

TEST(ScoreRepairRules, TheFileListsBoardsByPackAndDatesByUserAndForAll)
{
    // The entries mix good and odd forms: decimal and hexadecimal numbers, elements of other
    // names, missing ids, a repeated user and a negative uid. The odd ones must neither stop the
    // parse nor disturb their neighbours.
    const ScoreRepair::Rules rules = parsedRules(R"(<repair>
        <pack id="0"><lb id="5"/><lb id="300"/><note id="9"/><lb/></pack>
        <pack id="0x02"><lb id="0x11"/></pack>
        <pack><lb id="7"/></pack>
        <user uid="1234" time="20261201"/>
        <user uid="0x10" time="20260101"/>
        <user uid="1234" time="20261215"/>
        <user uid="-2" time="20250101"/>
        <user uid="0" time="20990101"/>
        <user time="20990101"/>
        <user uid="12x" time="20990101"/>
        <all time="20261101"/>
        <other time="1"/>
    </repair>)");
    struct Expected {
        uint8_t board;
        uint8_t mainPack;
    };
    // 300 keeps its low 8 bits; a pack without an id is pack 0.
    const Expected boards[] = {{5, 1}, {44, 1}, {0, 1}, {17, 0}, {7, 1}};
    ASSERT_EQ(rules.boards.getCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rules.boards[i].boardId, boards[i].board) << i;
        EXPECT_EQ(rules.boards[i].mainPack, boards[i].mainPack) << i;
    }
    EXPECT_GE(rules.boards.getCapacity(), ScoreRepair::kReservedBoards);
    // A later entry replaces; uid 0, a missing or a malformed uid is left out.
    EXPECT_EQ(rules.userDates.getCount(), 3);
    EXPECT_EQ(rules.userDates.findValue(1234), 20261215u);
    EXPECT_EQ(rules.userDates.findValue(16), 20260101u);
    // The uid is kept as an unsigned 64-bit number, so -2 wraps round to two below 2 to the power
    // of 64.
    EXPECT_EQ(rules.userDates.findValue(0xFFFFFFFFFFFFFFFEull), 20250101u);
    EXPECT_EQ(rules.allTime, 20261101u);
}

TEST(ScoreRepairRules, BytesThatAreNoDocumentAddNothing)
{
    // The inputs are no bytes at all, plain text, and a bare UTF-8 byte order mark. The last is
    // given with its length of 3, so the string holds exactly those bytes.
    for (const std::string& bytes : {std::string(), std::string("not xml at all"),
                                     std::string("\xEF\xBB\xBF", 3)}) {
        // Starts as true, so the false expected below must come from the parse itself.
        bool parsed = true;
        zvtest::LogCapture quiet;
        const ScoreRepair::Rules rules = parsedRules(bytes, &parsed);
        EXPECT_FALSE(parsed) << bytes;
        EXPECT_EQ(rules.boards.getCount(), 0);
        EXPECT_EQ(rules.allTime, 0u);
    }
}

// The title-managed folder that the rules file is read from.
class TitleFolder {
public:
    // Writes the rules where the repair looks for them and makes the folder the working directory
    // of the global file manager. An empty string leaves the file out, which is how a test plays a
    // title without rules. The former working directory is not put back.
    explicit TitleFolder(const std::string& rules)
    {
        if (!rules.empty())
            m_folder.write("tms/scorerepair.xml", rules);
        kz::file::g_fileManager->setWorkingDirectory(kz::String(m_folder.path().c_str()));
    }

private:
    zvtest::ScratchFolder m_folder{"score-repair-title"};
};

// One player's entry in the answer of the statistics service. The value sits under stat id 1, the
// id the repair asks for; the name and the submission time are fixed because no check looks at
// them.
std::string StatSet(uint32_t pid, long long value)
{
    return R"({"m_playerPID": )" + std::to_string(pid) +
           R"(, "m_playerName": "rider", "m_submittedTime": {"year": 2026, "month": 12, "day": 16, "hour": 7,)"
           R"( "minute": 30, "second": 0}, "m_stats": [{"m_ID": 1, "m_value": {"type": "int64", "value": )" +
           std::to_string(value) + "}}]}";
}

// With an empty string for the sets the board is present in the answer but holds no player's
// value.
std::string Statboard(uint32_t board, const std::string& sets)
{
    return R"({"m_boardID": )" + std::to_string(board) +
           R"(, "m_contextID": 0, "m_resetFrequency": 0, "m_playerStatSets": [)" + sets + R"(], "m_defaultStatValues": []})";
}

class ScoreRepairLoopback : public gmservicetest::ServiceLoopbackTest {
protected:
    // The order counts: the game and its profile first, then the profile online, then the
    // statistics client, and last the login whose credentials that client needs.
    void SetUp() override
    {
        Vexmar::HTTPModule::Install();
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pProfile = m_profile = new profiletest::CountingProfileData();
        {
            zvtest::LogCapture quiet;
            // The sections must exist before loadAll() has anything to fill, and the profile
            // manager loads its profile before the game's profile data reads from it.
            m_profile->createSections();
            m_profiles->loadProfile(0);
            m_profile->loadAll();
        }
        m_profiles->setProfileOnline();
        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        m_stats->setMapping(&m_mapping);
        Vexmar::CallContext context;
        // The login only starts here. The pump below runs it to its end, and the fatal checks keep
        // a test from going on without credentials.
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_stats->loginCompleted(m_pCredentials);
        zvtest::LogCapture quiet;
        m_online.login(*m_profiles->getActiveProfile());
    }
    // The repair goes first, while the statistics client and the game it works with still exist.
    // The client is deleted by hand because m_stats is a plain pointer from getOrCreate().
    void TearDown() override
    {
        m_repair.reset();
        delete m_stats;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // The online id has 64 bits. The rules file lists it in full, while the tests cut it to 32
    // bits for the player ids in the service's messages.
    uint64_t player() { return m_profiles->getActiveProfile()->getOnlineId(); }
    void setLastRepair(uint32_t date) { writeProfileInt("lastRepairRun", date); }
    uint32_t lastRepair() { return readProfileInt("lastRepairRun"); }
    // Goes to the stored settings directly by the hash of the name, past the repair, so it shows
    // what was really written to the profile. The key is a local variable because the call takes
    // its address.
    uint32_t readProfileInt(const char* name)
    {
        uint32_t key = kz::hashString(name);
        return m_profiles->getStubSettings()->readInt(&key, m_profiles->getActiveProfile());
    }
    void writeProfileInt(const char* name, uint32_t value)
    {
        uint32_t key = kz::hashString(name);
        m_profiles->getStubSettings()->writeInt(&key, value, m_profiles->getActiveProfile());
    }
    // The repair made over the rules file (none: no file).
    void makeRepair(const std::string& rules)
    {
        TitleFolder title(rules);
        m_repair = std::make_unique<ScoreRepair>();
        zvtest::LogCapture quiet;
        m_repair->loadRules();
    }
    // The back end, the statistics component and the session's machine run until done.
    bool Run(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            Pump(1);
            m_now += 10;
            m_stats->tick(m_now);
            zvtest::ConfiguredSessionClient::run([] { return false; }, 10);
        }
        return done();
    }
    // "path(text, ...)" of every menu call waiting on the main row, taken off the row.
    std::vector<std::string> takeMenuCalls()
    {
        std::vector<std::string> calls;
        m_game->m_pDelayedOperationQueue->forEachOperation(FlashCallBacks::kMainRow, [&calls](const DelayedOperation* operation) {
            // Operations of other kinds may wait in the same row; they are left out of the list.
            const auto* call = dynamic_cast<const DOFlashCallBack*>(operation);
            if (call == nullptr)
                return;
            std::string line = std::string(call->m_path.getData()) + "(";
            for (size_t i = 0; i < call->m_arguments.size(); ++i)
                line += (i == 0 ? "" : ", ") + std::string(call->m_arguments[i].to_string().c_str());
            calls.push_back(line + ")");
        });
        // Delivered to no menus: the row is emptied.
        m_game->m_pDelayedOperationQueue->processRow(FlashCallBacks::kMainRow);
        return calls;
    }
    // The names of the statistics calls the back end saw, up to and with the write.
    std::vector<std::string> statisticsCalls(std::vector<std::string>* args = nullptr)
    {
        std::vector<std::string> names;
        for (std::string request = NextRequest(55); !request.empty(); request = NextRequest(55)) {
            names.push_back(gmservicetest::Member(request, "name"));
            if (args != nullptr)
                args->push_back(gmservicetest::Member(request, "args"));
            if (names.back() == "\"WriteStats\"")
                break;
        }
        return names;
    }

    // The folder is declared before the profile system that takes its path, and so outlives it.
    // The profile system in turn comes before m_profiles, which points into it.
    zvtest::ScratchFolder m_folder{"score-repair-profile"};
    zvtest::ProfileSystem m_profileSystem{m_folder.path()};
    kz::system::GMVProfileManager* m_profiles = m_profileSystem.profiles;
    zvtest::ConfiguredSessionClient m_sessions;
    kz::online::ClientOnlineSubSystem m_online;
    GameBase* m_game = nullptr;
    profiletest::CountingProfileData* m_profile = nullptr;
    DataTranslator m_mapping;
    kz::online::StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_pCredentials = nullptr;
    std::unique_ptr<ScoreRepair> m_repair;
    uint32_t m_now = 1000;
};

TEST_F(ScoreRepairLoopback, ARepairSumsTheBoardsFiveAtATimeAndWritesBothTotals)
{
    const uint32_t pid = static_cast<uint32_t>(player());
    // Eleven boards: pack 0 has 1-6, 300 (board 44) and 7; pack 3 has 8-10.
    makeRepair(R"(<rules><pack id="0"><lb id="1"/><lb id="2"/><lb id="3"/><lb id="4"/><lb id="5"/><lb id="6"/>)"
               R"(<lb id="300"/><lb id="7"/></pack><pack id="3"><lb id="8"/><lb id="9"/><lb id="10"/></pack>)"
               R"(<all time="20261201"/></rules>)");
    ASSERT_TRUE(m_repair->areRulesLoaded());
    std::string boards;
    // Each board is worth a hundred times its number, so a board that is missing, doubled or put
    // in the wrong pack changes the sums in a way that can be told apart.
    for (uint32_t board : {1u, 2u, 3u, 4u, 5u, 6u, 44u, 7u, 8u, 9u, 10u})
        boards += (boards.empty() ? "" : ", ") + Statboard(board, StatSet(pid, board * 100));
    // Board 6 has no value of the user.
    ScriptAnswer(55, 2, R"({"outs": [[)" + boards + ", " + Statboard(6, "") + "]]}");
    ScriptAnswer(55, 1, R"({"outs": []})");
    // One day before the date for all users, which makes the repair due.
    setLastRepair(20261130);

    zvtest::LogCapture log;
    // This only starts the repair. The reads need the back end to run, so the repair is still
    // running when the call returns, with the waiting dialog already queued.
    m_repair->runScoreRepair();
    ASSERT_TRUE(m_repair->isRunning());
    EXPECT_EQ(takeMenuCalls(), std::vector<std::string>{"MenuManager.showCriticalDialogMessage(SCORE_REPAIR_TITLE, SCORE_REPAIR_RUNNING)"});
    ASSERT_TRUE(Run([&] { return !m_repair->isRunning(); })) << log.finish();
    const std::string text = log.finish();
    EXPECT_FALSE(m_repair->isFailedUser(player())) << text;

    // Boards 1-6, 44 and 7 in pack 0: 100 + ... + 600 + 4400 + 700; everything adds 800 + 900 + 1000.
    EXPECT_EQ(m_repair->getMainPackTotal(), 100 + 200 + 300 + 400 + 500 + 600 + 4400 + 700);
    EXPECT_EQ(m_repair->getAllTotal(), m_repair->getMainPackTotal() + 800 + 900 + 1000);
    // The main pack gives 2100 for boards 1 to 6, then 4400 and 700, which makes 7200. The 2700 of
    // pack 3 brings the total in brackets to 9900.
    EXPECT_NE(text.find("Sum calculated 7200 (9900)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Initing state settings for session type 'TypeSingle'"), std::string::npos);
    EXPECT_EQ(m_repair->getSession()->getSessionSettings().m_type.value, GameSession::TypeSingle);

    // Three reads of five, five and one board (300 asked as 44), then the write of both totals.
    std::vector<std::string> args;
    // Eleven boards at five to a read make three reads. The write comes last, as both totals need
    // every board.
    EXPECT_EQ(statisticsCalls(&args), (std::vector<std::string>{"\"ReadStatsByPlayers\"", "\"ReadStatsByPlayers\"",
                                                                "\"ReadStatsByPlayers\"", "\"WriteStats\""}));
    ASSERT_EQ(args.size(), 4u);
    // The repair asks for stat id 1 of each board, while the totals further down are written under
    // stat id 0.
    auto query = [](uint32_t board) {
        return R"({"m_boardID": )" + std::to_string(board) +
               R"(, "m_contextIDs": [], "m_resetFrequency": 0, "m_statIDs": [1], "m_sortCriterias": []})";
    };
    const std::string me = "[" + std::to_string(pid) + "]";
    EXPECT_TRUE(gmservicetest::SameJson(args[0], "[" + me + ", [" + query(1) + ", " + query(2) + ", " + query(3) + ", " +
                                                     query(4) + ", " + query(5) + "]]"));
    // A batch does not stop at the end of a pack: this one has three boards of pack 0 and two of
    // pack 3. Each board must therefore carry its own main pack flag into the sum.
    EXPECT_TRUE(gmservicetest::SameJson(args[1], "[" + me + ", [" + query(6) + ", " + query(44) + ", " + query(7) + ", " +
                                                     query(8) + ", " + query(9) + "]]"));
    EXPECT_TRUE(gmservicetest::SameJson(args[2], "[" + me + ", [" + query(10) + "]]"));
    // Both totals as the single value of boards 1 and 2.
    EXPECT_TRUE(gmservicetest::SameJson(args[3], R"([[{"m_boardID": 1, "m_contextIDs": [], "m_stats": [{"m_ID": 0, "m_value":)"
                                                 R"( {"type": "int64", "value": 7200}}]}, {"m_boardID": 2, "m_contextIDs": [],)"
                                                 R"( "m_stats": [{"m_ID": 0, "m_value": {"type": "int64", "value": 9900}}]}]])"));

    // The date stored and committed; the dialog gone and the success shown.
    EXPECT_EQ(lastRepair(), 20261201u);
    EXPECT_EQ(m_profile->m_shown, 1) << "saved and committed once";
    {
        // Committed: the profile read again from its save slot by a new profile manager holds it.
        profiletest::ProfileWorld reopened(m_folder);
        reopened.signIn();
        EXPECT_EQ(reopened.readInt("lastRepairRun"), 20261201u);
    }
    // The reopened world above brought its own profile system, so the global instance is set back
    // to the fixture's before the repair runs again below.
    kz::system::System::setInstance(&m_profileSystem.system());
    EXPECT_EQ(m_profile->m_hidden, 1);
    // The waiting dialog is hidden before the success message is added, so the message does not
    // come up behind it.
    EXPECT_EQ(takeMenuCalls(), (std::vector<std::string>{"MenuManager.hideCriticalDialogMessage()",
                                                         "MenuManager.AddMessageAFromGameCode(SCORE_REPAIR_TITLE, SCORE_REPAIR_SUCCESS)"}));

    // Repaired: the next entry finds nothing to do.
    m_repair->runScoreRepair();
    EXPECT_FALSE(m_repair->isRunning());
    EXPECT_TRUE(takeMenuCalls().empty());
}

TEST_F(ScoreRepairLoopback, TenBoardsAreReadInTwoBatches)
{
    const uint32_t pid = static_cast<uint32_t>(player());
    std::string rules = R"(<rules><pack id="1">)";
    std::string boards;
    // Ten boards fill two reads of five exactly, which checks that no empty third read follows.
    // Each is worth 1, so the total is simply the number of boards counted.
    for (uint32_t board = 11; board <= 20; ++board) {
        rules += R"(<lb id=")" + std::to_string(board) + R"("/>)";
        boards += (boards.empty() ? "" : ", ") + Statboard(board, StatSet(pid, 1));
    }
    // The rules have no date for all users, so the user's own entry alone makes this repair due,
    // and its date is the one stored at the end.
    makeRepair(rules + R"(</pack><user uid=")" + std::to_string(player()) + R"(" time="20261224"/></rules>)");
    ScriptAnswer(55, 2, R"({"outs": [[)" + boards + "]]}");
    ScriptAnswer(55, 1, R"({"outs": []})");
    zvtest::LogCapture log;
    m_repair->runScoreRepair();
    ASSERT_TRUE(Run([&] { return !m_repair->isRunning(); })) << log.finish();
    EXPECT_FALSE(m_repair->isFailedUser(player()));
    EXPECT_EQ(statisticsCalls(), (std::vector<std::string>{"\"ReadStatsByPlayers\"", "\"ReadStatsByPlayers\"", "\"WriteStats\""}));
    // Pack 1 is not the main pack, so the first total stays 0. The write takes place all the same.
    EXPECT_EQ(m_repair->getMainPackTotal(), 0) << "no board of pack 0";
    EXPECT_EQ(m_repair->getAllTotal(), 10);
    EXPECT_EQ(lastRepair(), 20261224u);
}

TEST_F(ScoreRepairLoopback, TheDateIsTheUsersOrEverybodysWhicheverIsLater)
{
    const std::string me = std::to_string(player());
    struct Case {
        const char* name;
        std::string dates;
        uint32_t last;
        uint32_t repairedAt; // 0: no repair
    };
    // The later of the two dates counts, and a repair is due when it is later than the last one.
    // With 20261215 for the user, 20261201 for all and 20261210 stored, the repair runs at
    // 20261215. The stored 20261201 against the same date does not run.
    const Case cases[] = {
        {"listed below all", R"(<user uid=")" + me + R"(" time="20260101"/><all time="20261201"/>)", 20261130, 20261201},
        {"listed above all", R"(<user uid=")" + me + R"(" time="20261215"/><all time="20261201"/>)", 20261210, 20261215},
        {"unlisted", R"(<user uid="77" time="20261215"/><all time="20261201"/>)", 20261130, 20261201},
        {"unlisted without all", R"(<user uid="77" time="20261215"/>)", 0, 0},
        {"last equal to the date", R"(<all time="20261201"/>)", 20261201, 0},
        {"last after the date", R"(<all time="20261201"/>)", 20261202, 0},
    };
    for (const Case& c : cases) {
        // The rules list no boards, so nothing has to be read and the dates alone decide. A due
        // repair goes straight on to its session and is still running when it is checked.
        makeRepair("<rules>" + c.dates + "</rules>");
        setLastRepair(c.last);
        zvtest::LogCapture log;
        m_repair->runScoreRepair();
        const std::string text = log.finish();
        EXPECT_EQ(m_repair->isRunning(), c.repairedAt != 0) << c.name << "\n" << text;
        const std::vector<std::string> calls = takeMenuCalls();
        if (c.repairedAt != 0) {
            EXPECT_NE(text.find("Repair timestamp: " + std::to_string(c.repairedAt)), std::string::npos) << c.name;
            EXPECT_EQ(calls.size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(calls.empty()) << c.name;
        }
        // A repair that was due is still running here. Dropping it keeps it from meeting the one
        // the next case makes.
        m_repair.reset();
    }
    // Without the rules file nothing is ever repaired.
    makeRepair("");
    EXPECT_FALSE(m_repair->areRulesLoaded());
    // A stored 0 is the earliest date possible, so it cannot be what holds the repair back; the
    // missing rules do that.
    setLastRepair(0);
    m_repair->runScoreRepair();
    EXPECT_FALSE(m_repair->isRunning());
}

TEST_F(ScoreRepairLoopback, SessionErrorsEndTheRepairAsTheirKindSays)
{
    struct Case {
        int32_t error;
        bool fails;
    };
    // Errors in creating, joining, starting or ending the session fail the repair and mark the
    // user. The other three are only logged as unhandled, and the repair goes on waiting.
    const Case cases[] = {{GameSession::ErrorCreateFailed, true}, {GameSession::ErrorJoinFailed, true},
                          {GameSession::ErrorStartFailed, true},  {GameSession::ErrorEndFailed, true},
                          {GameSession::ErrorInitFailed, false},  {GameSession::ErrorFlushFailed, false},
                          {GameSession::ErrorInternal, false}};
    for (const Case& c : cases) {
        // No boards: the session is asked for at once.
        makeRepair(R"(<rules><all time="20261201"/></rules>)");
        setLastRepair(0);
        m_repair->runScoreRepair();
        // The event below is sent through this session, so a missing one has to stop the test
        // here.
        ASSERT_NE(m_repair->getSession(), nullptr);
        takeMenuCalls();
        // The error is handed straight to the session's listeners, without the back end, so each
        // kind can be tested on its own and the repair reacts within the call.
        GameSession::Event event;
        event.m_type = GameSession::MessageTypeError;
        event.m_error = c.error;
        zvtest::LogCapture log;
        m_repair->getSession()->notifyListeners(event);
        const std::string text = log.finish();
        EXPECT_EQ(m_repair->isFailedUser(player()), c.fails) << c.error << "\n" << text;
        EXPECT_EQ(m_repair->isRunning(), !c.fails) << c.error;
        EXPECT_NE(text.find("Game session error " + std::to_string(c.error) + " occured\n"), std::string::npos) << text;
        // Both sides are truth values: the extra line must appear for the create error and be
        // absent for each other kind.
        EXPECT_EQ(text.find("Session create failed") != std::string::npos, c.error == GameSession::ErrorCreateFailed);
        if (c.fails) {
            EXPECT_EQ(takeMenuCalls(), (std::vector<std::string>{"MenuManager.hideCriticalDialogMessage()",
                                                                 "MenuManager.AddMessageAFromGameCode(SCORE_REPAIR_TITLE, SCORE_REPAIR_FAILURE)"}));
            // Entering the game again does not try the user again.
            ASSERT_EQ(ScoreRepair::getCurrent(), m_repair.get());
            // The stored date is still 0 and the rules still ask for a repair, so the mark on the
            // user is the one thing that stops this second try.
            ScoreRepair::getCurrent()->runScoreRepair();
            EXPECT_FALSE(m_repair->isRunning());
            EXPECT_TRUE(takeMenuCalls().empty());
        } else {
            EXPECT_NE(text.find("Unhandled error (" + std::to_string(c.error) + ") in single player session"), std::string::npos);
            EXPECT_TRUE(takeMenuCalls().empty());
        }
        EXPECT_EQ(lastRepair(), 0u) << "the date is kept for the next start";
        // The mark does not carry over to a new repair: the cases that follow use the same user
        // and expect him to be tried again.
        m_repair.reset();
    }
}

TEST_F(ScoreRepairLoopback, AFailedReadOrWriteFailsTheRepairAndTheUserIsNotTriedAgain)
{
    // The back end refuses the read (nothing scripted).
    makeRepair(R"(<rules><pack id="0"><lb id="3"/></pack><all time="20261201"/></rules>)");
    zvtest::LogCapture log;
    m_repair->runScoreRepair();
    ASSERT_TRUE(Run([&] { return !m_repair->isRunning(); })) << log.finish();
    EXPECT_TRUE(m_repair->isFailedUser(player()));
    // The queue was not emptied after the start, so this list holds the whole course of the
    // repair, from the waiting dialog to the failure message.
    EXPECT_EQ(takeMenuCalls(), (std::vector<std::string>{"MenuManager.showCriticalDialogMessage(SCORE_REPAIR_TITLE, SCORE_REPAIR_RUNNING)",
                                                         "MenuManager.hideCriticalDialogMessage()",
                                                         "MenuManager.AddMessageAFromGameCode(SCORE_REPAIR_TITLE, SCORE_REPAIR_FAILURE)"}));
    // The session is made for the write alone. Without a sum there is nothing to write, so none is
    // asked for.
    EXPECT_EQ(m_repair->getSession(), nullptr) << "no write was tried";
    ScoreRepair::getCurrent()->runScoreRepair();
    EXPECT_FALSE(m_repair->isRunning());
    EXPECT_TRUE(takeMenuCalls().empty());

    // The read answers, the back end refuses the write.
    log.finish();
    // Forgets the failed user along with the old repair; otherwise the write failure below could
    // not be reached with the same player.
    m_repair.reset();
    makeRepair(R"(<rules><pack id="0"><lb id="3"/></pack><all time="20261201"/></rules>)");
    // Only the read is scripted this time. The write has no answer, so the back end refuses it.
    ScriptAnswer(55, 2, R"({"outs": [[)" + Statboard(3, StatSet(static_cast<uint32_t>(player()), 5)) + "]]}");
    zvtest::LogCapture writeLog;
    m_repair->runScoreRepair();
    ASSERT_TRUE(Run([&] { return !m_repair->isRunning(); })) << writeLog.finish();
    EXPECT_TRUE(m_repair->isFailedUser(player()));
    // The sum of 5 shows that the read went through, so the failure must come from the write.
    EXPECT_EQ(m_repair->getAllTotal(), 5);
    EXPECT_EQ(takeMenuCalls().back(), "MenuManager.AddMessageAFromGameCode(SCORE_REPAIR_TITLE, SCORE_REPAIR_FAILURE)");
    // The date is stored only after a successful write. As it stays 0, a repair is still due the
    // next time the program runs.
    EXPECT_EQ(lastRepair(), 0u);
    EXPECT_EQ(m_profile->m_shown, 0) << "nothing saved";
}

} // namespace
} // namespace score_repair_test
