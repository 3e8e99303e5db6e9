// Uploading one of the player's tracks: the refusals before the word filter, the texts it is asked
// about and its refusals, the content id and the created content with their blob set and metadata
// blob, the re-save with the online ids, cancels at each stage, and one transfer at a time.

#include "Source/sharing/tSharingManager.h"

#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sharing_upload_test {
namespace {

using Client = kz::online::ContentSharingClient;

// The client's base as a double: records each start; the test answers the running operation.
class UploadClient : public Client {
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
    bool isOperationComplete(uint32_t) override { return m_answered; }
    int32_t getOperationError(uint32_t) override { return m_error; }
    uint64_t getOperationValue(uint32_t) override { return m_value; }
    std::vector<uint32_t> startedTypes() const
    {
        std::vector<uint32_t> types;
        for (const Started& started : m_started)
            types.push_back(started.type);
        return types;
    }
    bool m_online = true;
    bool m_answered = false;
    int32_t m_error = 0;
    uint64_t m_value = 0;
    std::vector<Started> m_started;
};

// A word filter that answers its requests at once when asked to, refusing the texts of the listed
// indices; an empty answer when told so.
class RefusingFilter : public kz::system::WordFilter {
public:
    void update() override
    {
        if (m_listener == nullptr)
            return;
        kz::Array<uint8_t> results(m_emptyAnswer ? 0 : m_count);
        for (int i = 0; i < results.getCount(); ++i)
            results[i] = std::find(m_refused.begin(), m_refused.end(), i) == m_refused.end() ? 1 : 0;
        Listener* listener = std::exchange(m_listener, nullptr);
        listener->stringVerifyResults(results, 3);
    }
    int32_t verifyStrings(Listener* listener, const kz::String* texts, int32_t count) override
    {
        ++m_requests;
        m_listener = listener;
        m_count = count;
        m_texts.clear();
        for (int32_t i = 0; i < count; ++i)
            m_texts.emplace_back(texts[i].getData());
        return 3;
    }
    std::vector<int> m_refused;
    bool m_emptyAnswer = false;
    int m_requests = 0;
    std::vector<std::string> m_texts;

private:
    Listener* m_listener = nullptr;
    int32_t m_count = 0;
};

constexpr uint64_t kMe = 0xABCDEF01ull;
constexpr uint16_t kRunningId = 12;

// The manager with the edited track, the user-track manager and the word filter as doubles.
class UploadManager : public SharingManager {
public:
    explicit UploadManager(TMSHandler* titleStorage) : SharingManager(nullptr, titleStorage)
    {
        m_track.assign(600, 0x5A);
        m_info.runningId = kRunningId;
        m_info.type = 2;
        m_info.difficulty = 3;
        m_info.world = 1;
        m_info.creationTime = 99;
    }

    std::vector<uint8_t> m_track;
    uint64_t m_author = kMe;
    uint64_t m_parentBefore = 0;
    std::string m_description = "Jumps";
    std::string m_instructions;
    uint64_t m_me = kMe;
    bool m_hasRecord = true;
    UserTrackInfo m_info;
    UserTrackSaveInfo m_save;
    // The pending save as the re-save found it.
    UserTrackSaveInfo m_resaved;
    std::vector<std::string> m_resaves;
    int m_resaveResult = 0;
    std::vector<std::pair<uint64_t, uint64_t>> m_loaderIds;
    kz::system::WordFilter* m_filter = nullptr;
    std::vector<uint8_t> m_editorShot;
    uint8_t m_replay[4] = {1, 2, 3, 4};

protected:
    bool readUploadSource(UploadSource& source) override
    {
        source.data = m_track.data();
        source.size = static_cast<uint32_t>(m_track.size());
        source.authorId = m_author;
        source.parentId = m_loaderIds.empty() ? m_parentBefore : m_loaderIds.back().second;
        source.description = kz::String(m_description.c_str());
        source.instructions = kz::String(m_instructions.c_str());
        source.bikes.pushBack(0);
        source.bikes.pushBack(3);
        source.medals[4][1] = 44;
        source.multiController = true;
        source.scoreFormats = 0x1122334455ull;
        source.replay = m_replay;
        source.replaySize = sizeof(m_replay);
        return true;
    }
    void setLoaderIds(uint64_t onlineId, uint64_t parentId) override { m_loaderIds.emplace_back(onlineId, parentId); }
    const UserTrackInfo* uploadRecord(uint16_t runningId) override
    {
        return m_hasRecord && runningId == kRunningId ? &m_info : nullptr;
    }
    int resaveUploadedTrack(uint16_t runningId, const kz::String& name) override
    {
        m_resaves.push_back(std::to_string(runningId) + " " + name.getData());
        m_resaved = m_save;
        return m_resaveResult;
    }
    kz::system::WordFilter* wordFilter() const override { return m_filter; }
    uint64_t signedInUserId() const override { return m_me; }
    UserTrackSaveInfo* pendingSave() override { return &m_save; }
    const uint8_t* editorScreenshotBlob() const override
    {
        return m_editorShot.empty() ? nullptr : m_editorShot.data();
    }
    uint32_t nowSeconds() const override { return 0x0A0B0C0D; }
    TrackLoader* trackLoader() const override { return nullptr; }
};

const std::string kAnswer = "MenuManager.execute.uploadCompleted";

class SharingUploadTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        m_previousClient = Client::getInstance();
        Client::setInstance(&m_client);
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        m_manager = new UploadManager(&m_titleStorage);
        m_manager->m_filter = &m_stubFilter;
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
    std::vector<std::string> heard()
    {
        menuPass();
        menuPass();
        return takeTrace();
    }
    // The menus' answers, and how often saving indicator 3 was hidden.
    std::vector<std::string> answers(int* hidden = nullptr)
    {
        std::vector<std::string> found;
        int hides = 0;
        for (const std::string& line : heard()) {
            if (line.find(kAnswer) != std::string::npos)
                found.push_back(line.substr(line.find(kAnswer) + kAnswer.size()));
            hides += line.find("hideSavingIndicator(3)") != std::string::npos ? 1 : 0;
        }
        if (hidden != nullptr)
            *hidden = hides;
        return found;
    }
    void upload(const char* name = "Cliffs", int32_t tagCount = 2)
    {
        const int32_t tags[4] = {3, 19, 7, 7};
        const int32_t type = 5;
        const int32_t difficulty = -2;
        const uint8_t visibility = 0;
        m_manager->uploadTrack(SharingManager::uploadRequestId(kRunningId), kz::String(name), type, difficulty, tags,
                               tagCount, visibility);
    }
    // The word filter's answer and the client's tick that starts the next operation.
    void filterAnswers(kz::system::WordFilter& filter)
    {
        filter.update();
        m_client.update();
    }
    // The back end's answer to the running operation, then the tick that starts the next one.
    void finish(int32_t error, uint64_t value)
    {
        m_client.m_error = error;
        m_client.m_value = value;
        m_client.m_answered = true;
        m_client.update();
        m_client.m_answered = false;
        m_client.update();
    }

    TMSHandler m_titleStorage;
    Client* m_previousClient = nullptr;
    UploadClient m_client;
    kz::system::StubWordFilter m_stubFilter;
    UploadManager* m_manager = nullptr;
};

// Each refusal before the word filter answers its code once (offline twice, the indicator hidden
// with each answer) and starts nothing.
TEST_F(SharingUploadTest, RefusalsBeforeTheWordFilterAnswerTheirCode)
{
    struct Case {
        const char* what;
        uint64_t me;
        uint64_t author;
        bool record;
        const char* name;
        bool online;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases = {
        {"no profile", 0, kMe, true, "Cliffs", true, {"(false, 2, 0)"}},
        {"another author", kMe, kMe + 1, true, "Cliffs", true, {"(false, 2, 0)"}},
        {"unknown running id", kMe, kMe, false, "Cliffs", true, {"(false, 1, 0)"}},
        {"empty name", kMe, kMe, true, "", true, {"(false, 4, 0)"}},
        {"offline", kMe, kMe, true, "Cliffs", false, {"(false, 5, 0)", "(false, 5, 0)"}},
    };
    for (const Case& c : cases) {
        m_manager->m_me = c.me;
        m_manager->m_author = c.author;
        m_manager->m_hasRecord = c.record;
        m_client.m_online = c.online;
        upload(c.name);
        int hidden = 0;
        EXPECT_EQ(answers(&hidden), c.answers) << c.what;
        EXPECT_EQ(hidden, static_cast<int>(c.answers.size())) << c.what;
        EXPECT_EQ(m_stubFilter.getPendingCount(), 0) << c.what;
        m_client.update();
        EXPECT_TRUE(m_client.m_started.empty()) << c.what;
        EXPECT_FALSE(m_manager->isUploadActive()) << c.what;
    }
}

// The name always goes to the word filter, the description and instructions only when not empty;
// a refusal answers code 4 with the kinds of the refused texts, an empty answer code 5.
TEST_F(SharingUploadTest, TheWordFiltersAnswerNamesTheRefusedTexts)
{
    RefusingFilter filter;
    m_manager->m_filter = &filter;
    struct Case {
        const char* what;
        std::string description;
        std::string instructions;
        std::vector<int> refused;
        bool empty;
        std::vector<std::string> texts;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases = {
        {"name only, refused", "", "", {0}, false, {"Cliffs"}, {"(false, 4, 1)"}},
        {"name and instructions refused",
         "Jumps",
         "Ride fast",
         {0, 2},
         false,
         {"Cliffs", "Jumps", "Ride fast"},
         {"(false, 4, 5)"}},
        {"description refused", "Jumps", "", {1}, false, {"Cliffs", "Jumps"}, {"(false, 4, 2)"}},
        {"empty answer", "Jumps", "", {}, true, {"Cliffs", "Jumps"}, {"(false, 5, 0)"}},
        {"all pass", "", "Ride fast", {}, false, {"Cliffs", "Ride fast"}, {}},
    };
    for (const Case& c : cases) {
        m_manager->m_description = c.description;
        m_manager->m_instructions = c.instructions;
        filter.m_refused = c.refused;
        filter.m_emptyAnswer = c.empty;
        upload();
        EXPECT_EQ(filter.m_texts, c.texts) << c.what;
        // The kinds follow the texts: the name 1, the description 2, the instructions 4.
        std::vector<uint8_t> kinds(1, 1);
        if (!c.description.empty())
            kinds.push_back(2);
        if (!c.instructions.empty())
            kinds.push_back(4);
        const kz::DynamicArray<uint8_t>& sent = m_manager->getVerifyKinds();
        EXPECT_EQ(std::vector<uint8_t>(sent.getData(), sent.getData() + sent.getCount()), kinds) << c.what;
        EXPECT_TRUE(m_manager->isUploadActive()) << c.what;
        filterAnswers(filter);
        EXPECT_EQ(answers(), c.answers) << c.what;
        const std::vector<uint32_t> started =
            c.answers.empty() ? std::vector<uint32_t>{Client::UGCTaskCreateUgcid} : std::vector<uint32_t>{};
        EXPECT_EQ(m_client.startedTypes(), started) << c.what;
        // The next case starts afresh: a running content-id request ends with a failure.
        if (!started.empty()) {
            finish(3, 0);
            EXPECT_EQ(answers(), std::vector<std::string>{"(false, 5, 0)"}) << c.what;
        }
        m_client.m_started.clear();
        EXPECT_FALSE(m_manager->isUploadActive()) << c.what;
    }
}

// A whole upload with the platform's word filter: the content id taken as a signed value, the blob
// set and metadata blob of the created content, the ids in the track data and the loader (a first
// upload its own parent, a re-upload keeping its parent), the editor screenshot up to its limit,
// the re-save with the final ids and its failure.
TEST_F(SharingUploadTest, AnUploadCreatesTheContentAndSavesTheTrackAgainWithItsIds)
{
    struct Case {
        const char* what;
        uint64_t parentBefore;
        uint32_t shot;
        int resave;
        uint64_t parent;
        int32_t shotSent;
        std::string answer;
    };
    constexpr uint64_t kFinalId = 0x1234;
    const std::vector<Case> cases = {
        {"first upload", 0, 29996, 0, kFinalId, 29996, "(true, 0, 0)"},
        {"re-upload", 777, 29997, 0, 777, 0, "(true, 0, 0)"},
        {"re-save fails", 0, 0, 5, kFinalId, 0, "(false, 3, 0)"},
    };
    for (const Case& c : cases) {
        m_manager->m_parentBefore = c.parentBefore;
        m_manager->m_loaderIds.clear();
        m_manager->m_resaves.clear();
        m_manager->m_resaveResult = c.resave;
        m_manager->m_editorShot.assign(c.shot, 0x33);
        if (c.shot != 0)
            std::memcpy(m_manager->m_editorShot.data(), &c.shot, 4);
        m_client.m_started.clear();
        upload("Cliffs", 2);
        filterAnswers(m_stubFilter);
        ASSERT_EQ(m_client.startedTypes(), std::vector<uint32_t>{Client::UGCTaskCreateUgcid}) << c.what;
        EXPECT_TRUE(answers().empty()) << c.what;

        // A content id with bit 31 set becomes an online id with the upper half all ones.
        finish(0, 0x80000005u);
        constexpr uint64_t kAskedId = 0xFFFFFFFF80000005ull;
        ASSERT_EQ(m_client.m_started.size(), 2u) << c.what;
        const UploadClient::Started& created = m_client.m_started[1];
        EXPECT_EQ(created.type, Client::UGCTaskCreateContent) << c.what;
        EXPECT_EQ(created.id, kAskedId) << c.what;
        const Pallastre::PalUGCDownloadedMetaData& record = *created.metadata;
        EXPECT_STREQ(record.name.getData(), "Cliffs") << c.what;
        EXPECT_STREQ(record.secondName.getData(), "Cliffs") << c.what;
        EXPECT_EQ(record.flags, SharingManager::encodeTrackFlags(2, 3, 1, 0, true)) << c.what;
        EXPECT_EQ(record.tags[0], 257 + 3) << c.what;
        EXPECT_EQ(record.tags[1], 257 + 19) << c.what;
        EXPECT_EQ(record.tags[2], 0) << c.what;
        EXPECT_EQ(record.scoreFormats, 0x1122334455ull) << c.what;
        // The metadata blob: bikes 0 and 3, version 4, the description counted, the score formats.
        ASSERT_EQ(record.metadataBlobSize, 5 + 14) << c.what;
        const std::vector<uint8_t> blob(record.metadataBlobBuffer, record.metadataBlobBuffer + 19);
        const std::vector<uint8_t> expectedBlob = {0x09, 4,    5,    0,    0,    0,    'J', 'u', 'm', 'p',
                                                   's',  0x55, 0x44, 0x33, 0x22, 0x11, 0,   0,   0};
        EXPECT_EQ(blob, expectedBlob) << c.what;
        const Pallastre::UGCBlobSet& blobs = *created.blobs;
        EXPECT_EQ(blobs.count, 3) << c.what;
        EXPECT_EQ(blobs.blobs[0], m_manager->m_track.data()) << c.what;
        EXPECT_EQ(blobs.sizes[0], 600) << c.what;
        EXPECT_EQ(blobs.sizes[1], 0) << c.what;
        EXPECT_EQ(blobs.sizes[2], c.shotSent) << c.what;
        kz::ByteReader header(m_manager->m_track.data(), 40);
        header.skip(9);
        EXPECT_EQ(header.u64(), kMe) << c.what;
        EXPECT_EQ(header.u32(), 0x0A0B0C0Du) << c.what;
        EXPECT_EQ(header.u64(), kAskedId) << c.what;
        EXPECT_EQ(header.u64(), c.parentBefore != 0 ? c.parentBefore : kAskedId) << c.what;
        EXPECT_EQ(m_manager->m_save.metadata.onlineId, kAskedId) << c.what;

        finish(0, kFinalId);
        EXPECT_EQ(answers(), std::vector<std::string>{c.answer}) << c.what;
        EXPECT_EQ(m_manager->m_resaves, std::vector<std::string>{"12 Cliffs"}) << c.what;
        // The re-saved track carries the final online id and its parent.
        EXPECT_EQ(kz::ByteReader(m_manager->m_track.data() + 21, 8).u64(), kFinalId) << c.what;
        EXPECT_EQ(kz::ByteReader(m_manager->m_track.data() + 29, 8).u64(), c.parent) << c.what;
        EXPECT_EQ(m_manager->m_loaderIds.back(), std::make_pair(kFinalId, c.parent)) << c.what;
        const UserTrackSaveInfo& save = m_manager->m_resaved;
        const TrackMetadata& metadata = save.metadata;
        EXPECT_EQ(metadata.onlineId, kFinalId) << c.what;
        EXPECT_EQ(metadata.leaderboardId, kFinalId) << c.what;
        EXPECT_EQ(metadata.creatorId, kMe) << c.what;
        EXPECT_EQ(metadata.type, 2) << c.what;
        EXPECT_EQ(metadata.difficulty, 3) << c.what;
        EXPECT_EQ(metadata.worldId, 1) << c.what;
        EXPECT_EQ(metadata.allowedBikes, 0x09) << c.what;
        EXPECT_EQ(metadata.multiController, 1) << c.what;
        EXPECT_EQ(metadata.medalLimits[4][1], 44) << c.what;
        EXPECT_EQ(metadata.tags[1], 19) << c.what;
        EXPECT_EQ(metadata.tags[2], -1) << c.what;
        EXPECT_STREQ(metadata.description, "Jumps") << c.what;
        EXPECT_NE(metadata.createdDate, 0u) << c.what;
        EXPECT_EQ(save.creationTime, 0x0A0B0C0Du) << c.what;
        EXPECT_EQ(save.replayLength, 4u) << c.what;
        EXPECT_EQ(save.thumbnailLength, static_cast<uint32_t>(c.shotSent)) << c.what;
        EXPECT_FALSE(m_manager->isUploadActive()) << c.what;
    }
}

// A cancel ends the upload silently at each stage; a cancel while nothing waits is cleared by the
// next upload, which runs; while an upload runs another upload answers (false, 5, 0) and a download
// error 4.
TEST_F(SharingUploadTest, CancelsEndEachStageSilentlyAndOneTransferRunsAtATime)
{
    for (int stage = 0; stage < 3; ++stage) {
        m_client.m_started.clear();
        upload();
        if (stage == 0) {
            upload();
            m_manager->downloadTrack(0x55);
            const std::vector<std::string> lines = heard();
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "row6 MenuManager.execute.userTrackDownloadCompleted(false, 0, 4)"),
                      lines.end());
            int answered = 0;
            for (const std::string& line : lines)
                answered += line.find(kAnswer + "(false, 5, 0)") != std::string::npos ? 1 : 0;
            EXPECT_EQ(answered, 1);
        }
        if (stage >= 1)
            filterAnswers(m_stubFilter);
        if (stage >= 2)
            finish(0, 41);
        m_manager->cancelUpload();
        // While the stage waits, a new upload is refused.
        upload();
        EXPECT_EQ(answers(), std::vector<std::string>{"(false, 5, 0)"}) << stage;
        if (stage == 0)
            filterAnswers(m_stubFilter);
        else
            finish(0, 42);
        EXPECT_TRUE(answers().empty()) << stage;
        EXPECT_FALSE(m_manager->isUploadCancelled()) << stage;
        EXPECT_FALSE(m_manager->isUploadActive()) << stage;
        EXPECT_EQ(m_client.m_started.size(), static_cast<size_t>(stage)) << stage;
        EXPECT_TRUE(m_manager->m_resaves.empty()) << stage;
    }
    // A cancel with nothing waiting.
    m_manager->cancelUpload();
    upload();
    filterAnswers(m_stubFilter);
    EXPECT_EQ(m_client.startedTypes().back(), Client::UGCTaskCreateUgcid);
    EXPECT_FALSE(m_manager->isUploadCancelled());
}

} // namespace
} // namespace sharing_upload_test
