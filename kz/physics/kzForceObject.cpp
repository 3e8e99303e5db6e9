/*
 * Applies a force, torque and damping to the rigid body of the topmost physics object above it in
 * the scene tree, once per update. If a target name is set, update() takes another path and pulls
 * the body towards the target's position and orientation. Settings come from the setters, from a
 * stored record or through the field pointers that findProperty() hands out, and the next update
 * reads them. The write and read methods must keep the same field order, sizes and tag numbers.
 */
#include "kz/physics/kzForceObject.h"

#include <btBulletDynamicsCommon.h>

#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsRead.h"

namespace kz::physics {

namespace {

// These numbers are stored in written records, so changing one would make existing data read into
// the wrong field.
constexpr uint8_t kTagTarget = 1;
constexpr uint8_t kTagDamping = 2;
constexpr uint8_t kTagMul = 3;
constexpr uint8_t kTagWorldSpace = 4;

// The probes of the tether, in the force object's and the target's own axes.
const Vector3<float> kProbes[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// Acts once per call, whatever the time step: a factor of 1 keeps the motion, 0 stops it.
void scaleVelocities(btRigidBody& body, btScalar factor)
{
    body.setLinearVelocity(body.getLinearVelocity() * factor);
    body.setAngularVelocity(body.getAngularVelocity() * factor);
}

// 1 / inverse mass; 0 for a body of infinite mass, which no force moves.
btScalar massOf(const btRigidBody& body)
{
    const btScalar inverse = body.getInvMass();
    return inverse > 0 ? btScalar(1) / inverse : btScalar(0);
}

} // namespace

ForceObject::ForceObject() : PhysicsObject(OBJECT_TYPE_FORCE)
{
    m_radius = 0.0f;
}

BaseObject* ForceObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new ForceObject();
    copy->copyFrom(*this);
    if (withChildren) {
        copy->copyChildren(*this, variationMask);
    }
    // The base copy does not know this class's fields, so a new one has to be added here as well
    // as in write() and read().
    copy->m_linearForce = m_linearForce;
    copy->m_angularForce = m_angularForce;
    copy->m_target = m_target;
    copy->m_damping = m_damping;
    copy->m_mul = m_mul;
    copy->m_worldSpace = m_worldSpace;
    return copy;
}

void ForceObject::update(float seconds)
{
    // Children are updated before the early returns below, so they run even when this object has
    // nothing to push.
    updateChildren(seconds);
    const float z = m_mul * seconds;
    // With both vectors zero nothing else happens: no damping and no pull towards a target.
    if (m_linearForce == Vector3<float>() && m_angularForce == Vector3<float>()) {
        return;
    }
    // The topmost BulletObject above: the walk keeps the last one found.
    BulletObject* top = nullptr;
    // The walk goes on to the root instead of stopping at the first match. With parents A, then B
    // further up, both BulletObjects, B receives the force.
    for (BaseObject* node = getParent(); node != nullptr; node = node->getParent()) {
        if (BulletObject::isBulletObject(node)) {
            top = static_cast<BulletObject*>(node);
        }
    }
    btRigidBody* body = top != nullptr ? top->getRigidBody() : nullptr;
    if (body == nullptr || !body->isActive()) {
        return;
    }

    if (!m_target.getName().isEmpty()) {
        // The search starts at the root, so the target may be anywhere in the same tree. If it is
        // not found, the update ends without falling back to the plain force.
        BaseObject* root = this;
        while (root->getParent() != nullptr) {
            root = root->getParent();
        }
        BaseObject* target = root->findObject(m_target.getHash());
        if (target == nullptr) {
            return;
        }
        // Only the length of the linear force counts here, as the strength of the pull; its
        // direction, the multiplier, the damping setting and the time step are not used.
        const btScalar length = m_linearForce.getLength();
        const btScalar mass = massOf(*body);
        const float impacts = top->getImpactSum(1);
        BaseObject* anchorParent = target->getParent();
        btRigidBody* pushed = BulletObject::isBulletObject(anchorParent) ? static_cast<BulletObject*>(anchorParent)->getRigidBody()
                                                            : nullptr;
        const Matrix<float>& targetMatrix = target->getTransformMatrix();
        const Matrix<float>& local = getData()->m_matrix;
        const btTransform& bodyTransform = body->getWorldTransform();
        const btVector3 wc = bodyTransform * toBullet(local.transformVector(Vector3<float>()));
        for (const Vector3<float>& probe : kProbes) {
            const btVector3 a = toBullet(targetMatrix.transformVector(probe));
            const btVector3 wb = bodyTransform * toBullet(local.transformVector(probe));
            // Multiplying by mass makes the acceleration independent of it. With strength 2, mass
            // 3 and a target 1 unit away in the same orientation, each probe adds a force of 6,
            // together 24, an acceleration of 8. The opposite lever arms then cancel; if the
            // orientations differ, the pulls differ between probes and turn the body.
            body->applyForce((a - wb) * mass * length, wb - wc);
            if (pushed != nullptr && impacts > 0.0f) {
                pushed->applyCentralForce((wb - a) * impacts * massOf(*pushed) * btScalar(10));
                // Runs once per probe, so the slowing compounds: an impact sum of 20 gives a
                // factor of 0.5 each time and 0.0625 after four probes.
                scaleVelocities(*pushed, btScalar(1) / (btScalar(1) + btScalar(0.05) * impacts));
                pushed->activate(true);
            }
        }
        scaleVelocities(*body, btScalar(0.75));
        return;
    }

    Vector3<float> force;
    if (m_worldSpace != 0) {
        force = m_linearForce * z;
    } else {
        // At a uniform scale of 2 the matrix turns a force of length 5 into 10, and dividing by
        // the largest scale brings it back to 5.
        const Matrix<float>& world = getTransformMatrix();
        // The object's axes carry the direction; its scale must not change the force.
        force = world.transformVector3x3(m_linearForce) / world.getMaxScale() * z;
    }
    top->applyForce(force, getTransformedPosition() - top->getPosition());
    top->applyLocalTorque(m_angularForce * z);
    // A damping of 0.1 keeps 0.9 of the velocity per update. Values above 1 are held at 0, which
    // stops the body; a negative factor would reverse its motion.
    float keep = 1.0f - m_damping;
    if (keep < 0.0f) {
        keep = 0.0f;
    }
    scaleVelocities(*body, keep);
    // The body is known to be active here; the call restarts Bullet's deactivation timer, so a
    // steady push keeps it from falling asleep.
    body->activate(true);
}

bool ForceObject::findProperty(uint32_t nameHash, graphics::engine::AnimationValueLink& link, uint32_t)
{
    struct Entry {
        uint32_t hash;
        float* field;
    };
    const Entry entries[] = {
        {0x51AA4EC6u, &m_linearForce.x},  {0x754CA4FEu, &m_linearForce.y},  {0x98EEFB36u, &m_linearForce.z},
        {0xC971C8DDu, &m_angularForce.x}, {0xEC1456DFu, &m_angularForce.y}, {0x0EB6E4E1u, &m_angularForce.z},
        {0x225425E1u, &m_damping},        {0xE0B4C705u, &m_mul},
    };
    for (const Entry& entry : entries) {
        if (entry.hash == nameHash) {
            link.m_owner = this;
            link.m_property = nameHash;
            link.m_valueType = graphics::engine::AnimationValueLink::VALUE_TYPE_FLOAT;
            link.m_valueCount = 1;
            // The link holds the address of the member itself, so it must not be used after this
            // object is destroyed.
            link.m_data = entry.field;
            return true;
        }
    }
    return false;
}

bool ForceObject::write(OutputStream& out)
{
    if (!BaseObject::write(out) || !BaseObject::write(out)) {
        return false;
    }
    out.writeFloat(m_linearForce.x).writeFloat(m_linearForce.y).writeFloat(m_linearForce.z);
    out.writeFloat(m_angularForce.x).writeFloat(m_angularForce.y).writeFloat(m_angularForce.z);
    out.writeUInt8(kTagTarget);
    m_target.save(out);
    out.writeUInt8(kTagDamping).writeFloat(m_damping);
    out.writeUInt8(kTagMul).writeFloat(m_mul);
    out.writeUInt8(kTagWorldSpace).writeUInt8(m_worldSpace);
    out.writeUInt8(kTagEnd);
    return true;
}

bool ForceObject::read(InputStream& in)
{
    // The record holds the base record twice; the second read sets the object again.
    if (!BaseObject::read(in) || !BaseObject::read(in)) {
        return false;
    }
    RecordReader reader(in, "kz::physics::ForceObject::read");
    // 24 bytes are two vectors of three 4-byte floats. They are untagged and so must come first;
    // if they are missing, both vectors keep their values.
    if (reader.need(24)) {
        reader.readVector(m_linearForce);
        reader.readVector(m_angularForce);
    }
    uint8_t tag = 0;
    // Tagged fields may come in any order, and one that is absent keeps its present value.
    while (reader.nextTag(tag)) {
        if (tag == kTagTarget) {
            reader.readKey(m_target);
        } else if (tag == kTagDamping || tag == kTagMul) {
            if (reader.need(4)) {
                reader.readFloat(tag == kTagDamping ? m_damping : m_mul);
            }
        } else if (tag == kTagWorldSpace) {
            if (reader.need(1)) {
                reader.readUInt8(m_worldSpace);
            }
        }
        // Any other tag carries no payload.
    }
    return reader.finish();
}

} // namespace kz::physics
