// Downloading another player's track: the refusals before any operation, the blob set the download
// starts with, the completion's failure and cancel, the pending save filled from the online record
// and the loaded track, the latest downloads, and the menus' answer for each save result. The
// upload's ids in the track data, its screenshot and its cancel.

#include "Source/sharing/tSharingManager.h"

#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace sharing_download_test {
namespace {

using Client = kz::online::ContentSharingClient;

// The client's base as a double: records each start with its records.
class DownloadClient : public Client {
public:
    struct Started {
        uint32_t type = 0;
        uint64_t id = 0;
        Pallastre::PalUGCDownloadedMetaData* metadata = nullptr;
        Pallastre::UGCBlobSet* blobs = nullptr;
    };
    bool isOnline() override { return m_online; }
    bool initOperation(UGCOperation& operation) override
    {
        m_started.push_back({operation.type, operation.ugcId, operation.data, operation.blobs});
        return true;
    }
    // The operation ends when the test has written the back end's answer.
    bool isOperationComplete(uint32_t) override { return m_answered; }
    int32_t getOperationError(uint32_t) override { return m_error; }
    bool m_online = true;
    bool m_answered = false;
    int32_t m_error = 0;
    std::vector<Started> m_started;
};

// The manager with the user-track manager, the storage and the running track as doubles.
class DownloadManager : public SharingManager {
public:
    using SharingManager::SharingManager;

    UserTrackSaveInfo m_save;
    uint16_t m_storedRunningId = 0;
    // Storage asked for, and the largest request that has room.
    std::vector<uint32_t> m_asked;
    uint32_t m_room = 1u << 30;
    bool m_loads = true;
    bool m_saveStarts = true;
    std::vector<uint64_t> m_latest;
    std::vector<std::string> m_saveNames;
    int32_t m_loadedMode = -99;
    std::vector<uint8_t> m_editorShot;

protected:
    const uint8_t* editorScreenshotBlob() const override
    {
        return m_editorShot.empty() ? nullptr : m_editorShot.data();
    }
    uint16_t findLocalTrack(uint64_t) override { return m_storedRunningId; }
    UserTrackSaveInfo* pendingSave() override { return &m_save; }
    void addLatestDownload(uint64_t onlineId) override { m_latest.push_back(onlineId); }
    bool startSaveNew(const kz::String& name) override
    {
        m_saveNames.emplace_back(name.getData());
        return m_saveStarts;
    }
    bool hasStorageFor(uint32_t bytes) override
    {
        m_asked.push_back(bytes);
        return bytes <= m_room;
    }
    TrackLoader* trackLoader() const override { return nullptr; }
    // The loaded track's own medal scores and description.
    bool loadDownloadedTrack(int32_t gameMode, TrackMetadata& metadata) override
    {
        m_loadedMode = gameMode;
        for (int i = 0; i < TrackMetadata::kMedalCount; ++i) {
            metadata.medalLimits[i][0] = 10 + i;
            metadata.medalLimits[i][1] = 20 + i;
        }
        std::strcpy(metadata.description, "from the track");
        return m_loads;
    }
    uint32_t nowSeconds() const override { return 5000; }
};

constexpr uint64_t kOnlineId = 0x123456789ull;
const std::string kAnswer = "row6 MenuManager.execute.userTrackDownloadCompleted";
// Saving indicator 4 while the save-new job is started.
const std::vector<std::string> kSavingShown = {"row6 MenuManager.execute.showSavingIndicator(4, false, false)",
                                               "row6 MenuManager.execute.hideSavingIndicator(4)"};

class SharingDownloadTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        m_previousClient = Client::getInstance();
        Client::setInstance(&m_client);
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        m_manager = new DownloadManager(nullptr, &m_titleStorage);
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
        zvtest::ContractMovie::TearDown();
    }
    int countLogged(const std::string& piece) const
    {
        int count = 0;
        for (const std::string& line : m_log)
            count += line.find(piece) != std::string::npos ? 1 : 0;
        return count;
    }
    std::vector<std::string> heard()
    {
        menuPass();
        menuPass();
        return takeTrace();
    }
    // The back end's answer to the running download: the record, the three received sizes (the
    // track's creation time in bytes 17..20) and the completion.
    void finish(int32_t error, int32_t trackSize = 600, int32_t replaySize = 0, int32_t screenshotSize = 300)
    {
        ASSERT_FALSE(m_client.m_started.empty());
        const DownloadClient::Started& started = m_client.m_started.back();
        if (error == 0) {
            Pallastre::PalUGCDownloadedMetaData& record = *started.metadata;
            record.contentId = started.id;
            record.contentIdCopy = 77;
            record.creator = 4242;
            record.name = kz::String("Loop Hill");
            record.description = kz::String("from the record");
            // Type 1 (0x200), difficulty 2 (0x10000), multi-controller.
            record.flags = 0x200 | 0x10000 | kFlagMultiController;
            record.scoreFormats = 0xABCD;
            record.blobKind = 0x09;
            record.worldId = 2;
            record.rating = 4;
            record.ratingCount = 9;
            record.downloads = 31;
            auto* track = static_cast<uint8_t*>(started.blobs->blobs[0]);
            const uint32_t created = 0x01020304;
            std::memcpy(track + 17, &created, 4);
            started.blobs->sizes[0] = trackSize;
            started.blobs->sizes[1] = replaySize;
            started.blobs->sizes[2] = screenshotSize;
        }
        m_client.m_error = error;
        m_client.m_answered = true;
        m_client.update();
        m_client.m_answered = false;
    }
    // A download request and the client's tick that starts it.
    void download(uint64_t onlineId)
    {
        m_manager->downloadTrack(onlineId);
        m_client.update();
    }
    static constexpr uint32_t kFlagMultiController = SharingManager::kFlagMultiController;

    TMSHandler m_titleStorage;
    Client* m_previousClient = nullptr;
    DownloadClient m_client;
    DownloadManager* m_manager = nullptr;
};

// Each refusal answers its error with running id 0 and starts nothing; the storage estimate is
// asked only of a download that could start.
TEST_F(SharingDownloadTest, RefusedDownloadsAnswerTheirErrorWithoutAnOperation)
{
    struct Case {
        const char* what;
        uint64_t onlineId;
        uint16_t stored;
        uint32_t room;
        bool online;
        int error;
        std::vector<uint32_t> asked;
    };
    const std::vector<Case> cases = {
        {"all-ones id", ~0ull, 0, 1u << 30, true, 1, {}},
        {"on storage", kOnlineId, 3, 1u << 30, true, 2, {}},
        {"no room", kOnlineId, 0, 11531, true, 5, {11532}},
        {"offline", kOnlineId, 0, 1u << 30, false, 4, {}},
    };
    for (const Case& c : cases) {
        m_manager->m_storedRunningId = c.stored;
        m_manager->m_room = c.room;
        m_manager->m_asked.clear();
        m_client.m_online = c.online;
        download(c.onlineId);
        EXPECT_EQ(heard(), std::vector<std::string>{kAnswer + "(false, 0, " + std::to_string(c.error) + ")"}) << c.what;
        EXPECT_TRUE(m_client.m_started.empty()) << c.what;
        EXPECT_EQ(m_manager->m_asked, c.asked) << c.what;
        EXPECT_FALSE(m_manager->isDownloadActive()) << c.what;
    }
}

// A download starts with the three buffers at their capacities; while it runs, and while its
// cancel is pending, another download is refused with error 4; a cancel while idle does nothing.
TEST_F(SharingDownloadTest, OneDownloadAtATimeAndItsCancelEndsItSilently)
{
    m_manager->cancelDownload();
    download(kOnlineId);
    ASSERT_EQ(m_client.m_started.size(), 1u);
    const DownloadClient::Started& started = m_client.m_started[0];
    EXPECT_EQ(started.type, Client::UGCTaskDownloadContent);
    EXPECT_EQ(started.id, kOnlineId);
    EXPECT_EQ(started.blobs->count, 3);
    EXPECT_EQ(started.blobs->sizes[0], 80000);
    EXPECT_EQ(started.blobs->sizes[2], 30000);
    EXPECT_EQ(started.blobs->sizes[3], 0);
    EXPECT_TRUE(m_manager->isDownloadActive());
    EXPECT_TRUE(heard().empty());

    download(kOnlineId + 1);
    EXPECT_EQ(heard(), std::vector<std::string>{kAnswer + "(false, 0, 4)"});
    m_manager->cancelDownload();
    m_client.m_online = false;
    // Offline too the running download is what refuses the second one; it goes on.
    download(kOnlineId + 1);
    EXPECT_EQ(heard(), std::vector<std::string>{kAnswer + "(false, 0, 4)"});
    EXPECT_EQ(m_client.m_started.size(), 1u);
    finish(0);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(m_manager->m_saveNames.empty());
    EXPECT_FALSE(m_manager->isDownloadActive());

    // The cancel was consumed: the next download runs, and its failure answers error 4 (an
    // oversized track refused by the download task is such a failure).
    m_client.m_online = true;
    download(kOnlineId);
    EXPECT_EQ(m_client.m_started.size(), 2u);
    finish(9);
    EXPECT_EQ(heard(), std::vector<std::string>{kAnswer + "(false, 0, 4)"});
    EXPECT_FALSE(m_manager->isWaitingForSave());
}

// The saved track's pending metadata comes from the online record, its medal scores and
// description from the loaded track, its creation time from the track data; the id joins the
// latest downloads and the save-new job gets the track's name.
TEST_F(SharingDownloadTest, ADownloadedTrackIsSavedWithTheRecordAndTheLoadedTracksSettings)
{
    download(kOnlineId);
    finish(0, 600, 0, 300);
    EXPECT_EQ(heard(), kSavingShown);
    EXPECT_EQ(m_manager->m_asked, (std::vector<uint32_t>{11532, 600 + 300 + 532}));
    EXPECT_EQ(m_manager->m_loadedMode, 1);
    const UserTrackSaveInfo& save = m_manager->m_save;
    EXPECT_EQ(save.creationTime, 0x01020304u);
    EXPECT_EQ(save.thumbnailLength, 300u);
    EXPECT_NE(save.thumbnail, nullptr);
    EXPECT_EQ(save.replay, nullptr);
    EXPECT_EQ(save.replayLength, 0u);
    const TrackMetadata& metadata = save.metadata;
    EXPECT_EQ(metadata.onlineId, kOnlineId);
    EXPECT_EQ(metadata.creatorId, 4242u);
    EXPECT_EQ(metadata.leaderboardId, 77u);
    EXPECT_EQ(metadata.scoreFormats, 0xABCDu);
    EXPECT_EQ(metadata.type, 1);
    EXPECT_EQ(metadata.difficulty, 2);
    EXPECT_EQ(metadata.multiController, 1);
    EXPECT_EQ(metadata.allowedBikes, 0x09);
    EXPECT_EQ(metadata.worldId, 2);
    EXPECT_EQ(metadata.savedTime, 5000u);
    EXPECT_EQ(metadata.downloads, 31u);
    EXPECT_EQ(metadata.extraId, 0u);
    EXPECT_EQ(metadata.medalLimits[4][0], 14);
    EXPECT_EQ(metadata.medalLimits[4][1], 24);
    EXPECT_STREQ(metadata.description, "from the track");
    EXPECT_EQ(m_manager->m_latest, std::vector<uint64_t>{kOnlineId});
    EXPECT_EQ(m_manager->m_saveNames, std::vector<std::string>{"Loop Hill"});
    EXPECT_TRUE(m_manager->isWaitingForSave());
    // While the save runs another download waits its turn.
    download(kOnlineId + 1);
    EXPECT_EQ(heard(), std::vector<std::string>{kAnswer + "(false, 0, 4)"});
    EXPECT_EQ(m_client.m_started.size(), 1u);
}

// The save job's result as the menus hear it; a save-new job that ends without a download waiting
// answers nothing.
TEST_F(SharingDownloadTest, TheSaveResultAnswersTheMenusByItsTable)
{
    m_manager->trackSaved(5, 0);
    EXPECT_TRUE(heard().empty());
    struct Case {
        int32_t result;
        std::string answer;
    };
    // Results 1..3 answer error 5 with the storage-device check, which turns it into 6 when no
    // device is there (as here).
    const std::vector<Case> cases = {
        {0, "(true, 12, 0)"},  {1, "(false, 12, 6)"}, {2, "(false, 12, 6)"},
        {3, "(false, 12, 6)"}, {4, "(false, 12, 6)"}, {7, "(false, 12, 3)"},
    };
    for (const Case& c : cases) {
        download(kOnlineId);
        finish(0);
        ASSERT_TRUE(m_manager->isWaitingForSave());
        EXPECT_EQ(heard(), kSavingShown);
        m_manager->trackSaved(12, c.result);
        const std::vector<std::string> answers = heard();
        EXPECT_FALSE(m_manager->isWaitingForSave()) << c.result;
        EXPECT_EQ(answers, std::vector<std::string>{kAnswer + c.answer}) << c.result;
        m_manager->trackSaved(12, c.result);
        EXPECT_TRUE(heard().empty()) << c.result;
    }
}

// The save job's end reaches the download as the rows run its delayed operation on row 0 (never
// from the worker): a save over answers no download, a new save answers the one waiting.
TEST_F(SharingDownloadTest, TheSaveEndOnRowZeroAnswersTheWaitingDownload)
{
    download(kOnlineId);
    finish(0);
    ASSERT_TRUE(m_manager->isWaitingForSave());
    EXPECT_EQ(heard(), kSavingShown);
    const std::string ended = "now MenuManager.execute.endEditorSaving()";
    DOUserTrackSaveFinished(DOUserTrackSaveFinished::KindSaveOver, 0, 12).run();
    EXPECT_TRUE(m_manager->isWaitingForSave());
    EXPECT_EQ(heard(), std::vector<std::string>{ended});
    DOUserTrackSaveFinished(DOUserTrackSaveFinished::KindSaveNew, 0, 12).run();
    EXPECT_FALSE(m_manager->isWaitingForSave());
    // The saving screen ends at once; the answer reaches the menus on their row.
    EXPECT_EQ(heard(), (std::vector<std::string>{ended, kAnswer + "(true, 12, 0)"}));
}

// A save that cannot go on answers at once and leaves nothing waiting: no room for the received
// sizes (error 5), a track that does not load or is too short for its header (error 4), a save
// job that refuses to start (error 3).
TEST_F(SharingDownloadTest, ASaveThatCannotGoOnAnswersAtOnce)
{
    struct Case {
        const char* what;
        uint32_t room;
        bool loads;
        bool starts;
        int32_t trackSize;
        int error;
        bool saveStarted;
    };
    const std::vector<Case> cases = {
        {"no room", 11532 + 100, true, true, 12000, 5, false},
        {"does not load", 1u << 30, false, true, 600, 4, false},
        {"no header", 1u << 30, true, true, 20, 4, false},
        {"save refused", 1u << 30, true, false, 600, 3, true},
    };
    for (const Case& c : cases) {
        m_manager->m_room = c.room;
        m_manager->m_loads = c.loads;
        m_manager->m_saveStarts = c.starts;
        m_manager->m_saveNames.clear();
        download(kOnlineId);
        finish(0, c.trackSize, 0, 300);
        std::vector<std::string> expected = c.saveStarted ? kSavingShown : std::vector<std::string>{};
        expected.push_back(kAnswer + "(false, 0, " + std::to_string(c.error) + ")");
        EXPECT_EQ(heard(), expected) << c.what;
        EXPECT_FALSE(m_manager->isWaitingForSave()) << c.what;
        EXPECT_EQ(m_manager->m_saveNames.size(), c.saveStarted ? 1u : 0u) << c.what;
    }
}

// The author, online and parent ids go into bytes 9, 21 and 29 of the track data, little-endian,
// and nothing else changes; data too short for the parent id is left as it is.
TEST(SharingUploadIds, TheIdsGoIntoTheirHeaderBytes)
{
    std::vector<uint8_t> track(40, 0xEE);
    ASSERT_TRUE(SharingManager::writeTrackIds(track.data(), 37, 0x0102030405060708ull, 0xFFFFFFFF80000001ull, 7));
    std::vector<uint8_t> expected(40, 0xEE);
    const uint8_t ids[] = {8, 7,    6,    5,    4,    3,    2, 1, 0xEE, 0xEE, 0xEE, 0xEE, 1, 0,
                           0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0,    0,    0,    0,    0, 0};
    std::copy(std::begin(ids), std::end(ids), expected.begin() + 9);
    EXPECT_EQ(track, expected);
    std::vector<uint8_t> shortTrack(36, 0xEE);
    EXPECT_FALSE(SharingManager::writeTrackIds(shortTrack.data(), 36, 1, 2, 3));
    EXPECT_EQ(shortTrack, std::vector<uint8_t>(36, 0xEE));
    EXPECT_FALSE(SharingManager::writeTrackIds(nullptr, 100, 1, 2, 3));
}

// An editor screenshot of up to 29996 bytes (its first word) is copied whole; a larger one, or none,
// leaves the upload without a screenshot.
TEST_F(SharingDownloadTest, TheEditorScreenshotGoesWithAnUploadUpToItsLimit)
{
    struct Case {
        uint32_t size;
        int32_t copied;
    };
    for (const Case c : {Case{0, 0}, Case{29996, 29996}, Case{29997, 0}, Case{12, 12}}) {
        m_manager->m_editorShot.clear();
        if (c.size != 0) {
            m_manager->m_editorShot.resize(c.size);
            for (uint32_t i = 4; i < c.size; ++i)
                m_manager->m_editorShot[i] = static_cast<uint8_t>(i * 7);
            std::memcpy(m_manager->m_editorShot.data(), &c.size, 4);
        }
        m_log.clear();
        EXPECT_EQ(m_manager->copyScreenshotToPixelBuffer(), c.copied) << c.size;
        EXPECT_EQ(m_manager->getScreenshotSize(), c.copied) << c.size;
        if (c.copied != 0)
            EXPECT_EQ(std::memcmp(m_manager->getScreenshotBuffer(), m_manager->m_editorShot.data(), c.size), 0);
        EXPECT_EQ(countLogged("over max screenshot size, size: 29997 "), c.size == 29997 ? 1 : 0) << c.size;
    }
}

// A cancel sets the flag and hides saving indicator 3 each time.
TEST_F(SharingDownloadTest, AnUploadCancelHidesTheSavingIndicator)
{
    for (int i = 0; i < 2; ++i) {
        m_manager->cancelUpload();
        EXPECT_TRUE(m_manager->isUploadCancelled());
        EXPECT_EQ(heard(), std::vector<std::string>{"row6 MenuManager.execute.hideSavingIndicator(3)"});
    }
}

} // namespace
} // namespace sharing_download_test
