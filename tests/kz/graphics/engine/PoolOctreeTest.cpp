/*
 * Checks an octree with loose bounds that files particle pools by position and radius and finds
 * those overlapping a query sphere. A pool carries links to its tree and node; depthOf climbs
 * them, while collect runs a query and turns the result into a set. The closing test compares
 * queries with a plain distance check over 300 random pools after filing, moving and pruning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "kz/base/kzDynamicArray.h"
#include "kz/graphics/engine/kzPoolOctree.h"
#include "tests/kz/graphics/engine/ParticleTestKit.h"

namespace {

using kz::DynamicArray;
using kz::graphics::engine::ParticlePool;
using kz::graphics::engine::PoolOctree;
using particle_test::MovingPool;
using V3 = kz::Vector3<float>;

// Depth of the node a pool is filed in (0 = root).
int depthOf(const ParticlePool& pool) {
    int depth = 0;
    for (auto* node = pool.m_octreeNode; node != nullptr && node->m_parent != nullptr; node = node->m_parent)
        ++depth;
    return depth;
}

std::set<ParticlePool*> collect(const PoolOctree& octree, const V3& p, float r) {
    DynamicArray<ParticlePool*> out;
    octree.collectInSphere(p, r, out);
    std::set<ParticlePool*> found;
    for (int i = 0; i < out.getCount(); ++i)
        found.insert(out[i]);
    EXPECT_EQ(found.size(), static_cast<size_t>(out.getCount()));  // no pool twice
    return found;
}

TEST(PoolOctree, FilingDepthFollowsSizeAndPosition) {
    PoolOctree octree;
    MovingPool small, huge, onPlane;
    small.m_position = {100.0f, 5.0f, -7.0f};
    small.m_radius = 10.0f;
    huge.m_radius = 9000.0f;
    octree.insert(&small);
    octree.insert(&huge);
    // Half-extents halve from 8192 at the root, so depth 5 means a node of 256 or smaller.
    EXPECT_GE(depthOf(small), 5);
    // A radius of 9000 exceeds even the root, yet the pool is filed there and not refused.
    EXPECT_EQ(depthOf(huge), 0);

    // Exactly on the root's centre planes: the + side on every axis (child index 1 + 2 + 4).
    onPlane.m_radius = 1.0f;
    octree.insert(&onPlane);
    // Climbs to the node just below the root. The pool must lie deeper than the root, or the loop
    // would follow a null parent.
    auto* node = onPlane.m_octreeNode;
    while (node->m_parent->m_parent != nullptr)
        node = node->m_parent;
    EXPECT_EQ(node - octree.getOctree().getRoot().m_children, 7);

    // Never split below a half-extent of 8 (children of 4 are not made).
    MovingPool tiny;
    tiny.m_position = {1.0f, 1.0f, 1.0f};
    octree.insert(&tiny);
    // 8192 halved ten times is 8, the smallest half-extent.
    EXPECT_EQ(depthOf(tiny), 10);
}

TEST(PoolOctree, PoolReachingPastTheLooseBoundStaysInTheParent) {
    // The root's child +x+y+z has centre 4096 and loose half-extent 1.5 * 4096 = 6144: a pool of
    // radius 3000 fits it up to x = 10240 - 3000.
    PoolOctree octree;
    MovingPool fits, overhangs;
    fits.m_radius = 3000.0f;
    // This sphere reaches x = 10240 exactly, so the bound itself still fits; 0.1 more keeps the
    // other pool in the root.
    fits.m_position = {10240.0f - 3000.0f, 4096.0f, 4096.0f};
    overhangs.m_radius = 3000.0f;
    overhangs.m_position = {10240.0f - 3000.0f + 0.1f, 4096.0f, 4096.0f};
    octree.insert(&fits);
    octree.insert(&overhangs);
    EXPECT_EQ(depthOf(fits), 1);
    EXPECT_EQ(depthOf(overhangs), 0);
}

TEST(PoolOctree, RefileMovesAndPruneDropsEmptyLevels) {
    PoolOctree octree;
    MovingPool pool;
    pool.m_position = {100.0f, 0.0f, 0.0f};
    pool.m_radius = 1.0f;
    octree.insert(&pool);
    // Writing the position does not move the pool within the tree; insert or refile has to follow.
    pool.m_position = {-100.0f, 0.0f, 0.0f};
    octree.insert(&pool);  // inserting a filed pool refiles it
    octree.refile(&pool);
    EXPECT_EQ(octree.getCount(), 1);
    int filed = 0;
    // The count alone would not show an entry left behind in the old node, so the cells are
    // searched for the pool.
    octree.getOctree().forEachCell([&](const auto& node, float, const V3&) {
        for (int i = 0; i < node.m_count; ++i)
            filed += node.m_items[i] == &pool ? 1 : 0;
    });
    EXPECT_EQ(filed, 1);
    EXPECT_EQ(collect(octree, {-100.0f, 0.0f, 0.0f}, 0.5f).count(&pool), 1u);
    EXPECT_TRUE(collect(octree, {100.0f, 0.0f, 0.0f}, 0.5f).empty());

    octree.remove(&pool);
    EXPECT_EQ(pool.m_octree, nullptr);
    EXPECT_EQ(pool.m_octreeNode, nullptr);
    // remove leaves the emptied nodes standing until prune drops them.
    EXPECT_TRUE(octree.hasChildren());
    octree.prune();
    EXPECT_FALSE(octree.hasChildren());
}

TEST(PoolOctree, TouchingSpheresAreNotCollected) {
    PoolOctree octree;
    MovingPool pool;
    pool.m_position = {50.0f, 0.0f, 0.0f};
    pool.m_radius = 2.0f;
    octree.insert(&pool);
    // The centres are 10 apart and the radii add up to 2 + 8 = 10, which is not enough; 8.01 makes
    // the reach 10.01.
    EXPECT_TRUE(collect(octree, {40.0f, 0.0f, 0.0f}, 8.0f).empty());
    EXPECT_EQ(collect(octree, {40.0f, 0.0f, 0.0f}, 8.01f).size(), 1u);
}

TEST(PoolOctree, DestroyedPoolLeavesTheOctree) {
    PoolOctree octree;
    auto* pool = new MovingPool();
    octree.insert(pool);
    // Drops the last reference. The pool takes itself out of the octree as it goes, without a call
    // to remove.
    pool->release();
    EXPECT_EQ(octree.getCount(), 0);
    EXPECT_TRUE(collect(octree, {0, 0, 0}, 10.0f).empty());
}

// Random pools and spheres against a brute-force test, also after moves and pruning.
TEST(PoolOctree, CollectMatchesBruteForce) {
    // The fixed seed repeats the same sequence of numbers in each run.
    std::mt19937 rng(185);
    std::uniform_real_distribution<float> coord(-300.0f, 300.0f);
    std::uniform_real_distribution<float> size(0.0f, 40.0f);
    std::vector<std::unique_ptr<MovingPool>> pools(300);
    PoolOctree octree;
    for (auto& pool : pools) {
        pool = std::make_unique<MovingPool>();
        pool->m_position = {coord(rng), coord(rng), coord(rng)};
        pool->m_radius = size(rng);
        octree.insert(pool.get());
    }
    auto check = [&](const char* stage) {
        for (int q = 0; q < 200; ++q) {
            const V3 p{coord(rng), coord(rng), coord(rng)};
            const float r = size(rng) * 2.0f;
            std::set<ParticlePool*> expected;
            for (auto& pool : pools) {
                if (pool->m_octree == nullptr)
                    continue;
                const V3 d = pool->m_position - p;
                const float reach = pool->m_radius + r;
                if (d.x * d.x + d.y * d.y + d.z * d.z < reach * reach)
                    expected.insert(pool.get());
            }
            // A failed ASSERT returns from the lambda only, so a mismatch ends this stage but the
            // later ones still run.
            ASSERT_EQ(collect(octree, p, r), expected) << stage << " query " << q;
        }
    };
    check("filed");
    for (size_t i = 0; i < pools.size(); i += 2) {
        // Shifts each second pool by up to 60 per axis, far enough to leave small nodes.
        pools[i]->m_position += V3(coord(rng), coord(rng), coord(rng)) * 0.2f;
        octree.refile(pools[i].get());
    }
    check("moved");
    for (size_t i = 0; i < pools.size(); i += 3)
        octree.remove(pools[i].get());
    octree.prune();
    check("pruned");
}

} // namespace
