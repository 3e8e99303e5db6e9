/*
 * Checks how input events become menu calls, and how those calls reach the game. The first tests
 * pass hand-built events to MenuInput::translate, which returns an ordered list of calls for an
 * event and a ready flag, and compare that list exactly. The forwarding test sends events through
 * Program to the registered GameBase and reads back its key states and m_usingPad, so there the
 * order of the events matters. The last one looks up control names in the hashed table and expects
 * the same key codes that the pad buttons produce.
 */
#include "Source/tGameBase.h"
#include "Source/tGameControlNames.h"
#include "Source/tMenuInput.h"
#include "Source/tProgram.h"
#include "kz/base/kzString.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/input/kzMenuControls.h"
#include "kz/event/kzMouseEvent.h"

#include "tests/Source/GameMenuMovie.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kz::event::DeviceInfo;
using kz::event::DigitalControlEvent;
using kz::event::MouseEvent;
using Call = MenuInput::Call;

// Copies the translated calls into a vector in their order, so that they can be compared with an
// expected list and printed by describe.
std::vector<Call> calls(const kz::event::Event& event, bool ready)
{
    const MenuInput::Calls made = MenuInput::translate(event, ready);
    return std::vector<Call>(made.begin(), made.end());
}

std::string describe(const std::vector<Call>& list)
{
    // Indexed by Call's m_kind, so the order must follow its kinds; a kind added there needs a
    // name here, or describe reads past the array.
    static const char* const kKinds[] = {"button", "move", "wheel", "key", "usingPad"};
    std::string text;
    for (const Call& call : list)
        text += std::string(kKinds[call.m_kind]) + "(" + std::to_string(call.m_first) + "," +
                std::to_string(call.m_second) + ") ";
    return text;
}

struct Devices {
    DeviceInfo m_pad{DeviceInfo::ClassGamepad, 0, 2};
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    DeviceInfo m_mouse{DeviceInfo::ClassMouse, 0, 0};
};

// A pad control goes through a map to a position, and the key sent is 255 minus that position:
// control 3 gives 246, position 9. The switch to the pad look comes before the key, and needs both
// a press and ready menus.
TEST(MenuInput, PadButtonsSendTheirMenuKeyAndAPressSwitchesToThePadLook)
{
    Devices d;
    struct Case {
        uint32_t m_control;
        uint8_t m_value;
        bool m_ready;
        std::vector<Call> m_expected;
    };
    const Case cases[] = {
        // "A": 255 - 7; the release leaves the look alone.
        {10, 1, true, {{Call::UsingPad, 1, 0}, {Call::Key, 248, 1}}},
        {10, 0, true, {{Call::Key, 248, 0}}},
        // Controls 0 and 13 stand for LEFT.
        {0, 1, true, {{Call::UsingPad, 1, 0}, {Call::Key, 255, 1}}},
        {13, 1, false, {{Call::Key, 255, 1}}},
        {16, 1, false, {{Call::Key, 255, 1}}},
        {3, 1, false, {{Call::Key, 246, 1}}},
        {18, 0, false, {{Call::Key, 231, 0}}},
        {27, 1, false, {{Call::Key, 234, 1}}},
        // Past the map nothing is sent, but the pad still becomes the device in use.
        {28, 1, true, {{Call::UsingPad, 1, 0}}},
        {255, 1, false, {}},
    };
    for (const Case& c : cases) {
        // Before the menus are ready the key is still sent and only the look switch is left out,
        // so the expected lists differ by that one call.
        const std::vector<Call> made = calls(DigitalControlEvent(&d.m_pad, c.m_control, c.m_value), c.m_ready);
        EXPECT_EQ(made, c.m_expected) << "control " << c.m_control << " value " << int(c.m_value)
                                      << " ready " << c.m_ready << ": " << describe(made);
    }
}

// The order differs by device: a mouse call comes before its look switch, a key after it. Releases
// switch the look here, unlike on the pad, and moving the mouse does not.
TEST(MenuInput, MouseAndKeyboardSwitchToTheirLookOnlyOnceTheMenusAreReady)
{
    Devices d;
    struct Case {
        const char* m_name;
        const kz::event::Event* m_event;
        bool m_ready;
        std::vector<Call> m_expected;
    };
    // The events stay alive for the whole test because the table below holds pointers to them;
    // pointers also let mouse and keyboard events share one column.
    const MouseEvent press(&d.m_mouse, 2, MouseEvent::ActionPress, 10, 20, 0, 0, 0);
    const MouseEvent release(&d.m_mouse, 0, MouseEvent::ActionRelease, 10, 20, 0, 0, 0);
    // The call carries the position 300, 400 and not the movement 5, 6.
    const MouseEvent move(&d.m_mouse, 0, MouseEvent::ActionMove, 300, 400, 5, 6, 0);
    const MouseEvent wheel(&d.m_mouse, 5, MouseEvent::ActionWheel, 0, 0, 0, 0, -120);
    // Action 3 is neither press, release, move nor wheel, so it must give no call, not even a look
    // switch.
    const MouseEvent other(&d.m_mouse, 0, 3, 0, 0, 0, 0, 0);
    // The menus get the key code 'A', not the control number 32. With a code of 0, as in noCode,
    // no key is sent, but the look still switches once the menus are ready.
    const DigitalControlEvent keyA(&d.m_keyboard, 32, 1, 'A', 255, 0);
    const DigitalControlEvent keyAUp(&d.m_keyboard, 32, 0, 'A', 255, 0);
    const DigitalControlEvent noCode(&d.m_keyboard, 0, 1, 0, 255, 0);
    const Case cases[] = {
        {"press", &press, true, {{Call::MouseButton, 2, 1}, {Call::UsingPad, 0, 0}}},
        {"press before ready", &press, false, {{Call::MouseButton, 2, 1}}},
        {"release", &release, true, {{Call::MouseButton, 0, 0}, {Call::UsingPad, 0, 0}}},
        {"move", &move, true, {{Call::MouseMove, 300, 400}}},
        {"wheel", &wheel, true, {{Call::MouseWheel, -120, 0}, {Call::UsingPad, 0, 0}}},
        {"wheel before ready", &wheel, false, {{Call::MouseWheel, -120, 0}}},
        {"other mouse action", &other, true, {}},
        {"key", &keyA, true, {{Call::UsingPad, 0, 0}, {Call::Key, 'A', 1}}},
        {"key release", &keyAUp, true, {{Call::UsingPad, 0, 0}, {Call::Key, 'A', 0}}},
        {"key before ready", &keyA, false, {{Call::Key, 'A', 1}}},
        {"key without a code", &noCode, true, {{Call::UsingPad, 0, 0}}},
        {"key without a code before ready", &noCode, false, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Call> made = calls(*c.m_event, c.m_ready);
        EXPECT_EQ(made, c.m_expected) << c.m_name << ": " << describe(made);
    }
}

TEST(MenuInput, OtherEventsAndDevicesSendNothing)
{
    Devices d;
    // Control 10 sends a key when it comes from the pad, so the empty results for the joystick and
    // for no device at all show that the device decides, not the control number.
    DeviceInfo joystick(DeviceInfo::ClassJoystick, 0, 6);
    EXPECT_TRUE(calls(kz::event::AnalogControlEvent(&d.m_pad, 22, 30000), true).empty());
    EXPECT_TRUE(calls(DigitalControlEvent(&d.m_mouse, 0, 1), true).empty());
    EXPECT_TRUE(calls(DigitalControlEvent(&joystick, 10, 1), true).empty());
    EXPECT_TRUE(calls(DigitalControlEvent(nullptr, 10, 1), true).empty());
    // The keyboard is a device that is otherwise translated, so here it is the event's type that
    // rules it out.
    EXPECT_TRUE(calls(kz::event::Event(kz::event::Event::TypeSystem, &d.m_keyboard), true).empty());
}

// The program hands every event to the game, which keeps the menus' key states and the look.
TEST(MenuInput, ProgramForwardsToTheGameWhenThereIsOne)
{
    Devices d;
    Program program;
    // Without a game nothing happens.
    program.onEvent(DigitalControlEvent(&d.m_pad, 10, 1));

    GameBase game;
    // The game is a local object, so it has to be taken out again at the end, before it is
    // destroyed; otherwise later events would reach a dead game.
    GameBase::setInstance(&game);
    zvtest::giveMainMenuMovie(game);
    // The same press as before, now with a game: the key state is kept at once, although the look
    // has to wait for the menus.
    program.onEvent(DigitalControlEvent(&d.m_pad, 10, 1));
    EXPECT_TRUE(game.isMenuKeyDown(0, 248));
    EXPECT_EQ(game.m_usingPad, 0) << "the look changes only once the menus are ready";

    {
        zvtest::LogCapture quiet;
        game.setMenuManagerReady();
    }
    // Releases the key pressed before the menus were ready, so its state carries over that change
    // and is cleared normally.
    program.onEvent(DigitalControlEvent(&d.m_pad, 10, 0));
    EXPECT_FALSE(game.isMenuKeyDown(0, 248));
    EXPECT_EQ(game.m_usingPad, 0) << "a release does not switch to the pad look";
    // Control 7 stands for key 251. This is the first press after the menus became ready, hence
    // the first to set the pad look.
    program.onEvent(DigitalControlEvent(&d.m_pad, 7, 1));
    EXPECT_TRUE(game.isMenuKeyDown(0, 251));
    EXPECT_EQ(game.m_usingPad, 1);
    // Moving the mouse leaves the pad look in place; the button press after it is what ends it.
    program.onEvent(MouseEvent(&d.m_mouse, 0, MouseEvent::ActionMove, 1, 1, 1, 1, 0));
    EXPECT_EQ(game.m_usingPad, 1);
    program.onEvent(MouseEvent(&d.m_mouse, 0, MouseEvent::ActionPress, 1, 1, 0, 0, 0));
    EXPECT_EQ(game.m_usingPad, 0);
    program.onEvent(DigitalControlEvent(&d.m_keyboard, 5, 1, 13, 255, 0));
    EXPECT_TRUE(game.isMenuKeyDown(0, 13));
    GameBase::setInstance(nullptr);
}

TEST(GameControlNames, TheMenusFindTheNamedControlsOnly)
{
    const GameControlNames names;
    // Only the named part of the table is passed in as the count, so the empty entries after it do
    // not take part in the lookup.
    const kz::controls::MenuControls menu(names.getTable(), names.getNamedCount());
    struct Case {
        const char* m_name;
        const char* m_id;
    };
    // The result is the key code as text, or "0" when the name is not found. Case matters: "LEFT"
    // is found and "left" is not. "A" and "START" give 248 and 246, the codes pad controls 10 and
    // 3 send.
    const Case cases[] = {{"LEFT", "255"},           {"A", "248"},          {"START", "246"},
                          {"DIGITAL_DOWN", "230"},   {"PCEDITOR_OPEN_MENU", "229"},
                          {"ANALOG_TRIGGER2", "234"}, {"left", "0"},        {"NOT_A_CONTROL", "0"},
                          {"", "0"}};
    for (const Case& c : cases) {
        // Starts with other text, so that a lookup which finds nothing has to write "0" itself to
        // pass.
        kz::StaticString<32> out("stale");
        EXPECT_STREQ(menu.getControlID(out, c.m_name).getData(), c.m_id) << c.m_name;
    }
    // Every named entry is its name's hash and every other entry is empty.
    for (uint32_t j = 0; j < kGameControlCount; ++j) {
        // A null name marks an unnamed entry and must not be hashed. The second check also
        // requires the named entries to come first without gaps, which a lookup limited by the
        // named count depends on.
        const char* name = GameControlNames::getName(j);
        EXPECT_EQ(names.getTable()[j], name ? kz::String(name).hash() : 0u) << j;
        EXPECT_EQ(name != nullptr, j < kNamedGameControlCount) << j;
    }
}

} // namespace
