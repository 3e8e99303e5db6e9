/*
 * Checks how property rows turn raw editor input into stored values, and how they show the
 * combined state of a selected group. The first two tests call the conversion helpers directly
 * with ties, NaN and huge numbers. The rest run on a headless track: crates go into one group, and
 * a widget is built or a setter is run over that group. Widgets come from the property registry,
 * or from row descriptions that the test fills in itself. The registry is shared static state, so
 * the fixture empties and refills it around each test. The generic rows also share a map of values
 * per object.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace property_protocol_test {

using kz::BaseObject;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares roundToInt with a slow reference built on std::lround, which rounds ties away from
// zero: 0.5 gives 1 and -2.5 gives -3. The literal expectations at the end do not go through the
// reference, so a mistake in the reference cannot hide one in the function.
TEST(PropertyProtocolValues, RoundToIntIsLroundSaturated)
{
    const auto reference = [](float x) -> long {
        // NaN has to be caught first. It compares false with both limits below, so it would
        // otherwise reach std::lround, whose result for NaN is unspecified.
        if (std::isnan(x))
            return 0;
        // The literal is two to the 31st, one above INT32_MAX and exact as a float. The next
        // smaller float is 2147483520, which still fits and is among the inputs, so this
        // comparison splits the range without a gap.
        if (x >= 2147483648.0f)
            return INT32_MAX;
        if (x <= -2147483648.0f)
            return INT32_MIN;
        return std::lround(x);
    };
    for (float x : {0.5f, -0.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, -1.5f, 1.5f, 3e9f, -3e9f, kNaN,
                    2147483520.0f, -2147483648.0f, 0.0f, -0.0f})
        EXPECT_EQ(GameUtils::roundToInt(x), reference(x)) << x;
    // This is the largest float below one half. Adding 0.5f to it in float arithmetic rounds up to
    // 1.0, so an implementation that adds a half and then floors would return 1 here.
    EXPECT_EQ(GameUtils::roundToInt(0.49999997f), 0) << "not the sum form's 1";
    EXPECT_EQ(GameUtils::roundToInt(3e9f), INT32_MAX);
    EXPECT_EQ(GameUtils::roundToInt(-3e9f), INT32_MIN);
}

TEST(PropertyProtocolValues, SetterInputsAreConvertedOnce)
{
    // The rule is "not equal to zero": negative numbers count as on, both signed zeros count as
    // off, and NaN counts as on because it equals nothing.
    EXPECT_TRUE(PropertyProtocol::toBool(-1.0f));
    EXPECT_FALSE(PropertyProtocol::toBool(0.0f));
    EXPECT_FALSE(PropertyProtocol::toBool(-0.0f));
    EXPECT_TRUE(PropertyProtocol::toBool(kNaN)) << "NaN is not exactly zero";

    // A row over [0, 100], rounding, and the same range truncating.
    const struct {
        // One input with its three expected results over the range 0 to 100. Clamping comes before
        // the conversion to an integer, so 1e30 ends as 100 and does not overflow. NaN lands on
        // the upper limit, and 99.5 separates the two integer forms: 100 rounded, 99 truncated.
        float in;
        float clamped;
        int32_t rounded;
        int32_t truncated;
    } cases[] = {
        {-1.0f, 0.0f, 0, 0},      {0.0f, 0.0f, 0, 0},        {kNaN, 100.0f, 100, 100},
        {1e30f, 100.0f, 100, 100}, {2.9f, 2.9f, 3, 2},        {-0.5f, 0.0f, 0, 0},
        {99.5f, 99.5f, 100, 99},   {100.0f, 100.0f, 100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyProtocol::clampToRange(c.in, 0.0f, 100.0f), c.clamped) << c.in;
        EXPECT_EQ(PropertyProtocol::roundInRange(c.in, 0.0f, 100.0f), c.rounded) << c.in;
        EXPECT_EQ(PropertyProtocol::truncateInRange(c.in, 0.0f, 100.0f), c.truncated) << c.in;
    }
    // A range reaching below zero truncates toward zero.
    EXPECT_EQ(PropertyProtocol::truncateInRange(-0.5f, -10.0f, 10.0f), 0);
    // Flooring would give -3 here; cutting off the fraction gives -2.
    EXPECT_EQ(PropertyProtocol::truncateInRange(-2.9f, -10.0f, 10.0f), -2);
    // The tie goes away from zero to -1. Over 0 to 100 the same input gives 0, because the clamp
    // has already lifted it to the lower limit.
    EXPECT_EQ(PropertyProtocol::roundInRange(-0.5f, -10.0f, 10.0f), -1);
}

// Adds a filled property registry and a group to the headless track. Helpers make crates with a
// chosen flag word, data source nodes to bind them to, and toggle widgets built the way the
// registry builds them.
class PropertyProtocolTrack : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        // The registry outlives a single test, so it is emptied before it is filled; rows
        // registered by an earlier test would otherwise still be there. TearDown empties it again
        // before the track goes away.
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
    }
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }

public:
    // The case tables make their groups through these.
    using PropertyKindsTrack::m_triggers;
    // Assigns the whole flag word and does not merge bits into it, so a test knows precisely which
    // bits a new crate starts with.
    BaseObject* crateWithFlags(uint16_t flags)
    {
        BaseObject* made = kind(kTypeCrate);
        TrackObjectData::of(made)->flags = flags;
        return made;
    }
    // Makes a new source object on each call and returns the trigger system's node for it. Call it
    // once and reuse the result when members should share a node; call it per member when their
    // nodes should differ.
    TriggerSystem::DataSource* dataSource()
    {
        BaseObject* source = kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource);
        return m_triggers->findDataSource(source);
    }
    static uint16_t flagsOf(BaseObject* object) { return TrackObjectData::of(object)->flags; }
    // Builds the row's widget over m_group and hands ownership to the caller. With no builder, or
    // a widget that is not a toggle, it records a failure and returns null, so callers still have
    // to check the result before using it.
    std::unique_ptr<ObjectPropertyToggle> build(int32_t id)
    {
        auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return nullptr;
        ObjectProperty* made = builder(m_group, id);
        auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made);
        EXPECT_NE(toggle, nullptr);
        // After a failed cast the smart pointer below would hold null, so the widget is deleted
        // here or it would leak.
        if (toggle == nullptr)
            delete made;
        return std::unique_ptr<ObjectPropertyToggle>(toggle);
    }

    // The members that builders and setters work on. It is public because the case tables fill it
    // from lambdas outside the class.
    ObjectGroup m_group;
};

// A row is common only when the members agree on both the value and the bound node; a difference
// in either makes it mixed. The value and binding shown come from the reference member, which is
// the first one added.
TEST_F(PropertyProtocolTrack, TheWalkFormsStatusValueBindingAndDefault)
{
    constexpr int32_t kPhysics = OBJECT_PROPERTY_ID_PHYSICS;
    struct Case {
        const char* what;
        // Fills the emptied group for one case. The fixture is passed in because the lambdas in
        // the table capture nothing.
        std::function<void(PropertyProtocolTrack&)> make;
        int32_t status;
        bool value;
        bool bound;
    };
    const Case cases[] = {
        {"one member", [](PropertyProtocolTrack& t) { t.m_group.addObject(t.crateWithFlags(1)); },
         ObjectProperty::kStatusCommon, true, false},
        {"one member, bound",
         [](PropertyProtocolTrack& t) {
             // The flag word is 0 and the crate is bound, so the expected value stays off: a
             // binding is reported beside the stored value and does not change it.
             BaseObject* crate = t.crateWithFlags(0);
             t.m_triggers->setBinding(t.dataSource(), crate, kPhysics);
             t.m_group.addObject(crate);
         },
         ObjectProperty::kStatusCommon, false, true},
        {"equal values, one bound and one not",
         [](PropertyProtocolTrack& t) {
             // Both crates hold the same value and only the first is bound, so the mixed status
             // can come from the binding alone. The widget still reports a binding, since the
             // bound crate is the reference.
             BaseObject* first = t.crateWithFlags(1);
             t.m_triggers->setBinding(t.dataSource(), first, kPhysics);
             t.m_group.addObject(first);
             t.m_group.addObject(t.crateWithFlags(1));
         },
         ObjectProperty::kStatusMixed, true, true},
        {"equal values, both bound to one node",
         [](PropertyProtocolTrack& t) {
             // Fetched once, outside the loop, so both crates are bound to the same node.
             TriggerSystem::DataSource* node = t.dataSource();
             for (int i = 0; i < 2; ++i) {
                 BaseObject* crate = t.crateWithFlags(1);
                 t.m_triggers->setBinding(node, crate, kPhysics);
                 t.m_group.addObject(crate);
             }
         },
         ObjectProperty::kStatusCommon, true, true},
        {"equal values, bound to two nodes",
         [](PropertyProtocolTrack& t) {
             for (int i = 0; i < 2; ++i) {
                 BaseObject* crate = t.crateWithFlags(0);
                 // The node is made inside the loop, so the two crates end up with different nodes
                 // although their values match.
                 t.m_triggers->setBinding(t.dataSource(), crate, kPhysics);
                 t.m_group.addObject(crate);
             }
         },
         ObjectProperty::kStatusMixed, false, true},
        {"values differ: the reference's value shows",
         [](PropertyProtocolTrack& t) {
             // The values run off, on, off. The widget shows off, the first member's value, while
             // the one differing member turns the status to mixed.
             t.m_group.addObject(t.crateWithFlags(0));
             t.m_group.addObject(t.crateWithFlags(1));
             t.m_group.addObject(t.crateWithFlags(0));
         },
         ObjectProperty::kStatusMixed, false, false},
    };
    for (const Case& c : cases) {
        // Only the group is emptied between cases. Crates from earlier cases remain on the track
        // with their bindings, which does no harm because each case makes new ones.
        m_group.clear();
        c.make(*this);
        const auto widget = build(kPhysics);
        ASSERT_NE(widget, nullptr) << c.what;
        EXPECT_EQ(widget->status, c.status) << c.what;
        EXPECT_EQ(widget->value, c.value) << c.what;
        EXPECT_EQ(widget->dataSourceBinding != nullptr, c.bound) << c.what;
        // From here on the expectations are the same for every case, because they describe the row
        // itself and not its members.
        EXPECT_TRUE(widget->datasource) << c.what;
        EXPECT_FALSE(widget->defaultValue) << c.what;
        EXPECT_EQ(widget->sortKey, kPhysics) << c.what;
        EXPECT_EQ(widget->groupId, 0) << c.what;
    }
}

TEST_F(PropertyProtocolTrack, TheBindingShownIsTheReferencesNode)
{
    TriggerSystem::DataSource* node = dataSource();
    ASSERT_NE(node, nullptr);
    for (int i = 0; i < 2; ++i) {
        BaseObject* crate = crateWithFlags(TrackObjectData::FlagFollowLine);
        m_triggers->setBinding(node, crate, OBJECT_PROPERTY_ID_DRIVINGLINE);
        m_group.addObject(crate);
    }
    const auto widget = build(OBJECT_PROPERTY_ID_DRIVINGLINE);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
    EXPECT_EQ(widget->dataSourceBinding, node);
    // The same members are asked for a second property while their driving line binding is still
    // in place. No node may show up here, so the lookup has to use the property id as well as the
    // object.
    const auto other = build(OBJECT_PROPERTY_ID_PHYSICS);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->dataSourceBinding, nullptr) << "a binding holds for its own property only";
}

TEST_F(PropertyProtocolTrack, ToggleSettersTakeAnythingButZeroAsOn)
{
    BaseObject* first = crateWithFlags(0);
    // Starts with an unrelated bit set, so a setter that assigned the whole flag word would be
    // caught by the last check in the loop.
    BaseObject* second = crateWithFlags(TrackObjectData::FlagDynamic);
    m_group.addObject(first);
    m_group.addObject(second);
    const auto set = ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_DRIVINGLINE);
    ASSERT_NE(set, nullptr);
    const struct {
        float in;
        bool on;
    } cases[] = {{-1.0f, true}, {0.0f, false}, {kNaN, true}, {1e30f, true}, {-0.0f, false}, {0.25f, true}};
    // The cases run one after another on the same crates, so both zeros follow an "on" input and
    // have to clear the bit. The 0.25 shows that the input is not truncated to an integer before
    // the test against zero.
    for (const auto& c : cases) {
        set(m_group, OBJECT_PROPERTY_ID_DRIVINGLINE, c.in);
        for (BaseObject* member : {first, second}) {
            EXPECT_EQ((flagsOf(member) & TrackObjectData::FlagFollowLine) != 0, c.on) << c.in;
        }
        EXPECT_EQ(flagsOf(second) & TrackObjectData::FlagDynamic, TrackObjectData::FlagDynamic)
            << "other bits stay";
    }
}

TEST_F(PropertyProtocolTrack, TheSheetIsSentAgainOnlyFromTheObjectPropertiesState)
{
    for (int32_t type = 0; type < EditorState::kTypeCount; ++type) {
        m_editor->setState(editorStates[type]);
        ASSERT_EQ(m_editor->getStateType(), type);
        // Read after the state change, so that anything entering the state adds to the counter is
        // left out. The counter keeps running across states, hence the comparison of a difference.
        const int32_t before = PropertyProtocol::getSheetResendCount();
        PropertyProtocol::resendSheet();
        EXPECT_EQ(PropertyProtocol::getSheetResendCount() - before, type == EditorState::TypeObjectProperties ? 1 : 0)
            << type;
    }
}

// The bool argument picks the question: false asks whether some member matches, true asks whether
// all of them do. An empty group answers false to both, so "all" does not hold merely because
// there are no members.
TEST_F(PropertyProtocolTrack, GroupPredicatesAnswerForAnyOrEveryMember)
{
    using Predicate = bool (ObjectGroup::*)(bool) const;
    const struct {
        const char* what;
        Predicate predicate;
        uint32_t type;
        uint32_t definitionFlags;
    } rows[] = {
        {"area clear", &ObjectGroup::hasAreaClearObjects, librarytypes::kAreaClear, 0},
        {"terrain decal", &ObjectGroup::hasTerrainModifications, kTypeCrate, 0x100},
        {"terrain height", &ObjectGroup::hasTerrainModifications, kTypeCrate, 0x200},
        {"area selector", &ObjectGroup::hasAreaSelectors, librarytypes::kAreaSelector, 0},
        {"placed camera", &ObjectGroup::hasCameras, librarytypes::kPlacedCamera, 0},
        {"default camera", &ObjectGroup::hasCameras, librarytypes::kDefaultCamera, 0},
        {"one-shot sound", &ObjectGroup::hasSoundObjects, librarytypes::kOneShotSound, 0},
        {"looping sound", &ObjectGroup::hasSoundObjects, librarytypes::kLoopingSound, 0},
        {"particle effect", &ObjectGroup::hasEffectObjects, kTypeCrate, 0x2000},
    };
    for (const auto& row : rows) {
        m_group.clear();
        EXPECT_FALSE((m_group.*row.predicate)(false)) << row.what << ": empty";
        EXPECT_FALSE((m_group.*row.predicate)(true)) << row.what << ": empty";
        // The matching object goes in first and a plain crate second. That makes "some" true and
        // "all" false; taking out member 1, the crate, then makes "all" true as well.
        m_group.addObject(object(row.type, Vec3(), nullptr, nullptr, row.definitionFlags));
        m_group.addObject(crateWithFlags(0));
        EXPECT_TRUE((m_group.*row.predicate)(false)) << row.what;
        EXPECT_FALSE((m_group.*row.predicate)(true)) << row.what;
        m_group.removeMember(m_group.getMember(1));
        EXPECT_TRUE((m_group.*row.predicate)(true)) << row.what;
    }
}

// Rows of each generic kind over values the test keeps per object.
std::map<const BaseObject*, float> g_values;

// An object without an entry reads as 0. Keys are raw object pointers, so entries mean something
// only while the test's objects live.
float valueOf(const BaseObject* object)
{
    const auto found = g_values.find(object);
    return found != g_values.end() ? found->second : 0.0f;
}

int32_t readShown(const BaseObject* object)
{
    return GameUtils::roundToInt(valueOf(object));
}

void writeValue(BaseObject* object, float value)
{
    g_values[object] = value;
}

// Yields the ids 10, 20 and 30 at indices 0, 1 and 2. Ids and indices differ on purpose, so mixing
// them up shows in the expected values.
void tabItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    for (int32_t id : {10, 20, 30})
        items.push_back({id, PropertyProtocol::numberLabel(id / 10 - 1)});
}

int32_t tabIndex(const ObjectGroup&, const BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    return ObjectProperty::findTabItemIndex(items, readShown(object));
}

void tabWrite(BaseObject* object, int32_t itemId)
{
    g_values[object] = static_cast<float>(itemId);
}

// Slider limits are given in displayed steps, while the input and the result are in stored units.
// With 100 steps to a length unit, -1000 to 1000 means -10 to 10; with 1000 to a position unit, 0
// to 500 means 0 to 0.5.
TEST_F(PropertyProtocolTrack, SliderRowsConvertOnceInTheirUnitsAndForm)
{
    using PropertyProtocol::SetterForm;
    PropertyProtocol::SliderRow percent;
    percent.min = 0;
    percent.max = 100;
    percent.form = SetterForm::Truncated;
    PropertyProtocol::SliderRow hundredths;
    hundredths.min = -1000;
    hundredths.max = 1000;
    hundredths.unit = ObjectProperty::UnitLength;
    // Rounding applies to the stored unit, not to its hundredths: 2.9 becomes 3 and 0.25 becomes
    // 0.
    hundredths.form = SetterForm::Rounded;
    PropertyProtocol::SliderRow thousandths;
    thousandths.min = 0;
    thousandths.max = 500;
    // No form is set here, so the row keeps its default one. The input 0.25 comes through
    // unchanged, which shows that this default only clamps.
    thousandths.unit = ObjectProperty::UnitPosition;
    const struct {
        float in;
        float truncated;  // [0, 100]
        float rounded;    // [-10, 10]
        float thousandth; // [0, 0.5]
    } cases[] = {
        {-1.0f, 0.0f, -1.0f, 0.0f},   {0.0f, 0.0f, 0.0f, 0.0f},   {kNaN, 100.0f, 10.0f, 0.5f},
        {1e30f, 100.0f, 10.0f, 0.5f}, {2.9f, 2.0f, 3.0f, 0.5f},   {-0.5f, 0.0f, -1.0f, 0.0f},
        {0.25f, 0.0f, 0.0f, 0.25f},   {-1e30f, 0.0f, -10.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyProtocol::convertSliderValue(percent, c.in), c.truncated) << c.in;
        EXPECT_EQ(PropertyProtocol::convertSliderValue(hundredths, c.in), c.rounded) << c.in;
        EXPECT_EQ(PropertyProtocol::convertSliderValue(thousandths, c.in), c.thousandth) << c.in;
    }
    EXPECT_EQ(PropertyProtocol::unitScale(ObjectProperty::UnitMass), 10.0f);
    EXPECT_EQ(PropertyProtocol::unitScale(ObjectProperty::UnitPitch), 100.0f);
    EXPECT_EQ(PropertyProtocol::unitScale(ObjectProperty::UnitPercent), 1.0f);
}

// Builds a tab and a number scroller over the same two crates and the same value map, then writes
// through both. The status rule is the one the toggles follow: value and bound node must both
// agree.
TEST_F(PropertyProtocolTrack, GenericTabAndScrollerRowsWalkTheMembers)
{
    constexpr int32_t kId = OBJECT_PROPERTY_ID_PHYSICS;
    PropertyProtocol::TabRow tab;
    tab.id = kId;
    tab.page = 3;
    tab.items = tabItems;
    tab.read = tabIndex;
    // Given as an item id. The widget reports an index, so 20 is expected as defaultValue 1.
    tab.defaultItemId = 20;
    tab.write = tabWrite;
    PropertyProtocol::SliderRow scroller;
    scroller.id = kId;
    scroller.scroller = true;
    scroller.min = -50;
    scroller.max = 50;
    scroller.defaultValue = 7;
    scroller.unit = ObjectProperty::UnitLength;
    scroller.read = readShown;
    scroller.write = writeValue;
    scroller.form = PropertyProtocol::SetterForm::Clamped;

    BaseObject* first = crateWithFlags(0);
    BaseObject* second = crateWithFlags(0);
    TriggerSystem::DataSource* node = dataSource();
    // The first crate stays bound through all cases and is the reference, so the node is expected
    // in each of them. Only the second crate's binding changes from case to case.
    m_triggers->setBinding(node, first, kId);
    m_group.addObject(first);
    m_group.addObject(second);
    const struct {
        const char* what;
        float first;
        float second;
        bool secondBound;
        int32_t index;
        int32_t status;
    } cases[] = {
        {"equal, one bound", 30.0f, 30.0f, false, 2, ObjectProperty::kStatusMixed},
        {"equal, one node", 30.0f, 30.0f, true, 2, ObjectProperty::kStatusCommon},
        {"a value not among the items", 25.0f, 25.0f, true, 0, ObjectProperty::kStatusCommon},
        {"values differ", 10.0f, 20.0f, true, 0, ObjectProperty::kStatusMixed},
    };
    for (const auto& c : cases) {
        // Replaces the whole map, so no value from the previous case remains.
        g_values = {{first, c.first}, {second, c.second}};
        if (c.secondBound)
            m_triggers->setBinding(node, second, kId);
        else
            m_triggers->removeBinding(second, kId);
        std::unique_ptr<ObjectProperty> made(PropertyProtocol::buildTab(m_group, tab));
        auto* widget = dynamic_cast<ObjectPropertyTab*>(made.get());
        ASSERT_NE(widget, nullptr) << c.what;
        // An index into the items, not an id: 30 is shown as 2. A value of 25 matches no item, and
        // the widget then shows index 0.
        EXPECT_EQ(widget->value, c.index) << c.what;
        EXPECT_EQ(widget->status, c.status) << c.what;
        EXPECT_EQ(widget->defaultValue, 1) << c.what;
        EXPECT_EQ(widget->dataSourceBinding, node) << c.what;
        EXPECT_EQ(widget->groupId, 3) << c.what;
        std::unique_ptr<ObjectProperty> number(PropertyProtocol::buildSlider(m_group, scroller));
        auto* shown = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(number.get());
        ASSERT_NE(shown, nullptr) << c.what;
        EXPECT_EQ(shown->value, static_cast<int32_t>(c.first)) << c.what;
        EXPECT_EQ(shown->status, c.status) << c.what;
        EXPECT_EQ(shown->defaultValue, 7) << c.what;
        EXPECT_EQ(shown->unit, ObjectProperty::UnitLength) << c.what;
    }
    // Takes the item id, not its index, and writes it to both members.
    PropertyProtocol::applyTab(m_group, tab, 30);
    EXPECT_EQ(valueOf(first), 30.0f);
    EXPECT_EQ(valueOf(second), 30.0f);
    // The upper limit of 50 steps divided by 100 steps per length unit is 0.5, so an input of 2.0
    // is cut to that before it is written to both members.
    PropertyProtocol::applySlider(m_group, scroller, 2.0f);
    EXPECT_EQ(valueOf(first), 0.5f) << "clamped to 50 hundredths";
    EXPECT_EQ(valueOf(second), 0.5f);
    // The map is global and its keys are about to dangle. An object of a later test at the same
    // address would otherwise pick up an old value.
    g_values.clear();
}

} // namespace property_protocol_test
