#include "kz/graphics/engine/kzParticleEffectorObject.h"

namespace kz::graphics::engine {

ParticleEffectorObject::ParticleEffectorObject() : GraphicsObject(OBJECT_TYPE_PARTICLE_EFFECTOR)
{
    m_radius = 1.0f;
}

ParticleEffectorObject::~ParticleEffectorObject() = default;

BaseObject* ParticleEffectorObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new ParticleEffectorObject();
    copy->copyFrom(*this);
    copy->m_reject = m_reject;
    copy->m_velocity = m_velocity;
    copy->m_effectFade = m_effectFade;
    copy->m_damping = m_damping;
    copy->m_conformPow = m_conformPow;
    copy->m_enabled = m_enabled;
    copy->m_inverted = m_inverted;
    copy->m_shape = m_shape;
    copy->m_effectorMask = m_effectorMask;
    copy->m_collisionMask = m_collisionMask;
    copy->m_applyDamage = m_applyDamage;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

} // namespace kz::graphics::engine
