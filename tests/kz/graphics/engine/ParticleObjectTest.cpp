/*
 * Drives a ParticleObject through its pools and ribbons and checks when each is created, queued
 * and really removed. A factory makes the pool or ribbon on the first request for an id, and later
 * requests return the same object. Removal takes two steps: an update or an explicit call queues
 * the entry, and flushPendingChanges takes it out, so the counts are read on both sides of the
 * flush. The other tests cover the slice mask, the random cursor, the particle limit and cloning.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kz/base/kzDynamicArray.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzParticleRandom.h"
#include "tests/kz/graphics/engine/ParticleTestKit.h"

namespace {

using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;
using kz::graphics::engine::ParticleRandom;
using kz::graphics::engine::Ribbon;
using kz::graphics::engine::RibbonFactory;
using particle_test::MovingPoolFactory;

class PlainRibbonFactory : public RibbonFactory {
public:
    Ribbon* createRibbon() override {
        auto* ribbon = new Ribbon();
        ribbon->init();
        ribbon->m_lifetime = 1.0f;
        ribbon->m_releaseCallback = [](Ribbon*) { ++released; };
        return ribbon;
    }
    // Static so that the captureless release callback can reach it. It outlives the fixture, so a
    // test that reads it must set it to 0 first.
    static inline int released = 0;
};

struct WorldFixture : ::testing::Test {
    // A live particle in the pool that lives for `life` seconds.
    Particle* emit(ParticlePool* pool, float life) {
        // The result is used without a null check, so stay below the pool's limit; the tests here
        // emit at most four per pool.
        Particle* particle = pool->allocateParticle();
        particle->m_life = life;
        return particle;
    }
    ParticleObject world;
    MovingPoolFactory factory;
    PlainRibbonFactory ribbons;
};

TEST_F(WorldFixture, OnePoolPerIdKeptUntilTheFlush) {
    ParticlePool* pool = world.getOrCreatePool(7, factory);
    EXPECT_EQ(world.getOrCreatePool(7, factory), pool);
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(pool->m_id, 7);
    EXPECT_EQ(pool->m_owner, &world);
    EXPECT_TRUE(world.hasPool(7));

    // Pointer-wide ids: two ids that differ only above bit 31 are two pools.
    const intptr_t high = static_cast<intptr_t>(INT64_C(1) << 40);
    // high + 7 is 0x10000000007, whose low 32 bits are 7, so a key cut to 32 bits would find the
    // first pool again.
    EXPECT_NE(world.getOrCreatePool(high + 7, factory), pool);

    world.queuePoolRemoval(pool);
    world.queuePoolRemoval(pool);
    // The second request for the same pool adds no second entry, so the flush meets it once.
    EXPECT_EQ(world.getPendingPoolCount(), 1);
    EXPECT_EQ(world.getOrCreatePool(7, factory), pool);  // still the queued one
    world.flushPendingChanges();
    EXPECT_FALSE(world.hasPool(7));
    // The pool under high + 7 was never queued and is the one that stays.
    EXPECT_EQ(world.getPoolCount(), 1);
    world.getOrCreatePool(7, factory);
    // Two pools before the flush and one after it: id 7 gets a new pool, not the old one back.
    EXPECT_EQ(factory.created, 3);
}

TEST_F(WorldFixture, EmptyPoolQueuedOnTheSixtyFirstUpdate) {
    ParticlePool* pool = world.getOrCreatePool(1, factory);
    // Sixty steps of 1/60 add up to about one second without a particle, which is not yet enough
    // to queue the pool.
    for (int i = 0; i < 60; ++i)
        world.update(1.0f / 60.0f, 0, 0);
    EXPECT_EQ(world.getPendingPoolCount(), 0);
    world.update(1.0f / 60.0f, 0, 0);
    EXPECT_EQ(world.getPendingPoolCount(), 1);
    world.flushPendingChanges();
    EXPECT_EQ(world.getPoolCount(), 0);
    (void)pool;
}

TEST_F(WorldFixture, EmittingAgainResetsTheIdleTimeAndFilesThePool) {
    ParticlePool* pool = world.getOrCreatePool(1, factory);
    for (int i = 0; i < 54; ++i)
        world.update(1.0f / 60.0f, 0, 0);
    // 54 steps of 1/60 make about 0.9, short of the one second at which an empty pool gets queued;
    // 0.89 leaves room for float rounding.
    EXPECT_GT(pool->m_idleTime, 0.89f);
    emit(pool, 5.0f);
    world.update(1.0f / 60.0f, 0, 0);
    EXPECT_EQ(pool->m_idleTime, 0.0f);
    EXPECT_EQ(world.getOctree().getCount(), 1);
    world.update(1.0f / 60.0f, 0, 0);  // refiled, still once
    EXPECT_EQ(world.getOctree().getCount(), 1);
}

TEST_F(WorldFixture, SliceMaskSelectsPoolsAndSkipsRibbons) {
    std::vector<ParticlePool*> pools;
    for (int i = 0; i < 12; ++i)
        pools.push_back(world.getOrCreatePool(i, factory));
    Ribbon* ribbon = world.getOrCreateRibbon(1, ribbons);
    const kz::Vector3<float> p{0, 0, 0}, v{0, 1, 0};
    ribbon->addPoint(0, &p, &v, 1.0f);
    // Mask 3 with slice 2 picks the pools whose id has 2 in its low two bits: 2, 6 and 10. Those
    // idle for 0.5, the other nine stay at 0.
    world.update(0.5f, 3, 2);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(pools[i]->m_idleTime, i % 4 == 2 ? 0.5f : 0.0f) << i;
    // An update of 0.5 would have shortened this life, so an unchanged 1.0 means the ribbon was
    // passed over.
    EXPECT_FLOAT_EQ(ribbon->m_particles.getHead()->m_value->m_life, 1.0f);
}

TEST_F(WorldFixture, EmptyRibbonQueuedOnceAndReleasedAtTheFlush) {
    PlainRibbonFactory::released = 0;
    Ribbon* ribbon = world.getOrCreateRibbon(3, ribbons);
    EXPECT_EQ(world.getOrCreateRibbon(3, ribbons), ribbon);
    const kz::Vector3<float> p{0, 0, 0}, v{0, 1, 0};
    ribbon->addPoint(0, &p, &v, 1.0f);
    world.update(2.0f, 0, 0);  // the last particle expires: queued in this update
    // The ribbon is still empty and already queued here; the single release after the flush shows
    // that this update did not queue it again.
    world.update(0.1f, 0, 0);
    EXPECT_EQ(world.getRibbonCount(), 1);
    world.flushPendingChanges();
    EXPECT_EQ(PlainRibbonFactory::released, 1);
    EXPECT_EQ(world.getRibbonCount(), 0);
}

TEST_F(WorldFixture, ClearAllEmptiesPoolsAndTotalKeepsRibbons) {
    for (int id = 0; id < 3; ++id) {
        ParticlePool* pool = world.getOrCreatePool(id, factory);
        for (int i = 0; i < 4; ++i)
            emit(pool, 5.0f);
        pool->m_radius = 1.0f;
    }
    world.update(0.1f, 0, 0);
    // The lookup returns the existing pool 0, so one pool is both listed and pending when clearAll
    // runs.
    world.queuePoolRemoval(world.getOrCreatePool(0, factory));
    world.getOrCreateRibbon(1, ribbons);
    EXPECT_EQ(world.getParticleTotal(), 12);
    EXPECT_TRUE(world.getOctree().hasChildren());
    world.clearAll();
    EXPECT_EQ(world.getPoolCount(), 0);
    EXPECT_EQ(world.getPendingPoolCount(), 0);
    EXPECT_EQ(world.getParticleTotal(), 0);
    EXPECT_EQ(world.getOctree().getCount(), 0);
    // The subdivision of the tree has to go too, not just its entries.
    EXPECT_FALSE(world.getOctree().hasChildren());
    EXPECT_EQ(world.getRibbonCount(), 1);
    world.flushPendingChanges();  // nothing left to release twice
}

TEST_F(WorldFixture, RandomCursorWrapsAndDrawsFromTheTable) {
    world.setRandomCursor(16385);
    // The table has 16384 entries, so 16385 - 16384 = 1.
    EXPECT_EQ(world.getRandomCursor(), 1u);
    // The draw reads at the cursor first and then advances it, hence entry 1 and a cursor of 2
    // afterwards.
    EXPECT_EQ(world.nextRandom(), ParticleRandom::getTable()[1]);
    EXPECT_EQ(world.getRandomCursor(), 2u);
}

TEST_F(WorldFixture, LimitReachedStopsCountedPools) {
    ParticlePool* pool = world.getOrCreatePool(1, factory);
    // Set above 16384 so that the world's limit ends the loop below, not the pool's own.
    pool->setMaxParticles(20000);
    int made = 0;
    while (pool->allocateParticle() != nullptr)
        ++made;
    EXPECT_EQ(made, 16384);
    EXPECT_TRUE(world.isParticleLimitReached());
}

TEST(ParticleWorldClone, CopiesSceneDataOnly) {
    ParticleObject world;
    MovingPoolFactory factory;
    world.getOrCreatePool(1, factory)->allocateParticle();
    kz::BaseObject* copy = world.clone(false, 0);
    auto* copied = static_cast<ParticleObject*>(copy);
    EXPECT_EQ(copied->getPoolCount(), 0);
    EXPECT_EQ(copied->getParticleTotal(), 0);
    EXPECT_EQ(copied->getRadiusWithoutScale(), 100000.0f);
    copy->release();
}

} // namespace
