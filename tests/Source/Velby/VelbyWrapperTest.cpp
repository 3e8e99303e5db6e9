// The platform wrapper over the local stand-in: platform events become calls on the online
// clients; achievements are earned one at a time, in order, 10 s apart; the friend copy is
// replaced under its lock while others read it; the log-in details start the log-in unless
// offline, and the password reaches no log line.

#include "Source/Velby/tVelbyWrapper.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "kz/online/friends/kzGMVFriendsClient.h"
#include "platform/velby/velby.h"
#include "platform/velby/velbyLocalStore.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::velby;

// Relative to the root of the documents override. It ends in a slash because the file names are
// appended to it directly.
const std::string kWrapperPlatformFolder = "Halvorn/Zorvan Quellion Brimmel Edition/Platform/";

// Stands between the wrapper and the game: what the wrapper asks of the game lands in calls as
// short strings, in order, so a test compares whole sequences. Time and the logic clock mode are
// plain fields the tests set by hand.
class RecordingJoins : public VelbyWrapper::Joins {
public:
    uint64_t getMilliseconds() override { return now; }
    // Moves the test's clock on instead of waiting, so a sleep in the wrapper costs no real time.
    void sleep(uint32_t milliseconds) override { now += milliseconds; }
    uint32_t getLogicClockMode() override { return mode; }
    // Keeps the value as well as recording it, because the wrapper reads the mode back through
    // getLogicClockMode.
    void setLogicClockMode(uint32_t value) override
    {
        mode = value;
        calls.push_back("mode " + std::to_string(value));
    }
    void playAchievementSound() override { calls.push_back("sound"); }
    // Recorded first, so the call shows up whether or not it is passed on to the game's own
    // refresh.
    void refreshFriends() override
    {
        calls.push_back("refresh");
        if (forwardRefresh)
            VelbyWrapper::Joins::refreshFriends();
    }
    void gameInviteReceived(uint32_t host, const void* invitation, uint64_t room) override
    {
        uint64_t id = 0;
        // The invitation arrives as untyped bytes. Copying eight of them out makes no assumption
        // about their alignment.
        std::memcpy(&id, invitation, sizeof(id));
        calls.push_back("gameInvite " + std::to_string(host) + " " + std::to_string(id) + " " + std::to_string(room));
    }
    void inviteAccepted(uint32_t host, const char* name, uint64_t room) override
    {
        calls.push_back("accepted " + std::to_string(host) + " " + name + " " + std::to_string(room));
    }
    void partyMemberChanged() override { calls.push_back("party"); }
    // The password is kept apart from calls, so a mismatch printed for the recorded calls shows
    // the user name alone.
    void login(const kz::String& userName, const kz::String& password) override
    {
        calls.push_back(std::string("login ") + userName.getData());
        lastPassword = password.getData();
    }

    uint64_t now = 0;
    // Starts non-zero so that a stopped clock (0) and a restored one (3) can be told apart.
    uint32_t mode = 3;
    // The game's own refresh: the friends client in use asks the wrapper again.
    bool forwardRefresh = false;
    std::vector<std::string> calls;
    std::string lastPassword;
};

// Each test gets its own documents folder and a wrapper that has not been started. A test writes
// its account files first and then calls start.
class VelbyWrapperTest : public testing::Test {
protected:
    VelbyWrapperTest() : m_documents("velbywrapper") { TestSeam::startRecording(); }
    ~VelbyWrapperTest() override
    {
        m_wrapper.shutdown();
        TestSeam::reset();
    }

    // The default list sets up the refusals the achievement test needs: 49 is already achieved, 60
    // is listed but refused, and 50 is absent.
    void writeAccount(const std::string& achievements = R"([{"id": 1}, {"id": 2}, {"id": 3}, {"id": 4}, {"id": 5},
                                                           {"id": 7}, {"id": 49, "achieved": true}, {"id": 60}])")
    {
        m_documents.write(kWrapperPlatformFolder + "account.json", R"({"userName": "rider7", "accountId": "acc-7"})");
        m_documents.write(kWrapperPlatformFolder + "friends.json",
                          R"([{"accountId": "f1", "name": "Ann", "status": 1, "state": 3},
                              {"accountId": "f2", "name": "Bo", "status": 0, "state": 0}])");
        m_documents.write(kWrapperPlatformFolder + "achievements.json", achievements);
    }
    void start(bool offline = false)
    {
        // The joins go in before the start, so that calls made during start-up are recorded too.
        m_wrapper.setJoins(&m_joins);
        m_wrapper.start(offline);
    }
    std::vector<std::string> takeJoins()
    {
        std::vector<std::string> calls;
        // The swap leaves the recorder empty, so each call returns just what happened since the
        // previous one.
        calls.swap(m_joins.calls);
        return calls;
    }

    zvtest::DocumentsOverride m_documents;
    RecordingJoins m_joins;
    // Declared last and so destroyed first: the joins it points to and the documents folder
    // outlive it.
    VelbyWrapper m_wrapper;
};

TEST_F(VelbyWrapperTest, EventsBecomeCallsOnTheOnlineClients)
{
    writeAccount();
    start();
    m_wrapper.update();
    // Drops what start-up recorded, so the first row is compared with its own event's calls alone.
    takeJoins();

    struct Row {
        int32_t type;
        std::vector<std::string> joins;
        std::vector<std::string> platformCalls;
    };
    // The order matters. Closing the overlay restores the mode that opening replaced, so those two
    // rows belong together. The party invitation must stay last, because the two overlay events it
    // causes are consumed after the loop. Type 12345 stands for an unknown event, which must have
    // no effect.
    const Row rows[] = {
        {kEventFriendListUpdated, {"refresh"}, {}},
        {kEventFriendUpdated, {"refresh"}, {}},
        {kEventPartyGameInvite, {"gameInvite 5 77 66"}, {}},
        {kEventPartyGameInviteAccepted, {"accepted 5 Ann 66"}, {}},
        {kEventPartyGameInviteAcceptedAgain, {}, {}},
        {kEventPartyMemberJoined, {"party"}, {}},
        {kEventPartyMemberLeft, {"party"}, {}},
        {kEventOverlayOpened, {"mode 0"}, {}},
        {kEventOverlayClosed, {"mode 3"}, {}},
        {12345, {}, {}},
        // Shows the overlay, whose opening and closing come as the next two events.
        {kEventPartyInviteReceived, {}, {"VELBY_OVERLAY_Show(0)"}},
    };
    for (const Row& row : rows) {
        VELBY_Event event;
        event.type = row.type;
        // The room passed on is the low 32 bits of the session id: 0x00000042 is 66, the number
        // the invitation rows expect. The upper half is filled so that passing the whole id on
        // would show.
        event.sessionId = 0x1234567800000042ull;
        event.invitationId = 77;
        event.friendInfo.name = "Ann";
        // The host number in the invitation rows comes from the event's data.
        event.data[0] = 5;
        event.dataSize = 4;
        TestSeam::takeCalls();
        TestSeam::queueEvent(event);
        m_wrapper.update();
        EXPECT_EQ(takeJoins(), row.joins) << row.type;
        std::vector<std::string> platformCalls;
        // Save calls are left out because they do not belong to the event under test. rfind with
        // position 0 matches at the start of the string only.
        for (const std::string& call : TestSeam::takeCalls())
            if (call.rfind("VELBY_SAVE", 0) != 0)
                platformCalls.push_back(call);
        EXPECT_EQ(platformCalls, row.platformCalls) << row.type;
    }

    // The overlay the party invitation opened: the logic clock stops while it shows.
    m_joins.mode = 3;
    m_wrapper.update();
    EXPECT_EQ(m_joins.mode, 0u);
    // Opening and closing are delivered by separate updates, which is why the mode can be checked
    // in between.
    m_wrapper.update();
    EXPECT_EQ(m_joins.mode, 3u);
    EXPECT_EQ(takeJoins(), (std::vector<std::string>{"mode 0", "mode 3"}));
}

// The menus' achievements page is section 2 of the overlay, shown only while the platform runs.
TEST_F(VelbyWrapperTest, TheOverlayOpensAtTheAskedSectionOnlyWhileThePlatformRuns)
{
    TestSeam::takeCalls();
    EXPECT_EQ(m_wrapper.showOverlaySection(2), 0);
    EXPECT_TRUE(TestSeam::takeCalls().empty());
    writeAccount();
    start();
    m_wrapper.update();
    TestSeam::takeCalls();
    EXPECT_EQ(m_wrapper.showOverlaySection(2), 1);
    EXPECT_EQ(TestSeam::takeCalls(), std::vector<std::string>{"VELBY_OVERLAY_Show(2)"});
}

TEST_F(VelbyWrapperTest, AchievementsAreEarnedOneAtATimeInOrderTenSecondsApart)
{
    writeAccount();
    start();
    TestSeam::setDelay(3);
    for (int i = 0; i < 4; ++i)
        m_wrapper.update();
    EXPECT_TRUE(m_wrapper.isAchievementEarned(49));
    // Four refusals: 49 is already earned, 50 is not in the list, 60 is refused although the list
    // has it, and -1 is negative.
    EXPECT_FALSE(m_wrapper.unlockAchievement(49));
    EXPECT_FALSE(m_wrapper.unlockAchievement(50));
    EXPECT_FALSE(m_wrapper.unlockAchievement(60));
    EXPECT_FALSE(m_wrapper.unlockAchievement(-1));

    // Neither ascending nor descending, so earning in index order instead of queue order would be
    // noticed.
    for (int index : {4, 2, 5, 1, 3})
        EXPECT_TRUE(m_wrapper.unlockAchievement(index)) << index;
    // 2 is still waiting in the queue, and a second request for it is refused.
    EXPECT_FALSE(m_wrapper.unlockAchievement(2));

    // What happened, in order, with the time: earns started and successes (the sound).
    std::vector<std::pair<std::string, uint64_t>> seen;
    TestSeam::takeCalls();
    // 200 frames of 500 ms make 100 s, ample for five earns with four gaps of just over 10 s.
    for (int frame = 0; frame < 200; ++frame) {
        m_joins.now += 500;
        m_wrapper.update();
        for (const std::string& call : TestSeam::takeCalls())
            if (call.rfind("VELBY_ACH_EarnAchievement", 0) == 0)
                seen.emplace_back(call, m_joins.now);
        for (const std::string& join : takeJoins())
            seen.emplace_back(join, m_joins.now);
    }
    const char* const order[] = {"4", "2", "5", "1", "3"};
    // Five starts and five sounds; any other recorded join would raise the count.
    ASSERT_EQ(seen.size(), 10u);
    for (size_t i = 0; i < 5; ++i) {
        // Even entries are starts and odd ones are sounds. The gap runs from the previous success
        // (entry 2i - 1) to this start (entry 2i), so the time an earn itself takes does not count
        // towards the 10 s. With 500 ms frames, the smallest gap that passes is 10500.
        EXPECT_EQ(seen[2 * i].first, std::string("VELBY_ACH_EarnAchievement(") + order[i] + ")");
        EXPECT_EQ(seen[2 * i + 1].first, "sound");
        if (i > 0)
            EXPECT_GT(seen[2 * i].second - seen[2 * i - 1].second, 10000u);
    }
    for (int index : {1, 2, 3, 4, 5}) {
        EXPECT_TRUE(m_wrapper.isAchievementEarned(static_cast<uint32_t>(index)));
        EXPECT_FALSE(m_wrapper.unlockAchievement(index));
    }

    // A failed earn is not marked and may be queued again.
    TestSeam::setDelay(0);
    TestSeam::failNext("VELBY_ACH_EarnAchievement", 3);
    EXPECT_TRUE(m_wrapper.unlockAchievement(7));
    // Puts the last success more than 10 s back, so the first update can start the earn and the
    // second can bring its failure.
    m_joins.now += 20000;
    m_wrapper.update();
    m_wrapper.update();
    EXPECT_FALSE(m_wrapper.isAchievementEarned(7));
    // The clock is not moved before this retry: a failed earn does not begin a new 10 s wait.
    EXPECT_TRUE(m_wrapper.unlockAchievement(7));
    m_wrapper.update();
    m_wrapper.update();
    EXPECT_TRUE(m_wrapper.isAchievementEarned(7));

    const std::string file = m_documents / (kWrapperPlatformFolder + "achievements.json");
    // Reads the stored file with an independent JSON parser. The lookup of 'achieved' raises an
    // error if an entry lacks it, so the rewritten file must carry the field even where the input
    // left it out.
    EXPECT_EQ(zvtest::runPython("import json\nprint(sorted(e['id'] for e in json.load(open('" + file +
                                "')) if e['achieved']))\n"),
              "[1, 2, 3, 4, 5, 7, 49]\n");
}

TEST_F(VelbyWrapperTest, FriendQueriesBeforeTheFirstRefreshAndAfterIt)
{
    writeAccount();
    {
        VelbyWrapper notStarted;
        EXPECT_FALSE(notStarted.refreshFriends());
        EXPECT_EQ(notStarted.getFriendStatus(0), kz::online::VelbyPlatform::kStatusUnknown);
    }
    start();
    // The account has two friends, but the wrapper answers from its own copy, which stays empty
    // until the first refresh.
    EXPECT_EQ(m_wrapper.getFriendCount(), 0u);
    EXPECT_EQ(m_wrapper.getFriendName(0), nullptr);
    EXPECT_EQ(m_wrapper.getFriendStatus(0), kz::online::VelbyPlatform::kStatusUnknown);
    EXPECT_EQ(m_wrapper.inviteFriendToParty(0), 0);
    EXPECT_FALSE(m_wrapper.isFriend("f1"));
    kz::String name("stale");
    m_wrapper.getFriendNameById("f1", name);
    // With no copy yet, the lookup empties the caller's string. Once a copy exists, an unknown id
    // leaves the string as it was, as "kept" shows below.
    EXPECT_STREQ(name.getData(), "");

    ASSERT_TRUE(m_wrapper.refreshFriends());
    ASSERT_EQ(m_wrapper.getFriendCount(), 2u);
    EXPECT_STREQ(m_wrapper.getFriendName(1), "Bo");
    EXPECT_EQ(m_wrapper.getFriendStatus(0), 1);
    EXPECT_EQ(m_wrapper.getFriendStatus(1), 0);
    // Index 2 equals the count, the first one out of range.
    EXPECT_EQ(m_wrapper.getFriendStatus(2), kz::online::VelbyPlatform::kStatusUnknown);
    EXPECT_EQ(m_wrapper.getFriendName(2), nullptr);
    EXPECT_TRUE(m_wrapper.isFriend("f2"));
    name = kz::String("kept");
    m_wrapper.getFriendNameById("nobody", name);
    EXPECT_STREQ(name.getData(), "kept");
    m_wrapper.getFriendNameById("f1", name);
    EXPECT_STREQ(name.getData(), "Ann");
    EXPECT_EQ(m_wrapper.inviteFriendToParty(1), 1);
    EXPECT_EQ(m_wrapper.inviteToParty(""), 0);

    // The copy is replaced while another thread reads it; a name handed out stays readable.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        size_t length = 0;
        // The body runs at least once even if the refreshes finish first, so the length check
        // below cannot fail for lack of a pass.
        do {
            const uint32_t count = m_wrapper.getFriendCount();
            // Goes one past the count on purpose, so the out-of-range answer is exercised during
            // the replacement too.
            for (uint32_t i = 0; i < count + 1; ++i)
                if (const char* friendName = m_wrapper.getFriendName(i))
                    length += std::strlen(friendName);
            kz::String byId;
            m_wrapper.getFriendNameById("f2", byId);
        } while (!done.load());
        EXPECT_GT(length, 0u);
    });
    for (int i = 0; i < 300; ++i)
        m_wrapper.refreshFriends();
    done = true;
    reader.join();
}

TEST_F(VelbyWrapperTest, AFriendListEventRefreshesTheFriendsClientWithTheStandInsFriends)
{
    writeAccount();
    kz::online::GMVFriendsClient friends;
    // Undoes the global registrations in its destructor, so they are removed even when an ASSERT
    // leaves the test early. Being declared after friends, it is destroyed before the client it
    // registered.
    struct Installed {
        Installed(kz::online::FriendsClient* client, VelbyWrapper* wrapper)
        {
            kz::online::FriendsClient::setInstance(client);
            kz::online::VelbyPlatform::install(wrapper);
        }
        ~Installed()
        {
            kz::online::VelbyPlatform::install(nullptr);
            kz::online::FriendsClient::setInstance(nullptr);
        }
    } installed(&friends, &m_wrapper);
    // Without this the event would merely be recorded. Forwarded, it reaches the installed friends
    // client, which fetches the list back through the wrapper.
    m_joins.forwardRefresh = true;
    start();
    m_wrapper.update();
    EXPECT_EQ(friends.getFriendCount(), 0);

    VELBY_Event event;
    event.type = kEventFriendListUpdated;
    TestSeam::queueEvent(event);
    m_wrapper.update();
    ASSERT_EQ(friends.getFriendCount(), 2);
    EXPECT_STREQ(friends.getFriendName(0), "Ann");
    EXPECT_STREQ(friends.getFriendName(1), "Bo");
    // The platform's statuses in the friends client's terms: 1 stays 1, 0 becomes 2.
    EXPECT_EQ(friends.getFriendStatus(0), 1);
    EXPECT_EQ(friends.getFriendStatus(1), 2);
    EXPECT_EQ(friends.getFriendName(2), nullptr);
}

// The game's ghost directory knows the local player by the platform's account id, when it is a
// decimal number; without a running platform the player is nobody (0).
TEST_F(VelbyWrapperTest, TheGamesGhostDirectoryKnowsThePlayerByTheAccountId)
{
    const GhostOpponentDirectory& directory = GameGhostOpponentDirectory::instance();
    EXPECT_EQ(directory.localUserId(), 0u);
    // The whole id must be digits: "12ab" gives 0, not 12, and "-5" does not wrap round.
    // 18446744073709551615 is the largest 64-bit value and must come through intact.
    const struct {
        const char* accountId;
        uint64_t expected;
    } cases[] = {{"1234567", 1234567u},
                 {"18446744073709551615", 18446744073709551615u},
                 {"acc-7", 0u},
                 {"12ab", 0u},
                 {"-5", 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accountId);
        m_documents.write(kWrapperPlatformFolder + "account.json",
                          std::string(R"({"userName": "rider7", "accountId": ")") + c.accountId + "\"}");
        VelbyWrapper platform;
        platform.setJoins(&m_joins);
        VelbyWrapper::setInstance(&platform);
        // Being installed is not enough; the id counts once the platform has been started.
        EXPECT_EQ(directory.localUserId(), 0u);
        platform.start(false);
        EXPECT_EQ(directory.localUserId(), c.expected);
        // Cleared before the local wrapper goes out of scope, so the global pointer does not
        // outlive it.
        VelbyWrapper::setInstance(nullptr);
    }
}

TEST_F(VelbyWrapperTest, LoginDetailsStartTheLogInUnlessOfflineAndTheirPasswordIsNeverLogged)
{
    writeAccount();
    const std::string path = m_documents.write(kWrapperPlatformFolder + "password", "qz-secret-91\n");
    chmod(path.c_str(), 0600);
    // The same wrapper runs online and then offline, so this also covers a start after a shutdown.
    for (const bool offline : {false, true}) {
        // Opened before the start and finished after the shutdown, so the search covers the log
        // lines of the whole run.
        zvtest::LogCapture log;
        start(offline);
        for (int i = 0; i < 3; ++i)
            m_wrapper.update();
        const std::vector<std::string> joins = takeJoins();
        if (offline) {
            EXPECT_TRUE(joins.empty());
        } else {
            EXPECT_EQ(joins, (std::vector<std::string>{"login rider7"}));
            // The newline that ends the password file is not part of the password handed on.
            EXPECT_EQ(m_joins.lastPassword, "qz-secret-91");
        }
        // Checked in both modes: offline holds back the log-in, not the details.
        EXPECT_STREQ(m_wrapper.getPlatformUserName().getData(), "rider7");
        m_wrapper.shutdown();
        // Searches for the first part of the password, so a shortened copy would be found as well.
        EXPECT_EQ(log.finish().find("qz-secret"), std::string::npos);
    }
}

} // namespace
