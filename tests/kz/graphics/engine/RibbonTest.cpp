/*
 * Tests a ribbon that turns a moving point into a trail of ageing particles. addPoint either adds
 * a particle or moves the newest one, depending on the distance covered, and update ages the
 * particles and drops expired ones. RibbonFixture sets a lifetime of 4, size 1 and full colour,
 * which the expected fades and sizes build on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kz/graphics/engine/kzRibbon.h"

namespace {

using kz::Vector3;
using kz::graphics::engine::Ribbon;
using kz::graphics::engine::RibbonParticle;
using V3 = Vector3<float>;

struct RibbonFixture : ::testing::Test {
    RibbonFixture() {
        ribbon.init();
        ribbon.m_lifetime = 4.0f;
        ribbon.m_size = 1.0f;
        ribbon.m_sizeScale = 1.0f;
        for (float& c : ribbon.m_colour)
            c = 1.0f;
    }
    ~RibbonFixture() override { ribbon.destroy(); }
    void add(const V3& p, float width = 0.0f) { ribbon.addPoint(0, &p, &up, width); }
    // Points are added at the tail, so this needs at least one particle in the list.
    RibbonParticle* newest() { return ribbon.m_particles.getTail()->m_value; }
    Ribbon ribbon;
    V3 up{0.0f, 1.0f, 0.0f};
};

TEST_F(RibbonFixture, PointsCommitPastTheSegmentLength) {
    add({0, 0, 0});
    EXPECT_EQ(ribbon.m_particles.getCount(), 1);
    add({0, 0, 0});  // second point, not moved: the newest moves onto it
    EXPECT_EQ(ribbon.m_particles.getCount(), 1);
    add({0.001f, 0, 0});  // moved at all: threshold 0
    EXPECT_EQ(ribbon.m_particles.getCount(), 2);
    add({10.0f, 0, 0});  // exactly the segment length from the one before the newest: moves the newest
    EXPECT_EQ(ribbon.m_particles.getCount(), 2);
    EXPECT_EQ(newest()->m_position, V3(10.0f, 0, 0));
    // Measured from the particle at the origin, not from the newest at 10: 10.5 exceeds the
    // segment length of 10, so a particle is added.
    add({10.5f, 0, 0});
    EXPECT_EQ(ribbon.m_particles.getCount(), 3);
}

TEST_F(RibbonFixture, DistanceBetweenMidpointsUnlessRaw) {
    // Reference edge (0, 0, 0), width 4: midpoint (0, 2, 0). The point (9, -5, 0) of width 10 has
    // its midpoint at (9, 0, 0), 9.2 away, while the edge points are 10.3 apart.
    for (uint8_t raw : {0, 1}) {
        // Empties the trail between the two rounds, so the counts start from zero.
        ribbon.destroy();
        ribbon.m_rawDistance = raw;
        add({0, 0, 0}, 4.0f);
        add({1, 0, 0}, 4.0f);
        add({9.0f, -5.0f, 0}, 10.0f);
        // With raw distance 10.3 passes the segment length of 10 and adds a third particle; by
        // midpoints 9.2 does not and the second one moves.
        EXPECT_EQ(ribbon.m_particles.getCount(), raw ? 3 : 2) << int(raw);
    }
}

TEST_F(RibbonFixture, FadeInAndOut) {
    ribbon.m_fade = 1;
    ribbon.m_fadeInFraction = 0.25f;
    add({0, 0, 0});
    RibbonParticle* p = newest();
    // Fading in takes a quarter of the lifetime of 4, so it ends at age 1. The remaining 3 fade
    // out: at age 2.5 that leaves 1.5 / 3 = 0.5, and at age 4 nothing.
    const struct {
        float dt;
        float k;
    } steps[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 0.5f}, {1.5f, 0.0f}};
    for (const auto& step : steps) {
        p->update(step.dt);
        EXPECT_NEAR(p->m_currentColour[3], step.k, 1e-6f) << step.dt;
        EXPECT_FLOAT_EQ(p->m_currentColour[0], 1.0f);
    }
}

TEST_F(RibbonFixture, ColourFadeModeThreeDarkensEveryChannel) {
    ribbon.m_fade = 1;
    for (int mode : {0, 1, 3}) {
        ribbon.m_colourFadeMode = mode;
        RibbonParticle particle(&ribbon, V3(), up, 1.0f);
        // Age 2 of 4 leaves half. Alpha fades in all three modes, the other channels only in mode
        // 3.
        particle.update(2.0f);
        EXPECT_FLOAT_EQ(particle.m_currentColour[3], 0.5f) << mode;
        EXPECT_FLOAT_EQ(particle.m_currentColour[0], mode == 3 ? 0.5f : 1.0f) << mode;
    }
}

TEST_F(RibbonFixture, ShrinkUsesTheFullSizeNotTheScaledOne) {
    ribbon.m_shrink = 1;
    ribbon.m_sizeScale = 2.0f;
    ribbon.m_size = 3.0f;
    RibbonParticle particle(&ribbon, V3(), up, 1.0f);
    // Until the first update the drawn size is 3 * 2 = 6. Updates then shrink from the plain size
    // 3, so half the lifetime gives 1.5.
    EXPECT_FLOAT_EQ(particle.m_drawnSize, 6.0f);
    particle.update(0.0f);
    EXPECT_FLOAT_EQ(particle.m_drawnSize, 3.0f);
    particle.update(2.0f);
    EXPECT_FLOAT_EQ(particle.m_drawnSize, 1.5f);
}

TEST_F(RibbonFixture, ExpiredParticlesLeaveOldestFirst) {
    add({0, 0, 0});
    ribbon.update(1.0f);
    add({1, 0, 0});
    // Brings the first particle to age 4, which equals the lifetime and already counts as expired;
    // the second is at 3.
    ribbon.update(3.0f);
    EXPECT_EQ(ribbon.m_particles.getCount(), 1);
    ribbon.update(1.0f);
    EXPECT_TRUE(ribbon.m_particles.isEmpty());
}

TEST(RibbonDrift, SameInputsDriftTheSameWay) {
    auto run = [] {
        Ribbon ribbon;
        ribbon.init();
        ribbon.m_lifetime = 10.0f;
        ribbon.m_driftRandomness = 2.0f;
        ribbon.m_randomnessSpread = 0.5f;
        ribbon.m_acceleration = {0.0f, -1.0f, 0.0f};
        const V3 dir{1, 0, 0};
        std::vector<V3> positions;
        for (int i = 0; i < 5; ++i) {
            // Points 20 apart exceed the segment length, so each one stays a particle of its own.
            // Half a second in total is well below the lifetime of 10.
            const V3 p{static_cast<float>(i) * 20.0f, 0, 0};
            ribbon.addPoint(0, &p, &dir, 1.0f);
            ribbon.update(0.1f);
        }
        // Positions are copied out before destroy, since the particles do not outlast it.
        for (RibbonParticle* particle : ribbon.m_particles)
            positions.push_back(particle->m_position);
        ribbon.destroy();
        return positions;
    };
    const auto a = run();
    EXPECT_EQ(a, run());
    ASSERT_EQ(a.size(), 5u);
    // Points, direction and acceleration have no z part, so a z other than 0 can come only from
    // the drift.
    EXPECT_NE(a[0].z, 0.0f);  // the drift is random, not zero
}

} // namespace
