/*
 * Builds and applies the sheet rows of the current track's physics activation volume. Each reader
 * and setter fetches the volume through activation() and ignores the object or group it is handed;
 * without a volume, readers fall back to a default and setters write nothing. The tables serve the
 * builders, while the setters are separate functions, so a change isn't repeated for each selected
 * member. Changes that can alter the visible rows end by sending the sheet again.
 */
#include "Source/gameplay/Editor/Properties/tPhysicsActivationRows.h"

#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/tTrack.h"

namespace physics_activation_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::TabRow;

// Looked up at each call and not kept, so no pointer outlives a change of track here. Callers must
// expect null.
PhysicsActivationObject* activation()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getPhysicsActivation() : nullptr;
}

void followItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The enum values double as item ids, which lets applyFollow store the chosen id without a
    // translation.
    TriggerNodeRows::addItems(items, {{PhysicsActivationObject::FollowGameCharacter,
                                       "TRACK_PROPERTIES_MENU_GAMEMODE_GAMECHARACTER_BUTTON"},
                                      {PhysicsActivationObject::FollowCustomObject, "EP_OBJECT"}});
}

int32_t readFollow(const kz::BaseObject*)
{
    // The fallback is the same constant that kTabs gives the row.
    const PhysicsActivationObject* volume = activation();
    return volume != nullptr ? volume->getFollowMode() : PhysicsActivationObject::FollowGameCharacter;
}

// Stored as chosen; the relative-object row shows only for an object, so the sheet goes again.
void applyFollow(ObjectGroup&, int32_t, int32_t itemId)
{
    if (PhysicsActivationObject* volume = activation())
        volume->setFollowMode(itemId);
    // Sent after the mode is stored, so that the rows are worked out from the new mode. This
    // happens even when there is no volume.
    PropertyProtocol::resendSheet();
}

void behaviourItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{PhysicsActivationObject::BehaviourDrivingLine, "EP_DRIVING_LINE"},
                                      {PhysicsActivationObject::BehaviourGlueToTarget, "EP_GLUE_TO_TARGET"},
                                      {PhysicsActivationObject::BehaviourKeepPosition, "EP_KEEP_POSITION"},
                                      {PhysicsActivationObject::BehaviourStatic, "EP_STATIC"}});
}

int32_t readBehaviour(const kz::BaseObject*)
{
    // As with the follow mode, the fallback matches the constant in the row of kTabs.
    const PhysicsActivationObject* volume = activation();
    return volume != nullptr ? volume->getPositionBehaviour() : PhysicsActivationObject::BehaviourDrivingLine;
}

void applyBehaviour(ObjectGroup&, int32_t, int32_t itemId)
{
    // The clamp relies on BehaviourDrivingLine being the lowest and BehaviourStatic the highest of
    // the behaviour values; a new one outside that span would be turned into one of these two.
    if (PhysicsActivationObject* volume = activation())
        volume->setPositionBehaviour(TriggerNodeRows::clampItem(itemId, PhysicsActivationObject::BehaviourDrivingLine,
                                                                PhysicsActivationObject::BehaviourStatic));
}

// The tabs' builders: every member reads the one volume, so only bindings can differ. Their
// setters write the volume once, whatever the group holds.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT_TYPE, 0, false, false, ResolveItself, followItems,
     TriggerNodeRows::itemOf<readFollow>, PhysicsActivationObject::FollowGameCharacter, nullptr, true, nullptr},
    {OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR, 0, true, true, ResolveItself, behaviourItems,
     TriggerNodeRows::itemOf<readBehaviour>, PhysicsActivationObject::BehaviourDrivingLine, nullptr, false, nullptr},
};

kz::BaseObject* readRelativeObject(const kz::BaseObject*)
{
    // Null stands for both cases: no volume, or a volume without a custom object.
    const PhysicsActivationObject* volume = activation();
    return volume != nullptr ? volume->getCustomObject() : nullptr;
}

// The builder only: the setter writes the volume once, whatever the group holds.
const RecordRows::PickerRow kRelativeObjects[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT, 0, readRelativeObject, nullptr, false},
};

// The first listed object, or none; the volume takes its offset to the new reference and moves.
void applyRelativeObject(ObjectGroup&, int32_t, const ObjectGroup::TargetList& targets)
{
    PhysicsActivationObject* volume = activation();
    if (volume == nullptr)
        return;
    // For a list of A and B just A is used; an empty list clears the reference.
    volume->setCustomObject(targets.isEmpty() ? nullptr : targets[0]);
    // Must follow setCustomObject: taken earlier, the offset would be measured against the former
    // reference.
    volume->captureOffset();
    volume->updatePosition(true);
}

// The reset button: defaults, placed at once, and the sheet again (the rows shown follow).
void applyResetToDefaults(ObjectGroup&, int32_t, int32_t)
{
    PhysicsActivationObject* volume = activation();
    if (volume == nullptr)
        return;
    // The position is updated after the defaults are back, so that the volume is placed by them
    // and not by the old settings.
    volume->resetToDefaults();
    volume->updatePosition(true);
    PropertyProtocol::resendSheet();
}

} // namespace physics_activation_rows

void PhysicsActivationRows::registerRows()
{
    using namespace physics_activation_rows;
    // The rows of kTabs carry null writers, so each id also needs a setter below; a row added to
    // the table alone would be shown but have nothing to store its value.
    TriggerNodeRows::registerBuilders<kTabs>();
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT_TYPE,
                                              applyFollow);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR,
                                              applyBehaviour);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT,
                                            RecordRows::buildPickerRow<kRelativeObjects>);
    ObjectPropertyRegistry::registerObjectListSetter(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT,
                                                     applyRelativeObject);
    // A button carries no value, so the setter ignores the number it gets.
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RESET_TO_DEFAULTS,
                                              applyResetToDefaults);
}
