/*
 * Builds editor property widgets over a test track, exports them as gameswf objects and reads the
 * members back to check names, types and values. The fixture puts a Flash menu host into the game
 * first, because exports create their objects in that host's player. Objects are exported as
 * handle texts, which the track's handle table resolves back to pointers, so the tests check both
 * directions. Other tests remove objects, clear the track, run garbage collection beside an
 * exporting thread, and export whole property sheets built from a selected object.
 */
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/player.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace widget_export_test {

using gameswf::as_value;

// The member of a menu object; undefined when absent (or not an object).
as_value member(const as_value& object, const char* name)
{
    as_value out;
    // A value that is no object leaves the result undefined, so nested reads such as the "objects"
    // of "data" can be chained without a null check at each level.
    if (gameswf::as_object* held = object.to_object())
        held->get_own_member(name, &out);
    return out;
}

// Tells an absent member from one that is present but undefined, which member() cannot do; the
// checks on "realId" and "step" depend on that.
bool hasMember(const as_value& object, const char* name)
{
    gameswf::as_object* held = object.to_object();
    return held != nullptr && held->has_own_member(name);
}

gameswf::as_array* arrayOf(const as_value& value)
{
    // The is_array() test must come before the static_cast, which checks nothing itself. Null
    // stands both for a value that is no object and for an object that is no array.
    gameswf::as_object* held = value.to_object();
    return held != nullptr && held->is_array() ? static_cast<gameswf::as_array*>(held) : nullptr;
}

std::string text(const as_value& value)
{
    // The type is checked before converting because to_string() would also turn a number into text
    // and hide a member exported with the wrong type. EXPECT is used since ASSERT cannot return
    // from a function with a result; the mismatch is recorded and the test goes on.
    EXPECT_TRUE(value.is_string());
    return value.to_string();
}

float number(const as_value& value)
{
    // Likewise, a numeric text could convert to the expected number, so the type has to be checked
    // separately. The float result represents whole numbers exactly up to 16777216, which covers
    // the values compared here.
    EXPECT_TRUE(value.is_number());
    return value.to_number();
}

// The property-kinds track with the game's menu host, whose player the widgets export into.
class WidgetExport : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        // This has to follow the base set-up, which provides the game, and come before any export,
        // which needs the player.
        m_game->game->m_pMenuManager = new kz::FlashMenuHost();
        ASSERT_NE(getMenuPlayer(), nullptr);
    }

    // A data-source node's object and the node.
    TriggerSystem::DataSource* dataSource(kz::BaseObject*& owner)
    {
        // The caller's pointer is overwritten with the placed object. Both are needed: widgets are
        // bound to the node, while their exports name the object.
        owner = kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource);
        return m_triggers->findDataSource(owner);
    }
    // Widgets are given the addresses of these strings, so they are members of the fixture and
    // outlast the widgets made in a test body.
    kz::String m_name{"NAME"};
    kz::String m_desc{"DESC"};
    kz::String m_first{"FIRST"};
    kz::String m_second{"SECOND"};
};

// One row of the export table. make returns a new widget that the loop takes ownership of; check
// looks only at the members particular to the kind, as the loop checks the common ones. realId
// says whether that member must be present or must be absent.
struct ExportCase {
    const char* name;
    int32_t type;
    bool realId;
    std::function<ObjectProperty*()> make;
    std::function<void(const as_value&)> check;
};

// One widget of each kind: the common members as texts, "status" as a number set last, and the
// kind's members as the menus read them.
TEST_F(WidgetExport, EveryKindWritesItsMembers)
{
    kz::BaseObject* sourceOwner = nullptr;
    TriggerSystem::DataSource* bound = dataSource(sourceOwner);
    ASSERT_NE(bound, nullptr);
    kz::BaseObject* target = crate();
    ObjectHandleTable& handles = m_track->getObjectHandles();
    // One property id serves all rows, whatever the widget's class. The expected "id" and "realId"
    // therefore stay the same, and only "type" follows the class.
    const int32_t id = OBJECT_PROPERTY_ID_VISIBILITY;

    // The lambdas capture by reference and run inside this test, while the locals above are still
    // alive. Widgets are made only when their row's turn comes.
    const ExportCase cases[] = {
        {"toggle without realId", ObjectProperty::KindToggle, false,
         [&] { return new ObjectPropertyToggle(id, 3, &m_name, &m_desc, 1, true, true, nullptr, false, 0); },
         [&](const as_value& out) {
             EXPECT_TRUE(member(out, "data").to_bool());
             // Only the type is checked here, so that a number standing in for the flag is
             // noticed.
             EXPECT_TRUE(member(out, "datasource").is_bool());
             EXPECT_FALSE(member(out, "defaultValue").to_bool());
             // Bindable but not bound: an empty list.
             ASSERT_NE(arrayOf(member(out, "datasourceObjectPointer")), nullptr);
             EXPECT_EQ(arrayOf(member(out, "datasourceObjectPointer"))->size(), 0);
         }},
        {"mixed slider", ObjectProperty::KindSlider, true,
         [&] {
             auto* slider = new ObjectPropertySlider<int32_t>(id, 3, &m_name, &m_desc, ObjectProperty::kStatusMixed, 0);
             slider->value = 42; // the first member's
             slider->datasource = true;
             slider->dataSourceBinding = bound;
             slider->min = -5;
             slider->max = 500;
             slider->step = 5;
             slider->defaultValue = 7;
             slider->unit = ObjectProperty::UnitLength;
             return slider;
         },
         [&](const as_value& out) {
             // The mixed status reads as 0, while "data" still carries 42: a mixed selection does
             // not blank the value.
             EXPECT_EQ(number(member(out, "status")), 0.0f);
             EXPECT_EQ(number(member(out, "data")), 42.0f);
             EXPECT_EQ(number(member(out, "min")), -5.0f);
             EXPECT_EQ(number(member(out, "max")), 500.0f);
             EXPECT_EQ(number(member(out, "step")), 5.0f);
             // This 7 comes from UnitLength and the next from the slider's own defaultValue; they
             // are equal by coincidence, so changing one must not change the other.
             EXPECT_EQ(number(member(out, "unit")), 7.0f);
             EXPECT_EQ(number(member(out, "defaultValue")), 7.0f);
             // Bound: one entry naming the node's object.
             gameswf::as_array* pointers = arrayOf(member(out, "datasourceObjectPointer"));
             ASSERT_NE(pointers, nullptr);
             ASSERT_EQ(pointers->size(), 1);
             // The entry holds a text handle. Resolving it must give the object that owns the data
             // source, not the DataSource node the slider was bound to.
             const std::string handle = text(member(pointers->at(0), "objectPointer"));
             EXPECT_EQ(handles.resolveText(handle.c_str()), sourceOwner);
         }},
        {"tab whose value matched no item", ObjectProperty::KindTab, true,
         [&] {
             const std::vector<PropertyTabItem> items = {{10, &m_first}, {20, &m_second}};
             // No item has the id 99, only 10 and 20. The exported value must then be 0 rather
             // than the unmatched id.
             const int32_t index = ObjectProperty::findTabItemIndex(items, 99);
             return new ObjectPropertyTab(id, 3, &m_name, &m_desc, 1, items, index, false, nullptr, 1, 0);
         },
         [&](const as_value& out) {
             // A tab nests its value, default, binding and items inside "data", whereas a slider
             // writes them directly on the widget's object.
             const as_value data = member(out, "data");
             EXPECT_EQ(number(member(data, "value")), 0.0f);
             EXPECT_FALSE(member(data, "datasource").to_bool());
             EXPECT_EQ(number(member(data, "defaultValue")), 1.0f);
             EXPECT_EQ(arrayOf(member(data, "datasourceObjectPointer"))->size(), 0);
             gameswf::as_array* items = arrayOf(member(data, "items"));
             ASSERT_NE(items, nullptr);
             ASSERT_EQ(items->size(), 2);
             EXPECT_EQ(text(member(items->at(0), "id")), "10");
             EXPECT_EQ(text(member(items->at(0), "name")), "FIRST");
             EXPECT_EQ(text(member(items->at(1), "id")), "20");
         }},
        {"colour", ObjectProperty::KindColor, true,
         [&] {
             ColorSet set;
             // 4000000000 does not fit a signed 32-bit integer and would come out as -294967296,
             // so this id shows that part ids are written as unsigned text.
             set.partIds = {3, 4000000000u};
             set.partColors.resize(2);
             // Channels are scaled by 255 and cut off, not rounded: 0.999 gives 254.745 and is
             // exported as 254, where rounding would give 255. Only a full 1.0 reaches 255.
             set.partColors[0].r = 0.999f;
             set.partColors[0].g = 1.0f;
             set.partColors[0].b = 0.0f;
             set.partColors[0].status = 0;
             set.partColors[1].colorId = 1;
             return new ObjectPropertyColor(id, 3, &m_name, &m_desc, 1, std::vector<ColorSet>{set}, 0);
         },
         [&](const as_value& out) {
             gameswf::as_array* sets = arrayOf(member(out, "data"));
             ASSERT_NE(sets, nullptr);
             ASSERT_EQ(sets->size(), 1);
             gameswf::as_array* parts = arrayOf(member(sets->at(0), "partIds"));
             ASSERT_NE(parts, nullptr);
             ASSERT_EQ(parts->size(), 2);
             EXPECT_EQ(text(parts->at(1)), "4000000000");
             gameswf::as_array* slots = arrayOf(member(sets->at(0), "partColors"));
             ASSERT_NE(slots, nullptr);
             ASSERT_EQ(slots->size(), 2);
             EXPECT_EQ(text(member(slots->at(0), "colorId")), "0");
             EXPECT_EQ(number(member(slots->at(0), "r")), 254.0f);
             EXPECT_EQ(number(member(slots->at(0), "g")), 255.0f);
             EXPECT_EQ(number(member(slots->at(0), "b")), 0.0f);
             EXPECT_EQ(number(member(slots->at(0), "status")), 0.0f);
             EXPECT_EQ(text(member(slots->at(1), "colorId")), "1");
         }},
        {"object picker", ObjectProperty::KindObjectPicker, true,
         [&] {
             return new ObjectPropertyObjectPicker(id, 3, &m_name, &m_desc, 1, {target, sourceOwner}, 0);
         },
         [&](const as_value& out) {
             gameswf::as_array* objects = arrayOf(member(member(out, "data"), "objects"));
             ASSERT_NE(objects, nullptr);
             ASSERT_EQ(objects->size(), 2);
             // The order of the entries matters: the crate was passed first and the data source's
             // object second, and the handles must resolve in that order.
             const std::string first = text(member(objects->at(0), "objectPointer"));
             EXPECT_EQ(handles.resolveText(first.c_str()), target);
             EXPECT_EQ(handles.resolveText(text(member(objects->at(1), "objectPointer")).c_str()), sourceOwner);
             // A small number, not an address.
             EXPECT_LE(first.size(), 3u);
         }},
        {"ticks", ObjectProperty::KindTicks, true,
         [&] { return new ObjectPropertyTicks(id, 3, &m_name, &m_desc, 1, 120, true, bound, 0, 216000, 60, 0); },
         [&](const as_value& out) {
             EXPECT_EQ(number(member(out, "data")), 120.0f);
             // The test passes no unit for ticks, so the widget has to supply this one itself. The
             // bounds and default come from the constructor: 0, 216000 and 60.
             EXPECT_EQ(number(member(out, "unit")), 3.0f);
             EXPECT_EQ(number(member(out, "min")), 0.0f);
             EXPECT_EQ(number(member(out, "max")), 216000.0f);
             EXPECT_EQ(number(member(out, "defaultValue")), 60.0f);
             EXPECT_EQ(arrayOf(member(out, "datasourceObjectPointer"))->size(), 1);
         }},
        {"button without realId", ObjectProperty::KindButton, false,
         [&] { return new ObjectPropertyButton(id, 3, &m_name, &m_desc, 1, true, 0); },
         [&](const as_value& out) { EXPECT_TRUE(member(out, "data").to_bool()); }},
        {"link", ObjectProperty::KindLink, true,
         [&] { return new ObjectPropertyLink(id, 3, &m_name, &m_desc, 1, 14, 0); },
         [&](const as_value& out) {
             EXPECT_EQ(number(member(out, "data")), 14.0f);
             EXPECT_EQ(number(member(out, "unit")), 0.0f);
         }},
        {"mover", ObjectProperty::KindMover, true,
         [&] { return new ObjectPropertyMover(id, 3, &m_name, &m_desc, 1, false, 0); },
         [&](const as_value& out) { EXPECT_FALSE(member(out, "data").to_bool()); }},
        {"value scroller", ObjectProperty::KindValueScroller, true,
         [&] {
             auto* scroller = new ObjectPropertyValueScroller<int32_t>(id, 3, &m_name, &m_desc, 1, 0);
             // The extremes lie below 16777216 in size, so the comparison as floats is still
             // exact. The value sits right on the minimum to cover the edge of the range.
             scroller->value = -15000000;
             scroller->min = -15000000;
             scroller->max = 15000000;
             scroller->unit = ObjectProperty::UnitPosition;
             return scroller;
         },
         [&](const as_value& out) {
             EXPECT_EQ(number(member(out, "data")), -15000000.0f);
             EXPECT_EQ(number(member(out, "unit")), 2.0f);
             // Unlike the slider, the scroller must leave the step out altogether, not write it as
             // zero or undefined.
             EXPECT_FALSE(hasMember(out, "step"));
         }},
        {"selector", ObjectProperty::KindSelector, true,
         [&] { return new ObjectPropertySelector(id, 3, &m_name, &m_desc, 1, 0); },
         [&](const as_value& out) { EXPECT_TRUE(member(out, "data").to_bool()); }},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer frees the widget at the end of the round, after the kind's own check has
        // run.
        const std::unique_ptr<ObjectProperty> widget(c.make());
        const as_value out = widget->exportToFlash();
        ASSERT_NE(out.to_object(), nullptr);
        EXPECT_EQ(text(member(out, "id")), std::to_string(id));
        EXPECT_EQ(text(member(out, "groupId")), "3");
        EXPECT_EQ(text(member(out, "type")), std::to_string(c.type));
        EXPECT_EQ(text(member(out, "name")), "NAME");
        EXPECT_EQ(text(member(out, "desc")), "DESC");
        // The comparison works both ways: the toggle and button rows fail if the member appears,
        // the other rows if it is missing.
        EXPECT_EQ(hasMember(out, "realId"), c.realId);
        if (c.realId) {
            EXPECT_EQ(text(member(out, "realId")), std::to_string(ObjectPropertyIds::realIdOf(id)));
        }
        EXPECT_TRUE(member(out, "status").is_number());
        gameswf::as_object* object = out.to_object();
        // Members are listed in the order they were added, so the last name shows what was set
        // last. A member added to an export after "status" fails here.
        EXPECT_EQ(object->member_name(object->member_count() - 1), "status");
        // A failed ASSERT inside the lambda leaves only the lambda, so the remaining rows still
        // run; one in the loop itself ends the test.
        c.check(out);
    }
}

// A handle names its object while the track holds it; after the object is removed, or after the
// track is cleared, it names nothing and is not handed out again.
TEST_F(WidgetExport, HandlesNameObjectsOnlyWhileTheTrackHoldsThem)
{
    ObjectHandleTable& handles = m_track->getObjectHandles();
    kz::BaseObject* kept = crate();
    kz::BaseObject* removed = crate();
    const ObjectPropertyObjectPicker picker(OBJECT_PROPERTY_ID_VISIBILITY, 0, &m_name, &m_desc, 1, {kept, removed}, 0);
    const as_value out = picker.exportToFlash();
    gameswf::as_array* objects = arrayOf(member(member(out, "data"), "objects"));
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->size(), 2);
    // The texts are copied out so they can be resolved again after the objects are gone, as a menu
    // holding an old handle would do.
    const std::string keptText = text(member(objects->at(0), "objectPointer"));
    const std::string removedText = text(member(objects->at(1), "objectPointer"));
    EXPECT_EQ(handles.resolveText(keptText.c_str()), kept);
    EXPECT_EQ(handles.resolveText(removedText.c_str()), removed);

    remove(removed);
    EXPECT_EQ(handles.resolveText(removedText.c_str()), nullptr);
    EXPECT_EQ(handles.resolveText(keptText.c_str()), kept);
    // Texts that are no handle name nothing.
    for (const char* bad : {"", "0", "-1", " 1", "1 ", "0x1", "+1", "99999999999999999999", "4294967296"})
        EXPECT_EQ(handles.resolveText(bad), nullptr) << bad;

    // The number is taken before the clear so that the handle given afterwards for the same
    // pointer can be compared with it. It must be larger, or an old text could come to name a
    // newer object.
    const uint32_t before = handles.handleOf(kept);
    m_track->clearTrack();
    EXPECT_EQ(handles.resolveText(keptText.c_str()), nullptr);
    // The count has to be read before the next line, since handleOf() gives out a new handle and
    // so fills the table again.
    EXPECT_EQ(handles.getCount(), 0);
    EXPECT_GT(handles.handleOf(kept), before);
}

// The sheet is exported on another thread than the Menu row while the menus collect garbage:
// every object made is held until the caller lets go of it (clean under the address sanitizer).
TEST_F(WidgetExport, ExportOffTheMenuRowWhileTheMenusCollect)
{
    kz::BaseObject* target = crate();
    const std::vector<PropertyTabItem> items = {{10, &m_first}, {20, &m_second}};
    const ObjectPropertyTab tab(OBJECT_PROPERTY_ID_VISIBILITY, 0, &m_name, &m_desc, 1, items, 1, true, nullptr, 0, 0);
    const ObjectPropertyObjectPicker picker(OBJECT_PROPERTY_ID_VISIBILITY, 0, &m_name, &m_desc, 1, {target}, 0);
    gameswf::player* player = getMenuPlayer();
    constexpr int kRounds = 200;
    // Only the exporter touches this vector until the join, so it needs no lock. Its values keep
    // the exported objects referenced while the collections run.
    std::vector<as_value> exported;
    std::thread exporter([&] {
        for (int i = 0; i < kRounds; ++i) {
            exported.push_back(tab.exportToFlash());
            exported.push_back(picker.exportToFlash());
        }
    });
    // These collections overlap the exports in no fixed order; many rounds on both sides make it
    // likely that one falls in the middle of an export.
    for (int i = 0; i < kRounds; ++i)
        player->collect_garbage();
    // The join must come before the vector is read here, as it makes the exporter's writes visible
    // to this thread.
    exporter.join();
    // One more pass with all 400 exports still held: none of them may be collected, which the
    // reads below check.
    player->collect_garbage();
    ASSERT_EQ(exported.size(), 2u * kRounds);
    for (const as_value& out : exported) {
        ASSERT_NE(out.to_object(), nullptr);
        EXPECT_EQ(text(member(out, "type")).empty(), false);
    }
    // The first export is a tab, as each round pushes the tab before the picker. It is the oldest
    // object, and reading down to its second item shows that nested objects survived too.
    gameswf::as_array* items0 = arrayOf(member(member(exported.front(), "data"), "items"));
    ASSERT_NE(items0, nullptr);
    EXPECT_EQ(text(member(items0->at(1), "name")), "SECOND");
}

// With every family registered, the sheet of one object of each fixture kind builds, and every
// widget in it exports with the common members (clean under the sanitizers).
TEST_F(WidgetExport, TheSheetOfEachFixtureKindBuildsAndExports)
{
    // Registration must come before the sheets are built, since the registered families supply
    // their widgets.
    ObjectPropertyRegistry::registerAll();
    m_editor->setEditorKind(1, false);
    struct KindCase {
        const char* name;
        std::function<kz::BaseObject*()> make;
    };
    const KindCase kinds[] = {
        {"varied crate", [&] { return variedCrate(); }},
        {"lamp", [&] { return kind(librarytypes::kFixedLamp, {}, 0, light(0)); }},
        {"glue object", [&] { return glueBox(); }},
        {"glue handle", [&] { return kind(librarytypes::kGlueHandle); }},
        {"area selector", [&] { return kind(librarytypes::kAreaSelector); }},
        {"checkpoint", [&] { return checkpoint(); }},
        {"one-shot sound", [&] { return kind(librarytypes::kOneShotSound); }},
        {"looping sound", [&] { return kind(librarytypes::kLoopingSound); }},
        {"water", [&] { return kind(librarytypes::kWaterA); }},
        {"force object", [&] { return kind(librarytypes::kForceObject); }},
        {"trigger", [&] { return kind(librarytypes::kTriggerInterval, {}, kFlagTrigger); }},
        {"event", [&] { return kind(librarytypes::kEventVisibility, {}, kFlagEvent); }},
        {"filter", [&] { return kind(librarytypes::kFilterGeneric, {}, kFlagFilter); }},
        {"data source", [&] { return kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource); }},
        {"activation volume",
         [&] {
             return kind(librarytypes::kPhysicsActivation, {{"visibility", "1"}, {"color0", "1;0"}});
         }},
    };
    ObjectGroup group;
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.name);
        select(group, {c.make()});
        // The sheet is returned by reference and its widgets stay with the group, so they are not
        // deleted here.
        const ObjectGroup::WidgetList& sheet = group.buildPropertySheet();
        // Without this an empty sheet would pass, as the loop below would check nothing.
        EXPECT_GT(sheet.getCount(), 0);
        for (const ObjectProperty* widget : sheet) {
            const as_value out = widget->exportToFlash();
            ASSERT_NE(out.to_object(), nullptr) << widget->id;
            EXPECT_EQ(text(member(out, "id")), std::to_string(widget->id));
            // The expected type is the widget's own field, so this checks the export against the
            // widget and not which widgets a kind ought to have.
            EXPECT_EQ(text(member(out, "type")), std::to_string(widget->type));
            EXPECT_TRUE(member(out, "status").is_number()) << widget->id;
        }
    }
    // The exported values went out of scope in the loop, so once the group is cleared the final
    // collection can release what the exports created.
    group.clear();
    getMenuPlayer()->collect_garbage();
}

} // namespace widget_export_test
