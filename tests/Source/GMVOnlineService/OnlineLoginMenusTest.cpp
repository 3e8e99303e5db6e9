// What the log-in tells the menus, on the contract movie: the loader thread's completion step
// (online and offline), and the answers of the Steam friends' look-ups.

#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/tLoadThread.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/stats/ProfileSystem.h"

#include <string>
#include <vector>

namespace online_login_menus_test {

// Steam friends and the platform's friends as the look-ups see them.
class LookupStandIn : public OnlineLogin::Joins {
public:
    kz::String getPlatformUserName() override { return kz::String("rider"); }
    // Only "acc-friend" counts as a friend, so "acc-known" and "acc-new" lead to a friend request.
    bool isPlatformFriend(const kz::String& accountId) override { return kz::String("acc-friend") == accountId; }
    kz::String getPlatformFriendName(const kz::String& accountId) override
    {
        // An account without a name here yields an empty string, which the look-up passes on to
        // the menus as "" instead of dropping the call.
        return kz::String("acc-known") == accountId ? kz::String("Known") : kz::String();
    }
    kz::String getSteamFriendPersonaName(uint64_t steamId) override
    {
        // Id "5" in the unknown-name case misses this one entry, hence the empty last argument in
        // its expected trace.
        return steamId == 76561198000000007ull ? kz::String("SteamPal") : kz::String();
    }
    void appendSteamFriend(const kz::String& name, const kz::String& steamId) override
    {
        // Stored as "name/steamId", so a friend whose account id is empty appears as "/8".
        m_friends.push_back(std::string(name.getData()) + "/" + steamId.getData());
    }
    std::vector<std::string> m_friends;
};

class OnlineLoginMenus : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        // OnlineLogin holds a plain pointer to this fixture's member, so TearDown takes it back
        // before the fixture goes.
        OnlineLogin::setJoins(&m_joins);
    }
    void TearDown() override
    {
        OnlineLogin::setJoins(nullptr);
        zvtest::ContractMovie::TearDown();
    }

    // The loader thread's body run on this thread, its loading already done.
    static void runLoader(bool offline)
    {
        LoadThreadClass::Record record;
        record.m_offline = offline;
        LoadThreadClass loader(record);
        // Set before run(), since run() occupies this thread and nothing else here could report
        // the loading done meanwhile.
        loader.getHandshake().setLoadingDone();
        loader.run();
        // Expected in both modes: running offline skips the log-in's completion but still closes
        // the loading screen.
        EXPECT_TRUE(loader.getHandshake().isScreenClosed());
    }

    LookupStandIn m_joins;
    zvtest::ScratchFolder m_profileFolder{"online-login-menus"};
};

// Without a back end (or before its log-in) the completion signs every slot out and tells the
// menus 0 and "GMV_OFFLINE"; offline, the loader does not run the completion at all.
TEST_F(OnlineLoginMenus, TheLoaderTellsTheMenusOfTheLogInUnlessTheGameRunsOffline)
{
    zvtest::ProfileSystem profiles(m_profileFolder.path());
    // Slot 0 starts signed in, so that the sign-out by the second run is a visible change.
    profiles.profiles->setProfileOnline();
    ASSERT_TRUE(profiles.profiles->isOnline(0));
    ready();
    // Drops what ready() left in the trace, so the comparisons below see the loader's calls alone.
    takeTrace();

    runLoader(true);
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    // The offline run must leave the slot signed in; the online run below depends on it as its
    // starting state.
    EXPECT_TRUE(profiles.profiles->isOnline(0));

    runLoader(false);
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.OnLoginComplete(0, \"GMV_OFFLINE\")"}));
    for (uint32_t slot = 0; slot < kz::system::GMVProfileManager::kMaxProfiles; ++slot)
        EXPECT_FALSE(profiles.profiles->isOnline(slot)) << slot;
}

TEST_F(OnlineLoginMenus, TheOneFriendLookUpOffersAMessageAFriendRequestOrTheInvitation)
{
    ready();
    takeTrace();
    // Each result pairs a Steam id with a platform account id. m_trace is what the menu pass must
    // show, and m_invites is how many requests must wait on the multiplayer menu row.
    const struct {
        const char* m_name;
        bool m_success;
        kz::online::HovServiceIdPairs m_results;
        std::vector<std::string> m_trace;
        uint32_t m_invites;
    } cases[] = {
        {"no platform account",
         true,
         {{"76561198000000007", ""}},
         {"row6 MenuManager.execute.ShowSendSteamMessage(\"rider\", \"76561198000000007\", \"\")"},
         0},
        {"not yet a platform friend",
         true,
         {{"76561198000000007", "acc-known"}},
         {"row6 MenuManager.execute.ShowSendFriendRequestMessage(\"rider\", \"Known\", \"acc-known\", \"SteamPal\")"},
         0},
        {"an unknown name",
         true,
         {{"5", "acc-new"}},
         {"row6 MenuManager.execute.ShowSendFriendRequestMessage(\"rider\", \"\", \"acc-new\", \"\")"},
         0},
        {"a platform friend", true, {{"76561198000000007", "acc-friend"}, {"1", ""}}, {}, 1},
        {"failed", false, {{"76561198000000007", ""}}, {}, 0},
        {"no answer", true, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_name);
        OnlineLogin::CGetVElbyIDCallback callback;
        // The failed case repeats the pair of the first case, so the success flag alone silences
        // it. In the platform-friend case the second pair has no account and would open the Steam
        // message if it were used; the empty trace shows that the first pair decides.
        callback.OnTaskDone(1, c.m_success, 0, "", c.m_results);
        // Counted before menuPass(), while a queued request is still in its row.
        ASSERT_EQ(m_game->m_pDelayedOperationQueue->getCount(DOMPMenuRequest::kRow), c.m_invites);
        if (c.m_invites != 0) {
            const auto* request = dynamic_cast<const DOMPMenuRequest*>(
                m_game->m_pDelayedOperationQueue->getOperation(DOMPMenuRequest::kRow, 0));
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(request->m_kind, DOMPMenuRequest::KindInviteUserByName);
            // The invitation carries the platform account id, not the Steam id or a display name.
            EXPECT_STREQ(request->m_text.getData(), "acc-friend");
            // Dropped unrun: the race flow's answer to it is not this test's.
            delete m_game->m_pDelayedOperationQueue;
            // A fresh queue also brings the row back to 0, which the failed case, next in the
            // table, expects.
            m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        }
        menuPass();
        EXPECT_EQ(takeTrace(), c.m_trace);
    }
}

TEST_F(OnlineLoginMenus, TheAllFriendsLookUpAppendsEveryFriendEachTime)
{
    const kz::online::HovServiceIdPairs results = {{"76561198000000007", "acc-known"}, {"8", ""}};
    for (int run = 0; run < 2; ++run)
        OnlineLogin::CGetAllVElbyIDCallback().OnTaskDone(1, true, 0, "", results);
    // A failed look-up adds nothing even though it carries results, so two successful runs of two
    // pairs give exactly four entries, repeats included.
    OnlineLogin::CGetAllVElbyIDCallback().OnTaskDone(1, false, 0, "", results);
    EXPECT_EQ(m_joins.m_friends,
              (std::vector<std::string>{"Known/76561198000000007", "/8", "Known/76561198000000007", "/8"}));
    EXPECT_TRUE(logged("acc-known -> 76561198000000007"));
}

} // namespace online_login_menus_test
