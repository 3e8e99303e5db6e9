// The content-sharing client against the loopback back end: its content protocol (101) and user
// storage (53) answer what each test scripts, the HTTP peer carries the blobs, and each frame runs
// the client's two passes as the game does, one after the other: the main thread's update, and the
// Particles row's task pass (which also pumps the back end's client). The back end's client is
// driven by one thread at a time, so the test drives both passes from its own thread. What the back
// end received is decoded by the independent wire check.

#include "tests/kz/online/ContentSharingLoopback.h"
#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/support/LogCapture.h"

#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace contentsharingloopbacktest {
namespace {

using kz::online::ContentSharingClient;
using kz::online::GMVUserGeneratedContentService;
using kz::online::GMVUserStorageService;
using Pallastre::PalUGCDownloadedMetaData;
using Pallastre::UGCBlobSet;
using gmservicetest::Member;
using gmservicetest::SameJson;
using Result = ContentSharingClient::UGCResult;

using contentsharingloopback::kStorage;
using contentsharingloopback::kUgc;
using contentsharingloopback::Property;
using contentsharingloopback::Track;

// Keeps a copy of each result in arrival order, so tests can wait on the count and still read a
// result after the callback has returned.
class RecordingListener : public ContentSharingClient::UGCListener {
public:
    void ugcTaskCompleted(const Result* result) override { m_results.push_back(*result); }
    std::vector<Result> m_results;
};

// Builds each replay's string from pointer and size, so zero bytes inside the data don't cut it
// short. Of the row it keeps just the pointer, which tests compare with the address of the row
// they passed in.
class ReplayReceiver : public kz::online::UGCReplayReceiver {
public:
    void onReplayDownloaded(const uint8_t* data, uint32_t size, kz::online::UGCLeaderboardRow* row) override
    {
        m_replays.emplace_back(reinterpret_cast<const char*>(data), size);
        m_rows.push_back(row);
    }
    std::vector<std::string> m_replays;
    std::vector<kz::online::UGCLeaderboardRow*> m_rows;
};

class ScreenshotReceiver : public kz::online::UGCScreenshotReceiver {
public:
    // Index and outcome become one text, such as "0 ok" or "3 failed", so a single vector
    // comparison checks which entries were reported, in what order and how they ended.
    void onScreenshotDownloaded(int32_t index, bool failed) override
    {
        m_heard.push_back(std::to_string(index) + (failed ? " failed" : " ok"));
    }
    std::vector<std::string> m_heard;
};

class ContentSharingLoopbackTest : public contentsharingloopback::ContentSharingLoopback {
protected:
    void SetUp() override
    {
        ContentSharingLoopback::SetUp();
        m_client.addReplayReceiver(&m_replays);
        m_client.addScreenshotReceiver(&m_screenshots);
    }

    // Runs until the listener heard n results; the last one.
    Result Finish(size_t n = 1)
    {
        // n is the total number of results held since the list was last emptied, not the number of
        // new ones. A test's second request therefore waits with Finish(2); Finish() would return
        // at once with the first result.
        EXPECT_TRUE(Run([&] { return m_listener.m_results.size() >= n; }));
        // If the wait gives up with nothing heard, a default result is returned, because back() on
        // an empty vector is undefined.
        return m_listener.m_results.empty() ? Result() : m_listener.m_results.back();
    }

    // Scripts the storage side of an upload: the search answers an empty list with total 0, method
    // 6 names the peer's /upload path, which replies 200, and method 7 answers the stored file's
    // id. One call is enough for a request with two blobs, as the answers stay in place for the
    // second one.
    void ScriptUpload(uint64_t contentId)
    {
        ScriptAnswer(kStorage, 2, R"({"outs": [[], 0]})");
        gmtest::ScriptPeer("/upload", 200);
        ScriptAnswer(kStorage, 6, R"({"outs": [)" + Where("/upload") + R"(, 99, []]})");
        ScriptAnswer(kStorage, 7,
                     R"({"outs": [{"m_typeID": 2147483651, "m_contentID": )" + std::to_string(contentId) + "}]}");
    }
    RecordingListener m_listener;
    ReplayReceiver m_replays;
    ScreenshotReceiver m_screenshots;
};

// Follows one creation through its stages: the metadata call answers id 777, the two blobs are
// stored under that id, and the publish call names it again. The id has to come from the first
// answer, since the request itself carries none.
TEST_F(ContentSharingLoopbackTest, CreateContentSendsItsPropertiesUploadsBothBlobsAndPublishes)
{
    ScriptAnswer(kUgc, 2, R"({"outs": [777]})");
    ScriptUpload(91);
    ScriptAnswer(kUgc, 3, R"({"outs": []})");
    PalUGCDownloadedMetaData metadata;
    metadata.name = "Dune";
    metadata.secondName = "Dune";
    metadata.flags = 0x400 | 0x4000;
    // Tags 0 and 3 are set and the two between them stay 0. The four go out as properties 11 to
    // 14, so the zeros must be sent as well for 276 to arrive as property 14.
    metadata.tags[0] = 257;
    metadata.tags[3] = 276;
    // These 14 bytes travel as 28 hex digits in the second argument of UploadMetadata, starting
    // 0404 for the first two.
    uint8_t blob[] = {4, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    metadata.metadataBlobBuffer = blob;
    metadata.metadataBlobSize = sizeof blob;
    std::string track = "track bytes";
    std::string shot = "shot";
    UGCBlobSet blobs;
    // Slot 0 takes the track file and slot 2 the screenshot; slot 1 stays unused. The set holds
    // bare pointers, so both strings have to live until the request has finished.
    blobs.blobs[0] = track.data();
    blobs.sizes[0] = static_cast<int32_t>(track.size());
    blobs.blobs[2] = shot.data();
    blobs.sizes[2] = static_cast<int32_t>(shot.size());
    m_client.createContent(0, &metadata, &blobs, &m_listener);
    const Result result = Finish();
    EXPECT_EQ(result.type, ContentSharingClient::UGCTaskCreateContent);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.value, 777u);

    const std::string upload = NextNamed(kUgc, "UploadMetadata");
    EXPECT_TRUE(SameJson(Member(upload, "args"),
                         "[[" + Property(8, "string", "\"Dune\"") + ", " + Property(9, "string", "\"Dune\"") + ", " +
                             Property(10, "uint64", std::to_string(0x4400)) + ", " + Property(11, "int64", "257") +
                             ", " + Property(12, "int64", "0") + ", " + Property(13, "int64", "0") + ", " +
                             Property(14, "int64", "276") + R"(], "0404000000000100000000000000", 0])"));
    // The track file, then the screenshot, each searched for and stored under the new id.
    for (const char* type : {"2147483651", "2147483652"}) {
        const std::string search = NextNamed(kStorage, "SearchContentsWithTotal");
        EXPECT_NE(Member(search, "args").find(std::string(R"("m_typeID":)") + type), std::string::npos) << search;
        // Property 101 ties a stored file to its content: both searches must carry the new id 777,
        // or the files could not be found from the content later.
        EXPECT_NE(Member(search, "args").find(R"("m_ID":101,"m_value":{"type":"uint64","value":777})"),
                  std::string::npos)
            << search;
    }
    const std::string peer = gmtest::TakePeerRequests();
    // The hex spells "track bytes". It is searched for anywhere in the recorded requests, while
    // the screenshot's check below also fixes the start and end of its body, the hex of "shot".
    EXPECT_NE(peer.find("747261636b206279746573"), std::string::npos) << peer;
    EXPECT_NE(peer.find(R"("body_hex": "73686f74")"), std::string::npos) << peer;
    EXPECT_TRUE(SameJson(Member(NextNamed(kUgc, "PublishContent"), "args"), "[777]"));
}

TEST_F(ContentSharingLoopbackTest, DownloadContentFillsTheBlobSetAndABlobLargerThanItsBufferFails)
{
    ScriptAnswer(kUgc, 4, R"({"outs": [)" + Track(55, 1234, "Canyon") + "]}");
    // The metadata blob's two bytes come back as blobKind 2 and blobVersion 3 below.
    ScriptAnswer(kUgc, 5, R"({"outs": ["0203"]})");
    ScriptAnswer(kUgc, 6, R"({"outs": []})");
    // The peer answers with n bytes of 'z', and the same script serves both files, so each arrives
    // as 100 bytes.
    ScriptDownload("/big?n=100");
    // The filler shows where writing stopped: with 100 bytes received, index 99 holds 'z' and
    // index 100 must still hold '#'.
    std::vector<uint8_t> track(80000, '#');
    std::vector<uint8_t> shot(30000, '#');
    UGCBlobSet blobs;
    blobs.blobs[0] = track.data();
    blobs.sizes[0] = 80000;
    blobs.blobs[2] = shot.data();
    blobs.sizes[2] = 30000;
    // A leftover size without a buffer. The download has to reset it to 0, otherwise a reader
    // would take slot 1 for a blob of 5 bytes.
    blobs.sizes[1] = 5;
    PalUGCDownloadedMetaData metadata;
    // Another leftover: a content fetched by id belongs to no feed, so this 9 must be back at 0
    // afterwards.
    metadata.feedId = 9;
    m_client.downloadContent(55, &metadata, &blobs, &m_listener);
    Result result = Finish();
    EXPECT_EQ(result.error, 0);
    // The count is 3 although slot 1 is empty, so it covers slots and not filled blobs. Readers
    // have to check each slot's size.
    EXPECT_EQ(blobs.count, 3);
    // Sizes work in both directions: the caller passes the buffer's capacity and gets back the
    // bytes received, here 80000 in and 100 out.
    EXPECT_EQ(blobs.sizes[0], 100);
    EXPECT_EQ(blobs.sizes[2], 100);
    EXPECT_EQ(blobs.sizes[1], 0);
    EXPECT_EQ(track[99], 'z');
    EXPECT_EQ(track[100], '#');
    EXPECT_EQ(metadata.contentId, 55u);
    EXPECT_EQ(metadata.name, kz::String("Canyon"));
    EXPECT_EQ(metadata.downloads, 12);
    EXPECT_EQ(metadata.rating, 4);
    EXPECT_EQ(metadata.blobKind, 2);
    EXPECT_EQ(metadata.blobVersion, 3);
    EXPECT_EQ(metadata.feedId, 0);
    // Creator 1234 has a name in the cache, as the search test shows, but a download by id does
    // not look it up.
    EXPECT_TRUE(metadata.creatorName.isEmpty());
    EXPECT_TRUE(SameJson(Member(NextNamed(kUgc, "IncrementDownloadCount"), "args"), "[55]"));
    // The screenshot is asked for first, then the track file.
    EXPECT_NE(NextNamed(kStorage, "SearchContentsWithTotal").find("2147483652"), std::string::npos);
    EXPECT_NE(NextNamed(kStorage, "SearchContentsWithTotal").find("2147483651"), std::string::npos);

    // A screenshot past its 30000 bytes: nothing written, the operation fails with status 5.
    ScriptDownload("/big?n=30001");
    // The first download left 100 'z' bytes here, so the buffer is filled again before the check
    // that nothing is written.
    std::fill(shot.begin(), shot.end(), '#');
    // The first download replaced both capacities with 100. Without setting them again, the second
    // one would be measured against 100 bytes instead of 80000 and 30000.
    blobs.sizes[0] = 80000;
    blobs.sizes[2] = 30000;
    m_client.downloadContent(55, &metadata, &blobs, &m_listener);
    result = Finish(2);
    // Error 9 means that the metadata arrived and a blob failed; when the metadata call itself
    // fails, the same request reports 8.
    EXPECT_EQ(result.error, 9);
    EXPECT_EQ(result.extendedError, 5);
    // With 30001 bytes offered for 30000, the whole buffer must keep its filler: an oversized file
    // is refused as a whole, not cut to fit.
    EXPECT_EQ(std::count(shot.begin(), shot.end(), '#'), 30000);
}

TEST_F(ContentSharingLoopbackTest, SearchResolvesAnAuthorAndAnUnknownAuthorFindsNothingWithoutError)
{
    ScriptAnswer(kUgc, 14,
                 R"({"outs": [[)" + Track(5, 1234, "A", "0103") + ", " + Track(6, 4321, "B", "") + ", " +
                     Track(7, 1234, "C", "") + "]]}");
    // Room for two results against three scripted tracks, so a missing limit would write past the
    // vector.
    std::vector<PalUGCDownloadedMetaData> results(2);
    // The query goes to the client as a raw pointer and the test does not touch it after the call;
    // the second search makes a new one instead of using this one again.
    auto* query = new kz::online::UGCSearchQuery();
    // The name is never sent. It is first resolved to a player id, 1234, which the search then
    // carries as parameter 2.
    query->authorName = "Rider";
    query->sort = 1;
    query->tag = 260;
    query->year = 2024;
    query->month = 3;
    query->day = 2;
    m_client.enumerateContent(results.data(), query, 2, &m_listener);
    Result result = Finish();
    EXPECT_EQ(result.error, 0);
    // The back end answered three: the caller's two are filled, the creators' names looked up.
    EXPECT_EQ(result.value, 2u);
    EXPECT_EQ(results[0].name, kz::String("A"));
    EXPECT_EQ(results[0].creatorName, kz::String("Rider"));
    EXPECT_EQ(results[0].blobKind, 1);
    // The second track's creator is 4321, so each result gets the name of its own creator and not
    // that of the author searched for.
    EXPECT_EQ(results[1].creatorName, kz::String("Ghost"));
    const std::string search = NextNamed(kUgc, "SearchContentWithBlobs");
    const std::string args = Member(search, "args");
    EXPECT_NE(args.find(R"("m_queryID":6)"), std::string::npos) << args;
    EXPECT_NE(args.find(R"({"m_uiID":2,"m_value":{"type":"uint64","value":1234}})"), std::string::npos) << args;
    EXPECT_NE(args.find(R"({"m_uiID":11,"m_value":{"type":"int64","value":260}})"), std::string::npos) << args;
    EXPECT_NE(args.find(R"("m_uiID":4)"), std::string::npos) << args;

    // No name cache: the author's look-up answers 0, and nothing is searched.
    kz::online::GamertagCacheClient::setInstance(nullptr);
    query = new kz::online::UGCSearchQuery();
    query->authorName = "Nobody";
    // The capture starts after the first search has finished, so that search's log line cannot be
    // counted below.
    zvtest::LogCapture log;
    m_client.enumerateContent(results.data(), query, 2, &m_listener);
    result = Finish(2);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.value, 0u);
    // An empty result alone would not prove that the search was left out, since a search could
    // also find nothing. The missing log line does.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Searching track and return metadatas"), 0);
}

// Runs four definitions that take different paths: a query limited to one game type, an explicit
// list, a type without a query, and a query over all types. The checks then follow what each one
// sent and which item it filled.
TEST_F(ContentSharingLoopbackTest, FeedsFollowTheQueryTableAndAnExplicitListGivesItsFirstTrack)
{
    ScriptAnswer(kUgc, 14, R"({"outs": [[)" + Track(21, 1234, "Rated", "") + "]]}");
    ScriptAnswer(kUgc, 13, R"({"outs": [[)" + Track(31, 1234, "Listed", "") + "]]}");
    // The definitions keep a pointer to this array, so it has to outlive the request.
    const uint64_t listed[] = {31, 32};
    kz::online::UGCFeedDefinitions feeds;
    auto feed = [&](int32_t index, int32_t sort, int32_t type, int32_t days) {
        kz::online::UGCFeedDefinition definition;
        definition.feedIndex = index;
        definition.sort = sort;
        definition.gameType = type;
        definition.days = days;
        definition.displayName = ("Feed" + std::to_string(index)).c_str();
        definition.iconId = ("icon" + std::to_string(index)).c_str();
        if (type == kz::online::UGCFeedDefinition::kGameTypeList) {
            definition.listed = listed;
            definition.listedCount = 2;
        }
        feeds.pushBack(definition);
    };
    feed(10, 0, 0, 7);  // highest rated, one game type: query 4 with its bit
    feed(11, 1, 6, 0);  // the explicit list: its first track only
    feed(12, 0, 1, 0);  // game type 1 has no query: skipped
    feed(13, 2, 5, 0);  // most downloaded of all types: query 3, from 100 years back
    std::vector<PalUGCDownloadedMetaData> items(4);
    kz::online::UGCFeedHeaders headers;
    // The -1 is handed back in value3, which lets a caller match the answer to its request.
    m_client.getFeeds(items.data(), 4, &headers, &feeds, -1, &m_listener);
    Result result = Finish();
    EXPECT_EQ(result.error, 0);
    // Three items were written for four definitions: value counts items, value2 counts
    // definitions, the skipped one included.
    EXPECT_EQ(result.value, 3u);
    EXPECT_EQ(result.value2, 4u);
    EXPECT_EQ(result.value3, -1);
    // Each definition adds its name and then its icon, the skipped one too, so definition i has
    // its strings at 2 * i and 2 * i + 1. Feed 13 is definition 3 and sits at 6 and 7.
    ASSERT_EQ(headers.getCount(), 8);
    EXPECT_EQ(headers[6], kz::String("Feed13"));
    EXPECT_EQ(headers[7], kz::String("icon13"));
    // Feed by feed, in definition order.
    EXPECT_EQ(items[0].feedId, 10);
    EXPECT_EQ(items[1].feedId, 11);
    EXPECT_EQ(items[1].name, kz::String("Listed"));
    // The skipped feed leaves no gap among the items, so feed 13 lands at index 2. Items must be
    // matched to their feed by feedId, not by position.
    EXPECT_EQ(items[2].feedId, 13);

    std::string args = Member(NextNamed(kUgc, "SearchContentWithBlobs"), "args");
    EXPECT_NE(args.find(R"("m_queryID":4)"), std::string::npos) << args;
    EXPECT_NE(args.find(R"("m_uiSize":1)"), std::string::npos) << args;
    // Parameter 10 carries the game type as a bit; type 0 gives 1024, which is 0x400. The query
    // over all types further down must leave the parameter out.
    EXPECT_NE(args.find(R"({"m_uiID":10,"m_value":{"type":"uint64","value":1024}})"), std::string::npos) << args;
    EXPECT_TRUE(SameJson(Member(NextNamed(kUgc, "GetMetadataAndBlobs"), "args"), "[[31]]"));
    // The next recorded search already belongs to feed 13, which shows that feed 12 sent none.
    args = Member(NextNamed(kUgc, "SearchContentWithBlobs"), "args");
    EXPECT_NE(args.find(R"("m_queryID":3)"), std::string::npos) << args;
    EXPECT_EQ(args.find(R"("m_uiID":10)"), std::string::npos) << args;
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // tm_year counts from 1900, so a tm_year of 124 gives 124 + 1900 - 100 = 1924.
    EXPECT_NE(args.find(R"("year":)" + std::to_string(parts.tm_year + 1900 - 100)), std::string::npos) << args;

    // An explicit list without tracks cannot be asked for: the request fails with 16 and status 5.
    kz::online::UGCFeedDefinitions empty;
    kz::online::UGCFeedDefinition none;
    none.gameType = kz::online::UGCFeedDefinition::kGameTypeList;
    empty.pushBack(none);
    m_client.getFeeds(items.data(), 4, &headers, &empty, 0, &m_listener);
    result = Finish(2);
    EXPECT_EQ(result.error, 16);
    EXPECT_EQ(result.extendedError, 5);
    // The headers were rebuilt from the new definitions, going from 8 strings to 2, even though
    // the request failed.
    EXPECT_EQ(headers.getCount(), 2);
}

// Runs the same request in three modes: 0 reads the friends' board, 1 the ranked board and 2 both.
// The counts and the recorded calls must match the mode.
TEST_F(ContentSharingLoopbackTest, LeaderboardModesMakeTheirCallsAndWriteRowsInAnswerOrder)
{
    const std::string stat = R"({"m_pid": %P, "m_name": "%N", "m_timeStamp": {"year": 2024, "month": 1, "day": 1, )"
                             R"("hour": 0, "minute": 0, "second": 0}, "m_score": %S, "m_scoreDescriptor": 71})";
    // Fills a copy of the template, replacing the first occurrence of each mark. The name goes in
    // before the score, so a name that contains %S would take the score's place.
    auto statSet = [&](int pid, const char* name, int score) {
        std::string text = stat;
        text.replace(text.find("%P"), 2, std::to_string(pid));
        text.replace(text.find("%N"), 2, name);
        text.replace(text.find("%S"), 2, std::to_string(score));
        return text;
    };
    // The rows are out of score order on purpose: Zed with 900 comes before Amy with 950, so
    // sorting in the client would show up.
    ScriptAnswer(kUgc, 12, R"({"outs": [[{"m_boardID": 9, "m_rows": [)" + statSet(7, "Zed", 900) + ", " +
                               statSet(8, "Amy", 950) + "]}]]}");
    // A ranked row wraps its stat set and has a score of its own. The inner score is 0 and the
    // outer 1000, so the check on 1000 proves which of them is read.
    ScriptAnswer(kUgc, 11, R"({"outs": [[{"m_boardID": 9, "m_rows": [{"m_statSet": )" + statSet(3, "Top", 0) +
                               R"(, "m_unnamed": 0, "m_rank": 5, "m_score": 1000}]}]]})");
    // The friends' call sends this list unchanged. Player 1234 is asked for but has no row in the
    // answer, so fewer rows than players must be accepted.
    GMVUserGeneratedContentService::getInstance()->getPlayers() = {1234, 7, 8};
    // The expected numbers of answered rows per mode. For friends just zero or not zero matters,
    // because the board below has room for one row.
    struct Case {
        int32_t mode;
        int32_t friends;
        int32_t global;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{1, 0, 1}, Case{2, 2, 1}}) {
        SCOPED_TRACE(c.mode);
        kz::online::UGCLeaderboardRequest request;
        request.id = 40 + c.mode;
        request.mode = c.mode;
        // Both ranks are included, while the call takes a first rank and a count: 14 - 5 + 1 = 10,
        // hence the arguments 5 and 10.
        request.firstRank = 5;
        request.lastRank = 14;
        kz::online::UGCLeaderboardRow friendRows[1];
        kz::online::UGCLeaderboardRow globalRows[4];
        // Emptied for each mode, so that Finish() waits for this round's result and cannot return
        // the previous one.
        m_listener.m_results.clear();
        m_client.getLeaderboard(600 + c.mode, 88, &request, {friendRows, 1}, {globalRows, 4}, &m_listener);
        const Result result = Finish();
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.value, 600u + c.mode);
        EXPECT_EQ(result.value2, 40u + c.mode);
        // The friends board holds one row: the second answer row is dropped.
        EXPECT_EQ(request.friendCount, c.friends == 0 ? 0 : 1);
        EXPECT_EQ(request.friendCount2, request.friendCount);
        EXPECT_EQ(request.globalCount, c.global);
        if (c.friends != 0) {
            EXPECT_EQ(friendRows[0].playerId, 7u);
            EXPECT_EQ(friendRows[0].name, kz::String("Zed"));
            EXPECT_EQ(friendRows[0].score, 900u);
            // A friend's row carries no rank, so its position is its place in the answer, starting
            // at 1. A ranked row takes m_rank instead, 5 below.
            EXPECT_EQ(friendRows[0].position, 1);
            // The country is the low six bits of the score descriptor: 71 is 64 + 7, which leaves
            // 7. Ranked rows keep the whole descriptor and a country of 0.
            EXPECT_EQ(friendRows[0].country, 71 & 0x3F);
            EXPECT_TRUE(SameJson(Member(NextNamed(kUgc, "ReadStatboardByPlayers"), "args"), "[88, [1234, 7, 8]]"));
        }
        if (c.global != 0) {
            EXPECT_EQ(globalRows[0].position, 5);
            EXPECT_EQ(globalRows[0].score, 1000u);
            EXPECT_EQ(globalRows[0].descriptor, 71u);
            EXPECT_EQ(globalRows[0].country, 0);
            EXPECT_TRUE(SameJson(Member(NextNamed(kUgc, "ReadLeaderboardByRanks"), "args"), "[88, 5, 10]"));
        }
    }
}

TEST_F(ContentSharingLoopbackTest, ReplaysAndScreenshotsFinishAndEndAtOnceWithoutWork)
{
    ScriptDownload("/big?n=7");
    kz::online::UGCLeaderboardRow rows[2];
    kz::online::UGCReplayRequest entries[2] = {{1234, 0, &rows[0]}, {7, 0, &rows[1]}};
    kz::online::UGCReplayRequests requests{2, entries};
    m_client.downloadReplay(88, 0, 0, &requests, &m_listener);
    Result result = Finish();
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.value, 88u);
    EXPECT_EQ(result.value3, 2);
    EXPECT_EQ(m_replays.m_replays, (std::vector<std::string>{"zzzzzzz", "zzzzzzz"}));
    // Compares addresses: each replay has to come back with the caller's own row, in request
    // order, and not with a copy.
    EXPECT_EQ(m_replays.m_rows, (std::vector<kz::online::UGCLeaderboardRow*>{&rows[0], &rows[1]}));
    EXPECT_EQ(rows[1].replayRequested, 1);
    const std::string search = Member(NextNamed(kStorage, "SearchContentsWithTotal"), "args");
    EXPECT_NE(search.find(R"({"m_ID":2,"m_value":{"type":"uint64","value":1234}})"), std::string::npos) << search;

    // Screenshots: the locked, busy and owned entries are skipped.
    kz::online::UGCScreenshotEntry shots[4];
    for (int i = 0; i < 4; ++i)
        shots[i].contentId = 100 + i;
    shots[1].locked = 1;
    // Entries 1 to 3 each have a different reason to be passed over, so entry 0 is the one that
    // may be downloaded.
    shots[2].state = kz::online::UGCScreenshotEntry::StateDownloading;
    shots[3].owner = 99;
    m_client.downloadScreenshots(shots, 4, &m_listener);
    result = Finish(2);
    EXPECT_EQ(result.type, ContentSharingClient::UGCTaskDownloadScreenshots);
    EXPECT_EQ(result.error, 0);
    // The value is the number of entries passed in, not of those downloaded.
    EXPECT_EQ(result.value, 4u);
    // Skipped entries are not reported at all, neither as ok nor as failed, so a receiver must not
    // wait for one call per entry.
    EXPECT_EQ(m_screenshots.m_heard, std::vector<std::string>{"0 ok"});
    EXPECT_EQ(shots[0].state, kz::online::UGCScreenshotEntry::StateDownloaded);
    EXPECT_EQ(shots[0].size, 7);
    // An owner other than 0 keeps an entry from being downloaded, so a finished one must be back
    // at 0 before it can be used again.
    EXPECT_EQ(shots[0].owner, 0u);
    // The buffer has the full fixed size whatever arrives, here 7 bytes; size tells how much of it
    // is valid.
    EXPECT_EQ(shots[0].capacity, kz::online::UGCScreenshotEntry::kScreenshotSize);
    EXPECT_EQ(shots[3].owner, 99u);
    EXPECT_EQ(shots[1].buffer, nullptr);
    for (kz::online::UGCScreenshotEntry& shot : shots)
        shot.releaseBuffer();

    // Nothing to do: both end at once as done.
    kz::online::UGCReplayRequests none{0, nullptr};
    m_client.downloadReplay(88, 0, 0, &none, &m_listener);
    // This is the locked entry, so the request has one entry but still nothing to download.
    m_client.downloadScreenshots(shots + 1, 1, &m_listener);
    // Two results came from the requests above and two are due from these. Waiting for all four
    // together makes no assumption about which of the last two ends first.
    ASSERT_TRUE(Run([&] { return m_listener.m_results.size() == 4; }));
    for (size_t i = 2; i < 4; ++i)
        EXPECT_EQ(m_listener.m_results[i].error, 0);
}

// Every task's failure: the failed call's error becomes the extended error, with the task's code.
TEST_F(ContentSharingLoopbackTest, EachTaskReportsItsCodeWithTheFailedCallsError)
{
    // A call that fails with this error shows up below as extended error 5. The other values have
    // other sources: 3 is a transfer that found no file, 2 is input that the client turns down,
    // such as 80001 bytes or reason 7.
    for (unsigned method : {2u, 4u, 7u, 8u, 10u, 12u, 14u})
        ScriptError(kUgc, method, "8006000A");
    // User storage finds nothing: the transfer ends with status 3.
    ScriptAnswer(kStorage, 2, R"({"outs": [[], 0]})");
    PalUGCDownloadedMetaData metadata;
    uint8_t bytes[4] = {1, 2, 3, 4};
    UGCBlobSet blobs;
    blobs.blobs[0] = bytes;
    blobs.sizes[0] = 4;
    blobs.blobs[2] = bytes;
    blobs.sizes[2] = 4;
    UGCBlobSet tooLarge;
    std::vector<uint8_t> large(80001);
    tooLarge.blobs[0] = large.data();
    tooLarge.sizes[0] = 80001;
    std::vector<PalUGCDownloadedMetaData> items(4);
    kz::online::UGCFeedDefinitions feeds;
    feeds.pushBack(kz::online::UGCFeedDefinition());
    kz::online::UGCFeedHeaders headers;
    kz::online::UGCLeaderboardRequest request;
    // Mode 0 makes just the friends' call, method 12, which is scripted to fail. The ranked call,
    // method 11, has no error scripted.
    request.mode = 0;
    kz::online::UGCLeaderboardRow row;
    kz::online::UGCReplayRequest replay{1234, 0, &row};
    kz::online::UGCReplayRequests replays{1, &replay};
    kz::online::UGCScreenshotEntry shot;
    shot.contentId = 5;
    // Each request is stored as a function, so the table can list them all while they run one at a
    // time in the loop. They capture the variables above by reference, which therefore have to
    // outlive the loop.
    struct Case {
        const char* name;
        std::function<void()> request;
        int32_t code;
        int32_t extended;
    };
    ContentSharingClient::UGCListener* listener = &m_listener;
    // Codes belong to the kind of task and are not unique to a call: report and remove share 14. A
    // replay for content 0 ends with extended error 0, because no call was made that could fail.
    const std::vector<Case> cases = {
        {"create content", [&] { m_client.createContent(0, &metadata, &blobs, listener); }, 4, 5},
        {"create content without blobs", [&] { m_client.createContent(0, &metadata, &tooLarge, listener); }, 4, 2},
        {"download metadata", [&] { m_client.downloadMetadata(5, &metadata, 3, listener); }, 8, 5},
        {"download content", [&] { m_client.downloadContent(5, &metadata, &blobs, listener); }, 8, 5},
        {"rate", [&] { m_client.rateContent(5, 3, listener); }, 15, 5},
        {"report", [&] { m_client.reportContent(5, 2, listener); }, 14, 5},
        {"report with reason 7", [&] { m_client.reportContent(5, 7, listener); }, 14, 2},
        {"remove", [&] { m_client.removeContent(5, listener); }, 14, 5},
        {"search", [&] { m_client.enumerateContent(items.data(), new kz::online::UGCSearchQuery(), 4, listener); }, 13, 5},
        {"feeds", [&] { m_client.getFeeds(items.data(), 4, &headers, &feeds, -1, listener); }, 16, 5},
        {"add score", [&] { m_client.addScore(5, 10, 0, &blobs, listener); }, 18, 5},
        {"add score over 80000 bytes", [&] { m_client.addScore(5, 10, 0, &tooLarge, listener); }, 18, 2},
        {"get score", [&] { m_client.getScore(5, listener); }, 19, 5},
        {"leaderboard", [&] { m_client.getLeaderboard(1, 5, &request, {&row, 1}, {&row, 1}, listener); }, 20, 5},
        {"replay", [&] { m_client.downloadReplay(5, 0, 0, &replays, listener); }, 21, 3},
        {"replay without a track", [&] { m_client.downloadReplay(0, 0, 0, &replays, listener); }, 21, 0},
        {"screenshots", [&] { m_client.downloadScreenshots(&shot, 1, listener); }, 23, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_listener.m_results.size();
        c.request();
        // Results pile up across the cases, so the wait is for one more than before this request.
        // Each case ends before the next one starts.
        const Result result = Finish(before + 1);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.extendedError, c.extended);
    }
    shot.releaseBuffer();
    // Offline, the profile-checked tasks fail at once.
    m_profiles.clearProfileOnline();
    m_client.checkAdminStatus(listener);
    // Each case left exactly one result, so this is number cases.size() + 1 and the next request's
    // is one higher.
    EXPECT_EQ(Finish(cases.size() + 1).error, 25);
    m_client.getScore(5, listener);
    EXPECT_EQ(Finish(cases.size() + 2).error, 19);
}

} // namespace
} // namespace contentsharingloopbacktest
