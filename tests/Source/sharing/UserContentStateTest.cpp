// The active user track's state and its loader over the real user-track manager on a temporary
// documents folder, and the leaderboard row blobs delivered through the content-sharing client.

#include "Source/sharing/tUserContentState.h"

#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserTrackBlobMappers.h"
#include "Source/sharing/tUserTrackLeaderboardEntry.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzTime.h"
#include "kz/file/kzFileDevice.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/sharing/ActiveTrackFrames.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace user_content_state_test {
namespace {

namespace fs = std::filesystem;
using OnlineMetadata = UserContentState::OnlineMetadata;

// The sharing manager's look-ups and requests, answered by the test.
class TestSharing : public SharingManager {
public:
    TestSharing(UserTrackManager* tracks, TMSHandler* storage) : SharingManager(tracks, storage) {}

    const Metadata* findMetadata(uint64_t onlineId) const override
    {
        const auto found = m_known.find(onlineId);
        return found != m_known.end() ? &found->second : nullptr;
    }
    bool downloadMetadata(uint64_t onlineId, uint16_t runningId) override
    {
        m_refreshes.push_back(std::to_string(onlineId) + "/" + std::to_string(runningId));
        return false;
    }
    void downloadLeaderboardForActiveTrack(int32_t kind, bool full, int32_t, int32_t) override
    {
        m_boards.push_back(std::to_string(kind) + (full ? " full" : " part"));
    }
    using SharingManager::activeTrack;
    using SharingManager::requestDetailsThenLeaderboard;

    std::map<uint64_t, Metadata> m_known;
    std::vector<std::string> m_refreshes;
    std::vector<std::string> m_boards;
};

class TestState : public UserContentState {
public:
    using UserContentState::UserContentState;
    uint32_t nowSeconds() const override { return m_now; }
    uint32_t m_now = 1000000;
};

// The name cache knowing some names, and answering some of the others when asked.
class TestNames : public kz::online::GamertagCacheClient {
public:
    kz::String getName(uint64_t pid) override
    {
        const auto found = m_names.find(pid);
        return found != m_names.end() ? kz::String(found->second.c_str()) : kz::String();
    }
    std::map<uint64_t, std::string> m_names;
    std::map<uint64_t, std::string> m_answers;

protected:
    bool answerAtOnce(uint64_t pid, kz::String& name) override
    {
        const auto found = m_answers.find(pid);
        if (found == m_answers.end())
            return false;
        name = kz::String(found->second.c_str());
        return true;
    }
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string metadataBytes(const TrackMetadata& record)
{
    std::vector<unsigned char> buffer(TrackLoader::kCompanionBufferSize);
    int length = 0;
    EXPECT_TRUE(TrackLoader::metadataToBytes(record, buffer.data(), length));
    return std::string(buffer.begin(), buffer.begin() + length);
}

class UserContentStateTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        if (HasFatalFailure())
            return;
        ready();
        menuPass();
        takeTrace();
        kz::time::initClock();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_documents = std::make_unique<zvtest::DocumentsFolder>("user-content");
        fs::create_directories(savedGames());
        m_pool.reset(kz::thread::WorkManager::create(1));
        m_tracks = std::make_unique<UserTrackManager>(m_loader.get(), m_track.get(), nullptr, m_pool.get(),
                                                      m_game->m_pDelayedOperationQueue);
        m_previousClient = kz::online::ContentSharingClient::getInstance();
        kz::online::ContentSharingClient::setInstance(&m_client);
        m_previousNames = kz::online::GamertagCacheClient::getInstance();
        kz::online::GamertagCacheClient::setInstance(&m_names);
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        m_sharing = std::make_unique<TestSharing>(m_tracks.get(), &m_titleStorage);
        m_state = std::make_unique<TestState>(m_tracks.get(), m_sharing.get());
        m_sharing->setUserContentState(m_state.get());
        m_game->m_pUserContentState = m_state.get();
        m_first = saveTrack("first", 5001);
        m_second = saveTrack("second", 5002);
    }
    void TearDown() override
    {
        if (m_game != nullptr)
            m_game->m_pUserContentState = nullptr;
        if (m_pool != nullptr)
            m_pool->waitUntilIdle();
        m_state.reset();
        m_sharing.reset();
        kz::online::GamertagCacheClient::setInstance(m_previousNames);
        kz::online::ContentSharingClient::setInstance(m_previousClient);
        m_tracks.reset();
        m_pool.reset();
        m_documents.reset();
        kz::thread::ThreadManager::destroyInstance();
        zvtest::ContractMovie::TearDown();
    }

    std::string savedGames() const { return zvtest::savedGamesIn(m_documents->path()); }
    // A user track saved by the manager, with the creator id its metadata and its container's name
    // carry; its running id.
    uint16_t saveTrack(const char* name, uint64_t creator)
    {
        const std::string bytes = std::string("track bytes of ") + name;
        std::memcpy(m_loader->getTrackBuffer(), bytes.data(), bytes.size());
        m_loader->setTrackBufferLength(static_cast<int>(bytes.size()));
        int result = -1;
        {
            zvtest::LogCapture quiet;
            result = m_tracks->saveNewTrackInternal(kz::String(name), 0);
        }
        EXPECT_EQ(0, result);
        const uint16_t id = m_tracks->getLastHandledRunningId();
        if (UserTrackInfo* info = m_tracks->getUserTrackInfo(id))
            info->creatorId = creator;
        return id;
    }
    std::string memberPath(uint16_t id, const char* member) const
    {
        const UserTrackInfo* info = m_tracks->getUserTrackInfo(id);
        return info != nullptr ? savedGames() + info->container->getFolderName().getData() + "/" + member : "";
    }
    // Frames of the loader and the manager until both are idle; what the menus heard.
    std::vector<std::string> settle()
    {
        zvtest::settleActiveTrack(m_state->getLoader(), *m_tracks, *m_pool);
        menuPass();
        return takeTrace();
    }
    static std::string find(const std::vector<std::string>& lines, const std::string& piece)
    {
        for (const std::string& line : lines)
            if (line.find(piece) != std::string::npos)
                return line;
        return "";
    }
    TrackMetadata storedMetadata(uint16_t id)
    {
        const std::string bytes = readFile(memberPath(id, UserTrackManager::kMetadataFile));
        TrackMetadata record;
        EXPECT_EQ(TrackLoader::kOk, TrackLoader::metadataFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                                   static_cast<int>(bytes.size()), record));
        return record;
    }
    TrackScore storedScore(uint16_t id) { return zvtest::readScoreFile(memberPath(id, UserTrackManager::kScoreFile)); }
    static OnlineMetadata online(uint32_t flags, uint64_t leaderboard)
    {
        OnlineMetadata record;
        record.flags = flags;
        record.contentIdCopy = leaderboard;
        record.rating = 4;
        record.ratingCount = 31;
        record.downloads = 77;
        record.flagByte2 = 1;
        return record;
    }

    std::unique_ptr<zvtest::DocumentsFolder> m_documents;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    std::unique_ptr<kz::thread::WorkManager> m_pool;
    std::unique_ptr<UserTrackManager> m_tracks;
    kz::online::ContentSharingClient m_client;
    kz::online::ContentSharingClient* m_previousClient = nullptr;
    TestNames m_names;
    kz::online::GamertagCacheClient* m_previousNames = nullptr;
    TMSHandler m_titleStorage;
    std::unique_ptr<TestSharing> m_sharing;
    std::unique_ptr<TestState> m_state;
    uint16_t m_first = 0;
    uint16_t m_second = 0;
};

// Selection: by an online id the storage does not hold, the base information comes from the online
// flags and nothing is read; by a running id the details read is queued for the track.
TEST_F(UserContentStateTest, SelectionTakesTheBaseInformationFromTheStorageOrTheOnlineFlags)
{
    m_sharing->m_known[900] = online(0x200 | 0x8000, 31);
    m_state->setActiveUsetTrackByOnlineID(900);
    EXPECT_EQ(0, m_state->runningId);
    EXPECT_EQ(900u, m_state->onlineId);
    EXPECT_EQ(1, m_state->gameMode);
    EXPECT_EQ(1, m_state->difficulty);
    EXPECT_TRUE(m_state->isOnlineValid());
    EXPECT_EQ(0, m_state->getLoader().detailsQueueCount()) << "nothing to read";
    EXPECT_TRUE(logged("GAME ACTIVE TRACK runningId unavailable!"));

    m_state->setActiveUsetTrackByOnlineID(901);
    EXPECT_FALSE(m_state->isOnlineValid());
    EXPECT_EQ(-1, m_state->gameMode);
    EXPECT_EQ(-1, m_state->difficulty);

    m_state->setActiveUsetTrackByRunningID(m_second);
    EXPECT_EQ(m_second, m_state->runningId);
    const UserTrackInfo* info = m_tracks->getUserTrackInfo(m_second);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(static_cast<int32_t>(info->type), m_state->gameMode);
    const std::vector<UGCDataLoader::DetailsQuery> queued = m_state->getLoader().queuedDetails();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(m_second, queued[0].runningId);
    EXPECT_EQ(UGCDataLoader::kFlagsActiveTrack, queued[0].flags);
}

// A details read's end reaches the owner and the menus at the loader's next update, on the menu
// thread: the job's worker writes only the loader's own record of it.
TEST_F(UserContentStateTest, TheDetailsReadEndsAtTheNextUpdateNotOnTheWorker)
{
    UGCDataLoader& loader = m_state->getLoader();
    m_state->setActiveUsetTrackByRunningID(m_first);
    loader.updateQueries();
    ASSERT_TRUE(loader.isBusy());
    m_tracks->update();
    EXPECT_EQ(UserTrackManager::OperationGeneralFile, m_tracks->getOperation());
    m_pool->waitUntilIdle();
    m_tracks->update();
    EXPECT_FALSE(m_state->isLocalMetadataLoaded()) << "the job has ended, the owner is not told yet";
    EXPECT_TRUE(loader.isBusy());
    menuPass();
    EXPECT_EQ("", find(takeTrace(), "sendUserTrackDetails"));

    loader.updateQueries();
    EXPECT_TRUE(m_state->isLocalMetadataLoaded());
    EXPECT_FALSE(loader.isBusy());
    menuPass();
    EXPECT_NE("", find(takeTrace(), "sendUserTrackDetails"));
}

// The leaderboard id: the online record's while it is valid, else the active track's loaded
// metadata's, else 0.
TEST_F(UserContentStateTest, TheLeaderboardIdComesFromTheOnlineRecordTheLocalMetadataOrNothing)
{
    TrackMetadata local;
    local.leaderboardId = 4400;
    local.creatorId = 5001;
    writeFile(memberPath(m_first, UserTrackManager::kMetadataFile), metadataBytes(local));
    m_state->setActiveUsetTrackByRunningID(m_first);
    EXPECT_EQ(0u, m_state->getActiveLeaderboardId()) << "nothing loaded yet";
    settle();
    ASSERT_TRUE(m_state->isLocalMetadataLoaded());
    EXPECT_EQ(4400u, m_state->getActiveLeaderboardId());
    m_state->adoptOnlineDetails(m_first, online(0x400, 8800));
    EXPECT_EQ(8800u, m_state->getActiveLeaderboardId());
}

// A second run by the same player keeps the first run's medal as the previous one; another
// account's run has none. Each run is written to the track's score file with its ghost.
TEST_F(UserContentStateTest, StoredScoresKeepThePreviousMedalOfTheSamePlayerAndReachTheScoreFile)
{
    m_state->setActiveUsetTrackByRunningID(m_first);
    settle();
    uint8_t ghost[TrackScore::kBlobSize];
    for (int i = 0; i < TrackScore::kBlobSize; ++i)
        ghost[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        uint64_t user;
        int32_t medal;
        int32_t previous;
    };
    const Case cases[] = {{11, 2, -1}, {11, 3, 2}, {12, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        m_state->storeScore(m_first, c.user, 61000, 2, c.medal, 900 + c.medal, ghost, TrackScore::kBlobSize, nullptr,
                            0);
        EXPECT_EQ(c.previous, m_state->getStoredScore().loadedMedal);
        settle();
        const TrackScore stored = storedScore(m_first);
        EXPECT_EQ(c.user, stored.userId);
        EXPECT_EQ(c.medal, stored.medal);
        EXPECT_EQ(61000, stored.score0);
        EXPECT_EQ(900 + c.medal, stored.sortKey);
        EXPECT_EQ(0, std::memcmp(ghost, stored.blob, sizeof(ghost)));
    }
}

// Online details that come before the local metadata mark the record valid and write nothing;
// the local metadata then takes the online counters. Once loaded, details are written back.
TEST_F(UserContentStateTest, OnlineDetailsBeforeTheLocalMetadataAreKeptAndMergedWhenItArrives)
{
    TrackMetadata local;
    local.creatorId = 5001;
    local.rating = 1;
    const std::string before = metadataBytes(local);
    writeFile(memberPath(m_first, UserTrackManager::kMetadataFile), before);
    m_state->setActiveUsetTrackByRunningID(m_first);
    m_state->adoptOnlineDetails(m_first, online(0x400, 12));
    EXPECT_TRUE(m_state->isOnlineValid());
    EXPECT_EQ(0, m_state->getLoader().pendingWrites());
    EXPECT_EQ(before, readFile(memberPath(m_first, UserTrackManager::kMetadataFile)));

    settle();
    ASSERT_TRUE(m_state->isLocalMetadataLoaded());
    EXPECT_EQ(4u, m_state->getLocalMetadata().rating);
    EXPECT_EQ(31u, m_state->getLocalMetadata().ratingCount);
    EXPECT_EQ(77u, m_state->getLocalMetadata().downloads);
    EXPECT_EQ(1, m_state->getLocalMetadata().banned);
    EXPECT_EQ(m_state->m_now, m_state->getLocalMetadata().savedTime);
    EXPECT_EQ(before, readFile(memberPath(m_first, UserTrackManager::kMetadataFile))) << "merged, not written";

    // A later selection's details, with its local metadata loaded, are written back.
    m_state->setActiveUsetTrackByRunningID(m_first);
    settle();
    m_state->adoptOnlineDetails(m_first, online(0x400, 12));
    settle();
    EXPECT_EQ(31u, storedMetadata(m_first).ratingCount);
}

// Rating another track reads, changes and writes its metadata; the active track's loaded metadata
// is written with the rating; the active track without its metadata loaded is not touched.
TEST_F(UserContentStateTest, RatingsReachTheRightMetadataFile)
{
    TrackMetadata local;
    local.creatorId = 5002;
    local.description[0] = 'x';
    writeFile(memberPath(m_second, UserTrackManager::kMetadataFile), metadataBytes(local));
    local.creatorId = 5001;
    writeFile(memberPath(m_first, UserTrackManager::kMetadataFile), metadataBytes(local));

    m_state->setActiveUsetTrackByRunningID(m_first);
    m_state->rateTrack(m_first, 3);
    EXPECT_EQ(0, m_state->getLoader().pendingWrites()) << "not loaded yet: nothing";
    settle();
    m_state->rateTrack(m_second, 2);
    settle();
    const TrackMetadata other = storedMetadata(m_second);
    EXPECT_EQ(2, other.myRating);
    EXPECT_EQ(5002u, other.creatorId) << "the rest kept";
    EXPECT_EQ('x', other.description[0]);
    EXPECT_EQ(0, storedMetadata(m_first).myRating);

    m_state->rateTrack(m_first, 5);
    settle();
    EXPECT_EQ(5, storedMetadata(m_first).myRating);
}

// Two requests for a track become one with both flags; the creator's name alone never reaches the
// details queue; the names the cache knows are sent with the frame delays 0, 1, 2 and the others
// are asked for.
TEST_F(UserContentStateTest, QueriesCombineAndNamesAreSpreadOverFrames)
{
    UGCDataLoader& loader = m_state->getLoader();
    const uint16_t third = saveTrack("third", 5003);
    const uint16_t fourth = saveTrack("fourth", 5004);
    loader.queryDetails(m_first, UGCDataLoader::kFlagScreenshot);
    loader.queryDetails(m_first, UGCDataLoader::kFlagData);
    loader.queryDetails(m_second, UGCDataLoader::kFlagCreatorName);
    const std::vector<UGCDataLoader::DetailsQuery> queued = loader.queuedDetails();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(m_first, queued[0].runningId);
    EXPECT_EQ(UGCDataLoader::kFlagScreenshot | UGCDataLoader::kFlagData, queued[0].flags);
    loader.clearQueries();

    // The third creator's name is not cached: the name cache is asked, and answers.
    m_names.m_names = {{5001, "Ada"}, {5002, "Bo"}, {5004, "Cy"}};
    m_names.m_answers = {{5003, "Dee"}};
    for (const uint16_t id : {m_first, m_second, third, fourth})
        loader.queryDetails(id, UGCDataLoader::kFlagCreatorName);
    EXPECT_EQ(4, loader.nameQueueCount());
    EXPECT_EQ(0, loader.detailsQueueCount());
    loader.updateQueries();
    // One cached name a frame; the answered one comes at once.
    std::vector<std::string> frames;
    for (int frame = 0; frame < 4; ++frame) {
        menuPass();
        std::string names;
        for (const std::string& line : takeTrace())
            if (line.find("creator") != std::string::npos)
                names += line.substr(line.find("creator"), 13);
        frames.push_back(names);
    }
    const std::vector<std::string> expected = {"creator: \"Adacreator: \"Dee", "creator: \"Bo\"", "creator: \"Cy\"",
                                               ""};
    EXPECT_EQ(expected, frames);
    EXPECT_EQ(0, loader.nameQueueCount());
}

// Details refreshed 43,199 seconds ago are recent; 43,200 seconds ago a refresh is queued and
// started on the next update. A missing thumbnail sends the failure call.
TEST_F(UserContentStateTest, StaleOnlineDetailsQueueARefreshAndAMissingThumbnailFails)
{
    struct Case {
        uint32_t age;
        size_t refreshes;
    };
    for (const Case c : {Case{43199, 0}, Case{43200, 1}}) {
        SCOPED_TRACE(c.age);
        TrackMetadata local;
        local.creatorId = 5002;
        local.onlineId = 777;
        local.savedTime = m_state->m_now - c.age;
        writeFile(memberPath(m_second, UserTrackManager::kMetadataFile), metadataBytes(local));
        m_sharing->m_refreshes.clear();
        m_state->getLoader().queryDetails(m_second, UGCDataLoader::kFlagData | UGCDataLoader::kFlagOnlineRefresh);
        const std::vector<std::string> heard = settle();
        EXPECT_NE("", find(heard, "sendUserTrackDetails")) << ::testing::PrintToString(heard);
        EXPECT_EQ(c.refreshes, m_sharing->m_refreshes.size());
        if (c.refreshes == 1) {
            EXPECT_EQ("777/" + std::to_string(m_second), m_sharing->m_refreshes[0]);
        }
    }
    m_state->getLoader().queryDetails(m_second, UGCDataLoader::kFlagScreenshot);
    const std::vector<std::string> heard = settle();
    EXPECT_NE("", find(heard, "ScreenshotLoadFailed")) << ::testing::PrintToString(heard);
}

// A 21st refresh and a 101st creator-name request are refused with a warning: nothing unread is
// written over.
TEST_F(UserContentStateTest, TheRefreshAndNameQueuesRefuseWhenFull)
{
    UGCDataLoader& loader = m_state->getLoader();
    for (int i = 0; i < UGCDataLoader::kRefreshQueueSize + 1; ++i)
        loader.queueOnlineRefresh(1000 + i, m_second);
    EXPECT_EQ(UGCDataLoader::kRefreshQueueSize, loader.refreshQueueCount());
    EXPECT_TRUE(logged("Online refresh queue full"));
    EXPECT_EQ(1000u, loader.queuedRefreshes().front().onlineId);
    EXPECT_EQ(1019u, loader.queuedRefreshes().back().onlineId);

    std::vector<uint16_t> ids;
    // Tracks held in memory only: their creators are known as for the saved ones.
    for (int i = 0; i < UGCDataLoader::kNameQueueSize - 1; ++i) {
        UserTrackInfo info;
        info.cached = 1;
        info.creatorId = 6000 + i;
        ids.push_back(m_tracks->insertCachedTrack(info));
        ASSERT_NE(0, ids.back());
    }
    for (const uint16_t id : ids)
        loader.queryDetails(id, UGCDataLoader::kFlagCreatorName);
    loader.queryDetails(m_first, UGCDataLoader::kFlagCreatorName);
    EXPECT_EQ(UGCDataLoader::kNameQueueSize, loader.nameQueueCount());
    loader.queryDetails(m_second, UGCDataLoader::kFlagCreatorName);
    EXPECT_EQ(UGCDataLoader::kNameQueueSize, loader.nameQueueCount());
    EXPECT_TRUE(logged("Name query buffer full"));

    // Every request taken reaches the menus once; the refused one never does.
    for (int i = 0; i < UGCDataLoader::kNameQueueSize - 1; ++i)
        m_names.m_names[6000 + i] = "n" + std::to_string(6000 + i);
    m_names.m_names[5001] = "first";
    m_names.m_names[5002] = "second";
    loader.updateQueries();
    std::map<std::string, int> sent;
    for (int frame = 0; frame < UGCDataLoader::kNameQueueSize + 2; ++frame) {
        menuPass();
        for (const std::string& line : takeTrace()) {
            const size_t at = line.find("creator: \"");
            if (at != std::string::npos)
                ++sent[line.substr(at + 10, line.find('"', at + 10) - at - 10)];
        }
    }
    EXPECT_EQ(static_cast<size_t>(UGCDataLoader::kNameQueueSize), sent.size());
    EXPECT_EQ(1, sent["n6000"]);
    EXPECT_EQ(1, sent["n6098"]);
    EXPECT_EQ(1, sent["first"]);
    EXPECT_EQ(0u, sent.count("second"));
    for (const auto& [name, times] : sent)
        EXPECT_EQ(1, times) << name;
}

// The loader's pending leaderboard waits for the active track's metadata, then asks for the board.
TEST_F(UserContentStateTest, ThePendingLeaderboardStartsOnceTheMetadataIsLoaded)
{
    m_state->setActiveUsetTrackByRunningID(m_first);
    EXPECT_EQ(m_first, m_state->getLoader().requestDetailsThenLeaderboard(2, true));
    settle();
    m_state->getLoader().updateQueries();
    EXPECT_EQ(std::vector<std::string>{"2 full"}, m_sharing->m_boards);
}

// The sharing manager's leaderboard requests see the active track as the state keeps it: the local
// metadata's ids once it is loaded for the track, the stored run of the player, the online record's
// ids for a track not on storage; its details request goes to the loader.
TEST_F(UserContentStateTest, TheSharingManagersActiveTrackIsTheStatesOne)
{
    TrackMetadata local;
    local.leaderboardId = 4400;
    local.scoreFormats = 0x77;
    local.creatorId = 5001;
    writeFile(memberPath(m_first, UserTrackManager::kMetadataFile), metadataBytes(local));
    // A skill-game track: a race track's score formats are the default ones.
    UserTrackInfo* info = m_tracks->getUserTrackInfo(m_first);
    ASSERT_NE(nullptr, info);
    info->type = 3;
    m_state->setActiveUsetTrackByRunningID(m_first);
    SharingManager::ActiveTrack track;
    EXPECT_TRUE(m_sharing->activeTrack(track));
    EXPECT_EQ(m_first, track.runningId);
    EXPECT_FALSE(track.metadataReady);
    EXPECT_EQ(0u, track.scoreFormats) << "not loaded yet";
    EXPECT_EQ(0u, track.storedUserId);

    settle();
    uint8_t ghost[TrackScore::kBlobSize] = {9, 8, 7};
    m_state->storeScore(m_first, 11, 61000, 2, 3, 905, ghost, TrackScore::kBlobSize, nullptr, 0);
    settle();
    ASSERT_TRUE(m_sharing->activeTrack(track));
    EXPECT_TRUE(track.metadataReady);
    EXPECT_EQ(3, track.gameMode);
    EXPECT_EQ(4400u, track.leaderboardId);
    EXPECT_EQ(0x77u, track.scoreFormats);
    EXPECT_EQ(11u, track.storedUserId);
    EXPECT_EQ(905u, track.storedScore);
    ASSERT_NE(nullptr, track.storedGhost);
    EXPECT_EQ(0, std::memcmp(ghost, track.storedGhost, sizeof(ghost)));

    OnlineMetadata record = online(0x200, 31);
    record.scoreFormats = 0x55;
    m_sharing->m_known[900] = record;
    m_state->setActiveUsetTrackByOnlineID(900);
    ASSERT_TRUE(m_sharing->activeTrack(track));
    EXPECT_EQ(0, track.runningId);
    EXPECT_EQ(900u, track.onlineId);
    EXPECT_EQ(1, track.gameMode);
    EXPECT_EQ(31u, track.leaderboardId);
    EXPECT_EQ(0x55u, track.scoreFormats);

    m_state->setActiveUsetTrackByOnlineID(901);
    EXPECT_TRUE(m_sharing->activeTrack(track));
    EXPECT_EQ(0, track.gameMode) << "an unknown mode is asked for as 0";
    EXPECT_EQ(0u, track.leaderboardId);

    m_state->setActiveUsetTrackByRunningID(m_first);
    m_sharing->requestDetailsThenLeaderboard(1, false);
    settle();
    m_state->getLoader().updateQueries();
    EXPECT_EQ(std::vector<std::string>{"1 part"}, m_sharing->m_boards);
}

// The blobs stored with leaderboard scores, as the replay task delivers them, into rows.
TEST_F(UserContentStateTest, RowBlobsFillTheirRowsByVersion)
{
    const auto hex = [](const std::string& text) {
        std::string bytes;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    const auto pattern = [](size_t count, int seed) {
        std::string bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>((seed + i * 3) & 0xff));
        return bytes;
    };
    // Headers from struct.pack('<BI', ...) and struct.pack('<BIBQ', ...).
    const std::string v1 = hex("012a000000") + pattern(10, 1);
    const std::string v2 = hex("0207000000") + pattern(240, 2);
    const std::string v3 = hex("030900000001141a99be1c000000");
    const std::string v3NoReplay = hex("030900000000141a99be1c000000");
    struct Case {
        const char* name;
        std::string blob;
        int32_t country;
        size_t ghost;
        size_t replay;
        uint8_t full;
        int32_t ghostState;
        uint64_t skill;
        bool emptyLog;
    };
    const Case cases[] = {
        {"version 1", v1, 42, 10, 3, 0, 2, 0, false},
        {"version 2 with replay", v2 + hex("01") + pattern(54, 3), 5, 240, 54, 1, 2, 0, false},
        {"version 2 without", v2 + hex("00") + pattern(54, 3), 5, 240, 0, 0, 2, 0, false},
        {"version 3 with replay", v3 + pattern(20, 4), 9, 7, 20, 1, 2, 123456789012ull, false},
        {"version 3 without", v3NoReplay, 9, 7, 3, 0, 1, 123456789012ull, false},
        {"version 3 of 13 bytes", v3.substr(0, 13), 0, 0, 0, 0, 0, 0, true},
        {"size 0", "", 0, 0, 0, 0, 0, 0, true},
        {"version 4", hex("0409000000") + pattern(20, 5), 0, 0, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserTrackLeaderboardEntry entry;
        entry.country = 5;
        entry.ghost.assign(7, 1);
        entry.replay.assign(3, 2);
        entry.ghostState = UserTrackLeaderboardEntry::GhostRequested;
        m_log.clear();
        m_client.sendReplay(reinterpret_cast<const uint8_t*>(c.blob.data()), static_cast<uint32_t>(c.blob.size()),
                            &entry);
        EXPECT_EQ(c.country, entry.country);
        EXPECT_EQ(c.ghost, entry.ghost.size());
        EXPECT_EQ(c.replay, entry.replay.size());
        EXPECT_EQ(c.full, entry.hasFullReplay);
        EXPECT_EQ(c.ghostState, entry.ghostState);
        EXPECT_EQ(c.skill, entry.skillScore);
        EXPECT_EQ(c.emptyLog, logged("Leaderboard no country"));
        if (c.ghost == 240) {
            EXPECT_EQ(pattern(240, 2), std::string(entry.ghost.begin(), entry.ghost.end()));
        }
        if (c.replay == 54) {
            EXPECT_EQ(pattern(54, 3), std::string(entry.replay.begin(), entry.replay.end()));
        }
    }
}

} // namespace
} // namespace user_content_state_test
