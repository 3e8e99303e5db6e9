/*
 * Puts one service object in front of a Bullet soft-rigid dynamics world that is handed in from
 * outside and may be absent, so calls that need it check for null first. Soft-body settings sit in
 * a separate record, created and deleted here, that points at the attached world's broad phase and
 * dispatcher. Joints are held in a list paired with a map, which keeps registration order and
 * gives direct removal. Two static callbacks serve Bullet's collision pass: one limits contact
 * manifolds, the other finds engine objects through the tag left by setOwner() and calls their
 * listeners.
 */
#include "kz/physics/kzBulletWorld.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletDynamics/ConstraintSolver/btConstraintSolver.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/base/kzList.h"

#include <atomic>
#include <utility>

namespace kz {

namespace {

// Whether the shapes under a contact take impulses. The leaf shape of a wrapper may be a
// temporary the library made (a triangle of a mesh), so the first shape up the chain that carries
// a flag byte decides; shapes without one (user index -1) respond.
bool respondsToContacts(const btCollisionObjectWrapper* wrapper)
{
    for (; wrapper != nullptr; wrapper = wrapper->m_parent) {
        const int response = getShapeContactResponse(wrapper->getCollisionShape());
        if (response != -1) {
            return response != 0;
        }
    }
    return true;
}

// A constraint-force mixing so large that the point's rows carry no impulse, while the contact
// itself stays (and is still reported).
constexpr btScalar kNoResponseCfm = btScalar(1e30);

} // namespace

namespace {

// Marks a collision object whose user pointer is an engine object (user index 2).
constexpr int kOwnerTag = 0x4B5A4F42;

// Worlds alive: the process-wide hook goes with the last of them.
std::atomic<int> s_liveWorlds{0};

} // namespace

BulletWorld::BulletWorld(btSoftRigidDynamicsWorld* world) : m_world(world)
{
    // Bullet has a single global callback pointer that all worlds share, so live instances are
    // counted and the destructor can tell when the last one goes.
    s_liveWorlds.fetch_add(1);
    gContactAddedCallback = &BulletWorld::onContactAdded;
    // The record must exist before resetWorldInfo(), which writes through this pointer when a
    // world is attached.
    m_worldInfo = new btSoftBodyWorldInfo();
    resetWorldInfo();
}

BulletWorld::~BulletWorld()
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last world
    // alive; with two worlds the first to go sees 2 and leaves the hook in place. The pointer
    // comparison spares a callback that someone else has installed since.
    if (s_liveWorlds.fetch_sub(1) == 1 && gContactAddedCallback == &BulletWorld::onContactAdded) {
        gContactAddedCallback = nullptr;
    }
    delete m_worldInfo;
    m_worldInfo = nullptr;
    m_constraints.clear();
}

void BulletWorld::setDynamicsWorld(btSoftRigidDynamicsWorld* world)
{
    m_world = world;
    // The record refers to one world's broad phase and dispatcher, so it has to be filled again
    // whenever the world changes.
    resetWorldInfo();
}

void BulletWorld::resetWorldInfo()
{
    if (m_world == nullptr) {
        return;
    }
    btSoftBodyWorldInfo& info = *m_worldInfo;
    info.air_density = btScalar(1.2);
    info.water_density = 0;
    info.water_offset = 0;
    info.water_normal = btVector3(0, 0, 0);
    // The record's gravity returns to -10 on y here, whatever setGravity() stored before; the
    // dynamics world's own gravity is not touched.
    info.m_gravity = btVector3(0, -10, 0);
    info.m_sparsesdf.Initialize();
    info.m_broadphase = m_world->getBroadphase();
    info.m_dispatcher = m_world->getDispatcher();
}

void BulletWorld::setGravity(const btVector3& gravity)
{
    // Bullet's soft bodies read gravity from their world information and rigid bodies get it from
    // the dynamics world, so both places are written to make them fall alike.
    m_worldInfo->m_gravity = btVector3(gravity.x(), gravity.y(), gravity.z());
    if (m_world != nullptr) {
        m_world->setGravity(gravity);
    }
}

btVector3 BulletWorld::getGravity() const
{
    return m_world != nullptr ? m_world->getGravity() : m_worldInfo->m_gravity;
}

void BulletWorld::setSolverIterations(int iterations)
{
    if (m_world != nullptr) {
        m_world->getSolverInfo().m_numIterations = iterations;
    }
}

int BulletWorld::getSolverIterations() const
{
    return m_world != nullptr ? m_world->getSolverInfo().m_numIterations : 0;
}

void BulletWorld::stepSimulation(float timeStep, int maxSubSteps, float fixedTimeStep)
{
    if (m_world != nullptr) {
        m_world->stepSimulation(timeStep, maxSubSteps, fixedTimeStep);
    }
}

void BulletWorld::clearForces()
{
    if (m_world != nullptr) {
        m_world->clearForces();
    }
}

void BulletWorld::rayTest(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& callback) const
{
    if (m_world != nullptr) {
        m_world->rayTest(from, to, callback);
    }
}

void BulletWorld::contactTest(btCollisionObject* object, btCollisionWorld::ContactResultCallback& callback) const
{
    if (m_world != nullptr && object != nullptr) {
        m_world->contactTest(object, callback);
    }
}

void BulletWorld::resetBodyContactSums()
{
    if (m_world == nullptr) {
        return;
    }
    // The sums exist only where our world and solver are in use.
    if (PhysicsDynamicsWorld* world = dynamic_cast<PhysicsDynamicsWorld*>(m_world)) {
        world->clearImpactSums();
    }
}

void BulletWorld::resetPairCacheAndSolver()
{
    if (m_world == nullptr) {
        return;
    }
    btBroadphaseInterface* broadphase = m_world->getBroadphase();
    btDispatcher* dispatcher = m_world->getDispatcher();
    btOverlappingPairCache* pairs = broadphase->getOverlappingPairCache();
    btCollisionObjectArray& objects = m_world->getCollisionObjectArray();
    // Works from the collision objects rather than from the pair array: cleaning a proxy frees the
    // algorithm of each pair it takes part in, and with it the manifolds that algorithm owns. An
    // object without a proxy has no pairs and is skipped.
    for (int i = 0; i < objects.size(); ++i) {
        if (btBroadphaseProxy* proxy = objects[i]->getBroadphaseHandle()) {
            pairs->cleanProxyFromPairs(proxy, dispatcher);
        }
    }
    broadphase->resetPool(dispatcher);
    if (btConstraintSolver* solver = m_world->getConstraintSolver()) {
        solver->reset();
    }
}

void BulletWorld::restartInOrder(const std::vector<BulletObject*>& order)
{
    if (m_world == nullptr) {
        return;
    }
    // What the world holds now, in its order: bodies of our objects, and whatever others put there
    // (kept with the filter they entered with).
    struct Foreign {
        btCollisionObject* object;
        int group;
        int mask;
    };
    // Both groups are copied out first, because removing objects changes the world's array and
    // would upset a walk over it.
    std::vector<BulletObject*> ours;
    std::vector<Foreign> foreign;
    btCollisionObjectArray& objects = m_world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btCollisionObject* object = objects[i];
        BaseObject* owner = getOwner(object);
        // The body comparison matters: a collision object can be tagged with a BulletObject
        // without being its main body. Such an object is treated as foreign, since
        // removeFromWorld() and reenterWorldAsNew() are called for the body's owner only.
        if (owner != nullptr && BulletObject::isBulletObject(owner) &&
            static_cast<BulletObject*>(owner)->getBody() == object) {
            ours.push_back(static_cast<BulletObject*>(owner));
        } else {
            // The filter is stored in the proxy, which is lost on removal, so it is saved now. An
            // object without a proxy gets group 1 and mask -1, which has all bits set.
            const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
            foreign.push_back({object, proxy != nullptr ? proxy->m_collisionFilterGroup : 1,
                               proxy != nullptr ? proxy->m_collisionFilterMask : -1});
        }
    }
    // Our joints leave with their bodies; other joints are taken out here.
    for (BulletObject* object : ours) {
        object->removeFromWorld();
    }
    // A joint that keeps its bodies from colliding has them on each other's ignore lists.
    std::vector<std::pair<btTypedConstraint*, bool>> joints;
    // The ignore state of all joints is read before any joint is removed. Removing a joint that
    // was added with collisions disabled also drops the ignore entry, so a later check on the same
    // two bodies could give the wrong answer.
    for (int i = 0; i < m_world->getNumConstraints(); ++i) {
        btTypedConstraint* joint = m_world->getConstraint(i);
        joints.emplace_back(joint, !joint->getRigidBodyA().checkCollideWithOverride(&joint->getRigidBodyB()));
    }
    for (const auto& [joint, disableCollisions] : joints) {
        m_world->removeConstraint(joint);
    }
    for (const Foreign& entry : foreign) {
        // Bullet keeps rigid and soft bodies in lists of their own besides the common object
        // array, so each kind must leave, and later enter, through its matching call.
        if (btRigidBody* body = btRigidBody::upcast(entry.object)) {
            m_world->removeRigidBody(body);
        } else if (btSoftBody* soft = btSoftBody::upcast(entry.object)) {
            m_world->removeSoftBody(soft);
        } else {
            m_world->removeCollisionObject(entry.object);
        }
    }

    // Empty now: the broad phase starts its tree and proxy ids again.
    m_world->getBroadphase()->resetPool(m_world->getDispatcher());
    if (btConstraintSolver* solver = m_world->getConstraintSolver()) {
        solver->reset();
    }
    if (auto* world = dynamic_cast<PhysicsDynamicsWorld*>(m_world)) {
        world->resetStepRemainder();
    }

    // Others' objects first, as the world's own fixtures that were there before any object.
    for (const Foreign& entry : foreign) {
        if (btRigidBody* body = btRigidBody::upcast(entry.object)) {
            m_world->addRigidBody(body, entry.group, entry.mask);
        } else if (btSoftBody* soft = btSoftBody::upcast(entry.object)) {
            m_world->addSoftBody(soft, entry.group, entry.mask);
        } else {
            m_world->addCollisionObject(entry.object, entry.group, entry.mask);
        }
    }
    // Membership only: which of the ordered objects were in the world.
    HashMap<BulletObject*, bool> waiting(0);
    for (BulletObject* object : ours) {
        waiting.insert(object, true);
    }
    // Erasing on entry makes a repeated pointer count once: with A and B in the world, the order
    // {A, A, C, B} re-enters A, then B, and passes over C. Pointers that were not in the world are
    // only compared, not dereferenced.
    for (BulletObject* object : order) {
        if (object != nullptr && waiting.contains(object)) {
            waiting.erase(object);
            object->reenterWorldAsNew();
        }
    }
    // Objects the caller's order did not mention are still waiting; they follow in the sequence
    // the world held them, so none is lost.
    for (BulletObject* object : ours) {
        if (waiting.contains(object)) {
            waiting.erase(object);
            object->reenterWorldAsNew();
        }
    }
    // Joints come last, once their bodies are back, each with the collision setting read before
    // removal.
    for (const auto& [joint, disableCollisions] : joints) {
        m_world->addConstraint(joint, disableCollisions);
    }
}

void BulletWorld::registerConstraint(WorldConstraint* constraint)
{
    // The map is checked first so that a constraint has one list node at most; a second node would
    // be unreachable for unregisterConstraint().
    if (constraint == nullptr || m_constraintMap.contains(constraint)) {
        return;
    }
    List<WorldConstraint*>::Node* node = m_constraints.pushBack(constraint);
    m_constraintMap.insert(constraint, node);
}

void BulletWorld::unregisterConstraint(WorldConstraint* constraint)
{
    List<WorldConstraint*>::Node** node = m_constraintMap.find(constraint);
    if (node == nullptr) {
        return;
    }
    // The node pointer is copied out before the erase, because find() returned the address of a
    // value inside the map entry that is about to go.
    List<WorldConstraint*>::Node* listNode = *node;
    m_constraintMap.erase(constraint);
    m_constraints.remove(listNode);
}

void BulletWorld::rebuildConstraints()
{
    // The next pointer is read after rebuild() returns, so a rebuild must not unregister the
    // constraint it runs on.
    for (List<WorldConstraint*>::Node* node = m_constraints.getHead(); node != nullptr; node = node->m_next) {
        if (node->m_value->isAdded()) {
            node->m_value->rebuild();
        }
    }
}

void BulletWorld::setOwner(btCollisionObject& object, BaseObject* owner)
{
    object.setUserPointer(owner);
    // Clearing the owner also clears the tag, so getOwner() returns null afterwards even if other
    // code stores its own user pointer on the object.
    object.setUserIndex2(owner != nullptr ? kOwnerTag : 0);
}

BaseObject* BulletWorld::getOwner(const btCollisionObject* object)
{
    if (object == nullptr || object->getUserIndex2() != kOwnerTag)
        return nullptr;
    // The cast from void* is valid because setOwner() stores the pointer as a BaseObject*; storing
    // a derived pointer directly could give a wrong address.
    return static_cast<BaseObject*>(object->getUserPointer());
}

int BulletWorld::getLiveManifoldCount() const
{
    if (m_world == nullptr || m_world->getDispatcher() == nullptr) {
        return 0;
    }
    return m_world->getDispatcher()->getNumManifolds();
}

void BulletWorld::cappedNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                     const btDispatcherInfo& info)
{
    // The test is strictly greater: at 1024 live manifolds a new pair still goes through, at 1025
    // it does not. Pairs that already hold a manifold continue to the library's callback, so
    // existing contacts keep being updated while the count is over the limit.
    if (dispatcher.getNumManifolds() > kMaxLiveManifolds) {
        if (pair.m_algorithm == nullptr) {
            return;
        }
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        if (manifolds.size() == 0) {
            return;
        }
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

bool BulletWorld::onContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* object0, int part0,
                                 int index0, const btCollisionObjectWrapper* object1, int part1, int index1)
{
    // One shape that does not respond is enough to silence the point for both bodies. The flag is
    // needed along with the value, since the solver reads m_contactCFM only when it is set.
    if (!respondsToContacts(object0) || !respondsToContacts(object1)) {
        point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_CFM;
        point.m_contactCFM = kNoResponseCfm;
    }

    const btCollisionObject* collision[2] = {object0->getCollisionObject(), object1->getCollisionObject()};
    BaseObject* objects[2] = {getOwner(collision[0]), getOwner(collision[1])};
    // Both sides need an engine owner. When one is foreign, the other side's listener is not
    // called either, but the response setting above has already been applied.
    if (objects[0] == nullptr || objects[1] == nullptr) {
        return false;
    }
    const int parts[2] = {part0, part1};
    const int indices[2] = {index0, index1};
    const btVector3 points[2] = {point.m_localPointA, point.m_localPointB};
    // Bullet's normal lies on the second object and points towards the first. Negating it for the
    // first gives each listener a normal that points from its own object towards the other.
    const btVector3 normals[2] = {-point.m_normalWorldOnB, point.m_normalWorldOnB};
    const float distance = point.getDistance();

    for (int i = 0; i < 2; ++i) {
        const int o = 1 - i;
        // The type test must precede the cast. Each side is judged separately, so a contact
        // between two physics objects can reach two listeners, with self and other swapped.
        if (objects[i]->getType() != OBJECT_TYPE_PHYSICS || objects[i]->getSubType() != OBJECT_TYPE_BULLET) {
            continue;
        }
        BulletObject* self = static_cast<BulletObject*>(objects[i]);
        BulletObject::CollisionCallback* listener = self->getCollisionCallback();
        if (listener == nullptr) {
            continue;
        }
        listener->onContact(point, self, objects[o], points[i], points[o], normals[i], distance, collision[i], parts[i],
                            indices[i], collision[o], parts[o], indices[o]);
    }
    return false;
}

} // namespace kz
