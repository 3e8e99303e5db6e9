#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzParticle.h"

namespace kz::graphics::engine {

// The pools of a particle world that have live particles, filed by their bounding spheres in the
// engine's loose octree (root half-extent 8192 around the origin, nodes not split below a
// half-extent of 4), so that effectors find the pools within their reach.
class PoolOctree {
public:
    static constexpr float kRootHalfExtent = 8192.0f;
    static constexpr float kSmallestNode = 4.0f;

    PoolOctree();

    // Files the pool from the root (registering it once).
    void insert(ParticlePool* pool);
    // Unfiles and unregisters the pool.
    void remove(ParticlePool* pool);
    // After the pool moved: out of its node, in again from the root.
    void refile(ParticlePool* pool);
    // Drops the child levels that hold no pool.
    void prune();
    // Appends every filed pool whose sphere meets the query sphere (touching is not meeting).
    void collectInSphere(const Vector3<float>& centre, float radius, DynamicArray<ParticlePool*>& result) const;

    int getCount() const { return m_octree.getCount(); }
    bool hasChildren() const { return m_octree.getRoot().m_children != nullptr; }
    const Octree<ParticlePool>& getOctree() const { return m_octree; }

private:
    Octree<ParticlePool> m_octree;
};

} // namespace kz::graphics::engine
