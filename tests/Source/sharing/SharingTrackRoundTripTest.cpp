// The packed sample track saved as one of the player's tracks, uploaded through the sharing
// manager to a back end double that keeps what it receives, removed from storage, downloaded again,
// saved by the save-new job and loaded back: it has the original's objects and checkpoints, and
// its online ids.
#include "Source/content/tUserTrackManager.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzTime.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzWordFilter.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/content/TrackShape.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sharing_round_trip_test {
namespace {

using Client = kz::online::ContentSharingClient;

constexpr uint64_t kMe = 0x7001;
// The content id asked for first, and the one the created content answers with (the track's online
// and leaderboard id).
constexpr uint64_t kAskedId = 0x2345;
constexpr uint64_t kOnlineId = 0x2346;

// A back end double that keeps the created content and serves it to a download; every operation
// ends on the tick after it started.
class StoringClient : public Client {
public:
    bool initOperation(UGCOperation& operation) override
    {
        m_value = 0;
        if (operation.type == UGCTaskCreateUgcid) {
            m_value = kAskedId;
        } else if (operation.type == UGCTaskCreateContent) {
            const Pallastre::UGCBlobSet& blobs = *operation.blobs;
            const auto* track = static_cast<const uint8_t*>(blobs.blobs[0]);
            m_track.assign(track, track + blobs.sizes[0]);
            m_record = *operation.data;
            m_record.metadataBlobBuffer = nullptr;
            m_value = kOnlineId;
        } else if (operation.type == UGCTaskDownloadContent && operation.ugcId == kOnlineId) {
            Pallastre::UGCBlobSet& blobs = *operation.blobs;
            std::memcpy(blobs.blobs[0], m_track.data(), m_track.size());
            blobs.sizes[0] = static_cast<int32_t>(m_track.size());
            blobs.sizes[1] = 0;
            blobs.sizes[2] = 0;
            Pallastre::PalUGCDownloadedMetaData& record = *operation.data;
            record.contentId = kOnlineId;
            record.contentIdCopy = kOnlineId;
            record.creator = kMe;
            record.name = m_record.name;
            record.flags = m_record.flags;
            record.scoreFormats = m_record.scoreFormats;
            record.blobKind = m_record.blobKind;
            for (int i = 0; i < 4; ++i)
                record.tags[i] = m_record.tags[i];
        } else {
            m_error = 9;
        }
        m_types.push_back(operation.type);
        return true;
    }
    int32_t getOperationError(uint32_t) override { return m_error; }
    uint64_t getOperationValue(uint32_t) override { return m_value; }

    std::vector<uint8_t> m_track;
    Pallastre::PalUGCDownloadedMetaData m_record;
    std::vector<uint32_t> m_types;
    uint64_t m_value = 0;
    int32_t m_error = 0;
};

// The game's sharing manager with the player signed in, the word filter of the platform and a
// small editor screenshot.
class PlayerSharing : public SharingManager {
public:
    using SharingManager::SharingManager;
    kz::system::StubWordFilter m_filter;

protected:
    uint64_t signedInUserId() const override { return kMe; }
    kz::system::WordFilter* wordFilter() const override { return const_cast<kz::system::StubWordFilter*>(&m_filter); }
    const uint8_t* editorScreenshotBlob() const override { return m_shot; }
    bool hasStorageFor(uint32_t) override { return true; }

private:
    uint8_t m_shot[16] = {16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9};
};

using zvtest::TrackShape;

class SharingTrackRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        std::filesystem::create_directories(m_documents.path() +
                                            "/Halvorn/Zorvan Quellion Brimmel Edition/SavedGames/");
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        ASSERT_TRUE(m_track->initWorld(nullptr));
        m_pool.reset(kz::thread::WorkManager::create(1));
        m_manager =
            std::make_unique<UserTrackManager>(m_loader.get(), m_track.get(), nullptr, m_pool.get(), &m_delayed);
        m_game = std::make_unique<GameBase>();
        GameBase::setInstance(m_game.get());
        m_game->m_pTrack = m_track.get();
        m_game->m_pTrackLoader = m_loader.get();
        m_game->m_pUserTrackManager = m_manager.get();
        m_previousClient = Client::getInstance();
        Client::setInstance(&m_client);
        m_sharing = std::make_unique<PlayerSharing>(m_manager.get(), nullptr);
        m_game->m_pSharingManager = m_sharing.get();
    }
    void TearDown() override
    {
        m_game->m_pSharingManager = nullptr;
        m_sharing.reset();
        Client::setInstance(m_previousClient);
        m_game->m_pTrack = nullptr;
        m_game->m_pTrackLoader = nullptr;
        m_game->m_pUserTrackManager = nullptr;
        GameBase::setInstance(nullptr);
        m_game.reset();
        m_manager.reset();
        m_pool.reset();
        m_loader.reset();
        m_track.reset();
        m_data.close();
        kz::thread::ThreadManager::destroyInstance();
    }

    TrackShape shape() { return TrackShape::of(*m_loader, *m_track); }
    // Lets the user-track manager's job finish and reports it; row 0 then runs what the job queued
    // (a save's end, which answers a download).
    void finishJob()
    {
        m_pool->waitUntilIdle();
        m_manager->update();
        m_delayed.processRow(0);
    }
    // The word filter's and the back end's ticks until nothing more starts.
    void runTransfers()
    {
        for (int tick = 0; tick < 8; ++tick) {
            m_sharing->m_filter.update();
            m_client.update();
        }
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::DocumentsFolder m_documents{"sharing-round-trip"};
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    DelayedOperationQueue m_delayed;
    std::unique_ptr<kz::thread::WorkManager> m_pool;
    std::unique_ptr<UserTrackManager> m_manager;
    std::unique_ptr<GameBase> m_game;
    Client* m_previousClient = nullptr;
    StoringClient m_client;
    std::unique_ptr<PlayerSharing> m_sharing;
};

TEST_F(SharingTrackRoundTrip, AnUploadedTrackDownloadedAgainReloadsWithTheOriginalsObjects)
{
    zvtest::LogCapture log;
    ASSERT_EQ(TrackLoader::kOk, m_track->loadFile(kz::String("tracks/track1.trk"), true));
    const TrackShape original = shape();
    ASSERT_GT(original.objects, 0u);
    // The player's own track, saved from the editor.
    m_loader->setUserId(kMe);
    m_loader->setParentId(0);
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    ASSERT_TRUE(m_manager->startSaveNew(kz::String("sample copy")));
    finishJob();
    m_manager->requestEnumeration();
    m_manager->update();
    finishJob();
    ASSERT_EQ(1, m_manager->getUserTrackCount());
    const uint16_t uploaded = m_manager->getUserTrackInfoAt(0)->runningId;
    // The editor holds the track in the loader's buffer, which the enumeration used.
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    const int trackSize = m_loader->getTrackBufferLength();

    const int32_t tags[4] = {2, -1, -1, -1};
    const int32_t type = 0;
    const int32_t difficulty = -2;
    const uint8_t visibility = 0;
    m_sharing->uploadTrack(SharingManager::uploadRequestId(uploaded), kz::String("Shared sample"), type, difficulty,
                           tags, 4, visibility);
    runTransfers();
    EXPECT_EQ(m_client.m_types, (std::vector<uint32_t>{Client::UGCTaskCreateUgcid, Client::UGCTaskCreateContent}));
    // The uploaded bytes carry the author and the id asked for, as online and parent id; the
    // re-saved copy is listed with the created content's id.
    ASSERT_EQ(m_client.m_track.size(), static_cast<size_t>(trackSize));
    EXPECT_EQ(kz::ByteReader(m_client.m_track.data() + 9, 8).u64(), kMe);
    EXPECT_EQ(kz::ByteReader(m_client.m_track.data() + 21, 8).u64(), kAskedId);
    EXPECT_EQ(kz::ByteReader(m_client.m_track.data() + 29, 8).u64(), kAskedId);
    ASSERT_NE(m_manager->findTrack(kOnlineId), 0) << log.finish();

    // Removed from storage and fetched again.
    ASSERT_EQ(0, m_manager->deleteTrackInternal(m_manager->findTrack(kOnlineId)));
    ASSERT_EQ(m_manager->findTrack(kOnlineId), 0);
    m_sharing->downloadTrack(kOnlineId);
    runTransfers();
    ASSERT_TRUE(m_sharing->isWaitingForSave()) << log.finish();
    finishJob();
    EXPECT_FALSE(m_sharing->isWaitingForSave());
    const uint16_t downloaded = m_manager->findTrack(kOnlineId);
    ASSERT_NE(downloaded, 0);

    ASSERT_EQ(TrackLoader::kOk, m_track->loadFile(kz::String("tracks/track_empty.trk"), false));
    ASSERT_FALSE(shape() == original);
    ASSERT_TRUE(m_manager->loadUserTrackSynch(downloaded));
    EXPECT_TRUE(shape() == original);
    EXPECT_EQ(original.checkpoints, shape().checkpoints);
    EXPECT_EQ(m_loader->getPallastreId(), kOnlineId);
    EXPECT_EQ(m_loader->getParentId(), kAskedId);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Upload complete, success: 1"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "SharingManager::trackSaved, runningId"), 1) << text;
}

} // namespace
} // namespace sharing_round_trip_test
