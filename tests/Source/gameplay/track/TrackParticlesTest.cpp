/*
 * Checks which particle world a track resets when it clears up. Two worlds are registered as
 * services; each pass puts a particle into both, moves both random cursors, then runs one of the
 * track's two clearing paths. The emitters' world must come back with no pools, no particles and a
 * cursor of 0, while the other world keeps what it had.
 */
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;
using kz::graphics::engine::ParticlePoolFactory;

class TrackDot : public Particle {
public:
    void release() override { delete this; }
    void update(float dt) override { m_life -= dt; }
};

class TrackDotPool : public ParticlePool {
public:
    void release() override { delete this; }
    Particle* createParticle() override { return new TrackDot(); }
};

class TrackDotFactory : public ParticlePoolFactory {
public:
    ParticlePool* createPool() override { return new TrackDotPool(); }
};

// The track empties the emitters' world (service 40) and restarts its random numbers whenever it
// clears its particles or leaves the world for the menus; the billboards' world is not touched.
TEST(TrackParticles, ClearingEmptiesTheEmittersWorldAndRestartsItsRandomNumbers)
{
    kz::ServiceRegistry registry;
    auto* emitters = new ParticleObject();
    auto* billboards = new ParticleObject();
    kz::registerService(emitters, kz::ServiceParticleWorld);
    kz::registerService(billboards, kz::ServiceBillboardParticleWorld);
    TrackDotFactory factory;
    auto track = std::make_unique<Track>();

    for (int pass = 0; pass < 2; ++pass) {
        for (ParticleObject* world : {emitters, billboards}) {
            // In the second pass the billboards' world still has its pool from the first; the
            // count of 1 expected both times shows that asking for key 1 again adds no second
            // pool.
            world->getOrCreatePool(1, factory)->allocateParticle();
            // With the cursor away from 0 in both worlds, a restart shows in one and its absence
            // in the other.
            world->setRandomCursor(77);
        }
        if (pass == 0)
            track->clearParticles();
        else
            track->releaseWorldForMenus();
        EXPECT_EQ(emitters->getPoolCount(), 0) << pass;
        EXPECT_EQ(emitters->getParticleTotal(), 0) << pass;
        EXPECT_EQ(emitters->getRandomCursor(), 0u) << pass;
        EXPECT_EQ(billboards->getPoolCount(), 1) << pass;
        EXPECT_EQ(billboards->getRandomCursor(), 77u) << pass;
    }

    // The track goes first, while both services are still registered; the worlds are released only
    // after the registry has stopped naming them.
    track.reset();
    kz::unregisterService(kz::ServiceParticleWorld);
    kz::unregisterService(kz::ServiceBillboardParticleWorld);
    emitters->release();
    billboards->release();
}

} // namespace
