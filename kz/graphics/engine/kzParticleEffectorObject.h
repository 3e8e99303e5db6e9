#pragma once

#include <cstdint>

#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzGraphicsObject.h"

namespace kz::graphics::engine {

// A sphere or box placed in the world that pushes what passes through it: the physics bodies of
// the track (the track's effector pass) and, later, particles. Its reach is its radius. The
// settings are plain values that the area-force objects and the editor write.
class ParticleEffectorObject : public GraphicsObject {
public:
    static constexpr float kShapeSphere = 0.0f;
    static constexpr float kShapeBox = 1.0f;

    ParticleEffectorObject();
    ~ParticleEffectorObject() override;

    // The settings and the base data; children follow when asked.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;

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
    // Collision groups of the bodies it pushes.
    uint32_t m_collisionMask = 0xFFFFFFFFu;
    // Pushes count as impacts on what they push.
    uint8_t m_applyDamage = 1;
};

} // namespace kz::graphics::engine
