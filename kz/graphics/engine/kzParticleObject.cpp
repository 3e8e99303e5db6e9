/*
 * Keeps the pools and ribbons of one particle world, steps them and brings effectors to the pools
 * in reach. getOrCreatePool and getOrCreateRibbon enter each new one in both a map, for lookup by
 * id, and a list, for stepping. update queues what has run empty, and flushPendingChanges later
 * takes it off list and map and lets it go. These methods hold m_lock while they work; releasePool
 * and destroyRibbon rely on their caller holding it.
 */
#include "kz/graphics/engine/kzParticleObject.h"

#include "kz/base/kzDynamicArray.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/thread/kzMutex.h"

namespace kz::graphics::engine {

ParticleObject::ParticleObject() : SpecializedObject(OBJECT_TYPE_SPECIALIZED), m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock)) {
    m_radius = 100000.0f;
}

ParticleObject::~ParticleObject() {
    {
        // The inner scope makes the guard unlock before the mutex is deleted. The pools go here in
        // the body, while the budget and octree their destructors touch still exist.
        thread::LockGuard guard(m_lock);
        m_pendingPools.clear();
        while (!m_pools.isEmpty())
            releasePool(m_pools.getHead()->m_value);
        m_pendingRibbons.clear();
        while (!m_ribbons.isEmpty())
            destroyRibbon(m_ribbons.getHead()->m_value);
    }
    delete m_lock;
}

BaseObject* ParticleObject::clone(bool withChildren, uint32_t variationMask) {
    auto* copy = new ParticleObject();
    copy->copyFrom(*this);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

ParticlePool* ParticleObject::getOrCreatePool(intptr_t id, ParticlePoolFactory& factory) {
    thread::LockGuard guard(m_lock);
    if (ParticlePool* const* found = m_poolMap.find(id))
        return *found;
    // Made with the lock still held, so two threads asking for the same id get the same pool.
    ParticlePool* pool = factory.createPool();
    pool->setOwner(this, &m_budget);
    pool->m_id = id;
    m_poolMap.insert(id, pool);
    m_pools.pushBack(pool);
    return pool;
}

Ribbon* ParticleObject::getOrCreateRibbon(intptr_t id, RibbonFactory& factory) {
    thread::LockGuard guard(m_lock);
    if (Ribbon* const* found = m_ribbonMap.find(id))
        return *found;
    Ribbon* ribbon = factory.createRibbon();
    ribbon->m_id = id;
    m_ribbonMap.insert(id, ribbon);
    m_ribbons.pushBack(ribbon);
    return ribbon;
}

void ParticleObject::queuePoolRemoval(ParticlePool* pool) {
    thread::LockGuard guard(m_lock);
    // A second entry for the pool would make the flush release it twice.
    if (m_pendingPools.findNode(pool) == nullptr)
        m_pendingPools.pushBack(pool);
}

// The cursor runs on past the table size; as 2^32 is a multiple of 16384, the sequence stays
// unbroken when the counter overflows to 0.
float ParticleObject::nextRandom() { return ParticleRandom::at(m_randomCursor++); }

void ParticleObject::update(float dt, uint32_t mask, uint32_t slice) {
    thread::LockGuard guard(m_lock);
    uint32_t index = 0;
    for (ParticlePool* pool : m_pools) {
        // The position counts skipped pools too: mask 3 with slice 1 steps pools 1, 5, 9 and so
        // on, and mask 0 with slice 0 steps them all.
        if ((index++ & mask) != slice)
            continue;
        pool->update(dt);
        if (pool->m_liveCount <= 0) {
            pool->m_idleTime += dt;
            if (pool->m_idleTime >= kIdleLimit && m_pendingPools.findNode(pool) == nullptr)
                m_pendingPools.pushBack(pool);
        } else {
            m_octree.insert(pool);
            pool->m_idleTime = 0.0f;
        }
    }
    if (slice != 0)
        return;
    for (Ribbon* ribbon : m_ribbons) {
        ribbon->update(dt);
        if (ribbon->m_particles.isEmpty() && m_pendingRibbons.findNode(ribbon) == nullptr)
            m_pendingRibbons.pushBack(ribbon);
    }
}

void ParticleObject::releasePool(ParticlePool* pool) {
    m_pools.removeValue(pool);
    m_poolMap.erase(pool->m_id);
    pool->release();
}

void ParticleObject::destroyRibbon(Ribbon* ribbon) {
    m_ribbons.removeValue(ribbon);
    m_ribbonMap.erase(ribbon->m_id);
    ribbon->destroy();
    delete ribbon;
}

void ParticleObject::flushPendingChanges() {
    thread::LockGuard guard(m_lock);
    while (!m_pendingPools.isEmpty()) {
        ParticlePool* pool = m_pendingPools.getHead()->m_value;
        m_pendingPools.remove(m_pendingPools.getHead());
        releasePool(pool);
    }
    while (!m_pendingRibbons.isEmpty()) {
        Ribbon* ribbon = m_pendingRibbons.getHead()->m_value;
        m_pendingRibbons.remove(m_pendingRibbons.getHead());
        // The callback gets the ribbon while it is still whole, on the list and in the map.
        if (ribbon->m_releaseCallback != nullptr)
            ribbon->m_releaseCallback(ribbon);
        destroyRibbon(ribbon);
    }
}

void ParticleObject::applyEffector(ParticleEffectorObject* effector, float dt) {
    if (!effector->actsOnParticles())
        return;
    const float reach = effector->getRadius();
    const Vector3<float> centre = effector->getTransformedPosition();
    thread::LockGuard guard(m_lock);
    // Nothing can be filed further out than the root's loose cube reaches.
    const float farthest = Octree<ParticlePool>::kQueryReach * PoolOctree::kRootHalfExtent + reach;
    // A NaN centre fails the comparison and so is turned away too.
    if (!(centre.getLengthSQ() < farthest * farthest))
        return;
    DynamicArray<ParticlePool*> pools(2);
    m_octree.collectInSphere(centre, reach, pools);
    for (int i = 0; i < pools.getCount(); ++i)
        effector->applyToPool(pools[i], dt);
}

void ParticleObject::clearAll() {
    thread::LockGuard guard(m_lock);
    // Emptied first, or a later flush would release these pools again.
    m_pendingPools.clear();
    while (!m_pools.isEmpty())
        releasePool(m_pools.getHead()->m_value);
    m_octree.prune();
}

} // namespace kz::graphics::engine
