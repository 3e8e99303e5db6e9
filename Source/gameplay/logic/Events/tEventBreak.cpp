/*
 * Breaks each target in one of two ways. For a bike target it only raises the part's damage sum
 * past its limit; for an ordinary object it clears the hit points and creates a break operation
 * from the physics body's current state. That operation runs on the spot or waits in the game's
 * delayed operation queue.
 */
#include "Source/gameplay/logic/Events/tEventBreak.h"

#include "Source/DelayedOperation/tDOObjectBreak.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/logic/Events/tDamageTargets.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"

namespace TriggerSystem {

EventBreak::EventBreak(kz::BaseObject* object) : Event(EventKindBreak, object) {}

uint8_t EventBreak::onImpulse()
{
    if (!beginImpulse())
        return 1;
    TriggerSystemManager* manager = TriggerSystemManager::current();
    const bool immediately = manager != nullptr && manager->isApplyImmediately();
    for (kz::BaseObject* target : getTargets()) {
        const BikeDamagePart bike = bikeDamagePartOf(target);
        if (bike.isBikeTarget) {
            // A bike target whose part is missing is skipped and never treated as an ordinary
            // object.
            if (bike.part != nullptr)
                setPartDamage(bike.part, kBreakingDamage);
            continue;
        }
        breakObject(target, immediately);
    }
    endImpulse();
    return 1;
}

void EventBreak::breakObject(kz::BaseObject* target, bool applyImmediately)
{
    TrackObjectData* data = TrackObjectData::of(target);
    // Written as a negation so that a NaN is turned away along with zero and negative hit points.
    if (data == nullptr || !(data->hitpoints > 0.0f))
        return;
    // Cleared now and not when the operation runs, so a second impulse before then finds no hit
    // points and queues no second break.
    data->hitpoints = 0.0f;
    kz::BaseObject* body = nullptr;
    // One body is enough: the search stops at a single result, and a target without one gets no
    // break operation.
    if (target->collectObjectsOfKind(&body, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, true,
                                     kz::OBJECT_VARIATION_ALL) == 0)
        return;
    auto* bullet = static_cast<kz::BulletObject*>(body);
    // Velocities are read only when a rigid body exists; otherwise default vectors stand in.
    const bool moving = bullet->getRigidBody() != nullptr;
    auto* operation = new DOObjectBreak(target, body, bullet->getPosition(), bullet->getRotation(),
                                        moving ? bullet->getLinearVelocity() : kz::Vector3<float>(),
                                        moving ? bullet->getAngularVelocity() : kz::Vector3<float>());
    GameBase* game = GameBase::getInstance();
    // Without a game or a queue the operation runs here as well. This path deletes it, while the
    // queued path hands the pointer over and must not.
    if (applyImmediately || game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        operation->run();
        delete operation;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, kObjectChangeRow, 0);
}

void EventBreak::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // Resets the event alone; hit points cleared by an impulse are not given back here.
    resetForRestart();
}

void EventBreak::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
}

void EventBreak::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    saveTargets(out, references);
}

int32_t EventBreak::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    // A version 0 record ends after the outputs, so the targets are not read.
    return version == 0 ? ChunkReferences::kOk : loadTargets(in, references);
}

} // namespace TriggerSystem
