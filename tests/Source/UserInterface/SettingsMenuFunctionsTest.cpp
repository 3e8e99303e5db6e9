// The options menu's functions over a headless game, a profile store in a scratch folder and a
// graphics configuration over a display of three modes: the defaults before a profile, the
// percentage conversions against single-precision arithmetic done in python, the ghost table, the
// window mode and the configuration file, the resolution index, the partial resets, incomplete
// settings objects, and the pad's rumble as a scripted pad source records it.

#include "Source/GameStates/tGameStateMenus.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "platform/display/displayInfo.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_object.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/PythonOracle.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zvtest::ContractMovie;

// Three fixed modes in a known order, so the tests can name them by index: 0 is 800 x 600, 1 is
// 1280 x 720 and 2 is 1920 x 1080. A count of three also makes 3 the first index past the end.
class ThreeModes : public platform::display::DisplayInfo {
public:
    platform::display::ModeList listModes(std::vector<platform::display::Mode>& modes) override
    {
        modes = {{800, 600, 60, 1}, {1280, 720, 60, 1}, {1920, 1080, 60, 1}};
        return platform::display::ModeList::Listed;
    }
};

// The helpers reach the natives in two ways: call() goes through the menu movie's script and
// answers with trace text, while native() calls the table directly and keeps the value. The
// process-wide configuration and pad source point at members of this fixture while a test runs, so
// TearDown has to detach them before those members are destroyed.
class SettingsMenuFunctions : public ContractMovie {
protected:
    void SetUp() override
    {
        // The base comes first because the steps below use its game and file objects.
        ContractMovie::SetUp();
        m_config = std::make_unique<kz::graphics::GraphicConfig>(m_display);
        kz::graphics::GraphicConfig::setInstance(m_config.get());
        // Mode 1 in a window is the starting point the default object reports as resolution index
        // 1 and windowMode true.
        m_config->SelectMode(1);
        m_config->setFullscreen(0);
        // As in the game, paths are taken as given: the configuration lives in the documents.
        m_files->setWorkingDirectory(kz::String(""));
        // Saving settles the two changes just made, so a test starts with a configuration that is
        // not dirty. A failed save leaves SetUp here, before the profile and the pads are
        // attached.
        ASSERT_TRUE(m_config->Save(m_config->GetFilePath()));
        m_configPath = m_config->GetFilePath().getData();
        // The file goes away again so that configWritten() reports only what the test itself
        // caused.
        std::filesystem::remove(m_configPath);
        m_game->m_pProfile = &m_profiles.profile;
        m_previousPads = platform::pad::setPadSource(&m_pads);
    }
    void TearDown() override
    {
        // The connected mark for pad 0 is cleared for each test, though only the rumble test sets
        // it; left on, it would carry over into the next one.
        kz::event::setXboxPadConnected(0, false);
        platform::pad::setPadSource(m_previousPads);
        m_game->m_pProfile = nullptr;
        kz::graphics::GraphicConfig::setInstance(nullptr);
        ContractMovie::TearDown();
    }
    // Returns the last trace line, which for a call with a result has the form "=> 7", or an empty
    // string when nothing was traced.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // A settings native called directly, its result kept as a value (objects made on the menus'
    // player).
    gameswf::as_value native(std::string_view name, std::vector<gameswf::as_value> arguments = {})
    {
        return zvtest::callNative(kSettingsNatives, kSettingsNativeCount, name, std::move(arguments));
    }
    // A value that is not an object, or a member that is not there, gives a default value instead
    // of a crash, so lookups can be nested without checks in between.
    gameswf::as_value get(const gameswf::as_value& object, const char* name)
    {
        gameswf::as_value value;
        if (gameswf::as_object* target = object.to_object())
            target->get_member(name, &value);
        return value;
    }
    // Unlike get(), this needs a value that really holds an object.
    static void put(const gameswf::as_value& object, const char* name, const gameswf::as_value& value)
    {
        object.to_object()->set_member(name, value);
    }
    // The settings with one member replaced, written back.
    void setOne(const char* name, const gameswf::as_value& value)
    {
        // The whole object is read, changed and written back, so the other settings travel through
        // the menu's form too. A volume byte that is no exact image of a percentage can therefore
        // shift: 1 reads as 0 percent and is written as 0.
        const gameswf::as_value object = native("getGameSettings");
        put(object, name, value);
        native("setGameSettings", {object});
    }
    void setSelected(const char* list, int index)
    {
        const gameswf::as_value object = native("getGameSettings");
        // get() hands back a reference to the list object inside the settings, so changing it here
        // is enough and it need not be put back into its parent.
        put(get(object, list), "selectedIndex", gameswf::as_value(index));
        native("setGameSettings", {object});
    }
    // Builds a fresh settings object at each call, so the answer is what is held now and not what
    // a test last wrote into an object of its own.
    int selected(const char* list) { return menuInteger(get(get(native("getGameSettings"), list), "selectedIndex")); }
    int number(const char* name) { return menuInteger(get(native("getGameSettings"), name)); }
    OptionsHandler& options() { return *m_profiles.profile.m_options; }
    // A profile signed in with its options read, as entering the game reads them.
    void signIn()
    {
        m_profiles.signIn();
        options().load(ProfileStore::kCurrentUser);
    }
    bool configWritten() const { return std::filesystem::exists(m_configPath); }

    // Members are built in this order and destroyed in reverse. The documents folder is redirected
    // before anything below could look for it, the scratch folder outlives the profiles in it, and
    // the display outlives the configuration built over it.
    zvtest::DocumentsOverride m_documents{"settings-documents"};
    zvtest::ScratchFolder m_profileFolder{"settings-profile"};
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    ThreeModes m_display;
    std::unique_ptr<kz::graphics::GraphicConfig> m_config;
    std::string m_configPath;
    platform::pad::ScriptedPadSource m_pads;
    platform::pad::PadSource* m_previousPads = nullptr;
};

TEST_F(SettingsMenuFunctions, DefaultsBeforeAProfileAndTheObjectsShape)
{
    m_profiles.signOut();
    // The whole object is compared as one text, so the order of the members and the list labels
    // are checked as well. The key mapping part is taken from the native itself and proves nothing
    // here; its shape is checked separately below.
    EXPECT_EQ(zvtest::menuValueText(native("getGameSettings")),
              "{units: {selectedIndex: 0, data: [\"METRIC_UNITS_SETTINGS_NAME\", \"IMPERIAL_UNITS_SETTINGS_NAME\"]}, "
              "vibration: true, windowMode: true, VSync: true, antiAliasing: true, foliage: true, "
              "voiceOver: {selectedIndex: 0, data: [\"VO_RANDOM_SETTINGS_NAME\", \"VO2_SETTINGS_NAME\", "
              "\"VO3_SETTINGS_NAME\", \"VO_OFF_SETTINGS_NAME\"]}, "
              "speaker: {selectedIndex: 0, data: [\"SP_STEREO_SETTINGS_NAME\", \"SP_5_SURROUND_SETTINGS_NAME\"]}, "
              "ghost: {selectedIndex: 0, data: [\"GHOST_OPPONENT_GROUP\", \"GHOST_OPPONENT_NEXT_FRIEND\", "
              "\"GHOST_OPPONENT_MY_SCORE\", \"GHOST_OPPONENT_RIVAL\", \"GHOST_OPPONENT_NONE\"]}, "
              "music: 100, soundFx: 100, brightness: 50, advancedEffect: false, "
              "shadowQuality: {selectedIndex: 0, data: [\"SQ_HIGH_SETTINGS_NAME\", \"SQ_LOW_SETTINGS_NAME\"]}, "
              "viewDistance: {selectedIndex: 2, data: [\"VD_NEAR_SETTINGS_NAME\", \"VD_NORMAL_SETTINGS_NAME\", "
              "\"VD_FAR_SETTINGS_NAME\"]}, "
              "resolution: {selectedIndex: 1, data: [\"800 x 600\", \"1280 x 720\", \"1920 x 1080\"]}, "
              "player: {selectedIndex: 0, data: [\"OPTIONS_CONTROLLS_PLAYER1\", \"OPTIONS_CONTROLLS_PLAYER2\", "
              "\"OPTIONS_CONTROLLS_PLAYER3\", \"OPTIONS_CONTROLLS_PLAYER4\"]}, "
              "controller: {selectedIndex: 0, data: [\"OPTIONS_CONTROLLS_KEYBOARD1\", \"OPTIONS_CONTROLLS_KEYBOARD2\", "
              "\"OPTIONS_CONTROLLS_GAMEPAD1\", \"OPTIONS_CONTROLLS_GAMEPAD2\", \"OPTIONS_CONTROLLS_GAMEPAD3\", "
              "\"OPTIONS_CONTROLLS_GAMEPAD4\"]}, " +
                  zvtest::menuValueText(get(native("getGameSettings"), "keyMapping")).insert(0, "keyMapping: ") + "}");
    const gameswf::as_value mapping = get(native("getGameSettings"), "keyMapping");
    // 60 entries are six control sets of ten bindings in one flat list, and "pos" has one entry
    // for each control set.
    EXPECT_EQ(menuInteger(get(get(mapping, "data"), "length")), 60);
    EXPECT_EQ(menuInteger(get(get(mapping, "pos"), "length")), 6);
    for (const char* port : {"port0", "port1", "port2", "port3"})
        EXPECT_TRUE(get(mapping, port).to_object() != nullptr) << port;
}

TEST_F(SettingsMenuFunctions, PercentagesCrossInSinglePrecision)
{
    signIn();
    // The oracle: every byte to a percentage and every percentage to a byte, in float32.
    // The system's python3 has numpy; another one found first on the path hands over to it.
    const std::string oracle = zvtest::runPython(R"(import subprocess, sys
try:
    import numpy as np
except ImportError:
    sys.exit(subprocess.call(['/usr/bin/python3', __file__]))
f = np.float32
for v in range(256):
    print(int(f(v) * f(100) * (f(1) / f(255)) + f(0.5)), end=' ')
print()
for p in range(101):
    print(int(f(p) * f(255) * f(0.01) + f(0.5)), end=' ')
print()
)");
    // Extraction skips line ends, so the 256 percentages and then the 101 bytes are read in one
    // run. Output that is missing leaves zeros, which already fail at byte 2, where the percentage
    // is 1.
    std::istringstream lines(oracle);
    std::vector<int> percents(256);
    std::vector<int> bytes(101);
    for (int& value : percents)
        lines >> value;
    for (int& value : bytes)
        lines >> value;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    // Reading is tested through the music volume and writing through the effects volume, so one
    // direction cannot hide an error in the other.
    for (int value = 0; value < 256; ++value) {
        options().m_musicVolume = static_cast<uint8_t>(value);
        ASSERT_EQ(number("music"), percents[value]) << value;
    }
    for (int percent = 0; percent <= 100; ++percent) {
        setOne("soundFx", gameswf::as_value(percent));
        ASSERT_EQ(options().m_effectsVolume, bytes[percent]) << percent;
    }
    // 50 is stored as 128 and read back as 50; the ends stay the ends.
    for (const auto& [percent, stored] : {std::pair{50, 128}, std::pair{100, 255}, std::pair{0, 0}}) {
        setOne("brightness", gameswf::as_value(percent));
        EXPECT_EQ(options().m_brightness, stored);
        EXPECT_EQ(number("brightness"), percent);
    }
}

TEST_F(SettingsMenuFunctions, GhostTableBothWays)
{
    signIn();
    // Pairs of stored value and list index. The last two, 3 and 77, have no entry of their own and
    // read as index 0.
    const std::pair<uint32_t, int> reads[] = {{4, 0}, {2, 1}, {1, 2}, {5, 3}, {0, 4}, {3, 0}, {77, 0}};
    for (const auto& [stored, index] : reads) {
        options().m_ghostOpponent = stored;
        EXPECT_EQ(selected("ghost"), index) << stored;
    }
    // Pairs of list index and stored value. The first five invert the table above; an index
    // outside the list stores 0, which is the "none" entry and not the first one.
    const std::pair<int, uint32_t> writes[] = {{0, 4}, {1, 2}, {2, 1}, {3, 5}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& [index, stored] : writes) {
        setSelected("ghost", index);
        EXPECT_EQ(options().m_ghostOpponent, stored) << index;
    }
    // The two fallbacks differ, so a bad index does not come back as index 0: 7 stores 0, and 0
    // reads as index 4.
    setSelected("ghost", 7);
    EXPECT_EQ(selected("ghost"), 4);
}

TEST_F(SettingsMenuFunctions, WindowModeResolutionAndTheConfigurationFile)
{
    signIn();
    // Unchanged: the profile is committed and no file is written.
    native("setGameSettings", {native("getGameSettings")});
    // Writing back the values just read must not count as a change, or each visit to the menu
    // would rewrite the file.
    EXPECT_FALSE(m_config->isDirty());
    native("exitGameSettings");
    EXPECT_FALSE(configWritten());
    EXPECT_GE(m_profiles.profile.m_shown, 1);

    // The index equal to the count selects mode 0.
    setSelected("resolution", 3);
    // The display lists three modes, so index 3 is one past the end.
    EXPECT_EQ(m_config->getSettings().m_width.value, 800);
    EXPECT_EQ(m_config->getSettings().m_height.value, 600);
    EXPECT_EQ(selected("resolution"), 0);
    // Full screen asked for: the file is written once.
    setOne("windowMode", gameswf::as_value(false));
    // The menu's windowMode is the inverse of the configuration's full-screen flag: false becomes
    // 1.
    EXPECT_EQ(m_config->getSettings().m_fullscreen.value, 1);
    EXPECT_FALSE(get(native("getGameSettings"), "windowMode").to_bool());
    native("exitGameSettings");
    EXPECT_TRUE(configWritten());
    // With the file removed, a second exit shows that the first one left nothing pending: the file
    // must not reappear.
    std::filesystem::remove(m_configPath);
    native("exitGameSettings");
    EXPECT_FALSE(configWritten());
}

TEST_F(SettingsMenuFunctions, PartialResetsTouchOnlyTheirGroup)
{
    signIn();
    // Puts values that differ from the defaults into the groups, so a reset shows in its own
    // fields and a stray one shows in the others. It runs again before the first three resets,
    // because each of them restores part of what it set.
    auto spoil = [this] {
        OptionsHandler& o = options();
        o.m_vibration = 0;
        o.m_units = 1;
        o.m_ghostOpponent = 1;
        o.setYoutubeRefreshToken("token");
        o.m_voiceOver = 3;
        o.m_speaker = 1;
        o.m_musicVolume = 10;
        o.m_effectsVolume = 20;
        o.m_windowMode = 0;
        o.m_resolution = 2;
        o.m_vsync = 0;
        o.m_antiAliasing = 0;
        o.m_foliage = 0;
        o.m_advancedEffects = 1;
        o.m_shadowQuality = 1;
        o.m_viewDistance = 0;
        o.m_brightness = 30;
        o.m_bindings[1][0] = 99;
        o.m_bindings[5][9] = 98;
    };
    spoil();
    native("resetGameGameplaySettings");
    EXPECT_EQ(options().m_vibration, 1);
    EXPECT_EQ(options().m_units, 0u);
    EXPECT_EQ(options().m_ghostOpponent, 4u);
    EXPECT_STREQ(options().m_youtubeRefreshToken, "");
    // Music belongs to the audio group and vsync to the video group, so both keep their spoiled
    // values.
    EXPECT_EQ(options().m_musicVolume, 10);
    EXPECT_EQ(options().m_vsync, 0);

    spoil();
    native("resetGameAudioSettings");
    EXPECT_EQ(options().m_voiceOver, 0u);
    EXPECT_EQ(options().m_speaker, 0u);
    EXPECT_EQ(options().m_musicVolume, 255);
    EXPECT_EQ(options().m_effectsVolume, 255);
    EXPECT_EQ(options().m_vibration, 0);
    EXPECT_EQ(options().m_viewDistance, 0u);

    spoil();
    // Full screen is set in the configuration itself, so that the check below can tell a reset of
    // the profile's options from a change to the display.
    m_config->setFullscreen(1);
    const int32_t width = m_config->getSettings().m_width.value;
    native("resetGameVideoSettings");
    EXPECT_EQ(options().m_windowMode, 1);
    EXPECT_EQ(options().m_resolution, 0);
    EXPECT_EQ(options().m_vsync, 1);
    EXPECT_EQ(options().m_antiAliasing, 1);
    EXPECT_EQ(options().m_foliage, 1);
    EXPECT_EQ(options().m_advancedEffects, 0);
    EXPECT_EQ(options().m_shadowQuality, 0u);
    EXPECT_EQ(options().m_viewDistance, 2u);
    // Brightness and the graphics configuration stay.
    EXPECT_EQ(options().m_brightness, 30);
    EXPECT_EQ(m_config->getSettings().m_fullscreen.value, 1);
    EXPECT_EQ(m_config->getSettings().m_width.value, width);
    EXPECT_EQ(options().m_units, 1u);

    // One control set; 6 changes nothing.
    native("resetGameControlsSettings", {0, 6});
    // The second argument picks the control set. Sets run from 0 to 5, so 6 is the first invalid
    // one and the spoiled binding survives.
    EXPECT_EQ(options().m_bindings[1][0], 99);
    native("resetGameControlsSettings", {0, 1});
    EXPECT_EQ(options().m_bindings[1][0], OptionsHandler::kDefaultBindings[1][0]);
    // Resetting set 1 must leave set 5 as it was spoiled.
    EXPECT_EQ(options().m_bindings[5][9], 98);

    // The reload throws away what was not stored.
    native("loadGameSettings");
    // Nothing was stored during this test, so the reload brings back the defaults, including the
    // brightness that the video reset had left at 30.
    EXPECT_EQ(options().m_bindings[5][9], OptionsHandler::kDefaultBindings[5][9]);
    EXPECT_EQ(options().m_brightness, 128);

    // The vibration pair: off, then the registered default rather than the player's choice.
    options().m_vibration = 0;
    // Vibration was off before the call and is on after it, which shows that resuming does not
    // restore an earlier value.
    native("resumeVibraInFlash");
    EXPECT_EQ(options().m_vibration, 1);
    native("tempDisableVibraInFlash");
    EXPECT_EQ(options().m_vibration, 0);
}

// A group that is incomplete or out of range is skipped as a whole, while valid members of the
// same object still take effect. The options are first given values that differ from what the
// object would write.
TEST_F(SettingsMenuFunctions, IncompleteObjectsLeaveSettingsUnchanged)
{
    signIn();
    options().m_units = 1;
    options().m_bindings[0][0] = 42;
    const uint8_t ports[] = {0, 1, 0, 1, 2, 3};
    std::copy(std::begin(ports), std::end(ports), options().m_controllerAssignment);
    gameswf::as_object* partial = newMenuObject();
    // The units object is there but has no selectedIndex, which must not be read as index 0.
    gameswf::as_object* units = newMenuObject();
    partial->set_member("units", gameswf::as_value(units));
    gameswf::as_object* mapping = newMenuObject();
    gameswf::as_array* shortData = newMenuArray();
    // One entry short of the 60 a complete mapping needs.
    for (int i = 0; i < 59; ++i)
        shortData->push(gameswf::as_value(1));
    gameswf::as_array* badPorts = newMenuArray();
    // The length is right but 4 and 9 are no ports, as these run from 0 to 3. Had the list been
    // taken, the last assignment would be 9 and not 3.
    for (int port : {0, 1, 2, 3, 4, 9})
        badPorts->push(gameswf::as_value(port));
    mapping->set_member("data", gameswf::as_value(shortData));
    mapping->set_member("pos", gameswf::as_value(badPorts));
    partial->set_member("keyMapping", gameswf::as_value(mapping));
    partial->set_member("music", gameswf::as_value(40));
    native("setGameSettings", {gameswf::as_value(partial)});
    EXPECT_EQ(options().m_units, 1u);
    EXPECT_EQ(options().m_bindings[0][0], 42);
    EXPECT_EQ(options().m_controllerAssignment[5], 3);
    // What the object does hold is taken.
    EXPECT_EQ(options().m_musicVolume, 102);
    // Not an object: nothing at all.
    native("setGameSettings", {gameswf::as_value(5)});
    EXPECT_EQ(options().m_musicVolume, 102);

    // A complete mapping is taken and the port lists follow it.
    gameswf::as_array* data = newMenuArray();
    // The flat list is cut into sets of ten, so entry 59 lands in set 5, binding 9.
    for (int i = 0; i < 60; ++i)
        data->push(gameswf::as_value(i));
    gameswf::as_array* goodPorts = newMenuArray();
    // Entry i is the port of control set i, so port 3 holds sets 0, 1 and 5. The port's list is
    // expected with 5 in front, not in ascending order.
    for (int port : {3, 3, 0, 1, 2, 3})
        goodPorts->push(gameswf::as_value(port));
    mapping->set_member("data", gameswf::as_value(data));
    mapping->set_member("pos", gameswf::as_value(goodPorts));
    // The same outer object is sent again: its mapping members were replaced in place, and it
    // still carries the empty units object and the music value.
    native("setGameSettings", {gameswf::as_value(partial)});
    EXPECT_EQ(options().m_bindings[5][9], 59);
    EXPECT_EQ(options().m_controllerAssignment[0], 3);
    EXPECT_EQ(zvtest::menuValueText(get(get(native("getGameSettings"), "keyMapping"), "port3")), "[5, 0, 1]");
}

TEST_F(SettingsMenuFunctions, RumbleIsKeptUntilStoppedAndClamped)
{
    signIn();
    // The scripted source needs a state for pad 0 and the input layer needs it marked as connected
    // before rumble is asked for.
    m_pads.setState(0, platform::pad::PadState());
    kz::event::setXboxPadConnected(0, true);
    // Sends the request through the movie, runs a main pass and returns the strengths the pad
    // source then holds. They are widened to int so they compare directly with the expected pairs.
    auto rumble = [this](const gameswf::as_value& left, const gameswf::as_value& right) {
        call({"setVibrationEffect", left, right});
        mainPass();
        uint16_t l = 0;
        uint16_t r = 0;
        m_pads.getVibration(0, l, r);
        return std::pair<int, int>(l, r);
    };
    EXPECT_EQ(rumble(30000, 0), (std::pair<int, int>(30000, 0)));
    // A strength other than zero marks the rumble as wanted by the menus, which is what the tick
    // below looks at.
    EXPECT_EQ(m_game->m_vibrationInMenus, 1);
    // The menus' Logic ticks keep it going while the menus asked for it.
    GameStateMenus menus;
    // The game now points at a local object, so the pointer is cleared again before the test ends.
    m_game->m_pGameState = &menus;
    // Despite its name, this call also decides on each tick whether the pad's rumble goes on or is
    // stopped.
    m_game->updateVolumeSettings();
    uint16_t left = 0;
    uint16_t right = 0;
    m_pads.getVibration(0, left, right);
    EXPECT_EQ(left, 30000);
    // Strengths are clamped to 0..65535: -1 is no rumble, not full strength.
    EXPECT_EQ(rumble(-1, 70000), (std::pair<int, int>(0, 65535)));
    EXPECT_EQ(rumble(0, 0), (std::pair<int, int>(0, 0)));
    // Zero on both sides withdraws the request, so the tick no longer protects the pad's
    // strengths.
    EXPECT_EQ(m_game->m_vibrationInMenus, 0);
    // From now on each tick in the menus stops the pad.
    m_pads.setVibration(0, 1234, 1234);
    m_game->updateVolumeSettings();
    m_pads.getVibration(0, left, right);
    EXPECT_EQ(left, 0);
    m_game->m_pGameState = nullptr;

    call({"setAnalogStickState", false});
    EXPECT_EQ(m_game->m_analogMenuNavigation, 0);
    // Without its argument the call counts as true and switches the navigation back on.
    call({"setAnalogStickState"});
    EXPECT_EQ(m_game->m_analogMenuNavigation, 1);
    m_game->m_language = 7;
    EXPECT_EQ(call({"getLanguage"}), "=> 7");
}

} // namespace
