/*
 * Checks which device controls end up bound to which game controls when the game registers, swaps
 * and unregisters its control layouts. The fixture connects an event manager, a control mapper and
 * a game through the service registry. Each test enters a game state, calls the game's register or
 * unregister methods, then reads the bindings back from the mapper device by device and compares
 * them with the tables at the top. Simulated key presses travel through the event manager to the
 * mapper, which holds the values and flags that some tests inspect. The state has to be entered
 * before a layout is registered, because the same call is expected to bind different pairs in the
 * replay.
 */
#include "Source/GameStates/tGameState.h"
#include "Source/tControlLayout.h"
#include "Source/tGameBase.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/IdleGameState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using kz::controls::GameControlMapper;
using kz::event::DeviceInfo;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kPad = DeviceInfo::ClassGamepad;
constexpr uint32_t kKeyboard = DeviceInfo::ClassKeyboard;
constexpr uint32_t kMouse = DeviceInfo::ClassMouse;

// The layouts as the game's options, menus and editor know them: (game control, device control).
const Pairs kPadMenu = {{0, 16}, {1, 17},  {2, 14},  {3, 15},  {22, 20}, {23, 21}, {24, 18}, {25, 19}, {4, 7},
                        {5, 8},  {6, 9},   {7, 10},  {8, 4},   {9, 3},   {10, 5},  {11, 6},  {12, 1},  {13, 2},
                        {14, 11}, {15, 12}, {16, 22}, {17, 23}, {18, 24}, {19, 25}, {20, 26}, {21, 27}};
const Pairs kKeyboardMenu = {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {4, 6}, {6, 8}, {9, 5}, {8, 21}};
// Expected in the replay from both the keyboard menu layout and the riding layout, whatever riding
// bindings the keyboard has.
const Pairs kReplayKeys = {{9, 21}, {7, 1}, {10, 3}, {11, 4}};
const Pairs kPadDefaults = {{0, 16},  {1, 17},  {2, 14},  {3, 15},  {24, 18}, {25, 19}, {12, 1}, {13, 2},
                            {14, 11}, {15, 12}, {16, 22}, {17, 23}, {18, 24}, {19, 25}, {20, 26}, {21, 27}};
// Without riding bindings every riding action is on device control 0.
const Pairs kPadRidingActionsUnset = {{22, 0}, {23, 0}, {4, 0}, {5, 0}, {6, 0},
                                      {7, 0},  {9, 0},  {8, 0}, {10, 0}, {11, 0}};
// Controls 24 and 25 are 0 here because they follow the keys of 7 and 5, which are unset. Only 14
// and 15 have keys that do not depend on the riding bindings.
const Pairs kKeyboardRidingUnset = {{9, 0},  {8, 0},  {4, 0},  {6, 0},  {22, 0},   {23, 0},  {7, 0},
                                    {5, 0},  {24, 0}, {25, 0}, {10, 0}, {11, 0}, {14, 102}, {15, 103}};
// The first four pairs are fixed in the replay. Only 8 and 5 follow the riding bindings, so they
// are 0 without them.
const Pairs kPadReplayUnset = {{7, 10}, {9, 3}, {10, 5}, {11, 6}, {8, 0}, {5, 0}};
const Pairs kEditorMouse = {{27, 0}, {28, 1}, {29, 2}, {30, 5}, {31, 6}};
const Pairs kEditorKeyboard = {{35, 32}, {36, 35}, {37, 54}, {38, 50}, {33, 36}, {34, 48}, {40, 7},
                               {42, 55}, {41, 33}, {43, 45}, {39, 11}, {45, 6},  {26, 21}, {44, 37},
                               {48, 99}, {49, 55}, {50, 34}, {51, 53}, {52, 9},  {46, 17}, {47, 18},
                               {32, 57}, {53, 56}};
const Pairs kGarageMouse = {{27, 0}, {29, 2}, {30, 5}, {31, 6}};
// One key may drive two controls: 5 is on both 9 and 7, and 21 on both 8 and 6.
const Pairs kGarageKeyboard = {{0, 3}, {1, 4}, {2, 1}, {3, 2}, {4, 6}, {5, 8}, {9, 5}, {8, 21}, {7, 5}, {6, 21}};

// Works on a copy, so the shared tables keep their order. Duplicates stay, so a pair listed twice
// does not compare equal to the same pair listed once.
Pairs sorted(Pairs pairs)
{
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Does not merge equal pairs, so the two tables must not overlap if the result is to match a
// device's bindings.
Pairs concat(const Pairs& a, const Pairs& b)
{
    Pairs all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// A game whose options give chosen device slots their riding bindings.
class OptionsGame : public GameBase {
public:
    // Keyed by device slot, not by user. A slot without an entry gets what GameBase itself
    // returns, which the tests expect to put every riding action on device control 0.
    std::map<uint32_t, ControlLayout::RidingBindings> m_riding;

protected:
    ControlLayout::RidingBindings readRidingBindings(uint32_t deviceSlot) const override
    {
        auto it = m_riding.find(deviceSlot);
        return it == m_riding.end() ? GameBase::readRidingBindings(deviceSlot) : it->second;
    }
};

// Two keyboards, a mouse and two pads, as the providers make them, with the mapper (service 9)
// listening to the event manager (service 11).
class GameBaseControls : public testing::Test {
protected:
    void SetUp() override
    {
        for (DeviceInfo* device : devices())
            m_events.addDevice(device);
        // The mapper sees the events posted by key() only through this subscription.
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        kz::registerService(&m_events, kz::ServiceEventManager);
        GameBase::setInstance(&m_game);
    }
    // The members are destroyed after this, so the instance pointer is cleared and the state
    // allocated by enterState is freed and nulled first, leaving no dangling pointer in the game.
    void TearDown() override
    {
        GameBase::setInstance(nullptr);
        delete m_game.m_pGameState;
        m_game.m_pGameState = nullptr;
    }

    // Used both to add the devices and to check that nothing is left bound, so a device added here
    // is covered by both.
    std::vector<DeviceInfo*> devices() { return {&m_keyboard0, &m_keyboard1, &m_mouse, &m_pad1, &m_pad2}; }

    // Replaces the previous state, so a test can move between states without unregistering through
    // this call. Bindings are not touched; the test must unregister them itself.
    void enterState(uint32_t type)
    {
        delete m_game.m_pGameState;
        m_game.m_pGameState = new zvtest::IdleGameState(type);
    }

    // Every (game control, device control) pair bound on the device.
    Pairs bound(const DeviceInfo& device) const
    {
        // A binding key holds the device id in the upper 16 bits and the device control in the
        // lower 16. For control 21 the lower half is 21, and only keys whose upper half matches
        // this device are kept.
        Pairs pairs;
        for (uint32_t control = 0; control < GameControlMapper::kControlCount; ++control)
            for (uint32_t key : m_mapper.getBindings(control))
                if (key >> 16 == device.getId())
                    pairs.push_back({control, key & 0xFFFFu});
        return sorted(pairs);
    }

    // Compares for equality after sorting both sides, so table order is irrelevant but an extra
    // binding fails just as a missing one does.
    void expectBound(const DeviceInfo& device, const Pairs& expected, const std::string& what) const
    {
        EXPECT_EQ(bound(device), sorted(expected)) << what << ", device in slot " << device.getPort()
                                                    << " of kind " << device.getClass();
    }

    void expectNothingBound(const std::string& what)
    {
        for (const DeviceInfo* device : devices())
            expectBound(*device, {}, what);
    }

    // Callers may unbind the control right after this call and still expect its value, so the
    // mapper must have handled the event by the time postEvent returns.
    void key(const DeviceInfo& device, uint32_t control, bool down)
    {
        m_events.postEvent(kz::event::DigitalControlEvent(&device, control, down ? 1 : 0, 0, 255, 0));
    }

    // Declared first, so it is constructed before the services registered in it and destroyed
    // after them.
    kz::ServiceRegistry m_registry;
    kz::event::EventManager m_events;
    GameControlMapper m_mapper;
    // The arguments are the class, the user and the slot. The first pad is user 0 in slot 2 and
    // the second is user 1 in slot 3, so m_riding[2] affects only the first pad.
    DeviceInfo m_keyboard0{kKeyboard, 0, 0};
    DeviceInfo m_keyboard1{kKeyboard, 1, 1};
    DeviceInfo m_mouse{kMouse, 0, 0};
    DeviceInfo m_pad1{kPad, 0, 2};
    DeviceInfo m_pad2{kPad, 1, 3};
    OptionsGame m_game;
};

TEST_F(GameBaseControls, EveryLayoutIsBoundByItsRegisterAndGoneAfterItsUnregister)
{
    struct Case {
        const char* m_name;
        uint32_t m_state;
        // Holds a pointer to a member function, called with the game as its argument.
        std::function<void(GameBase&)> m_register;
        std::function<void(GameBase&)> m_unregister;
        Pairs m_pad;
        Pairs m_keyboard;
        Pairs m_mouse;
    };
    const Case cases[] = {
        {"pad menu", GameState::TypeMenus, &GameBase::registerPadControls, &GameBase::unregisterPadControls,
         kPadMenu, {}, {}},
        {"keyboard menu", GameState::TypeMenus, &GameBase::registerKeyboardControls,
         &GameBase::unregisterKeyboardControls, {}, kKeyboardMenu, {}},
        {"keyboard menu in the replay", GameState::TypeReplay, &GameBase::registerKeyboardControls,
         &GameBase::unregisterKeyboardControls, {}, kReplayKeys, {}},
        {"riding without a profile", GameState::TypePlay, &GameBase::registerGameplayControls,
         &GameBase::unregisterGameplayControls, concat(kPadDefaults, kPadRidingActionsUnset),
         kKeyboardRidingUnset, {}},
        {"riding in the replay", GameState::TypeReplay, &GameBase::registerGameplayControls,
         &GameBase::unregisterGameplayControls, kPadReplayUnset, kReplayKeys, {}},
        {"editor", GameState::TypeEditor, &GameBase::registerEditorControls, &GameBase::unregisterEditorControls,
         {}, kEditorKeyboard, kEditorMouse},
        {"garage", GameState::TypeGarage, &GameBase::registerGarageControls, &GameBase::unregisterGarageControls,
         {}, kGarageKeyboard, kGarageMouse},
    };
    for (const Case& c : cases) {
        enterState(c.m_state);
        c.m_register(m_game);
        // No slot has riding bindings in this test, so both pads, and likewise both keyboards,
        // must show the same table.
        for (const DeviceInfo* pad : {&m_pad1, &m_pad2})
            expectBound(*pad, c.m_pad, c.m_name);
        for (const DeviceInfo* keyboard : {&m_keyboard0, &m_keyboard1})
            expectBound(*keyboard, c.m_keyboard, c.m_name);
        expectBound(m_mouse, c.m_mouse, c.m_name);
        // Registering again adds nothing.
        c.m_register(m_game);
        expectBound(m_pad1, c.m_pad, std::string(c.m_name) + " twice");
        // A single unregister has to undo both registrations.
        c.m_unregister(m_game);
        expectNothingBound(std::string("after leaving ") + c.m_name);
    }
}

TEST_F(GameBaseControls, RidingBindingsTakeTheirPadControlsFromTheDefaults)
{
    enterState(GameState::TypePlay);
    ControlLayout::RidingBindings chosen;
    // By position the bytes belong to controls 22, 23, 7, 5, 4, 6, 8, 9, 10 and 11. The third
    // byte, b2, therefore puts control 7 on device control 16, which is also the default for LEFT.
    const uint8_t bytes[10] = {20, 21, 16, 8, 7, 9, 4, 3, 5, 6};
    std::copy(std::begin(bytes), std::end(bytes), chosen.m_controls);
    m_game.m_riding[2] = chosen;
    ControlLayout::RidingBindings arrows;
    const uint8_t keys[10] = {3, 4, 1, 2, 6, 8, 21, 5, 17, 18};
    std::copy(std::begin(keys), std::end(keys), arrows.m_controls);
    m_game.m_riding[0] = arrows;

    // The pad menu layout already binds LEFT to 16 on both pads.
    m_game.registerPadControls();
    m_game.unregisterPadControls();
    m_game.registerPadControls();
    m_game.registerGameplayControls();
    // The expected result is the union without duplicates. Of the riding pairs only {7, 16} is
    // missing from the menu table, so control 7 ends up on both 10 and 16, while LEFT keeps the 16
    // that the menu gave it.
    Pairs pad1 = kPadMenu;
    Pairs pad1Riding = {{22, 20}, {23, 21}, {7, 16}, {5, 8}, {4, 7}, {6, 9}, {8, 4}, {9, 3}, {10, 5}, {11, 6}};
    for (const auto& pair : pad1Riding)
        if (std::find(pad1.begin(), pad1.end(), pair) == pad1.end())
            pad1.push_back(pair);
    expectBound(m_pad1, pad1, "menu and riding layouts together");
    // The layouts share most of their pad pairs, so the second unregister meets pairs that the
    // first may already have removed.
    m_game.unregisterPadControls();
    m_game.unregisterGameplayControls();
    expectNothingBound("after both layouts");

    // Riding alone: b2 = 16 keeps LEFT off that pad; every other default is bound.
    m_game.registerGameplayControls();
    Pairs withoutLeft;
    for (const auto& pair : kPadDefaults)
        if (pair.first != 0)
            withoutLeft.push_back(pair);
    expectBound(m_pad1, concat(withoutLeft, pad1Riding), "pad with b2 = 16");
    // Without this check the loop below would pass even if LEFT were bound nowhere.
    EXPECT_FALSE(m_mapper.getBindings(0).isEmpty()) << "the other pad keeps LEFT";
    for (uint32_t key : m_mapper.getBindings(0))
        EXPECT_NE(key >> 16, m_pad1.getId()) << "LEFT is bound on the pad whose b2 is 16";
    expectBound(m_pad2, concat(kPadDefaults, kPadRidingActionsUnset), "pad without riding bindings");
    // Keyboards: the accelerator and brake keys also lean.
    expectBound(m_keyboard0,
                {{9, 5}, {8, 21}, {4, 6}, {6, 8}, {22, 3}, {23, 4}, {7, 1}, {5, 2}, {24, 1}, {25, 2}, {10, 17},
                 {11, 18}, {14, 102}, {15, 103}},
                "keyboard with arrows");
    expectBound(m_keyboard1, kKeyboardRidingUnset, "second keyboard without riding bindings");

    // Outside the replay every pad default goes, also LEFT on 16 added by another layout since.
    m_mapper.bind(0, m_pad1.getId(), 16);
    m_game.unregisterGameplayControls();
    expectNothingBound("after riding");

    // The replay's own keys: the arrows drive A, LS and RS.
    enterState(GameState::TypeReplay);
    m_game.registerGameplayControls();
    // From the chosen bytes only 8 on 4 and 5 on 8 show here. Control 7 stays on 10 instead of the
    // chosen 16.
    expectBound(m_pad1, {{7, 10}, {9, 3}, {10, 5}, {11, 6}, {8, 4}, {5, 8}}, "replay on the chosen pad");
    // Slot 0 still has its chosen keys, but the replay ignores them: control 10 is on 3, not on
    // 17.
    expectBound(m_keyboard0, kReplayKeys, "replay keyboard");
    m_game.unregisterGameplayControls();
    expectNothingBound("after the replay");
}

TEST_F(GameBaseControls, TheObjectPickerTakesEscFromTheEditorMenuKey)
{
    enterState(GameState::TypeEditor);
    m_game.registerEditorControls();
    Pairs picker = kEditorKeyboard;
    // The pair must exist in the editor table, since erasing the end iterator is undefined.
    picker.erase(std::find(picker.begin(), picker.end(), std::pair<uint32_t, uint32_t>{26, 21}));
    // Copied before {6, 21} is added, so this table has Esc on neither control.
    Pairs withoutEsc = picker;
    picker.push_back({6, 21});

    // Neither picker operation clears the controls.
    m_mapper.bind(40, m_keyboard0.getId(), 70);
    // Pressed while 70 is bound to control 40, and never released. The binding is removed again
    // before the comparison, because expectBound accepts no extra pairs; the value and the pressed
    // flag must outlive it.
    key(m_keyboard0, 70, true);
    m_game.enterObjectPickerControls();
    m_mapper.unbind(40, m_keyboard0.getId(), 70);
    expectBound(m_keyboard0, picker, "in the picker");
    // With true the menu key returns to Esc; with false, below, Esc is left driving nothing.
    m_game.leaveObjectPickerControls(true);
    expectBound(m_keyboard0, kEditorKeyboard, "back from the picker");
    EXPECT_EQ(m_mapper.getValue(0, 40), 1);
    EXPECT_TRUE(m_mapper.wasPressed(0, 40));

    m_game.enterObjectPickerControls();
    m_game.leaveObjectPickerControls(false);
    for (const DeviceInfo* keyboard : {&m_keyboard0, &m_keyboard1}) {
        expectBound(*keyboard, withoutEsc, "left the picker without the menu key");
        for (uint32_t control = 0; control < GameControlMapper::kControlCount; ++control)
            for (uint32_t bound : m_mapper.getBindings(control))
                EXPECT_NE(bound, GameControlMapper::bindingKey(keyboard->getId(), 21)) << "Esc drives " << control;
    }
    // The menu key is already gone at this point, and unregistering must still clear the rest.
    m_game.unregisterEditorControls();
    expectNothingBound("after the editor");
}

// Pausing swaps riding for the menu layouts and resuming swaps back; each swap clears the values
// and flags of every control of every user, also of controls that no layout binds.
TEST_F(GameBaseControls, PauseAndResumeClearEveryControlOfEveryUser)
{
    enterState(GameState::TypePlay);
    m_game.registerGameplayControls();
    // Down, up, down leaves control 40 with value 1 and with its released flag set, so a later
    // clear has something to remove from both. The temporary bindings are taken away again, so the
    // controls are dirty without belonging to a layout.
    const auto press = [this] {
        for (const DeviceInfo* device : {&m_keyboard0, &m_keyboard1}) {
            m_mapper.bind(40, device->getId(), 70);
            key(*device, 70, true);
            key(*device, 70, false);
            key(*device, 70, true);
            m_mapper.unbind(40, device->getId(), 70);
        }
        m_mapper.bind(GameBase::kDigitalPadControl, m_pad2.getId(), 20);
        key(m_pad2, 20, true);
        m_mapper.unbind(GameBase::kDigitalPadControl, m_pad2.getId(), 20);
        // A failed ASSERT returns only from this lambda; the test body carries on.
        ASSERT_EQ(m_mapper.getValue(0, 40), 1);
        ASSERT_EQ(m_mapper.getValue(1, 40), 1);
        ASSERT_TRUE(m_mapper.wasReleased(1, 40));
        ASSERT_EQ(m_mapper.getValue(1, GameBase::kDigitalPadControl), 1);
    };
    // Walks every user and control instead of just the pressed ones, so a value left by any other
    // control is caught too.
    const auto expectCleared = [this](const char* what) {
        for (uint32_t user = 0; user < GameControlMapper::kUserCount; ++user)
            for (uint32_t control = 0; control < GameControlMapper::kControlCount; ++control) {
                EXPECT_EQ(m_mapper.getValue(user, control), 0) << what << " user " << user << " control " << control;
                EXPECT_FALSE(m_mapper.wasPressed(user, control)) << what << " user " << user << " control " << control;
                EXPECT_FALSE(m_mapper.wasReleased(user, control)) << what << " user " << user << " control " << control;
            }
    };

    press();
    // "pauseGame"
    m_game.unregisterGameplayControls();
    m_game.registerPadControls();
    m_game.registerKeyboardControls();
    expectCleared("paused");
    expectBound(m_pad1, kPadMenu, "paused pad");
    expectBound(m_keyboard1, kKeyboardMenu, "paused keyboard");

    // The first swap cleared everything, so the controls are made dirty again; otherwise the check
    // after resuming would prove nothing.
    press();
    // "resumeGame"
    m_game.unregisterPadControls();
    m_game.unregisterKeyboardControls();
    m_game.registerGameplayControls();
    expectCleared("resumed");
    expectBound(m_pad2, concat(kPadDefaults, kPadRidingActionsUnset), "resumed pad");
}

} // namespace
