/*
 * Holds what particle renderers share, the registered pools and the camera plane that gives a
 * particle its key, and the process-wide factory that makes a renderer without this code knowing
 * its concrete type.
 */
#include "kz/graphics/engine/kzParticleRenderer.h"

#include <algorithm>
#include <atomic>

namespace kz::graphics {

void ParticleRenderer::addPool(engine::ParticlePool* pool)
{
    // The list grows by 16 entries at a time.
    if (m_pools.size() == m_pools.capacity())
        m_pools.reserve(m_pools.capacity() + 16);
    m_pools.push_back(pool);
}

bool ParticleRenderer::hasPool(engine::ParticlePool* pool) const
{
    // addPool takes duplicates, so a caller that wants a pool listed once asks here first.
    return std::find(m_pools.begin(), m_pools.end(), pool) != m_pools.end();
}

void ParticleRenderer::setCamera(const Vector3<float>& planeNormal, float planeOffset, const Vector3<float>& viewPoint)
{
    m_planeNormal = planeNormal;
    m_planeOffset = planeOffset;
    m_viewPoint = viewPoint;
}

// With normal (0, 0, 1) and offset 5, a particle at z = 8 gets key 3 and one at z = 4 gets -1.
float ParticleRenderer::keyOf(const Vector3<float>& position) const
{
    return m_planeNormal.x * position.x + m_planeNormal.y * position.y + m_planeNormal.z * position.z - m_planeOffset;
}

namespace {

std::atomic<ParticleRendererFactory>& installedFactory()
{
    static std::atomic<ParticleRendererFactory> s_factory{nullptr};
    return s_factory;
}

} // namespace

void setParticleRendererFactory(ParticleRendererFactory factory)
{
    // Pairs with the acquire load in getParticleRendererFactory.
    installedFactory().store(factory, std::memory_order_release);
}

ParticleRendererFactory getParticleRendererFactory()
{
    return installedFactory().load(std::memory_order_acquire);
}

ParticleRenderer* makeParticleRenderer(bool billboards)
{
    const ParticleRendererFactory factory = getParticleRendererFactory();
    return factory != nullptr ? factory(billboards) : nullptr;
}

} // namespace kz::graphics
