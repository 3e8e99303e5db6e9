/*
 * Keeps particles in a slot array and reuses idle ones instead of freeing them. A slot is empty,
 * idle or active; m_liveCount follows the active particles, while the optional budget follows
 * those created, idle ones included. allocateParticle fills slots, update retires expired
 * particles, and clear and compact release particles and lower the budget.
 */
#include "kz/graphics/engine/kzParticle.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

ParticlePool::ParticlePool() {
    m_transform.setIdentity();
    m_slots.assign(kInitialSlots, nullptr);
}

ParticlePool::~ParticlePool() {
    if (m_octree != nullptr)
        m_octree->removeObject(this);
    clear();
}

void ParticlePool::growSlots() {
    // Grows only when no slot is free, doubling up to the maximum: with a maximum of 100, 64 slots
    // become 100, not 128.
    const int32_t count = getSlotCount();
    // A pool compacted down to no slot grows again from one.
    if (count <= m_liveCount && count < m_maxParticles)
        m_slots.resize(static_cast<size_t>(std::min(std::max(count * 2, 1), m_maxParticles)), nullptr);
}

Particle* ParticlePool::allocateParticle() {
    if (isCounted() && m_budget != nullptr && m_budget->m_total >= m_budget->m_limit)
        return nullptr;
    if (m_liveCount >= m_maxParticles)
        return nullptr;
    growSlots();
    // The search starts after the slot last handed out and wraps round once: with 4 slots and the
    // cursor at 3 it tries 3, 0, 1, 2.
    int32_t slot = m_cursor;
    for (int32_t walked = 0; walked < getSlotCount(); ++walked, ++slot) {
        if (slot >= getSlotCount())
            slot = 0;
        Particle* particle = m_slots[slot];
        if (particle != nullptr && particle->m_active != 0)
            continue;
        m_cursor = slot + 1 < getSlotCount() ? slot + 1 : 0;
        if (particle == nullptr) {
            particle = createParticle();
            if (particle == nullptr)
                return nullptr;
            m_slots[slot] = particle;
            // A reused particle was already counted when it was created.
            if (isCounted() && m_budget != nullptr)
                ++m_budget->m_total;
        }
        particle->m_active = 1;
        ++m_liveCount;
        return particle;
    }
    return nullptr;
}

void ParticlePool::update(float dt) {
    m_radius = 0.0f;
    float largest = 0.0f;
    for (int32_t i = 0; i < getSlotCount(); ++i) {
        Particle* particle = m_slots[i];
        if (particle == nullptr || particle->m_active == 0)
            continue;
        particle->update(dt);
        Vector3<float> offset = particle->m_position - m_position;
        // Squared distances are compared and one root is taken at the end: an offset of (3, 4, 0)
        // gives 25, so a radius of 5. A particle expiring in this step still counts.
        largest = std::max(largest, offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        if (particle->m_life <= 0.0f) {
            particle->kill();
            --m_liveCount;
        }
    }
    m_radius = std::sqrt(largest);
}

// The particle must be an active one of this pool, because the live count drops without a check.
void ParticlePool::killParticle(Particle* particle) {
    particle->kill();
    --m_liveCount;
}

void ParticlePool::clear() {
    int32_t released = 0;
    for (int32_t i = 0; i < getSlotCount(); ++i) {
        if (m_slots[i] == nullptr)
            continue;
        m_slots[i]->release();
        m_slots[i] = nullptr;
        ++released;
    }
    if (isCounted() && m_budget != nullptr)
        m_budget->m_total -= released;
    m_liveCount = 0;
}

void ParticlePool::compact(bool shrink) {
    int32_t kept = 0;
    int32_t released = 0;
    for (int32_t i = 0; i < getSlotCount(); ++i) {
        Particle* particle = m_slots[i];
        m_slots[i] = nullptr;
        if (particle == nullptr)
            continue;
        if (particle->m_active != 0) {
            // kept never passes i, so no unread slot is overwritten and the live particles keep
            // their order.
            m_slots[kept++] = particle;
        } else {
            particle->release();
            ++released;
        }
    }
    if (isCounted() && m_budget != nullptr)
        m_budget->m_total -= released;
    m_liveCount = kept;
    m_cursor = kept;
    const int32_t count = getSlotCount();
    if (shrink) {
        // The live particles already sit below count / 2, so the half cut off holds only nulls.
        if (m_liveCount < count / 2 && count / 2 >= kInitialSlots)
            m_slots.resize(static_cast<size_t>(count / 2));
    } else if (m_liveCount < count) {
        m_slots.resize(static_cast<size_t>(m_liveCount));
    }
    // An array cut to the live count leaves the cursor one past its end.
    if (m_cursor >= getSlotCount())
        m_cursor = 0;
}

void ParticlePool::killAll() {
    for (int32_t i = 0; i < getSlotCount(); ++i) {
        if (m_slots[i] != nullptr && m_slots[i]->m_active != 0)
            m_slots[i]->kill();
    }
    // The particles stay in their slots for reuse, so the budget does not change.
    m_liveCount = 0;
}

} // namespace kz::graphics::engine
