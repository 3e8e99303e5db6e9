// The statistics component logged in to both roles of the loopback back end: queries, writes and
// storage requests reach the back end's player-statistics (55), user-storage (53) and title-storage
// (51) protocols, whose answers are scripted from the independent wire check, and the data moves
// through the HTTP peer. What the back end received is decoded by the same wire check.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/kz/online/stats/StatsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/kzQuerySpecs.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/online/stats/kzStatsWriteProperties.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/online/stats/gmvclient/kzGMVStorage.h"
#include "kz/online/stats/gmvclient/kzGMVTitleStorageService.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Services/ZorvanPC/TMS/TMSPackageDDL.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace statstest {
namespace {

using kz::online::GMVPlayerStatsService;
using kz::online::GMVStorage;
using kz::online::GMVTitleStorageService;
using kz::online::GMVUserStorageService;
using kz::online::OnlineStorage;
using kz::online::StatsClient;
using kz::online::StatsQuery;
using kz::online::StatsQueryEngine;
using gmservicetest::Member;
using gmservicetest::SameJson;
using Strings = std::vector<std::string>;

// The game's mapping as a test writes it: one board per parameter with stat 7, the query's player,
// and for a written entry its board with the entry's integer and a value that is not a number.
class TestMapping : public kz::online::StatsDBMapping {
public:
    // Stops at the first zero parameter and returns how many specs it filled. For kBoard9, {9, 0,
    // 0, 0, 0}, only specs[0] is touched: board 9 with reset frequency 1 and stat 7, the very
    // query that kBoard9Query expects on the wire.
    int32_t fillQuerySpecs(const StatsQuery& query, kz::online::QuerySpecs** specs) override
    {
        int32_t added = 0;
        for (uint32_t i = 0; i < StatsQuery::kParamCount && query.params[i] != 0; ++i, ++added) {
            specs[i]->addBoard(query.params[i], 1);
            specs[i]->addStat(7);
        }
        return added;
    }
    // The player list belongs to the service singleton and outlives a query, so it is cleared
    // before the one player goes in; otherwise players of an earlier query would be sent again.
    // The id is narrowed to 32 bits, and 1234 arrives as [[1234]] in the by-players request.
    int32_t fillQueryPlayers(const StatsQuery& query) override
    {
        auto& players = GMVPlayerStatsService::getInstance()->getPlayers();
        players.clear();
        players.push_back(static_cast<uint32_t>(query.playerId));
        return 1;
    }
    // Reads the entry's data as an int32_t, so every statistic written through this mapping must
    // point at one. An entry of 5 leaves as int64 5 under id 1, while the NaN under id 2 lets the
    // write test check that it is sent as double 0.0.
    void fillWriteProperties(const kz::online::StatsEntry& entry, kz::online::StatsWriteProperties& properties) override
    {
        properties.setLeaderboardId(entry.boardId);
        properties.setData(1, *static_cast<const int32_t*>(entry.data));
        properties.setData(2, std::numeric_limits<double>::quiet_NaN());
    }
};

// Each test gets a component that is already logged in. The profile manager and the mapping are
// fixture members handed over by address, so they have to outlive the component that TearDown
// deletes.
class StatsLoopbackTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // The order matters: the system and its profile manager exist before the component is
    // initialised, the mapping is set before any query can run, and the component only learns of
    // the log-in once the credentials have come back from the back end.
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        // The result is dropped on purpose: requests recorded before this test must not show up in
        // its own counts of PUTs and GETs.
        gmtest::TakePeerRequests();
        Vexmar::HTTPModule::Install();
        kz::system::System::createInstance();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        m_profiles.setProfileOnline();
        m_stats = static_cast<StatsClient*>(StatsClient::getOrCreate());
        m_stats->init();
        m_stats->setMapping(&m_mapping);
        Vexmar::CallContext context;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse", Vexmar::String("127.0.0.1"),
                                       m_backend.m_uiPort, &m_pCredentials, nullptr));
        // The call context is a local of SetUp, so the log-in is pumped to its end here and its
        // state checked before the credentials are passed on.
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_stats->loginCompleted(m_pCredentials);
    }
    // The component goes first, while the system and the profile manager still stand. The pointer
    // to the fixture's profile manager is then taken back before the system is destroyed, so the
    // system never holds it past the member's life.
    void TearDown() override
    {
        delete m_stats;
        kz::system::System::getInstance()->m_profileManager = nullptr;
        kz::system::System::destroyInstance();
    }

    // Rounds of the back end's client and of the component's tick until done answers true.
    bool Run(const std::function<bool()>& done, int iRounds = 3000)
    {
        // The condition is tested before each round, so one that already holds costs no tick. The
        // back end is pumped ahead of the tick, which lets the component see an answer in the
        // round it arrived. All 3000 rounds together move the component's clock on by 30000.
        for (int i = 0; i < iRounds; ++i) {
            if (done())
                return true;
            Pump(1);
            m_now += 10;
            m_stats->tick(m_now);
        }
        // Asked once more, because the last round may be the one that made the condition true.
        return done();
    }
    void Ticks(int iCount)
    {
        for (int i = 0; i < iCount; ++i) {
            Pump(1);
            m_now += 10;
            m_stats->tick(m_now);
        }
    }
    // Builds the JSON location that the upload and download answers carry, split into protocol,
    // host and path. With it the back end's answer sends the component's transfer to the HTTP
    // peer.
    std::string Where(const std::string& path) const
    {
        return R"({"m_protocol": "http://", "m_host": ")" + gmtest::PeerHost() + R"(", "m_path": ")" + path + R"("})";
    }
    // The user storage's search answers the contents given (JSON list).
    void ScriptSearch(const std::string& contents)
    {
        // What the list holds decides how an upload goes on: with "[]" it creates new content,
        // with Content(77) it replaces content 77. For a download the found content is the one
        // fetched.
        ScriptAnswer(53, 2, R"({"outs": [)" + contents + ", 0]}");
    }
    // The type 2147483649 is 0x80000001, the same type the ring test passes to downloadContent,
    // and 1234 is the owner that SlotRequest uses.
    static std::string Content(uint64_t contentId)
    {
        return R"({"m_key": {"m_typeID": 2147483649, "m_contentID": )" + std::to_string(contentId) +
               R"(}, "m_pid": 1234, "m_properties": []})";
    }
    // The upload's two calls answered, its data accepted by the HTTP peer with the status given.
    void ScriptUpload(int iHttpStatus, uint64_t contentId)
    {
        // Both protocol calls are answered with success whatever the status, so a status such as
        // 500 makes only the transfer between them fail.
        gmtest::ScriptPeer("/upload", iHttpStatus);
        ScriptAnswer(53, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, []]})");
        ScriptAnswer(53, 7, R"({"outs": [{"m_typeID": 2147483649, "m_contentID": )" + std::to_string(contentId) + "}]}");
    }
    // Leaves data and size to the caller, since they mean the source for a write and the
    // destination with its capacity for a read. The storage kind also stays at its default unless
    // the caller changes it, as the title tests do.
    OnlineStorage::Request SlotRequest(uint16_t slot, RecordingStorageListener* listener)
    {
        OnlineStorage::Request request;
        request.ownerId = 1234;
        request.contentSlot = slot;
        request.listener = listener;
        return request;
    }
    // The search resumes one character after each hit, so overlapping matches would count too; the
    // method strings looked for here cannot overlap.
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    kz::system::GMVProfileManager m_profiles;
    TestMapping m_mapping;
    StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_pCredentials = nullptr;
    // The component's clock, moved on by 10 per round and never reset within a test, so time only
    // runs forward for the component.
    uint32_t m_now = 1000;
};

// The zero after 9 ends the list for TestMapping, so a query with these parameters asks for
// exactly one board.
constexpr uint32_t kBoard9[StatsQuery::kParamCount] = {9, 0, 0, 0, 0};
// The wire form of what TestMapping makes out of kBoard9; the two must be changed together.
const std::string kBoard9Query = R"({"m_boardID": 9, "m_contextID": 0, "m_resetFrequency": 1, "m_statIDs": [7]})";

TEST_F(StatsLoopbackTest, QueriesRunOneAtATimeInOrderAndTheirRowsStayInTheService)
{
    // This one scripted answer serves all three by-rank reads. The by-players read is another
    // method and stays unscripted, which is what makes the fourth query fail.
    ScriptAnswer(55, 4,
                 R"({"outs": [[{"m_boardID": 9, "m_contextID": 0, "m_resetFrequency": 1, "m_leaderboardTotalPlayerCount": 3,)"
                 R"( "m_playerRanks": []}]]})");
    RecordingQueryListener listener;
    StatsQueryEngine* engine = m_stats->getQueryEngine();
    // By rank: the low word of the player id is the starting rank; at most 100 rows are asked for.
    for (uint32_t rank : {1u, 11u, 21u})
        engine->queueQuery(StatsQuery::TypeLeaderboardByRank, rank, kBoard9, 0, &listener, 0, 250);
    // Near the player with mode 2: a by-players read, which the back end refuses (unscripted).
    const uint32_t near = engine->queueQuery(StatsQuery::TypeLeaderboardNearPlayer, 1234, kBoard9, 0, &listener, 2, 10);
    // Ids count up from 1 in a new engine, so after three by-rank queries the fourth call returns
    // 4. The event strings below rely on this numbering.
    EXPECT_EQ(near, 4u);
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 4; }));
    EXPECT_EQ(listener.m_events, Strings({"completed 1", "completed 2", "completed 3", "failed 4"}));
    // Requests are taken in the order they reached the back end, so ranks 1, 11 and 21 in turn
    // show that the queries kept their order. The 250 rows asked for have become 100 in the second
    // argument.
    for (uint32_t rank : {1u, 11u, 21u})
        EXPECT_TRUE(SameJson(NextRequestArgs(55), "[" + std::to_string(rank) + ", 100, [" + kBoard9Query + "]]"));
    const std::string byPlayers = NextRequest(55);
    EXPECT_EQ(Member(byPlayers, "name"), "\"ReadLeaderboardsByPlayers\"");
    EXPECT_TRUE(SameJson(Member(byPlayers, "args"), "[[1234], [" + kBoard9Query + "]]"));
    // The rows of the last successful read of its kind were emptied by the refused one.
    EXPECT_TRUE(GMVPlayerStatsService::getInstance()->getLeaderboardResults().empty());
}

TEST_F(StatsLoopbackTest, CancellingTheRunningQueryCancelsItsCallAndTheNextOneStarts)
{
    ScriptAnswer(55, 2, R"({"outs": [[]]})");
    RecordingQueryListener listener;
    StatsQueryEngine* engine = m_stats->getQueryEngine();
    const uint32_t first = engine->queueQuery(StatsQuery::TypeStatboard, 1234, kBoard9, 0, &listener, 0, 100);
    const uint32_t second = engine->queueQuery(StatsQuery::TypeStatboard, 1234, kBoard9, 0, &listener, 0, 100);
    const uint32_t third = engine->queueQuery(StatsQuery::TypeStatboard, 1234, kBoard9, 0, &listener, 0, 100);
    // A single tick with no pumping starts the first query but cannot deliver its answer, so its
    // call is sure to be in flight when it is cancelled.
    m_stats->tick(m_now);
    ASSERT_EQ(engine->getCurrentQuery().id, first);
    ASSERT_TRUE(GMVPlayerStatsService::getInstance()->isCallInProgress(GMVPlayerStatsService::CallerQuery));
    // The second query is still waiting, so it leaves the ring without an event. That is why only
    // two events are awaited below for three queries.
    engine->cancelQuery(second);
    engine->cancelQuery(first);
    // The call's context must be cancelled by the time cancelQuery returns, before any further
    // tick or pump.
    EXPECT_EQ(GMVPlayerStatsService::getInstance()->getCallContext(GMVPlayerStatsService::CallerQuery)->GetState(),
              Vexmar::CallContext::CallCancelled);
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 2; }));
    EXPECT_EQ(listener.m_events, Strings({"cancelled 1", "completed " + std::to_string(third)}));
}

TEST_F(StatsLoopbackTest, AWriteUploadsItsBlobThenWritesItsStatisticsOnItsOwnContext)
{
    // Nothing found in the slot means new content, which shows later as content id 0 in the upload
    // request.
    ScriptSearch("[]");
    ScriptUpload(200, 4242);
    ScriptAnswer(55, 1, R"({"outs": []})");
    ScriptAnswer(55, 4, R"({"outs": [[]]})");
    kz::online::StatsWriter* writer = m_stats->getWriter();
    RecordingWriteListener listener;
    const int32_t value = 5;
    const std::string replay = "replay bytes";
    const uint32_t id = writer->beginWrite(1234, 9);
    writer->addStatEntry(id, 9, &value, 0);
    writer->addBlob(id, 3, 0, replay.data(), static_cast<uint32_t>(replay.size()));
    ASSERT_TRUE(writer->commitWrite(id, &listener));
    // A query runs beside the write on the query engine's context.
    RecordingQueryListener queries;
    m_stats->getQueryEngine()->queueQuery(StatsQuery::TypeLeaderboardByRank, 1, kBoard9, 0, &queries, 0, 10);
    // The write and the query run at the same time and may end in either order, so the wait covers
    // both listeners: two events for the write, one for the query.
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 2 && queries.m_events.size() == 1; }));
    const std::string i = std::to_string(id);
    // The blob reports before the statistics although the statistics entry was added first; the
    // order in which parts are added does not set the order in which they run.
    EXPECT_EQ(listener.m_events, Strings({"blob ok " + i, "stats ok " + i}));
    EXPECT_EQ(queries.m_events, Strings({"completed 1"}));
    EXPECT_FALSE(writer->isBusy());

    // The blob: a search of the owner's slot, then the upload of new content with the same
    // properties.
    const std::string slot = R"([{"m_ID": 2, "m_value": {"type": "uint64", "value": 1234}},)"
                             R"( {"m_ID": 100, "m_value": {"type": "int64", "value": 3}}])";
    // The search and the upload carry the same slot properties: the owner 1234 under id 2 and the
    // blob's number 3 under id 100. The result range asks for one content from offset 0, as one
    // hit is enough to choose between creating and replacing.
    EXPECT_TRUE(SameJson(NextRequestArgs(53), R"([{"m_typeID": 2147483649, "m_queryID": 1, "m_resultRange": )"
                                              R"({"m_uiOffset": 0, "m_uiSize": 1}, "m_parameters": )" + slot + "}]"));
    // 12 is the byte count of "replay bytes", and content id 0 stands for new content because the
    // search came back empty.
    EXPECT_TRUE(SameJson(NextRequestArgs(53), "[" + slot + R"(, 12, {"m_typeID": 2147483649, "m_contentID": 0}])"));
    const std::string requests = gmtest::TakePeerRequests();
    // The hex digits are the text "replay bytes" itself, 12 bytes in 24 digits, so the body
    // reached the peer unchanged.
    EXPECT_NE(requests.find(R"("body_hex": "7265706c6179206279746573")"), std::string::npos) << requests;
    // The statistics: the mapping's board and columns, the value that is not a number sent as 0.
    std::string write = NextRequest(55);
    // The query beside the write uses protocol 55 as well, so its request may come before the
    // write's. Other requests are skipped until WriteStats turns up, and an empty string ends the
    // search when none are left.
    while (!write.empty() && Member(write, "name") != "\"WriteStats\"")
        write = NextRequest(55);
    EXPECT_TRUE(SameJson(Member(write, "args"),
                         R"([[{"m_boardID": 9, "m_contextIDs": [], "m_stats": [{"m_ID": 1, "m_value": )"
                         R"({"type": "int64", "value": 5}}, {"m_ID": 2, "m_value": {"type": "double", "value": 0.0}}]}]])"));
}

TEST_F(StatsLoopbackTest, AWriteWithoutStatisticsFailsAndBeforeLogInEveryPartFails)
{
    zvtest::LogCapture log;
    kz::online::StatsWriter* writer = m_stats->getWriter();
    RecordingWriteListener listener;
    const uint32_t empty = writer->beginWrite(1234, 9);
    // Committing an operation with neither entry nor blob is accepted here; the failure is
    // reported when the writer runs it, so the test ticks until the writer is idle.
    writer->commitWrite(empty, &listener);
    ASSERT_TRUE(Run([&] { return !writer->isBusy(); }));
    EXPECT_EQ(listener.m_events, Strings({"stats failed " + std::to_string(empty)}));
    EXPECT_NE(log.finish().find("carries no statistics entry"), std::string::npos);

    // Logged out: the blob and the statistics both fail, in that order.
    m_stats->loginCompleted(nullptr);
    // Drops the event of the first write, so the comparison below sees only the two of the
    // logged-out one.
    listener.m_events.clear();
    const int32_t value = 1;
    const uint32_t id = writer->beginWrite(1234, 9);
    writer->addStatEntry(id, 9, &value, 0);
    writer->addBlob(id, 3, 0, &value, sizeof(value));
    writer->commitWrite(id, &listener);
    ASSERT_TRUE(Run([&] { return !writer->isBusy(); }));
    const std::string i = std::to_string(id);
    // Each part reports its own failure: the failed blob does not swallow the statistics' event,
    // so a listener can count on hearing about both.
    EXPECT_EQ(listener.m_events, Strings({"blob failed " + i, "stats failed " + i}));
}

TEST_F(StatsLoopbackTest, AnUploadWhoseSearchFindsTheSlotReplacesThatContent)
{
    // One hit in the slot is all it takes: the upload then names content 77 where the write test,
    // with an empty search, sends 0.
    ScriptSearch("[" + Content(77) + "]");
    ScriptUpload(200, 77);
    RecordingStorageListener listener;
    OnlineStorage::Request request = SlotRequest(4, &listener);
    std::string data = "slot data";
    request.data = data.data();
    request.size = static_cast<uint32_t>(data.size());
    EXPECT_NE(m_stats->getStorage()->queueWrite(request), 0u);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"uploaded"}));
    // The first request on protocol 53 is the search, taken here only to reach the upload request
    // behind it.
    NextRequest(53);
    const std::string save = NextRequestArgs(53);
    EXPECT_NE(save.find(R"("m_contentID":77)"), std::string::npos) << save;
}

TEST_F(StatsLoopbackTest, TransferFailuresAreRetriedUpToTheirLimit)
{
    // An upload has one retry: two PUTs, then the failure.
    ScriptSearch("[]");
    // Status 500 comes from the peer, not from the back end, so the search and the upload's first
    // call succeed and it is the PUT that fails.
    ScriptUpload(500, 1);
    RecordingStorageListener listener;
    OnlineStorage::Request request = SlotRequest(4, &listener);
    std::string data = "slot data";
    request.data = data.data();
    request.size = static_cast<uint32_t>(data.size());
    m_stats->getStorage()->queueWrite(request);
    {
        // The capture lives in its own block so that it covers only the upload's run.
        zvtest::LogCapture log;
        ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
        EXPECT_NE(log.finish().find("Retry operation: type=2; retryTime=1/1"), std::string::npos);
    }
    EXPECT_EQ(listener.m_events, Strings({"upload failed 3"}));
    EXPECT_EQ(GMVUserStorageService::getInstance()->getErrorCode(), GMVUserStorageService::kUploadFailed);
    // One first attempt plus one retry makes 2 PUTs, matching the "retryTime=1/1" in the log. The
    // listener still hears a single failure, after the last attempt.
    EXPECT_EQ(Count(gmtest::TakePeerRequests(), R"("method": "PUT")"), 2u);

    // A download has none: one GET, then the failure.
    ScriptSearch("[" + Content(77) + "]");
    // The back end answers the download with a location that the peer serves with status 500, so
    // again only the transfer goes wrong.
    ScriptAnswer(53, 9, R"({"outs": [)" + Where("/status/500") + "]}");
    listener.m_events.clear();
    char destination[16] = {};
    // The request is reused with its slot and listener; only the buffer and its size change from
    // source to destination.
    request.data = destination;
    request.size = sizeof(destination);
    m_stats->getStorage()->queueRead(request);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"download failed 3"}));
    EXPECT_EQ(GMVUserStorageService::getInstance()->getErrorCode(), GMVUserStorageService::kDownloadFailed);
    EXPECT_EQ(Count(gmtest::TakePeerRequests(), R"("method": "GET")"), 1u);
}

TEST_F(StatsLoopbackTest, ADownloadLargerThanTheDestinationFailsAndWritesNothing)
{
    ScriptSearch("[" + Content(77) + "]");
    ScriptAnswer(53, 9, R"({"outs": [)" + Where("/big?n=64") + "]}");
    RecordingStorageListener listener;
    // The buffer is twice the 16 bytes the request declares. A write past the declared size would
    // then land in the remaining '#' bytes and be seen by the comparison, instead of running off
    // the end of the vector.
    std::vector<char> destination(32, '#');
    OnlineStorage::Request request = SlotRequest(4, &listener);
    request.data = destination.data();
    request.size = 16;
    m_stats->getStorage()->queueRead(request);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    // Status 5 marks 64 bytes that do not fit into 16, apart from the 3 of a failed transfer and
    // the 4 of a cancelled one. No leading part is copied either: all 32 bytes must still be '#'.
    EXPECT_EQ(listener.m_events, Strings({"download failed 5"}));
    EXPECT_EQ(std::string(destination.begin(), destination.end()), std::string(32, '#'));

    // A destination that holds it receives it all.
    std::vector<char> large(64, '#');
    request.data = large.data();
    request.size = 64;
    const uint32_t id = m_stats->getStorage()->queueRead(request);
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 2; }));
    EXPECT_EQ(listener.m_events.back(), "downloaded 64");
    EXPECT_EQ(std::string(large.begin(), large.end()), std::string(64, 'z'));
    // The finished read leaves its size behind and reports full progress under its id. An id that
    // was never handed out, such as id + 100, reports 0 rather than the progress of the last
    // request.
    EXPECT_EQ(m_stats->getStorage()->lastReadSize(), 64u);
    EXPECT_EQ(m_stats->getStorage()->progress(id), 1.0f);
    EXPECT_EQ(m_stats->getStorage()->progress(id + 100), 0.0f);
}

TEST_F(StatsLoopbackTest, TitleContentIsFetchedOnlyForRegisteredTypesAfterLogIn)
{
    GMVTitleStorageService* titles = GMVTitleStorageService::getInstance();
    // An unregistered type: status 2 at once, and the storage's read fails with 3.
    EXPECT_FALSE(titles->downloadTitleContent("Unknown", nullptr, 0));
    EXPECT_EQ(titles->getStatus(), 2u);
    RecordingStorageListener listener;
    char destination[16] = {};
    OnlineStorage::Request request = SlotRequest(0, &listener);
    request.storageKind = OnlineStorage::StorageTitle;
    request.name = "Unknown";
    request.data = destination;
    request.size = sizeof(destination);
    m_stats->getStorage()->queueRead(request);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"download failed 3"}));

    // The package type is registered at log-in: browse, then the first content's body.
    ScriptAnswer(51, 2,
                 R"({"outs": [[{"type": "TMSPackage", "fields": {"id": 31, "name": "ticker", "description": "",)"
                 R"( "size": 6, "contentType": "TMSPackage", "flags": 0, "extendedFlags": 0}}]]})");
    // Here the location comes as three separate strings, unlike the single object of user storage,
    // and the peer answers with 6 bytes of 'z'.
    ScriptAnswer(51, 4, R"({"outs": ["http://", ")" + gmtest::PeerHost() + R"(", "/big?n=6"]})");
    request.name = "TMSPackage";
    listener.m_events.clear();
    m_stats->getStorage()->queueRead(request);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"downloaded 6"}));
    EXPECT_EQ(std::string(destination, 6), "zzzzzz");
    // These are the first two requests on protocol 51, so the unregistered type above sent
    // nothing. The second asks for id 31, which comes from the browse answer.
    EXPECT_TRUE(SameJson(NextRequestArgs(51), R"(["TMSPackage", 4294967295, 1, 4294967295, 1])"));
    EXPECT_TRUE(SameJson(NextRequestArgs(51), "[31]"));

    // Before a log-in (or after a log-out) nothing is asked: status 1.
    m_stats->loginCompleted(nullptr);
    EXPECT_FALSE(titles->downloadTitleContent("TMSPackage", nullptr, 0));
    // The log-in is checked ahead of the type: a registered type gets status 1 here, while an
    // unregistered one got 2 after log-in.
    EXPECT_EQ(titles->getStatus(), 1u);
}

// A title read cancelled while its transfer runs (the title-storage handler going at shutdown)
// copies nothing into the destination, which its owner frees at once; the listener hears 4 and the
// next read is served whole.
TEST_F(StatsLoopbackTest, ACancelledTitleReadNeverWritesIntoItsFreedDestination)
{
    ScriptAnswer(51, 2,
                 R"({"outs": [[{"type": "TMSPackage", "fields": {"id": 31, "name": "ticker", "description": "",)"
                 R"( "size": 6, "contentType": "TMSPackage", "flags": 0, "extendedFlags": 0}}]]})");
    ScriptAnswer(51, 4, R"({"outs": ["http://", ")" + gmtest::PeerHost() + R"(", "/big?n=6"]})");
    RecordingStorageListener listener;
    // Held on the heap through a pointer so that the test can free it at a chosen moment, while
    // the request still carries its address.
    auto destination = std::make_unique<std::vector<char>>(16, '#');
    OnlineStorage::Request request = SlotRequest(0, &listener);
    request.storageKind = OnlineStorage::StorageTitle;
    request.name = "TMSPackage";
    request.data = destination->data();
    request.size = 16;
    OnlineStorage* storage = m_stats->getStorage();
    const uint32_t id = storage->queueRead(request);
    // Waits until the storage has made this request its current one; cancelled any earlier it
    // would leave the ring silently and the listener would hear nothing.
    ASSERT_TRUE(Run([&] { return storage->getCurrentId() == id; }));
    storage->cancelRequest(id);
    // Freed: a copy into it now is a write into freed memory.
    destination.reset();
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"download failed 4"}));
    // Id 0 means that no request is current, so the cancelled read no longer holds the storage and
    // the next one can start.
    EXPECT_EQ(storage->getCurrentId(), 0u);

    ScriptAnswer(51, 2,
                 R"({"outs": [[{"type": "TMSPackage", "fields": {"id": 31, "name": "ticker", "description": "",)"
                 R"( "size": 6, "contentType": "TMSPackage", "flags": 0, "extendedFlags": 0}}]]})");
    ScriptAnswer(51, 4, R"({"outs": ["http://", ")" + gmtest::PeerHost() + R"(", "/big?n=6"]})");
    char second[16] = {};
    // Must be replaced before the request is queued again, as it still points into the freed
    // vector. The size of 16 fits the new buffer too.
    request.data = second;
    storage->queueRead(request);
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 2; }));
    EXPECT_EQ(listener.m_events.back(), "downloaded 6");
    EXPECT_EQ(std::string(second, 6), "zzzzzz");
}

TEST_F(StatsLoopbackTest, TheRingOfFourRefusesTheFifthAndCancelEndsTheCurrentReadWithFour)
{
    zvtest::LogCapture log;
    RecordingStorageListener listener;
    RecordingStorageListener refused;
    char destination[16] = {};
    OnlineStorage::Request request = SlotRequest(5, &listener);
    request.data = destination;
    request.size = sizeof(destination);
    OnlineStorage* storage = m_stats->getStorage();
    uint32_t ids[4];
    // No tick runs between these calls, so all four requests still wait in the ring when the fifth
    // arrives.
    for (uint32_t& id : ids)
        id = storage->queueRead(request);
    OnlineStorage::Request fifth = request;
    // A listener of its own keeps the refusal, which comes at once from within queueRead, apart
    // from the events of the accepted requests.
    fifth.listener = &refused;
    EXPECT_EQ(storage->queueRead(fifth), 0u);
    EXPECT_EQ(refused.m_events, Strings({"download failed 5"}));
    // A queued request leaves silently.
    storage->cancelRequest(ids[2]);
    // The first starts its search; cancelling it ends it and its transfer with 4.
    GMVUserStorageService* users = GMVUserStorageService::getInstance();
    ASSERT_TRUE(Run([&] { return users->getPhase() == GMVUserStorageService::PhaseRunning; }));
    ASSERT_EQ(storage->getCurrentId(), ids[0]);
    storage->cancelRequest(ids[0]);
    ASSERT_TRUE(Run([&] { return !listener.m_events.empty(); }));
    EXPECT_EQ(listener.m_events, Strings({"download failed 4"}));
    // The other two find nothing in the slot (the back end refuses the unscripted search).
    ASSERT_TRUE(Run([&] { return listener.m_events.size() == 3; }));
    // Of four requests, ids[2] left silently and ids[0] ended with 4, so ids[1] and ids[3] account
    // for the two failures with 3.
    EXPECT_EQ(listener.m_events, Strings({"download failed 4", "download failed 3", "download failed 3"}));
    EXPECT_NE(log.finish().find("Storage request refused: 4 requests are queued"), std::string::npos);
}

TEST_F(StatsLoopbackTest, TheUserStorageRingOfFiftyRefusesAPairBeyondIt)
{
    zvtest::LogCapture log;
    GMVUserStorageService* users = GMVUserStorageService::getInstance();
    // Each download takes two places in the ring, so half its size fills it: 50 / 2 = 25 calls are
    // accepted and the 26th is refused. Nothing is ticked meanwhile, so no place becomes free.
    for (uint32_t i = 0; i < GMVUserStorageService::kRingSize / 2; ++i)
        EXPECT_TRUE(users->downloadContent(0x80000001u, 1, {}, 0, nullptr, 0));
    EXPECT_FALSE(users->downloadContent(0x80000001u, 1, {}, 0, nullptr, 0));
    EXPECT_NE(log.finish().find("User storage request refused: 50 operations are queued"), std::string::npos);
    GMVTitleStorageService* titles = GMVTitleStorageService::getInstance();
    zvtest::LogCapture titleLog;
    // The same pairing in the smaller title ring: 20 / 2 = 10 calls fit. The eleventh returns
    // false and leaves status 5, unlike the 1 and 2 of a missing log-in and an unregistered type.
    for (uint32_t i = 0; i < GMVTitleStorageService::kRingSize / 2; ++i)
        EXPECT_TRUE(titles->downloadTitleContent("TMSPackage", nullptr, 0));
    EXPECT_FALSE(titles->downloadTitleContent("TMSPackage", nullptr, 0));
    EXPECT_EQ(titles->getStatus(), 5u);
    EXPECT_NE(titleLog.finish().find("Title storage request refused: 20 operations are queued"), std::string::npos);
}

} // namespace
} // namespace statstest
