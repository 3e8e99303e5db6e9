/*
 * Grows a trail of particles behind a moving point and ages them until they expire. addPoint
 * either appends a particle or drags the newest one along; update then advances each particle and
 * deletes those whose life has run out. Particles read their settings from the ribbon through a
 * plain pointer, so the ribbon must outlive them.
 */
#include "kz/graphics/engine/kzRibbon.h"

#include <cmath>

namespace kz::graphics::engine {

namespace {

float ribbonDistance(const Vector3<float>& a, const Vector3<float>& b) {
    const Vector3<float> d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The fade factor of a particle with the given life left.
float ribbonFadeFactor(const Ribbon& ribbon, float life) {
    const float lifetime = ribbon.m_lifetime;
    // Without a fade-in the factor falls linearly with the life left. With lifetime 4 and fraction
    // 0.25, fadeIn is 1 and rest is 3: life 3.5 gives 0.5 on the way up, life 1.5 gives 0.5 on the
    // way down.
    if (ribbon.m_fadeInFraction <= 0.0f)
        return life / lifetime;
    const float fadeIn = lifetime * ribbon.m_fadeInFraction;
    const float rest = lifetime - fadeIn;
    if (life > rest)
        return 1.0f - (life - rest) / fadeIn;
    return life / rest;
}

} // namespace

void Ribbon::init() {
    // Must come before the assignment, which would otherwise lose the particles still to be
    // released.
    destroy();
    *this = Ribbon();
}

void Ribbon::destroy() {
    m_material.reset();
    // Particles are not counted: release deletes one.
    for (RibbonParticle* particle : m_particles)
        particle->release();
    m_particles.clear();
}

RibbonParticle* Ribbon::createParticle(const Vector3<float>& position, const Vector3<float>& direction, float width) {
    auto* particle = new RibbonParticle(this, position, direction, width);
    // A zero step leaves life and position alone but applies fade and shrink, so a particle with a
    // fade-in starts at factor 0.
    particle->update(0.0f);
    m_particles.pushBack(particle);
    return particle;
}

void Ribbon::addPoint(uint32_t, const Vector3<float>* position, const Vector3<float>* direction, float width) {
    if (m_particles.isEmpty()) {
        createParticle(*position, *direction, width);
        return;
    }
    RibbonParticle* newest = m_particles.getTail()->m_value;
    const bool twoOrMore = m_particles.getCount() >= 2;
    // Distance is measured from the last settled particle, since the newest still follows the
    // point. With a single particle the threshold is 0, so any movement adds the second.
    const RibbonParticle* reference = twoOrMore ? m_particles.getTail()->m_prev->m_value : newest;
    const float threshold = twoOrMore ? m_segmentLength : 0.0f;
    const float distance = m_rawDistance != 0
                               ? ribbonDistance(reference->m_position, *position)
                               : ribbonDistance(reference->getMidpoint(), *position + *direction * (width * 0.5f));
    if (distance > threshold) {
        createParticle(*position, *direction, width);
        return;
    }
    // Only the placement changes; the particle's life keeps running.
    newest->m_position = *position;
    newest->m_velocity = *direction;
    newest->m_size = width;
}

void Ribbon::update(float dt) {
    auto* node = m_particles.getHead();
    while (node != nullptr) {
        // Read before the node may be removed.
        auto* next = node->m_next;
        RibbonParticle* particle = node->m_value;
        particle->update(dt);
        if (particle->m_life <= 0.0f) {
            m_particles.remove(node);
            particle->release();
        }
        node = next;
    }
}

RibbonParticle::RibbonParticle(Ribbon* ribbon, const Vector3<float>& position, const Vector3<float>& direction,
                               float width)
    : m_driftVelocity(ribbon->m_startDrift), m_ribbon(ribbon) {
    m_position = position;
    m_velocity = direction;
    m_size = width;
    m_life = ribbon->m_lifetime;
    for (int i = 0; i < 4; ++i) {
        m_startColour[i] = ribbon->m_colour[i];
        m_currentColour[i] = ribbon->m_colour[i];
    }
    m_drawnSize = ribbon->m_sizeScale * ribbon->m_size;
    const float spread = ribbon->m_randomnessSpread;
    const float randomness = ribbon->m_driftRandomness;
    const float u = static_cast<float>(ribbon->nextRandom()) / 1024.0f;
    // Spread blends a fixed part with a random one: randomness 2, spread 0.5 and u 0.5 give 1 +
    // 0.5 = 1.5.
    m_driftRandomness = randomness * (1.0f - spread) + randomness * spread * u;
}

void RibbonParticle::update(float dt) {
    const Ribbon& ribbon = *m_ribbon;
    m_life -= dt;
    if (ribbon.m_fade != 0) {
        const float k = ribbonFadeFactor(ribbon, m_life);
        // Mode 3 scales all four components, other modes only the last.
        if (ribbon.m_colourFadeMode == 3) {
            for (int i = 0; i < 4; ++i)
                m_currentColour[i] = m_startColour[i] * k;
        } else {
            m_currentColour[3] = m_startColour[3] * k;
        }
    }
    m_driftVelocity += ribbon.m_acceleration * dt;
    m_position += m_driftVelocity * dt;
    if (m_driftRandomness > 0.0f) {
        float* drift[3] = {&m_driftVelocity.x, &m_driftVelocity.y, &m_driftVelocity.z};
        for (float* component : drift)
            *component += dt * static_cast<float>(m_ribbon->nextRandom() - 512) / 512.0f * m_driftRandomness;
    }
    if (ribbon.m_shrink != 0)
        m_drawnSize = (m_life / ribbon.m_lifetime) * ribbon.m_size;
}

} // namespace kz::graphics::engine
