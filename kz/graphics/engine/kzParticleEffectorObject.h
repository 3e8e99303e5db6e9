#pragma once

#include <cstdint>

#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

class ParticlePool;

// A sphere or box placed in the world that pushes what passes through it: the physics bodies of
// the track (the track's effector pass) and the particles of the pools within its reach. Its reach
// is its radius. The settings are plain values that the area-force objects and the editor write.
class ParticleEffectorObject : public GraphicsObject {
public:
    // Answers for a physics object whether it carries a rigid body, with that body's linear and
    // angular velocity and centre of mass (zero velocities for a body that is not dynamic). The
    // physics module installs it at start-up; without it no carrying body is found.
    using RigidBodyMotionQuery = bool (*)(BaseObject* object, Vector3<float>& linearVelocity,
                                          Vector3<float>& angularVelocity, Vector3<float>& centreOfMass);
    static void setRigidBodyMotionQuery(RigidBodyMotionQuery query);
    static RigidBodyMotionQuery getRigidBodyMotionQuery();
    // Settings written to the object stream.
    static constexpr uint8_t kStreamFloatCount = 10;

    static constexpr float kShapeSphere = 0.0f;
    static constexpr float kShapeBox = 1.0f;

    ParticleEffectorObject();
    ~ParticleEffectorObject() override;

    // The settings and the base data; children follow when asked.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    bool write(OutputStream& out) override;
    // Any float count is taken: the first ten fill the settings, more are dropped; a count above
    // what the stream holds fails the read.
    bool read(InputStream& in) override;
    // The ten settings by the hash of their names, and "m_radius".
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // Whether the effector can act on particles at all (reach, switched on, a push or damping).
    bool actsOnParticles() const;
    // Changes the velocities of the pool's particles within reach over dt seconds.
    void applyToPool(ParticlePool* pool, float dt);

    // Push away from the centre (negative pulls towards it).
    float m_reject = 0.0f;
    // Push in the effector's own frame.
    Vector3<float> m_velocity;
    // How strongly the push falls off towards the rim.
    float m_effectFade = 1.0f;
    // Damping of the velocity of what is pushed; 0 turns it off.
    float m_damping = 0.0f;
    // Factor on a particle's velocity relative to the body carrying the effector.
    float m_conformPow = 1.0f;
    // 0 switches the effector off.
    float m_enabled = 1.0f;
    // 1.0 reverses the push.
    float m_inverted = 0.0f;
    // kShapeSphere or kShapeBox.
    float m_shape = kShapeSphere;
    // What the effector acts on: particle pools sharing a bit; from 1024 on the local bikes are
    // left alone.
    uint32_t m_effectorMask = 1;
    // Collision groups of the bodies it pushes (saved as the record's second integer).
    uint32_t m_collisionMask = 0xFFFFFFFFu;
    // Pushes count as impacts on what they push (not saved).
    uint8_t m_applyDamage = 1;

private:
    // The settings in stream order, "Reject" to "Shape".
    float* settingField(int index);
    // The linear velocity of the outermost rigid body above (or at) the effector; false if none.
    bool findCarryingVelocity(Vector3<float>& velocity);
};

} // namespace kz::graphics::engine
