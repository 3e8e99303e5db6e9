/*
 * Turns stored anchors, limits, spring and motor values into a Bullet six-axis joint between two
 * bodies. The stored members are the master copy: a changed setting is saved and then rebuild() is
 * called, and build() makes a fresh joint from everything held. Axes 0 to 2 are linear and 3 to 5
 * angular throughout. The same members are written to and read from a record, which clone() also
 * uses to make its copy, while spring rest positions stay outside the record and are taken from
 * the bodies again.
 */
#include "kz/physics/kzGeneric6Dof.h"

#include <btBulletDynamicsCommon.h>

#include "kz/base/kzMemoryStream.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzPhysicsRead.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/physics/kzBulletObject.h"

namespace kz {

namespace {

// Stored in written records, so the numbers must stay as they are.
constexpr uint8_t kTagDisabled = 1;
constexpr uint8_t kTagSpringMode = 2;
constexpr uint8_t kTagMotors = 3;

float component(const Vector3<float>& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

} // namespace

// Only stores the values here; build() later makes the joint from them. Spring mode, motors and
// rest positions are not parameters and start from their member defaults.
BulletGenericConstraint::BulletGenericConstraint(
    BulletWorld* world, BulletObject* object0, BulletObject* object1, const Vector3<float>& anchor0,
    const Vector3<float>& anchor1, const Quaternion<float>& rotation0, const Quaternion<float>& rotation1,
    const Vector3<float>& angularLower, const Vector3<float>& angularUpper, const Vector3<float>& linearLower,
    const Vector3<float>& linearUpper, float angularSoftness, float angularDamping, float angularBounce,
    float angularStiffness, float linearSoftness, float linearDamping, float linearRestitution, float linearStiffness,
    bool disableCollisions)
    : BulletConstraint(world, object0, object1, disableCollisions), m_angularLower(angularLower),
      m_angularUpper(angularUpper), m_linearLower(linearLower), m_linearUpper(linearUpper),
      m_linearSoftness(linearSoftness), m_linearDamping(linearDamping), m_linearRestitution(linearRestitution),
      m_angularSoftness(angularSoftness), m_angularDamping(angularDamping), m_angularBounce(angularBounce),
      m_angularStiffness(angularStiffness), m_linearStiffness(linearStiffness), m_anchors{anchor0, anchor1},
      m_rotations{rotation0, rotation1}
{
}

BulletGenericConstraint::BulletGenericConstraint(InputStream& in, BaseObject* owner)
    : BulletConstraint(getService<BulletWorld>(), nullptr, nullptr, false)
{
    read(in, owner);
    // writeBody() does not store the rest positions, so the first spring joint built after reading
    // takes them from where the bodies are then.
    m_retakeEquilibrium = true;
}

BulletConstraint* BulletGenericConstraint::clone()
{
    // The copy is made by a round trip through the record, so a field missing from writeBody() or
    // readBody() is also lost in clones unless it is copied by hand below.
    MemoryStream buffer(BaseStream::FLAG_BINARY);
    write(buffer, nullptr);
    auto* copy = new BulletGenericConstraint(buffer, nullptr);
    copy->setWorld(m_world);
    copy->m_disabled = m_disabled;
    // Not part of writeBody(), so it has to be carried over here, before the copy enters the world
    // and its joint is built with it.
    copy->m_jointTuning = m_jointTuning;
    if (copy->m_disabled) {
        copy->removeFromWorld();
    } else {
        copy->addToWorld();
    }
    if (m_added) {
        copy->addToWorld();
    } else {
        copy->removeFromWorld();
    }
    return copy;
}

void BulletGenericConstraint::addToWorld()
{
    // A disabled joint stays out of the world whoever asks, which lets callers add it without
    // checking the flag themselves.
    if (m_disabled) {
        return;
    }
    BulletConstraint::addToWorld();
}

void BulletGenericConstraint::setEquilibriumPoints(int firstAxis, int count, const float* values)
{
    if (values == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int axis = firstAxis + i;
        // Axes out of range are dropped one by one: firstAxis 4 with three values sets axes 4 and
        // 5 and ignores the third.
        if (axis >= 0 && axis < 6) {
            m_equilibrium[axis] = values[i];
        }
    }
    rebuild();
}

void BulletGenericConstraint::setAngularLimits(const Vector3<float>& lower, const Vector3<float>& upper)
{
    // Unchanged limits return early because a rebuild creates a new joint, which starts without
    // the impulses the solver had gathered on the old one.
    if (lower == m_angularLower && upper == m_angularUpper) {
        return;
    }
    m_angularLower = lower;
    m_angularUpper = upper;
    rebuild();
}

Vector3<float> BulletGenericConstraint::getAccumulatedLinearImpulse() const
{
    // Despite the name this is a force, not a running total: Bullet's solver writes the force it
    // applied to the first body in the last step into m_feedback. It is zero when there is no
    // joint.
    return m_constraint != nullptr ? fromBullet(m_feedback.m_appliedForceBodyA) : Vector3<float>();
}

// Only stores the values, so a joint that already exists keeps its old motor until the next
// rebuild; updateAngularMotor() does both.
void BulletGenericConstraint::setAngularMotor(bool enabled, float maxForce, float targetVelocity)
{
    m_angularMotorEnabled = enabled;
    m_angularMotorMaxForce = maxForce;
    m_angularMotorTargetVelocity = targetVelocity;
}

void BulletGenericConstraint::setLinearMotor(bool enabled, float maxForce, float targetVelocity)
{
    m_linearMotorEnabled = enabled;
    m_linearMotorMaxForce = maxForce;
    m_linearMotorTargetVelocity = targetVelocity;
}

void BulletGenericConstraint::updateAngularMotor(bool enabled, float maxForce, float targetVelocity)
{
    // Compared exactly, so a caller may pass the same settings every frame without rebuilding the
    // joint each time.
    if (enabled == m_angularMotorEnabled && maxForce == m_angularMotorMaxForce &&
        targetVelocity == m_angularMotorTargetVelocity) {
        return;
    }
    setAngularMotor(enabled, maxForce, targetVelocity);
    rebuild();
}

void BulletGenericConstraint::updateLinearMotor(bool enabled, float maxForce, float targetVelocity)
{
    if (enabled == m_linearMotorEnabled && maxForce == m_linearMotorMaxForce &&
        targetVelocity == m_linearMotorTargetVelocity) {
        return;
    }
    setLinearMotor(enabled, maxForce, targetVelocity);
    rebuild();
}

void BulletGenericConstraint::getAngularParameters(float out[4]) const
{
    // The caller supplies room for four floats, in the order softness, damping, bounce, stiffness;
    // getLinearParameters() uses the same order.
    out[0] = m_angularSoftness;
    out[1] = m_angularDamping;
    out[2] = m_angularBounce;
    out[3] = m_angularStiffness;
}

void BulletGenericConstraint::getLinearParameters(float out[4]) const
{
    out[0] = m_linearSoftness;
    out[1] = m_linearDamping;
    out[2] = m_linearRestitution;
    out[3] = m_linearStiffness;
}

btTypedConstraint* BulletGenericConstraint::build(btRigidBody& body0, btRigidBody& body1)
{
    const btTransform frame0 = toBulletTransform(m_anchors[0], m_rotations[0]);
    const btTransform frame1 = toBulletTransform(m_anchors[1], m_rotations[1]);
    btGeneric6DofConstraint* joint = nullptr;
    btGeneric6DofSpringConstraint* spring = nullptr;
    if (m_springMode) {
        // The last argument makes the linear limits count along the first body's frame, in both
        // kinds of joint.
        spring = new btGeneric6DofSpringConstraint(body0, body1, frame0, frame1, true);
        joint = spring;
    } else {
        joint = new btGeneric6DofConstraint(body0, body1, frame0, frame1, true);
    }
    joint->setAngularLowerLimit(toBullet(m_angularLower));
    joint->setAngularUpperLimit(toBullet(m_angularUpper));
    joint->setLinearLowerLimit(toBullet(m_linearLower));
    joint->setLinearUpperLimit(toBullet(m_linearUpper));

    bool linearFree[3];
    bool angularFree[3];
    for (int k = 0; k < 3; ++k) {
        // Equal limits lock an axis, so 0 and 0 is locked while -1 and 1 is free. Only free axes
        // get a spring or the stored motor values below.
        linearFree[k] = component(m_linearLower, k) != component(m_linearUpper, k);
        angularFree[k] = component(m_angularLower, k) != component(m_angularUpper, k);
    }

    if (spring != nullptr) {
        // setEquilibriumPoint() without arguments takes the current offset of the bodies on all
        // six axes. Reading the points back into m_equilibrium and clearing the flag makes later
        // rebuilds reuse this rest pose instead of the pose the bodies have moved to.
        if (m_retakeEquilibrium) {
            m_retakeEquilibrium = false;
            spring->setEquilibriumPoint();
            for (int axis = 0; axis < 6; ++axis) {
                m_equilibrium[axis] = spring->getEquilibriumPoint(axis);
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (linearFree[k]) {
                spring->enableSpring(k, true);
                spring->setStiffness(k, m_linearStiffness);
                spring->setDamping(k, m_linearDamping);
                // The new joint knows nothing of earlier rest points, so each one is given from
                // the stored array; the angular ones follow at index 3 + k.
                spring->setEquilibriumPoint(k, m_equilibrium[k]);
            }
            if (angularFree[k]) {
                spring->enableSpring(3 + k, true);
                spring->setStiffness(3 + k, m_angularStiffness);
                spring->setDamping(3 + k, m_angularDamping);
                spring->setEquilibriumPoint(3 + k, m_equilibrium[3 + k]);
            }
        }
    }

    // One motor object covers all three linear axes, so these are set once, while each angular
    // axis has its own motor and is set in the loop further down.
    btTranslationalLimitMotor* linear = joint->getTranslationalLimitMotor();
    linear->m_limitSoftness = m_linearSoftness;
    linear->m_damping = m_linearDamping;
    linear->m_restitution = m_linearRestitution;

    // Without a tuning value the angular softness goes in unchanged.
    const float angularStopCfm = m_jointTuning != 0.0f ? m_angularSoftness + m_jointTuning : m_angularSoftness;
    // Each stored value serves twice, as a motor setting and as a solver parameter. Bounce or
    // restitution becomes the error correction at a limit, softness the force mixing at a limit,
    // and damping the general force mixing. A tuning value shifts only the angular limit: softness
    // 0.5 with tuning 0.25 gives 0.75.
    for (int axis = 0; axis < 6; ++axis) {
        const bool isLinear = axis < 3;
        joint->setParam(BT_CONSTRAINT_STOP_ERP, isLinear ? m_linearRestitution : m_angularBounce, axis);
        joint->setParam(BT_CONSTRAINT_STOP_CFM, isLinear ? m_linearSoftness : angularStopCfm, axis);
        joint->setParam(BT_CONSTRAINT_CFM, isLinear ? m_linearDamping : m_angularDamping, axis);
    }

    for (int k = 0; k < 3; ++k) {
        btRotationalLimitMotor* angular = joint->getRotationalLimitMotor(k);
        angular->m_limitSoftness = m_angularSoftness;
        angular->m_damping = m_angularDamping;
        angular->m_bounce = m_angularBounce;
        if (linearFree[k]) {
            // Bullet's spring works through the axis motor, and this assignment comes after
            // enableSpring() has switched that motor on. Without m_springMode in the condition, a
            // joint whose own motor is off would lose its springs here.
            linear->m_enableMotor[k] = m_linearMotorEnabled || m_springMode;
            // On an axis with a spring, Bullet recalculates the maximum force and target velocity
            // at each step from the spring, so these two values matter mainly for the plain joint.
            linear->m_maxMotorForce[k] = m_linearMotorMaxForce;
            linear->m_targetVelocity[k] = m_linearMotorTargetVelocity;
        } else {
            linear->m_enableMotor[k] = m_springMode;
        }
        if (angularFree[k]) {
            angular->m_enableMotor = m_angularMotorEnabled || m_springMode;
            angular->m_maxMotorForce = m_angularMotorMaxForce;
            angular->m_targetVelocity = m_angularMotorTargetVelocity;
        } else {
            angular->m_enableMotor = m_springMode;
        }
    }
    // Cleared so that a reader sees zero, not the previous joint's forces, until the solver has
    // run on the new one.
    for (btVector3* value : {&m_feedback.m_appliedForceBodyA, &m_feedback.m_appliedTorqueBodyA,
                             &m_feedback.m_appliedForceBodyB, &m_feedback.m_appliedTorqueBodyB}) {
        value->setZero();
    }
    // The joint keeps only the address of m_feedback, so this object must outlive the joint it
    // returns.
    joint->setJointFeedback(&m_feedback);
    return joint;
}

void BulletGenericConstraint::writeBody(OutputStream& out)
{
    // The lower limits travel with the first side and the upper limits with the second, which
    // gives both sides the same 56-byte layout that readBody() loops over.
    writeObjectKey(out, 0);
    physics::writeVector(out, m_anchors[0]);
    physics::writeQuaternion(out, m_rotations[0]);
    physics::writeVector(out, m_angularLower);
    physics::writeVector(out, m_linearLower);
    writeObjectKey(out, 1);
    physics::writeVector(out, m_anchors[1]);
    physics::writeQuaternion(out, m_rotations[1]);
    physics::writeVector(out, m_angularUpper);
    physics::writeVector(out, m_linearUpper);
    out.writeFloat(m_angularSoftness).writeFloat(m_angularDamping).writeFloat(m_angularBounce);
    out.writeFloat(m_angularStiffness);
    out.writeFloat(m_linearSoftness).writeFloat(m_linearDamping).writeFloat(m_linearRestitution);
    out.writeFloat(m_linearStiffness);
    out.writeBool(m_disableCollisions);
    out.writeUInt8(kTagDisabled).writeBool(m_disabled);
    out.writeUInt8(kTagSpringMode).writeBool(m_springMode);
    out.writeUInt8(kTagMotors);
    out.writeBool(m_angularMotorEnabled).writeFloat(m_angularMotorMaxForce).writeFloat(m_angularMotorTargetVelocity);
    out.writeBool(m_linearMotorEnabled).writeFloat(m_linearMotorMaxForce).writeFloat(m_linearMotorTargetVelocity);
    out.writeUInt8(physics::kTagEnd);
}

void BulletGenericConstraint::readBody(physics::RecordReader& reader, BaseObject* owner)
{
    // Key, anchor, rotation and both limit vectors of each side.
    constexpr int kSideBytes = 4 + 12 + 16 + 12 + 12;
    for (int i = 0; i < 2; ++i) {
        // A short record ends the reading at this point; what was read so far stays, and the
        // remaining members keep their earlier values.
        if (!reader.need(kSideBytes)) {
            return;
        }
        readObjectKey(reader, i, owner);
        reader.readVector(m_anchors[i]);
        reader.readQuaternion(m_rotations[i]);
        reader.readVector(i == 0 ? m_angularLower : m_angularUpper);
        reader.readVector(i == 0 ? m_linearLower : m_linearUpper);
    }
    // Eight 4-byte floats and one bool make 33 bytes.
    if (!reader.need(33)) {
        return;
    }
    reader.readFloat(m_angularSoftness);
    reader.readFloat(m_angularDamping);
    reader.readFloat(m_angularBounce);
    reader.readFloat(m_angularStiffness);
    reader.readFloat(m_linearSoftness);
    reader.readFloat(m_linearDamping);
    reader.readFloat(m_linearRestitution);
    reader.readFloat(m_linearStiffness);
    reader.readBool(m_disableCollisions);
    uint8_t tag = 0;
    while (reader.nextTag(tag)) {
        if (tag == kTagDisabled || tag == kTagSpringMode) {
            if (!reader.need(1)) {
                return;
            }
            reader.readBool(tag == kTagDisabled ? m_disabled : m_springMode);
        } else if (tag == kTagMotors) {
            // Each motor takes a bool and two floats, 9 bytes, so the pair takes 18. Checking them
            // together means the motors are read either both or not at all.
            if (!reader.need(18)) {
                return;
            }
            reader.readBool(m_angularMotorEnabled);
            reader.readFloat(m_angularMotorMaxForce);
            reader.readFloat(m_angularMotorTargetVelocity);
            reader.readBool(m_linearMotorEnabled);
            reader.readFloat(m_linearMotorMaxForce);
            reader.readFloat(m_linearMotorTargetVelocity);
        }
        // Any other tag carries no data.
    }
}

} // namespace kz
