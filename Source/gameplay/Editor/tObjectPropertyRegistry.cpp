/*
 * Connects property ids with the functions that build their widgets and the functions that write
 * their values into an ObjectGroup. Builders sit in an array indexed by id, setters in hash maps,
 * one map for each setter signature. registerAll fills both by running a table of registration
 * functions, so it has to run before lookups can find those entries, and clear empties everything
 * again. Registering an id outside the enum's range is ignored. All of this is static state shared
 * by the whole program, with no locking of its own around changes.
 */
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"

#include "Source/gameplay/Editor/Properties/tActionPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tAddVariationRows.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tBikeSettingRows.h"
#include "Source/gameplay/Editor/Properties/tPhysicsMassRows.h"
#include "Source/gameplay/Editor/Properties/tPhysicsSurfaceRows.h"
#include "Source/gameplay/Editor/Properties/tPhysicsTypeRows.h"
#include "Source/gameplay/Editor/Properties/tPlayerEventRows.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tCurveRandomRows.h"
#include "Source/gameplay/Editor/Properties/tFilterRows.h"
#include "Source/gameplay/Editor/Properties/tMeasureRows.h"
#include "Source/gameplay/Editor/Properties/tOperationRows.h"
#include "Source/gameplay/Editor/Properties/tVariableRows.h"
#include "Source/gameplay/Editor/Properties/tSelectRelatedRows.h"
#include "Source/gameplay/Editor/Properties/tAreaShapeRows.h"
#include "Source/gameplay/Editor/Properties/tEventTargetRows.h"
#include "Source/gameplay/Editor/Properties/tEventTypeRows.h"
#include "Source/gameplay/Editor/Properties/tEventValueRows.h"
#include "Source/gameplay/Editor/Properties/tFireEffectRows.h"
#include "Source/gameplay/Editor/Properties/tGlueImpulseRows.h"
#include "Source/gameplay/Editor/Properties/tGluePivotRows.h"
#include "Source/gameplay/Editor/Properties/tHitListRows.h"
#include "Source/gameplay/Editor/Properties/tTimingRows.h"
#include "Source/gameplay/Editor/Properties/tTransformEventRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerOutputRows.h"
#include "Source/gameplay/Editor/Properties/tLightRows.h"
#include "Source/gameplay/Editor/Properties/tCameraRows.h"
#include "Source/gameplay/Editor/Properties/tDepthOfFieldRows.h"
#include "Source/gameplay/Editor/Properties/tAreaConditionRows.h"
#include "Source/gameplay/Editor/Properties/tAreaForceRows.h"
#include "Source/gameplay/Editor/Properties/tAreaSelectorRows.h"
#include "Source/gameplay/Editor/Properties/tForceObjectRows.h"
#include "Source/gameplay/Editor/Properties/tGameVariableRows.h"
#include "Source/gameplay/Editor/Properties/tObjectScaleRows.h"
#include "Source/gameplay/Editor/Properties/tPhysicsActivationRows.h"
#include "Source/gameplay/Editor/Properties/tVibrationRows.h"
#include "Source/gameplay/Editor/Properties/tConnectionLimitRows.h"
#include "Source/gameplay/Editor/Properties/tConnectionPresetRows.h"
#include "Source/gameplay/Editor/Properties/tConnectionRows.h"
#include "Source/gameplay/Editor/Properties/tWaterRows.h"
#include "Source/gameplay/Editor/Properties/tTerrainStampRows.h"
#include "Source/gameplay/Editor/Properties/tSoundObjectRows.h"
#include "Source/gameplay/Editor/Properties/tAreaClearRows.h"
#include "Source/gameplay/Editor/Properties/tBuildingRows.h"
#include "Source/gameplay/Editor/Properties/tGlueTargetRows.h"
#include "Source/gameplay/Editor/Properties/tVariationEventRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzMathDefs.h"

#include <initializer_list>

namespace object_property_registry {

using Registry = ObjectPropertyRegistry;

// Each setter type instantiates its own function and so its own static map, which lets one id
// have, say, a float and an int setter at the same time. This relies on the setter types being
// distinct: two aliases of the same function pointer type would share one map. The map is built on
// first use, so it exists however early a registration runs.
template <typename Setter>
kz::HashMap<int32_t, Setter>& setters()
{
    static kz::HashMap<int32_t, Setter> map;
    return map;
}

// Static storage starts as null, so an id that nobody registered has a null builder. The array has
// exactly one slot per id, and callers must check the index before using it.
Registry::PropertyBuilder* builders()
{
    static Registry::PropertyBuilder table[OBJECT_PROPERTY_ID_COUNT] = {};
    return table;
}

// Accepts 0 up to OBJECT_PROPERTY_ID_COUNT - 1. The count itself is refused, as it would index one
// slot past the builder array.
bool isRegistryIndex(int32_t propertyId)
{
    return propertyId >= 0 && propertyId < OBJECT_PROPERTY_ID_COUNT;
}

// The map is chosen by the deduced type of the setter. The public functions have typed parameters,
// so going through them makes sure that the entry lands in the map that the matching find function
// reads.
template <typename Setter>
void registerSetter(int32_t propertyId, Setter setter)
{
    if (!isRegistryIndex(propertyId))
        return;
    // Passing null takes the entry out instead of storing a null pointer, so a setter can be
    // withdrawn through the same call that registers one.
    if (setter != nullptr)
        setters<Setter>().insert(propertyId, setter);
    else
        setters<Setter>().erase(propertyId);
}

// Needs no range check, unlike the builder lookup: registerSetter lets no id outside the range
// into a map, so such an id is simply not found. The setter type can't be deduced from the id and
// has to be named by the caller.
template <typename Setter>
Setter findSetter(int32_t propertyId)
{
    return setters<Setter>().findValue(propertyId);
}

// One dispatcher per setter operation of the group: it calls the operation on the group it is
// given, so a subclass's override is the one that runs.
template <typename Value, void (ObjectGroup::*Slot)(int32_t, Value)>
void dispatchToSlot(ObjectGroup& group, int32_t propertyId, Value value)
{
    (group.*Slot)(propertyId, value);
}

// A pointer to a member function can't be stored as a plain function pointer. Making the operation
// a template argument gives each one its own dispatcher, which needs no stored state. All ids in
// the list get the same dispatcher, and the operation receives the id so that it can tell them
// apart.
template <void (ObjectGroup::*Slot)(int32_t, float)>
void floatSlot(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        Registry::registerFloatSetter(id, dispatchToSlot<float, Slot>);
}

// Ids registered here can still be driven by a data source, whose float is converted to an integer
// on the way in applyDataSourceValue.
template <void (ObjectGroup::*Slot)(int32_t, int32_t)>
void intSlot(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        Registry::registerIntSetter(id, dispatchToSlot<int32_t, Slot>);
}

// The value type is spelled out as a const reference, because it must match the operation's
// signature exactly. It also means the dispatcher hands the caller's list on without copying it.
template <void (ObjectGroup::*Slot)(int32_t, const ObjectColorList&)>
void colorSlot(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        Registry::registerColorSetter(id, dispatchToSlot<const ObjectColorList&, Slot>);
}

// Works like colorSlot, with a list of target objects as the value; the list is again passed by
// reference.
template <void (ObjectGroup::*Slot)(int32_t, const ObjectGroup::TargetList&)>
void objectListSlot(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        Registry::registerObjectListSetter(id, dispatchToSlot<const ObjectGroup::TargetList&, Slot>);
}

// The ids whose setters are operations of the group.
void registerGroupSlots()
{
    // An id listed under floatSlot gets the data source's value unchanged, while one under intSlot
    // gets it as an integer. Moving an id between the two therefore changes what its operation
    // receives.
    floatSlot<&ObjectGroup::setVisibility>({OBJECT_PROPERTY_ID_VISIBILITY});
    floatSlot<&ObjectGroup::setPhysics>({OBJECT_PROPERTY_ID_PHYSICS});
    floatSlot<&ObjectGroup::setDrivingLine>({OBJECT_PROPERTY_ID_DRIVINGLINE});
    floatSlot<&ObjectGroup::setAnimation>({OBJECT_PROPERTY_ID_ANIMATION});
    // Colour ids go into a map that applyDataSourceValue doesn't consult, so a data source value
    // has no effect on them unless a float or int setter is registered for the same id.
    colorSlot<&ObjectGroup::setColor>({OBJECT_PROPERTY_ID_COLOR});
    colorSlot<&ObjectGroup::setParticleColor>({OBJECT_PROPERTY_ID_COLOR_PARTICLES});
    intSlot<&ObjectGroup::setObjectGroup>({OBJECT_PROPERTY_ID_OBJECT_GROUP});
    intSlot<&ObjectGroup::removeFromObjectGroup>({OBJECT_PROPERTY_ID_REMOVE_FROM_OBJECT_GROUP});
    colorSlot<&ObjectGroup::setBuildingColor>({OBJECT_PROPERTY_ID_COLORIZE_BUILDING});
    // Ten ids lead to one operation. The id passed along is the only part of the call that says
    // which of the target lists is meant, so the operation has to tell them apart by it.
    objectListSlot<&ObjectGroup::setImpulseTargets>({OBJECT_PROPERTY_ID_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_ACTIVE_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_INACTIVE_IMPULSE_TARGET, OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_TRUE, OBJECT_PROPERTY_ID_FILTER_IMPULSE_TARGET_FALSE, OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_PRESS, OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_DOWN, OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_TARGET_ON_RELEASE});
    objectListSlot<&ObjectGroup::setImpulseSplitterTargets>({OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS});
    floatSlot<&ObjectGroup::setState>({OBJECT_PROPERTY_ID_STATE});
    // Same pattern for events: fifteen target ids, one for each kind of event, share a single
    // operation. A new kind of event that has targets needs its id added here, or it gets no
    // target setter from this function.
    objectListSlot<&ObjectGroup::setEventTargets>({OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS, OBJECT_PROPERTY_ID_PHYSICS_EVENT_TARGETS, OBJECT_PROPERTY_ID_BREAK_EVENT_TARGETS, OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS, OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, OBJECT_PROPERTY_ID_STATE_EVENT_TARGETS, OBJECT_PROPERTY_ID_VARIATION_EVENT_TARGETS, OBJECT_PROPERTY_ID_EFFECT_EVENT_TARGETS, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS, OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TARGETS, OBJECT_PROPERTY_ID_HITPOINT_EVENT_TARGETS, OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS, OBJECT_PROPERTY_ID_SOUND_EVENT_TARGETS, OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS, OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS});
    floatSlot<&ObjectGroup::setTransformEventPosition>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION});
    floatSlot<&ObjectGroup::setTransformEventPositionLocal>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION_LOCAL});
    floatSlot<&ObjectGroup::setTransformEventResetWhenDisabled>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_RESET_WHEN_DISABLED});
    // Not a mirror of the event target list above. The break, set-value, hitpoint,
    // detach-bike-part and camera events have a target id there but no reset id here.
    floatSlot<&ObjectGroup::setEventResetInCheckpoint>({OBJECT_PROPERTY_ID_VISIBILITY_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_PHYSICS_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_COLOR_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_GAME_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_STATE_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_VARIATION_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_EFFECT_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_SOUND_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_LIGHT_EVENT_RESET_IN_CHECKPOINT});
    floatSlot<&ObjectGroup::setTransformEventRotation>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION});
    floatSlot<&ObjectGroup::setTransformEventRotationLocal>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_LOCAL});
    floatSlot<&ObjectGroup::setTransformEventRotationSet>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_SET});
    // The three axes share one operation and arrive in separate calls, one float each, with the id
    // naming the axis. The Euler angles below work the same way.
    floatSlot<&ObjectGroup::setTransformEventPositionAxis>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Y, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Z});
    floatSlot<&ObjectGroup::setTransformEventEulerAxis>({OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_X, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Y, OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Z});
    intSlot<&ObjectGroup::setVisibilityEventType>({OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TYPE});
    intSlot<&ObjectGroup::setEffectEventType>({OBJECT_PROPERTY_ID_EFFECT_EVENT_TYPE});
    intSlot<&ObjectGroup::setStateEventType>({OBJECT_PROPERTY_ID_STATE_EVENT_TYPE});
    intSlot<&ObjectGroup::setPlayerStateEventType>({OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE});
    floatSlot<&ObjectGroup::setPlayerStateEventReset>({OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_RESET});
    floatSlot<&ObjectGroup::setPlayerStateEventValue>({OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE});
    intSlot<&ObjectGroup::setPhysicsEventType>({OBJECT_PROPERTY_ID_PHYSICS_EVENT_TYPE});
    // Both sides of the comparison use one operation, so the id decides which side is written.
    floatSlot<&ObjectGroup::setComparisonValue>({OBJECT_PROPERTY_ID_COMPARISON_VALUE1, OBJECT_PROPERTY_ID_COMPARISON_VALUE2});
    intSlot<&ObjectGroup::setFilterGenericType>({OBJECT_PROPERTY_ID_FILTER_GENERIC_TYPE});
    intSlot<&ObjectGroup::setFilterGameConditionType>({OBJECT_PROPERTY_ID_FILTER_GAME_CONDITION_TYPE});
    intSlot<&ObjectGroup::setFilterPlayerConditionType>({OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE});
    floatSlot<&ObjectGroup::setImpulseCounterMinImpulses>({OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO});
    floatSlot<&ObjectGroup::setImpulseCounterMaxImpulses>({OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MAX_IMPULSES_FROM});
    // Tick counts travel as floats like other numeric values. A float holds whole numbers exactly
    // up to 16777216, which at 60 ticks a second is more than 77 hours.
    floatSlot<&ObjectGroup::setImpulseCounterWaitTicks>({OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS});
    // The operands of this operation are a list of objects, whereas the two values of
    // setOperationValue further down are plain floats with an id each.
    objectListSlot<&ObjectGroup::setNOperationOperands>({OBJECT_PROPERTY_ID_NOPERATION_OPERANDS});
    intSlot<&ObjectGroup::setNOperationType>({OBJECT_PROPERTY_ID_NOPERATION_TYPE});
    intSlot<&ObjectGroup::setOperationType>({OBJECT_PROPERTY_ID_OPERATION_TYPE});
    floatSlot<&ObjectGroup::setOperationValue>({OBJECT_PROPERTY_ID_OPERATION_VALUE1, OBJECT_PROPERTY_ID_OPERATION_VALUE2});
    intSlot<&ObjectGroup::setSingleOperationType>({OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE});
    floatSlot<&ObjectGroup::setSingleOperationSource>({OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE});
    floatSlot<&ObjectGroup::setVariableValue>({OBJECT_PROPERTY_ID_VARIABLE_VALUE});
    floatSlot<&ObjectGroup::setSetValueEventValue>({OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE});
    intSlot<&ObjectGroup::setSetValueEventType>({OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE});
    floatSlot<&ObjectGroup::setHitpointEventValue>({OBJECT_PROPERTY_ID_HITPOINT_EVENT_VALUE});
    intSlot<&ObjectGroup::setHitpointEventType>({OBJECT_PROPERTY_ID_HITPOINT_EVENT_TYPE});
    floatSlot<&ObjectGroup::setImpulseDelayTicks>({OBJECT_PROPERTY_ID_IMPULSE_DELAY_FILTER_TICKS});
    floatSlot<&ObjectGroup::setImpulseDelayResetInCheckpoint>({OBJECT_PROPERTY_ID_IMPULSE_DELAY_RESET_IN_CHECKPOINT});
    intSlot<&ObjectGroup::setVariationEventVariation>({OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION});
    floatSlot<&ObjectGroup::setIntervalTriggerTickStart>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START});
    floatSlot<&ObjectGroup::setIntervalTriggerTickInterval>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL});
    floatSlot<&ObjectGroup::setIntervalTriggerDisableAfterImpulses>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_DISABLE_AFTER_N_IMPULSES});
    floatSlot<&ObjectGroup::setIntervalTriggerResetInCheckpoint>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_IN_CHECKPOINT_RESTART});
    floatSlot<&ObjectGroup::setIntervalTriggerResetWhenEnabled>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_WHEN_ENABLED});
    floatSlot<&ObjectGroup::setIntervalTriggerMaxImpulses>({OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_MAX_NUMBER_OF_IMPULSES});
    intSlot<&ObjectGroup::setPlayerStateTriggerType>({OBJECT_PROPERTY_ID_PLAYER_STATE_TRIGGER_TYPE});
    intSlot<&ObjectGroup::setDistanceOperationType>({OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE});
    // Each of the two sources is a list of its own, set in a separate call and told apart by its
    // id.
    objectListSlot<&ObjectGroup::setDistanceOperationSource>({OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE1, OBJECT_PROPERTY_ID_DISTANCE_OPERATION_SOURCE2});
    intSlot<&ObjectGroup::setObjectInfoType>({OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE});
    objectListSlot<&ObjectGroup::setObjectInfoTarget>({OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TARGET_OBJECT});
    objectListSlot<&ObjectGroup::setGlueTargets>({OBJECT_PROPERTY_ID_GLUE_TARGETS});
    intSlot<&ObjectGroup::setGlueGroup>({OBJECT_PROPERTY_ID_GLUE_GROUP});
    intSlot<&ObjectGroup::resetBikeHolderToBike>({OBJECT_PROPERTY_ID_BIKE_HOLDER_RESET_TO_BIKE});
}

// Each property family adds its registration here.
using Registration = void (*)();
// The functions run from top to bottom. Builders are plain array slots, so if two families
// register a builder for the same id, the one further down the table stays. A family that isn't
// listed here is never registered by registerAll, even if its header is included above.
constexpr Registration kRegistrations[] = {
    registerGroupSlots,
    BasicPropertyRows::registerRows,
    ColorPropertyRows::registerRows,
    AddVariationRows::registerRows,
    ActionPropertyRows::registerRows,
    SelectRelatedRows::registerRows,
    GlueImpulseRows::registerRows,
    EventTargetRows::registerRows,
    TransformEventRows::registerRows,
    EventTypeRows::registerRows,
    EventValueRows::registerRows,
    TimingRows::registerRows,
    AreaShapeRows::registerRows,
    FireEffectRows::registerRows,
    HitListRows::registerRows,
    TriggerOutputRows::registerRows,
    GluePivotRows::registerRows,
    FilterRows::registerRows,
    OperationRows::registerRows,
    VariableRows::registerRows,
    MeasureRows::registerRows,
    CurveRandomRows::registerRows,
    LightRows::registerRows,
    CameraRows::registerRows,
    DepthOfFieldRows::registerRows,
    AreaConditionRows::registerRows,
    ForceObjectRows::registerRows,
    VibrationRows::registerRows,
    PhysicsActivationRows::registerRows,
    AreaSelectorRows::registerRows,
    AreaForceRows::registerRows,
    GameVariableRows::registerRows,
    ObjectScaleRows::registerRows,
    PhysicsMassRows::registerRows,
    PhysicsSurfaceRows::registerRows,
    PhysicsTypeRows::registerRows,
    BikeSettingRows::registerRows,
    PlayerEventRows::registerRows,
    ConnectionRows::registerRows,
    ConnectionLimitRows::registerRows,
    ConnectionPresetRows::registerRows,
    WaterRows::registerRows,
    TerrainStampRows::registerRows,
    SoundObjectRows::registerRows,
    GlueTargetRows::registerRows,
    AreaClearRows::registerRows,
    BuildingRows::registerRows,
    VariationEventRows::registerRows,
};

} // namespace object_property_registry
using namespace object_property_registry;

// Adds to what is already registered and clears nothing first. An entry that came from elsewhere
// stays unless one of the functions registers the same id. To start from an empty state, call
// clear before this.
void ObjectPropertyRegistry::registerAll()
{
    for (Registration registration : kRegistrations)
        registration();
}

// Overwrites whatever the slot held, and a null builder empties it. An id out of range is dropped
// without any sign to the caller, so a mistake shows up only later as a missing builder.
void ObjectPropertyRegistry::registerBuilder(int32_t propertyId, PropertyBuilder builder)
{
    if (isRegistryIndex(propertyId))
        builders()[propertyId] = builder;
}

// A float setter takes precedence when a data source value is applied: once an id has one, its int
// setter is no longer used for that purpose, though findIntSetter still returns it.
void ObjectPropertyRegistry::registerFloatSetter(int32_t propertyId, FloatPropertySetter setter)
{
    registerSetter(propertyId, setter);
}

// For the same id this neither replaces nor removes a float setter, since the two live in
// different maps.
void ObjectPropertyRegistry::registerIntSetter(int32_t propertyId, IntPropertySetter setter)
{
    registerSetter(propertyId, setter);
}

void ObjectPropertyRegistry::registerColorSetter(int32_t propertyId, ColorPropertySetter setter)
{
    registerSetter(propertyId, setter);
}

// Like colour setters, these are reached only by looking them up; applyDataSourceValue has no
// branch for them.
void ObjectPropertyRegistry::registerObjectListSetter(int32_t propertyId, ObjectListPropertySetter setter)
{
    registerSetter(propertyId, setter);
}

// Null means either that the id is out of range or that no builder is registered for it. Callers
// can't tell the two apart and must test the result before calling it.
ObjectPropertyRegistry::PropertyBuilder ObjectPropertyRegistry::findBuilder(int32_t propertyId)
{
    return isRegistryIndex(propertyId) ? builders()[propertyId] : nullptr;
}

// Test the result before calling it, as applyDataSourceValue does.
ObjectPropertyRegistry::FloatPropertySetter ObjectPropertyRegistry::findFloatSetter(int32_t propertyId)
{
    return findSetter<FloatPropertySetter>(propertyId);
}

ObjectPropertyRegistry::IntPropertySetter ObjectPropertyRegistry::findIntSetter(int32_t propertyId)
{
    return findSetter<IntPropertySetter>(propertyId);
}

ObjectPropertyRegistry::ColorPropertySetter ObjectPropertyRegistry::findColorSetter(int32_t propertyId)
{
    return findSetter<ColorPropertySetter>(propertyId);
}

ObjectPropertyRegistry::ObjectListPropertySetter ObjectPropertyRegistry::findObjectListSetter(int32_t propertyId)
{
    return findSetter<ObjectListPropertySetter>(propertyId);
}

// Writes a number from a data source into the group through at most one setter. The float setter
// is tried first and gets the value as it is; only without one is the int setter used, after
// kz::truncateToInt32. If an id has neither, as with one that only has a colour or object list
// setter, the call does nothing and reports nothing.
void ObjectPropertyRegistry::applyDataSourceValue(ObjectGroup& group, int32_t propertyId, float value)
{
    if (FloatPropertySetter setter = findFloatSetter(propertyId))
        setter(group, propertyId, value);
    else if (IntPropertySetter intSetter = findIntSetter(propertyId))
        intSetter(group, propertyId, kz::truncateToInt32(value));
}

// Brings the registry back to its state before registerAll. Function pointers fetched earlier stay
// callable, since only the tables are emptied, but new lookups find nothing until something is
// registered again.
void ObjectPropertyRegistry::clear()
{
    // The maps are separate statics that know nothing of each other, so each has to be reset by
    // name. A new setter type needs its own line here, or its entries would survive a clear.
    setters<FloatPropertySetter>().reset();
    setters<IntPropertySetter>().reset();
    setters<ColorPropertySetter>().reset();
    setters<ObjectListPropertySetter>().reset();
    // The builder array has a fixed size and can't be reset like a map, so each slot is set back
    // to null, the value that stands for no builder.
    for (int32_t id = 0; id < OBJECT_PROPERTY_ID_COUNT; ++id)
        builders()[id] = nullptr;
}
