/*
 * Exercises a ParticlePool against a shared ParticleBudget: allocation, slot growth, reuse of dead
 * particles, updating, clearing and compacting. Two counts must be kept apart: m_liveCount falls
 * when a particle dies, while the budget's m_total covers the created particles, dead ones
 * included, and falls when clear or compact lets them go. A pool flagged as uncounted neither
 * raises the total nor stops at its limit. The last test checks the random table on its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/kzParticleRandom.h"
#include "tests/kz/graphics/engine/ParticleTestKit.h"

namespace {

using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticleBudget;
using kz::graphics::engine::ParticlePool;
using kz::graphics::engine::ParticleRandom;
using particle_test::MovingPool;

// Pools end through release(), which for MovingPool deletes the object, so unique_ptr must not
// call delete itself.
struct PoolDeleter {
    void operator()(ParticlePool* pool) const { pool->release(); }
};

struct PoolFixture : ::testing::Test {
    PoolFixture() : pool(new MovingPool()) { pool->setOwner(nullptr, &budget); }
    std::vector<Particle*> allocate(int count) {
        std::vector<Particle*> out;
        for (int i = 0; i < count; ++i)
            out.push_back(pool->allocateParticle());
        return out;
    }
    // Declared before the pool and so destroyed after it, because the pool keeps using this budget
    // through the pointer it was given.
    ParticleBudget budget;
    std::unique_ptr<MovingPool, PoolDeleter> pool;
};

TEST_F(PoolFixture, DefaultPoolGivesTenThenNullUntilOneDies) {
    auto first = allocate(10);
    for (Particle* p : first)
        ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::set<Particle*>(first.begin(), first.end()).size(), 10u);
    EXPECT_EQ(pool->allocateParticle(), nullptr);
    EXPECT_EQ(pool->m_liveCount, 10);
    pool->killParticle(first[3]);
    // The dead particle itself comes back. Reviving it creates nothing, so the total stays at 10.
    EXPECT_EQ(pool->allocateParticle(), first[3]);
    EXPECT_EQ(budget.m_total, 10);
}

TEST_F(PoolFixture, SlotsDoubleUpToTheLimit) {
    pool->setMaxParticles(100);
    std::vector<int> sizes;
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(pool->allocateParticle(), nullptr) << i;
        if (sizes.empty() || sizes.back() != pool->getSlotCount())
            sizes.push_back(pool->getSlotCount());
    }
    // Doubling from 80 would give 160, so the last step is cut to the limit of 100.
    EXPECT_EQ(sizes, (std::vector<int>{10, 20, 40, 80, 100}));
    EXPECT_EQ(pool->allocateParticle(), nullptr);
    EXPECT_EQ(pool->getSlotCount(), 100);
}

TEST_F(PoolFixture, WorldLimitStopsCountedPoolsOnly) {
    auto first = allocate(10);
    pool->killParticle(first[0]);
    budget.m_total = ParticleBudget::kDefaultLimit;
    EXPECT_EQ(pool->allocateParticle(), nullptr);  // even though a dead particle could be reused

    // The same full budget no longer stops this pool once the flag is set, and reuse works again.
    pool->m_flags |= ParticlePool::kFlagUncounted;
    EXPECT_EQ(pool->allocateParticle(), first[0]);
    EXPECT_EQ(budget.m_total, ParticleBudget::kDefaultLimit);

    // Covers creation, where the case above covered reuse. It lives on the stack, so release(),
    // which deletes the object, must not be called on it.
    MovingPool uncounted;
    uncounted.m_flags = ParticlePool::kFlagUncounted;
    uncounted.setOwner(nullptr, &budget);
    EXPECT_NE(uncounted.allocateParticle(), nullptr);
    EXPECT_EQ(budget.m_total, ParticleBudget::kDefaultLimit);
}

TEST_F(PoolFixture, FailedCreateReturnsNullAndCountsNothing) {
    pool->failCreate = true;
    EXPECT_EQ(pool->allocateParticle(), nullptr);
    EXPECT_EQ(pool->m_liveCount, 0);
    EXPECT_EQ(budget.m_total, 0);
}

TEST_F(PoolFixture, ClearLowersTotalByEveryCreatedParticle) {
    pool->setMaxParticles(100);
    auto all = allocate(25);
    for (int i = 0; i < 15; ++i)
        pool->killParticle(all[i]);
    ASSERT_EQ(pool->m_liveCount, 10);
    budget.m_total += 7;  // particles of other pools
    pool->clear();
    // All 25 created particles come off: 25 + 7 - 25 = 7. Subtracting just the 10 live ones would
    // leave 22.
    EXPECT_EQ(budget.m_total, 7);
    EXPECT_EQ(pool->m_liveCount, 0);
    for (int i = 0; i < pool->getSlotCount(); ++i)
        EXPECT_EQ(pool->getSlot(i), nullptr);
}

TEST_F(PoolFixture, UpdateBeyondEveryLifeKillsAllAndKeepsRadius) {
    auto all = allocate(3);
    pool->m_position = {1.0f, 0.0f, 0.0f};
    const float lives[] = {0.5f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        all[i]->m_life = lives[i];
        all[i]->m_position = {1.0f, 0.0f, 0.0f};
        all[i]->m_velocity = {0.0f, static_cast<float>(i + 1), 0.0f};
    }
    pool->update(3.0f);
    EXPECT_EQ(pool->m_liveCount, 0);
    // Speeds 1, 2 and 3 over 3 seconds carry the particles 3, 6 and 9 away from the pool's
    // position. The radius is 9 although the farthest one dies in this very update, so particles
    // are measured before they drop out.
    EXPECT_FLOAT_EQ(pool->m_radius, 9.0f);
    for (Particle* p : all)
        EXPECT_EQ(p->m_active, 0);
    pool->update(1.0f);
    // With nothing alive at the start of the update, the radius falls back to 0.
    EXPECT_EQ(pool->m_radius, 0.0f);
}

TEST_F(PoolFixture, CompactMovesLiveParticlesToTheFront) {
    pool->setMaxParticles(100);
    auto all = allocate(40);
    for (int i = 0; i < 40; ++i)
        if (i % 4 != 0)
            pool->killParticle(all[i]);
    pool->compact(true);
    EXPECT_EQ(pool->m_liveCount, 10);
    // Ten live particles leave 20 slots here, not 10, while the compact(false) below with none
    // alive leaves 0.
    EXPECT_EQ(pool->getSlotCount(), 20);
    // The survivors 0, 4, 8 up to 36 keep their order as they move into slots 0 to 9.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pool->getSlot(i), all[i * 4]);
    EXPECT_EQ(budget.m_total, 10);  // the released particles no longer count

    pool->killAll();
    pool->compact(false);
    EXPECT_EQ(pool->getSlotCount(), 0);
    EXPECT_EQ(budget.m_total, 0);
    EXPECT_NE(pool->allocateParticle(), nullptr);  // grows again from nothing
}

TEST(ParticleRandomTable, ValuesInUnitRangeAndCursorWraps) {
    const float* table = ParticleRandom::getTable();
    std::set<float> distinct;
    for (uint32_t i = 0; i < ParticleRandom::kTableSize; ++i) {
        ASSERT_GE(table[i], 0.0f);
        ASSERT_LT(table[i], 1.0f);
        distinct.insert(table[i]);
    }
    // Slightly below the 16384 entries, because a few equal floats are acceptable, whereas a short
    // repeating sequence is not.
    EXPECT_GT(distinct.size(), 16000u);
    EXPECT_EQ(ParticleRandom::at(16385), table[1]);
    // A second call returns the same storage, not a newly filled table.
    EXPECT_EQ(ParticleRandom::getTable(), table);
}

} // namespace
