/*
 * Builds the rows for a trigger's outputs, for the contact switches and tolerances of area and hit
 * triggers, and for a checkpoint's restart impulse and custom spawn. Output rows are pickers that
 * list the object connected to each output. The other rows come from tables that are registered
 * with both a builder and a float setter, so their edits reach the write functions without an
 * ObjectGroup method in this code. Most edits set one value on a node; custom spawn instead
 * creates or removes marker objects in the track and places the checkpoint again.
 */
#include "Source/gameplay/Editor/Properties/tTriggerOutputRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerHit.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMathDefs.h"

namespace trigger_output_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SliderRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::ContactTrigger;

// The page the advanced-events link opens.
constexpr int32_t kOutputsPage = 13;

// An output picker's slot is its id's distance from the on-enter row.

ObjectProperty* buildOutput(ObjectGroup& group, int32_t propertyId)
{
    // The on-enter id gives output 0 and the id after it output 1, so the order of the ids must
    // match the order of the sender's outputs.
    const auto output = static_cast<uint32_t>(propertyId - OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET);
    // Only the on-enter picker is on page 0; the other outputs go to the page behind the link.
    const int32_t page = output == 0 ? 0 : kOutputsPage;
    // The output number is captured by value, so the callback does not depend on this function's
    // locals once it has returned.
    return PropertyProtocol::buildPicker(
        group, propertyId, page, ResolveItself, [output](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
            TriggerNodeRows::addOutputTarget(TriggerNodeRows::senderOf(object), output, targets);
        });
}

// Node is the concrete trigger type, so an area row finds nothing on a hit trigger although both
// have the ContactTrigger fields.
template <class Node>
Node* contactOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::triggerAs<Node>(object);
}

// Without a matching trigger the switch reads as on.
template <class Node, bool ContactTrigger::*Field>
bool readContactSwitch(const kz::BaseObject* object)
{
    const Node* trigger = contactOf<Node>(object);
    return trigger == nullptr || trigger->*Field;
}

template <class Node, bool ContactTrigger::*Field>
void writeContactSwitch(kz::BaseObject* object, bool on)
{
    if (Node* trigger = contactOf<Node>(object))
        trigger->*Field = on;
}

// The fallback of 1 is also the lowest tolerance the rows allow.
template <class Node>
int32_t readTolerance(const kz::BaseObject* object)
{
    const Node* trigger = contactOf<Node>(object);
    return trigger != nullptr ? static_cast<int32_t>(trigger->getTolerance()) : 1;
}

// Goes through a signed integer before the unsigned one; the value must not be negative, and the
// rows begin at 1.
template <class Node>
void writeTolerance(kz::BaseObject* object, float ticks)
{
    if (Node* trigger = contactOf<Node>(object))
        trigger->setTolerance(static_cast<uint32_t>(kz::truncateToInt32(ticks)));
}

bool readSendInRestart(const kz::BaseObject* object)
{
    const auto* trigger = TriggerNodeRows::triggerAs<TriggerSystem::TriggerCheckpoint>(object);
    return trigger == nullptr || trigger->getSendInRestart();
}

void writeSendInRestart(kz::BaseObject* object, bool send)
{
    if (auto* trigger = TriggerNodeRows::triggerAs<TriggerSystem::TriggerCheckpoint>(object))
        trigger->setSendInRestart(send);
}

// Null without a current track, or when the track finds no checkpoint for the object.
Checkpoint* checkpointOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->findCheckpoint(object) : nullptr;
}

// Custom spawn is on while the first line has its respawn marker.
bool readCustomSpawn(const kz::BaseObject* object)
{
    const Checkpoint* checkpoint = checkpointOf(object);
    return checkpoint != nullptr && checkpoint->hasLineMarker(0);
}

// On: every line in use without a marker gets one, 5 above the line's point, the first line's
// giving the height offset; off: every marker goes and the offset is 0. Then the checkpoint is
// placed on its lines again.
void writeCustomSpawn(kz::BaseObject* object, bool on)
{
    Track* track = PropertyProtocol::currentTrack();
    Checkpoint* checkpoint = checkpointOf(object);
    if (track == nullptr || checkpoint == nullptr)
        return;
    // The loop stops at the smaller of this count and Checkpoint::kLines, which keeps the index
    // inside the marker array when the track has more lines.
    const int32_t lines = track->getDrivingLines().getLineCount();
    for (int32_t i = 0; i < lines && i < Checkpoint::kLines; ++i) {
        // A reference, so that assigning to slot changes the checkpoint's own entry.
        kz::BaseObject*& slot = checkpoint->m_lineMarker[i];
        if (!on) {
            // The slot is cleared first: the removal asks the checkpoints about the marker.
            kz::BaseObject* marker = slot;
            slot = nullptr;
            if (marker != nullptr) {
                track->removeObject(marker, true, false);
                checkpoint->m_heightOffset = 0.0f;
            }
            continue;
        }
        // A line that already has a marker keeps it where it stands, so switching on twice neither
        // adds a second one nor moves the first.
        if (slot != nullptr)
            continue;
        // A library without the marker kind leaves the line without one.
        kz::BaseObject* marker = track->createObject(librarytypes::kCheckpointMarker, 1, false);
        if (marker == nullptr)
            continue;
        // The checkpoint holds the marker before it is activated and moved, so both steps run with
        // the slot already filled.
        slot = marker;
        track->activateObject(marker, Track::KindUnfiled, false, true);
        const kz::Vector3<float> position =
            checkpoint->getLinePosition(i, true) + kz::Vector3<float>(0.0f, TriggerOutputRows::kSpawnMarkerHeight, 0.0f);
        // Only the position is new; rotation and scale are passed back as they are, because the
        // call takes the whole transform.
        track->applyObjectTransform(marker, position, marker->getRotation(), marker->getScale());
        // Measured from the checkpoint's object, not from the line: with the object at height 10
        // and the line's point at 12, the marker stands at 17 and the offset is 7.
        if (i == 0)
            checkpoint->m_heightOffset = marker->getPosition().y - checkpoint->m_object->getPosition().y;
    }
    // Runs once after the loop, in both directions, so the placement sees the final markers and
    // height offset.
    track->placeCheckpoint(*checkpoint, nullptr, Track::kPlaceHeights, false);
}

using TriggerSystem::TriggerArea;
using TriggerSystem::TriggerHit;

// Area and hit triggers need separate rows for the same field, since each row's functions look for
// one node type.
const ToggleRow kOutputSwitches[] = {
    // The sheet is sent again after these.
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_DISABLE_AFTER_HIT, 0, true, true, ResolveItself,
     readContactSwitch<TriggerArea, &ContactTrigger::disableAfterHit>,
     writeContactSwitch<TriggerArea, &ContactTrigger::disableAfterHit>, nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_DISABLE_AFTER_HIT, 0, true, true, ResolveItself,
     readContactSwitch<TriggerHit, &ContactTrigger::disableAfterHit>,
     writeContactSwitch<TriggerHit, &ContactTrigger::disableAfterHit>, nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_RESET_IN_CHECKPOINT, 0, true, true, ResolveItself,
     readContactSwitch<TriggerHit, &ContactTrigger::resetInCheckpoint>,
     writeContactSwitch<TriggerHit, &ContactTrigger::resetInCheckpoint>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_RESET_IN_CHECKPOINT, 0, true, true, ResolveItself,
     readContactSwitch<TriggerArea, &ContactTrigger::resetInCheckpoint>,
     writeContactSwitch<TriggerArea, &ContactTrigger::resetInCheckpoint>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_CHECKPOINT_TRIGGER_SEND_IMPULSE_IN_RESTART, 0, true, true, ResolveItself, readSendInRestart,
     writeSendInRestart, nullptr, nullptr, false},
    // Not bindable; the sheet then offers or drops the marker selector.
    {OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN, 0, false, false, ResolveItself, readCustomSpawn, writeCustomSpawn,
     nullptr, nullptr, true},
};

// The two rows differ in their upper limit: 100 for an area trigger, 600 for a hit trigger.
const SliderRow kTolerances[] = {
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_TOLERANCE, 0, false, true, ResolveItself, 1, 100, 1, 1, ObjectProperty::UnitPlain,
     readTolerance<TriggerArea>, PropertyProtocol::SetterForm::Truncated, writeTolerance<TriggerArea>, false},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_TOLERANCE, 0, false, true, ResolveItself, 1, 600, 1, 1, ObjectProperty::UnitPlain,
     readTolerance<TriggerHit>, PropertyProtocol::SetterForm::Truncated, writeTolerance<TriggerHit>, false},
};

// The order here does not matter, as buildOutput takes the output number from the id and not from
// the position in this list.
constexpr int32_t kOutputIds[] = {OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET, OBJECT_PROPERTY_ID_ON_ACTIVE_IMPULSE_TARGET,
                                  OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET,
                                  OBJECT_PROPERTY_ID_ON_INACTIVE_IMPULSE_TARGET};

// Output pickers get a builder but no setter here, unlike the switches and tolerances.
void registerFamily()
{
    TriggerNodeRows::registerFloatRows<kOutputSwitches>();
    TriggerNodeRows::registerFloatRows<kTolerances>();
    for (int32_t id : kOutputIds)
        ObjectPropertyRegistry::registerBuilder(id, buildOutput);
}

} // namespace trigger_output_rows

// Until this has run, the registry has none of these builders and setters from this code.
void TriggerOutputRows::registerRows()
{
    trigger_output_rows::registerFamily();
}
