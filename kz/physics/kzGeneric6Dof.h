#pragma once

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "kz/physics/kzBulletConstraint.h"

namespace kz {

// The six-axis joint: independent limits on three linear axes (0-2) and three angular axes (3-5),
// springs on every free axis in spring mode, and optional motors. An axis is free when its lower
// and upper limits differ. A disabled generic constraint never enters the world.
class BulletGenericConstraint : public BulletConstraint {
public:
    BulletGenericConstraint(BulletWorld* world, BulletObject* object0, BulletObject* object1,
                            const Vector3<float>& anchor0, const Vector3<float>& anchor1,
                            const Quaternion<float>& rotation0, const Quaternion<float>& rotation1,
                            const Vector3<float>& angularLower, const Vector3<float>& angularUpper,
                            const Vector3<float>& linearLower, const Vector3<float>& linearUpper,
                            float angularSoftness, float angularDamping, float angularBounce, float angularStiffness,
                            float linearSoftness, float linearDamping, float linearRestitution, float linearStiffness,
                            bool disableCollisions);
    // Reads the record; the next build in spring mode takes the pose of that moment as equilibrium.
    BulletGenericConstraint(InputStream& in, BaseObject* owner);

    // Through the record: the copy has the names and object keys but no objects, and is disabled
    // when this one is.
    BulletConstraint* clone() override;
    uint8_t getType() const override { return KindGeneric; }
    void addToWorld() override;
    Vector3<float>* getPivot(int index) override { return &m_anchors[validIndex(index) ? index : 0]; }
    Quaternion<float>* getFrameRotation(int index) override { return &m_rotations[validIndex(index) ? index : 0]; }

    void requestEquilibriumReset() { m_retakeEquilibrium = true; }
    // Copies count values from the first axis on (clipped to axes 0-5), then rebuilds.
    void setEquilibriumPoints(int firstAxis, int count, const float* values);
    float getEquilibriumPoint(int axis) const { return axis >= 0 && axis < 6 ? m_equilibrium[axis] : 0.0f; }

    // Each takes effect at the next build.
    void setSpringMode(bool springMode) { m_springMode = springMode; }
    bool isSpringMode() const { return m_springMode; }
    bool isRetakingEquilibrium() const { return m_retakeEquilibrium; }
    void setAngularMotor(bool enabled, float maxForce, float targetVelocity);
    void setLinearMotor(bool enabled, float maxForce, float targetVelocity);
    bool isAngularMotorEnabled() const { return m_angularMotorEnabled; }
    float getAngularMotorMaxForce() const { return m_angularMotorMaxForce; }
    float getAngularMotorTargetVelocity() const { return m_angularMotorTargetVelocity; }
    bool isLinearMotorEnabled() const { return m_linearMotorEnabled; }
    float getLinearMotorMaxForce() const { return m_linearMotorMaxForce; }
    float getLinearMotorTargetVelocity() const { return m_linearMotorTargetVelocity; }

    // Each writes only changed values, then rebuilds.
    void setAngularLower(const Vector3<float>& lower) { updateValue(m_angularLower, lower); }
    void setAngularUpper(const Vector3<float>& upper) { updateValue(m_angularUpper, upper); }
    void setAngularLimits(const Vector3<float>& lower, const Vector3<float>& upper);
    // The spring stiffness of the free angular axes in spring mode.
    void setAngularStiffness(float stiffness) { updateValue(m_angularStiffness, stiffness); }
    float getAngularStiffness() const { return m_angularStiffness; }
    // The spring stiffness of the free linear axes in spring mode.
    void setLinearStiffness(float stiffness) { updateValue(m_linearStiffness, stiffness); }
    float getLinearStiffness() const { return m_linearStiffness; }
    // The damping of each group: its springs' damping in spring mode and the group's limit
    // damping (see getAngularParameters / getLinearParameters).
    void setAngularDamping(float damping) { updateValue(m_angularDamping, damping); }
    void setLinearDamping(float damping) { updateValue(m_linearDamping, damping); }
    void setLinearLower(const Vector3<float>& lower) { updateValue(m_linearLower, lower); }
    void setLinearUpper(const Vector3<float>& upper) { updateValue(m_linearUpper, upper); }
    // The softness (limit constraint-force mixing) and the bounce / restitution of each group.
    void setAngularSoftness(float softness) { updateValue(m_angularSoftness, softness); }
    void setLinearSoftness(float softness) { updateValue(m_linearSoftness, softness); }
    void setAngularRestitution(float bounce) { updateValue(m_angularBounce, bounce); }
    void setLinearRestitution(float restitution) { updateValue(m_linearRestitution, restitution); }
    // Whether the two joined bodies pass through each other; the library takes it when the joint
    // enters the world, so a change rebuilds the joint like any other value.
    void setDisableCollisions(bool disable) { updateValue(m_disableCollisions, disable); }
    // The motor setters and the spring mode above take effect at the next build; these write
    // only changed values and rebuild.
    void updateAngularMotor(bool enabled, float maxForce, float targetVelocity);
    void updateLinearMotor(bool enabled, float maxForce, float targetVelocity);
    void updateSpringMode(bool springMode) { updateValue(m_springMode, springMode); }

    // The joint tuning value: a softness (constraint-force mixing) added to the record's angular
    // softness on the three angular limit rows, so that a light body held at a limit gives a
    // little instead of chattering. 0 (the default) leaves the limits as the record makes them.
    // A run-time value: the record does not store it; clones keep it.
    void setJointTuning(float tuning) { updateValue(m_jointTuning, tuning); }
    float getJointTuning() const { return m_jointTuning; }

    // The library's joint feedback for the first object: the linear impulse the joint's rows
    // together gave it in the last step it was solved (a PhysicsSolver reports feedback as
    // impulse). Zero from each build of the library joint until its first solve; zero while there
    // is none.
    Vector3<float> getAccumulatedLinearImpulse() const;

    const Vector3<float>& getAngularLower() const { return m_angularLower; }
    const Vector3<float>& getAngularUpper() const { return m_angularUpper; }
    const Vector3<float>& getLinearLower() const { return m_linearLower; }
    const Vector3<float>& getLinearUpper() const { return m_linearUpper; }
    // Softness, damping, bounce / restitution, stiffness of each group.
    void getAngularParameters(float out[4]) const;
    void getLinearParameters(float out[4]) const;

protected:
    btTypedConstraint* build(btRigidBody& body0, btRigidBody& body1) override;
    void writeBody(OutputStream& out) override;
    void readBody(physics::RecordReader& reader, BaseObject* owner) override;
    bool wakesOnRebuild() const override { return true; }

private:
    Vector3<float> m_angularLower;
    Vector3<float> m_angularUpper;
    Vector3<float> m_linearLower;
    Vector3<float> m_linearUpper;
    float m_linearSoftness = 0.0f;
    float m_linearDamping = 0.1f;
    float m_linearRestitution = 1.0f;
    float m_angularSoftness = 0.0f;
    float m_angularDamping = 1.0f;
    float m_angularBounce = 1.0f;
    float m_angularStiffness = 0.5f;
    float m_linearStiffness = 0.5f;
    float m_angularMotorMaxForce = 0.1f;
    float m_angularMotorTargetVelocity = 0.0f;
    bool m_angularMotorEnabled = false;
    float m_linearMotorMaxForce = 0.0f;
    float m_linearMotorTargetVelocity = 0.0f;
    bool m_linearMotorEnabled = false;
    Vector3<float> m_anchors[2];
    Quaternion<float> m_rotations[2];
    bool m_springMode = false;
    bool m_retakeEquilibrium = false;
    // Until set or retaken: zero offsets, the pose in which both frames coincide.
    float m_equilibrium[6] = {0, 0, 0, 0, 0, 0};
    float m_jointTuning = 0.0f;
    btJointFeedback m_feedback{};
};

} // namespace kz
