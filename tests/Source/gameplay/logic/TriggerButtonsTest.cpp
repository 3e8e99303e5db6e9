// The game-controller-button trigger: its events per update, the overrides the bike sees, the
// player slots of the controllers, and the program-wide state table.
#include "Source/gameplay/logic/tControllerButtonStates.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace trigger_buttons_test {

using triggertest::journal;
using TriggerSystem::ControllerInputRecord;
using TriggerSystem::TriggerGameControllerButton;

// Feeds hand-built input records to game-controller-button triggers and checks two results: which
// of a trigger's three outputs sent, and how the record looks afterwards, because a trigger
// changes it in place for whoever reads it next. Outputs are linked to test events, whose journal
// entries are turned back into output names. The first tests call triggers directly, later ones go
// through the manager, and the last goes through the track to a bike. A button's state is stored
// by controller and code, so triggers that share both also share the state.
constexpr uint32_t kButtonFlags = 0x4000;
constexpr uint32_t kAnalogA = 0x1114E6CDu;    // code 3
constexpr uint32_t kButton40 = 0xD1C43E22u;   // code 0x40
constexpr uint32_t kStickRight = 0x3F4082F8u; // code 132
constexpr uint32_t kStickRightUp = 0x54C8278Fu; // code 133: x > 0, y < 0

// The two masks are independent: a digital press is reported from the pressed mask, so a record
// with the bit only in the held mask reads as a button that is already down.
ControllerInputRecord held(uint32_t heldButtons, uint32_t pressedButtons = 0)
{
    ControllerInputRecord input;
    input.heldButtons = heldButtons;
    input.pressedButtons = pressedButtons;
    return input;
}

// Positive x is right and negative y is up, so stick(90, -10) leans right and slightly up.
ControllerInputRecord stick(int32_t x, int32_t y)
{
    ControllerInputRecord input;
    input.stick1[0] = x;
    input.stick1[1] = y;
    return input;
}

// Button triggers of the game whose three outputs lead to three test events; what they sent is
// read back as the output names.
class TriggerButtons : public triggertest::TriggerSystemTest {
protected:
    TriggerGameControllerButton& button(uint32_t definitionId)
    {
        // m_buttons owns the trigger. The returned reference stays good when the vector grows,
        // since that moves the unique_ptr and not the trigger, so a test may hold several at once.
        auto* made = new TriggerGameControllerButton(object(kButtonFlags, definitionId));
        m_buttons.emplace_back(made);
        for (uint32_t i = 0; i < 3; ++i) {
            kz::BaseObject* target = event();
            m_outputNames.emplace_back(target, kNames[i]);
            made->setOutput(i, manager().findListener(target));
        }
        return *made;
    }
    // The outputs that sent since the last look, in order.
    std::vector<std::string> sent()
    {
        // The journal holds only the objects that received an impulse, so each is looked up in
        // m_outputNames. Presses of two different triggers both come back as "press"; a test tells
        // them apart by what it fed to which.
        std::vector<std::string> out;
        for (kz::BaseObject* target : journal().objectsOf("event.impulse"))
            for (const auto& [object, name] : m_outputNames)
                if (object == target)
                    out.push_back(name);
        // Emptying the journal limits the next call to what is sent from here on; a test that
        // skips a look finds the older names in front of its next answer.
        journal().calls.clear();
        return out;
    }

    static constexpr const char* kNames[3] = {"press", "down", "release"};
    std::vector<std::unique_ptr<TriggerGameControllerButton>> m_buttons;
    std::vector<std::pair<kz::BaseObject*, std::string>> m_outputNames;
};

TEST_F(TriggerButtons, TheDefinitionGivesTheCode)
{
    EXPECT_EQ(button(kAnalogA).getButtonCode(), 3u);
    EXPECT_EQ(button(kButton40).getButtonCode(), 0x40u);
    EXPECT_EQ(button(0x0655D00Eu).getButtonCode(), 144u);
    // Not a button the library defines: no input ever counts.
    TriggerGameControllerButton& unknown = button(0x12345678u);
    EXPECT_EQ(unknown.getButtonCode(), 0u);
    // All bits of both masks and full analog values: with code 0 even this input must send
    // nothing.
    ControllerInputRecord all = held(0xFFFFFFFFu, 0xFFFFFFFFu);
    all.analogA = all.analogB = 255;
    unknown.onControllerInput(0, all);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TriggerButtons, ADigitalButtonHeldForThreeUpdates)
{
    TriggerGameControllerButton& trigger = button(kButton40);
    ControllerInputRecord inputs[] = {held(0x40, 0x40), held(0x40), held(0x40), held(0), held(0)};
    // Traced: the first record has the pressed bit and gives press, the next two have only the
    // held bit and give down each, the fourth drops it and gives release, and the fifth finds
    // nothing held and stays silent.
    for (ControllerInputRecord& input : inputs)
        trigger.onControllerInput(0, input);
    EXPECT_EQ(sent(), (std::vector<std::string>{"press", "down", "down", "release"}));

    // A press while already held is still a press.
    ControllerInputRecord again[] = {held(0x40), held(0x40, 0x40)};
    // The first record gives down with no press before it, because its pressed bit is missing. The
    // second gives press although the trigger already counts the button as held, so the pressed
    // bit and not a change of the held state picks the event.
    for (ControllerInputRecord& input : again)
        trigger.onControllerInput(0, input);
    EXPECT_EQ(sent(), (std::vector<std::string>{"down", "press"}));

    // A restart forgets the held button without a release.
    trigger.restart(false);
    EXPECT_FALSE(trigger.isPressed());
    // The last record left the button held, so without the restart this empty one would send a
    // release.
    ControllerInputRecord none = held(0);
    trigger.onControllerInput(0, none);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TriggerButtons, AStraightDirectionAndTheDiagonalBesideIt)
{
    // The straight direction accepts (90, 0), and (90, -10) only with activateOnDiagonal;
    // otherwise the slant counts as letting go. The diagonal needs both axes off centre, so the
    // flag does not make it accept (90, 0). New triggers in each pass keep held state from
    // carrying over.
    for (const bool diagonal : {false, true}) {
        SCOPED_TRACE(diagonal);
        TriggerGameControllerButton& right = button(kStickRight);
        TriggerGameControllerButton& rightUp = button(kStickRightUp);
        right.activateOnDiagonal = diagonal;
        rightUp.activateOnDiagonal = diagonal;
        ControllerInputRecord straight = stick(90, 0);
        right.onControllerInput(0, straight);
        rightUp.onControllerInput(0, straight);
        EXPECT_EQ(sent(), (std::vector<std::string>{"press"}));
        ControllerInputRecord slanted = stick(90, -10);
        right.onControllerInput(0, slanted);
        EXPECT_EQ(sent(), (std::vector<std::string>{diagonal ? "down" : "release"}));
        rightUp.onControllerInput(0, slanted);
        EXPECT_EQ(sent(), (std::vector<std::string>{"press"}));
    }
}

TEST_F(TriggerButtons, OverridesWhileEnabled)
{
    struct Case {
        const char* name;
        uint32_t definitionId;
        uint8_t state;
        ControllerInputRecord input;
        ControllerInputRecord expected;
    };
    // Each expected record is a copy of its input with just the overridden fields changed, so the
    // comparisons also show that the neighbouring fields are left alone: stick 2 at (-40, -30)
    // with up disabled becomes (-40, 0).
    ControllerInputRecord analog;
    analog.analogA = 200;
    analog.analogB = 100;
    ControllerInputRecord analogOff = analog;
    analogOff.analogA = 0;
    ControllerInputRecord analogB = analog;
    analogB.analogB = 192;
    ControllerInputRecord sticks = stick(-50, 60);
    sticks.stick2[0] = -40;
    sticks.stick2[1] = -30;
    ControllerInputRecord leftUpStuck = sticks;
    leftUpStuck.stick1[0] = leftUpStuck.stick1[1] = -127;
    ControllerInputRecord leftDownOff = sticks;
    leftDownOff.stick1[0] = leftDownOff.stick1[1] = 0;
    ControllerInputRecord secondUpOff = sticks;
    secondUpOff.stick2[1] = 0;
    ControllerInputRecord secondDownStuck = sticks;
    secondDownStuck.stick2[1] = 127;
    const Case cases[] = {
        {"analogA disabled", kAnalogA, 2, analog, analogOff},
        {"analogB stuck", 0xF0B87370u, 1, analog, analogB},
        {"stick 1 left-up stuck", 0x7AB77853u, 1, sticks, leftUpStuck},
        {"stick 1 left-down disabled", 0xF13C6FCAu, 2, sticks, leftDownOff},
        {"stick 2 up disabled", 0x0655D00Eu, 2, sticks, secondUpOff},
        {"stick 2 down stuck", 0x899FC721u, 1, sticks, secondDownStuck},
        {"digital stuck: held, never newly pressed", kButton40, 1, held(0x2), held(0x42)},
        {"digital disabled", kButton40, 2, held(0x43, 0x41), held(0x3, 0x1)},
        {"another state byte does nothing", kButton40, 7, held(0x40, 0x40), held(0x40, 0x40)},
    };
    // State 1 forces the input on, state 2 takes it out. For the digital button, 0x2 held with
    // 0x40 forced gives 0x42 and nothing pressed, while 0x43 held and 0x41 pressed become 0x3 and
    // 0x1. A stuck axis is overwritten, not added to: -30 becomes 127. State 7 is stored as given
    // but changes no input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerGameControllerButton& trigger = button(c.definitionId);
        trigger.setState(c.state);
        EXPECT_EQ(trigger.getState(), c.state);
        ControllerInputRecord input = c.input;
        trigger.onControllerInput(0, input);
        EXPECT_EQ(input.heldButtons, c.expected.heldButtons);
        EXPECT_EQ(input.pressedButtons, c.expected.pressedButtons);
        EXPECT_EQ(input.analogA, c.expected.analogA);
        EXPECT_EQ(input.analogB, c.expected.analogB);
        EXPECT_EQ(std::vector<int32_t>(input.stick1, input.stick1 + 2), std::vector<int32_t>(c.expected.stick1, c.expected.stick1 + 2));
        EXPECT_EQ(std::vector<int32_t>(input.stick2, input.stick2 + 2), std::vector<int32_t>(c.expected.stick2, c.expected.stick2 + 2));
        // The state lives in the shared table and not in the trigger; left set, it would be
        // waiting for the next trigger of the same code on this controller.
        trigger.setState(0);
    }
}

TEST_F(TriggerButtons, AStuckButtonsEventsFollowTheInputAsItCame)
{
    TriggerGameControllerButton& trigger = button(kButton40);
    trigger.setState(TriggerSystem::ControllerButtonStuck);
    ControllerInputRecord idle = held(0);
    // Detection runs before the override is written. Here 0x40 is forced into an idle record, yet
    // no event comes; detecting afterwards would report the forced bit as down.
    trigger.onControllerInput(0, idle);
    EXPECT_EQ(idle.heldButtons, 0x40u);
    EXPECT_TRUE(sent().empty());
    ControllerInputRecord press = held(0x40, 0x40);
    trigger.onControllerInput(0, press);
    EXPECT_EQ(sent(), (std::vector<std::string>{"press"}));

    // Disabled: no events, no override, but the held state still follows the input.
    trigger.setEnabled(false);
    ControllerInputRecord off = held(0);
    trigger.onControllerInput(0, off);
    EXPECT_EQ(off.heldButtons, 0u);
    EXPECT_FALSE(trigger.isPressed());
    EXPECT_TRUE(sent().empty());
}

TEST_F(TriggerButtons, ATriggerOfTheSecondControllerIgnoresTheMainOne)
{
    TriggerGameControllerButton& trigger = button(kButton40);
    // The index comes before the state because setState writes the entry of the controller the
    // trigger watches at that moment. The other way round, controller 0's entry would be disabled
    // and the second controller's left alone.
    trigger.setControllerIndex(1);
    trigger.setState(TriggerSystem::ControllerButtonDisabled);
    ControllerInputRecord main = held(0x40, 0x40);
    trigger.onControllerInput(0, main);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(main.heldButtons, 0x40u);
    ControllerInputRecord second = held(0x40, 0x40);
    // Input of the watched controller is both reported and overridden: press goes out for the bit
    // as it came, then the disabled state clears it.
    trigger.onControllerInput(1, second);
    EXPECT_EQ(sent(), (std::vector<std::string>{"press"}));
    EXPECT_EQ(second.heldButtons, 0u);

    // The index stays among the four controllers.
    trigger.setControllerIndex(9);
    EXPECT_EQ(trigger.getControllerIndex(), 3u);
}

TEST_F(TriggerButtons, TheStateTableOutlivesTracksAndBelongsToThePair)
{
    useGameTriggers();
    kz::BaseObject* first = node(kButtonFlags, kButton40);
    auto* trigger = static_cast<TriggerGameControllerButton*>(manager().findTrigger(first));
    ASSERT_NE(trigger, nullptr);
    trigger->setControllerIndex(2);
    trigger->setState(TriggerSystem::ControllerButtonStuck);
    // The table survives this clear. The later trigger starts on controller 0 and reads 0 there,
    // then reads the stuck state as soon as it is pointed at controller 2.
    manager().clear();
    kz::BaseObject* later = node(kButtonFlags, kButton40);
    auto* fresh = static_cast<TriggerGameControllerButton*>(manager().findTrigger(later));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getState(), 0) << "controller 0's entry";
    fresh->setControllerIndex(2);
    EXPECT_EQ(fresh->getState(), TriggerSystem::ControllerButtonStuck);

    TriggerSystem::ControllerButtonStates table;
    // Neither value is kept: row 4 lies past the controllers 0 to 3, and code 0x41 has no entry
    // even in a valid row. Both read back 0 instead of failing.
    table.set(4, 0x40, 1);
    table.set(0, 0x41, 1);
    EXPECT_EQ(table.get(4, 0x40), 0);
    EXPECT_EQ(table.get(0, 0x41), 0);
}

TEST_F(TriggerButtons, PlayerSlots)
{
    struct Case {
        int32_t controller;
        int32_t active;
        std::vector<int32_t> known;
        uint32_t slot;
    };
    const Case cases[] = {
        {2, 2, {0, 1, 2, 3}, 0}, {0, 2, {3, 2, 1, 0}, 1}, {1, 2, {3, 2, 1, 0}, 2}, {3, 2, {3, 2, 1, 0}, 3},
        {3, 0, {0, 3}, 1},       {2, 0, {0, 3}, 0},       {1, 0, {}, 0},
    };
    // The active controller takes slot 0 and the other known ones follow by ascending id, whatever
    // the order of the known list. With 2 active and 3, 2, 1, 0 known, 0 gets slot 1, 1 gets 2 and
    // 3 gets 3. A controller that is not known falls back to slot 0.
    for (const Case& c : cases) {
        kz::DynamicArray<int32_t> known;
        for (int32_t id : c.known)
            known.pushBack(id);
        EXPECT_EQ(TriggerSystemManager::playerSlotOf(c.controller, c.active, known), c.slot)
            << c.controller << " with " << c.active << " active";
    }
}

TEST_F(TriggerButtons, TheManagerPassesInputToEveryButtonInListOrder)
{
    useGameTriggers();
    // The first disables analogA; the second sees what the first left.
    kz::BaseObject* first = node(kButtonFlags, kAnalogA);
    kz::BaseObject* second = node(kButtonFlags, kAnalogA);
    auto& disabler = static_cast<TriggerGameControllerButton&>(*manager().findTrigger(first));
    auto& watcher = static_cast<TriggerGameControllerButton&>(*manager().findTrigger(second));
    disabler.setState(TriggerSystem::ControllerButtonDisabled);
    ControllerInputRecord input;
    input.analogA = 100;
    // The first trigger detects 100, counts as pressed and writes 0; the second then detects 0.
    // The order of the manager's list therefore decides which trigger sees the input as it came.
    manager().notifyControllerInput(0, input);
    EXPECT_EQ(input.analogA, 0);
    EXPECT_TRUE(disabler.isPressed());
    EXPECT_FALSE(watcher.isPressed()) << "detection saw the first trigger's override";

    m_track->setGameMode(2);
    input.analogA = 100;
    manager().notifyControllerInput(0, input);
    EXPECT_EQ(input.analogA, 100) << "a supercross track runs no trigger";
}

TEST_F(TriggerButtons, AMultiControllerTrackHasAButtonOfAnotherControllerOrABoundIndex)
{
    useGameTriggers();
    EXPECT_FALSE(m_track->isMultiControllerTrack());
    kz::BaseObject* made = node(kButtonFlags, kButton40);
    auto& trigger = static_cast<TriggerGameControllerButton&>(*manager().findTrigger(made));
    EXPECT_FALSE(m_track->isMultiControllerTrack());
    trigger.setControllerIndex(1);
    EXPECT_TRUE(m_track->isMultiControllerTrack());
    trigger.setControllerIndex(0);
    kz::BaseObject* source = node(triggertest::kDataSourceFlags, librarytypes::kDataSourceVariable);
    // With the index back at 0 the binding alone makes the answer true, and removing it makes it
    // false again.
    manager().setBinding(manager().findDataSource(source), made, 394);
    EXPECT_TRUE(m_track->isMultiControllerTrack());
    manager().removeBinding(made, 394);
    EXPECT_FALSE(m_track->isMultiControllerTrack());
}

// The join: the track hands each controller's input to the trigger system before the bike reads it.
class TriggerButtonsOnABike : public BikeTrackFixture {
protected:
    // The base comes first because the manager needs its track and game. The entry has to be
    // filled in before addObject, since the manager picks the node to make from it, and it is a
    // member of the fixture because the object's data only points at it.
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_game->game->m_pTriggerSystemManager = new triggertest::GameTriggersManager(*m_track);
        m_object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        m_entry.m_id = kAnalogA;
        m_entry.gameGroupFlags = kButtonFlags;
        data->entry = &m_entry;
        m_object->setGameData(data);
        m_game->game->m_pTriggerSystemManager->addObject(m_object, nullptr);
    }
    // The manager goes first, while the object its trigger refers to still exists, and its pointer
    // is cleared before the base tears down the game. The object's data is deleted by hand before
    // the release, as TrackObjectData::of needs a living object.
    void TearDown() override
    {
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        delete TrackObjectData::of(m_object);
        m_object->release();
        BikeTrackFixture::TearDown();
    }

    TrackObjectData::Entry m_entry;
    kz::BaseObject* m_object = nullptr;
};

TEST_F(TriggerButtonsOnABike, ADisabledThrottleNeverReachesTheBikeWhileTheTriggerIsOn)
{
    zvtest::LogCapture quiet;
    Bike& bike = localBike(0, 0);
    TrackTestAccess::allowBikeInput(*m_track);
    auto& trigger =
        static_cast<TriggerGameControllerButton&>(*m_game->game->m_pTriggerSystemManager->findTrigger(m_object));
    trigger.setState(TriggerSystem::ControllerButtonDisabled);
    BikeControls input;
    input.throttle = 200;
    for (const bool enabled : {true, false}) {
        trigger.setEnabled(enabled);
        // The idle counter is the probe: throttle that reaches the bike sets it to 0, so any other
        // starting value would do. With the trigger on, the 200 is taken out and the 7 stays; with
        // it off, the 200 arrives and the counter drops to 0.
        bike.m_idleTicks = 7;
        m_track->feedControllerInput(0, input);
        EXPECT_EQ(bike.m_idleTicks, enabled ? 7 : 0) << (enabled ? "the bike saw no throttle" : "it passed");
    }
}

} // namespace trigger_buttons_test
