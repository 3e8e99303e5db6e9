// A restart at the start leaves the physics world as a fresh load leaves it: the same ride, tick
// for tick and bit for bit, after a fresh load, after a full restart of a used world and after a
// second restart, and in a second world whose every address differs.

#include "Source/gameplay/track/tTrack.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/WorldLists.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace world_restart_test {

using world_lists::Hash;
using world_lists::worldLists;
using world_lists::firstDifference;

constexpr int kRideTicks = 600;

void collectBodies(kz::BaseObject* object, std::vector<const kz::BulletObject*>& bodies)
{
    if (kz::BulletObject::isBulletObject(object))
        bodies.push_back(static_cast<const kz::BulletObject*>(object));
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectBodies(object->getChild(i), bodies);
}

// Every body of the bike, in its tree order: position, rotation and both velocities, raw bits.
std::vector<uint64_t> bikeHashes(const Bike& bike)
{
    std::vector<const kz::BulletObject*> bodies;
    for (kz::BaseObject* top : bike.getRoot()->getAttachedObjects())
        collectBodies(top, bodies);
    std::vector<uint64_t> hashes;
    for (const kz::BulletObject* body : bodies) {
        Hash hash;
        hash.add(body->getPosition());
        hash.add(body->getRotation());
        hash.add(body->getLinearVelocity());
        hash.add(body->getAngularVelocity());
        hashes.push_back(hash.value);
    }
    return hashes;
}

struct Ride {
    std::vector<std::vector<uint64_t>> world; // after the reset, then after every tick
    std::vector<std::vector<uint64_t>> bike;  // every bike body, after every race tick
};

// The first sample track in a world of its own, made by the physics services of this object.
class RaceWorld {
public:
    RaceWorld()
    {
        m_ok = m_data.open(ZV_DATA_PAK) && m_catalogue.readBikes(0, "pack0/bikes.xml");
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        m_ok = m_ok && m_track->initWorld(nullptr);
        m_game = std::make_unique<zvtest::StartedGame>(*m_track);
        m_game->game->m_pBikeInfoManager = &m_catalogue;
        zvtest::LogCapture quiet;
        m_ok = m_ok && m_track->loadFile(kz::String("tracks/track1.trk"), true) == TrackLoader::kOk;
        for (int i = 0; m_ok && i < 400 && m_track->getState() == Track::StateLoadingGraphics; ++i) {
            m_clock.advance(i % 3 == 2 ? 16 : 17);
            m_track->runTickLogic();
        }
        m_bike = m_ok ? m_track->addLocalBike(0) : nullptr;
        if (m_bike != nullptr)
            m_bike->setBikeSettings(4, BikeGear());
        m_ok = m_ok && m_bike != nullptr && m_track->getState() == Track::StateLoaded;
    }
    ~RaceWorld()
    {
        m_game->game->m_pBikeInfoManager = nullptr;
        m_game.reset();
        m_loader.reset();
        m_track.reset();
        m_data.close();
    }

    bool ok() const { return m_ok; }

    // A full reset to the start, the countdown, then the ride: full throttle, leaning against the
    // body's pitch.
    Ride ride()
    {
        Ride ride;
        zvtest::LogCapture quiet;
        m_track->resetToStart(0);
        ride.world.push_back(worldLists(*m_physics.dynamics()));
        for (int i = 0; i < 400 && m_track->getState() != Track::StateStarted; ++i) {
            step();
            ride.world.push_back(worldLists(*m_physics.dynamics()));
        }
        for (int t = 0; t < kRideTicks; ++t) {
            BikeControls controls;
            controls.throttle = 224;
            const auto* body = static_cast<kz::BulletObject*>(m_bike->findPart(Bike::kPartBikeBody));
            const float pitch = body->getRotation().transformVector(kz::Vector3<float>(1.0f, 0.0f, 0.0f)).y;
            controls.leanX = pitch < -0.3f ? -96 : pitch < -0.1f ? -32 : pitch > 0.6f ? 96 : pitch > 0.3f ? 32 : 0;
            m_track->feedControllerInput(0, controls);
            step();
            ride.world.push_back(worldLists(*m_physics.dynamics()));
            ride.bike.push_back(bikeHashes(*m_bike));
        }
        return ride;
    }

private:
    // The race processor's tick: the track's tick and its world step, then the delayed operations.
    void step()
    {
        m_track->runTickLogic();
        m_track->updateWorld();
        m_game->queue().processAll();
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::PackedSampleData m_data;
    BikeInfoManager m_catalogue;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    std::unique_ptr<zvtest::StartedGame> m_game;
    Bike* m_bike = nullptr;
    bool m_ok = false;
};

void expectSameRide(const Ride& expected, const Ride& actual, const char* what)
{
    EXPECT_EQ(firstDifference(expected.world, actual.world, "world entry"), "equal") << what << ": the world's lists";
    EXPECT_EQ(firstDifference(expected.bike, actual.bike, "bike body"), "equal") << what << ": the bike";
}

TEST(WorldRestart, ARestartedWorldRidesAsAFreshLoadTickForTick)
{
    Ride fresh;
    Ride restarted;
    Ride again;
    {
        RaceWorld world;
        ASSERT_TRUE(world.ok());
        fresh = world.ride();
        restarted = world.ride();
        again = world.ride();
    }
    ASSERT_EQ(fresh.bike.size(), static_cast<size_t>(kRideTicks));
    // The bike left the start: the ride compares something.
    EXPECT_NE(fresh.bike.front(), fresh.bike.back());
    expectSameRide(fresh, restarted, "a full restart of a used world");
    expectSameRide(fresh, again, "restarted twice in one world");

    // Every block of the second world lies elsewhere in memory.
    std::mt19937 random(1234);
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 4000; ++i)
        blocks.emplace_back(new char[16 + random() % 4096]);
    RaceWorld second;
    ASSERT_TRUE(second.ok());
    expectSameRide(fresh, second.ride(), "a fresh load in a second world");
}

} // namespace world_restart_test
