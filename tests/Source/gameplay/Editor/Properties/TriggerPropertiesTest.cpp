/*
 * Exercises the editor's property rows for triggers, events, filters, checkpoints and glue groups
 * on a headless track. A test makes an object, puts it in the selection group, sends a value
 * through the setter registered for a property id, and then checks both the node behind the object
 * and a widget freshly built for the same id. The registry, the selection and the library service
 * are shared state that the fixture sets up, so a row acts on whatever was selected last. Other
 * tests write straight to a node first, to see how widgets, statuses or support react to it. Glue
 * and checkpoint rows go further and create or remove track objects, so those tests also follow
 * parents, groups and markers.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tEventTargetRows.h"
#include "Source/gameplay/Editor/Properties/tGlueImpulseRows.h"
#include "Source/gameplay/Editor/Properties/tHitListRows.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/Events/tEventDeveloper.h"
#include "Source/gameplay/logic/Events/tEventEffect.h"
#include "Source/gameplay/logic/Events/tEventFire.h"
#include "Source/gameplay/logic/Events/tEventHitpoint.h"
#include "Source/gameplay/logic/Events/tEventLight.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/Events/tEventPlayerState.h"
#include "Source/gameplay/logic/Events/tEventSetPermanentVariable.h"
#include "Source/gameplay/logic/Events/tEventSetValue.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"
#include "Source/gameplay/logic/Events/tEventVisibility.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tFilterImpulseSplitter.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerHit.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerPlayerState.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/base/kzRef.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trigger_properties_test {

using kz::BaseObject;
using namespace TriggerSystem;

// Sent to rows to pin down which bound a NaN falls to. It differs by row: float rows such as scale
// and tolerance end at their maximum, while tick rows end at their lower bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Library types of the nodes the rows touch (definition flags: trigger 0x2, event 0x4, filter 0x20).

// The rows over a headless track with a small library that makes glue objects and respawn
// markers; the thread is the main one, so area triggers resize at once.
class TriggerProperties : public zvtest::PropertyKindsTrack {
protected:
    // The base fixture goes first because the rest builds on it. The library is published as a
    // service last, once both of its entries are in place.
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
        // Cleared before registering, so the registry starts empty whatever an earlier test in the
        // process left behind.
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
        // The library is handed a raw pointer, so the entry has to stay at one address. Holding it
        // by unique_ptr keeps that address when the vector grows for the second entry.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = librarytypes::kGlueObject;
        m_library.registerEntry(m_entries.back().get());
        // A respawn marker is a dummy holding one part.
        auto* prototype = new kz::graphics::engine::DummyObject();
        auto* part = new kz::graphics::engine::DummyObject();
        prototype->addChild(part);
        // Gives up the reference from creation, which leaves the part in the hands of its parent.
        part->release();
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = librarytypes::kCheckpointMarker;
        // Takes over the reference from creation, so the prototype needs no release() of its own,
        // unlike the part above.
        m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
        m_library.registerEntry(m_entries.back().get());
        // Registers a pointer to a member of the fixture. The destructor has to withdraw it before
        // that member is destroyed.
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    // Undoes SetUp in reverse: the registry and the thread roles are cleared while the base
    // fixture is still up. The library service stays registered until the destructor.
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        GameUtils::clearThreadRoles();
        PropertyKindsTrack::TearDown();
    }
    ~TriggerProperties() override
    {
        // Members of this class are destroyed before those of the base, so without this reset the
        // track would outlive m_library and be torn down without it. Resetting it here lets the
        // track's objects go while the library still exists and is registered.
        m_track.reset();
        // Must follow the track reset and come before m_library is destroyed, or the service table
        // would be left with a dangling pointer.
        kz::unregisterService(kz::ServiceObjectCollection);
    }

    // The three makers differ in the definition flag alone. The flag has to fit the type, since
    // the tests then fetch the node with triggerOf, eventOf or filterOf accordingly.
    BaseObject* trigger(uint32_t type) { return kind(type, {}, kFlagTrigger); }
    BaseObject* event(uint32_t type) { return kind(type, {}, kFlagEvent); }
    BaseObject* filter(uint32_t type) { return kind(type, {}, kFlagFilter); }
    // Builds a new widget from the current selection. A widget keeps the values it was built with,
    // so tests ask for another one after changing a node. Callers check the result for null before
    // using it.
    template <typename Widget>
    std::unique_ptr<Widget> widgetOf(int32_t id)
    {
        return buildWidget<Widget>(m_group, id);
    }
    // What the widget of the id shows as its value and its default (a toggle 0 or 1, a tab an
    // index); INT32_MIN for a widget of no value.
    std::pair<int32_t, int32_t> valueAndDefault(int32_t id)
    {
        // An id without a builder gives the same INT32_MIN pair as a widget without a value, so a
        // row that was not registered fails a comparison instead of crashing the test.
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        if (builder == nullptr)
            return {INT32_MIN, INT32_MIN};
        // The builder returns a raw pointer that the caller owns. Should it return null, every
        // cast below yields null too and the function ends at the INT32_MIN pair.
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return {toggle->value ? 1 : 0, toggle->defaultValue ? 1 : 0};
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return {tab->value, tab->defaultValue};
        // Sliders and scrollers are matched in their int32_t form only. One built over another
        // number type would fall through to INT32_MIN.
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return {slider->value, slider->defaultValue};
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return {scroller->value, scroller->defaultValue};
        if (auto* ticks = dynamic_cast<ObjectPropertyTicks*>(made.get()))
            return {ticks->value, ticks->defaultValue};
        return {INT32_MIN, INT32_MIN};
    }
    // Half of the pair is enough where a test does not care about the default. A missing row shows
    // up as INT32_MIN.
    int32_t shown(int32_t id) { return valueAndDefault(id).first; }
    // Checks neither the builder nor the widget for null, so the id must be registered and must
    // fit the selection.
    int32_t statusOf(int32_t id)
    {
        std::unique_ptr<ObjectProperty> made(ObjectPropertyRegistry::findBuilder(id)(m_group, id));
        return made->status;
    }
    // The value through the setter of its kind, as the menu binding or a data source sends it.
    void set(int32_t id, float value)
    {
        // A float setter is preferred because it receives the input unchanged, fraction and NaN
        // included. An int setter gets the value cut toward zero, so 2.9 arrives as 2. Casting NaN
        // or a value outside int32_t is undefined in C++, which makes such inputs fit for ids with
        // a float setter only.
        if (auto setter = ObjectPropertyRegistry::findFloatSetter(id))
            setter(m_group, id, value);
        else if (auto intSetter = ObjectPropertyRegistry::findIntSetter(id))
            intSetter(m_group, id, static_cast<int32_t>(value));
        else
            ADD_FAILURE() << "no setter of " << id;
    }
    // Order and repeats are passed on as given, so dropping duplicates or surplus objects is left
    // to the setter under test. The id must have an object list setter, as the lookup is not
    // checked.
    void setTargets(int32_t id, std::initializer_list<BaseObject*> targets)
    {
        ObjectGroup::TargetList list(2);
        for (BaseObject* target : targets)
            list.pushBack(target);
        ObjectPropertyRegistry::findObjectListSetter(id)(m_group, id, list);
    }
    // Copies the objects out because the picker is destroyed on return. A missing picker and an
    // empty one both give an empty vector, so the checks that use this compare with lists that are
    // not empty.
    std::vector<BaseObject*> pickerOf(int32_t id)
    {
        auto picker = widgetOf<ObjectPropertyObjectPicker>(id);
        return picker != nullptr ? picker->objects : std::vector<BaseObject*>{};
    }
    // Dereferences without a check, so the object must carry track data.
    static TrackObjectData& dataOf(BaseObject* made) { return *TrackObjectData::of(made); }

    kz::graphics::engine::ObjectCollection m_library;
    // The selection every helper works on. select() fills it, and some setters change it as well:
    // gluing leaves the new glue object in it, and ungluing puts the freed objects there.
    ObjectGroup m_group;
};

// One case of a row: the value sent to its setter, what the node then holds and what the widget
// shows.
struct RowCase {
    // Printed when a check fails, since the loops over cases share their EXPECT lines.
    const char* what;
    int32_t id;
    float in;
    // Kept as float for integer nodes too. The largest tick count used, 216000, is far below 2^24
    // and so is exact in a float.
    float stored;
    // In the widget's own unit, which may differ from that of the node: thousandths for a
    // position, hundredths for an area scale, degrees for an angle held in radians.
    int32_t shows;
};

// Runs setter, node and widget through their unit conversions, then checks where the default of a
// position comes from.
TEST_F(TriggerProperties, TransformEventRowsConvertPositionsAndAngles)
{
    BaseObject* made = event(librarytypes::kEventObjectTransform);
    auto& node = eventOf<EventObjectTransform>(made);
    select(m_group, {made});
    // Worked through: -0.0005 * 1000 = -0.5 shows -1, where truncation would show 0. 20000 stops
    // at 15000, shown as 15000 * 1000 = 15000000. 90 * 0.017453292 is stored as 1.5707963 radians.
    // NaN becomes 15000000 degrees before the conversion to radians. What it shows is computed
    // with float constants here, because the way back to degrees need not land on exactly
    // 15000000.
    const RowCase cases[] = {
        {"position in world units shows thousandths", OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X, 2.5f, 2.5f,
         2500},
        {"rounded half away from zero", OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Y, -0.0005f, -0.0005f, -1},
        {"the binding's 20000000 / 1000 stops at 15000", OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Z, 20000.0f,
         15000.0f, 15000000},
        {"90 degrees round trip", OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_X, 90.0f, 1.5707963f, 90},
        {"NaN is the maximum", OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Y, kNaN, 15000000.0f * 0.017453292f,
         GameUtils::roundToInt(15000000.0f * 0.017453292f * 57.295776f)},
    };
    for (const RowCase& c : cases) {
        set(c.id, c.in);
        // Relies on the order of the ids: the position ids come before the Euler ids, and X, Y and
        // Z follow one another in both sets. Subtracting the X id therefore gives axis 0, 1 or 2.
        const bool position = c.id <= OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Z;
        const int32_t axis = c.id - (position ? OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X
                                              : OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_X);
        const float stored = position ? node.getPositionComponent(axis) : node.getEulerComponent(axis);
        // The tolerance is relative with a small absolute part. At about 261799 radians it allows
        // roughly 0.26, and for -0.0005 the fixed 1e-7 leaves room that the relative part alone
        // would not.
        EXPECT_NEAR(stored, c.stored, std::fabs(c.stored) * 1e-6f + 1e-7f) << c.what;
        EXPECT_EQ(shown(c.id), c.shows) << c.what;
    }
    // The position default: 0 for local moves, else the first target's position in thousandths.
    BaseObject* target = crate(Vec3(1.25f, 0.0f, 0.0f));
    // A new event moves in local space, so the default is expected to stay 0 even with a target
    // present. Once local is switched off, the target's x of 1.25 gives 1250.
    node.addTarget(target);
    auto local = widgetOf<ObjectPropertyValueScroller<int32_t>>(OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->defaultValue, 0);
    EXPECT_EQ(local->unit, ObjectProperty::UnitPosition);
    set(OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION_LOCAL, 0.0f);
    // Built anew, since the earlier widget still holds the default from before the switch.
    auto world = widgetOf<ObjectPropertyValueScroller<int32_t>>(OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->defaultValue, 1250);
}

TEST_F(TriggerProperties, EventTypeTabsTakeTheClampedItemIdAndThePlayerStateIndexFollowsTheCheckpoints)
{
    // The five events share the EventFlagSwitch interface, so one loop can read the type of all of
    // them.
    const struct {
        uint32_t type;
        int32_t id;
    } tabs[] = {
        {librarytypes::kEventVisibility, OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TYPE},
        {librarytypes::kEventPhysics, OBJECT_PROPERTY_ID_PHYSICS_EVENT_TYPE},
        {librarytypes::kEventState, OBJECT_PROPERTY_ID_STATE_EVENT_TYPE},
        {librarytypes::kEventLight, OBJECT_PROPERTY_ID_LIGHT_EVENT_TYPE},
        {librarytypes::kEventEffect, OBJECT_PROPERTY_ID_EFFECT_EVENT_TYPE},
    };
    for (const auto& tab : tabs) {
        BaseObject* made = event(tab.type);
        select(m_group, {made});
        // The tabs have items 0 to 2: 9 comes down to 2, -1 goes up to 0 and 1 passes unchanged.
        // The in-range value comes last, so it also shows that an earlier clamp leaves nothing
        // behind.
        for (const auto& [in, stored] : {std::pair{9, 2}, {-1, 0}, {1, 1}}) {
            set(tab.id, static_cast<float>(in));
            EXPECT_EQ(eventOf<EventFlagSwitch>(made).getType(), stored) << tab.id << " given " << in;
            EXPECT_EQ(shown(tab.id), stored) << tab.id;
        }
    }

    // Five checkpoints: a checkpoint reset offers indices 0..4 and clamps a stored 7 to 4.
    for (int i = 0; i < 5; ++i)
        checkpoint(Vec3(float(i) * 10.0f, 0.0f, 0.0f));
    BaseObject* made = event(librarytypes::kEventPlayerState);
    auto& node = eventOf<EventPlayerState>(made);
    select(m_group, {made});
    // Type and value are written straight to the node, past the rows, so that a 7 is already
    // stored when the type row switches to the checkpoint reset. That switch has to pull the value
    // down to 4.
    node.setType(EventPlayerState::kTypeResetToDrivingLine);
    node.setValue(7.0f);
    set(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE, 2.0f);
    EXPECT_EQ(node.getValue(), 4);
    auto index = widgetOf<ObjectPropertySlider<int32_t>>(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->max, 4);
    set(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE, 9.0f);
    // 9 is beyond the last item and clamps to the driving line type, which also changes the range
    // of the value row from 0..4 to 0..100.
    EXPECT_EQ(node.getType(), EventPlayerState::kTypeResetToDrivingLine);
    // The slider takes its maximum when it is built, so the old widget would still report 4.
    index = widgetOf<ObjectPropertySlider<int32_t>>(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->max, 100);
    // The value row clamps to 0..100 and cuts fractions toward zero: 150 gives 100, 2.9 gives 2,
    // -3 gives 0. NaN ends at the maximum.
    for (const auto& [in, stored] : {std::pair{150.0f, 100}, {2.9f, 2}, {-3.0f, 0}, {kNaN, 100}}) {
        set(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE, in);
        EXPECT_EQ(node.getValue(), stored) << in;
    }
}

// Goes through three event rows that differ in what they keep: an amount with its fraction, a
// mode, and an unsigned id.
TEST_F(TriggerProperties, SetValueHitpointAndDeveloperRowsClampAndShowTruncated)
{
    BaseObject* setValue = event(librarytypes::kEventSetValue);
    BaseObject* hitpoint = event(librarytypes::kEventHitpoint);
    BaseObject* developer = event(librarytypes::kEventDeveloper);
    auto& values = eventOf<EventSetValue>(setValue);
    select(m_group, {setValue});
    // Five types, 0 to 4, so 9 becomes 4 and -3 becomes 0.
    for (const auto& [in, stored] : {std::pair{9, 4}, {-3, 0}}) {
        set(OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE, static_cast<float>(in));
        EXPECT_EQ(values.getType(), stored);
    }
    // The amount is clamped to plus or minus 15000000, but its fraction survives in the node: -2.7
    // is stored as -2.7 and is cut only for display.
    for (const auto& [in, stored] : {std::pair{2e7f, 1.5e7f}, {-2e7f, -1.5e7f}, {-2.7f, -2.7f}}) {
        set(OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE, in);
        EXPECT_EQ(values.getAmount(), stored);
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE), -2) << "truncated toward zero";
    BaseObject* second = event(librarytypes::kEventSetValue);
    // Two different amounts, 3.2 and 3.9, which both show as 3. The status is common because
    // members are compared by the shown integer, not by the stored float.
    values.setAmount(3.2f);
    eventOf<EventSetValue>(second).setAmount(3.9f);
    select(m_group, {setValue, second});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE), ObjectProperty::kStatusCommon);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE), 3);

    select(m_group, {hitpoint});
    set(OBJECT_PROPERTY_ID_HITPOINT_EVENT_TYPE, 5.0f);
    // 5 lies past the last mode and clamps to kModeDecrease.
    EXPECT_EQ(eventOf<EventHitpoint>(hitpoint).getMode(), EventHitpoint::kModeDecrease);

    select(m_group, {developer});
    auto tab = widgetOf<ObjectPropertyTab>(OBJECT_PROPERTY_ID_EVENT_DEVELOPER_TYPE);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->value, 0) << "a new developer event awards an achievement, the first item";
    // The tab's value is an index into its items, while an item carries an id of its own. Here
    // index 0 stands for id 1, so the two must not be mixed up.
    EXPECT_EQ(tab->items[0].id, 1);
    EXPECT_FALSE(tab->datasource);
    // The id is unsigned, so -5 has to stop at 0 rather than wrap round. 2e7 stops at 15000000, a
    // number a float holds exactly, and 7.9 is cut to 7.
    for (const auto& [in, stored] : {std::pair{-5.0f, 0u}, {2e7f, 15000000u}, {7.9f, 7u}}) {
        set(OBJECT_PROPERTY_ID_EVENT_DEVELOPER_ID, in);
        EXPECT_EQ(eventOf<EventDeveloper>(developer).getDeveloperId(), stored) << in;
    }
}

// Covers rows that hold whole ticks or impulse counts. Out-of-range input, even beyond int32_t,
// must end at a bound and not in an overflowing cast.
TEST_F(TriggerProperties, TickRowsTruncateBeforeTheyClamp)
{
    BaseObject* interval = trigger(librarytypes::kTriggerInterval);
    BaseObject* delay = filter(librarytypes::kFilterImpulseDelay);
    BaseObject* playerState = trigger(librarytypes::kTriggerPlayerState);
    auto& clock = triggerOf<TriggerInterval>(interval);
    select(m_group, {interval});
    // Tick start runs from 0 to 216000, an hour at 60 ticks a second. The interval starts at 1, so
    // a period of no length cannot be stored: 0.5 is cut to 0 and then raised to 1. Negative input
    // such as -3e9 meets the same bound, and NaN also goes to the lower end, 0 or 1.
    const RowCase cases[] = {
        {"past an hour", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, 250000.0f, 216000.0f, 216000},
        {"negative", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, -10.0f, 0.0f, 0},
        {"a fraction", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, 59.9f, 59.0f, 59},
        {"NaN the lower bound", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, kNaN, 0.0f, 0},
        {"beyond 2^31 the upper bound", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, 3e9f, 216000.0f, 216000},
        {"interval 0", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, 0.0f, 1.0f, 1},
        {"interval 0.5", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, 0.5f, 1.0f, 1},
        {"interval NaN", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, kNaN, 1.0f, 1},
        {"interval -3e9", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, -3e9f, 1.0f, 1},
        {"impulse count clamped then truncated", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_MAX_NUMBER_OF_IMPULSES, 2.9f, 2.0f,
         2},
        {"impulse count below 0", OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_MAX_NUMBER_OF_IMPULSES, -1.0f, 0.0f, 0},
    };
    for (const RowCase& c : cases) {
        set(c.id, c.in);
        // Chooses the field by id. Anything other than the two tick ids reads maxImpulses, so a
        // case for a further id needs a branch of its own.
        const float stored = c.id == OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START      ? float(clock.getTickStart())
                             : c.id == OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL ? float(clock.getInterval())
                                                                                         : float(clock.maxImpulses);
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(shown(c.id), c.shows) << c.what;
    }
    select(m_group, {delay});
    set(OBJECT_PROPERTY_ID_IMPULSE_DELAY_FILTER_TICKS, 3e9f);
    // The delay shares the upper bound of 216000 with the tick start. Its lower bound is 0 and not
    // 1, as the NaN case below shows.
    EXPECT_EQ(filterOf<FilterImpulseDelay>(delay).getDelay(), 216000);
    set(OBJECT_PROPERTY_ID_IMPULSE_DELAY_FILTER_TICKS, kNaN);
    EXPECT_EQ(filterOf<FilterImpulseDelay>(delay).getDelay(), 0);
    select(m_group, {playerState});
    set(OBJECT_PROPERTY_ID_PLAYER_STATE_TRIGGER_TYPE, 7.0f);
    // 7 is past the last player state and clamps to the lean state.
    EXPECT_EQ(triggerOf<TriggerPlayerState>(playerState).getPlayerState(), PlayerStateLean);
}

// Checks the bounds of the scale first, on a new area that scales all three axes alike, and then
// which axes follow the scale in other shapes.
TEST_F(TriggerProperties, AreaScaleIsClampedAndEachShapeScalesItsOwnAxes)
{
    BaseObject* made = trigger(librarytypes::kTriggerBox);
    auto& area = triggerOf<TriggerArea>(made);
    select(m_group, {made});
    // Scale is held between 0.1 and 500 and shown in hundredths: 0.05 rises to 0.1 and shows 10,
    // while 1000 falls to 500 and shows 50000.
    const RowCase cases[] = {
        {"too small", OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 0.05f, 0.1f, 10},
        {"too large", OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 1000.0f, 500.0f, 50000},
        {"NaN the maximum", OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, kNaN, 500.0f, 50000},
        {"hundredths", OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 2.5f, 2.5f, 250},
    };
    for (const RowCase& c : cases) {
        set(c.id, c.in);
        EXPECT_FLOAT_EQ(made->getScale().y, c.stored) << c.what;
        EXPECT_EQ(made->getScale(), kz::Vector3<float>(c.stored, c.stored, c.stored)) << c.what;
        EXPECT_EQ(shown(c.id), c.shows) << c.what;
    }
    // A square leaves x at 1 and a rectangle leaves both x and z at 1. The area comes out of the
    // loop above at 2.5 on all axes, so the expected 1 also proves that an unused axis is put back
    // rather than left at its old scale.
    const struct {
        int32_t shape;
        kz::Vector3<float> scale;
    } shapes[] = {{TriggerArea::ShapeSquare, {1, 4, 4}}, {TriggerArea::ShapeRectangle, {1, 4, 1}}, {5, {4, 4, 4}}};
    // The shape has to be set before the scale, because it decides which axes the scale reaches.
    // The widget shows 400 for all three shapes, even where some axes stay at 1.
    for (const auto& s : shapes) {
        set(OBJECT_PROPERTY_ID_AREA_TRIGGER_SHAPE, static_cast<float>(s.shape));
        set(OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 4.0f);
        EXPECT_EQ(made->getScale(), s.scale) << s.shape;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE), 400) << s.shape;
    }
    EXPECT_EQ(area.getShape(), TriggerArea::ShapeSphere) << "5 is the sphere";
}

TEST_F(TriggerProperties, FireAmountTravelsInTenthsAndTheEffectSwitchWritesTheFlagDirectly)
{
    BaseObject* fire = event(librarytypes::kEventFire);
    auto& node = eventOf<EventFire>(fire);
    select(m_group, {fire});
    // Written directly to the node to test the display alone: 0.25 * 10 = 2.5, which shows as 3.
    // The other way, the row divides by ten, so 15 is stored as 1.5, and 5000 would be 500 but
    // stops at 100.
    node.fireAmount = 0.25f;
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT), 3) << "2.5 rounded half away from zero";
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT, 15.0f);
    EXPECT_FLOAT_EQ(node.fireAmount, 1.5f);
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT, 5000.0f);
    EXPECT_FLOAT_EQ(node.fireAmount, 100.0f);
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_TYPE, -1.0f);
    // -1 clamps up to the first mode, which is kModeOn.
    EXPECT_EQ(node.getFireMode(), EventFire::kModeOn);
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_BIKE, -1.0f);
    // A negative value switches a toggle on, so the setter does not merely look for values above
    // zero.
    EXPECT_TRUE(node.affectBike);
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_RIDER, 0.0f);
    EXPECT_FALSE(node.affectRider);

    // No event node here: the object is an ordinary crate whose definition flag marks it as an
    // effect, and the switch lives in the flags of its track data.
    BaseObject* effect = kind(kTypeCrate, {}, ParticleEffectManager::kEffectDefinition);
    // Sets one unrelated bit as a witness. It has to survive both switching on and switching off.
    dataOf(effect).flags = TrackObjectData::FlagDynamic;
    select(m_group, {effect});
    set(OBJECT_PROPERTY_ID_EFFECT_ENABLED, 1.0f);
    EXPECT_NE(dataOf(effect).flags & TrackObjectData::FlagEffectOn, 0);
    EXPECT_NE(dataOf(effect).flags & TrackObjectData::FlagDynamic, 0) << "no other bit changes";
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_EFFECT_ENABLED), 1);
    set(OBJECT_PROPERTY_ID_EFFECT_ENABLED, 0.0f);
    EXPECT_EQ(dataOf(effect).flags & TrackObjectData::FlagEffectOn, 0);
    EXPECT_NE(dataOf(effect).flags & TrackObjectData::FlagDynamic, 0);
}

// Uses two triggers at a time to see how the rows write to a whole selection and how they report
// members that differ.
TEST_F(TriggerProperties, CategorySwitchesKeepTheOtherBitsAndListsAreMixedByOrder)
{
    BaseObject* first = trigger(librarytypes::kTriggerBox);
    BaseObject* second = trigger(librarytypes::kTriggerBox);
    TriggerArea& a = triggerOf<TriggerArea>(first);
    TriggerArea& b = triggerOf<TriggerArea>(second);
    // The number in a category's name is not its bit position: category 1 is 0x40, which is bit 6.
    EXPECT_EQ(HitListRows::categoryBitOf(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY1), 0x40u);
    EXPECT_EQ(HitListRows::pageOf(OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES), 12);
    // The masks differ in 0x02 alone. Clearing 0x40 in both leaves 0x01 and 0x03, so the
    // difference must still be there afterwards.
    a.setClassMask(0x41);
    b.setClassMask(0x43);
    select(m_group, {first, second});
    set(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY1, 0.0f);
    EXPECT_EQ(a.getClassMask(), 0x01u);
    EXPECT_EQ(b.getClassMask(), 0x03u);
    // After the write, 0x02 is the one bit in which 0x01 and 0x03 differ, so this is the toggle
    // that has to come out mixed. Its value is taken from the first selected trigger, where the
    // bit is off.
    auto category2 = widgetOf<ObjectPropertyToggle>(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY2);
    ASSERT_NE(category2, nullptr);
    EXPECT_EQ(category2->status, ObjectProperty::kStatusMixed);
    EXPECT_FALSE(category2->value) << "the reference member's";
    EXPECT_FALSE(category2->defaultValue);
    // Area trigger categories sit on page 10, while the types of the hit trigger's second side,
    // asked for above, are on page 12.
    EXPECT_EQ(category2->groupId, 10);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY0), ObjectProperty::kStatusCommon);

    BaseObject* x = crate();
    BaseObject* y = crate();
    a.getFilter().setInstances(ObjectGroup::TargetList{});
    setTargets(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES, {x, y, x});
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES), (std::vector<BaseObject*>{x, y}))
        << "an object named twice is held once";
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES), ObjectProperty::kStatusCommon);
    select(m_group, {second});
    // The same two objects in reverse order, written to the second trigger alone. The status
    // compares lists element by element, so equal contents in another order count as mixed.
    setTargets(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES, {y, x});
    select(m_group, {first, second});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES), ObjectProperty::kStatusMixed);

    // Two objects of one kind keep the kind once, with the later as its example.
    BaseObject* hit = trigger(librarytypes::kTriggerHit);
    select(m_group, {hit});
    BaseObject* lamp = kind(librarytypes::kFixedLamp);
    BaseObject* otherLamp = object(librarytypes::kFixedLamp, Vec3());
    // Sharing one library entry is what makes the two lamps the same kind for the type list.
    dataOf(otherLamp).entry = dataOf(lamp).entry;
    setTargets(OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES, {lamp, otherLamp});
    EXPECT_EQ(triggerOf<TriggerHit>(hit).getSide(1).getTypes().getCount(), 1);
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES), (std::vector<BaseObject*>{otherLamp}));
    // The list type has two values: 5 comes down to 1 and -3 goes up to 0.
    for (const auto& [in, stored] : {std::pair{5, 1u}, {-3, 0u}}) {
        set(OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_LIST_TYPE, static_cast<float>(in));
        EXPECT_EQ(triggerOf<TriggerHit>(hit).getSide(0).getListType(), stored) << in;
    }
}

// Goes through three kinds of row in turn: tolerances with bounds that depend on the trigger,
// outputs that link to listeners, and target lists of events.
TEST_F(TriggerProperties, TolerancesOutputsAndEventTargets)
{
    BaseObject* area = trigger(librarytypes::kTriggerBox);
    BaseObject* hit = trigger(librarytypes::kTriggerHit);
    // Both triggers share the lower bound of 1, so 0.5 gives 1, but an area stops at 100 and a hit
    // trigger at 600. That is why 250 becomes 100 for the one and stays 250 for the other.
    // Fractions are cut, and NaN ends at the maximum.
    const struct {
        BaseObject* made;
        int32_t id;
        float in;
        uint32_t stored;
    } tolerances[] = {
        {area, OBJECT_PROPERTY_ID_AREA_TRIGGER_TOLERANCE, 0.5f, 1},
        {area, OBJECT_PROPERTY_ID_AREA_TRIGGER_TOLERANCE, 37.9f, 37},
        {area, OBJECT_PROPERTY_ID_AREA_TRIGGER_TOLERANCE, 250.0f, 100},
        {hit, OBJECT_PROPERTY_ID_HIT_TRIGGER_TOLERANCE, 250.0f, 250},
        {hit, OBJECT_PROPERTY_ID_HIT_TRIGGER_TOLERANCE, 700.0f, 600},
        {hit, OBJECT_PROPERTY_ID_HIT_TRIGGER_TOLERANCE, kNaN, 600},
    };
    for (const auto& t : tolerances) {
        select(m_group, {t.made});
        set(t.id, t.in);
        // ContactTrigger is the interface the area and the hit trigger have in common, so one line
        // reads the tolerance of both.
        EXPECT_EQ(triggerOf<ContactTrigger>(t.made).getTolerance(), t.stored) << t.id << " given " << t.in;
    }

    // Outputs: the object of the listener on each slot; an empty slot against a wired one is mixed.
    BaseObject* listener = event(librarytypes::kEventVisibility);
    BaseObject* second = trigger(librarytypes::kTriggerBox);
    select(m_group, {area, second});
    // Three objects are sent, but a slot links to one listener, so the first is taken and the two
    // crates are ignored. The row writes to both selected triggers.
    setTargets(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET, {listener, crate(), crate()});
    // The leave row works on output slot 2. The slot holds the listener, and the picker translates
    // that back to the object it belongs to.
    EXPECT_EQ(triggerOf<TriggerArea>(area).getOutput(2), m_triggers->findListener(listener));
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET), (std::vector<BaseObject*>{listener}));
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET), ObjectProperty::kStatusCommon);
    auto leave = widgetOf<ObjectPropertyObjectPicker>(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET);
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->groupId, 13);
    select(m_group, {second});
    setTargets(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET, {crate()});
    EXPECT_EQ(triggerOf<TriggerArea>(second).getOutput(2), nullptr) << "an object without a listener empties it";
    select(m_group, {area, second});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET), ObjectProperty::kStatusMixed);

    // Event targets: order matters for the status, a repeated object is kept once, and an empty
    // list puts a variation event back to its first variation.
    BaseObject* p = crate();
    BaseObject* q = crate();
    BaseObject* one = event(librarytypes::kEventVisibility);
    BaseObject* two = event(librarytypes::kEventVisibility);
    select(m_group, {one});
    setTargets(OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS, {p, q, p});
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS), (std::vector<BaseObject*>{p, q}));
    select(m_group, {two});
    setTargets(OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS, {q, p});
    select(m_group, {one, two});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS), ObjectProperty::kStatusMixed);
    // The variation is set away from its first value, and a target is added, so that both resets
    // below are visible.
    BaseObject* variation = event(librarytypes::kEventVariation);
    eventOf<EventVariation>(variation).setVariation(4);
    eventOf<EventVariation>(variation).addTarget(p);
    // The visibility event is selected too, although the id belongs to variation events. The
    // setter clears the targets of both, so it goes by the selection and not by the type of event.
    select(m_group, {variation, one});
    setTargets(OBJECT_PROPERTY_ID_VARIATION_EVENT_TARGETS, {});
    // Variations count from 1, so the first one is 1 and not 0.
    EXPECT_EQ(eventOf<EventVariation>(variation).getVariation(), 1u);
    EXPECT_TRUE(eventOf<Event>(variation).getTargets().isEmpty());
    EXPECT_TRUE(eventOf<Event>(one).getTargets().isEmpty());

    // Only the enabled state has a label key. For the other one callers get a null pointer and
    // have to cope with it.
    EXPECT_STREQ(EventTargetRows::stateLabelKey(true), "EP_TRIGGER_ENABLED");
    EXPECT_EQ(EventTargetRows::stateLabelKey(false), nullptr);
}

// Guards two things that can drift apart: what a node's constructor sets and what the row's
// builder names as the default.
TEST_F(TriggerProperties, FreshNodesShowTheirDefaults)
{
    // Type and flags together tell kind() what to make. Value and default are listed separately
    // although they agree in every row, so a change to one side alone is caught. For tabs both
    // numbers are indices.
    const struct {
        uint32_t type;
        uint32_t flags;
        int32_t id;
        int32_t value;
        int32_t defaultValue;
    } rows[] = {
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, 0, 0},
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, 60, 60},
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_IN_CHECKPOINT_RESTART,
         1, 1},
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_WHEN_ENABLED, 0, 0},
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_DISABLE_AFTER_N_IMPULSES, 0,
         0},
        {librarytypes::kTriggerInterval, kFlagTrigger, OBJECT_PROPERTY_ID_STATE, 1, 1},
        {librarytypes::kFilterImpulseDelay, kFlagFilter, OBJECT_PROPERTY_ID_IMPULSE_DELAY_FILTER_TICKS, 60, 60},
        {librarytypes::kFilterImpulseDelay, kFlagFilter, OBJECT_PROPERTY_ID_IMPULSE_DELAY_RESET_IN_CHECKPOINT, 1, 1},
        {librarytypes::kEventFire, kFlagEvent, OBJECT_PROPERTY_ID_FIRE_EVENT_TYPE, 0, 0},
        {librarytypes::kEventFire, kFlagEvent, OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT, 0, 0},
        {librarytypes::kEventFire, kFlagEvent, OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_RIDER, 1, 1},
        {librarytypes::kEventFire, kFlagEvent, OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_BIKE, 1, 1},
        {librarytypes::kEventEffect, kFlagEvent, OBJECT_PROPERTY_ID_EFFECT_EVENT_TYPE, 1, 1},
        {librarytypes::kEventEffect, kFlagEvent, OBJECT_PROPERTY_ID_EFFECT_EVENT_RESET_IN_CHECKPOINT, 1, 1},
        {librarytypes::kEventDeveloper, kFlagEvent, OBJECT_PROPERTY_ID_EVENT_DEVELOPER_ID, 0, 0},
        {librarytypes::kEventVisibility, kFlagEvent, OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TYPE, 0, 0},
        {librarytypes::kEventPhysics, kFlagEvent, OBJECT_PROPERTY_ID_PHYSICS_EVENT_TYPE, 1, 1},
        {librarytypes::kEventState, kFlagEvent, OBJECT_PROPERTY_ID_STATE_EVENT_TYPE, 0, 0},
        {librarytypes::kEventLight, kFlagEvent, OBJECT_PROPERTY_ID_LIGHT_EVENT_TYPE, 1, 1},
        {librarytypes::kEventLight, kFlagEvent, OBJECT_PROPERTY_ID_LIGHT_EVENT_CHANGE_COLOR, 0, 0},
        {librarytypes::kEventPlayerState, kFlagEvent, OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE, 1, 1},
        {librarytypes::kEventPlayerState, kFlagEvent, OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_RESET, 1, 1},
        {librarytypes::kEventObjectTransform, kFlagEvent,
         OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_SET, 0, 0},
        {librarytypes::kEventObjectTransform, kFlagEvent,
         OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION_LOCAL, 1, 1},
        {librarytypes::kEventSetValue, kFlagEvent, OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE, 0, 0},
        {librarytypes::kEventSetPermanentVariable, kFlagEvent,
         OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_SIZE, 0, 0},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_SHAPE, 0, 0},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_SCALE, 100, 100},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_TOLERANCE, 1, 1},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_DISABLE_AFTER_HIT, 1, 1},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_RESET_IN_CHECKPOINT, 1, 1},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY0, 1, 1},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY1, 1, 1},
        {librarytypes::kTriggerBox, kFlagTrigger, OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY5, 0, 0},
        {librarytypes::kTriggerHit, kFlagTrigger, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_CATEGORY1, 1, 1},
        {librarytypes::kTriggerHit, kFlagTrigger, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_CATEGORY0, 0, 0},
        {librarytypes::kTriggerHit, kFlagTrigger, OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_LIST_TYPE, 0, 0},
        {librarytypes::kTriggerHit, kFlagTrigger, OBJECT_PROPERTY_ID_HIT_TRIGGER_TOLERANCE, 1, 1},
        {librarytypes::kTriggerHit, kFlagTrigger, OBJECT_PROPERTY_ID_HIT_TRIGGER_RESET_IN_CHECKPOINT, 1, 1},
        {librarytypes::kTriggerPlayerState, kFlagTrigger, OBJECT_PROPERTY_ID_PLAYER_STATE_TRIGGER_TYPE, 0, 0},
    };
    // A new object is made for every row, so no value written or read for one row can affect the
    // next.
    for (const auto& row : rows) {
        select(m_group, {kind(row.type, {}, row.flags)});
        std::unique_ptr<ObjectProperty> made(ObjectPropertyRegistry::findBuilder(row.id)(m_group, row.id));
        ASSERT_NE(made, nullptr) << row.id;
        // With a single object selected there is nothing to differ from, so the status has to be
        // common.
        EXPECT_EQ(made->status, ObjectProperty::kStatusCommon) << row.id;
        // Rows are sorted by their id, which means that renumbering the ids would also reorder the
        // menu.
        EXPECT_EQ(made->sortKey, row.id);
        EXPECT_EQ(valueAndDefault(row.id), std::make_pair(row.value, row.defaultValue)) << row.id;
    }
}

// Follows glue objects through gluing, merging, ungluing and overflow. Each step starts from the
// selection the last one left, so the order of the blocks matters.
TEST_F(TriggerProperties, GluingTakesTheHalfRuleMergesGroupsAndFreesWhatAFullGroupLeaves)
{
    // The selection is still empty here, and an empty selection gets the glue label.
    EXPECT_EQ(GlueImpulseRows::glueButtonKey(m_group), std::string("EP_GLUE_OBJECTS"));
    // The expected results fit a half rounded down: for 3 objects 3 / 2 is 1, so a single dynamic
    // one is enough, while for 4 objects the half is 2 and one is too few.
    const struct {
        int objects;
        int physics;
        bool on;
    } halves[] = {{4, 2, true}, {3, 1, true}, {4, 1, false}};
    for (const auto& h : halves) {
        m_group.clear();
        for (int i = 0; i < h.objects; ++i) {
            BaseObject* made = crate(Vec3(float(i), 0, 0));
            // Overwrites all flags, so exactly the first h.physics crates are dynamic and no
            // default flag can tip the balance.
            dataOf(made).flags = i < h.physics ? TrackObjectData::FlagDynamic : 0;
            m_group.addObject(made);
        }
        set(OBJECT_PROPERTY_ID_GLUE_GROUP, 1.0f);
        // Gluing replaces the selected objects with the new glue object, which is why the test can
        // fetch it as the first member.
        ASSERT_EQ(m_group.getCount(), 1);
        BaseObject* glue = m_group.getFirstMember();
        GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getMemberCount(), h.objects);
        EXPECT_EQ((dataOf(glue).flags & TrackObjectData::FlagDynamic) != 0, h.on) << h.objects << "/" << h.physics;
        EXPECT_TRUE(m_group.isSingleGlueGroupObject());
        EXPECT_EQ(GlueImpulseRows::glueButtonKey(m_group), std::string("EP_UNGLUE_OBJECTS"));
    }

    // Two glue groups merge under one new glue object; both old ones go.
    BaseObject* firstGlue = m_group.getFirstMember();
    BaseObject* a = crate();
    BaseObject* b = crate();
    select(m_group, {a, b});
    set(OBJECT_PROPERTY_ID_GLUE_GROUP, 1.0f);
    BaseObject* secondGlue = m_group.getFirstMember();
    // Held by the test, so that the merged glue object cannot take the address of either.
    const kz::Ref<BaseObject> heldGlues[] = {kz::Ref<BaseObject>(firstGlue), kz::Ref<BaseObject>(secondGlue)};
    GlueGroupManager& glue = *m_track->getGlueGroupManager();
    // Taken as a baseline, because the glue groups of the earlier rounds are still on the track
    // and an absolute count would depend on them.
    const int32_t groups = glue.getGroups().getCount();
    select(m_group, {firstGlue, secondGlue});
    set(OBJECT_PROPERTY_ID_GLUE_GROUP, 1.0f);
    BaseObject* merged = m_group.getFirstMember();
    EXPECT_EQ(glue.findGroup(merged)->getMemberCount(), 6);
    // The members move directly under the new glue object. The old glue objects are not nested
    // inside it.
    EXPECT_EQ(a->getParent(), merged);
    EXPECT_EQ(glue.findGroup(firstGlue), nullptr);
    EXPECT_EQ(glue.findGroup(secondGlue), nullptr);
    EXPECT_EQ(glue.getGroups().getCount(), groups - 1) << "two went, one came";

    // Unglue: the glued objects become the group, free of any glue group.
    set(OBJECT_PROPERTY_ID_GLUE_GROUP, 0.0f);
    EXPECT_EQ(m_group.getCount(), 6);
    // Measured from the baseline before the merge: the merge took the count down by one, and
    // ungluing removes the merged group as well.
    EXPECT_EQ(glue.getGroups().getCount(), groups - 2);
    EXPECT_EQ(m_track->glueGroupOfMember(a), nullptr);
    EXPECT_NE(dataOf(a).sceneGroup, nullptr) << "back on the track as an active object";

    // A full group takes 500; the 100 past them, already out of their old group, stay free,
    // active track objects. A group holds 500 members at most: 600 objects come as two glue
    // objects, of 500 and of 100.
    std::vector<BaseObject*> many;
    BaseObject* holders[2] = {};
    for (int part = 0; part < 2; ++part) {
        m_group.clear();
        for (int i = 0; i < (part == 0 ? 500 : 100); ++i) {
            // Lays the crates out in rows of 30. The size is read before the crate is added, so
            // the 31st, at index 30, lands at x 0 and z 1.
            many.push_back(crate(Vec3(float(many.size() % 30), 0, float(many.size() / 30))));
            m_group.addObject(many.back());
        }
        set(OBJECT_PROPERTY_ID_GLUE_GROUP, 1.0f);
        holders[part] = m_group.getFirstMember();
    }
    select(m_group, {holders[0], holders[1]});
    set(OBJECT_PROPERTY_ID_GLUE_GROUP, 1.0f);
    GlueGroup* full = glue.findGroup(m_group.getFirstMember());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getMemberCount(), 500);
    int freeObjects = 0;
    for (BaseObject* made : many) {
        // Counts by parent and makes no assumption about which 100 objects are left over, as long
        // as every one of them is free and active.
        if (made->getParent() == full->getBody())
            continue;
        ++freeObjects;
        EXPECT_EQ(m_track->glueGroupOfMember(made), nullptr);
        EXPECT_NE(dataOf(made).sceneGroup, nullptr) << "active on the track";
    }
    EXPECT_EQ(freeObjects, 100);
}

// Links run both ways: a sender knows its outputs and a listener knows its senders. The test
// checks both ends after wiring and after clearing.
TEST_F(TriggerProperties, ImpulseTargetsWireTheFirstObjectAndTheSplitterItsFirstEight)
{
    BaseObject* sender = event(librarytypes::kEventVisibility);
    std::vector<BaseObject*> listeners;
    for (int i = 0; i < 10; ++i)
        listeners.push_back(event(librarytypes::kEventVisibility));
    select(m_group, {sender});
    setTargets(OBJECT_PROPERTY_ID_IMPULSE_TARGET, {listeners[0], listeners[1], listeners[2]});
    const ImpulseSender* out = m_triggers->findSender(sender);
    EXPECT_EQ(out->getOutput(0), m_triggers->findListener(listeners[0]));
    // Counting the links proves that the second and third listener did not end up on some other
    // slot.
    EXPECT_EQ(out->countLinkedOutputs(), 1u);
    EXPECT_TRUE(m_triggers->findListener(listeners[0])->hasSender(m_triggers->findSender(sender)));
    // A crate has no listener, so sending one unlinks the slot. The old listener has to forget the
    // sender as well, or it would keep a link to a node that no longer feeds it.
    setTargets(OBJECT_PROPERTY_ID_IMPULSE_TARGET, {crate()});
    EXPECT_EQ(out->getOutput(0), nullptr);
    EXPECT_FALSE(m_triggers->findListener(listeners[0])->hasSender(m_triggers->findSender(sender)));

    BaseObject* splitter = filter(librarytypes::kFilterImpulseSplitter);
    select(m_group, {splitter});
    // Filled by hand because setTargets takes an initializer_list, which cannot be made from a
    // vector at run time.
    ObjectGroup::TargetList ten(2);
    for (BaseObject* listener : listeners)
        ten.pushBack(listener);
    ObjectPropertyRegistry::findObjectListSetter(OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS)(
        m_group, OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, ten);
    const Filter& split = filterOf<Filter>(splitter);
    // The splitter has eight outputs, filled in list order, so the listeners at indices 8 and 9
    // are dropped.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(split.getOutput(i), m_triggers->findListener(listeners[i])) << i;
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS),
              std::vector<BaseObject*>(listeners.begin(), listeners.begin() + 8));
    // A shorter list replaces the whole wiring. Outputs 0 and 1 take the new listeners, and
    // outputs 2 to 7 are emptied instead of keeping the old ones.
    setTargets(OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, {listeners[9], listeners[8]});
    EXPECT_EQ(split.getOutput(0), m_triggers->findListener(listeners[9]));
    EXPECT_EQ(split.getOutput(1), m_triggers->findListener(listeners[8]));
    for (uint32_t i = 2; i < 8; ++i)
        EXPECT_EQ(split.getOutput(i), nullptr) << i;
    EXPECT_FALSE(m_triggers->findListener(listeners[2])->hasSender(m_triggers->findSender(splitter)));
}

// Builds three driving lines with a checkpoint on them, then switches the markers on, on again,
// off, and finally on without a library.
TEST_F(TriggerProperties, CustomSpawnPlacesOneMarkerAboveEachLineAndRemovesThemAgain)
{
    DrivingLineSet& set3 = m_track->getDrivingLines();
    // The line count comes first, then the points, then update(), and only after that is the
    // checkpoint placed on the lines.
    set3.setLineCount(3);
    zvtest::addLinePoints(set3, {zvtest::Vec2(0, 0), zvtest::Vec2(500, 0), zvtest::Vec2(1000, 0)});
    set3.update();
    BaseObject* made = kind(Track::kTypeCheckpointMiddle, {}, Track::kCheckpointGroup);
    // x 300 lies between the first two points at 0 and 500, so the lines do pass the checkpoint.
    // The matrix is refreshed before the placement that follows.
    made->setPosition(Vec3(300, 0, 0));
    made->updateTransformMatrix();
    Checkpoint& checkpoint = *m_track->findCheckpoint(made);
    m_track->placeCheckpoint(checkpoint, nullptr, Track::kPlaceAll, false);
    select(m_group, {made});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN), 0);
    // Selecting the markers makes sense only while there are some, so this row follows the state
    // of the switch.
    EXPECT_EQ(supportOf(made)[OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT], ObjectPropertySupport::Unsupported);

    // The lines' points before: the placement afterwards takes the markers' height as the floor.
    std::vector<Vec3> points;
    for (int i = 0; i < 3; ++i)
        points.push_back(checkpoint.getLinePosition(i, true));
    set(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN, 1.0f);
    std::vector<BaseObject*> markers;
    for (int i = 0; i < 3; ++i) {
        BaseObject* marker = checkpoint.m_lineMarker[i];
        ASSERT_NE(marker, nullptr) << i;
        markers.push_back(marker);
        // A marker stands 5 units above the point of its line. The horizontal check is looser,
        // half a unit.
        EXPECT_NEAR(marker->getPosition().y, points[size_t(i)].y + 5.0f, 1e-3f) << i;
        EXPECT_NEAR(marker->getPosition().x, points[size_t(i)].x, 0.5f) << i;
        EXPECT_EQ(m_track->findCheckpointOfMarker(marker), &checkpoint);
    }
    EXPECT_EQ(checkpoint.m_lineMarker[3], nullptr) << "a fourth line is not in use";
    // The checkpoint keeps the height of its first marker relative to itself. Switching the
    // markers off sets it back to 0.
    EXPECT_NEAR(checkpoint.m_heightOffset, markers[0]->getPosition().y - made->getPosition().y, 1e-4f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN), 1);
    EXPECT_EQ(supportOf(made)[OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT], ObjectPropertySupport::Supported);

    set(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(checkpoint.m_lineMarker[i], markers[static_cast<size_t>(i)]) << "on again creates nothing";

    set(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN, 0.0f);
    // Runs over the whole array, not just the three lines in use, so a marker left in a spare slot
    // would be noticed.
    for (const BaseObject* slot : checkpoint.m_lineMarker)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(checkpoint.m_heightOffset, 0.0f);
    EXPECT_EQ(supportOf(made)[OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT], ObjectPropertySupport::Unsupported);

    // Without the marker kind in the library the lines stay without markers.
    kz::unregisterService(kz::ServiceObjectCollection);
    set(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN, 1.0f);
    for (const BaseObject* slot : checkpoint.m_lineMarker)
        EXPECT_EQ(slot, nullptr);
    // Puts the service back as SetUp left it, since the destructor will unregister it once more.
    kz::registerService(&m_library, kz::ServiceObjectCollection);
}

// Sets a row that clamps next to rows that do not.
TEST_F(TriggerProperties, PivotTypeIsClampedAndPermanentVariablesAreTruncatedUnbounded)
{
    BaseObject* glueObject = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glueObject);
    ASSERT_NE(group, nullptr);
    select(m_group, {glueObject});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GLUE_PIVOT_TYPE), 0);
    set(OBJECT_PROPERTY_ID_GLUE_PIVOT_TYPE, 7.0f);
    // There are three pivot types, 0 to 2: 7 ends at the last one, fixed, and -4 at the first, the
    // centre of mass.
    EXPECT_EQ(group->getMode(), GlueGroup::ModeFixed);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GLUE_PIVOT_TYPE), 2);
    set(OBJECT_PROPERTY_ID_GLUE_PIVOT_TYPE, -4.0f);
    EXPECT_EQ(group->getMode(), GlueGroup::ModeCentreOfMass);

    BaseObject* made = event(librarytypes::kEventSetPermanentVariable);
    auto& node = eventOf<EventSetPermanentVariable>(made);
    select(m_group, {made});
    // Cuts toward zero, so -2.5 gives -2, and applies no bound: 2e7 is stored whole although the
    // scroller for the same row ends at 15000000, as checked below.
    for (const auto& [in, stored] : {std::pair{3.9f, 3}, {-2.5f, -2}, {2e7f, 20000000}}) {
        set(OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_VARIABLE_INDEX, in);
        EXPECT_EQ(node.variableIndex, stored) << in;
    }
    // Steps through consecutive ids, so the permanent variable rows have to stay next to one
    // another. Of these, the sub variable size alone is marked as having a data source.
    for (int32_t id = OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_VARIABLE_INDEX;
         id <= OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_VALUE; ++id) {
        auto scroller = widgetOf<ObjectPropertyValueScroller<int32_t>>(id);
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(scroller->datasource, id == OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_SIZE) << id;
        EXPECT_EQ(scroller->max, 15000000);
    }
}

// A row may be supported or not depending on another value of the same object. The test changes
// the controlling value, either on the node or through its row, and asks for the support again.
TEST_F(TriggerProperties, SupportFollowsTheControllingValues)
{
    BaseObject* transform = event(librarytypes::kEventObjectTransform);
    auto& move = eventOf<EventObjectTransform>(transform);
    // The states are a snapshot indexed by property id, so they have to be fetched again after the
    // node changes.
    auto states = supportOf(transform);
    for (int32_t id : {119, 120, 121, 122, 124, 126, 127, 128})
        EXPECT_EQ(states[id], ObjectPropertySupport::Supported) << id;
    EXPECT_EQ(states[125], ObjectPropertySupport::Unsupported) << "turns in local axes are added";
    // Written straight to the node, which shows that support is worked out from its present values
    // and does not depend on a setter having run.
    move.transformPosition = false;
    move.rotationLocal = false;
    states = supportOf(transform);
    for (int32_t id : {119, 120, 121, 122})
        EXPECT_EQ(states[id], ObjectPropertySupport::Unsupported) << id;
    // Local rotation, on in a new event, is what blocked this row. With it off the row opens, and
    // switching rotation off altogether then closes 126.
    EXPECT_EQ(states[125], ObjectPropertySupport::Supported);
    move.transformRotation = false;
    EXPECT_EQ(supportOf(transform)[126], ObjectPropertySupport::Unsupported);

    BaseObject* player = event(librarytypes::kEventPlayerState);
    // A new player state event has type 1, which takes no value. The driving line type does, so
    // changing the type opens the row.
    EXPECT_EQ(supportOf(player)[OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE], ObjectPropertySupport::Unsupported);
    eventOf<EventPlayerState>(player).setType(EventPlayerState::kTypeResetToDrivingLine);
    EXPECT_EQ(supportOf(player)[OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE], ObjectPropertySupport::Supported);
    EXPECT_EQ(supportOf(player)[OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_RESET], ObjectPropertySupport::Supported);

    BaseObject* fire = event(librarytypes::kEventFire);
    // The amount belongs to fire type 3. At the initial type 0 it has no use, so its row stays
    // closed.
    EXPECT_EQ(supportOf(fire)[OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT], ObjectPropertySupport::Unsupported);
    select(m_group, {fire});
    set(OBJECT_PROPERTY_ID_FIRE_EVENT_TYPE, 3.0f);
    EXPECT_EQ(supportOf(fire)[OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT], ObjectPropertySupport::Supported);

    BaseObject* light = event(librarytypes::kEventLight);
    select(m_group, {light});
    set(OBJECT_PROPERTY_ID_LIGHT_EVENT_CHANGE_COLOR, 1.0f);
    // The colour row depends on the change colour switch, which is off in a new light event and
    // was turned on just above.
    EXPECT_EQ(supportOf(light)[OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR], ObjectPropertySupport::Supported);
    BaseObject* otherLight = event(librarytypes::kEventLight);
    // Red, green and blue are equal and alpha is 1 against 0.5, so a comparison that left out
    // alpha would wrongly report a common colour.
    eventOf<EventLight>(light).setLightColor(kz::Color(1, 0, 0, 1));
    eventOf<EventLight>(otherLight).setLightColor(kz::Color(1, 0, 0, 0.5f));
    select(m_group, {light, otherLight});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR), ObjectProperty::kStatusMixed) << "alpha alone differs";
}

} // namespace trigger_properties_test
