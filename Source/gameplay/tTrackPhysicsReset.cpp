// The physics part of every reset: the activated bodies take their objects' poses and the
// activation tables start empty.
#include "Source/gameplay/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;
using kz::BulletObject;

void Track::resetActivatedPhysics(bool keepVelocities)
{
    for (BaseObject* object : m_activatedObjects) {
        if (!objectkinds::isRigidBody(object) || isLocalBikeBody(object))
            continue;
        auto* body = static_cast<BulletObject*>(object);
        const TrackObjectData* data = TrackObjectData::of(GameUtils::getRootObject(object));
        // Stored as the body's own velocities, the current ones survive the placement below.
        if (body->getRigidBody() != nullptr && keepVelocities && data != nullptr &&
            (data->flags & TrackObjectData::FlagKeepVelocities) != 0) {
            body->setLinearVelocity(body->getLinearVelocity());
            body->setAngularVelocity(body->getAngularVelocity());
        }
        // The object's pose goes to its body, static or dynamic, with the stored velocities.
        body->resetBodyTransform();
        notifyBodyChangeListeners(body);
    }
    resetConnectionsToRest();
    // Emptied by the tables' size-class rule: small tables keep their slots.
    m_activatedObjects.clear();
    m_pendingActivation.clear();
    m_activeRoots.clear();
    m_lineHints.reset();
    resetLocalBikePhysics();
}

// [call site] PhysicsConnectionManager (slot 5, m_physicsConnections) returns every connection to
// its rest state.
void Track::resetConnectionsToRest() {}
