// The generic statistics queues on their own: the query engine, the writer and the storage run
// their rings in order, cancel, refuse when full, and a by-players query waits for the friend list
// and then gives up.

#include "tests/kz/online/stats/StatsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/kzStatsQueryEngine.h"

#include <gtest/gtest.h>

namespace statstest {
namespace {

using kz::online::OnlineStorage;
using kz::online::StatsQuery;
using kz::online::StatsQueryEngine;
using kz::online::StatsWriter;
using Strings = std::vector<std::string>;

// The same boards serve all queries in these tests; they check the order and the events, not what
// is asked for.
constexpr uint32_t kBoards[StatsQuery::kParamCount] = {1, 0, 0, 0, 0};

class StatsQueryEngineTest : public ::testing::Test {
protected:
    // Queues a query for player id 1 and returns the engine's id for it. Ids start at 1 in each
    // test's new engine, which the expected event strings rely on.
    uint32_t queue(uint32_t type = StatsQuery::TypeLeaderboardByRank)
    {
        return m_engine.queueQuery(type, 1, kBoards, 0, &m_listener, 0, 100);
    }
    // The time only matters to a query that waits for the friend list, so the other tests leave it
    // at 0.
    void tick(uint32_t now = 0) { m_engine.update(now); }

    zvtest::LogCapture m_log;
    StatsQueryEngine m_engine;
    RecordingQueryListener m_listener;
};

TEST_F(StatsQueryEngineTest, QueriesRunInOrderOneAtATimeAndEachListenerHearsOnce)
{
    EXPECT_EQ(queue(), 1u);
    EXPECT_EQ(queue(), 2u);
    EXPECT_EQ(queue(), 3u);
    // The first tick only starts query 1; its completion is reported by a later tick, so the
    // listener has heard nothing yet.
    tick();
    EXPECT_EQ(m_engine.getCurrentQuery().id, 1u);
    EXPECT_TRUE(m_listener.m_events.empty());
    // A completion and the next start happen in the same tick.
    tick();
    EXPECT_EQ(m_listener.m_events, Strings({"completed 1"}));
    EXPECT_EQ(m_engine.getCurrentQuery().id, 2u);
    // Of these three ticks the first completes 2 and starts 3, the second completes 3, and the
    // third finds an empty ring, which must add no event.
    tick();
    tick();
    tick();
    EXPECT_EQ(m_listener.m_events, Strings({"completed 1", "completed 2", "completed 3"}));
    EXPECT_EQ(m_listener.m_lastResults, nullptr);
    EXPECT_EQ(m_engine.getCurrentQuery().id, 0u);
}

TEST_F(StatsQueryEngineTest, CancelRemovesAQueuedQuerySilentlyAndTellsTheCurrentOne)
{
    queue();
    queue();
    queue();
    tick();
    m_engine.cancelQuery(2);
    // An id that is not in the ring is ignored: the count of 1 below comes from removing query 2
    // alone, leaving 3.
    m_engine.cancelQuery(99);
    EXPECT_TRUE(m_listener.m_events.empty());
    EXPECT_EQ(m_engine.getQueuedCount(), 1u);
    m_engine.cancelQuery(1);
    EXPECT_EQ(m_listener.m_events, Strings({"cancelled 1"}));
    // Two ticks are needed after the cancel: one to start query 3, the next to complete it.
    tick();
    tick();
    EXPECT_EQ(m_listener.m_events, Strings({"cancelled 1", "completed 3"}));
}

TEST_F(StatsQueryEngineTest, AFullRingRefusesTheEleventhQuery)
{
    for (uint32_t i = 1; i <= StatsQueryEngine::kRingSize; ++i)
        EXPECT_EQ(queue(), i);
    // Ids 1 to 10 fill the ring since no tick has started any of them. The refused call returns
    // kRefused and leaves the count as it was.
    EXPECT_EQ(queue(), StatsQueryEngine::kRefused);
    EXPECT_EQ(m_engine.getQueuedCount(), StatsQueryEngine::kRingSize);
    EXPECT_NE(m_log.finish().find("Query refused: 10 queries are queued"), std::string::npos);
    // The queued ones are untouched and run; the refused one is never heard of.
    for (uint32_t i = 0; i <= StatsQueryEngine::kRingSize; ++i)
        tick();
    // The loop above makes eleven ticks: the first starts query 1 and the other ten each complete
    // one, so exactly 10 events arrive.
    EXPECT_EQ(m_listener.m_events.size(), StatsQueryEngine::kRingSize);
    EXPECT_EQ(m_listener.m_events.back(), "completed 10");
}

TEST_F(StatsQueryEngineTest, AByPlayersQueryWaitsForTheFriendListAndBlocksTheQueue)
{
    TestFriends friends;
    queue(StatsQuery::TypeLeaderboardByPlayers);
    queue();
    tick(0);
    tick(100);
    // Each tick that finds the list not ready asks for a refresh again, hence two refreshes for
    // two ticks.
    EXPECT_EQ(friends.m_refreshes.size(), 2u);
    EXPECT_EQ(m_engine.getCurrentQuery().id, 0u);
    // The by-rank query needs no friends but still waits, because the head of the ring is never
    // overtaken.
    EXPECT_EQ(m_engine.getQueuedCount(), 2u);
    friends.m_ready = true;
    tick(200);
    // The tick that finds the list ready starts query 1. The tick at 300 completes it and starts
    // query 2, which the one at 400 completes.
    EXPECT_EQ(m_engine.getCurrentQuery().id, 1u);
    tick(300);
    tick(400);
    EXPECT_EQ(m_listener.m_events, Strings({"completed 1", "completed 2"}));
}

TEST_F(StatsQueryEngineTest, AByPlayersQueryFailsWhenTheFriendListIsNotReadyAfterThirtySeconds)
{
    TestFriends friends;
    queue(StatsQuery::TypeLeaderboardByPlayers);
    queue();
    // The wait is counted from the first tick that sees the query, here 1000, and not from time 0.
    tick(1000);
    // One unit short of the limit the query must still be waiting; the tick at exactly 1000 +
    // kFriendWaitMs fails it, so the limit itself counts as expired.
    tick(1000 + StatsQueryEngine::kFriendWaitMs - 1);
    EXPECT_TRUE(m_listener.m_events.empty());
    tick(1000 + StatsQueryEngine::kFriendWaitMs);
    EXPECT_EQ(m_listener.m_events, Strings({"failed 1"}));
    EXPECT_NE(m_log.finish().find("the friend list is not ready"), std::string::npos);
    // The queue moves on.
    tick(40000);
    tick(40001);
    EXPECT_EQ(m_listener.m_events, Strings({"failed 1", "completed 2"}));
}

// The default player collection: the player, then each friend for a by-players query.
class NoBoards : public kz::online::StatsDBMapping {
public:
    // Left empty because the test calls only collectPlayers, which is inherited unchanged.
    int32_t fillQuerySpecs(const StatsQuery&, kz::online::QuerySpecs**) override { return 0; }
    void fillWriteProperties(const kz::online::StatsEntry&, kz::online::StatsWriteProperties&) override {}
};

TEST(StatsDBMappingTest, CollectsThePlayerAndHisFriendsByQueryType)
{
    TestFriends friends;
    friends.m_friends = {7, 8};
    NoBoards mapping;
    struct Case {
        uint32_t type;
        // Kept apart from the player list because the two can differ: a by-rank query returns 1
        // although no player is expected for it, and the unknown type 9 returns 0.
        int32_t count;
        std::vector<uint64_t> players;
    };
    const Case cases[] = {
        {StatsQuery::TypeStatboard, 1, {42}},
        {StatsQuery::TypeLeaderboardNearPlayer, 1, {42}},
        {StatsQuery::TypeLeaderboardByPlayers, 3, {42, 7, 8}},
        {StatsQuery::TypeLeaderboardByRank, 1, {}},
        {9, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        StatsQuery query;
        query.type = c.type;
        query.playerId = 42;
        // Four slots leave room beyond the largest case, the player and two friends.
        std::vector<uint64_t> out(4, 0);
        EXPECT_EQ(mapping.collectPlayers(query, out.data()), c.count);
        // Cut to the expected length before comparing, so {42, 7, 8, 0} is checked as {42, 7, 8}.
        out.resize(c.players.size());
        EXPECT_EQ(out, c.players);
    }
}

class StatsWriterTest : public ::testing::Test {
protected:
    zvtest::LogCapture m_log;
    StatsWriter m_writer;
    RecordingWriteListener m_listener;
    int m_value = 0;
};

TEST_F(StatsWriterTest, OperationsRunInCommitOrderAndStaleIdsQueueNothing)
{
    const uint32_t first = m_writer.beginWrite(5, 1);
    EXPECT_TRUE(m_writer.addStatEntry(first, 1, &m_value, 0));
    EXPECT_TRUE(m_writer.commitWrite(first, &m_listener));
    const uint32_t second = m_writer.beginWrite(5, 1);
    EXPECT_GT(second, first);
    // The first operation is already committed and the second is under construction, so its id no
    // longer accepts entries.
    EXPECT_FALSE(m_writer.addStatEntry(first, 1, &m_value, 0));
    // A stale id discards the operation under construction.
    EXPECT_FALSE(m_writer.commitWrite(first, &m_listener));
    // Fails although this id was current a moment ago: the stale commit just above has thrown the
    // operation away. Only the first one remains queued.
    EXPECT_FALSE(m_writer.commitWrite(second, &m_listener));
    EXPECT_EQ(m_writer.getQueuedCount(), 1u);
    m_writer.update();
    EXPECT_EQ(m_writer.getCurrentOperation().id, first);
    EXPECT_TRUE(m_writer.isBusy());
    // The generic writer has nothing to send, so an operation started by one update is finished by
    // the next.
    m_writer.update();
    EXPECT_FALSE(m_writer.isBusy());
}

// A flush moves the committed writes on without the component's tick and leaves the one being
// built alone: it can still be completed and committed.
TEST_F(StatsWriterTest, AFlushMovesTheQueueOnAndKeepsTheWriteBeingBuilt)
{
    uint32_t committed[2] = {};
    for (uint32_t& id : committed) {
        id = m_writer.beginWrite(5, 1);
        EXPECT_TRUE(m_writer.addStatEntry(id, 1, &m_value, 0));
        EXPECT_TRUE(m_writer.commitWrite(id, &m_listener));
    }
    const uint32_t building = m_writer.beginWrite(5, 1);
    m_writer.flush();
    // The first flush starts the first committed write and leaves the second queued. The write
    // being built counts as neither, so the queue holds 1.
    EXPECT_EQ(m_writer.getCurrentOperation().id, committed[0]);
    EXPECT_EQ(m_writer.getQueuedCount(), 1u);
    EXPECT_TRUE(m_writer.addStatEntry(building, 1, &m_value, 0)) << "the write being built survives a flush";
    m_writer.flush();
    EXPECT_EQ(m_writer.getCurrentOperation().id, committed[1]) << "the finished write gives way to the next";
    // The second flush has emptied the queue, so the count of 1 below is this write alone.
    EXPECT_TRUE(m_writer.commitWrite(building, &m_listener));
    EXPECT_EQ(m_writer.getQueuedCount(), 1u);
    EXPECT_NE(m_log.finish().find("Flushing stats writes (2 queued)"), std::string::npos);
}

TEST_F(StatsWriterTest, FullOperationsAndAFullRingRefuseAndTellTheListener)
{
    const uint32_t id = m_writer.beginWrite(5, 1);
    for (uint32_t i = 0; i < StatsWriter::kMaxEntries; ++i)
        EXPECT_TRUE(m_writer.addStatEntry(id, i, &m_value, 0));
    EXPECT_FALSE(m_writer.addStatEntry(id, 9, &m_value, 0));
    for (uint32_t i = 0; i < StatsWriter::kMaxBlobs; ++i)
        EXPECT_TRUE(m_writer.addBlob(id, i, 0, &m_value, sizeof(m_value)));
    EXPECT_FALSE(m_writer.addBlob(id, 9, 0, &m_value, sizeof(m_value)));
    EXPECT_TRUE(m_writer.commitWrite(id, &m_listener));
    // Committing only queues the operation; none becomes current before an update.
    EXPECT_EQ(m_writer.getCurrentOperation().id, 0u);
    // Starts at 1 because the full operation committed above already takes one place in the ring.
    for (uint32_t i = 1; i < StatsWriter::kRingSize; ++i) {
        const uint32_t more = m_writer.beginWrite(5, 1);
        m_writer.addStatEntry(more, 1, &m_value, 0);
        EXPECT_TRUE(m_writer.commitWrite(more, &m_listener));
    }
    const uint32_t refused = m_writer.beginWrite(5, 1);
    m_writer.addStatEntry(refused, 1, &m_value, 0);
    m_writer.addBlob(refused, 1, 0, &m_value, sizeof(m_value));
    // A full ring does not stop an operation from being built; the refusal comes at the commit,
    // which tells the listener at once about the blob and then the statistics.
    EXPECT_FALSE(m_writer.commitWrite(refused, &m_listener));
    const std::string r = std::to_string(refused);
    EXPECT_EQ(m_listener.m_events, Strings({"blob failed " + r, "stats failed " + r}));
    const std::string log = m_log.finish();
    EXPECT_NE(log.find("Stats entry refused"), std::string::npos);
    EXPECT_NE(log.find("Stats blob refused"), std::string::npos);
    EXPECT_NE(log.find("operations are waiting"), std::string::npos);
}

TEST_F(StatsWriterTest, CancellingAQueuedOperationTellsItsBlobThenItsStatistics)
{
    const uint32_t id = m_writer.beginWrite(5, 1);
    m_writer.addBlob(id, 1, 0, &m_value, sizeof(m_value));
    m_writer.addStatEntry(id, 1, &m_value, 0);
    m_writer.addStatEntry(id, 2, &m_value, 0);
    m_writer.commitWrite(id, &m_listener);
    // No update has run, so the operation is still queued. Unlike a queued query, a cancelled
    // write is reported.
    m_writer.cancelWrite(id);
    const std::string i = std::to_string(id);
    // Two entries were added, but the statistics are reported once for the whole operation, after
    // its blob.
    EXPECT_EQ(m_listener.m_events, Strings({"blob failed " + i, "stats failed " + i}));
    EXPECT_FALSE(m_writer.isBusy());
}

// The generic storage stores nothing; it only runs and refuses its ring.
TEST(OnlineStorageTest, AFullRingRefusesWithStatusFiveAndCancelRemovesSilently)
{
    zvtest::LogCapture log;
    OnlineStorage storage;
    RecordingStorageListener listener;
    OnlineStorage::Request request;
    request.listener = &listener;
    uint32_t ids[OnlineStorage::kRingSize];
    for (uint32_t& id : ids)
        id = storage.queueRead(request);
    // A refused request returns 0 and reports status 5 at once, through the download callback for
    // a read and the upload callback for a write.
    EXPECT_EQ(storage.queueRead(request), 0u);
    storage.queueWrite(request);
    EXPECT_EQ(listener.m_events, Strings({"download failed 5", "upload failed 5"}));
    storage.cancelRequest(ids[1]);
    EXPECT_EQ(storage.getQueuedCount(), OnlineStorage::kRingSize - 1);
    storage.update();
    EXPECT_EQ(storage.getCurrentId(), ids[0]);
    // Ends ids[0] and starts the next request in the same update. With ids[1] removed from the
    // middle of the ring, that is ids[2].
    storage.update();
    EXPECT_EQ(storage.getCurrentId(), ids[2]);
    // Still just the two refusals: neither the cancelled request nor the finished one has produced
    // an event.
    EXPECT_EQ(listener.m_events.size(), 2u);
}

} // namespace
} // namespace statstest
