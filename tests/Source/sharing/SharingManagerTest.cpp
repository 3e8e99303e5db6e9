// The sharing manager over the content-sharing client's base used as a double: its connection
// check, the completion of every operation with the menus' answers, the flag word and tag codecs,
// the administrator state, rating and reporting, the update's calls, and the searches and feeds
// with their cache, against the contract movie.

#include "Source/sharing/tSharingManager.h"

#include "Source/DelayedOperation/tDOInitGetLeaderboard.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/DelayedOperation/tDOSendBoxArt.h"
#include "Source/sharing/tCrossPromoHandler.h"
#include "kz/graphics/kzTexture.h"
#include "tests/Source/sharing/RecordDeviceTextures.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/support/ScratchFolder.h"

#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace sharing_manager_test {
namespace {

using Client = kz::online::ContentSharingClient;
using Result = Client::UGCResult;
using Metadata = kz::online::UGCMetadata;

// What one started operation carried.
struct Started {
    uint32_t type = 0;
    uint64_t contentId = 0;
    int32_t number = 0;
    int32_t capacity = 0;
    kz::online::UGCSearchQuery query;
    bool hasQuery = false;
};

// The client's base: it completes every operation at once; this records each start and gives the
// completion the test chose for its operation type (error 0 and value 0 otherwise). A feed or
// search start fills the caller's array with the scripted items, at most its capacity.
class RecordingClient : public Client {
public:
    bool isOnline() override { return m_online; }

    bool initOperation(UGCOperation& operation) override
    {
        Started started;
        started.type = operation.type;
        started.contentId = operation.ugcId;
        started.number = operation.number;
        started.capacity = operation.capacity;
        if (operation.query != nullptr) {
            started.query = *operation.query;
            started.hasQuery = true;
        }
        m_started.push_back(started);
        const int32_t room = operation.capacity > 0 ? operation.capacity : operation.number;
        if (operation.data != nullptr)
            for (int32_t i = 0; i < static_cast<int32_t>(m_items.size()) && i < room; ++i)
                operation.data[i] = m_items[i];
        if (operation.headers != nullptr)
            for (const std::string& topic : m_topics) {
                operation.headers->pushBack(kz::String(topic.c_str()));
                operation.headers->pushBack(kz::String(topic.c_str()));
            }
        if (operation.type == Client::UGCTaskCrossPromoLoad && operation.buffer != nullptr) {
            auto& offers = *static_cast<std::vector<kz::online::UGCCrossPromoOffer>*>(operation.buffer);
            for (size_t i = 0; i < m_offers.size() && i < static_cast<size_t>(operation.number); ++i)
                offers.push_back(m_offers[i]);
        }
        m_types[operation.id] = operation.type;
        return true;
    }
    uint64_t getOperationValue(uint32_t id) override { return scripted(id).value; }
    uint64_t getOperationValue2(uint32_t id) override { return scripted(id).value2; }
    int32_t getOperationValue3(uint32_t id) override { return scripted(id).value3; }
    int32_t getOperationError(uint32_t id) override { return scripted(id).error; }
    int32_t getOperationExtendedError(uint32_t id) override { return scripted(id).extendedError; }

    std::vector<uint32_t> startedTypes() const
    {
        std::vector<uint32_t> types;
        for (const Started& started : m_started)
            types.push_back(started.type);
        return types;
    }

    bool m_online = true;
    std::vector<Started> m_started;
    std::map<uint32_t, Result> m_results;
    std::vector<Metadata> m_items;
    std::vector<std::string> m_topics;
    std::vector<kz::online::UGCCrossPromoOffer> m_offers;

private:
    Result scripted(uint32_t id)
    {
        const auto found = m_results.find(m_types[id]);
        return found != m_results.end() ? found->second : Result();
    }
    std::map<uint32_t, uint32_t> m_types;
};

// The manager with its later steps recorded and its clocks set by the test.
class RecordingManager : public SharingManager {
public:
    using SharingManager::SharingManager;

    std::vector<std::string> m_steps;
    uint32_t m_now = 1000;
    ActiveTrack m_active;
    GameUtils::SystemTime m_utc{2026, 3, 0, 15, 12, 30, 45, 0};

protected:
    void uploadTrackContinue(uint32_t contentId) override
    {
        record("uploadTrackContinue(" + std::to_string(contentId) + ")");
        SharingManager::uploadTrackContinue(contentId);
    }
    void uploadTrackFinish(uint64_t contentId, uint64_t parentId) override
    {
        record("uploadTrackFinish(" + std::to_string(contentId) + ", " + std::to_string(parentId) + ")");
        SharingManager::uploadTrackFinish(contentId, parentId);
    }
    void saveDownloadedTrack() override
    {
        record("saveDownloadedTrack()");
        SharingManager::saveDownloadedTrack();
    }
    void onOnlineDetails(uint16_t runningId, const Metadata&, bool administrator) override
    {
        record("onOnlineDetails(" + std::to_string(runningId) + ", " + (administrator ? "admin" : "player") + ")");
    }
    void scoreAdded(const Result&) override { record("scoreAdded()"); }
    bool activeTrack(ActiveTrack& track) override
    {
        track = m_active;
        return track.runningId != 0 || track.onlineId != 0;
    }
    void requestDetailsThenLeaderboard(int32_t boardKind, bool full) override
    {
        record("requestDetailsThenLeaderboard(" + std::to_string(boardKind) + (full ? ", full)" : ", small)"));
    }
    void scoreReceived(const Result& result) override
    {
        record("scoreReceived(" + std::to_string(result.value) + ", " + std::to_string(result.value2) + ")");
    }
    void processLeaderboardResults(bool success) override
    {
        record(std::string("processLeaderboardResults(") + (success ? "true" : "false") + ")");
        SharingManager::processLeaderboardResults(success);
    }
    void leaderboardBlobsDownloaded(bool success) override
    {
        record(std::string("leaderboardBlobsDownloaded(") + (success ? "true" : "false") + ")");
    }
    void crossPromoLoadFinished(bool success) override
    {
        record(std::string("crossPromoLoadFinished(") + (success ? "true" : "false") + ")");
        SharingManager::crossPromoLoadFinished(success);
    }
    uint32_t nowSeconds() const override { return m_now; }
    GameUtils::SystemTime utcNow() const override { return m_utc; }

private:
    void record(const std::string& step) { m_steps.push_back("step " + step); }
};

Metadata track(uint64_t id, const char* name, uint32_t flags, int32_t tag)
{
    Metadata item;
    item.contentId = id;
    item.name = kz::String(name);
    item.secondName = kz::String(name);
    item.creatorName = kz::String("Author");
    item.flags = flags;
    item.tags[0] = tag;
    item.creationDate.year = 2026;
    item.creationDate.month = 2;
    item.creationDate.day = 1;
    return item;
}

class SharingManagerTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        m_previousClient = Client::getInstance();
        m_client = new RecordingClient();
        Client::setInstance(m_client);
        // No package in the title storage: the failsafe feeds, loaded.
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        m_manager = new RecordingManager(nullptr, &m_titleStorage);
        m_game->m_pSharingManager = m_manager;
        ready();
        menuPass();
        takeTrace();
    }
    void TearDown() override
    {
        m_game->m_pSharingManager = nullptr;
        delete m_manager;
        Client::setInstance(m_previousClient);
        delete m_client;
        zvtest::ContractMovie::TearDown();
    }

    // The client's tick (completions, then starts, twice so that a start completes), the menus'
    // pass, and everything the menus and the later steps heard.
    std::vector<std::string> settle()
    {
        m_client->update();
        m_client->update();
        // Some answers wait a frame.
        menuPass();
        menuPass();
        std::vector<std::string> heard = std::exchange(m_manager->m_steps, {});
        for (const std::string& line : takeTrace())
            heard.push_back(line);
        return heard;
    }
    void complete(uint32_t type, int32_t error, uint64_t value = 0, uint64_t value2 = 0, int32_t value3 = 0)
    {
        Result result;
        result.type = type;
        result.error = error;
        result.extendedError = error != 0 ? 77 : 0;
        result.value = value;
        result.value2 = value2;
        result.value3 = value3;
        m_manager->ugcTaskCompleted(&result);
    }
    int countLogged(const std::string& piece) const
    {
        int count = 0;
        for (const std::string& line : m_log)
            count += line.find(piece) != std::string::npos ? 1 : 0;
        return count;
    }

    TMSHandler m_titleStorage;
    Client* m_previousClient = nullptr;
    RecordingClient* m_client = nullptr;
    RecordingManager* m_manager = nullptr;
};

std::string join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " | ") + line;
    return text;
}

} // namespace

namespace {

// Every request while offline, and while the kill switch is on, becomes its operation's failed
// completion: the menus hear the same answer as for a back-end failure. The name search alone
// starts even then.
TEST_F(SharingManagerTest, OfflineAndKillSwitchTurnEveryRequestIntoItsFailedCompletion)
{
    struct Case {
        const char* what;
        std::function<void(SharingManager&)> request;
        int32_t operation;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"rate", [](SharingManager& m) { m.rateTrack(5, 3, 0); }, 7, {}},
        {"report",
         [](SharingManager& m) { m.report(5, 1); },
         10,
         {"now MenuManager.execute.userTrackReportCompleted(true)"}},
        {"restore", [](SharingManager& m) { m.restoreTrack(5); }, 20, {}},
        {"remove", [](SharingManager& m) { m.removeTrack(5); }, 21, {}},
        {"admin", [](SharingManager& m) { m.checkAdminStatus(); }, 18, {}},
        {"details", [](SharingManager& m) { EXPECT_FALSE(m.downloadMetadata(5, 2)); }, 3, {}},
        {"search",
         [](SharingManager& m) { m.enumerateTracks(0, 0, 0, uint64_t{9}, 4, 0); },
         9,
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResultsFailed()"}},
        {"feed",
         [](SharingManager& m) { m.getFeeds(3); },
         11,
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResults([], [])"}},
        {"leaderboard",
         [](SharingManager& m) { EXPECT_FALSE(m.connectionCheck(14)); },
         14,
         {"step processLeaderboardResults(false)",
          "row6 MenuManager.execute.getUserTrackLeaderboardFailed(\"0\", \"0\", 2)"}},
    };
    for (const bool killSwitch : {false, true}) {
        m_client->m_online = killSwitch;
        m_titleStorage.getUGC().killSwitch = killSwitch ? 1 : 0;
        for (const Case& c : cases) {
            m_log.clear();
            c.request(*m_manager);
            EXPECT_EQ(join(settle()), join(c.heard)) << c.what << (killSwitch ? " (kill switch)" : " (offline)");
            EXPECT_EQ(countLogged("Connection failure, task: " + std::to_string(c.operation) + " "), 1) << c.what;
            EXPECT_EQ(countLogged("SharingManager::ugcTaskCompleted, task: " + std::to_string(c.operation) +
                                  ", error: 1, extendedError: 0"),
                      1)
                << c.what;
        }
        EXPECT_TRUE(m_client->m_started.empty());
        m_manager->enumerateTracks(kz::String("Loop"), 1);
        settle();
        EXPECT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskEnumerateContent});
        m_client->m_started.clear();
    }
}

// Each operation's completion with error 0 and with an error: what the menus and the later steps
// hear, and the operation's own log line.
TEST_F(SharingManagerTest, EveryCompletionReachesItsStepOrItsFailureAnswer)
{
    struct Case {
        uint32_t type;
        std::vector<std::string> success;
        std::vector<std::string> failure;
        const char* logLine;
    };
    const std::string uploadFailed = "now MenuManager.execute.uploadCompleted(false, 5, 0)";
    const std::string hideSaving = "row6 MenuManager.execute.hideSavingIndicator(3)";
    const std::string downloadFailed = "row6 MenuManager.execute.userTrackDownloadCompleted(false, 0, 4)";
    // Both boards failed; an empty global board without a signed-in player fails as the global one.
    const std::string leaderboardFailed = "row6 MenuManager.execute.getUserTrackLeaderboardFailed(\"0\", \"0\", 2)";
    const std::string emptyGlobalFailed = "row6 MenuManager.execute.getUserTrackLeaderboardFailed(\"0\", \"0\", 1)";
    // No upload waits: its steps ignore a content id or created content; a failure still answers
    // (a connection check's failure is such a completion).
    const std::vector<Case> cases = {
        {1, {"step uploadTrackContinue(42)"}, {uploadFailed, hideSaving, hideSaving}, ""},
        {2,
         {"step uploadTrackFinish(42, 42)"},
         {uploadFailed, hideSaving},
         "Upload track completed. Error %E (0x%X), value 42 "},
        {3, {"step onOnlineDetails(42, player)"}, {}, "Download metadata completed. Error: %E (0x%X), value 42 "},
        {4,
         {"step saveDownloadedTrack()", downloadFailed},
         {downloadFailed},
         "Data download completed. Error: %E (0x%X), value 42 "},
        {7, {}, {}, "Review task done. Error: %E (0x%X) "},
        {9,
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResults([{name: \"TRACK_HUB_SEARCH_RESULTS_TITLE\", id: "
          "-1}], [])"},
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResultsFailed()"},
         "Enumeration completed. Error: %E (0x%X), value 0 "},
        {10,
         {"now MenuManager.execute.userTrackReportCompleted(true)"},
         {"now MenuManager.execute.userTrackReportCompleted(true)"},
         "Report task done. Error: %E (0x%X) "},
        {11,
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResults([], [])"},
         {"row6 MenuManager.execute.sendUserTrackOnlineSearchResults([], [])"},
         "Get feeds task done. Error: %E (0x%X) "},
        {12, {"step scoreAdded()"}, {}, "Add score task completed. Error: %E (0x%X) "},
        {13, {"step scoreReceived(42, 7)"}, {}, "Get score task completed. Error: %E (0x%X) "},
        {14,
         {"step processLeaderboardResults(true)", emptyGlobalFailed},
         {"step processLeaderboardResults(false)", leaderboardFailed},
         "Get leaderboard task completed. ReturnValue: 42, Error: %E (0x%X) "},
        {15,
         {"step leaderboardBlobsDownloaded(true)"},
         {"step leaderboardBlobsDownloaded(false)"},
         "Download replay task completed. "},
        {16, {}, {}, ""},
        {17, {}, {}, "Update stats task completed. Error: %E (0x%X), value 42 "},
        {18, {}, {}, ""},
        {19, {"step crossPromoLoadFinished(true)"}, {"step crossPromoLoadFinished(false)"}, ""},
        {20, {}, {}, "Track restored, success? %S"},
        {21, {}, {}, "Track removed, success? %S"},
        {5, {}, {}, ""},
    };
    for (const Case& c : cases) {
        for (const int32_t error : {0, 3}) {
            m_log.clear();
            // The feed's topic list: no topics.
            // Searches and feeds with no results.
            const bool list = c.type == Client::UGCTaskEnumerateContent || c.type == Client::UGCTaskGetFeeds;
            complete(c.type, error, list ? 0 : 42, 7, c.type == Client::UGCTaskGetFeeds ? -1 : 0);
            const std::vector<std::string>& expected = error == 0 ? c.success : c.failure;
            EXPECT_EQ(join(settle()), join(expected)) << c.type << " error " << error;
            EXPECT_EQ(countLogged("SharingManager::ugcTaskCompleted, task: " + std::to_string(c.type) + ", error: " +
                                  std::to_string(error) + ", extendedError: " + (error != 0 ? "77" : "0")),
                      1);
            std::string line = c.logLine;
            const auto put = [&line](const std::string& key, const std::string& text) {
                if (const size_t at = line.find(key); at != std::string::npos)
                    line.replace(at, key.size(), text);
            };
            put("%E", std::to_string(error));
            put("%X", std::to_string(error));
            put("%S", error == 0 ? "1" : "0");
            if (!line.empty())
                EXPECT_EQ(countLogged(line), 1) << c.type << " error " << error << ": " << line;
        }
    }
}

// The descriptor flag word and the tags, both ways.
TEST_F(SharingManagerTest, TheActiveTracksLeaderboardIsAskedOfItsCachesOrTheBackEndOrWaitsForItsDetails)
{
    // A track on storage whose details are not loaded yet: they are asked for first.
    m_manager->m_active.runningId = 4;
    m_manager->m_active.onlineId = 600;
    m_manager->downloadLeaderboardForActiveTrack(2, true, 1, 10);
    EXPECT_EQ((std::vector<std::string>{"step requestDetailsThenLeaderboard(2, full)"}), settle());

    // A track not on storage: the memory caches miss, the back end is asked (operation 14 from
    // row 8); a request made meanwhile waits and starts when the answer has been sent.
    m_manager->m_active = SharingManager::ActiveTrack();
    m_manager->m_active.onlineId = 600;
    m_manager->m_active.leaderboardId = 88;
    m_manager->downloadLeaderboardForActiveTrack(1, true, 0, 0);
    UserTrackLeaderboards& boards = m_manager->getLeaderboards();
    EXPECT_TRUE(boards.isBusy());
    EXPECT_EQ(1, boards.getRequest().task.firstRank);
    EXPECT_EQ(100, boards.getRequest().task.lastRank);
    m_manager->downloadLeaderboardForActiveTrack(0, false, 0, 0);
    EXPECT_EQ(1u, boards.getRequest().queuedRequest);
    m_game->m_pDelayedOperationQueue->processRow(DOInitGetLeaderboard::kRow);
    settle();
    EXPECT_EQ((std::vector<uint32_t>{Client::UGCTaskGetLeaderboard}), m_client->startedTypes());
    // The queued request for the friends board found the global board in the memory cache.
    EXPECT_FALSE(boards.isBusy());
    EXPECT_EQ(0u, boards.getRequest().queuedRequest);

    // Offline the request is answered by its failure.
    m_client->m_online = false;
    m_manager->downloadLeaderboardForActiveTrack(1, true, 0, 0);
    const std::vector<std::string> offline = settle();
    EXPECT_NE(std::find(offline.begin(), offline.end(), "step processLeaderboardResults(false)"), offline.end());
    EXPECT_EQ(0u, boards.getRequest().pendingRequests);
}

TEST_F(SharingManagerTest, FlagWordAndTagsEncodeAndDecodeByTheTable)
{
    const uint32_t types[] = {0x400, 0x200, 0x800, 0x1000, 0x2000};
    const uint32_t difficulties[] = {0x4000, 0x8000, 0x10000, 0x20000, 0x40000};
    for (int32_t v = 0; v < 5; ++v) {
        EXPECT_EQ(SharingManager::typeToFlag(v), types[v]);
        EXPECT_EQ(SharingManager::difficultyToFlag(v), difficulties[v]);
        EXPECT_EQ(SharingManager::flagsToType(types[v]), v);
        EXPECT_EQ(SharingManager::flagsToDifficulty(difficulties[v]), v);
    }
    for (const int32_t invalid : {-1, 5, 100}) {
        EXPECT_EQ(SharingManager::typeToFlag(invalid), 0u);
        EXPECT_EQ(SharingManager::difficultyToFlag(invalid), 0u);
    }
    EXPECT_EQ(SharingManager::flagsToType(0), -1);
    EXPECT_EQ(SharingManager::flagsToDifficulty(0x400), -1);
    // The first bit in the table's order wins: type 0 before type 1, difficulty 1 before 4.
    EXPECT_EQ(SharingManager::flagsToType(0x200 | 0x400), 0);
    EXPECT_EQ(SharingManager::flagsToType(0x2000 | 0x200), 1);
    EXPECT_EQ(SharingManager::flagsToDifficulty(0x40000 | 0x8000), 1);

    struct Case {
        int32_t world;
        uint32_t index;
        bool multi;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 0, false, 0x400 | 0x4000 | 0x80000 | 0x100000},
        {1, 0, false, 0x400 | 0x4000 | 0x1000000 | 0x200000},
        {2, 0, false, 0x400 | 0x4000 | 0x1000000 | 0x400000},
        {3, 0, false, 0x400 | 0x4000 | 0x1000000 | 0x800000},
        {4, 0, false, 0x400 | 0x4000 | 0x1000000},
        {0, 5, false, 0x400 | 0x4000 | 0x1000000 | 0x100000 | (5u << 25)},
        {2, 0, true, 0x400 | 0x4000 | 0x1000000 | 0x400000 | 0x80000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharingManager::encodeTrackFlags(0, 0, c.world, c.index, c.multi), c.flags) << c.world;

    EXPECT_EQ(SharingManager::tagToDescriptor(0), 257);
    EXPECT_EQ(SharingManager::tagToDescriptor(19), 276);
    EXPECT_EQ(SharingManager::tagToDescriptor(20), 0);
    EXPECT_EQ(SharingManager::tagToDescriptor(-1), 0);
    EXPECT_EQ(SharingManager::descriptorToTag(276), 19);
    EXPECT_EQ(SharingManager::descriptorToTag(257), 0);
    m_log.clear();
    EXPECT_EQ(SharingManager::descriptorToTag(0), -1);
    EXPECT_EQ(countLogged("No matching tag found"), 0);
    for (const int32_t stored : {256, 277}) {
        EXPECT_EQ(SharingManager::descriptorToTag(stored), -1);
        EXPECT_EQ(countLogged("No matching tag found for " + std::to_string(stored)), 1);
    }
}

// The administrator check: its answers, a failure that asks again at the next feed request, the
// profile's reset, and the objects the menus get.
TEST_F(SharingManagerTest, TheAdministratorStateFollowsTheChecksAndReachesTheMenus)
{
    struct Case {
        int32_t error;
        uint64_t value;
        int32_t status;
    };
    for (const Case c : {Case{0, 1, 2}, Case{0, 0, 1}, Case{0, 5, 1}, Case{3, 1, 0}}) {
        complete(Client::UGCTaskCheckAdminStatus, c.error, c.value);
        EXPECT_EQ(m_manager->getAdminStatus(), c.status) << c.value << " error " << c.error;
    }
    // Unknown: the feed request checks again; known, it does not.
    m_client->m_results[Client::UGCTaskCheckAdminStatus].value = 1;
    m_manager->getFeeds(-1);
    settle();
    EXPECT_EQ(m_client->startedTypes(),
              (std::vector<uint32_t>{Client::UGCTaskCheckAdminStatus, Client::UGCTaskGetFeeds}));
    EXPECT_TRUE(m_manager->isAdministrator());
    m_client->m_started.clear();
    m_manager->getFeeds(-1);
    m_manager->checkAdminStatus();
    settle();
    EXPECT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskGetFeeds});
    // Every search result carries the state.
    m_client->m_items = {track(77, "Ramp", 0x400, 257)};
    m_client->m_results[Client::UGCTaskEnumerateContent].value = 1;
    m_manager->enumerateTracks(kz::String("Ramp"), 0);
    const std::string results = join(settle());
    EXPECT_NE(results.find("admin: true"), std::string::npos) << results;
    // A new player: asked again.
    struct Profile : PlayerProfileData {
        using PlayerProfileData::resetContentSharingState;
    } profile;
    profile.resetContentSharingState();
    EXPECT_EQ(m_manager->getAdminStatus(), 0);
    m_client->m_started.clear();
    m_manager->getFeeds(-1);
    settle();
    EXPECT_EQ(m_client->startedTypes(),
              (std::vector<uint32_t>{Client::UGCTaskCheckAdminStatus, Client::UGCTaskGetFeeds}));
}

// Reporting and rating with and without an online id; a report ends with 1 whatever its error.
TEST_F(SharingManagerTest, ReportsAndRatingsNeedAnOnlineId)
{
    m_manager->report(0, 2);
    EXPECT_EQ(join(settle()), "now MenuManager.execute.userTrackReportCompleted(false)");
    EXPECT_TRUE(m_client->m_started.empty());
    m_manager->rateTrack(0, 4, 0);
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(m_client->m_started.empty());

    m_client->m_results[Client::UGCTaskReportContent].error = 9;
    m_manager->report(31, 2);
    m_manager->rateTrack(31, 4, 0);
    m_manager->restoreTrack(32);
    m_manager->removeTrack(33);
    EXPECT_EQ(join(settle()), "now MenuManager.execute.userTrackReportCompleted(true)");
    ASSERT_EQ(m_client->m_started.size(), 4u);
    const uint32_t types[] = {Client::UGCTaskReportContent, Client::UGCTaskRateContent, Client::UGCTaskRestoreContent,
                              Client::UGCTaskRemoveContent};
    const uint64_t ids[] = {31, 31, 32, 33};
    const int32_t numbers[] = {2, 4, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_client->m_started[i].type, types[i]);
        EXPECT_EQ(m_client->m_started[i].contentId, ids[i]);
        EXPECT_EQ(m_client->m_started[i].number, numbers[i]);
    }
    EXPECT_EQ(countLogged("SharingManager::rateTrack, rate: 4 "), 1);
}

// The update tells the menus of the connection and the title storage only when they change, and
// sends the usage-state record on the 18,002nd update and every 18,002 after.
TEST_F(SharingManagerTest, TheUpdateReportsChangesAndTheUsageTick)
{
    m_manager->update();
    EXPECT_EQ(join(settle()), "row6 MenuManager.execute.userTrackConnection(true) | "
                              "row6 MenuManager.execute.TMSDataStateChanged(true)");
    m_manager->update();
    EXPECT_TRUE(settle().empty());
    m_client->m_online = false;
    m_titleStorage.downloadFailed(5);
    takeTrace();
    m_manager->update();
    m_manager->update();
    EXPECT_EQ(join(settle()), "row6 MenuManager.execute.userTrackConnection(false) | "
                              "row6 MenuManager.execute.TMSDataStateChanged(false)");

    // Records on row 8; four updates so far.
    DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
    queue.processRow(DOTelemetry::kRow);
    const auto recordsAfter = [&](int updates) {
        for (int i = 0; i < updates; ++i)
            m_manager->update();
        return static_cast<int>(queue.getCount(DOTelemetry::kRow));
    };
    EXPECT_EQ(recordsAfter(18002 - 4 - 1), 0);
    EXPECT_EQ(recordsAfter(1), 1);
    queue.processRow(DOTelemetry::kRow);
    EXPECT_EQ(recordsAfter(18001), 0);
    EXPECT_EQ(recordsAfter(1), 1);
    queue.processRow(DOTelemetry::kRow);
}

// One search at a time, and the three query forms with their time windows and tag descriptors.
TEST_F(SharingManagerTest, SearchesBuildTheirQueriesAndRunOneAtATime)
{
    // A search whose completion has not come yet ignores the next one, without an answer.
    m_manager->enumerateTracks(kz::String("Loop"), 1);
    m_manager->enumerateTracks(kz::String("Other"), 0);
    m_manager->enumerateTracks(1, 2, 3, uint64_t{9}, 0, 1);
    EXPECT_TRUE(m_manager->isSearchBusy());
    m_client->update();
    ASSERT_EQ(m_client->m_started.size(), 1u);
    const kz::online::UGCSearchQuery byName = m_client->m_started[0].query;
    EXPECT_EQ(byName.searchByName, 1);
    EXPECT_STREQ(byName.trackName.getData(), "Loop");
    EXPECT_EQ(byName.sort, 1);
    EXPECT_EQ(byName.flags, 0u);
    EXPECT_EQ(m_client->m_started[0].number, SharingManager::kSearchCapacity);
    settle();
    EXPECT_FALSE(m_manager->isSearchBusy());

    struct Window {
        int32_t filter;
        uint16_t year, month, day;
    };
    // Now is 2026-03-15 12:30:45 UTC.
    for (const Window w : {Window{0, 2026, 3, 14}, Window{1, 2026, 3, 8}, Window{2, 2026, 2, 12},
                           Window{3, 2000, 3, 15}, Window{9, 2026, 3, 15}}) {
        m_client->m_started.clear();
        m_manager->enumerateTracks(1, 4, 19, uint64_t{0x123456789}, w.filter, 2);
        settle();
        ASSERT_EQ(m_client->m_started.size(), 1u);
        const kz::online::UGCSearchQuery& query = m_client->m_started[0].query;
        EXPECT_EQ(query.flags, 0x200u | 0x40000u);
        EXPECT_EQ(query.authorId, 0x123456789u);
        EXPECT_EQ(query.sort, 0);
        EXPECT_EQ(query.tag, 276);
        EXPECT_EQ(query.searchByName, 0);
        EXPECT_EQ(query.year, w.year) << w.filter;
        EXPECT_EQ(query.month, w.month) << w.filter;
        EXPECT_EQ(query.day, w.day) << w.filter;
        EXPECT_EQ(query.hour, 12);
        EXPECT_EQ(query.minute, 30);
    }
    // By author name, with and without a track name; invalid values give no bits and no tag.
    for (const char* name : {"", "Jump"}) {
        m_client->m_started.clear();
        m_manager->enumerateTracks(7, -1, 20, kz::String("Maker"), 0, 1, kz::String(name));
        settle();
        ASSERT_EQ(m_client->m_started.size(), 1u);
        const kz::online::UGCSearchQuery& query = m_client->m_started[0].query;
        EXPECT_EQ(query.flags, 0u);
        EXPECT_EQ(query.authorId, 0u);
        EXPECT_STREQ(query.authorName.getData(), "Maker");
        EXPECT_EQ(query.tag, 0);
        EXPECT_EQ(query.sort, 1);
        EXPECT_EQ(query.searchByName, name[0] != '\0' ? 1 : 0);
        EXPECT_STREQ(query.trackName.getData(), name);
    }
}

// Feeds: the cache's freshness and bounds, the topic list, the 52-item cap, and findMetadata's
// order.
TEST_F(SharingManagerTest, FeedsAreCachedForFiveMinutesWithinTheirBounds)
{
    ASSERT_GT(m_titleStorage.getUGC().feeds.getCount(), 1);
    m_manager->checkAdminStatus();
    m_client->m_items = {track(501, "Hill", 0x800 | 0x8000, 258), track(502, "Dune", 0x1000, 0)};
    m_client->m_results[Client::UGCTaskGetFeeds] = Result{Client::UGCTaskGetFeeds, 2, 0, 1, 0, 0};
    m_manager->m_now = 5000;
    m_manager->getFeeds(1);
    std::string heard = join(settle());
    EXPECT_NE(heard.find("onlineFeedLoaded(1"), std::string::npos) << heard;
    EXPECT_NE(heard.find("Hill"), std::string::npos) << heard;
    EXPECT_EQ(m_manager->getFeedCacheEntry(1).count, 2);
    EXPECT_EQ(m_manager->getFeedCacheEntry(1).cachedAt, 5000u);
    // The cache keeps the items as stored online; the menus get them decoded.
    EXPECT_EQ(m_manager->getFeedCacheEntry(1).items[0].tags[0], 258);
    EXPECT_EQ(m_manager->getFeedItems()[0].tags[0], 1);
    EXPECT_EQ(m_manager->getFeedItems()[0].mode, 2);
    EXPECT_EQ(m_manager->getFeedItems()[0].difficulty, 1);
    EXPECT_EQ(m_manager->getFeedItems()[1].difficulty, 255);

    m_client->m_started.clear();
    m_manager->m_now = 5299;
    m_manager->getFeeds(1);
    heard = join(settle());
    EXPECT_TRUE(m_client->m_started.empty());
    EXPECT_NE(heard.find("onlineFeedLoaded(1"), std::string::npos) << heard;
    EXPECT_EQ(countLogged("Getting feed data from cache "), 1);
    m_manager->m_now = 5300;
    m_manager->getFeeds(1);
    settle();
    EXPECT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskGetFeeds});
    EXPECT_EQ(m_client->m_started[0].number, 1);
    EXPECT_EQ(m_client->m_started[0].capacity, SharingManager::kFeedCapacity);

    // Ids outside -1..19 send cache entry 0 (empty here) without a request.
    for (const int32_t id : {20, -2}) {
        m_client->m_started.clear();
        m_manager->getFeeds(id);
        heard = join(settle());
        EXPECT_TRUE(m_client->m_started.empty()) << id;
        EXPECT_NE(heard.find("onlineFeedLoaded(0"), std::string::npos) << heard;
    }
    // A fresh entry whose id the title storage no longer defines is fetched again.
    m_titleStorage.getUGC().feeds.clear();
    m_client->m_started.clear();
    m_manager->m_now = 5301;
    m_manager->getFeeds(1);
    settle();
    EXPECT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskGetFeeds});

    // 60 items from the back end: 52 stored.
    m_client->m_items.assign(60, track(600, "Same", 0x400, 0));
    m_client->m_results[Client::UGCTaskGetFeeds] = Result{Client::UGCTaskGetFeeds, 60, 0, 4, 0, 0};
    m_manager->getFeeds(4);
    settle();
    EXPECT_EQ(m_manager->getFeedCacheEntry(4).count, 52);
    EXPECT_EQ(m_manager->getFeedCount(), 52);

    // A completion naming a feed no request carries stores nothing and fails.
    complete(Client::UGCTaskGetFeeds, 0, 2, 0, 25);
    heard = join(settle());
    EXPECT_EQ(m_manager->getFeedCount(), 0);
    EXPECT_EQ(heard, "row6 MenuManager.execute.sendUserTrackOnlineSearchResults([], [])");

    // The topic list: names with their icons.
    m_client->m_items = {track(700, "Topic", 0x400, 0)};
    m_client->m_topics = {"newest", "best"};
    m_client->m_results[Client::UGCTaskGetFeeds] = Result{Client::UGCTaskGetFeeds, 1, 2, -1, 0, 0};
    m_manager->getFeeds(-1);
    heard = join(settle());
    EXPECT_NE(heard.find("images/trackhub/feed_icons/newest.png"), std::string::npos) << heard;
    EXPECT_NE(heard.find("images/trackhub/feed_icons/best.png"), std::string::npos) << heard;

    // findMetadata: the search results first, then the feed items, else none.
    m_client->m_items = {track(700, "Searched", 0x400, 0)};
    m_client->m_results[Client::UGCTaskEnumerateContent].value = 1;
    m_manager->enumerateTracks(kz::String("Searched"), 0);
    settle();
    ASSERT_NE(m_manager->findMetadata(700), nullptr);
    EXPECT_STREQ(m_manager->findMetadata(700)->name.getData(), "Searched");
    EXPECT_EQ(m_manager->findMetadata(999), nullptr);
}

// The box-art pictures: a DDS file written by the system's imaging library, and the same file
// with a header that claims more rows than it holds.
std::vector<uint8_t> boxArtFile(bool lying)
{
    static const std::vector<uint8_t> written = [] {
        zvtest::ScratchFolder folder("cross-promo");
        const std::string path = folder.path() + "/box.dds";
        const std::string script =
            "from PIL import Image; Image.new('RGBA', (8, 4), (200, 40, 10, 255)).save('" + path + "')";
        EXPECT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::vector<uint8_t> bytes = written;
    if (lying && bytes.size() > 16)
        bytes[12] = 64;
    return bytes;
}

kz::online::UGCCrossPromoOffer offer(uint64_t id, uint32_t friends, const char* title, std::vector<uint8_t> image)
{
    kz::online::UGCCrossPromoOffer made;
    made.offerId = id;
    made.friendsCount = friends;
    made.title = kz::String(title);
    made.description = kz::String((std::string("About ") + title).c_str());
    made.image = std::move(image);
    return made;
}

// Two offers reach the menus as two objects with their friends lines, and their box art follows
// 2 and 3 frames later: the picture with the file's size and format, the lying file as a failure.
TEST_F(SharingManagerTest, CrossPromotionSendsTheOffersAndTheirBoxArtFramesLater)
{
    zvtest::RecordDeviceTextures textures;
    kz::localization::LocalizatorImpl strings(GameBase::kEnglish);
    strings.addString(kz::String("RECOMMENDATIONS_MENU_FRIENDS_PLAYED_THIS_GAME"),
                      new kz::String("%NUMBER% friends played this"));
    strings.addString(kz::String("RECOMMENDATIONS_MENU_BE_FIRST"), new kz::String("Be the first"));
    kz::registerService(&strings, kz::ServiceLocalizator);
    CrossPromoHandler& promo = m_manager->getCrossPromo();
    m_client->m_offers = {offer(0x1122334455667788ull, 3, "First", boxArtFile(false)),
                          offer(0x99, 0, "Second", boxArtFile(true))};
    promo.startCrossPromoLoad();
    EXPECT_TRUE(promo.isLoading());
    m_client->update();
    m_client->update();
    kz::unregisterService(kz::ServiceLocalizator);
    EXPECT_FALSE(promo.isLoading());
    ASSERT_EQ(promo.getOffers().size(), 2u);

    // The box art waits on the menus' row with its texture.
    const DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
    std::vector<const DOSendBoxArt*> boxArt;
    for (uint32_t i = 0; i < queue.getCount(FlashCallBacks::kMenuRow); ++i)
        if (auto* send = dynamic_cast<const DOSendBoxArt*>(queue.getOperation(FlashCallBacks::kMenuRow, i)))
            boxArt.push_back(send);
    ASSERT_EQ(boxArt.size(), 2u);
    EXPECT_EQ(boxArt[0]->m_offerIndex, 1u);
    ASSERT_NE(boxArt[0]->m_texture.get(), nullptr);
    EXPECT_EQ(boxArt[0]->m_texture->getWidth(), 8);
    EXPECT_EQ(boxArt[0]->m_texture->getHeight(), 4);
    ASSERT_NE(zvtest::deviceData(boxArt[0]->m_texture.get()).getResource(), nullptr);
    EXPECT_EQ(zvtest::deviceData(boxArt[0]->m_texture.get()).getResource()->desc().format, gfx::Format::B8G8R8A8_UNORM);
    EXPECT_EQ(boxArt[1]->m_offerIndex, 2u);
    EXPECT_EQ(boxArt[1]->m_texture.get(), nullptr);

    std::vector<std::vector<std::string>> passes;
    for (int pass = 0; pass < 5; ++pass) {
        menuPass();
        passes.push_back(takeTrace());
    }
    const auto passOf = [&](const std::string& piece) {
        for (size_t pass = 0; pass < passes.size(); ++pass)
            for (const std::string& line : passes[pass])
                if (line.find(piece) != std::string::npos)
                    return static_cast<int>(pass);
        return -1;
    };
    const int offers = passOf("crossPromoLoaded");
    ASSERT_GE(offers, 0);
    EXPECT_EQ(passOf("getXpromoImageTarget(1)") - offers, 2);
    EXPECT_EQ(passOf("boxArtLoadFailed(2)") - offers, 3);
    const std::string sent = join(passes[static_cast<size_t>(offers)]);
    EXPECT_NE(sent.find("title: \"First\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("friends: \"3 friends played this\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("friends: \"Be the first\""), std::string::npos) << sent;
}

// An exit during the load drops the offers and tells the menus nothing; an exit then a start keeps
// the load, whose offers are shown. Opening an offer: index 0 the default offer, a loaded index its
// id's upper word, any other index (0, index).
TEST_F(SharingManagerTest, CrossPromotionExitsDuringALoadAndOpensOffersByIndex)
{
    CrossPromoHandler& promo = m_manager->getCrossPromo();
    m_client->m_started.clear();
    m_client->m_offers = {offer(0x1122334455667788ull, 2, "Only", {})};
    promo.startCrossPromoLoad();
    promo.clearOffers();
    EXPECT_TRUE(promo.isAbortPending());
    EXPECT_EQ(join(settle()), "step crossPromoLoadFinished(true)");
    EXPECT_TRUE(promo.getOffers().empty());
    EXPECT_FALSE(promo.isLoading());

    promo.startCrossPromoLoad();
    promo.clearOffers();
    promo.startCrossPromoLoad();
    EXPECT_FALSE(promo.isAbortPending());
    std::string heard = join(settle());
    // The box art two frames after the offers.
    menuPass();
    heard += " | " + join(takeTrace());
    EXPECT_NE(heard.find("crossPromoLoaded"), std::string::npos) << heard;
    EXPECT_NE(heard.find("boxArtLoadFailed(1)"), std::string::npos) << heard;
    ASSERT_EQ(promo.getOffers().size(), 1u);
    EXPECT_EQ(m_client->startedTypes(),
              (std::vector<uint32_t>{Client::UGCTaskCrossPromoLoad, Client::UGCTaskCrossPromoLoad}));

    DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
    queue.processRow(DOTelemetry::kRow);
    struct Case {
        int32_t index;
        int32_t word;
    };
    const Case cases[] = {
        {0, static_cast<int32_t>(CrossPromoHandler::kDefaultOfferId)}, {1, 0x11223344}, {9, 0}, {-1, 0}};
    for (const Case& c : cases) {
        promo.openCrossPromo(c.index);
        ASSERT_EQ(queue.getCount(DOTelemetry::kRow), 1u) << c.index;
        const auto* record = static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 0));
        EXPECT_EQ(record->m_kind, TelemetryManager::KindCrossPromo);
        EXPECT_EQ(static_cast<int32_t>(record->m_values[0]), c.word) << c.index;
        EXPECT_EQ(static_cast<int32_t>(record->m_values[1]), c.index);
        queue.processRow(DOTelemetry::kRow);
    }
    EXPECT_EQ(countLogged("Show offer"), 2);
}

// The twelve feed names come from the texts without their carriage returns; without texts, the keys.
TEST_F(SharingManagerTest, FeedNamesAreTheTextsWithoutCarriageReturns)
{
    kz::String names[SharingManager::kFeedNameCount];
    m_manager->getFeedNames(names);
    EXPECT_STREQ(names[0].getData(), "FEED_NAME_LATEST_DOWNLOADS");
    EXPECT_STREQ(names[11].getData(), "FEED_NAME_SKILL");

    kz::localization::LocalizatorImpl strings(GameBase::kEnglish);
    const char* const keys[] = {"FEED_NAME_LATEST_DOWNLOADS", "FEED_NAME_MY_TRACKS", "FEED_NAME_SKILL"};
    const char* const texts[] = {"Latest\r\ndownloads\r", "\rMy tracks", "Skill"};
    for (size_t i = 0; i < 3; ++i)
        strings.addString(kz::String(keys[i]), new kz::String(texts[i]));
    kz::registerService(&strings, kz::ServiceLocalizator);
    m_manager->getFeedNames(names);
    kz::unregisterService(kz::ServiceLocalizator);
    EXPECT_STREQ(names[0].getData(), "Latest\ndownloads");
    EXPECT_STREQ(names[3].getData(), "My tracks");
    EXPECT_STREQ(names[11].getData(), "Skill");
}

// A manager that goes with an operation running and a search waiting in the client: the running
// one ends without a word to it, the waiting one never starts (it would fill the gone manager's
// results; the sanitizer build checks both).
TEST_F(SharingManagerTest, AManagerThatGoesIsToldNothingAndItsWaitingSearchNeverStarts)
{
    m_manager->rateTrack(31, 4, 0);
    m_client->update();
    ASSERT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskRateContent});
    m_client->m_items = {track(700, "Waiting", 0x400, 0)};
    m_manager->enumerateTracks(kz::String("Waiting"), 0);
    m_game->m_pSharingManager = nullptr;
    delete m_manager;
    m_manager = new RecordingManager(nullptr, &m_titleStorage);
    m_client->update();
    m_client->update();
    EXPECT_EQ(m_client->startedTypes(), std::vector<uint32_t>{Client::UGCTaskRateContent});
    EXPECT_EQ(m_client->getActiveCount(), 0);
    EXPECT_EQ(m_client->getPendingCount(), 0);
    EXPECT_TRUE(m_manager->m_steps.empty());
}

} // namespace
} // namespace sharing_manager_test
