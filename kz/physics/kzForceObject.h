#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzVector3.h"
#include "kz/physics/kzPhysicsObject.h"

namespace kz::physics {

// Pushes the topmost BulletObject above it on every update: a force and a torque scaled by the
// multiplier and the time step, and a damping of the body's velocities. With a target name it is
// a tether instead: four probe points of the body are pulled towards the target's matching points,
// and the target's parent body is pushed back in proportion to its second impact sum. A sleeping
// body is never woken. It has no body of its own.
class ForceObject : public PhysicsObject {
public:
    ForceObject();

    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The base record twice, the two vectors, then tagged target, damping, multiplier and axes.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    void update(float seconds) override;
    bool findProperty(uint32_t nameHash, graphics::engine::AnimationValueLink& link, uint32_t objectKey) override;

    const HashKey& getTarget() const { return m_target; }
    void setTarget(const HashKey& target) { m_target = target; }
    const Vector3<float>& getLinearForce() const { return m_linearForce; }
    void setLinearForce(const Vector3<float>& force) { m_linearForce = force; }
    const Vector3<float>& getAngularForce() const { return m_angularForce; }
    void setAngularForce(const Vector3<float>& torque) { m_angularForce = torque; }
    float getDamping() const { return m_damping; }
    void setDamping(float damping) { m_damping = damping; }
    float getMul() const { return m_mul; }
    void setMul(float mul) { m_mul = mul; }
    bool isWorldSpace() const { return m_worldSpace != 0; }
    void setWorldSpace(bool worldSpace) { m_worldSpace = worldSpace ? 1 : 0; }

private:
    HashKey m_target;
    Vector3<float> m_linearForce;
    Vector3<float> m_angularForce;
    float m_damping = 0.0f;
    float m_mul = 1.0f;
    uint8_t m_worldSpace = 0;
};

} // namespace kz::physics
