// The packed sample track saved as a new user track by the save job, enumerated, and loaded back
// through the synchronous load.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzTime.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/content/TrackShape.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using zvtest::TrackShape;

// Runs the real manager, loader and track with one worker thread. An operation's job runs on the
// pool, and its result is taken over when update() is called on the test's thread.
class UserTrackEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        std::filesystem::create_directories(m_documents.path() + "/Halvorn/Zorvan Quellion Brimmel Edition/SavedGames/");
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        m_track->setTrackLoader(m_loader.get());
        // A fixed value in place of random numbers keeps each run the same.
        m_track->setRandomSource([] { return 7; });
        ASSERT_TRUE(m_track->initWorld(nullptr));
        m_pool.reset(kz::thread::WorkManager::create(1));
        m_manager = std::make_unique<UserTrackManager>(m_loader.get(), m_track.get(), nullptr, m_pool.get(), &m_delayed);
    }
    void TearDown() override
    {
        // The manager goes first because it holds plain pointers to the loader, track and pool.
        // The loader goes before the track, to which it was bound by reference.
        m_manager.reset();
        m_pool.reset();
        m_loader.reset();
        m_track.reset();
        m_data.close();
        kz::thread::ThreadManager::destroyInstance();
    }

    TrackShape shape() { return TrackShape::of(*m_loader, *m_track); }
    // Lets the operation's job finish and reports it.
    void finish()
    {
        // The wait must precede update(), which can only report a job that has ended.
        m_pool->waitUntilIdle();
        m_manager->update();
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::DocumentsFolder m_documents{"usertrack-e2e"};
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    // Dereferences m_track while the members are being initialised, so it must stay declared after
    // it.
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    DelayedOperationQueue m_delayed;
    std::unique_ptr<kz::thread::WorkManager> m_pool;
    std::unique_ptr<UserTrackManager> m_manager;
};

TEST_F(UserTrackEndToEnd, TheSampleTrackSavedEnumeratedAndLoadedAgainKeepsItsObjectsAndCheckpoints)
{
    zvtest::LogCapture quiet;
    ASSERT_EQ(TrackLoader::kOk, m_track->loadFile(kz::String("tracks/track1.trk"), true));
    const TrackShape original = shape();
    // Without these two checks, empty shapes could match at the end and prove nothing.
    ASSERT_GT(original.objects, 0u);
    ASSERT_FALSE(original.checkpoints.empty());

    // Returns false on success. The save below is given only a name, so the track must already be
    // in the loader's memory.
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    ASSERT_TRUE(m_manager->startSaveNew(kz::String("sample copy")));
    finish();
    ASSERT_EQ(1u, m_delayed.getCount(0));

    m_manager->requestEnumeration();
    // The request alone starts nothing; this update starts the job, and finish() completes it.
    m_manager->update();
    ASSERT_EQ(UserTrackManager::OperationEnumerate, m_manager->getOperation());
    finish();
    ASSERT_EQ(1, m_manager->getUserTrackCount());
    const uint16_t id = m_manager->getUserTrackInfoAt(0)->runningId;
    EXPECT_STREQ("sample copy", m_manager->getUserTrackInfoAt(0)->getDisplayName().getData());

    // Replaces the sample with an empty track, so that the matching shape below can only come from
    // the load.
    ASSERT_EQ(TrackLoader::kOk, m_track->loadFile(kz::String("tracks/track_empty.trk"), false));
    ASSERT_FALSE(shape() == original);
    ASSERT_TRUE(m_manager->loadUserTrackSynch(id));
    EXPECT_TRUE(shape() == original);
    // Compared once more by itself so that a failure prints the positions, which the plain true or
    // false above does not.
    EXPECT_EQ(original.checkpoints, shape().checkpoints);
}

} // namespace
