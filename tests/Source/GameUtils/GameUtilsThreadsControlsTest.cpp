/*
 * Checks which role a thread is taken to have, how a dead zone trims a stick value, and how
 * control queries answer for the active player. Roles live in shared slots, so the role test
 * clears them before and after. The control tests send real events from a pad through the event
 * manager to the mapper and then query GameUtils. The active player comes from a function that
 * reads a fixture member, so a test changes player by assigning to it.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace game_utils_threads_controls_test {

using kz::controls::GameControlMapper;
using kz::event::DeviceInfo;

TEST(GameUtilsThreadRoles, TheFirstSlotHoldingTheThreadDecides)
{
    GameUtils::clearThreadRoles();
    // Starts as true so that the check fails if the thread's body never runs. The loop tries each
    // combination of the eight role bits, and join() makes the result visible here before it is
    // read.
    bool unregistered = true;
    std::thread([&] {
        unregistered = false;
        for (uint32_t mask = 1; mask <= 0xFF; ++mask)
            unregistered = unregistered || GameUtils::isThreadRole(mask);
    }).join();
    EXPECT_FALSE(unregistered) << "a thread that never registered holds no role";

    GameUtils::registerThreadRole(GameUtils::ThreadRoleLogic);
    EXPECT_TRUE(GameUtils::isThreadRole(GameUtils::ThreadRoleLogic));
    // A mask with several roles asks whether the thread's role is among them.
    EXPECT_TRUE(GameUtils::isThreadRole(GameUtils::ThreadRoleMain | GameUtils::ThreadRoleLogic));
    EXPECT_FALSE(GameUtils::isThreadRole(GameUtils::ThreadRoleMain));
    // Registered under the main role too, the lower slot answers from now on.
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    EXPECT_TRUE(GameUtils::isThreadRole(GameUtils::ThreadRoleMain));
    // The thread still sits in the logic slot, but the search stops at the lower main slot.
    // Registering a second role can therefore hide the first.
    EXPECT_FALSE(GameUtils::isThreadRole(GameUtils::ThreadRoleLogic));
    // A mask files under its highest bit; masks beyond the eight slots are ignored.
    bool answers[3] = {};
    std::thread([&] {
        GameUtils::registerThreadRole(GameUtils::ThreadRoleCuller | GameUtils::ThreadRoleRender);
        GameUtils::registerThreadRole(256);
        answers[0] = GameUtils::isThreadRole(GameUtils::ThreadRoleCuller);
        answers[1] = GameUtils::isThreadRole(GameUtils::ThreadRoleRender);
        answers[2] = GameUtils::isThreadRole(256);
    }).join();
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]);
    GameUtils::clearThreadRoles();
    EXPECT_FALSE(GameUtils::isThreadRole(GameUtils::ThreadRoleMain));
}

// The dead zone is subtracted from the size of the value, not just used as a cut-off: 20 becomes
// 12, and 9 becomes 1, so there is no jump at the edge. At exactly 8 the result is still 0.
TEST(GameUtilsDeadZone, ValuesMoveTowardsZeroByTheDeadZone)
{
    struct Case {
        int m_value;
        int m_expected;
    } cases[] = {{5, 0}, {-5, 0}, {20, 12}, {-20, -12}, {8, 0}, {-8, 0}, {7, 0}, {-7, 0}, {9, 1}, {-9, -1}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GameUtils::applyDeadZone(c.m_value, 8), c.m_expected) << c.m_value;
}

// A pad of player 1 feeding the control mapper (service 9) through the event manager, with
// controls 0 to 3 bound to its device controls 10 to 13.
class GameUtilsControls : public testing::Test {
protected:
    void SetUp() override
    {
        // The pad, the manager and the mapper are linked before the mapper becomes the service
        // that the queries use.
        m_events.addDevice(&m_pad);
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        for (uint32_t control = 0; control < 4; ++control)
            m_mapper.bind(control, m_pad.getId(), 10 + control);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        // The function is called at query time and reads the member then, so a later assignment to
        // m_player takes effect without setting the source again.
        GameUtils::setActivePlayerSource([this] { return m_player; });
    }
    // The source holds a pointer to this fixture and must not outlive it.
    void TearDown() override { GameUtils::setActivePlayerSource(nullptr); }

    // Uses the same offset of 10 as the bindings. Tests query straight after posting, so the event
    // has to be handled by the time postEvent() returns.
    void stick(uint32_t control, int32_t value)
    {
        m_events.postEvent(kz::event::AnalogControlEvent(&m_pad, 10 + control, value));
    }
    void button(uint32_t control, bool down)
    {
        m_events.postEvent(kz::event::DigitalControlEvent(&m_pad, 10 + control, down ? 1 : 0));
    }

    kz::ServiceRegistry m_registry;
    kz::event::EventManager m_events;
    GameControlMapper m_mapper;
    DeviceInfo m_pad{DeviceInfo::ClassGamepad, 1, 2};
    // Matches the pad's player, so its input counts unless a test changes this.
    uint32_t m_player = 1;
};

// The two controls get opposite signs, so mixing them up would show.
TEST_F(GameUtilsControls, PairPassesBothValuesThroughTheDeadZone)
{
    const struct {
        int32_t m_a, m_b;
        int m_first, m_second;
    } cases[] = {{5, -5, 0, 0}, {20, -20, 12, -12}, {8, -8, 0, 0}};
    for (const auto& c : cases) {
        stick(0, c.m_a);
        stick(1, c.m_b);
        const GameUtils::ControlPair pair = GameUtils::getControlPair(0, 1, 8);
        EXPECT_EQ(pair.first, c.m_first) << c.m_a;
        EXPECT_EQ(pair.second, c.m_second) << c.m_b;
    }
}

// Walks one button through down and up. Control 2 is in the list and is the one used, so a query
// that looked at the first entry alone would fail.
TEST_F(GameUtilsControls, ListQueriesReadTheActivePlayersFlags)
{
    const std::vector<uint32_t> list = {0, 2};
    EXPECT_FALSE(GameUtils::anyControlPressed(list));
    EXPECT_FALSE(GameUtils::anyControlActive(list));
    button(2, true);
    EXPECT_TRUE(GameUtils::anyControlPressed(list));
    EXPECT_TRUE(GameUtils::anyControlActive(list));
    EXPECT_FALSE(GameUtils::anyControlReleased(list));
    EXPECT_FALSE(GameUtils::anyControlActive(std::vector<uint32_t>{1, 3})) << "controls outside the list";
    button(2, false);
    EXPECT_TRUE(GameUtils::anyControlReleased(list));
    EXPECT_FALSE(GameUtils::anyControlActive(list));

    const std::vector<uint32_t> empty;
    EXPECT_FALSE(GameUtils::anyControlPressed(empty));
    EXPECT_FALSE(GameUtils::anyControlReleased(empty));
    EXPECT_FALSE(GameUtils::anyControlActive(empty));

    // Another player is active: player 1's pad counts for nothing.
    m_player = 0;
    // Pressed again so that the button really is down; the player is then the one reason for the
    // answer to be false.
    button(2, true);
    EXPECT_FALSE(GameUtils::anyControlActive(list));
}

TEST_F(GameUtilsControls, NoActivePlayerGivesNothing)
{
    // Well past the dead zone: with an active player these would read 92 and -92, so the zeros
    // below come from the missing player.
    stick(0, 100);
    stick(1, -100);
    button(2, true);
    m_player = GameUtils::kNoActivePlayer;
    const GameUtils::ControlPair pair = GameUtils::getControlPair(0, 1, 8);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 0);
    const std::vector<uint32_t> list = {0, 1, 2};
    EXPECT_FALSE(GameUtils::anyControlPressed(list));
    EXPECT_FALSE(GameUtils::anyControlActive(list));
    // Without a profile manager there is no active player either.
    GameUtils::setActivePlayerSource(nullptr);
    EXPECT_EQ(GameUtils::getActivePlayer(), GameUtils::kNoActivePlayer);
    EXPECT_FALSE(GameUtils::anyControlActive(list));
}

} // namespace game_utils_threads_controls_test
