/*
 * Drives the editor's property menu handlers by name with hand-built menu values and checks what
 * reaches the property setters, the trigger bindings and the editor's modes. The fixture swaps the
 * registry's setters for four ids with recorders, which append to a list the running test owns.
 * The first test sends one widget per table row and compares the recorded call and the crate's
 * binding. The second calls the enter and exit handlers of the pickers and the mover in pairs and
 * reads mode, flags and state after each. The registry is static, so TearDown must put the earlier
 * setters back.
 */
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "tests/Source/UserInterface/PropertySheetContract.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace property_sheet_contract_test {

// What the test setters received.
struct SetterCall {
    // Names the recorder that ran, so a value sent to a setter of the wrong kind fails the
    // comparison even when the number agrees.
    std::string kind;
    int32_t id = 0;
    // Holds the value itself for float and int setters, but the number of parts or objects for the
    // list setters.
    float number = 0.0f;
    std::string detail;
};
// The recorders are free functions without access to the fixture, so they reach the running test's
// list through this pointer. It is set only between SetUp and TearDown, and a recorder called
// outside that span would dereference null.
std::vector<SetterCall>* g_setterCalls = nullptr;

void recordFloat(ObjectGroup&, int32_t id, float value)
{
    g_setterCalls->push_back({"float", id, value, ""});
}
void recordInt(ObjectGroup&, int32_t id, int32_t value)
{
    g_setterCalls->push_back({"int", id, static_cast<float>(value), ""});
}
// Flattens the colour list into text so one string comparison covers parts, slots and their order.
// A part 2 with red 1.0 in slot 0 and red 0.2 in slot 1, both with alpha 1, becomes "part 2:
// 0/255/1 1/51/1;". Green and blue are not recorded.
void recordColors(ObjectGroup&, int32_t id, const ObjectColorList& parts)
{
    std::string detail;
    for (const ObjectColorRecord& part : parts) {
        detail += "part " + std::to_string(part.partNumber) + ":";
        // Only the first count slots are read; the loop relies on count staying within the slots
        // array. Adding 0.5 before the cast rounds red to the nearest step, so a 51 that comes
        // back as 50.99 after scaling still prints as 51.
        for (uint32_t i = 0; i < part.count; ++i)
            detail += " " + std::to_string(part.slots[i].slotIndex) + "/" +
                      std::to_string(static_cast<int>(part.slots[i].r * 255.0f + 0.5f)) + "/" +
                      std::to_string(static_cast<int>(part.slots[i].a));
        detail += ";";
    }
    g_setterCalls->push_back({"colors", id, static_cast<float>(parts.getCount()), detail});
}
void recordObjects(ObjectGroup&, int32_t id, const kz::DynamicArray<kz::BaseObject*>& objects)
{
    g_setterCalls->push_back({"objects", id, static_cast<float>(objects.getCount()), ""});
}

// The crate selected, a data source in the track, and test setters on four ids.
class ObjectPropertiesMenu : public PropertySheetContract {
protected:
    static constexpr int32_t kNumberId = OBJECT_PROPERTY_ID_HITPOINTS;
    static constexpr int32_t kChoiceId = OBJECT_PROPERTY_ID_PHYSICS;
    static constexpr int32_t kColourId = OBJECT_PROPERTY_ID_COLOR;
    static constexpr int32_t kListId = OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS;

    void SetUp() override
    {
        // The base fixture goes first because the lines below use the editor and track through it.
        PropertySheetContract::SetUp();
        g_setterCalls = &m_calls;
        // The current setters have to be read before the recorders are registered; afterwards the
        // lookup would return the recorders and TearDown would restore those.
        m_saved = {ObjectPropertyRegistry::findFloatSetter(kNumberId), ObjectPropertyRegistry::findIntSetter(kChoiceId),
                   ObjectPropertyRegistry::findColorSetter(kColourId),
                   ObjectPropertyRegistry::findObjectListSetter(kListId)};
        ObjectPropertyRegistry::registerFloatSetter(kNumberId, recordFloat);
        ObjectPropertyRegistry::registerIntSetter(kChoiceId, recordInt);
        ObjectPropertyRegistry::registerColorSetter(kColourId, recordColors);
        ObjectPropertyRegistry::registerObjectListSetter(kListId, recordObjects);
        m_crate = crate();
        m_source = kind(librarytypes::kDataSourceRandom, {}, kFlagDataSource);
        // Only the crate is selected. The data source stays outside the selection and serves as a
        // target for references.
        select(m_editor->getSelection(), {m_crate});
    }
    void TearDown() override
    {
        // Restoring comes before the list pointer is cleared, so no recorder is still registered
        // once there is no list to write to.
        ObjectPropertyRegistry::registerFloatSetter(kNumberId, m_saved.number);
        ObjectPropertyRegistry::registerIntSetter(kChoiceId, m_saved.choice);
        ObjectPropertyRegistry::registerColorSetter(kColourId, m_saved.colours);
        ObjectPropertyRegistry::registerObjectListSetter(kListId, m_saved.list);
        m_editor->getSelection().clear();
        g_setterCalls = nullptr;
        PropertySheetContract::TearDown();
    }

    // Looks the handler up in the delayed call table and runs it directly, without the menu movie
    // or the queue. A name that is not in the table runs nothing and reports nothing, so a
    // mistyped name shows up only through the caller's checks.
    static void run(std::string_view name, const std::vector<gameswf::as_value>& arguments)
    {
        const kz::String text(std::string(name).c_str());
        // The call holds a bare pointer into the argument vector, so the vector has to outlive the
        // handler's run.
        const MenuCallArguments call{text, arguments.data(), static_cast<uint32_t>(arguments.size())};
        for (uint32_t i = 0; i < kEditorPropertyDelayedCount; ++i)
            if (name == kEditorPropertyDelayed[i].name)
                kEditorPropertyDelayed[i].handler(call);
    }
    static gameswf::as_value object(std::initializer_list<std::pair<const char*, gameswf::as_value>> members)
    {
        gameswf::as_object* made = newMenuObject();
        for (const auto& [name, value] : members)
            made->set_member(name, value);
        return gameswf::as_value(made);
    }
    static gameswf::as_value array(std::initializer_list<gameswf::as_value> elements)
    {
        gameswf::as_array* made = newMenuArray();
        for (const gameswf::as_value& element : elements)
            made->push(element);
        return gameswf::as_value(made);
    }
    // Builds a reference the way the menus send one: an object whose "objectPointer" is the
    // track's handle text for the target.
    gameswf::as_value pointer(kz::BaseObject* target)
    {
        return object({{"objectPointer", gameswf::as_value(m_track->getObjectHandles().handleText(target))}});
    }
    // Id and type travel as text while the unit is a number. Leaving out sources gives an
    // undefined "datasourceObjectPointer", which is a different input from the empty array that
    // stands for no references.
    static gameswf::as_value widget(int32_t id, int32_t kind, int32_t unit, const gameswf::as_value& data,
                                    const gameswf::as_value& sources = gameswf::as_value())
    {
        return object({{"id", gameswf::as_value(std::to_string(id))},
                       {"type", gameswf::as_value(std::to_string(kind))},
                       {"unit", gameswf::as_value(unit)},
                       {"data", data},
                       {"datasourceObjectPointer", sources}});
    }
    // A slot with status 0 is left out of the result, while 1 and 2 both count. In the row with
    // statuses 1, 0 and 2, the red 10 disappears and 51 takes colour id 1.
    static gameswf::as_value colourSlot(int status, int colourId, int red)
    {
        return object({{"status", gameswf::as_value(status)},
                       {"colorId", gameswf::as_value(colourId)},
                       {"r", gameswf::as_value(red)},
                       {"g", gameswf::as_value(0)},
                       {"b", gameswf::as_value(0)}});
    }
    // Null when the crate's number property has no binding.
    TriggerSystem::DataSource* boundSource() const { return m_triggers->findBinding(m_crate, kNumberId); }

    // SetUp fills these by position, so a further setter kind needs its place in the same order
    // there and its own restoring line in TearDown.
    struct Saved {
        ObjectPropertyRegistry::FloatPropertySetter number;
        ObjectPropertyRegistry::IntPropertySetter choice;
        ObjectPropertyRegistry::ColorPropertySetter colours;
        ObjectPropertyRegistry::ObjectListPropertySetter list;
    } m_saved{};
    std::vector<SetterCall> m_calls;
    kz::BaseObject* m_crate = nullptr;
    kz::BaseObject* m_source = nullptr;
};

// Each widget the menus send back reaches the setter of its kind with its value scaled by its
// unit, or binds the property to the data source its last reference names (no value of the widget
// is set then); references that name
// nothing, tabs outside their items, colour groups past two colours and ids without a setter are
// ignored (logged) without reading or writing past the lists.
TEST_F(ObjectPropertiesMenu, WidgetsReachTheirSettersOrBindings)
{
    using V = gameswf::as_value;
    const V none = array({});
    struct Case {
        const char* what;
        V widget;
        // An empty kind means no setter may be called, except in a bound row, where the calls are
        // not checked.
        const char* kind;
        float number;
        const char* detail;
        bool bound;
    };
    // Rows run in order on the same crate, and "toggle unbound again" needs the binding made by
    // the row before it. Unit 7 divides by 100 (150 gives 1.5), unit 2 by 1000 (1500 gives 1.5),
    // and unit 3 leaves 150 as it is. A tab's value is an index into its items: value 1 picks the
    // second item, whose id "9" is what the setter receives.
    const Case cases[] = {
        {"slider in hundredths", widget(kNumberId, 1, 7, V(150), none), "float", 1.5f, "", false},
        {"slider in ticks", widget(kNumberId, 1, 3, V(150), none), "float", 150.0f, "", false},
        {"slider in thousandths", widget(kNumberId, 10, 2, V(1500), none), "float", 1.5f, "", false},
        {"toggle bound", widget(kNumberId, 0, 0, V(1), array({pointer(m_crate), pointer(m_source)})), "", 0, "", true},
        {"toggle unbound again", widget(kNumberId, 0, 0, V(1), none), "float", 1.0f, "", false},
        {"reference naming nothing", widget(kNumberId, 0, 0, V(1), array({object({{"objectPointer", V("987654")}})})),
         "", 0, "", false},
        {"tab",
         widget(kChoiceId, 2, 0,
                object({{"value", V(1)}, {"items", array({object({{"id", V("4")}}), object({{"id", V("9")}})})}})),
         "int", 9.0f, "", false},
        {"tab outside its items",
         widget(kChoiceId, 2, 0, object({{"value", V(2)}, {"items", array({object({{"id", V("4")}})})}})), "", 0, "",
         false},
        {"tab without items", widget(kChoiceId, 2, 0, object({{"value", V(0)}, {"items", array({})}})), "", 0, "",
         false},
        {"button", widget(kChoiceId, 7, 0, V(3)), "int", 3.0f, "", false},
        {"two colours on three parts",
         widget(
             kColourId, 3, 0,
             array({object({{"partColors", array({colourSlot(1, 0, 255), colourSlot(0, 1, 10), colourSlot(2, 1, 51)})},
                            {"partIds", array({V("0"), V("2"), V("5")})}})})),
         "colors", 3.0f, "part 0: 0/255/1 1/51/1;part 2: 0/255/1 1/51/1;part 5: 0/255/1 1/51/1;", false},
        {"three colours in a group",
         widget(
             kColourId, 3, 0,
             array({object({{"partColors", array({colourSlot(1, 0, 255), colourSlot(1, 1, 51), colourSlot(1, 2, 10)})},
                            {"partIds", array({V("1")})}})})),
         "colors", 1.0f, "part 1: 0/255/1 1/51/1;", false},
        {"empty picker", widget(kListId, 4, 0, object({{"objects", array({})}})), "objects", 0.0f, "", false},
        {"picker with a stale reference",
         widget(kListId, 4, 0,
                object({{"objects", array({pointer(m_source), object({{"objectPointer", V("0x10")}})})}})),
         "objects", 1.0f, "", false},
        {"id without a setter", widget(9999, 1, 0, V(5), none), "", 0, "", false},
        {"link", widget(kNumberId, 8, 0, V(5)), "", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_calls.clear();
        run("setObjectProperties", {c.widget});
        if (c.bound) {
            // Only the data source's own push may reach the setter.
        } else if (c.kind[0] == 0) {
            EXPECT_TRUE(m_calls.empty());
        } else {
            // Exactly one call is required, so a colour widget for three parts must arrive as one
            // list, not three calls. The assertion also ends the test before an empty list is
            // indexed.
            ASSERT_EQ(m_calls.size(), 1u);
            EXPECT_EQ(m_calls[0].kind, c.kind);
            EXPECT_FLOAT_EQ(m_calls[0].number, c.number);
            EXPECT_EQ(m_calls[0].detail, c.detail);
        }
        // Checked after each row, so it also proves that an empty reference list removes an
        // earlier binding and that a reference naming nothing creates none.
        EXPECT_EQ(boundSource() != nullptr, c.bound);
        if (c.bound) {
            EXPECT_EQ(boundSource(), m_triggers->findDataSource(m_source));
        }
    }
    // The log is not cleared between rows, so these lines may come from any of them; the first
    // fits both the "987654" and the "0x10" reference.
    EXPECT_TRUE(logged("names no object of the track"));
    EXPECT_TRUE(logged("outside its 1 items"));
    EXPECT_TRUE(logged("more than two colours"));
    EXPECT_TRUE(logged("has no number setter"));
}

// The colour picker remembers the mode it came from once; the object picker sets the flags of its
// kind and the property its objects are for; the mover runs in mode 2 and hides the camera lines
// until it ends.
TEST_F(ObjectPropertiesMenu, PickersAndTheMoverSwitchModesAndFlags)
{
    using V = gameswf::as_value;
    createEditorStates();
    m_editor->setMode(1);
    run("enterColorPicker", {});
    // The second entry happens while already in mode 4. If it stored the current mode again, the
    // previous mode would become 4 and the exit could not return to 1.
    run("enterColorPicker", {});
    EXPECT_EQ(m_editor->getMode(), 4);
    EXPECT_EQ(m_editor->getPreviousMode(), 1);
    run("exitColorPicker", {});
    EXPECT_EQ(m_editor->getMode(), 1);

    struct Case {
        int32_t kind;
        const char* idText;
        int32_t propertyId;
        bool snap, character;
    };
    // Kinds 1 to 3 fix the property themselves and ignore the "5" passed with them; kind 0 takes
    // it from the text, so "77" gives 77.
    const Case cases[] = {
        {1, "5", OBJECT_PROPERTY_ID_VARIABLE_VALUE, false, false},
        {2, "5", OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT, true, false},
        {3, "5", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, false, true},
        {0, "77", 77, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_editor->setMode(1);
        run("enterObjectPicker", {V(c.kind), array({pointer(m_source)}), V(c.idText)});
        EXPECT_EQ(m_editor->getMode(), 3);
        EXPECT_EQ(m_editor->getPickerPropertyId(), c.propertyId);
        EXPECT_EQ(m_editor->isPickingSnapObject(), c.snap);
        EXPECT_EQ(m_editor->isPickingCharacter(), c.character);
        run("exitObjectPicker", {V(c.kind)});
        EXPECT_EQ(m_editor->getMode(), 1);
        EXPECT_FALSE(m_editor->isPickingSnapObject());
        EXPECT_FALSE(m_editor->isPickingCharacter());
    }
    run("exitObjectPicker", {V(9)});
    EXPECT_EQ(m_editor->getMode(), 1) << "an unknown kind does nothing";

    // Built before the mover calls because the checks below read the mover's state from this
    // object, which the handlers are not given as an argument.
    CameraObjectManager cameras(*m_track);
    m_editor->setMode(1);
    run("enterObjectMover", {V("12")});
    EXPECT_EQ(m_editor->getMode(), 1) << "an unknown id does nothing";
    run("enterObjectMover", {V(std::to_string(OBJECT_PROPERTY_ID_MOVE_BUILDING))});
    EXPECT_TRUE(cameras.editorMoverActive());
    run("exitObjectMover", {V(std::to_string(OBJECT_PROPERTY_ID_MOVE_BUILDING)), V(false)});
    EXPECT_FALSE(cameras.editorMoverActive());
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeObjectProperties);
    // Drops the state left by the mover's exit while the camera manager still exists; it is
    // destroyed at the end of this test body, before TearDown runs.
    m_editor->setState(nullptr);
}

} // namespace property_sheet_contract_test
