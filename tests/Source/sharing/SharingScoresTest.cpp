// The player's scores of user tracks: the score cache and the better-score test, the score blob
// (byte for byte as a python writer of the layout makes it) with or without the run's replay, the
// descriptor, the row the blob gives in the boards, the hash test and the achievement for a score on
// another player's track.
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sharingscorestest {
namespace {

using Client = kz::online::ContentSharingClient;

// The client's base completes every operation at once; this records what each carried.
class ScoreClient : public Client {
public:
    // Holds copies, because an operation only points at its blobs and the tests read the bytes
    // after the client's ticks have run.
    struct Sent {
        uint32_t type = 0;
        // The content (the leaderboard of a score).
        uint64_t id = 0;
        uint64_t score = 0;
        uint64_t descriptor = 0;
        std::vector<uint8_t> blob;
    };
    bool isOnline() override { return online; }
    // Records the operation and accepts it. ugcId2 is the id the tests compare: the track for a
    // score query, the leaderboard for a sent score. Only the first blob of a set is kept, and an
    // operation without blobs leaves the recorded blob empty.
    bool initOperation(UGCOperation& operation) override
    {
        Sent sent;
        sent.type = operation.type;
        sent.id = operation.ugcId2;
        sent.score = operation.score;
        sent.descriptor = operation.descriptor;
        if (operation.blobs != nullptr && operation.blobs->count > 0) {
            const auto* bytes = static_cast<const uint8_t*>(operation.blobs->blobs[0]);
            sent.blob.assign(bytes, bytes + operation.blobs->sizes[0]);
        }
        sent_.push_back(sent);
        return true;
    }
    bool online = true;
    std::vector<Sent> sent_;
};

// Replaces what the manager would ask of the running game with plain fields. A test sets run and
// me before it submits, and reads afterwards which achievements were asked for, repeats included.
class ScoreManager : public SharingManager {
public:
    using SharingManager::SharingManager;
    // Copied out whole on each scoreRun call, so a change takes effect with the next submission.
    // Its recording is a bare pointer into the fixture's m_record, which has to stay unchanged
    // until the score is sent.
    ScoreRun run;
    uint64_t me = 0;
    std::vector<int32_t> achievements;

protected:
    void scoreRun(ScoreRun& out) const override { out = run; }
    uint64_t signedInUserId() const override { return me; }
    void unlockAchievement(int32_t index) override { achievements.push_back(index); }
};

// High nibble first and in lower case, so 0xBE becomes "be". This is the form python's bytes.hex()
// prints, which lets the two sides be compared as strings.
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The layout's writer: version, country, then the ghost and the replay flag (version 2) or the flag
// and the skill score (version 3), then the replay container of the record when the flag is set.
std::string pythonBlob(int version, uint32_t country, const std::vector<uint8_t>& ghost, int full, uint64_t skill,
                       const std::vector<uint8_t>& record)
{
    // With the widest numbers the line stays under 100 characters, so snprintf does not cut it.
    char head[160];
    std::snprintf(head, sizeof(head), "version, country, full, skill = %d, %u, %d, %llu\n", version, country, full,
                  static_cast<unsigned long long>(skill));
    // The '<' formats pack without padding, so version and country take 5 bytes. With the 240 byte
    // ghost and the flag, the version 2 container starts at 5 + 240 + 1 = 246. Version 3 ignores
    // the ghost and starts it at 5 + 1 + 8 = 14. The container's own 9 byte header is big-endian,
    // unlike the rest.
    const std::string program = std::string("import struct\n") + head + "ghost = bytes.fromhex('" + hex(ghost) +
                                "')\nrecord = bytes.fromhex('" + hex(record) + "')\n" + R"(
out = struct.pack('<BI', version, country)
out += ghost + struct.pack('<B', full) if version == 2 else struct.pack('<BQ', full, skill)
if full:
    out += struct.pack('>IBI', 0xBE7AFE7A, 1, len(record)) + record
print(out.hex())
)";
    // print ends its line with a newline, which has to go before the text can equal the output of
    // hex().
    std::string text = zvtest::runPython(program);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class SharingScoresTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The client instance is global. The previous one is kept so that TearDown can put it back
        // before m_client is destroyed with the fixture.
        m_previous = Client::getInstance();
        Client::setInstance(&m_client);
        m_titleStorage.downloadFailed(TMSHandler::kCodeNoPackage);
        m_manager = std::make_unique<ScoreManager>(nullptr, &m_titleStorage);
        m_state = std::make_unique<UserContentState>(nullptr, m_manager.get());
        // The state was built with the manager's pointer and the manager now gets the state's, so
        // each refers to the other. Both have to exist before a track is set.
        m_manager->setUserContentState(m_state.get());
        setTrack(kCreator, 0);
        // The 240 bytes all differ, so a shifted or swapped byte shows up. The offsets 245 and 246
        // in the tests follow from this length and must change with it.
        for (int i = 0; i < 240; ++i)
            m_ghost.push_back(static_cast<uint8_t>(i));
        // The low byte of scoreFormats is zero, which leaves room for the country and the replay
        // flag 0x40. Together they give 0x1234500 | 0x40 | 0x11 = 0x1234551.
        m_manager->run.country = 17;
        m_manager->run.scoreFormats = 0x1234500;
    }
    void TearDown() override
    {
        m_manager.reset();
        m_state.reset();
        Client::setInstance(m_previous);
    }
    // The active track's local metadata: its author and hash.
    void setTrack(uint64_t creator, uint64_t hash)
    {
        // State and metadata carry the same running id, 5. The track and its leaderboard have
        // different ids, so a test can tell which of them an operation was given.
        m_state->runningId = 5;
        m_state->onlineId = kTrack;
        m_state->gameMode = 1;
        TrackMetadata metadata;
        metadata.runningId = 5;
        metadata.creatorId = creator;
        metadata.extraId = hash;
        metadata.leaderboardId = kBoard;
        m_state->mergeLocalMetadata(metadata);
    }
    void record(uint32_t size)
    {
        // The buffer is resized before its address is taken, since assign may move it. The pattern
        // i * 7 + 3 wraps at 256 and makes neighbouring bytes differ.
        m_record.assign(size, 0);
        for (uint32_t i = 0; i < size; ++i)
            m_record[i] = static_cast<uint8_t>(i * 7 + 3);
        m_manager->run.recording = m_record.data();
        m_manager->run.recordingSize = size;
    }
    const ScoreClient::Sent* submit(uint64_t score)
    {
        // Dropping earlier operations means that a match found below belongs to this submission.
        // It also ends the life of the pointer the previous call returned.
        m_client.sent_.clear();
        SharingManager::ScoreSubmission submission;
        submission.onlineId = kTrack;
        submission.runningId = 0;
        submission.packedScore = score;
        submission.ghost = m_ghost.data();
        submission.ghostSize = static_cast<uint32_t>(m_ghost.size());
        m_manager->addScore(submission);
        pump();
        // The result points into the client's list and holds until the next submission. Null means
        // that no score was sent, which is how the hashed and offline tests recognise a refusal.
        for (const ScoreClient::Sent& sent : m_client.sent_)
            if (sent.type == Client::UGCTaskAddScore)
                return &sent;
        return nullptr;
    }
    // The client's tick twice: the requests start, then their completions arrive.
    void pump()
    {
        m_client.update();
        m_client.update();
    }
    // Hands a result straight to the manager without going through the client, so a test can
    // choose the answer. For a score query, value is the track and value2 the player's score on
    // it.
    void finish(uint32_t type, uint64_t value = 0, uint64_t value2 = 0)
    {
        Client::UGCResult result;
        result.type = type;
        result.value = value;
        result.value2 = value2;
        m_manager->ugcTaskCompleted(&result);
    }

    static constexpr uint64_t kTrack = 9000;
    static constexpr uint64_t kBoard = 9001;
    static constexpr uint64_t kCreator = 4321;
    zvtest::LogCapture m_log;
    Client* m_previous = nullptr;
    ScoreClient m_client;
    TMSHandler m_titleStorage;
    std::unique_ptr<ScoreManager> m_manager;
    std::unique_ptr<UserContentState> m_state;
    std::vector<uint8_t> m_ghost;
    std::vector<uint8_t> m_record;
};

TEST_F(SharingScoresTest, TheScoreCacheAndTheBetterScoreTest)
{
    // Nothing known: every non-zero score is better, and the back end is asked.
    EXPECT_FALSE(m_manager->isBetterThanCachedScore(kTrack, 0));
    EXPECT_TRUE(m_manager->isBetterThanCachedScore(kTrack, 1));
    m_manager->requestMyScore(kTrack);
    pump();
    ASSERT_EQ(1u, m_client.sent_.size());
    EXPECT_EQ(Client::UGCTaskGetScore, m_client.sent_[0].type);
    EXPECT_EQ(kTrack, m_client.sent_[0].id);

    finish(Client::UGCTaskGetScore, kTrack, 500);
    m_client.sent_.clear();
    m_manager->requestMyScore(kTrack);
    pump();
    EXPECT_TRUE(m_client.sent_.empty()) << "a cached score starts no request";
    // The comparison is strict, so an equal score of 500 is not better. The largest value would be
    // -1 if the scores were compared as signed numbers.
    const struct {
        uint64_t score;
        bool better;
    } cases[] = {{499, false}, {500, false}, {501, true}, {0xffffffffffffffffull, true}};
    for (const auto& test : cases)
        EXPECT_EQ(test.better, m_manager->isBetterThanCachedScore(kTrack, test.score)) << test.score;
    // Another track is unknown.
    EXPECT_TRUE(m_manager->isBetterThanCachedScore(kTrack + 1, 1));

    // A sent score replaces the cached one.
    ASSERT_NE(nullptr, submit(700));
    EXPECT_FALSE(m_manager->isBetterThanCachedScore(kTrack, 700));
    EXPECT_TRUE(m_manager->isBetterThanCachedScore(kTrack, 701));
}

TEST_F(SharingScoresTest, BlobsOfBothVersionsAreThePythonWritersBytes)
{
    record(300);
    const ScoreClient::Sent* sent = submit(0xabcdef00);
    ASSERT_NE(nullptr, sent);
    EXPECT_EQ(kBoard, sent->id) << "the track's leaderboard";
    EXPECT_EQ(0xabcdef00u, sent->score);
    // The flag 0x40 is present because the container of 9 + 300 bytes is small enough to travel
    // with the score.
    EXPECT_EQ(0x1234500u | 0x40u | 17u, sent->descriptor);
    EXPECT_EQ(pythonBlob(2, 17, m_ghost, 1, 0, m_record), hex(sent->blob));
    EXPECT_EQ(0xBE, sent->blob[246]) << "the replay container follows the ghost and the flag";
    EXPECT_EQ(0x7A, sent->blob[247]);

    // A skill game switches the blob to version 3, which has the skill score in place of the
    // ghost. The recording set above is still in use.
    m_manager->run.skillGame = true;
    // Eight different bytes reveal the byte order: little-endian puts 08 at offset 6 and 01 at
    // offset 13.
    m_manager->run.skillScore = 0x0102030405060708ull;
    sent = submit(0xabcdef01);
    ASSERT_NE(nullptr, sent);
    EXPECT_EQ(pythonBlob(3, 17, {}, 1, 0x0102030405060708ull, m_record), hex(sent->blob));
    // The container starts at 14 here, so its first four bytes BE 7A FE 7A lie at 14 to 17.
    EXPECT_EQ(0xFE, sent->blob[16]);
    EXPECT_EQ(0x7A, sent->blob[17]);
}

TEST_F(SharingScoresTest, TheReplayGoesWithTheScoreBelow10000BytesOrOnAMultiControllerTrack)
{
    // Containers of 9 + record bytes.
    const struct {
        // The limit applies to the container: 9 + 9990 = 9999 bytes still go along, 9 + 9991 =
        // 10000 do not. A multi-controller track lifts that limit, but not the one of the transfer
        // buffer.
        uint32_t record;
        bool multiController;
        bool full;
    } cases[] = {
        {9990, false, true},
        {9991, false, false},
        {9991, true, true},
        // An empty recording still has its container.
        {0, false, true},
        // Too big for the transfer buffer: the score goes without the replay.
        {SharingManager::kTransferBufferSize, true, false},
    };
    for (const auto& test : cases) {
        record(test.record);
        m_manager->run.multiController = test.multiController;
        // The same 1000 is sent in every round, although it is cached after the first. Submitting
        // does not depend on the better-score test, which is left to the caller.
        const ScoreClient::Sent* sent = submit(1000);
        ASSERT_NE(nullptr, sent) << test.record;
        EXPECT_EQ(test.full, (sent->descriptor & 0x40) != 0) << test.record << " " << test.multiController;
        EXPECT_EQ(test.full ? 1 : 0, sent->blob[245]) << test.record;
        // The fixed part is 246 bytes. An empty recording gives 246 + 9 = 255, and one of 9990
        // bytes gives 10245.
        EXPECT_EQ(246u + (test.full ? 9 + test.record : 0), sent->blob.size()) << test.record;
    }
}

TEST_F(SharingScoresTest, AHashedTrackSendsNothingButTakesTheCreator)
{
    // A non-zero hash is what stops the score. The creator differs from the one SetUp used, so 77
    // can only come from this track.
    setTrack(77, 1);
    EXPECT_EQ(nullptr, submit(1000));
    EXPECT_TRUE(m_client.sent_.empty());
    EXPECT_EQ(77u, m_manager->getScoreCreatorId());
    EXPECT_TRUE(m_manager->isBetterThanCachedScore(kTrack, 1000)) << "not cached either";

    // Offline: nothing is built or sent.
    setTrack(kCreator, 0);
    // The track is unhashed again by now, so being offline is the only reason left for sending
    // nothing.
    m_client.online = false;
    EXPECT_EQ(nullptr, submit(1000));
    EXPECT_TRUE(m_client.sent_.empty());
}

TEST_F(SharingScoresTest, TheRowOfTheBlobReachesTheBoards)
{
    record(100);
    ASSERT_NE(nullptr, submit(64 * 900));
    UserTrackLeaderboards& boards = m_manager->getLeaderboards();
    ASSERT_EQ(1, boards.getGlobalCount());
    const UserTrackLeaderboardEntry& row = boards.getGlobalBoard()[0];
    EXPECT_EQ(64u * 900, row.score);
    EXPECT_EQ(0x1234500u | 0x40u | 17u, row.descriptor);
    EXPECT_EQ(240u, row.ghost.size()) << "the ghost read back from the blob";
    // The stored replay keeps the container's header: 9 + 100 = 109.
    EXPECT_EQ(109u, row.replay.size()) << "and the replay container";
    EXPECT_EQ(1, row.hasFullReplay);
}

TEST_F(SharingScoresTest, CommunitySpiritForEveryScoreOnAnotherPlayersTrackOnly)
{
    // Two submissions per case show that the unlock is requested each time, not just once. The
    // player's own track gives none, and neither does a user id of 0.
    const struct {
        uint64_t me;
        uint64_t creator;
        std::vector<int32_t> achievements;
    } cases[] = {{kCreator + 1, kCreator, {5, 5}}, {kCreator, kCreator, {}}, {0, kCreator, {}}};
    for (const auto& test : cases) {
        // The manager is shared by the cases, so the two unlocks of the first would otherwise be
        // counted in the next.
        m_manager->achievements.clear();
        m_manager->me = test.me;
        setTrack(test.creator, 0);
        // Each submission's completion arrives in the client's tick.
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(nullptr, submit(1000 + i));
        EXPECT_EQ(test.achievements, m_manager->achievements) << test.me;
    }
}

} // namespace
} // namespace sharingscorestest
