// The physics part of every reset: the activated bodies take their objects' poses and the
// activation tables start empty; a restart at the start restarts the world in the track's order.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"

#include <vector>

using kz::BaseObject;
using kz::BulletObject;

void Track::resetActivatedPhysics(bool keepVelocities)
{
    resetDynamicObjects(keepVelocities);
    // Emptied by the tables' size-class rule: small tables keep their slots.
    m_activatedObjects.clear();
    // The reset places the objects; a switched-off body's older pose would undo that.
    m_switchedOffBodies.clear();
    m_pendingActivation.clear();
    m_activeRoots.clear();
    m_lineHints.reset();
    resetLocalBikePhysics();
}

void Track::resetDynamicObjects(bool restoreVelocities)
{
    for (BaseObject* object : m_activatedObjects) {
        if (!objectkinds::isRigidBody(object) || isLocalBikeBody(object))
            continue;
        auto* body = static_cast<BulletObject*>(object);
        const TrackObjectData* data = TrackObjectData::of(GameUtils::getRootObject(object));
        // Stored as the body's own velocities, the current ones survive the placement below.
        if (body->getRigidBody() != nullptr && restoreVelocities && data != nullptr &&
            (data->flags & TrackObjectData::FlagKeepVelocities) != 0) {
            body->setLinearVelocity(body->getLinearVelocity());
            body->setAngularVelocity(body->getAngularVelocity());
        }
        // The object's pose goes to its body, static or dynamic, with the stored velocities.
        body->resetBodyTransform();
    }
    resetConnectionsToRest();
}

namespace {

// A body the activation sphere switches on and off.
bool switchedByActivation(const BulletObject& body, const TrackObjectData* root)
{
    return (body.getPhysicsFlags() & BulletObject::Independent) != 0 && body.getOctreeItem() != nullptr &&
           (root == nullptr || (root->flags & TrackObjectData::FlagNoActivation) == 0);
}

void collectBodies(BaseObject* object, std::vector<BulletObject*>& order)
{
    if (BulletObject::isBulletObject(object))
        order.push_back(static_cast<BulletObject*>(object));
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectBodies(object->getChild(i), order);
}

} // namespace

void Track::restartWorldInTrackOrder()
{
    kz::BulletWorld* world = kz::physics::worldService();
    if (world == nullptr)
        return;
    std::vector<BulletObject*> order;
    for (BaseObject* object : m_worldObjects)
        collectBodies(object, order);
    for (ObjectsById::Iterator it = m_worldObjectsById.begin(); it.isValid(); it.next())
        collectBodies(it.getValue(), order);
    // The base track under every track came before the track itself.
    for (BaseObject* object : m_secondaryObjects)
        collectBodies(object, order);
    for (BaseObject* object : m_objects)
        collectBodies(object, order);
    // The activation tables start empty: what the sphere switched on goes out, and the bikes'
    // placement switches on what is near them, in the same order as after a fresh load. Bodies
    // out of the world start as new ones when they enter.
    for (BulletObject* body : order) {
        if ((body->getPhysicsFlags() & BulletObject::InWorld) != 0 &&
            switchedByActivation(*body, TrackObjectData::of(GameUtils::getRootObject(body)))) {
            body->removeFromWorld();
            body->removePhysicsFlags(BulletObject::InWorld);
        }
        if ((body->getPhysicsFlags() & BulletObject::InWorld) == 0)
            body->takeNewBodyValues();
    }
    world->restartInOrder(order);
}

// The masters leave the world with the reset bodies; activation switches them on again.
void Track::resetConnectionsToRest()
{
    if (m_physicsConnections != nullptr)
        m_physicsConnections->disableMasters();
}
