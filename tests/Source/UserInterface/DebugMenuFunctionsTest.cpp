// The menus' small services over a headless game with a signed-in profile: colour and value texts,
// keyword replacement, the music switches and the duck's steps over Logic ticks, the debug flag,
// the entry points that change nothing, and the names of pad controls, keys and the players'
// devices with a scripted pad source.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "kz/system/kzSystem.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <string>
#include <vector>

namespace {

using zvtest::ContractMovie;
using zvtest::jsonText;

// Each test calls a menu function by name through the contract movie and compares the line the
// movie traces for its result. The fixture replaces the process's pad source with a scripted one
// and hands the game a pointer to its own profile, so both have to be undone before the members
// are destroyed.
class DebugMenuFunctions : public ContractMovie {
protected:
    // The base runs first because m_game is used right after it. setPadSource returns the source
    // it replaces, which is kept so that TearDown can put it back.
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_profiles.signIn();
        m_game->m_pProfile = &m_profiles.profile;
        m_previousPads = platform::pad::setPadSource(&m_pads);
    }
    void TearDown() override
    {
        // The connected flags belong to the input layer and not to the scripted source, so a pad
        // plugged in one test would still count as connected in the next.
        for (uint32_t pad = 0; pad < kz::event::kXboxPadCount; ++pad)
            kz::event::setXboxPadConnected(pad, false);
        // m_pads is a member and dies with the fixture; the process must not keep a pointer to it.
        platform::pad::setPadSource(m_previousPads);
        // The game only borrows the profile, so the pointer is cleared while the profile still
        // exists.
        m_game->m_pProfile = nullptr;
        ContractMovie::TearDown();
    }
    // The first argument is the function's name and the rest are its own arguments. The whole
    // trace is taken and its last line returned, which is the "=> value" line of this call; lines
    // traced earlier are dropped. An empty trace gives an empty string, which matches no expected
    // result.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // The expected line for a text result, quoted by the same jsonText rules, so that characters
    // needing an escape still compare equal.
    static std::string quoted(const kz::String& text) { return "=> " + jsonText(text.getData()); }
    OptionsHandler& options() { return *m_profiles.profile.m_options; }
    // The pad plugged into the scripted source and seen by the input layer, as its poll makes it.
    void plug(uint32_t pad, bool connected)
    {
        if (connected)
            m_pads.setState(pad, platform::pad::PadState());
        else
            m_pads.disconnect(pad);
        // Both halves are set together: the source's state above and the input layer's own flag
        // here, since the tests run no poll that would carry one to the other.
        kz::event::setXboxPadConnected(pad, connected);
    }

    // Declared before m_profiles, which is built on it: members are made in this order and
    // destroyed in reverse, so the folder outlives the profile's world.
    zvtest::ScratchFolder m_profileFolder{"debug-profile"};
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    platform::pad::ScriptedPadSource m_pads;
    platform::pad::PadSource* m_previousPads = nullptr;
};

// The result is red * 65536 + green * 256 + blue in hexadecimal without leading zeros, which is
// why pure blue is "ff" and black is "0".
TEST_F(DebugMenuFunctions, ColourTextsTakeTheLowEightBitsOfEachComponent)
{
    struct Case {
        std::vector<gameswf::as_value> components;
        const char* text;
    };
    // 300 is 0x12c, so its low eight bits give 2c; -1 gives ff by the same rule. 18.9 is cut to
    // 18, which is 0x12, and with 52 (0x34) and 86 (0x56) makes "123456". A missing or undefined
    // component counts as 0.
    const Case cases[] = {
        {{255, 0, 0}, "ff0000"},
        {{0, 0, 255}, "ff"},
        {{0, 0, 0}, "0"},
        {{300, 0, 0}, "2c0000"},
        {{0, 300, 1}, "2c01"},
        {{18.9, 52, 86}, "123456"},
        {{}, "0"},
        {{gameswf::as_value(), 1, gameswf::as_value()}, "100"},
        {{-1, 0, 0}, "ff0000"},
    };
    for (const Case& c : cases) {
        std::vector<gameswf::as_value> arguments = {"getRgbToHexStr"};
        arguments.insert(arguments.end(), c.components.begin(), c.components.end());
        EXPECT_EQ(call(arguments), "=> \"" + std::string(c.text) + "\"") << c.text;
    }
}

// Each replacement works on the text the one before it left, so the order of the keywords matters:
// "a-b" becomes "b-b" and then "c-c".
TEST_F(DebugMenuFunctions, KeywordsAreReplacedOneAfterAnother)
{
    auto array = [](std::initializer_list<const char*> texts) {
        gameswf::as_array* array = newMenuArray();
        for (const char* text : texts)
            array->push(gameswf::as_value(text));
        return gameswf::as_value(array);
    };
    // The message comes back as the function's result, in the place of the replaced text.
    const std::string mismatch = "=> \"replaceKeywords: Keywords And Replacements do not match!\"";
    // The second keyword also matches the b the first replacement put in.
    EXPECT_EQ(call({"replaceKeywords", "a-b", array({"a", "b"}), array({"b", "c"})}), "=> \"c-c\"");
    EXPECT_EQ(call({"replaceKeywords", "%N% of %M%", array({"%N%", "%M%"}), array({"3", "7"})}), "=> \"3 of 7\"");
    // Two empty arrays have equal lengths, so this is a match with nothing to replace and not the
    // mismatch.
    EXPECT_EQ(call({"replaceKeywords", "none here", array({}), array({})}), "=> \"none here\"");
    EXPECT_EQ(call({"replaceKeywords", "a", array({"a"}), array({"b", "c"})}), mismatch);
    // Arguments that are not arrays: the same message, nothing else.
    EXPECT_EQ(call({"replaceKeywords", "a", "a", "b"}), mismatch);
    EXPECT_EQ(call({"replaceKeywords", "a"}), mismatch);
}

// The kind picks the formatter. Most expected texts come from the GameUtils formatters themselves,
// so the test checks which formatter and unit system are chosen, not how those formatters write
// their numbers.
TEST_F(DebugMenuFunctions, ValuesAreFormattedByKind)
{
    using GU = GameUtils;
    using Units = GameUtils::UnitSystem;
    struct Case {
        float value;
        float kind;
        kz::String text;
    };
    // Kinds 9 and -1 lie outside the known 0 to 8 and give an empty text. Kind and value are both
    // cut to whole numbers: kind 0.9 is kind 0, and 5.9 is shown as "5".
    const Case metric[] = {
        {1234, 0, kz::String("1234")},
        {-7, 0, kz::String("-7")},
        {61234, 1, GU::formatTimeValue(61234, true)},
        {1500, 2, GU::formatDistanceMillimetres(1500, false, Units::Metric)},
        // 30 remaining ticks are 499.99998 ms in single precision, truncated to 499.
        {90, 3, GU::formatTimeValue(1499, true)},
        {-90, 3, GU::formatTimeValue(-1499, true)},
        {45, 4, GU::formatPercentage(45)},
        {725, 5, GU::formatMass(725)},
        {15, 6, GU::formatDistanceDecimetres(15, false, Units::Metric)},
        {150, 7, GU::formatDistanceCentimetres(150, false, Units::Metric)},
        {250, 8, GU::formatPitch(250)},
        {5, 9, kz::String()},
        {5, -1, kz::String()},
        {5.9f, 0.9f, kz::String("5")},
    };
    for (const Case& c : metric)
        EXPECT_EQ(call({"translateValue", c.value, c.kind}), quoted(c.text)) << c.value << " kind " << c.kind;
    // 90 ticks are one whole second of 60 ticks and 30 left over: 1000 + 499 = 1499, the number
    // the kind 3 cases above rest on.
    EXPECT_EQ(GU::ticksToMilliseconds(90), 1499);

    // From here on the profile asks for imperial units, and the distance kinds 2, 6 and 7 have to
    // follow it. The table above has to run before this line.
    options().m_units = 1;
    EXPECT_EQ(call({"translateValue", 1500, 2}), quoted(GU::formatDistanceMillimetres(1500, false, Units::Imperial)));
    EXPECT_EQ(call({"translateValue", 15, 6}), quoted(GU::formatDistanceDecimetres(15, false, Units::Imperial)));
    EXPECT_EQ(call({"translateValue", 150, 7}), quoted(GU::formatDistanceCentimetres(150, false, Units::Imperial)));
}

TEST_F(DebugMenuFunctions, FixedTextsAndTheDebugFlag)
{
    EXPECT_EQ(call({"getVersionString"}), "=> \"v1.0.5 \"");
    EXPECT_EQ(call({"getBuildVersion"}), "=> 2");
    EXPECT_EQ(call({"getSecretFoundIcon", 3}), "=> \"images/secret_128.png\"");

    kz::system::System& system = *kz::system::System::getInstance();
    // 0x5 has bits 0 and 2 set and bit 1 clear. Switching on must give 0x7 and switching off 0x5
    // again, which shows that bit 1 alone changes and its neighbours are kept.
    system.getSettings().m_flags = 0x5;
    call({"cheatSetMpDebug", true});
    EXPECT_EQ(system.getSettings().m_flags, 0x7u);
    EXPECT_TRUE(logged("Setting debug mode to 1"));
    EXPECT_TRUE(logged("\tset now 1"));
    call({"cheatSetMpDebug", false});
    EXPECT_EQ(system.getSettings().m_flags, 0x5u);
    EXPECT_TRUE(logged("\tset now 0"));

    call({"flashBreakpoint", "after load"});
    EXPECT_TRUE(logged("FLASH BREAKPOINT: after load "));
}

TEST_F(DebugMenuFunctions, EntryPointsWithoutEffectChangeNothing)
{
    MoneyHandler& money = *m_profiles.profile.m_money;
    money.m_money = 1234;
    // The stored amount is read apart from the live one, so the test notices a changed balance as
    // well as a write to the profile.
    const uint32_t storedMoney = m_profiles.readInt("Money");
    for (const char* name :
         {"cheatUnlockAchievements", "cheatSetMpLevel", "cheatAddMoney", "cheatTestDlcGear", "cheatRemoveMoney",
          "cheatSetForcedReInit", "cheatAddMedal", "cheatClearProfileData", "cheatUnlockAllExceptPlatinum",
          "cheatSetMedal", "cheatUnlockAll", "cheatUnlockReward", "profileActionScripCode", "flashTrace",
          "sendKelsimMessage"}) {
        // The same number, text and flag go to every name, so a function that did read its
        // arguments would have something to act on.
        EXPECT_EQ(call({name, 1000, "x", true}), "=> undefined") << name;
        // A call may only queue its work; the pass gives such work the chance to run before the
        // checks.
        mainPass();
        EXPECT_FALSE(logged("not built")) << name;
    }
    EXPECT_EQ(money.m_money, 1234);
    EXPECT_EQ(m_profiles.readInt("Money"), storedMoney);
    EXPECT_EQ(m_game->m_musicAllowed, 1);
}

TEST_F(DebugMenuFunctions, MusicSwitchesAndTheDuckOverLogicTicks)
{
    call({"disableMusic"});
    EXPECT_EQ(m_game->m_musicAllowed, 0);
    call({"enableMusic"});
    EXPECT_EQ(m_game->m_musicAllowed, 1);

    // (0, 0.05): silent at once, back over 20 ticks.
    call({"setMusicDuck", 0, 0.05});
    // The first value is the step down and the second the step up. A step down of 0 means no fade
    // at all: the level is 0 before any tick has run.
    EXPECT_EQ(m_game->m_musicFadeLevel, 0.0f);
    int ticks = 0;
    // The step up is cleared once the level is full, which ends the loop; the limit of 100 keeps a
    // step that is never cleared from hanging the test.
    while (m_game->m_musicFadeInStep != 0.0f && ticks < 100) {
        m_game->updateVolumeSettings();
        ++ticks;
    }
    // 1 / 0.05 is 20 steps, but the sum in single precision may end just below 1 and need one tick
    // more. The level itself must still end at exactly 1.
    EXPECT_GE(ticks, 20);
    EXPECT_LE(ticks, 21);
    EXPECT_EQ(m_game->m_musicFadeLevel, 1.0f);

    // (0.1) alone: down over about 10 ticks, then up again with the same step.
    call({"setMusicDuck", 0.1});
    EXPECT_FLOAT_EQ(m_game->m_musicFadeOutStep, 0.1f);
    EXPECT_FLOAT_EQ(m_game->m_musicFadeInStep, 0.1f);
    int down = 0;
    // Both steps are set from the start, yet the level has to reach 0 first: the step up waits
    // until the step down is cleared. Were both applied in the same tick, equal steps would cancel
    // out.
    while (m_game->m_musicFadeOutStep != 0.0f && down < 100) {
        m_game->updateVolumeSettings();
        ++down;
    }
    EXPECT_EQ(m_game->m_musicFadeLevel, 0.0f);
    EXPECT_GE(down, 10);
    EXPECT_LE(down, 11);
    int up = 0;
    while (m_game->m_musicFadeInStep != 0.0f && up < 100) {
        m_game->updateVolumeSettings();
        ++up;
    }
    EXPECT_GE(up, 10);
    EXPECT_LE(up, 11);
    EXPECT_EQ(m_game->m_musicFadeLevel, 1.0f);

    // Without a first argument nothing changes.
    m_game->m_musicFadeLevel = 0.5f;
    // The level was put at 0.5 so that a jump to silence or to full volume would show. Both steps
    // are still 0 from the finished fade.
    call({"setMusicDuck"});
    EXPECT_EQ(m_game->m_musicFadeLevel, 0.5f);
    EXPECT_EQ(m_game->m_musicFadeOutStep, 0.0f);
    EXPECT_EQ(m_game->m_musicFadeInStep, 0.0f);

    // A name asked for without an event is kept; no name does nothing.
    call({"playMusicEvent", "Music/Menu"});
    EXPECT_STREQ(m_game->getMusicName().getData(), "Music/Menu");
    call({"playMusicEvent"});
    EXPECT_STREQ(m_game->getMusicName().getData(), "Music/Menu");
}

TEST_F(DebugMenuFunctions, PadControlAndKeyNames)
{
    struct Case {
        const char* name;
        gameswf::as_value code;
        const char* id;
    };
    // Pad codes 0 and 28 are the first ones outside the named range on either side, as 114 is for
    // the keys. Fractions are cut, so 5.9 is code 5. 4294967328 is 2^32 + 32: keeping only its low
    // 32 bits would give 32, the A key, but it has to be unknown.
    const Case cases[] = {
        {"getGamepadStr", 0, "GAMEPAD_STR_UNKNOWN"},
        {"getGamepadStr", 28, "GAMEPAD_STR_UNKNOWN"},
        {"getGamepadStr", -1, "GAMEPAD_STR_UNKNOWN"},
        {"getGamepadStr", 7, "GAMEPAD_STR_Y BUTTON"},
        {"getGamepadStr", 10, "GAMEPAD_STR_A BUTTON"},
        {"getGamepadStr", 27, "GAMEPAD_STR_ANALOG_TRIGGER2"},
        {"getGamepadStr", 5.9, "GAMEPAD_STR_LB"},
        {"getGamepadStr", gameswf::as_value(), "GAMEPAD_STR_UNKNOWN"},
        {"getKeyboardStr", 32, "KEYBOARD_STR_A"},
        {"getKeyboardStr", 57, "KEYBOARD_STR_Z"},
        {"getKeyboardStr", 22, "KEYBOARD_STR_0"},
        {"getKeyboardStr", 92, "KEYBOARD_STR_NUM_9"},
        {"getKeyboardStr", 102, "KEYBOARD_STR_F1"},
        {"getKeyboardStr", 113, "KEYBOARD_STR_F12"},
        {"getKeyboardStr", 114, "KEYBOARD_STR_UNKNOWN"},
        {"getKeyboardStr", -5, "KEYBOARD_STR_UNKNOWN"},
        {"getKeyboardStr", 5.9, "KEYBOARD_STR_ENTER"},
        {"getKeyboardStr", 4294967328.0, "KEYBOARD_STR_UNKNOWN"},
    };
    // Without a localiser each text is its id.
    for (const Case& c : cases)
        EXPECT_EQ(call({c.name, c.code}), "=> \"" + std::string(c.id) + "\"") << c.name << " " << c.id;
}

TEST_F(DebugMenuFunctions, PlayersDevicesByNameAndAvailability)
{
    plug(0, true);
    plug(1, true);
    // Keyboard 1 (set 0) and pad 1 (set 2) serve player 1; pad 2 (set 3) alone serves player 2;
    // keyboard 2 and pads 3 and 4 serve player 3; player 4 has none.
    const uint8_t ports[] = {0, 2, 0, 1, 2, 2};
    std::copy(std::begin(ports), std::end(ports), options().m_controllerAssignment);
    // The devices of each player are derived from the assignment, so writing the array directly
    // needs this rebuild before the menus ask.
    options().rebuildPlayerDevices();

    // Pads come before keyboards within a player's text. Pads 3 and 4 are named although they were
    // never plugged in: the names follow the assignment, not the connection.
    EXPECT_EQ(call({"getPlayerControllerName"}),
              "=> {data: [\"OPTIONS_CONTROLLS_GAMEPAD1/OPTIONS_CONTROLLS_KEYBOARD1\", \"OPTIONS_CONTROLLS_GAMEPAD2\", "
              "\"OPTIONS_CONTROLLS_GAMEPAD3/OPTIONS_CONTROLLS_GAMEPAD4/OPTIONS_CONTROLLS_KEYBOARD2\", \"\"]}");
    // Player 3 is available through keyboard 2 alone, as its two pads are not connected.
    EXPECT_EQ(call({"getPlayerControllEnable"}), "=> {data: [true, true, true, false]}");

    // Pad 1 unplugged: player 1 stays available through the keyboard; player 2, on the second pad
    // alone, is not while that pad is out.
    plug(0, false);
    plug(1, false);
    EXPECT_EQ(call({"getPlayerControllEnable"}), "=> {data: [true, false, true, false]}");
    // No rebuild is needed here, since availability is worked out from the connection at the time
    // of the call.
    plug(1, true);
    EXPECT_EQ(call({"getPlayerControllEnable"}), "=> {data: [true, true, true, false]}");
}

} // namespace
