/*
 * An impulse changes each target to the event's variation while keeping its type, either at once
 * through the track or by queueing a delayed operation. Since such a change can affect more than
 * the variation number, captureInitialState stores a StartState per target with its mass,
 * restitution, buoyancy and colours. On restart, restoreTarget changes the variation back and then
 * puts those values on the object again.
 */
#include "Source/gameplay/logic/Events/tEventVariation.h"

#include "Source/DelayedOperation/tDOObjectIdChange.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"

namespace TriggerSystem {

namespace {

constexpr int32_t kVariationResetOnRespawnVersion = 37;

float firstBodyRestitution(kz::BaseObject* object)
{
    kz::BaseObject* body = nullptr;
    // Asks for one body at most. No body gives 0, and the cast below relies on the kind filter
    // passed here.
    if (object->collectObjectsOfKind(&body, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, true,
                                     kz::OBJECT_VARIATION_ALL) == 0)
        return 0.0f;
    return static_cast<kz::BulletObject*>(body)->getRestitution();
}

bool hasPhysicsBit(kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // Objects without track data count as not dynamic.
    return data != nullptr && (data->flags & TrackObjectData::FlagDynamic) != 0;
}

// The new variation keeps the target's mass and restitution: the setters of the two rows over a
// group of the target alone (the restitution row takes hundredths).
void restorePhysicsProperties(kz::BaseObject* target, float mass, float restitution)
{
    ObjectGroup single;
    // The setters work on groups, so without a group holding the target neither property can be
    // written.
    if (!single.setSingleMember(target))
        return;
    // Each setter is looked up on its own; if one is not registered, the other property is still
    // restored.
    if (const auto setMass = ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS))
        setMass(single, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS, mass);
    // Scaled to the row's unit: a restitution of 0.5 is passed as 50.
    if (const auto setRestitution = ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION))
        setRestitution(single, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION, restitution * 100.0f);
}

} // namespace

EventVariation::EventVariation(kz::BaseObject* object) : Event(EventKindVariation, object)
{
    EventVariation::reset();
}

void EventVariation::reset()
{
    Event::reset();
    m_variation = kDefaultVariation;
}

uint8_t EventVariation::onImpulse()
{
    if (!beginImpulse())
        return 1;
    TriggerSystemManager* manager = TriggerSystemManager::current();
    GameBase* game = GameBase::getInstance();
    if (manager != nullptr) {
        for (kz::BaseObject* target : getTargets()) {
            const uint32_t typeId = GameUtils::definitionTypeOf(target);
            // Read before the change and handed over with it, so a queued operation uses the flag
            // as it was at the impulse.
            const bool keepMotion = hasPhysicsBit(target);
            // The change is made directly when the manager asks for it or when there is no game or
            // queue to defer it to. The game pointer has to be tested before its queue is read.
            if (manager->isApplyImmediately() || game == nullptr || game->m_pDelayedOperationQueue == nullptr)
                manager->getTrack().changeObjectType(target, typeId, m_variation, keepMotion);
            else
                game->m_pDelayedOperationQueue->queueOperation(
                    new DOObjectIdChange(target, typeId, m_variation, keepMotion ? 1 : 0, false), kObjectChangeRow, 0);
        }
    }
    endImpulse();
    return 1;
}

void EventVariation::captureInitialState()
{
    // Start states of an earlier capture are dropped, including those of objects that are no
    // longer targets.
    m_start.clear();
    for (kz::BaseObject* target : getTargets()) {
        StartState start;
        start.variation = target->getVariation();
        start.mass = ObjectProperty::getObjectMass(target);
        GameUtils::collectObjectColors(target, start.colours, true);
        start.restitution = firstBodyRestitution(target);
        // Without track data the buoyancy keeps StartState's default, and restoreTarget does not
        // write it unless the target has data then.
        if (const TrackObjectData* data = TrackObjectData::of(target))
            start.buoyancy = data->buoyancy;
        m_start.insert(target, std::move(start));
    }
}

void EventVariation::restart(bool fromCheckpoint)
{
    Track* track = TriggerSystemManager::currentTrack();
    // A full restart always qualifies, a checkpoint restart only with reset on respawn. The flag
    // set below keeps a second call within the same reset from changing the objects again.
    if ((!fromCheckpoint || getResetOnRespawn()) && !isRestoredThisReset() && track != nullptr) {
        setRestoredThisReset(true);
        for (kz::BaseObject* target : getTargets())
            if (const StartState* start = m_start.find(target))
                restoreTarget(target, *start);
    }
    resetForRestart();
}

void EventVariation::restoreTarget(kz::BaseObject* target, const StartState& start)
{
    // Not checked for null here: restart has already made sure there is a current track.
    Track* track = TriggerSystemManager::currentTrack();
    // The variation has to change first, so that the values written afterwards land on the
    // restored variation and are not replaced by the change. Motion is not kept here, unlike in an
    // impulse on a dynamic target.
    track->changeObjectType(target, GameUtils::definitionTypeOf(target), start.variation, false);
    restorePhysicsProperties(target, start.mass, start.restitution);
    // Looked up after the change instead of being held across it.
    if (TrackObjectData* data = TrackObjectData::of(target))
        data->buoyancy = start.buoyancy;
    GameUtils::applyObjectColors(target, start.colours, 1.0f);
}

void EventVariation::removeTarget(kz::BaseObject* object)
{
    Event::removeTarget(object);
    // Start states are keyed by object, so the entry must go with the target.
    m_start.erase(object);
}

void EventVariation::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    // Only the settings are taken over. Captured start states stay with the source, and this event
    // needs its own capture.
    if (auto* other = dynamic_cast<EventVariation*>(&source)) {
        m_variation = other->m_variation;
        setResetOnRespawn(other->getResetOnRespawn());
    }
}

void EventVariation::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u32(m_variation);
    out.boolean(getResetOnRespawn());
    saveTargets(out, references);
}

int32_t EventVariation::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint32_t variation = in.u32();
    // Records before version 37 have no respawn flag; reading one there would consume the first
    // byte of the target list. The current setting is kept instead.
    const bool onRespawn = version >= kVariationResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_variation = variation;
    setResetOnRespawn(onRespawn);
    // Targets come last, as in save. Variation and flag are already stored by then, even if this
    // step fails.
    return loadTargets(in, references);
}

} // namespace TriggerSystem
