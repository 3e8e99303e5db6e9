/*
 * Turns the rigid bodies below a scene object into composite members and samples them each tick
 * against the object's own transform. init walks the scene tree to build the members, then lets
 * the base class initialise them; setTick samples the root first, because the members are
 * expressed relative to it. saveState sends the quantised state of due members, whereas
 * saveBodyStates and loadBodyStates carry the full world state of every body.
 */
#include "kz/mp/kzNetworkedSceneObject.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/mp/kzNetworkedBulletObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/physics/kzBulletObject.h"

namespace kz::mp {

namespace {

const HashKey& bodyMemberName()
{
    static const HashKey name("BikeBody");
    return name;
}

bool hasBodyAncestor(const BaseObject* object)
{
    // Climbs to the top of the scene, so a body above the networked object counts as well.
    for (const BaseObject* up = object->getParent(); up != nullptr; up = up->getParent())
        if (BulletObject::isBulletObject(up))
            return true;
    return false;
}

} // namespace

NetworkedSceneObject::NetworkedSceneObject() = default;

NetworkedSceneObject::~NetworkedSceneObject() = default;

void NetworkedSceneObject::destroyMembers()
{
    // releaseMembers deletes the members but leaves their pointers behind, so both lists and
    // m_bodyMember have to be cleared right after it.
    releaseMembers();
    clear();
    m_dueMembers.clear();
    m_nextMemberId = 0;
    m_bodyMember = nullptr;
}

void NetworkedSceneObject::buildMembers()
{
    // Members built before are the composite's own: they go, not only their list entries.
    destroyMembers();
    if (m_physicsObject == nullptr)
        return;
    // Starting from identity leaves out the object's own transform, so the offsets are relative to
    // it and stay valid as it moves.
    Matrix<float> identity;
    identity.setIdentity();
    walk(m_physicsObject, identity);
}

void NetworkedSceneObject::walk(BaseObject* node, const Matrix<float>& transform)
{
    for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
        BaseObject* child = node->getChild(i);
        if (BulletObject::isBulletObject(child)) {
            // The walk never descends into a body, so this can only hit when the networked object
            // itself or something above it is a body.
            if (hasBodyAncestor(child))
                continue;
            auto* member = new NetworkedBulletObject(static_cast<BulletObject*>(child));
            member->getSettings().m_name = child->getName().getName();
            // The transform is that of the body's parent node to the root; the body's own pose is
            // not part of it, as it is sampled every tick.
            member->setOffset(transform, Quaternion<float>::fromMatrix(transform));
            // Nothing below a rigid body can be a member, so its subtree is not walked.
            if (child->getName() == bodyMemberName())
                m_bodyMember = member;
            addMember(member);
        } else if (child->getType() == OBJECT_TYPE_PHYSICS) {
            // Other physics nodes are skipped with everything below them.
            continue;
        } else {
            Matrix<float> local;
            local.setRotationTranslate(child->getRotation(), child->getPosition());
            // Child first, then the path above it: an unrotated node at (1,0,0) under one at
            // (0,2,0) gives a translation of (1,2,0).
            walk(child, local * transform);
        }
    }
}

void NetworkedSceneObject::sampleRoot()
{
    if (m_physicsObject == nullptr)
        return;
    m_bodyMatrix = m_physicsObject->getTransformMatrix();
    m_currentState.m_position = m_physicsObject->getPosition();
    m_currentState.m_rotation = m_physicsObject->getRotation();
    // The root's velocity is that of the "BikeBody" member, so that member's own relative velocity
    // comes out as zero. Without such a member the root keeps the velocity it had.
    if (m_bodyMember != nullptr) {
        m_currentState.m_linearVelocity = m_bodyMember->getBody()->getLinearVelocity();
        m_currentState.m_secondVector = m_bodyMember->getCurrentState().m_secondVector;
    }
}

void NetworkedSceneObject::init(uint32_t tick)
{
    // Set before the base init, which sizes the quantisers from it; a range given earlier through
    // setRange is overwritten.
    m_range = Vector3<float>(100.0f, 100.0f, 100.0f);
    // Members must exist before the base init, which gives them their period and last tick;
    // without these they would never fall due.
    if (m_physicsObject != nullptr)
        buildMembers();
    sampleRoot();
    NetworkCompositeObject<LocalObject>::init(tick);
}

void NetworkedSceneObject::setTick(uint32_t tick)
{
    // Has to come first: the inverse matrix, the inverse rotation and the members' relative
    // velocities below all read what it stores.
    sampleRoot();
    m_lastTick = tick;
    collectDue(tick);
    const Matrix<float> rootInverse = m_bodyMatrix.getInverseAffine();
    // Inverted on a copy, because the current state must keep the root's real rotation for
    // sending.
    Quaternion<float> rootRotation = m_currentState.m_rotation;
    rootRotation.normalize();
    rootRotation.conjugate();
    // Every member is sampled, not only the due ones, so an entry still waiting in the due list is
    // written with the newest sample.
    for (LocalObject* member : getMembers())
        static_cast<NetworkedBulletObject*>(member)->sampleRelative(*this, rootInverse, rootRotation);
}

void NetworkedSceneObject::saveState(StateWriter& writer)
{
    writeCompositeState(writer);
}

void NetworkedSceneObject::saveBodyStates(StateWriter& writer)
{
    // Each body takes 13 floats, with no id or count, so the loading side must hold the same
    // members in the same order.
    for (LocalObject* member : getMembers()) {
        const BulletObject* body = static_cast<NetworkedBulletObject*>(member)->getBody();
        writer.vector(body->getPosition())
            .quaternion(body->getRotation())
            .vector(body->getLinearVelocity())
            .vector(body->getAngularVelocity());
    }
}

void NetworkedSceneObject::loadBodyStates(StateReader& reader)
{
    for (LocalObject* member : getMembers()) {
        BulletObject* body = static_cast<NetworkedBulletObject*>(member)->getBody();
        // Read into locals one by one, in the order saveBodyStates wrote them; as arguments of a
        // single call their order of evaluation would not be fixed.
        const Vector3<float> position = reader.vector();
        const Quaternion<float> rotation = reader.quaternion();
        const Vector3<float> linearVelocity = reader.vector();
        const Vector3<float> angularVelocity = reader.vector();
        body->setWorldTransform(position, rotation);
        body->setLinearVelocity(linearVelocity);
        body->setAngularVelocity(angularVelocity);
        // Forces gathered before the load would otherwise act on the restored motion, and a
        // sleeping body would not carry it on unless made active.
        body->clearForces();
        body->setActive(true);
    }
}

} // namespace kz::mp
