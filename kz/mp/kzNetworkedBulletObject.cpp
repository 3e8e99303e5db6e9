/*
 * Samples one rigid body into coordinates of its scene parent. setOffset stores the transform from
 * that parent to the composite's root, init inverts it, and sampleRelative then chains it with the
 * root's inverse on each sampling. Matrices and quaternions compose left to right here: the left
 * factor is applied first.
 */
#include "kz/mp/kzNetworkedBulletObject.h"

#include "kz/physics/kzBulletObject.h"

namespace kz::mp {

namespace {

Quaternion<float> inverseRotation(Quaternion<float> q)
{
    // The conjugate is the inverse only for a unit quaternion, hence the normalising first. The
    // argument is a copy, so the caller's rotation is untouched.
    q.normalize();
    q.conjugate();
    return q;
}

} // namespace

NetworkedBulletObject::NetworkedBulletObject(BulletObject* body) : LocalObject(0)
{
    m_physicsObject = body;
}

NetworkedBulletObject::~NetworkedBulletObject() = default;

BulletObject* NetworkedBulletObject::getBody() const
{
    // The cast relies on m_physicsObject being a BulletObject or null, so setPhysicsObject must
    // not be given another kind of object.
    return static_cast<BulletObject*>(m_physicsObject);
}

void NetworkedBulletObject::setOffset(const Matrix<float>& offset, const Quaternion<float>& rotation)
{
    m_offsetMatrix = offset;
    m_offsetRotation = rotation;
}

void NetworkedBulletObject::init(uint32_t tick)
{
    // Inverts in place, so a second init without a new setOffset would turn the offset back to its
    // original direction.
    m_offsetMatrix = m_offsetMatrix.getInverseAffine();
    m_offsetRotation = inverseRotation(m_offsetRotation);

    const BulletObject* body = getBody();
    if (body != nullptr) {
        Matrix<float> parentInverse;
        parentInverse.setIdentity();
        Quaternion<float> parentRotation;
        if (const BaseObject* parent = body->getParent()) {
            parentInverse = parent->getTransformMatrix().getInverseAffine();
            parentRotation = inverseRotation(parent->getTransformedRotation());
        }
        // Positions take the full transform, velocities only its 3x3 part. With an unrotated
        // parent at (10,0,0), a body at (12,0,0) gets position (2,0,0), while its velocity is
        // unchanged.
        m_currentState.m_position = parentInverse.transformVector(body->getPosition());
        m_currentState.m_linearVelocity = parentInverse.transformVector3x3(body->getLinearVelocity());
        m_currentState.m_angularVelocity = parentInverse.transformVector3x3(body->getAngularVelocity());
        m_currentState.m_rotation = body->getRotation() * parentRotation;
    }
    LocalObject::init(tick);
}

void NetworkedBulletObject::reset()
{
    NetworkObject::reset();
}

void NetworkedBulletObject::sampleRelative(const LocalObject& parent, const Matrix<float>& R, const Quaternion<float>& r)
{
    const BulletObject* body = getBody();
    if (body == nullptr)
        return;
    // World to root through R, then root to scene parent through the inverted offset. It needs
    // init to have run, since before that the offset still points the other way.
    const Matrix<float> O = R * m_offsetMatrix;
    const Vector3<float> position = body->getPosition();
    const Quaternion<float> rotation = body->getRotation();
    m_bodyMatrix.setRotationTranslate(rotation, position);

    m_currentState.m_position = O.transformVector(position);
    // The root's velocity is subtracted in world space, before the rotation: a body at 30 along an
    // axis with the root at 28 is sent as 2.
    m_currentState.m_linearVelocity =
        O.transformVector3x3(body->getLinearVelocity() - parent.getCurrentState().m_linearVelocity);
    m_currentState.m_rotation = rotation * (r * m_offsetRotation);
    m_currentState.m_angularVelocity = O.transformVector3x3(body->getAngularVelocity());
}

} // namespace kz::mp
