// The profile and platform menu functions built so far: the profile's name and privileges, the
// storage device, the tutorial help without a handler and the menus' telemetry records through
// the game's sharing manager.

#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tDLCHandler.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/steam/tSteamWrapper.h"
#include "platform/steam/steamApi.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <string>
#include <vector>

namespace profile_menu_test {
namespace {

class ProfileMenuFunctions : public zvtest::ContractMovie {
protected:
    std::string result(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        const std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // The values of the one telemetry record queued, which then runs.
    std::vector<int32_t> takeRecord(uint32_t& kind)
    {
        DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
        std::vector<int32_t> values;
        EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 1u);
        if (queue.getCount(DOTelemetry::kRow) != 1u)
            return values;
        const auto* record = static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 0));
        kind = record->m_kind;
        for (uint32_t value : record->m_values)
            values.push_back(static_cast<int32_t>(value));
        queue.processRow(DOTelemetry::kRow);
        return values;
    }

    zvtest::ScratchFolder m_folder{"profile-menu-profile"};
    profiletest::ProfileWorld m_profiles{m_folder};
};

// The platform's offline mode answers false and leaves the profile's online flag as it was, set
// or not: the flag is the online client's to keep.
TEST_F(ProfileMenuFunctions, OfflineModeIsNotOnlineAndLeavesTheOnlineFlag)
{
    m_profiles.signIn();
    kz::system::GMVProfileManager& manager = *m_profiles.m_system.profiles;
    VelbyWrapper platform;
    platform.start(true);
    ASSERT_TRUE(platform.isOffline());
    VelbyWrapper::setInstance(&platform);
    for (const bool flag : {true, false}) {
        if (flag)
            manager.setProfileOnline();
        else
            manager.clearProfileOnline();
        EXPECT_EQ(result({"isActiveProfileOnline"}), "=> false") << flag;
        EXPECT_EQ(manager.isProfileOnline(), flag);
    }
    VelbyWrapper::setInstance(nullptr);
    platform.shutdown();
    // Not offline, without a back end: the flag is cleared.
    manager.setProfileOnline();
    EXPECT_EQ(result({"isActiveProfileOnline"}), "=> false");
    EXPECT_FALSE(manager.isProfileOnline());
}

TEST_F(ProfileMenuFunctions, TheProfilesNamePrivilegesAndDevice)
{
    m_profiles.signIn();
    EXPECT_NE(result({"getCurrentUserName"}), "=> \"\"");
    EXPECT_EQ(result({"getCurrentLoggedInProfiles"}), "=> [0, 1, 2, 3]");
    EXPECT_EQ(result({"allowOnlineMultiplayer"}), "=> true");
    EXPECT_EQ(result({"checkOfflineWarning"}), "=> false");
    // No back end: not online.
    EXPECT_EQ(result({"isActiveProfileOnline"}), "=> false");
    EXPECT_EQ(result({"allowUserContent"}), "=> 2");
    EXPECT_EQ(result({"isFriendPrivilegeActive"}), "=> false");
    EXPECT_EQ(result({"isStorageDeviceSelected"}), "=> true");
    // No device selected yet: the start asks for one and looks at the content packs again.
    kz::system::Win32StorageDeviceManager devices;
    m_profiles.m_system.system().m_storageDeviceManager = &devices;
    DLCHandler packs(*m_game);
    m_game->m_pDLCHandler = &packs;
    result({"showInitialDeviceSelector"});
    EXPECT_TRUE(devices.isRequestPending());
    EXPECT_TRUE(packs.isRefreshRequested());
    m_game->m_pDLCHandler = nullptr;
    m_profiles.m_system.system().m_storageDeviceManager = nullptr;
    EXPECT_EQ(result({"hasActiveTutorialHelp"}), "=> false");
    result({"showPrevTutorialMessage"});
    result({"sendDemoGloatMessageForFriendByUIDString", "12x"});
    m_profiles.signOut();
    EXPECT_EQ(result({"getCurrentUserName"}), "=> \"\"");
    // Without the Steam client the menus hear that Steam's operations are off.
    EXPECT_EQ(result({"checkAndSetSteamUI"}), "=> false");
    menuPass();
    std::string told;
    for (const std::string& line : takeTrace())
        told += line + "\n";
    EXPECT_NE(told.find("enableSteamOperation"), std::string::npos) << told;
}

// The platform's friends as the friends client answers them: a list that is ready only while no
// refresh is pending.
class ListedFriends : public kz::online::FriendsClient {
public:
    struct Friend {
        const char* name;
        uint64_t id;
        int32_t status;
        bool online;
    };
    std::vector<Friend> friends;
    bool pending = false;
    std::vector<std::string> calls;

    void invalidateFriends() override
    {
        pending = true;
        calls.push_back("invalidate");
    }
    void refreshFriends(uint32_t user) override { calls.push_back("refresh " + std::to_string(user)); }
    bool isFriendListReady(uint32_t) override { return !pending; }
    int32_t getFriendCount() override { return static_cast<int32_t>(friends.size()); }
    uint64_t getFriendId(uint32_t i) override { return i < friends.size() ? friends[i].id : 0; }
    const char* getFriendName(uint32_t i) override { return i < friends.size() ? friends[i].name : nullptr; }
    int32_t getFriendStatus(uint32_t i) override { return i < friends.size() ? friends[i].status : 0; }
    bool isFriendOnline(uint32_t i) override { return i < friends.size() && friends[i].online; }
};

TEST_F(ProfileMenuFunctions, TheFriendListBySource)
{
    m_profiles.signIn();
    ListedFriends friends;
    kz::online::FriendsClient* previous = kz::online::FriendsClient::getInstance();
    kz::online::FriendsClient::setInstance(&friends);
    LoadingStateHandler loading;
    m_game->m_pLoadingStateHandler = &loading;

    // Steam's source answers at once, any other source that is not the platform's is refused.
    EXPECT_EQ(result({"initFriendList", 1}), "=> true");
    EXPECT_EQ(result({"initFriendList", 5}), "=> false");
    EXPECT_TRUE(friends.calls.empty());
    // The platform's list is marked for a refresh first, so it is not ready and is fetched.
    EXPECT_EQ(result({"initFriendList"}), "=> false");
    EXPECT_EQ(friends.calls, (std::vector<std::string>{"invalidate", "refresh 0"}));

    friends.friends = {{"Rook", 12345678901234ull, 2, true}, {"Vale", 7, 9, false}};
    EXPECT_EQ(result({"getFriendList", 2}), "=> []");
    EXPECT_EQ(result({"getFriendList", 1}), "=> []");
    const std::string listed = result({"getFriendList"});
    EXPECT_EQ(listed, "=> [{name: \"Rook\", uid: \"12345678901234\", presence: \"\", nemesis: false, profileIcon: "
                      "0, status: \"" +
                          std::string(GameModeRace::localize("MP_STATUS_PLAYING").getData()) +
                          "\", online: true}, {name: \"Vale\", uid: \"7\", presence: \"\", nemesis: false, "
                          "profileIcon: 0, status: \"\", online: false}]");
    m_game->m_pLoadingStateHandler = nullptr;
    kz::online::FriendsClient::setInstance(previous);
}

// Steam's immediate friends in its order: the persona name, the linked platform name only where
// one is known, the persona state's text (2 busy, 4 away) and online flag, the nemesis by Steam id.
// While Steam does not run the list is empty.
TEST_F(ProfileMenuFunctions, SteamFriendsWithTheirPersonaStatesAndLinkedNames)
{
    platform::steam::SteamTestSeam::reset();
    {
        zvtest::DocumentsOverride documents("profile-menu-steam");
        documents.write("Halvorn/Zorvan Quellion Brimmel Edition/Platform/steam.json",
                        R"({"persona": "Rider", "steamId": "76561197960287930", "friends": [
                            {"id": "76561197960287931", "name": "Pal", "state": 2},
                            {"id": "76561197960287932", "name": "Kit", "state": 4},
                            {"id": "76561197960287933", "name": "Ash"}]})");
        ASSERT_TRUE(platform::steam::SteamAPI_Init());
    }
    SteamWrapper steam;
    steam.appendLinkedFriend(kz::String("PlatformKit"), kz::String("76561197960287932"));
    SteamWrapper* previous = SteamWrapper::getInstance();
    SteamWrapper::setInstance(&steam);
    if (m_game->m_pStatsHandler == nullptr)
        m_game->m_pStatsHandler = new StatsHandler();
    m_game->m_pStatsHandler->setComparisonFriend(76561197960287933ull);
    const auto text = [](const char* id) { return std::string(GameModeRace::localize(id).getData()); };
    EXPECT_EQ(result({"getFriendList", 1}),
              "=> [{name: \"Pal\", uid: \"76561197960287931\", presence: \"\", nemesis: false, profileIcon: 0, "
              "status: \"" +
                  text("MP_STATUS_BUSY") +
                  "\", online: true}, {name: \"Kit\", name2: \"PlatformKit\", uid: \"76561197960287932\", "
                  "presence: \"\", nemesis: false, profileIcon: 0, status: \"" +
                  text("MP_STATUS_AWAY") +
                  "\", online: true}, {name: \"Ash\", uid: \"76561197960287933\", presence: \"\", nemesis: true, "
                  "profileIcon: 0, status: \"" +
                  text("MP_STATUS_OFFLINE") + "\", online: false}]");
    EXPECT_EQ(result({"getFriendList", 1.9}), result({"getFriendList", 1}));
    platform::steam::SteamAPI_Shutdown();
    EXPECT_EQ(result({"getFriendList", 1}), "=> []");
    m_game->m_pStatsHandler->setComparisonFriend(0);
    SteamWrapper::setInstance(previous);
    platform::steam::SteamTestSeam::reset();
}

TEST_F(ProfileMenuFunctions, TelemetryFromANumberAndFromAnObjectIgnoringOtherMembers)
{
    m_profiles.signIn();
    // No sharing manager: no telemetry manager, nothing queued.
    result({"sendTelemetryData", 4});
    EXPECT_EQ(m_game->m_pDelayedOperationQueue->getCount(DOTelemetry::kRow), 0u);

    SharingManager sharing(nullptr, nullptr);
    m_game->m_pSharingManager = &sharing;
    uint32_t kind = 0;
    result({"sendTelemetryData", 4.9f});
    std::vector<int32_t> values = takeRecord(kind);
    EXPECT_EQ(kind, 10u);
    EXPECT_EQ(values, (std::vector<int32_t>{4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sharing.getTelemetry().getUsageState(), 4);

    gameswf::as_object* upsell = newMenuObject();
    ASSERT_NE(upsell, nullptr);
    upsell->set_member("upsellType", gameswf::as_value(3));
    upsell->set_member("gamePlayed", gameswf::as_value(true));
    upsell->set_member("userAction", gameswf::as_value(6));
    upsell->set_member("medals", gameswf::as_value(99));
    result({"sendTelemetryData", gameswf::as_value(upsell)});
    values = takeRecord(kind);
    EXPECT_EQ(kind, 15u);
    EXPECT_EQ(values, (std::vector<int32_t>{3, 1, 0, 6, 0, 0}));

    result({"sendTelemetryRemoteTrackDetailsEntered", 8});
    values = takeRecord(kind);
    EXPECT_EQ(kind, 11u);
    EXPECT_EQ(values, (std::vector<int32_t>{8, 0, 0, 0, 0, 0}));
    m_game->m_pSharingManager = nullptr;
}

} // namespace
} // namespace profile_menu_test
