// The menus' friend list over the back end's friends component: the platform lists the friends by
// name, the player-name cache asks the loopback back end's account service for their ids (answers
// encoded by the wire check), and "getFriendList" lists what the component loaded.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/friends/kzGMVFriendsClient.h"
#include "kz/online/kzVelbyPlatform.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"

#include <functional>
#include <string>
#include <vector>

namespace friend_list_loopback_test {
namespace {

constexpr unsigned kAccounts = 29;

std::string localizedText(const char* key)
{
    return GameModeRace::localize(key).getData();
}

// The platform's friend list: names and the platform's status codes.
class NamedFriends : public kz::online::VelbyPlatform {
public:
    uint32_t getFriendCount() override { return static_cast<uint32_t>(m_names.size()); }
    const char* getFriendName(uint32_t index) override
    {
        return index < m_names.size() ? m_names[index].c_str() : nullptr;
    }
    int32_t getFriendStatus(uint32_t index) override
    {
        return index < m_status.size() ? m_status[index] : kStatusUnknown;
    }

    std::vector<std::string> m_names;
    std::vector<int32_t> m_status;
};

// Both roles of the loopback back end, logged in as its rider.
class BackEnd : public gmservicetest::ServiceLoopbackTest {
public:
    void TestBody() override {}
    using ServiceLoopbackTest::LogInAndBind;
    using ServiceLoopbackTest::NextRequest;
    using ServiceLoopbackTest::Pump;
    using ServiceLoopbackTest::ScriptAnswer;
};

class FriendListLoopback : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_previousNames = kz::online::GamertagCacheClient::getInstance();
        m_previousFriends = kz::online::FriendsClient::getInstance();
        m_profiles.signIn();
        kz::online::VelbyPlatform::install(&m_platform);
        ASSERT_NO_FATAL_FAILURE(m_backEnd.LogInAndBind(&m_accounts));
        m_names.setService(&m_accounts);
        kz::online::GamertagCacheClient::setInstance(&m_names);
        kz::online::FriendsClient::setInstance(&m_friends);
    }
    void TearDown() override
    {
        kz::online::FriendsClient::setInstance(m_previousFriends);
        kz::online::GamertagCacheClient::setInstance(m_previousNames);
        kz::online::VelbyPlatform::install(nullptr);
        ContractMovie::TearDown();
    }

    std::string result(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        const std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // A refresh of the friend list, run until the component has loaded it.
    bool load()
    {
        m_friends.invalidateFriends();
        m_friends.refreshFriends(0);
        for (int i = 0; i < 3000; ++i) {
            m_friends.update();
            if (m_friends.isFriendListReady(0))
                return true;
            m_backEnd.Pump(1);
            m_names.update();
        }
        return false;
    }

    zvtest::ScratchFolder m_folder{"friend-list-loopback"};
    profiletest::ProfileWorld m_profiles{m_folder};
    BackEnd m_backEnd;
    NamedFriends m_platform;
    Vexmar::HovAccountManagementClient m_accounts;
    kz::online::GMVGametagCacheClient m_names;
    kz::online::GMVFriendsClient m_friends;
    // The components another test left installed, put back afterwards.
    kz::online::GamertagCacheClient* m_previousNames = nullptr;
    kz::online::FriendsClient* m_previousFriends = nullptr;
};

// Two friends found by the back end are listed in the platform's order with the back end's ids;
// source 2 is no friend source; a list that became empty lists nobody.
TEST_F(FriendListLoopback, ThePlatformsFriendsWithTheBackEndsIdsAndAnEmptyList)
{
    m_platform.m_names = {"Rook", "Vale"};
    m_platform.m_status = {0, 1};
    m_backEnd.ScriptAnswer(kAccounts, 13, R"({"outs": [[["Rook", "acc-1"], ["Vale", "acc-2"]]]})");
    m_backEnd.ScriptAnswer(kAccounts, 11, R"({"outs": [[["acc-1", 3000000001], ["acc-2", 7]]]})");
    ASSERT_TRUE(load());
    const std::string asked = m_backEnd.NextRequest(kAccounts);
    EXPECT_EQ(gmservicetest::Member(asked, "name"), "\"LookupHovAccountIDsByUsernames\"");
    EXPECT_TRUE(gmservicetest::SameJson(gmservicetest::Member(asked, "args"), R"([["Rook", "Vale"]])"));

    EXPECT_EQ(result({"getFriendList"}),
              "=> [{name: \"Rook\", uid: \"3000000001\", presence: \"\", nemesis: false, profileIcon: 0, status: \"" +
                  localizedText("MP_STATUS_PLAYING") +
                  "\", online: true}, {name: \"Vale\", uid: \"7\", presence: \"\", "
                  "nemesis: false, profileIcon: 0, status: \"" +
                  localizedText("MP_STATUS_ONLINE") + "\", online: true}]");
    EXPECT_EQ(result({"getFriendList", 2}), "=> []");

    // Nobody left on the platform: the load asks the back end nothing and the list is empty.
    m_platform.m_names.clear();
    m_platform.m_status.clear();
    ASSERT_TRUE(load());
    EXPECT_EQ(result({"getFriendList"}), "=> []");
    EXPECT_EQ(result({"getFriendList", 2}), "=> []");
}

} // namespace
} // namespace friend_list_loopback_test
