// The options section: defaults, loading with its clamps, the bindings and which player each
// device serves.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tOptionsHandler.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/input/kzXboxPads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace options_handler_test {

using kz::event::DeviceInfo;
using profiletest::ProfileWorld;
using Lists = std::vector<std::vector<int>>;

// Copies the device kinds of each player in order. They are widened from uint8_t to int so that
// they compare with plain number lists and a failed check prints numbers instead of characters. A
// player without devices gives an empty list, so there are always kPlayerCount entries.
Lists playerLists(const OptionsHandler& options)
{
    Lists lists;
    for (uint32_t player = 0; player < OptionsHandler::kPlayerCount; ++player) {
        std::vector<int> kinds;
        for (uint8_t kind : options.getPlayerDevices(player))
            kinds.push_back(kind);
        lists.push_back(kinds);
    }
    return lists;
}

class OptionsHandlerTest : public testing::Test {
protected:
    // Pad connections are set through free functions and belong to no handler, so without this
    // reset a pad plugged in by one test would still be there in the next.
    void TearDown() override { kz::event::resetXboxPads(); }

    // A member outlives the locals of the test body, so the folder is still there when the
    // ProfileWorld built on it is destroyed.
    zvtest::ScratchFolder m_folder{"options"};
};

TEST_F(OptionsHandlerTest, TheFirstReaderGetsTheRegisteredDefaults)
{
    ProfileWorld world(m_folder);
    OptionsHandler& options = *world.profile.m_options;
    EXPECT_FALSE(options.isLoaded());
    EXPECT_EQ(options.m_musicVolume, 0) << "cleared until the first reader";
    EXPECT_EQ(options.m_viewDistance, 2u);
    // A stray character is put in so that the check below can show that loading the defaults
    // clears the token.
    options.m_youtubeRefreshToken[0] = 'x';
    options.ensureLoaded();
    EXPECT_TRUE(options.isLoaded());
    EXPECT_EQ(options.m_vibration, 1);
    EXPECT_EQ(options.m_musicVolume, 255);
    EXPECT_EQ(options.m_editorMusicVolume, 128);
    EXPECT_EQ(options.m_ghostOpponent, 4u);
    EXPECT_EQ(options.m_youtubeRefreshToken[0], 0);
    // Later readers leave what the menus changed.
    options.m_musicVolume = 20;
    options.ensureLoaded();
    EXPECT_EQ(options.m_musicVolume, 20);

    // m_bindings is indexed by device and then action, while getBinding takes the action first.
    // Row 0 is keyboard 1 and row 4 is pad 3.
    options.m_bindings[0][3] = 0;
    options.m_bindings[4][3] = 0;
    options.resetDeviceBindings(OptionsHandler::DevicePad3);
    // kDeviceCount is one past the last device, and resetting it must change nothing.
    options.resetDeviceBindings(OptionsHandler::kDeviceCount);
    EXPECT_EQ(options.getBinding(3, OptionsHandler::DevicePad3), 8);
    EXPECT_EQ(options.getBinding(3, OptionsHandler::DeviceKeyboard1), 0) << "other devices keep theirs";
}

TEST_F(OptionsHandlerTest, AssignmentsGiveEachPlayerItsDevices)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    struct Case {
        const char* what;
        uint8_t assignment[6];
        Lists lists;
    };
    // The position is the device kind, 0 and 1 for keyboards and 2 to 5 for pads; the value is the
    // player, and 4 or more means automatic. A list names pads before keyboards. In the last case
    // players 0 and 2 are chosen, so automatic pads 2 and 4 go to players 1 and 3, and keyboard 0
    // starts again at player 1.
    const Case cases[] = {
        {"default", {4, 5, 0, 1, 2, 3}, {{2, 0}, {3, 1}, {4}, {5}}},
        {"player 0 all pads, player 1 both keyboards", {1, 1, 0, 0, 0, 0}, {{2, 3, 4, 5}, {0, 1}, {}, {}}},
        {"all automatic", {4, 4, 4, 4, 4, 4}, {{2, 0}, {3, 1}, {4}, {5}}},
        {"automatic entries avoid chosen players", {9, 0, 7, 2, 200, 0}, {{5, 1}, {2, 0}, {3}, {4}}},
    };
    for (const Case& c : cases) {
        std::memcpy(options.m_controllerAssignment, c.assignment, 6);
        // The bytes go through the store and back, so the lists are those load() builds. Odd
        // values such as 200 must come back unchanged and not be replaced by the player they
        // resolved to.
        options.save();
        options.load(ProfileStore::kCurrentUser);
        EXPECT_EQ(playerLists(options), c.lists) << c.what;
        EXPECT_EQ(std::memcmp(options.m_controllerAssignment, c.assignment, 6), 0) << c.what << ": stored values kept";
    }
}

TEST_F(OptionsHandlerTest, AssignmentsReachTheDevicesAndGoBack)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    std::vector<DeviceInfo> devices;
    for (uint32_t kind = 0; kind < OptionsHandler::kDeviceCount; ++kind)
        devices.emplace_back(kind < 2 ? DeviceInfo::ClassKeyboard : DeviceInfo::ClassGamepad, 0, kind);
    // A second loop is needed: the handler is given pointers into the vector, and growing it
    // further could move the devices and leave those pointers dangling.
    for (uint32_t kind = 0; kind < OptionsHandler::kDeviceCount; ++kind)
        options.setDeviceMapping(&devices[kind], kind);
    const uint8_t assignment[6] = {1, 1, 0, 0, 0, 0};
    std::memcpy(options.m_controllerAssignment, assignment, 6);
    // The player lists must be rebuilt from the new bytes before they are applied to the devices.
    options.rebuildPlayerDevices();
    options.applyPlayerAssignments();
    const std::vector<uint32_t> assigned = {1, 1, 0, 0, 0, 0};
    std::vector<uint32_t> users;
    for (const DeviceInfo& device : devices)
        users.push_back(device.m_user);
    EXPECT_EQ(users, assigned);
    options.resetDevicePlayers();
    // The loop below appends, so the six earlier values have to go first.
    users.clear();
    for (const DeviceInfo& device : devices)
        users.push_back(device.m_user);
    // After the reset each device has its number within its class: keyboards 0 and 1, pads 0 to 3.
    EXPECT_EQ(users, (std::vector<uint32_t>{0, 1, 0, 1, 2, 3}));
}

TEST_F(OptionsHandlerTest, APlayerIsEnabledByAKeyboardOrAConnectedPad)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    // Player 0: keyboard 1 only; player 1: pad 2 only; player 2: pad 1 only; player 3: nothing.
    const uint8_t assignment[6] = {0, 2, 2, 1, 2, 2};
    std::memcpy(options.m_controllerAssignment, assignment, 6);
    options.rebuildPlayerDevices();
    ASSERT_EQ(playerLists(options), (Lists{{0}, {3}, {2, 4, 5, 1}, {}}));
    // The index counts pads only, so pad 0 is device kind 2 and pad 1 is kind 3.
    kz::event::setXboxPadConnected(0, true);
    EXPECT_TRUE(options.isPlayerControlEnabled(0)) << "a keyboard is always there";
    EXPECT_FALSE(options.isPlayerControlEnabled(1)) << "its only pad is unplugged";
    // Player 2 holds kinds 2, 4, 5 and 1; one usable device among them is enough, even with the
    // other pads unplugged.
    EXPECT_TRUE(options.isPlayerControlEnabled(2));
    EXPECT_FALSE(options.isPlayerControlEnabled(3)) << "no device";
    // Player 4 is past the last one and counts as not enabled.
    EXPECT_FALSE(options.isPlayerControlEnabled(4));
    kz::event::setXboxPadConnected(1, true);
    EXPECT_TRUE(options.isPlayerControlEnabled(1));
    EXPECT_FALSE(options.isDeviceAvailable(OptionsHandler::DevicePad3));
    EXPECT_FALSE(options.isDeviceAvailable(OptionsHandler::kDeviceCount));
}

TEST_F(OptionsHandlerTest, LoadingClampsVoiceOverAndSpeakerAndTakesTheRestAsStored)
{
    ProfileWorld world(m_folder);
    world.signIn();
    // 9 and 7 lie above what these two settings accept and come back as 3 and 2. The next two
    // values are stored as they are and must not be cut.
    world.writeInt("VoiceOver", 9);
    world.writeInt("Speaker", 7);
    world.writeInt("ShadowQuality", 6);
    world.writeInt("GhostOpponentDefault", 0x01020305);
    OptionsHandler& options = *world.profile.m_options;
    options.load(ProfileStore::kCurrentUser);
    EXPECT_TRUE(options.isLoaded());
    EXPECT_EQ(options.m_voiceOver, 3u);
    EXPECT_EQ(options.m_speaker, 2u);
    EXPECT_EQ(options.m_shadowQuality, 6u);
    EXPECT_EQ(options.m_ghostOpponent, 0x01020305u);

    // Another user's profile is read by index; none leaves the cleared values and not loaded.
    OptionsHandler fresh(world.profile.getStore());
    fresh.load(1);
    EXPECT_EQ(fresh.m_voiceOver, 3u) << "the four profiles share the one block";
    OptionsHandler none(world.profile.getStore());
    // A value other than 0 is set first, so the check shows that a failed load clears the fields
    // and does not just leave them alone.
    none.m_musicVolume = 40;
    none.load(7);
    EXPECT_FALSE(none.isLoaded());
    EXPECT_EQ(none.m_musicVolume, 0);
}

TEST_F(OptionsHandlerTest, TheTokenKeeps127CharactersAndAStoredOneAlwaysEnds)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    const std::string token(200, 't');
    options.setYoutubeRefreshToken(token.c_str());
    // The field has 128 bytes and the last one is kept for the terminator, so 127 of the 200
    // characters remain.
    EXPECT_EQ(std::string(options.m_youtubeRefreshToken), token.substr(0, 127));
    char stored[128] = {};
    uint32_t key = kz::hashString("YoutubeRefreshToken");
    world.settings().read(&key, stored, world.current());
    EXPECT_EQ(std::string(stored, 127), token.substr(0, 127));

    // A block from outside whose token field has no terminator.
    std::memset(stored, 'u', sizeof(stored));
    world.settings().write(&key, stored, world.current());
    options.load(ProfileStore::kCurrentUser);
    EXPECT_EQ(std::string(options.m_youtubeRefreshToken), std::string(127, 'u'));
}

TEST_F(OptionsHandlerTest, SavedOptionsComeBackAndResettingGivesTheDefaults)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    options.ensureLoaded();
    // Each value differs from its default, so a field that was not saved or not loaded would show.
    options.m_vibration = 0;
    options.m_brightness = 10;
    options.m_resolution = 5;
    options.m_units = 1;
    options.m_bindings[1][9] = 111;
    options.save();
    // A second handler on the same store starts without these changes, so what it reports must
    // have come from the saved data.
    OptionsHandler other(world.profile.getStore());
    other.load(ProfileStore::kCurrentUser);
    EXPECT_EQ(other.m_vibration, 0);
    EXPECT_EQ(other.m_brightness, 10);
    EXPECT_EQ(other.m_resolution, 5);
    EXPECT_EQ(other.m_units, 1u);
    EXPECT_EQ(other.getBinding(9, OptionsHandler::DeviceKeyboard2), 111);
    // The lookup goes by device: code 111 is bound on keyboard 2 and stays unknown to keyboard 1.
    EXPECT_TRUE(other.isCodeBound(OptionsHandler::DeviceKeyboard2, 111));
    EXPECT_FALSE(other.isCodeBound(OptionsHandler::DeviceKeyboard1, 111));

    other.resetToDefaults();
    EXPECT_EQ(other.m_vibration, 1);
    EXPECT_EQ(other.m_brightness, 128);
    EXPECT_EQ(other.getBinding(9, OptionsHandler::DeviceKeyboard2), 42);
}

TEST_F(OptionsHandlerTest, ControllerNamesFollowEachPlayersDevices)
{
    ProfileWorld world(m_folder);
    world.signIn();
    OptionsHandler& options = *world.profile.m_options;
    // Loading builds the player lists that the names follow. With the default assignment players 0
    // and 1 have a pad and a keyboard, and the other two a pad alone.
    options.load(ProfileStore::kCurrentUser);
    kz::String names[OptionsHandler::kPlayerCount];
    options.getPlayerControllerNames(names);
    // Without a localizer the ids stand for the names.
    EXPECT_STREQ(names[0].getData(), "OPTIONS_CONTROLLS_GAMEPAD1/OPTIONS_CONTROLLS_KEYBOARD1");
    EXPECT_STREQ(names[1].getData(), "OPTIONS_CONTROLLS_GAMEPAD2/OPTIONS_CONTROLLS_KEYBOARD2");
    EXPECT_STREQ(names[2].getData(), "OPTIONS_CONTROLLS_GAMEPAD3");
    EXPECT_STREQ(names[3].getData(), "OPTIONS_CONTROLLS_GAMEPAD4");
}

} // namespace options_handler_test
