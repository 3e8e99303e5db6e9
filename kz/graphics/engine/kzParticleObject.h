#pragma once

#include <cstdint>

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzRadixSort.h"
#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/kzParticleRandom.h"
#include "kz/graphics/engine/kzPoolOctree.h"
#include "kz/graphics/engine/kzRibbon.h"
#include "kz/graphics/engine/kzSpecializedObject.h"

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

// One particle world: every pool and ribbon of it, the particle limit its counted pools share,
// the octree of its live pools and its random cursor. Sources find their pool or ribbon by an id
// of their own; removal is deferred to flushPendingChanges, so a pool or ribbon handed out during
// a frame stays valid until the flush.
class ParticleEffectorObject;

class ParticleObject : public SpecializedObject {
public:
    // Seconds a pool may stay empty before it is queued for removal.
    static constexpr float kIdleLimit = 1.0f;

    ParticleObject();
    ~ParticleObject() override;

    // A fresh world with the source's scene-object data; no pool, ribbon or counter is copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    void specialize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}

    // The pool of the id, made by the factory (which must return one) on first request.
    ParticlePool* getOrCreatePool(intptr_t id, ParticlePoolFactory& factory);
    Ribbon* getOrCreateRibbon(intptr_t id, RibbonFactory& factory);
    // Without the lock.
    bool hasPool(intptr_t id) const { return m_poolMap.contains(id); }
    // Queues the pool for the next flush (once).
    void queuePoolRemoval(ParticlePool* pool);

    // Updates the pools whose list position i has (i & mask) == slice, queues those empty for a
    // second and files the live ones in the octree; with slice 0 also updates the ribbons and
    // queues the empty ones.
    void update(float dt, uint32_t mask, uint32_t slice);
    // The scene-object update (the world's own pools are stepped by the update above).
    using SpecializedObject::update;
    // Destroys the queued pools and ribbons.
    void flushPendingChanges();
    // Releases every pool (ribbons stay).
    void clearAll();

    // Lets the effector act on every pool of this world within its reach.
    void applyEffector(ParticleEffectorObject* effector, float dt);

    void setRandomCursor(uint32_t n) { m_randomCursor = n % ParticleRandom::kTableSize; }
    uint32_t getRandomCursor() const { return m_randomCursor; }
    // The next particle random number of this world.
    float nextRandom();
    void setMatrix(const Matrix<float>& matrix) { m_matrix = matrix; }

    int32_t getParticleTotal() const { return m_budget.m_total; }
    int32_t getParticleLimit() const { return m_budget.m_limit; }
    bool isParticleLimitReached() const { return m_budget.m_total >= m_budget.m_limit; }
    int getPoolCount() const { return m_pools.getCount(); }
    int getRibbonCount() const { return m_ribbons.getCount(); }
    int getPendingPoolCount() const { return m_pendingPools.getCount(); }
    const List<ParticlePool*>& getPools() const { return m_pools; }
    PoolOctree& getOctree() { return m_octree; }
    RadixSort& getDepthSorter() { return m_depthSorter; }
    // Held by the Particles thread's effector pass and the drawing side while they read pools.
    thread::Mutex* getLock() const { return m_lock; }

private:
    // Off the list and the map, then released (its destructor unfiles it and lowers the total).
    void releasePool(ParticlePool* pool);
    // Off the list and the map, then destroyed and freed.
    void destroyRibbon(Ribbon* ribbon);

    HashMap<intptr_t, ParticlePool*> m_poolMap;
    HashMap<intptr_t, Ribbon*> m_ribbonMap;
    List<ParticlePool*> m_pools;
    List<Ribbon*> m_ribbons;
    ParticleBudget m_budget;
    RadixSort m_depthSorter;
    List<ParticlePool*> m_pendingPools;
    List<Ribbon*> m_pendingRibbons;
    thread::Mutex* m_lock = nullptr;
    Matrix<float> m_matrix;
    uint32_t m_randomCursor = 0;
    PoolOctree m_octree;
};

} // namespace kz::graphics::engine
