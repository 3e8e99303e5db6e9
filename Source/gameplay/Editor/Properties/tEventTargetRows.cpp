/*
 * Provides the rows for a sender's enabled state, an event's reset in checkpoints and an event's
 * targets, and the ObjectGroup setters that apply edits to them. The builders and setters of the
 * switches use the same row descriptions, so a sheet shows and changes a value through one reader
 * and writer pair. Targets are shown through a picker and written by setEventTargets, which
 * replaces the list member by member. registerRows binds the property ids to the builders.
 */
#include "Source/gameplay/Editor/Properties/tEventTargetRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"
#include "Source/gameplay/logic/tEvent.h"

namespace event_target_rows {

using PropertyProtocol::ToggleRow;

bool readSenderEnabled(const kz::BaseObject* object)
{
    const TriggerSystem::ImpulseSender* sender = TriggerNodeRows::senderOf(object);
    // An object without a sender reads as enabled, and writeSenderEnabled leaves it alone.
    return sender == nullptr || sender->isEnabled();
}

void writeSenderEnabled(kz::BaseObject* object, bool enabled)
{
    if (TriggerSystem::ImpulseSender* sender = TriggerNodeRows::senderOf(object))
        sender->setEnabled(enabled);
}

bool readResetInCheckpoint(const kz::BaseObject* object)
{
    const TriggerSystem::Event* event = TriggerNodeRows::eventOf(object);
    // A missing event reads as resetting, so the fallback is on, as it is for the sender state.
    return event == nullptr || event->getResetOnRespawn();
}

void writeResetInCheckpoint(kz::BaseObject* object, bool reset)
{
    if (TriggerSystem::Event* event = TriggerNodeRows::eventOf(object))
        event->setResetOnRespawn(reset);
}

// Shared by buildState and setState; a change here alters both the shown switch and the edit.
const ToggleRow kStateRow = {OBJECT_PROPERTY_ID_STATE, 0, true, true, PropertyProtocol::ResolveItself,
                             readSenderEnabled, writeSenderEnabled, nullptr, nullptr, false};

// Shorter than kTargetIds: the break, set value, hitpoint, detach bike part and camera events have
// a target id below but no reset id here.
constexpr int32_t kResetIds[] = {
    OBJECT_PROPERTY_ID_VISIBILITY_EVENT_RESET_IN_CHECKPOINT, OBJECT_PROPERTY_ID_PHYSICS_EVENT_RESET_IN_CHECKPOINT,
    OBJECT_PROPERTY_ID_COLOR_EVENT_RESET_IN_CHECKPOINT,      OBJECT_PROPERTY_ID_GAME_EVENT_RESET_IN_CHECKPOINT,
    OBJECT_PROPERTY_ID_STATE_EVENT_RESET_IN_CHECKPOINT,      OBJECT_PROPERTY_ID_VARIATION_EVENT_RESET_IN_CHECKPOINT,
    OBJECT_PROPERTY_ID_EFFECT_EVENT_RESET_IN_CHECKPOINT,     OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_RESET_IN_CHECKPOINT,
    OBJECT_PROPERTY_ID_SOUND_EVENT_RESET_IN_CHECKPOINT,      OBJECT_PROPERTY_ID_LIGHT_EVENT_RESET_IN_CHECKPOINT,
};

// One builder serves all these ids, because readTargets needs only the common Event and not the
// kind of event.
constexpr int32_t kTargetIds[] = {
    OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TARGETS,      OBJECT_PROPERTY_ID_PHYSICS_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_BREAK_EVENT_TARGETS,           OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS,            OBJECT_PROPERTY_ID_STATE_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_VARIATION_EVENT_TARGETS,       OBJECT_PROPERTY_ID_EFFECT_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS, OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_HITPOINT_EVENT_TARGETS,        OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_SOUND_EVENT_TARGETS,           OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS,
    OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS,
};

// The reset rows differ only by id: one row, its id replaced.
ToggleRow resetRow(int32_t propertyId)
{
    return {propertyId, 0, true, true, PropertyProtocol::ResolveItself, readResetInCheckpoint, writeResetInCheckpoint,
            nullptr, nullptr, false};
}

// The id parameter is unnamed because the builder signature requires it, while kStateRow already
// holds the id.
ObjectProperty* buildState(ObjectGroup& group, int32_t)
{
    ObjectProperty* widget = PropertyProtocol::buildToggle(group, kStateRow);
    // The label is replaced only when there is a key, that is, when the group passes the
    // checkpoint test; otherwise the name set by buildToggle stays.
    if (const char* key = EventTargetRows::stateLabelKey(group.hasCheckpoints(true)))
        widget->name = ObjectProperty::localizedText(key);
    return widget;
}

ObjectProperty* buildResetInCheckpoint(ObjectGroup& group, int32_t propertyId)
{
    return PropertyProtocol::buildToggle(group, resetRow(propertyId));
}

// Appends to the list without clearing it, so a caller that wants only this object's targets must
// pass an empty one.
void readTargets(kz::BaseObject* object, std::vector<kz::BaseObject*>& targets)
{
    if (const TriggerSystem::Event* event = TriggerNodeRows::eventOf(object))
        for (kz::BaseObject* target : event->getTargets())
            targets.push_back(target);
}

ObjectProperty* buildTargets(ObjectGroup& group, int32_t propertyId)
{
    return PropertyProtocol::buildPicker(group, propertyId, 0, PropertyProtocol::ResolveItself, readTargets);
}

} // namespace event_target_rows

// Null means that the row keeps its usual label, so callers have to test the result before they
// localize it.
const char* EventTargetRows::stateLabelKey(bool allCheckpoints)
{
    return allCheckpoints ? "EP_TRIGGER_ENABLED" : nullptr;
}

void EventTargetRows::registerRows()
{
    // The state row is a single id with its own builder; the two loops below give a whole family
    // of ids one builder each.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_STATE, event_target_rows::buildState);
    for (int32_t id : event_target_rows::kResetIds)
        ObjectPropertyRegistry::registerBuilder(id, event_target_rows::buildResetInCheckpoint);
    for (int32_t id : event_target_rows::kTargetIds)
        ObjectPropertyRegistry::registerBuilder(id, event_target_rows::buildTargets);
}

void ObjectGroup::setState(int32_t propertyId, float value)
{
    (void)propertyId;
    // The id is not needed, since kStateRow is fixed.
    PropertyProtocol::applyToggle(*this, event_target_rows::kStateRow, value);
}

void ObjectGroup::setEventResetInCheckpoint(int32_t propertyId, float value)
{
    // Here the id does matter: the row is made anew from it, exactly as buildResetInCheckpoint
    // does.
    PropertyProtocol::applyToggle(*this, event_target_rows::resetRow(propertyId), value);
}

// Each member's event takes the list as its whole target set, in list order and each object
// once; a variation event left without targets goes back to the first variation.
void ObjectGroup::setEventTargets(int32_t propertyId, const TargetList& value)
{
    (void)propertyId;
    for (kz::BaseObject* member : getMembers()) {
        TriggerSystem::Event* event = TriggerNodeRows::eventOf(member);
        // Members without an event are skipped, and the rest of the group still gets the new list.
        if (event == nullptr)
            continue;
        // The old targets are copied before any is removed, because removing while walking the
        // event's own list would change it under the loop.
        std::vector<kz::BaseObject*> old;
        event_target_rows::readTargets(member, old);
        for (kz::BaseObject* target : old)
            event->removeTarget(target);
        auto* variation = dynamic_cast<TriggerSystem::EventVariation*>(event);
        if (value.isEmpty() && variation != nullptr)
            variation->setVariation(TriggerSystem::EventVariation::kDefaultVariation);
        // The old targets are gone by now, so hasTarget finds only those added in this pass. A
        // list of A, null, B, A therefore gives A, B.
        for (kz::BaseObject* target : value)
            if (target != nullptr && !event->hasTarget(target))
                event->addTarget(target);
    }
    // Sent once after the loop, so the sheet is refreshed with the final targets of all members
    // and not once for each.
    PropertyProtocol::resendSheet();
}
