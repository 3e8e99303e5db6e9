/*
 * Forwards particle pools to an octree, using each pool's own m_octree pointer to tell whether it
 * is already registered here.
 */
#include "kz/graphics/engine/kzPoolOctree.h"

#include <cmath>
#include <limits>

namespace kz::graphics::engine {

// A node is split only while its children's half-extent stays above the smallest node size.
PoolOctree::PoolOctree()
    : m_octree(kRootHalfExtent, std::nextafter(kSmallestNode, std::numeric_limits<float>::infinity())) {}

void PoolOctree::insert(ParticlePool* pool) {
    // A pool already in this tree is only refiled, so repeated inserts do not register it twice.
    if (pool->m_octree == &m_octree)
        m_octree.updateObject(pool);
    else
        m_octree.addObject(pool);
}

void PoolOctree::remove(ParticlePool* pool) { m_octree.removeObject(pool); }

void PoolOctree::refile(ParticlePool* pool) {
    // A pool not registered in this tree is left alone.
    if (pool->m_octree == &m_octree)
        m_octree.updateObject(pool);
}

void PoolOctree::prune() { m_octree.pruneEmptyCells(); }

void PoolOctree::collectInSphere(const Vector3<float>& centre, float radius, DynamicArray<ParticlePool*>& result) const {
    m_octree.querySphere(centre, radius, [&result](ParticlePool* pool) { result.pushBack(pool); });
}

} // namespace kz::graphics::engine
