/*
 * Tests the editor property rows of filters, data sources and triggers from both ends. A value
 * goes through the registry to the setter of a row, then is read back from the node itself and
 * from a freshly built widget. The fixture installs a trigger system whose data sources count
 * their updates, makes the nodes, and keeps the selection in one group that setters and widget
 * builders act on, so a test must select before it sets or shows. The registry, the seed clock and
 * the update counter are static state that outlives a test, so they are set up or zeroed again
 * where they matter.
 */
#include "Source/gameplay/Editor/Properties/tCurveRandomRows.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/Events/tEventVisibility.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "Source/gameplay/logic/tFilterGameCondition.h"
#include "Source/gameplay/logic/tFilterGeneric.h"
#include "Source/gameplay/logic/tFilterImpulseCounter.h"
#include "Source/gameplay/logic/tFilterPlayerCondition.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace data_source_properties_test {

using kz::BaseObject;
using namespace TriggerSystem;

// NaN fails every ordered comparison, so the limit it ends at depends on how a row clamps. The
// cases below pin this down: a comparison value becomes the maximum, 15000000, while a counter
// minimum becomes 1 and a wait becomes 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Library types of the nodes (definition flags: trigger 0x2, data source 0x8, filter 0x20; a
// controller button is a trigger of flag 0x4000 whose type names its button).
constexpr uint32_t kButtonA = 0x1114E6CDu;
constexpr uint32_t kFlagControllerButton = 0x4000;

// How often data sources re-evaluated after an edit.
int g_updates = 0;

// Adds counting to a node class without changing its type for the readers: a Counting<Node> is
// still a Node, so it can be read as one. The inherited constructors let the factory build it from
// the object alone.
template <class Node>
class Counting : public Node {
public:
    using Node::Node;
    // Counts the call, then runs the node's own update, so the node still evaluates as usual. The
    // counter is shared by the whole program, so an update of another counted node would show up
    // in it too.
    void propagate() override
    {
        ++g_updates;
        Node::propagate();
    }
};

// A trigger system whose data sources count their updates.
class CountingManager : public TriggerSystemManager {
public:
    using TriggerSystemManager::TriggerSystemManager;

protected:
    // Replaces the factory step of the manager, so nodes made in the normal way come out as
    // counting ones. A new data source kind needs a case here before a test can rely on its update
    // count.
    DataSource* createDataSource(int32_t kind, BaseObject* object) override
    {
        switch (kind) {
        case DataSourceKindOperation:
            return new Counting<DataSourceOperation>(object);
        case DataSourceKindDistance:
            return new Counting<DataSourceDistance>(object);
        case DataSourceKindSingleOperation:
            return new Counting<DataSourceSingleOperation>(object);
        case DataSourceKindCurve:
            return new Counting<DataSourceCurve>(object);
        case DataSourceKindObjectInfo:
            return new Counting<DataSourceObjectInfo>(object);
        case DataSourceKindNOperation:
            return new Counting<DataSourceNOperation>(object);
        case DataSourceKindVariable:
            return new Counting<DataSourceVariable>(object);
        case DataSourceKindRandom:
            return new Counting<DataSourceRandom>(object);
        // Kinds not listed are still created by the base manager, but their updates leave
        // g_updates untouched.
        default:
            return TriggerSystemManager::createDataSource(kind, object);
        }
    }
};

// A constant clock makes the default seed repeatable: the controller row test calls it again to
// work out the number the widget must have drawn.
uint64_t fixedClock()
{
    return 123456789u;
}

// One case of a row: the value sent to its setter, what the node then holds and what the widget
// shows (a tab its item index).
struct RowCase {
    // Printed when a check fails, as the table loop gives no other hint of which case it was.
    const char* what;
    int32_t id;
    // A float for integer, tab and toggle rows as well, since that is what applyDataSourceValue
    // takes. This lets a case send NaN, a fraction or a number too large for 32 bits to an integer
    // setting.
    float in;
    // Separate from what is shown, because the two can differ: 2.75 sent to a comparison value is
    // stored as 2.75 and shown as 2.
    float stored;
    int32_t shows;
};

// The rows over a headless track with one node of each kind.
class DataSourceProperties : public zvtest::PropertyKindsTrack {
protected:
    // The order matters. The base makes the track and game first, then the counting manager must
    // be in place before the first node is made, or the data sources would not be counted.
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        // The game holds a plain pointer, so it is cleared before the assignment to m_triggers
        // destroys the manager held there. It is set again once the new manager exists.
        m_game->game->m_pTriggerSystemManager = nullptr;
        m_triggers = std::make_unique<CountingManager>(*m_track);
        m_game->game->m_pTriggerSystemManager = m_triggers.get();
        // The registry is static, so it is emptied first and each test starts from one full
        // registration, whatever ran before.
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
        // Must be set before a widget of the manual seed is built, since its default is drawn from
        // this clock.
        CurveRandomRows::setSeedClock(fixedClock);
        m_generic = kind(librarytypes::kFilterGeneric, {}, kFlagFilter);
        m_gameCondition = kind(librarytypes::kFilterGameCondition, {}, kFlagFilter);
        m_playerCondition = kind(librarytypes::kFilterPlayerCondition, {}, kFlagFilter);
        m_counter = kind(librarytypes::kFilterImpulseCounter, {}, kFlagFilter);
        m_variable = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
        m_operation = kind(librarytypes::kDataSourceOperation, {}, kFlagDataSource);
        m_nOperation = kind(librarytypes::kDataSourceNOperation, {}, kFlagDataSource);
        m_distance = kind(librarytypes::kDataSourceDistance, {}, kFlagDataSource);
        m_objectInfo = kind(librarytypes::kDataSourceObjectInfo, {}, kFlagDataSource);
        m_singleOperation = kind(librarytypes::kDataSourceSingleOperation, {}, kFlagDataSource);
        m_curve = kind(librarytypes::kDataSourceCurve, {}, kFlagDataSource);
        m_random = kind(librarytypes::kDataSourceRandom, {}, kFlagDataSource);
        m_area = kind(librarytypes::kTriggerBox, {}, kFlagTrigger);
        // The button carries both flags: it is a trigger, and the second flag marks it as a
        // controller button, whose library type then names the button.
        m_button = kind(kButtonA, {}, kFlagTrigger | kFlagControllerButton);
    }
    // The clock hook and the registry would otherwise leak into later tests of the same program.
    // They are undone before the base takes the track down.
    void TearDown() override
    {
        CurveRandomRows::setSeedClock(nullptr);
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }

    // The value as a data source or the menu sends it: the float setter, else the integer one
    // with the value truncated.
    void set(int32_t id, float value) { ObjectPropertyRegistry::applyDataSourceValue(m_group, id, value); }
    // Sends a list to the picker setter of a row, for the nodes selected at that moment. Order and
    // duplicates are passed on as given, since the tests check how the setter treats them. A
    // missing setter ends this helper only; the calling test goes on with the failure recorded.
    void setTargets(int32_t id, std::initializer_list<BaseObject*> targets)
    {
        ObjectGroup::TargetList list(2);
        for (BaseObject* target : targets)
            list.pushBack(target);
        const auto setter = ObjectPropertyRegistry::findObjectListSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, list);
    }
    // Builds a new widget from the current selection on each call, so it reflects the node as it
    // is now; a widget kept from before an edit does not stand for the new state. The caller owns
    // it. Without a builder the result is null and the test is marked failed.
    std::unique_ptr<ObjectProperty> widget(int32_t id)
    {
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_NE(builder, nullptr) << id;
        return std::unique_ptr<ObjectProperty>(builder != nullptr ? builder(m_group, id) : nullptr);
    }
    // What the widget shows: a toggle 0 or 1, a tab its item index, a number its value.
    int32_t shown(int32_t id)
    {
        // The widget is owned here for the whole function, so the plain pointers from the casts
        // below stay valid until the number has been copied out.
        const std::unique_ptr<ObjectProperty> made = widget(id);
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->value ? 1 : 0;
        // This is the index of the item and not its id. The two differ where a tab orders its
        // items differently from the setting: distance measure 1 is shown as item 2.
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->value;
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return scroller->value;
        if (auto* ticks = dynamic_cast<ObjectPropertyTicks*>(made.get()))
            return ticks->value;
        // Reached for a widget type not handled above and also for a null widget, as each cast
        // then gives null. INT32_MIN is a value that no case expects, so the comparison fails as
        // well.
        ADD_FAILURE() << "no number widget for " << id;
        return INT32_MIN;
    }
    // What a picker row shows for the selection. The vector is returned by value because the
    // picker that holds it is destroyed on return.
    std::vector<BaseObject*> picked(int32_t id)
    {
        const std::unique_ptr<ObjectProperty> made = widget(id);
        auto* picker = dynamic_cast<ObjectPropertyObjectPicker*>(made.get());
        EXPECT_NE(picker, nullptr) << id;
        return picker != nullptr ? picker->objects : std::vector<BaseObject*>{};
    }

    // The node setting a row writes, as a float.
    float stored(int32_t id)
    {
        // Reads the getters of the node directly and not through the registry, so a setter and a
        // widget that share the same mistake cannot hide it. Each row id used in a RowCase table
        // needs a case here.
        switch (id) {
        case OBJECT_PROPERTY_ID_FILTER_GENERIC_TYPE:
            return float(filterOf<FilterGeneric>(m_generic).getComparison());
        case OBJECT_PROPERTY_ID_COMPARISON_VALUE1:
        case OBJECT_PROPERTY_ID_COMPARISON_VALUE2:
            // The row id doubles as the index: VALUE1 gives 0 and VALUE2 gives 1. This holds only
            // while the two ids follow each other.
            return filterOf<FilterGeneric>(m_generic).getValue(id - OBJECT_PROPERTY_ID_COMPARISON_VALUE1);
        case OBJECT_PROPERTY_ID_FILTER_GAME_CONDITION_TYPE:
            return float(filterOf<FilterGameCondition>(m_gameCondition).getCondition());
        case OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE:
            return float(filterOf<FilterPlayerCondition>(m_playerCondition).getCondition());
        case OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO:
            return float(filterOf<FilterImpulseCounter>(m_counter).getMin());
        case OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MAX_IMPULSES_FROM:
            return float(filterOf<FilterImpulseCounter>(m_counter).getMax());
        case OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS:
            return float(filterOf<FilterImpulseCounter>(m_counter).getWaitTicks());
        case OBJECT_PROPERTY_ID_OPERATION_TYPE:
            return float(sourceOf<DataSourceOperation>(m_operation).getOperator());
        case OBJECT_PROPERTY_ID_OPERATION_VALUE1:
        case OBJECT_PROPERTY_ID_OPERATION_VALUE2:
            // Same indexing as for the comparison values: the distance from the VALUE1 id picks
            // operand 0 or 1.
            return sourceOf<DataSourceOperation>(m_operation).getOperand(id - OBJECT_PROPERTY_ID_OPERATION_VALUE1);
        case OBJECT_PROPERTY_ID_NOPERATION_TYPE:
            return float(sourceOf<DataSourceNOperation>(m_nOperation).getOperator());
        case OBJECT_PROPERTY_ID_VARIABLE_VALUE:
            // The target is the value the row writes, so it is compared without any interpolation
            // coming into it.
            return sourceOf<DataSourceVariable>(m_variable).getTargetValue();
        case OBJECT_PROPERTY_ID_VARIABLE_RESET_IN_CHECKPOINT_RESTART:
            return sourceOf<DataSourceVariable>(m_variable).getResetInCheckpointRestart() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATE:
            return sourceOf<DataSourceVariable>(m_variable).getInterpolate() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE:
            return float(sourceOf<DataSourceVariable>(m_variable).getInterpolationType());
        case OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED:
            // Held as a fraction of one while the row works in percent, so 10 sent to the row
            // reads back here as 0.1.
            return sourceOf<DataSourceVariable>(m_variable).getInterpolationSpeed();
        case OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_STEP:
            return sourceOf<DataSourceVariable>(m_variable).getInterpolationStep();
        case OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_MAX_STEP:
            return sourceOf<DataSourceVariable>(m_variable).getInterpolationMaxStep();
        case OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE:
            return float(sourceOf<DataSourceDistance>(m_distance).getMeasure());
        case OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE:
            return float(sourceOf<DataSourceObjectInfo>(m_objectInfo).getQuantity());
        case OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE:
            return float(sourceOf<DataSourceSingleOperation>(m_singleOperation).getOperator());
        case OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE:
            return sourceOf<DataSourceSingleOperation>(m_singleOperation).getOperand();
        case OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE:
            return float(triggerOf<TriggerArea>(m_area).getListType());
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED:
            return sourceOf<DataSourceCurve>(m_curve).isRunning() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE:
            return float(sourceOf<DataSourceCurve>(m_curve).getType());
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MIN:
            return sourceOf<DataSourceCurve>(m_curve).getMinimum();
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MAX:
            return sourceOf<DataSourceCurve>(m_curve).getMaximum();
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION:
            return float(sourceOf<DataSourceCurve>(m_curve).getDuration());
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_START_POS_TICKS:
            return float(sourceOf<DataSourceCurve>(m_curve).getStartPosition());
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_LOOPING:
            return sourceOf<DataSourceCurve>(m_curve).getLooping() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_INVERT_SECOND_HALF:
            return sourceOf<DataSourceCurve>(m_curve).getInvertSecondHalf() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_WHEN_DISABLED:
            return sourceOf<DataSourceCurve>(m_curve).getResetWhenDisabled() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_IN_CHECKPOINT_RESTART:
            return sourceOf<DataSourceCurve>(m_curve).getResetInCheckpointRestart() ? 1.0f : 0.0f;
        case OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY:
            // The conversion to float loses nothing in the cases used: the largest seed, 15000000,
            // is below 2^24 = 16777216, up to which a float holds every whole number.
            return float(sourceOf<DataSourceRandom>(m_random).getSeed());
        case OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MIN:
            return sourceOf<DataSourceRandom>(m_random).getMinimum();
        case OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MAX:
            return sourceOf<DataSourceRandom>(m_random).getMaximum();
        case OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL:
            return float(sourceOf<DataSourceRandom>(m_random).getInterval());
        case OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_CONTROLLER_INDEX:
            return float(triggerOf<TriggerGameControllerButton>(m_button).getControllerIndex());
        case OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_STATE:
            return float(triggerOf<TriggerGameControllerButton>(m_button).getState());
        case OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_ACTIVATE_ON_DIAGONAL:
            return triggerOf<TriggerGameControllerButton>(m_button).activateOnDiagonal ? 1.0f : 0.0f;
        default:
            // NaN as the result makes the EXPECT_NEAR of the caller fail too, since it is near
            // nothing.
            ADD_FAILURE() << "no stored setting for " << id;
            return kNaN;
        }
    }
    // The node whose row the id is.
    BaseObject* nodeOf(int32_t id)
    {
        // Depends on the order of the ids: the two condition rows lie between the generic type and
        // the second comparison value, so they are picked out first and the rest of the range goes
        // to the generic filter.
        if (id >= OBJECT_PROPERTY_ID_FILTER_GENERIC_TYPE && id <= OBJECT_PROPERTY_ID_COMPARISON_VALUE2)
            return id == OBJECT_PROPERTY_ID_FILTER_GAME_CONDITION_TYPE     ? m_gameCondition
                   : id == OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE ? m_playerCondition
                                                                           : m_generic;
        // The range tests here and below take the ids of one node to be contiguous. An id inserted
        // into a range is sent to that node without any failure from this function.
        if (id >= OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO &&
            id <= OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS)
            return m_counter;
        if (id >= OBJECT_PROPERTY_ID_OPERATION_TYPE && id <= OBJECT_PROPERTY_ID_OPERATION_VALUE2)
            return m_operation;
        if (id == OBJECT_PROPERTY_ID_NOPERATION_TYPE)
            return m_nOperation;
        if (id == OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE)
            return m_distance;
        if (id >= OBJECT_PROPERTY_ID_VARIABLE_VALUE && id <= OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_MAX_STEP)
            return m_variable;
        if (id == OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE)
            return m_objectInfo;
        if (id == OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE || id == OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE)
            return m_singleOperation;
        if (id == OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE)
            return m_area;
        if (id >= OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED &&
            id <= OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_IN_CHECKPOINT_RESTART)
            return m_curve;
        if (id >= OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY && id <= OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL)
            return m_random;
        // Whatever matched nothing above is taken for a controller button row. A new row of
        // another node needs its own branch, or its value is sent to the button.
        return m_button;
    }
    // Each case through the setter of its row, on its node alone.
    template <size_t N>
    void checkRows(const RowCase (&cases)[N])
    {
        // The cases run in table order and the nodes keep their state in between, so a later case
        // on the same node starts from what the earlier ones left.
        for (const RowCase& c : cases) {
            // With one node selected the widget has a single value to show, and the setter cannot
            // touch the other nodes.
            select(m_group, {nodeOf(c.id)});
            set(c.id, c.in);
            // The tolerance is relative: about 15 at 15000000 and 0.0000001 at 0.1. For an
            // expected 0 it is 0, so those cases must match exactly.
            EXPECT_NEAR(stored(c.id), c.stored, std::fabs(c.stored) * 1e-6f) << c.what;
            EXPECT_EQ(shown(c.id), c.shows) << c.what;
        }
    }
    // Moves the race time straight to a tick, which is how the curve test pauses and resumes at
    // chosen moments.
    void setTick(uint32_t tick) { TrackTestAccess::setRaceTicks(*m_track, tick); }

    // The current selection. select() fills it, and the setters and widget builders are handed it
    // on each call.
    ObjectGroup m_group;
    // The nodes are made in SetUp for every test and only pointed to from here; the fixture does
    // not delete them itself.
    BaseObject* m_generic = nullptr;
    BaseObject* m_gameCondition = nullptr;
    BaseObject* m_playerCondition = nullptr;
    BaseObject* m_counter = nullptr;
    BaseObject* m_variable = nullptr;
    BaseObject* m_operation = nullptr;
    BaseObject* m_nOperation = nullptr;
    BaseObject* m_distance = nullptr;
    BaseObject* m_objectInfo = nullptr;
    BaseObject* m_singleOperation = nullptr;
    BaseObject* m_curve = nullptr;
    BaseObject* m_random = nullptr;
    BaseObject* m_area = nullptr;
    BaseObject* m_button = nullptr;
};


// Filter rows limit a value to their range, but only the integer settings drop the fraction on
// storing; a comparison value keeps it and is cut just for display.
TEST_F(DataSourceProperties, FilterAndCounterRowsClampAndTruncate)
{
    // The 3e9 cases lie above the largest int32_t, 2147483647, so the limit has to be applied
    // while the value is still a float: converting first would be undefined. They must end at
    // 15000000 or 216000, and not at a negative number. The 216000 tick limit is an hour at 60
    // ticks a second, 60 * 60 * 60.
    const RowCase cases[] = {
        {"comparison shows truncated, keeps the fraction", OBJECT_PROPERTY_ID_COMPARISON_VALUE1, 2.75f, 2.75f, 2},
        {"negative comparison truncates toward zero", OBJECT_PROPERTY_ID_COMPARISON_VALUE2, -2.75f, -2.75f, -2},
        {"comparison beyond the limit", OBJECT_PROPERTY_ID_COMPARISON_VALUE1, 2e7f, 15e6f, 15000000},
        {"comparison NaN is the maximum", OBJECT_PROPERTY_ID_COMPARISON_VALUE2, kNaN, 15e6f, 15000000},
        {"comparison type past the last", OBJECT_PROPERTY_ID_FILTER_GENERIC_TYPE, 9.0f, 5.0f, 5},
        {"game condition 9 is platinum", OBJECT_PROPERTY_ID_FILTER_GAME_CONDITION_TYPE, 9.0f, 6.0f, 6},
        {"player condition below the first", OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE, -1.0f, 0.0f, 0},
        {"player condition on fire", OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE, 2.0f, 2.0f, 2},
        {"counter minimum truncates", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, 2.9f, 2.0f, 2},
        {"counter minimum at least 1", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, 0.0f, 1.0f, 1},
        {"counter minimum negative", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, -3.0f, 1.0f, 1},
        {"counter minimum NaN", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, kNaN, 1.0f, 1},
        {"counter minimum past 32 bits", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, 3e9f, 15e6f,
         15000000},
        {"counter maximum NaN", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MAX_IMPULSES_FROM, kNaN, 0.0f, 0},
        {"counter maximum past 32 bits", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MAX_IMPULSES_FROM, 3e9f, 15e6f,
         15000000},
        {"wait over an hour", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS, 300000.0f, 216000.0f, 216000},
        {"wait NaN", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS, kNaN, 0.0f, 0},
        {"wait past 32 bits", OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS, 3e9f, 216000.0f, 216000},
    };
    checkRows(cases);

    // Two generic filters whose first values both read as 2 agree.
    BaseObject* second = kind(librarytypes::kFilterGeneric, {}, kFlagFilter);
    // Written on the nodes directly, as the setter would give the same value to each node of the
    // selection.
    filterOf<FilterGeneric>(m_generic).setValue(0, 2.2f);
    filterOf<FilterGeneric>(second).setValue(0, 2.7f);
    select(m_group, {m_generic, second});
    // The status follows the number shown: 2.2 and 2.7 differ as floats but are both cut to 2, so
    // the row counts as uniform. Comparing the stored floats would make it mixed.
    EXPECT_EQ(widget(OBJECT_PROPERTY_ID_COMPARISON_VALUE1)->status, ObjectProperty::kStatusCommon);
}

// Covers the two places where what is shown is not simply the stored number: tabs whose items
// stand in another order than their values, and numbers that are scaled or rounded for display.
TEST_F(DataSourceProperties, OperationVariableAndMeasureRowsClampAndShow)
{
    // A speed is limited to 100 percent and divided by 100: 250 becomes 100, is stored as 1.0 and
    // shows 100. A step of 2.5 is rounded to show 3, whereas an operand of 3.9 is cut to 3.
    // Quantity 12 stands at item 9 and quantity 9 at item 12, so a widget that showed the value as
    // the index would fail both cases.
    const RowCase cases[] = {
        {"operation 25 is atan2", OBJECT_PROPERTY_ID_OPERATION_TYPE, 25.0f, 17.0f, 17},
        {"n-operation 25 is xor", OBJECT_PROPERTY_ID_NOPERATION_TYPE, 25.0f, 9.0f, 9},
        {"operand keeps its fraction", OBJECT_PROPERTY_ID_OPERATION_VALUE1, 3.9f, 3.9f, 3},
        {"operand beyond the limit", OBJECT_PROPERTY_ID_OPERATION_VALUE2, -3e7f, -15e6f, -15000000},
        {"variable value truncates toward zero", OBJECT_PROPERTY_ID_VARIABLE_VALUE, -7.8f, -7.8f, -7},
        {"interpolation 5 is linear", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE, 5.0f, 1.0f, 1},
        {"interpolation -3 is exponential", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE, -3.0f, 0.0f, 0},
        {"speed 250 is the whole", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED, 250.0f, 1.0f, 100},
        {"speed 10 is a tenth", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED, 10.0f, 0.1f, 10},
        {"step rounds half away from zero", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_STEP, 2.5f, 2.5f, 3},
        {"maximum step not negative", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_MAX_STEP, -4.0f, 0.0f, 0},
        {"restart switch off", OBJECT_PROPERTY_ID_VARIABLE_RESET_IN_CHECKPOINT_RESTART, 0.0f, 0.0f, 0},
        {"interpolate for any non-zero", OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATE, -1.0f, 1.0f, 1},
        {"height is the third item", OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, 1.0f, 1.0f, 2},
        {"plane is the second item", OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, 2.0f, 2.0f, 1},
        {"distance 6 is the driving line", OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, 6.0f, 3.0f, 3},
        {"object info 40 is the last", OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, 40.0f, 24.0f, 24},
        {"object info -1 is the first", OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, -1.0f, 0.0f, 0},
        {"side x stands before up x", OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, 12.0f, 12.0f, 9},
        {"up x after the side items", OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, 9.0f, 9.0f, 12},
        {"single operation 20 is ceil", OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE, 20.0f, 14.0f, 14},
        {"single source truncates", OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE, -2.7f, -2.7f, -2},
        {"list type 5 excludes", OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE, 5.0f, 1.0f, 1},
        {"list type -1 includes", OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE, -1.0f, 0.0f, 0},
    };
    checkRows(cases);

    // The 25 quantities with their ids, the list type on the "trigger by" page.
    select(m_group, {m_objectInfo});
    // The widget is kept in its own variable because the tab pointer below points into it.
    auto info = widget(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE);
    auto* quantities = dynamic_cast<ObjectPropertyTab*>(info.get());
    ASSERT_NE(quantities, nullptr);
    // 25 items match ids 0 to 24, which is why 40 was limited to 24 above.
    ASSERT_EQ(quantities->items.size(), 25u);
    // The reverse of the row case: sending 12 shows item 9, and item 9 must carry id 12, so that
    // choosing the item sets the same quantity.
    EXPECT_EQ(quantities->items[9].id, 12);
    EXPECT_EQ(quantities->items[24].id, 24);
    select(m_group, {m_area});
    EXPECT_EQ(widget(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE)->groupId, 10);
}

// Times have a lower limit of one tick here, and toggles switch on for a fraction, which an early
// conversion to an integer would break.
TEST_F(DataSourceProperties, CurveRandomAndControllerRowsClampAndShow)
{
    // A duration of 0.5 would be cut to 0, yet must end at 1, and an interval of 0 is raised to 1
    // too. Inverting with 0.5 must switch on, so it is tested against zero before any truncation.
    // The seed is an integer setting, so 77.9 is stored as 77, while the random minimum keeps -2.9
    // and only shows -2.
    const RowCase cases[] = {
        {"curve minimum shows truncated", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MIN, -2.9f, -2.9f, -2},
        {"curve maximum keeps its fraction", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MAX, 2.9f, 2.9f, 2},
        {"duration of half a tick is one", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, 0.5f, 1.0f, 1},
        {"duration past an hour", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, 1e9f, 216000.0f, 216000},
        {"start NaN is the start", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_START_POS_TICKS, kNaN, 0.0f, 0},
        {"curve type 42 is the last", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE, 42.0f, 41.0f, 41},
        {"looping on", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_LOOPING, 1.0f, 1.0f, 1},
        {"invert on", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_INVERT_SECOND_HALF, 0.5f, 1.0f, 1},
        {"reset when disabled on", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_WHEN_DISABLED, 1.0f, 1.0f, 1},
        {"curve restart switch off", OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_IN_CHECKPOINT_RESTART, 0.0f, 0.0f, 0},
        {"seed truncates", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, 77.9f, 77.0f, 77},
        {"seed past the limit", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, 2e7f, 15e6f, 15000000},
        {"seed not negative", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, -5.0f, 0.0f, 0},
        {"random minimum truncates", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MIN, -2.9f, -2.9f, -2},
        {"random maximum beyond the limit", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MAX, 2e7f, 15e6f, 15000000},
        {"interval at least a tick", OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL, 0.0f, 1.0f, 1},
        {"controller past the fourth", OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_CONTROLLER_INDEX, 7.0f, 3.0f, 3},
        {"controller state 3 is disabled", OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_STATE, 3.0f, 2.0f, 2},
        {"diagonal on", OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_ACTIVATE_ON_DIAGONAL, 1.0f, 1.0f, 1},
    };
    checkRows(cases);

    // The 42 shapes in order; the manual seed's default is drawn from the clock for every sheet.
    select(m_group, {m_curve});
    auto shapes = widget(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE);
    auto* tab = dynamic_cast<ObjectPropertyTab*>(shapes.get());
    ASSERT_NE(tab, nullptr);
    // 42 shapes have ids 0 to 41, which agrees with type 42 being limited to 41 in the table.
    ASSERT_EQ(tab->items.size(), 42u);
    EXPECT_EQ(tab->items[41].id, 41);
    select(m_group, {m_random});
    auto seed = widget(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY);
    auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(seed.get());
    ASSERT_NE(scroller, nullptr);
    // Repeats the draw of the widget: a generator seeded with the clock value, then its first
    // number below the limit. 123456789 fits into 32 bits, so the cast keeps it whole. A second
    // draw, or another limit, would give a different default.
    kz::Random expected(static_cast<uint32_t>(fixedClock()));
    EXPECT_EQ(scroller->defaultValue, static_cast<int32_t>(expected.nextInt(DataSourceRandom::kMaxSeed)));
}

// A setting that already holds the value is neither stored nor evaluated again; a change updates
// the node exactly once.
TEST_F(DataSourceProperties, ASetterUpdatesOnlyOnAChangeAndOnce)
{
    // The held values are what a new node starts with, in the units of the row: a speed of 10
    // means the stored 0.1, and a curve starts enabled with a duration of 60 ticks. Each id
    // appears once, because its node keeps the changed value afterwards. A changed default in a
    // node must be followed here.
    const struct {
        int32_t id;
        float held;
        float changed;
    } cases[] = {
        {OBJECT_PROPERTY_ID_OPERATION_TYPE, 0.0f, 3.0f},
        {OBJECT_PROPERTY_ID_OPERATION_VALUE2, 0.0f, 4.5f},
        {OBJECT_PROPERTY_ID_NOPERATION_TYPE, 0.0f, 6.0f},
        {OBJECT_PROPERTY_ID_VARIABLE_VALUE, 0.0f, 12.0f},
        {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATE, 0.0f, 1.0f},
        {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE, 0.0f, 1.0f},
        {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED, 10.0f, 50.0f},
        {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_STEP, 1.0f, 2.0f},
        {OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, 0.0f, 1.0f},
        {OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, 0.0f, 23.0f},
        {OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE, 0.0f, 14.0f},
        {OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE, 0.0f, -1.5f},
        {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE, 0.0f, 5.0f},
        {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, 60.0f, 90.0f},
        {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MAX, 100.0f, 50.0f},
        {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, 1.0f, 0.0f},
        {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL, 60.0f, 30.0f},
        {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MAX, 1000.0f, 10.0f},
    };
    for (const auto& c : cases) {
        select(m_group, {nodeOf(c.id)});
        // Zeroed after the selection, so only the two calls of set below are counted.
        g_updates = 0;
        set(c.id, c.held);
        // Zero updates show that the setter compares before it stores. For the speed the
        // comparison has to work across the percent scaling.
        EXPECT_EQ(g_updates, 0) << c.id << " given the value it holds";
        set(c.id, c.changed);
        // The count carries on from the 0 checked above. A result of 2 would mean that the node is
        // evaluated twice for one edit, 0 that the change does not reach its output.
        EXPECT_EQ(g_updates, 1) << c.id << " given a new value";
    }
}

// Pickers differ in how much of a list they take: the operand row keeps several objects without
// duplicates, while the single target rows take the first and ignore the rest.
TEST_F(DataSourceProperties, PickersTakeTheirListsAsTheRowsSay)
{
    BaseObject* a = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    BaseObject* b = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);

    // Operands [A, B, A] leave A, then B.
    select(m_group, {m_nOperation});
    // The repeated A is dropped and the first one keeps its place, so the order of the operands is
    // that of their first appearance.
    setTargets(OBJECT_PROPERTY_ID_NOPERATION_OPERANDS, {a, b, a});
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_NOPERATION_OPERANDS), (std::vector<BaseObject*>{a, b}));
    // A new list replaces the old one; appending would leave A in front of B.
    setTargets(OBJECT_PROPERTY_ID_NOPERATION_OPERANDS, {b});
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_NOPERATION_OPERANDS), (std::vector<BaseObject*>{b}));

    // A list of two sets the first; an empty list clears.
    select(m_group, {m_objectInfo});
    setTargets(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT, {a, b});
    EXPECT_EQ(sourceOf<DataSourceObjectInfo>(m_objectInfo).getTarget(), a);
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT), (std::vector<BaseObject*>{a}));
    setTargets(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT, {});
    // An empty list is a valid edit that removes the target, and not a call to be ignored.
    EXPECT_EQ(sourceOf<DataSourceObjectInfo>(m_objectInfo).getTarget(), nullptr);
    EXPECT_TRUE(picked(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT).empty());

    // Same second source, different first sources: 107 mixed, 108 uniform.
    BaseObject* other = kind(librarytypes::kDataSourceDistance, {}, kFlagDataSource);
    // The first sources are set with one node selected at a time, since a setter writes to the
    // whole selection and could not make them differ.
    select(m_group, {m_distance});
    setTargets(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1, {a});
    select(m_group, {other});
    setTargets(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1, {b});
    select(m_group, {m_distance, other});
    // With both nodes selected, each one takes B, the first of the list, as its second source.
    setTargets(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE2, {b, a});
    EXPECT_EQ(sourceOf<DataSourceDistance>(other).getSource(1), b);
    // One node has A and the other B, so the common flag must be absent from the status.
    EXPECT_EQ(widget(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1)->status, 0);
    EXPECT_EQ(widget(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE2)->status, ObjectProperty::kStatusCommon);

    // The button's targets: an empty press list clears output 0 and leaves down and release.
    BaseObject* press = kind(librarytypes::kEventVisibility, {}, kFlagEvent);
    BaseObject* down = kind(librarytypes::kEventVisibility, {}, kFlagEvent);
    BaseObject* release = kind(librarytypes::kEventVisibility, {}, kFlagEvent);
    select(m_group, {m_button});
    setTargets(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS, {press});
    // The down row also takes just the first object, so the release event must not turn up among
    // its targets; the picker check below expects down alone.
    setTargets(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN, {down, release});
    setTargets(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE, {release});
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS), (std::vector<BaseObject*>{press}));
    // The three rows belong to the same button. Clearing one must leave the lists of the other two
    // as they were set above.
    setTargets(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS, {});
    EXPECT_TRUE(picked(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS).empty());
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN), (std::vector<BaseObject*>{down}));
    EXPECT_EQ(picked(OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE), (std::vector<BaseObject*>{release}));
}

// Paused at tick 100 and resumed at 160, the curve continues where it stopped; with reset when
// disabled it starts its period again.
TEST_F(DataSourceProperties, CurveEnableContinuesOrRestarts)
{
    // Both ways to the same curve are used: the rows change it through the group, and this
    // reference reads its ticks and position.
    auto& curve = sourceOf<DataSourceCurve>(m_curve);
    select(m_group, {m_curve});
    // Both passes run on the same curve, first continuing and then restarting, so each pass has to
    // bring it back to a known state.
    for (const bool reset : {false, true}) {
        setTick(0);
        // Off and on again at tick 0, followed by a reset, clears the pause and start that the
        // first pass left at ticks 100 and 160.
        curve.setRunning(false, false);
        curve.setRunning(true, false);
        curve.reset(false);
        set(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, 600.0f);
        set(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_WHEN_DISABLED, reset ? 1.0f : 0.0f);
        // Read from the curve and not assumed to be 0, because the resume check only depends on
        // how far it moves. The duration of 600 set above is longer than the 160 ticks a pass
        // covers.
        const int32_t start = curve.getStartTick();
        setTick(100);
        // Taken before the curve is disabled, so it is the running position that the resumed curve
        // has to match.
        const float atPause = curve.positionAt(100);
        set(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, 0.0f);
        EXPECT_EQ(curve.getPauseTick(), 100);
        setTick(160);
        set(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, 1.0f);
        if (reset) {
            // The period begins at the tick of enabling, so the position is back at 0 and the 100
            // ticks already run are forgotten.
            EXPECT_EQ(curve.getStartTick(), 160);
            EXPECT_FLOAT_EQ(curve.positionAt(160), 0.0f);
        } else {
            // The pause lasted from 100 to 160, so the start moves on by 60 ticks. The time run
            // then is 160 - (start + 60) = 100 - start, the same as at the pause, which is why the
            // position must be equal too.
            EXPECT_EQ(curve.getStartTick(), start + 60);
            EXPECT_FLOAT_EQ(curve.positionAt(160), atPause);
        }
    }
}

} // namespace data_source_properties_test
