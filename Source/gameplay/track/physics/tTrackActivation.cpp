// Physics activation: the bodies around a centre are switched on, those that left it off.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzBoundsInvalidationHold.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;

namespace {

// Scene-group flag of groups that activation passes over.
constexpr uint32_t kGroupNoActivation = 0x100;
// Half the diagonal of a loose cell over its half size: the reach of the octree's items.
constexpr float kLooseRootReach = 2.1213202f;

// Null for a null object as well as for one that is not a rigid body, so callers need a single
// test before they use the result.
BulletObject* asBody(BaseObject* object)
{
    return object != nullptr && objectkinds::isRigidBody(object) ? static_cast<BulletObject*>(object) : nullptr;
}

// A null group counts as not hidden, so a caller that needs a group has to test for null itself.
bool isHidden(const OctreeItem* group)
{
    return group != nullptr && (group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0;
}

float squaredDistance(const kz::Vector3<float>& a, const kz::Vector3<float>& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Whether a sphere of the radius around `position` reaches the centre's sphere of radius `reach`.
bool reaches(const kz::Vector3<float>& centre, const kz::Vector3<float>& position, float radius, float reach)
{
    // Compares squares to save the root. Spheres that merely touch do not count: with radius 2 and
    // reach 10 the squared distance must be below 144.
    const float sum = radius + reach;
    return squaredDistance(centre, position) < sum * sum;
}

// Calls visit with both objects of every joint of the scene objects from the object up to its root.
template <typename Visit>
void forEachJoinedObject(BaseObject* object, Visit visit)
{
    // Joints hang on scene objects, so the walk goes up through the parents and passes over every
    // other kind.
    for (BaseObject* each = object; each != nullptr; each = each->getParent()) {
        if (!objectkinds::isGraphicsKind(each, kz::OBJECT_TYPE_SCENE))
            continue;
        for (kz::graphics::engine::SceneConstraint* joint :
             static_cast<kz::graphics::engine::SceneObject*>(each)->getConstraints()) {
            // Both sides are visited, so the starting object itself can be handed to visit.
            // Visitors must cope with that and with repeats, which the callers do by looking in
            // their sets.
            for (int side = 0; side < 2; ++side) {
                if (BaseObject* joined = joint->getJoinedObject(side))
                    visit(joined);
            }
        }
    }
}

void switchBodyOn(BulletObject* body)
{
    // A body whose shape is brought to a scale given while it had no body takes a new radius: the
    // scene objects above it take their new extent at the frame hand-over, not under the Culler,
    // which reads their flags in this frame.
    const kz::BoundsInvalidationHold held;
    body->addPhysicsFlags(BulletObject::InWorld);
    // An object that still has its body is only put back into the world; createBody is for one
    // that has none.
    if (body->getBody() == nullptr)
        body->createBody();
    else
        body->addToWorld();
}

} // namespace

// While this holds, activateObjectPhysics skips its no-activation flag, its enabled check and its
// limit on activated objects, and goes straight to the bodies.
bool Track::isActivationHeldByEditor() const
{
    return isEditorGameState() && editorTestDriveState() != 4;
}

// Gathers the physics bodies under the object and switches on those in reach. It calls itself
// through activatePhysicsObject when joints or connections lead to further objects, so the shared
// state it uses has to survive nested calls.
void Track::activateObjectPhysics(const kz::Vector3<float>& centre, float radius, float secondRadius,
                                  BaseObject* object, bool followConnections)
{
    if (object == nullptr)
        return;
    const TrackObjectData* data = TrackObjectData::of(object);
    if (!isActivationHeldByEditor()) {
        if (data != nullptr && (data->flags & TrackObjectData::FlagNoActivation) != 0)
            return;
        if (!GameUtils::isPhysicsEnabledObject(object)) {
            // Membership in m_pendingActivation makes switchOnSphere pass the object over. An
            // object without enabled physics goes in at once, so later passes do not examine it
            // again until something erases it from the set.
            m_pendingActivation.insert(object, object);
            return;
        }
        // The limit is tested once per object, before its bodies are gathered, and not again for
        // each body.
        if (m_activatedObjects.getCount() >= kMaxActivatedObjects)
            return;
    }
    // The scratch array works as a stack shared by nested calls. If 10 entries are in use and this
    // object has 3 bodies, they take slots 10 to 12 and a nested call starts at 13, so the list
    // being walked here is not overwritten.
    const int32_t start = m_activationScratchCount;
    const int32_t room = kActivationScratchSize - start;
    const int32_t count = room > 0 ? object->collectObjectsOfKind(m_activationScratch.get() + start, room,
                                                                 kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, true,
                                                                 kz::OBJECT_VARIATION_ALL)
                                   : 0;
    // A full array leaves the rest of the object to a later pass.
    const bool truncated = count >= room;
    if (truncated && !m_scratchFullLogged) {
        KZ_LOG_WARNING("Activation list full at %d physics objects; the rest waits for a later pass",
                       kActivationScratchSize);
        m_scratchFullLogged = true;
    }
    m_activationScratchCount = start + count;
    const bool continuous = data != nullptr && (data->flags & TrackObjectData::FlagContinuousCollision) != 0;
    int32_t done = 0;
    for (int32_t i = start; i < start + count; ++i) {
        BulletObject* physics = static_cast<BulletObject*>(m_activationScratch[i]);
        // A body that is already in the world counts as done. This check also ends the recursion
        // when joints lead back to a body that was just switched on.
        if (physics->getBody() != nullptr && (physics->getPhysicsFlags() & BulletObject::InWorld) != 0) {
            ++done;
            continue;
        }
        if (activatePhysicsObject(centre, radius, secondRadius, physics, followConnections, continuous))
            ++done;
    }
    // The object is passed over in later passes only once every one of its bodies is on. If one of
    // three is still out of reach, the object stays out of the set and the next pass tries it
    // again. An object without bodies is not entered either.
    if (!truncated && count > 0 && done == count)
        m_pendingActivation.insert(object, object);
    // Gives the slots back to the calling level; each path that raised the count must come through
    // here.
    m_activationScratchCount = start;
}

// Returns true only when the body was switched on here. A body without an octree group, in a
// hidden group, without the Independent flag or out of reach is left as it is, and its object then
// does not count as finished.
bool Track::activatePhysicsObject(const kz::Vector3<float>& centre, float radius, float secondRadius,
                                  BulletObject* physics, bool followConnections, bool continuous)
{
    OctreeItem* group = physics->getOctreeItem();
    const uint8_t flags = physics->getPhysicsFlags();
    if (group == nullptr || isHidden(group) || (flags & BulletObject::Independent) == 0)
        return false;
    // Dynamic bodies are measured against the second radius, all others against the first;
    // switchOffLeavingBodies makes the same choice.
    const float reach = (flags & BulletObject::Dynamic) ? secondRadius : radius;
    // The test uses the position and radius of the octree group, not those of the single body.
    if (!reaches(centre, group->getPosition(), group->getRadius(), reach))
        return false;
    // Must come before the joined objects are followed. They can lead back to this body, which is
    // not yet in m_activatedObjects, and it is the InWorld flag set here that stops a second
    // activation.
    switchBodyOn(physics);
    GameUtils::setContinuousCollision(physics, continuous);
    if (followConnections)
        activateJoinedObjects(centre, physics);
    m_activeRoots.insert(group, group);
    m_activatedObjects.insert(physics, physics);
    if (followConnections) {
        // The targets are copied to a local array first, because the nested activations below run
        // this same method for other bodies.
        kz::DynamicArray<BaseObject*> targets(2);
        appendConnectionTargets(physics, targets);
        for (int32_t i = 0; i < targets.getCount(); ++i) {
            if (!m_activatedObjects.contains(targets[i]))
                activateObjectPhysics(centre, kJoinedRadius, kJoinedRadius, targets[i], true);
        }
        // Comes after the loop, so the objects at the other ends have had their chance to be
        // switched on before the connections are enabled again.
        enableConnectionsOf(physics);
    }
    return true;
}

void Track::activateJoinedObjects(const kz::Vector3<float>& centre, BaseObject* physics)
{
    // Joined objects are tried with kJoinedRadius in place of the radii of the pass, for static
    // and dynamic bodies alike, and they follow their own joints in turn.
    forEachJoinedObject(physics, [&](BaseObject* joined) {
        if (!m_activatedObjects.contains(joined))
            activateObjectPhysics(centre, kJoinedRadius, kJoinedRadius, joined, true);
    });
}

// Both targets of each physics connection the manager lists for the physics object.
void Track::appendConnectionTargets(BaseObject* physics, kz::DynamicArray<BaseObject*>& targets)
{
    PhysicsConnectionManager::Connections connections;
    if (m_physicsConnections == nullptr || !m_physicsConnections->collectConnections(physics, connections))
        return;
    // The physics object can itself be one of the targets, so callers check their sets before
    // acting on an entry.
    for (PhysicsConnection* connection : connections)
        for (int32_t side = 0; side < 2; ++side)
            if (BaseObject* target = connection->getConstraintTarget(side))
                targets.pushBack(target);
}

void Track::enableConnectionsOf(BaseObject* physics)
{
    if (m_physicsConnections != nullptr)
        m_physicsConnections->reenableConnectionsOf(physics);
}

// One activation pass around a centre. Bodies that left are switched off first, which takes them
// out of the sets that switchOnSphere consults and frees room under the limit; then the sphere is
// switched on, and bikes and terrain blocks follow if connections are followed.
void Track::activateObjectsInSphere(bool resetTerrain, const kz::Vector3<float>& centre, float radius, float unused,
                                    float secondRadius, bool followConnections, float bikeRadius, bool checkBikes,
                                    int32_t terrainValue, bool skipSwitchOff)
{
    (void)unused;
    // Allows the full-list warning once per pass instead of once per object.
    m_scratchFullLogged = false;
    if (resetTerrain)
        resetTerrainActivation();
    // A radius of zero or less ends the pass here, after the terrain reset but before any body is
    // touched.
    if (radius <= 0.0f)
        return;
    // Bikes and terrain blocks use their own radius if one is given: 0 with a radius of 50 gives
    // 50, while 80 gives 80.
    const float bikeReach = bikeRadius > 0.0f ? bikeRadius : radius;
    if (!skipSwitchOff) {
        tellRendererActivationSphere(centre, radius);
        switchOffLeavingBodies(centre, radius, secondRadius);
        if (checkBikes)
            switchBikesByDistance(centre, bikeReach, false);
    }
    switchOnSphere(centre, radius, secondRadius, followConnections);
    if (followConnections) {
        switchBikesByDistance(centre, bikeReach, true);
        activateTerrainBlocks(centre, bikeReach, terrainValue);
    }
}

void Track::switchOffLeavingBodies(const kz::Vector3<float>& centre, float radius, float secondRadius)
{
    // Leaving bodies are collected first and switched off in a second loop, because switchOffBody
    // erases from m_activatedObjects, which the first loop is walking.
    kz::DynamicArray<BaseObject*> leaving(2);
    ObjectSet leavingSet;
    for (BaseObject* each : m_activatedObjects) {
        BulletObject* body = asBody(each);
        // Bodies of local bikes are left out here; switchBikesByDistance deals with bikes.
        if (body == nullptr || isLocalBikeBody(body))
            continue;
        const uint8_t flags = body->getPhysicsFlags();
        const float reach = (flags & BulletObject::Dynamic) ? secondRadius : radius;
        // Here the body's own position and radius count, not its group's. A body that has lost its
        // Independent flag leaves whatever its distance.
        if ((flags & BulletObject::Independent) == 0 ||
            !reaches(centre, body->getTransformedPosition(), body->getRadius(), reach)) {
            leaving.pushBack(body);
            leavingSet.insert(body, body);
        }
    }
    for (int32_t i = 0; i < leaving.getCount(); ++i) {
        if (!clusterStaysOn(leaving[i], leavingSet))
            switchOffBody(leaving[i]);
    }
}

// Spreads from the body over joints and physics connections and returns true at the first member
// that is not leaving. If A, B and C are joined in a row and only C is still in reach, all three
// stay on, so a joined structure is not cut in two.
bool Track::clusterStaysOn(BaseObject* body, const ObjectSet& leaving)
{
    kz::DynamicArray<BaseObject*> cluster(2);
    ObjectSet members;
    cluster.pushBack(body);
    members.insert(body, body);
    const auto join = [&](BaseObject* joined) {
        // Only activated objects join, and each one once; the members set is what ends the search
        // when joints form a ring.
        if (m_activatedObjects.contains(joined) && !members.contains(joined)) {
            cluster.pushBack(joined);
            members.insert(joined, joined);
        }
    };
    kz::DynamicArray<BaseObject*> targets(2);
    // The array grows while it is walked, so the count has to be read again on each turn.
    for (int32_t i = 0; i < cluster.getCount(); ++i) {
        BaseObject* member = cluster[i];
        if (!leaving.contains(member))
            return true;
        forEachJoinedObject(member, join);
        targets.clear();
        appendConnectionTargets(member, targets);
        for (int32_t t = 0; t < targets.getCount(); ++t)
            join(targets[t]);
    }
    return false;
}

void Track::switchOffBody(BaseObject* object)
{
    if (OctreeItem* group = object->getOctreeItem())
        m_activeRoots.erase(group);
    // Erasing the object and all its parents from the set lets switchOnSphere consider them again.
    // If a parent stayed in it, the body would not come back on when the centre returns.
    for (BaseObject* each = object; each != nullptr; each = each->getParent())
        m_pendingActivation.erase(each);
    if (BulletObject* body = asBody(object); body != nullptr && body->getBody() != nullptr) {
        // The object takes the body's last pose between frames, with the dynamic poses: the
        // Culler may be walking it now.
        if (!m_switchedOffBodies.contains(body))
            m_switchedOffBodies.insert(body, body);
        FrameHandOver::post(m_dynamicPoses);
        body->removeFromWorld();
        body->removePhysicsFlags(BulletObject::InWorld);
    }
    // Done even when the object has no body, so that it does not linger in the set.
    m_activatedObjects.erase(object);
}

// Collects the octree groups that the sphere touches and offers their attached objects to
// activateObjectPhysics.
void Track::switchOnSphere(const kz::Vector3<float>& centre, float radius, float secondRadius, bool followConnections)
{
    if (m_sceneObjectTable == nullptr)
        return;
    // Leaves early when the sphere cannot touch the tree, which is centred on the origin. With a
    // root half size of 1000 and a radius of 50 the reach is about 2171. The negated comparison
    // also returns for a centre that is not a number.
    const float rootReach = m_sceneObjectTable->getRootHalfSize() * kLooseRootReach + radius;
    if (!(rootReach * rootReach > squaredDistance(kz::Vector3<float>(0.0f, 0.0f, 0.0f), centre)))
        return;
    m_nearObjects.clear();
    m_sceneObjectTable->collectItemsInSphere(m_sceneObjectTable->getRoot(), kz::Vector3<float>(0.0f, 0.0f, 0.0f),
                                             m_sceneObjectTable->getRootHalfSize(), centre, radius, m_nearObjects);
    // Sorting comes before the cut at kMaxSphereGroups, so the groups with the highest keys are
    // the ones kept when there are too many.
    kz::Octree<OctreeItem>::sortByKeyDescending(m_nearObjects.getData(), m_nearObjects.getCount());
    const int32_t count = m_nearObjects.getCount() < kMaxSphereGroups ? m_nearObjects.getCount() : kMaxSphereGroups;
    for (int32_t i = 0; i < count; ++i) {
        OctreeItem* group = m_nearObjects[i];
        if ((group->getFlags() & (kz::OCTREE_ITEM_FLAG_HIDDEN | kGroupNoActivation)) != 0)
            continue;
        for (BaseObject* member : group->getAttachedObjects()) {
            // Objects in this set are either fully switched on or have their physics disabled, so
            // there is nothing to do for them.
            if (!m_pendingActivation.contains(member))
                activateObjectPhysics(centre, radius, secondRadius, member, followConnections);
        }
    }
}

// Every terrain object of the base world drops its blocks and forgets its block window.
void Track::resetTerrainActivation()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains()) {
        terrain->releaseAllBlocks();
        terrain->resetBlockWindow();
    }
}

// Every terrain object of the base world activates its blocks around the centre, waiting for
// them when terrainValue asks.
void Track::activateTerrainBlocks(const kz::Vector3<float>& centre, float radius, int32_t terrainValue)
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->activateBlocksInRadius(true, centre, radius, terrainValue != 0);
}

// The renderer's local shadows follow the activation sphere.
void Track::tellRendererActivationSphere(const kz::Vector3<float>& centre, float radius)
{
    if (m_renderer != nullptr)
        m_renderer->setShadowFocus(centre, radius);
}

// Whether the body belongs to a local bike: its topmost ancestor is a local bike's model.
bool Track::isLocalBikeBody(BaseObject* body) const
{
    if (body == nullptr)
        return false;
    BaseObject* top = body;
    while (top->getParent() != nullptr)
        top = top->getParent();
    // The comparison is with the topmost ancestor, so a part at any depth below the model is
    // recognised.
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        if (m_localBikes[i]->getModel() == top)
            return true;
    }
    return false;
}
