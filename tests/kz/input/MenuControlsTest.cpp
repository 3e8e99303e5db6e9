/*
 * Checks how menu code asks for controls by name: a name is hashed, looked up in a table of
 * hashes, and its index leads to an id, a current value or a description of its bindings. The
 * fixture fills the table and wires two pads and a mapper to an event manager, so a posted axis
 * event reaches the mapper and can be read back through the menu object. Bindings need the device
 * ids, which the pads get when they are added.
 */
#include "kz/input/kzMenuControls.h"

#include "kz/base/kzDBNode.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"

#include <gtest/gtest.h>

#include <string>

using kz::StaticString;
using kz::controls::GameControlMapper;
using kz::controls::MenuControls;
using kz::event::DeviceInfo;

namespace {


} // namespace

class MenuControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int j = 0; j < MenuControls::kControlNameCount; ++j) {
            std::string name = "CONTROL_" + std::to_string(j);
            m_table[j] = kz::String(name.c_str()).hash();
        }
        // These three replace the generated names at 0, 10 and 52, so CONTROL_0, CONTROL_10 and
        // CONTROL_52 are not in the table.
        m_table[0] = kz::String("START").hash();
        m_table[10] = kz::String("A").hash();
        m_table[52] = kz::String("RTHUMB").hash();
        m_events.addDevice(&m_pad0);
        m_events.addDevice(&m_pad1);
        m_mapper.setEventOperator(&m_events);
        // The mapper learns values as a listener; without this line the posted events would not
        // reach it.
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
    }

    std::string state(const MenuControls& menu, const char* name)
    {
        // The buffer starts with other text, so a call that fails to write its result shows up as
        // "stale".
        StaticString<32> out("stale");
        return menu.getControlState(out, name).getData();
    }
    std::string id(const MenuControls& menu, const char* name)
    {
        StaticString<32> out("stale");
        return menu.getControlID(out, name).getData();
    }

    uint32_t m_table[MenuControls::kControlNameCount];
    kz::event::EventManager m_events;
    DeviceInfo m_pad0{DeviceInfo::ClassGamepad, 0, 2};
    DeviceInfo m_pad1{DeviceInfo::ClassGamepad, 1, 3};
    GameControlMapper m_mapper;
    // The menu reads this through a callback, so changing it switches the player without building
    // a new menu.
    uint32_t m_user = 0;
};

// The id is 255 minus the table index: A at 10 gives 245 and RTHUMB at 52 gives 203. A name that
// is not found, including a null one or one in the wrong case, gives 0.
TEST_F(MenuControlsTest, ControlIdsCountDownFrom255)
{
    MenuControls menu(m_table, MenuControls::kControlNameCount, &m_mapper);
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {{"START", "255"}, {"A", "245"}, {"RTHUMB", "203"}, {"CONTROL_7", "248"},
                          {"start", "0"},   {"", "0"},    {nullptr, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(id(menu, c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(MenuControlsTest, StateIsTheCurrentPlayersValue)
{
    MenuControls menu(m_table, MenuControls::kControlNameCount, &m_mapper, [this]() { return m_user; });
    m_mapper.bind(10, m_pad0.m_id, 22);
    m_mapper.bind(10, m_pad1.m_id, 22);
    m_events.postEvent(kz::event::AnalogControlEvent(&m_pad0, 22, -32768));
    m_events.postEvent(kz::event::AnalogControlEvent(&m_pad1, 22, 77));

    EXPECT_EQ(state(menu, "A"), "-32768");
    // A known name with no binding reads as 0, while an unknown name gives empty text, so the two
    // can be told apart.
    EXPECT_EQ(state(menu, "START"), "0");
    EXPECT_EQ(state(menu, "NOT_A_CONTROL"), "");
    m_user = 1;
    EXPECT_EQ(state(menu, "A"), "77");
    // No player 5: empty text even for a known name.
    for (uint32_t user : {4u, 0xFFFFFFFFu}) {
        m_user = user;
        EXPECT_EQ(state(menu, "A"), "") << user;
    }
}

TEST_F(MenuControlsTest, InfoDescribesTheBindings)
{
    MenuControls menu(m_table, MenuControls::kControlNameCount, &m_mapper);
    m_mapper.bind(52, m_pad1.m_id, 12);
    // The caller owns the returned node and must delete it. It holds one child for the one
    // binding, key0; an unknown name gives null instead of an empty node.
    kz::DBNode* info = menu.getControlInfo(kz::String("RTHUMB"));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getChildCount(), 1);
    const kz::DBNode* key = info->searchChild(kz::HashKey("key0"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getValue(kz::HashKey("controlID"))->getDWORDValue(), 12u);
    EXPECT_STREQ(key->getValue(kz::HashKey("deviceName"))->toString().getData(), "GAMEPAD");
    delete info;
    EXPECT_EQ(menu.getControlInfo(kz::String("NOT_A_CONTROL")), nullptr);
}

// Past the named entries the table holds controls without names: nothing finds them, neither the
// empty name (hash 0, as an unnamed entry is stored) nor a name whose hash sits there.
TEST_F(MenuControlsTest, OnlyTheNamedEntriesAreSearched)
{
    ASSERT_EQ(kz::String("").hash(), 0u);
    for (int j = 27; j < MenuControls::kControlNameCount; ++j)
        m_table[j] = 0;
    // A real hash beyond the 27 named entries: it must stay hidden at a count of 27 and be found
    // as 255 - 40 = 215 once the count covers it.
    m_table[40] = kz::String("CONTROL_40").hash();
    MenuControls menu(m_table, 27, &m_mapper);
    EXPECT_EQ(id(menu, ""), "0");
    EXPECT_EQ(id(menu, "CONTROL_40"), "0");
    EXPECT_EQ(menu.getControlInfo(kz::String("")), nullptr);
    EXPECT_EQ(id(menu, "CONTROL_26"), "229");
    EXPECT_EQ(id(menu, "START"), "255");
    // Counts outside the table are clamped rather than read past it.
    MenuControls all(m_table, 1000, &m_mapper);
    EXPECT_EQ(id(all, "CONTROL_40"), "215");
    MenuControls none(m_table, -1, &m_mapper);
    EXPECT_EQ(id(none, "START"), "0");
}

// Names are compared only by hash: any text whose hash sits in the table is that control.
TEST_F(MenuControlsTest, HashCollisionSelectsTheEntry)
{
    // The entry at index 3 now answers to the new text with 255 - 3 = 252, and its former name is
    // gone.
    m_table[3] = kz::String("SOMETHING_ELSE").hash();
    MenuControls menu(m_table, MenuControls::kControlNameCount, &m_mapper);
    EXPECT_EQ(id(menu, "SOMETHING_ELSE"), "252");
    EXPECT_EQ(menu.findControl("CONTROL_3"), -1);
}

TEST_F(MenuControlsTest, GlobalMapperIsUsedWhenNoneIsGiven)
{
    MenuControls menu(m_table, MenuControls::kControlNameCount);
    // The menu already exists when the global mapper changes, so it has to look the mapper up on
    // each request. With none set, the results are empty text and null.
    GameControlMapper::setGlobal(nullptr);
    EXPECT_EQ(state(menu, "A"), "");
    EXPECT_EQ(menu.getControlInfo(kz::String("A")), nullptr);
    GameControlMapper::setGlobal(&m_mapper);
    m_mapper.bind(10, m_pad0.m_id, 22);
    m_events.postEvent(kz::event::AnalogControlEvent(&m_pad0, 22, 5));
    EXPECT_EQ(state(menu, "A"), "5");
    // The global pointer must not outlive m_mapper, which is destroyed with this fixture.
    GameControlMapper::setGlobal(nullptr);
}
