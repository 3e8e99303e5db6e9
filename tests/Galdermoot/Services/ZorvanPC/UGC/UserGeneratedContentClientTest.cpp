// The user-generated-content client against the loopback back end: its guards send nothing, its
// requests decode in the independent wire check to the arguments given, and the answers the wire
// check encodes land in the caller's objects. The records' own operations beside them.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/ZorvanPC/UGC/Client/UserGeneratedContentClient.h"

#include <functional>

namespace gmtest_ugc {

using namespace Vexmar;
using gmservicetest::SameJson;

constexpr qUnsignedInt16 kProtocol = 101;

// Building a std::string from a null pointer is undefined, so a null string becomes \"(null)\",
// which also keeps it distinct from an empty one in comparisons.
std::string Text(const String& s) { return s.IsNull() ? "(null)" : s.CStr(); }

class UserGeneratedContentClientTest : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_client)); }

    // Both search calls send this query, and kQueryJ spells out its wire form; a change to one
    // needs the same change in the other.
    static UGCQuery Query()
    {
        UGCQuery query;
        query.SetQueryID(7);
        query.SetResultRange(ResultRange{});
        // Set after SetResultRange, so that these values and not the default range are the ones
        // sent.
        query.m_resultRange.m_uiOffset = 40;
        query.m_resultRange.m_uiSize = 10;
        // One string and one 64-bit number, so the request has to carry each value's type along
        // with it.
        query.SetProperty(8, Variant("Dune"));
        query.SetProperty(10, Variant(qUnsignedInt64(5)));
        return query;
    }

    UserGeneratedContentClient m_client{kProtocol};
};

// The properties stand in the order Query sets them, 8 before 10.
const char* const kQueryJ = "{\"m_queryID\":7,\"m_range\":{\"m_uiOffset\":40,\"m_uiSize\":10},\"m_properties\":["
                            "{\"m_uiID\":8,\"m_value\":{\"type\":\"string\",\"value\":\"Dune\"}},"
                            "{\"m_uiID\":10,\"m_value\":{\"type\":\"uint64\",\"value\":5}}]}";

// The guards are tried first, each with a bad id or id list; the same operations then go out with
// good arguments, next to the searches and the upload, which take no content id that could be
// refused.
TEST_F(UserGeneratedContentClientTest, RefusedOperationsSendNothingAndTheOthersCarryTheirArguments)
{
    using U = UserGeneratedContentClient;
    using P = ProtocolCallContext;
    std::list<UGCContent> contents;
    std::list<UGCContentWithMetadataBlob> blobs;
    std::list<UGCLeaderboardResult> leaderboards;
    std::list<UGCStatboardResult> statboards;
    UGCContent content;
    Buffer blob;
    // Each row passes content id 0, an empty id list, or a list with a 0 in it. In {5, 0, 6} the
    // zero is in the middle, so a guard that looked at the first id alone would let it through.
    const std::function<bool(U&, P*)> refused[] = {
        [&](U& c, P* p) { return c.PublishContent(p, 0); },
        [&](U& c, P* p) { return c.GetMetadata(p, 0, &content); },
        [&](U& c, P* p) { return c.GetMetadataBlob(p, 0, &blob); },
        [&](U& c, P* p) { return c.IncrementDownloadCount(p, 0); },
        [&](U& c, P* p) { return c.ReportContent(p, 0, 1); },
        [&](U& c, P* p) { return c.RateContent(p, 0, 3); },
        [&](U& c, P* p) { return c.WriteLeaderboardStats(p, 0, 10, 1); },
        [&](U& c, P* p) { return c.ReadLeaderboardByRanks(p, 0, 1, 10, &leaderboards); },
        [&](U& c, P* p) { return c.ReadStatboardByPlayers(p, 0, {1234}, &statboards); },
        [&](U& c, P* p) { return c.GetMetadataAndBlobs(p, {}, &blobs); },
        [&](U& c, P* p) { return c.GetMetadataAndBlobs(p, {5, 0, 6}, &blobs); },
    };
    // The checks are not fatal, so one guard that fails does not hide the rows after it; the index
    // in the message tells which row it was.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        ProtocolCallContext context;
        EXPECT_FALSE(refused[i](m_client, &context)) << "refusal " << i;
        // Still Available means the guard returned before the context was started, so the caller
        // could use it for another call.
        EXPECT_EQ(context.GetState(), CallContext::Available) << "refusal " << i;
    }

    // Zero is refused as a content id by the guarded calls above, but here it is a legal argument:
    // the upload sends it as its third value.
    qUnsignedInt64 idContent = 0;
    ExpectEachSent(kProtocol, {
        {"SearchContent", [&](P* p) { return m_client.SearchContent(p, Query(), &contents); }, std::string("[") + kQueryJ + "]"},
        {"UploadMetadata for id 0",
         [&](P* p) {
             Buffer metadata;
             // The length is given explicitly, and the wire check shows the two bytes as the hex
             // text \"0A0B\".
             metadata.Write(reinterpret_cast<const qByte*>("\x0A\x0B"), 2);
             return m_client.UploadMetadata(p, {UGCContentProperty(8, Variant("Dune"))}, metadata, &idContent);
         },
         "[[{\"m_uiID\":8,\"m_value\":{\"type\":\"string\",\"value\":\"Dune\"}}],\"0A0B\",0]"},
        {"PublishContent", [&](P* p) { return m_client.PublishContent(p, 77); }, "[77]"},
        {"GetMetadata", [&](P* p) { return m_client.GetMetadata(p, 5, &content); }, "[5]"},
        {"GetMetadataBlob", [&](P* p) { return m_client.GetMetadataBlob(p, 5, &blob); }, "[5]"},
        {"IncrementDownloadCount", [&](P* p) { return m_client.IncrementDownloadCount(p, 5); }, "[5]"},
        {"ReportContent", [&](P* p) { return m_client.ReportContent(p, 5, 2); }, "[5,2]"},
        {"RateContent", [&](P* p) { return m_client.RateContent(p, 5, 4); }, "[5,4]"},
        {"WriteLeaderboardStats", [&](P* p) { return m_client.WriteLeaderboardStats(p, 5, 123456789012ull, 3); },
         "[5,123456789012,3]"},
        {"ReadLeaderboardByRanks", [&](P* p) { return m_client.ReadLeaderboardByRanks(p, 5, 1, 10, &leaderboards); },
         "[5,1,10]"},
        {"ReadStatboardByPlayers", [&](P* p) { return m_client.ReadStatboardByPlayers(p, 5, {1234, 99}, &statboards); },
         "[5,[1234,99]]"},
        {"GetMetadataAndBlobs", [&](P* p) { return m_client.GetMetadataAndBlobs(p, {5, 6}, &blobs); }, "[[5,6]]"},
        {"SearchContentWithBlobs", [&](P* p) { return m_client.SearchContentWithBlobs(p, Query(), &blobs); },
         std::string("[") + kQueryJ + "]"},
    });
}

// The steps build on each other: boards starts with one entry, is replaced by two, then by board
// 72 alone, and the server error must leave that last state in place. Reordering the steps breaks
// the later checks.
TEST_F(UserGeneratedContentClientTest, AnswersFillTheCallersObjectsAndAServerErrorLeavesThemAlone)
{
    // The id the server stored the upload under replaces the 0 sent.
    ScriptAnswer(kProtocol, 2, "{\"outs\":[77]}");
    qUnsignedInt64 idContent = 0;
    ProtocolCallContext upload;
    // An empty property list and an empty buffer are accepted; the upload has no guard against
    // them.
    ASSERT_TRUE(m_client.UploadMetadata(&upload, {}, Buffer(), &idContent));
    ASSERT_EQ(Complete(upload), CallContext::CallSuccess);
    EXPECT_EQ(idContent, 77u);

    // Two boards of three ranks each, in wire order, into a list that held something before.
    const auto rank = [](int pid, int rank) {
        // Values are derived from the principal id so that the reader loop can recompute them: pid
        // 4 gives the name \"p4\", 40 as the score inside m_statSet and 400 as the row's own. The
        // different factors expose a mix-up of the two fields named m_score.
        return "{\"m_statSet\":{\"m_pid\":" + std::to_string(pid) + ",\"m_name\":\"p" + std::to_string(pid) +
               "\",\"m_timeStamp\":{\"year\":2026,\"month\":12,\"day\":16,\"hour\":7,\"minute\":0,\"second\":1},"
               "\"m_score\":" + std::to_string(pid * 10) + ",\"m_scoreDescriptor\":3},\"m_unnamed\":9,\"m_rank\":" +
               std::to_string(rank) + ",\"m_score\":" + std::to_string(pid * 100) + "}";
    };
    // Three rows with consecutive ids from first and ranks 1 to 3, so board(71, 4) holds players
    // 4, 5 and 6.
    const auto board = [&](int id, int first) {
        return "{\"m_boardID\":" + std::to_string(id) + ",\"m_rows\":[" + rank(first, 1) + "," + rank(first + 1, 2) +
               "," + rank(first + 2, 3) + "]}";
    };
    ScriptAnswer(kProtocol, 11, "{\"outs\":[[" + board(70, 1) + "," + board(71, 4) + "]]}");
    std::list<UGCLeaderboardResult> boards(1);
    ProtocolCallContext read;
    ASSERT_TRUE(m_client.ReadLeaderboardByRanks(&read, 5, 1, 3, &boards));
    ASSERT_EQ(Complete(read), CallContext::CallSuccess);
    ASSERT_EQ(boards.size(), 2u);
    // Counts on across both boards and is not reset: it is 1 when the first board is reached and 4
    // at the second, which is how the loop tells whether to expect 70 or 71.
    qUnsignedInt32 pid = 1;
    for (const UGCLeaderboardResult& result : boards) {
        EXPECT_EQ(result.m_idBoard, pid == 1 ? 70u : 71u);
        // Fatal, because a missing or extra row would put pid out of step and make the checks on
        // the next board misleading.
        ASSERT_EQ(result.m_lstRanks.size(), 3u);
        // Unlike pid, the rank starts again at 1 for each board.
        qUnsignedInt32 uiRank = 1;
        for (const UGCPlayerRank& row : result.m_lstRanks) {
            EXPECT_EQ(row.m_statSet.m_pid, pid);
            EXPECT_EQ(Text(row.m_statSet.m_strName), "p" + std::to_string(pid));
            EXPECT_EQ(row.m_statSet.m_uiScore, pid * 10u);
            EXPECT_EQ(row.m_statSet.m_uiScoreDescriptor, 3u);
            EXPECT_EQ(row.m_uiRank, uiRank++);
            EXPECT_EQ(row.m_uiScore, pid * 100u);
            ++pid;
        }
    }
    // A second call clears the list before filling it.
    ScriptAnswer(kProtocol, 11, "{\"outs\":[[{\"m_boardID\":72,\"m_rows\":[]}]]}");
    ProtocolCallContext again;
    ASSERT_TRUE(m_client.ReadLeaderboardByRanks(&again, 5, 1, 3, &boards));
    ASSERT_EQ(Complete(again), CallContext::CallSuccess);
    ASSERT_EQ(boards.size(), 1u);
    // Board 72 without rows is also the state the server error further down must leave untouched.
    EXPECT_EQ(boards.front().m_idBoard, 72u);
    EXPECT_TRUE(boards.front().m_lstRanks.empty());

    // A record result has its property list replaced; the blob comes with its bytes.
    ScriptAnswer(kProtocol, 13,
                 "{\"outs\":[[{\"m_contentID\":5,\"m_creatorPID\":1234,\"m_metadataBlob\":\"C0FFEE\",\"m_properties\":["
                 "{\"m_uiID\":8,\"m_value\":{\"type\":\"string\",\"value\":\"Dune\"}},"
                 "{\"m_uiID\":4,\"m_value\":{\"type\":\"datetime\",\"value\":{\"year\":2026,\"month\":1,\"day\":2,"
                 "\"hour\":3,\"minute\":4,\"second\":5}}}]}]]}");
    std::list<UGCContentWithMetadataBlob> blobs;
    ProtocolCallContext download;
    ASSERT_TRUE(m_client.GetMetadataAndBlobs(&download, {5}, &blobs));
    ASSERT_EQ(Complete(download), CallContext::CallSuccess);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs.front().m_pidCreator, 1234u);
    // The size is taken from the buffer itself, so a blob read too long or too short changes the
    // hex text and fails too.
    EXPECT_EQ(gmtest::Hex(blobs.front().m_bufMetadata.GetData(), blobs.front().m_bufMetadata.GetContentSize()),
              "C0 FF EE");
    Variant name;
    // The lookup goes by property id, not by position: 8 is the first property scripted and 4 the
    // second, and their values have different types.
    ASSERT_TRUE(blobs.front().GetProperty(8, &name));
    EXPECT_EQ(Text(name.GetStringValue()), "Dune");
    Variant when;
    ASSERT_TRUE(blobs.front().GetProperty(4, &when));
    // The second is the last part of the scripted time, and 5 occurs in no other part of it.
    EXPECT_EQ(when.GetDateTimeValue().GetSecond(), 5u);

    // A server error: the outputs keep what they held, the context carries the code.
    ScriptError(kProtocol, 11, "8006000A");
    ProtocolCallContext refused;
    // The call itself starts normally; the server's refusal shows only once the answer has been
    // processed.
    ASSERT_TRUE(m_client.ReadLeaderboardByRanks(&refused, 5, 1, 3, &boards));
    ASSERT_EQ(Complete(refused), CallContext::CallFailure);
    // The C function reports 3 for this failed call, against 2 for the successful one at the end
    // of the test.
    EXPECT_EQ(GetCallContextState(&refused), 3);
    // The code has its top bit set, so it is compared as an unsigned 32-bit value to match the
    // literal.
    EXPECT_EQ(static_cast<qUnsignedInt32>(GetCallContextFailureCode(&refused)), 0x8006000Au);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards.front().m_idBoard, 72u);

    // A list shorter than its count fails the call.
    EXPECT_EQ(AskSecure("script 101 13 body 0D80000003000000", "scripted"), "scripted 101 13");
    ProtocolCallContext shortened;
    ASSERT_TRUE(m_client.GetMetadataAndBlobs(&shortened, {5}, &blobs));
    // Here too the start succeeds, and the failure comes from reading the answer.
    EXPECT_EQ(Complete(shortened), CallContext::CallFailure);

    // A result nobody asked for is read and dropped; the call still succeeds.
    ScriptAnswer(kProtocol, 4, "{\"outs\":[{\"m_contentID\":5,\"m_creatorPID\":1,\"m_properties\":[]}]}");
    ProtocolCallContext dropped;
    // The null pointer stands where the caller's content object would go.
    ASSERT_TRUE(m_client.GetMetadata(&dropped, 5, nullptr));
    EXPECT_EQ(Complete(dropped), CallContext::CallSuccess);
    EXPECT_EQ(GetCallContextState(&dropped), 2);
    EXPECT_EQ(GetCallContextFailureCode(&dropped), 0);
}

// The records' own operations, and the C functions' answers for no context.
using UGCRecordsTest = gmtest::GmCoreTest;

// No back end is needed here: the records are exercised as plain objects.
TEST_F(UGCRecordsTest, KeepTheirDefaultsAndLookUpTheirProperties)
{
    UGCQuery query;
    EXPECT_EQ(query.m_resultRange.m_uiOffset, 0u);
    EXPECT_EQ(query.m_resultRange.m_uiSize, 20u);
    query.SetProperty(8, Variant("a"));
    query.SetProperty(9, Variant("b"));
    // Setting id 8 a second time replaces its value where it stands: the list still has two
    // entries, 8 stays in front of 9, and its value is now \"c\".
    query.SetProperty(8, Variant("c"));
    ASSERT_EQ(query.m_lstProperties.size(), 2u);
    EXPECT_EQ(query.m_lstProperties.front().m_uiID, 8u);
    EXPECT_EQ(Text(query.m_lstProperties.front().m_value.GetStringValue()), "c");
    EXPECT_EQ(query.m_lstProperties.back().m_uiID, 9u);

    // A property made without arguments holds a 64-bit integer 0, not an untyped value.
    UGCContentProperty fresh;
    EXPECT_EQ(fresh.m_value.GetDataType(), Variant::TypeInt64);
    EXPECT_EQ(fresh.m_value.GetInt64Value(), 0);

    UGCContentWithMetadataBlob blob;
    // Put straight into the list, without SetProperty, so the lookup is tested on its own.
    blob.m_lstProperties.emplace_back(10, Variant(qUnsignedInt64(3)));
    // The -7 is a marker: a lookup that finds nothing returns false and must leave it there. The
    // successful lookup then replaces both value and type, from signed to unsigned.
    Variant out(qInt64(-7));
    EXPECT_FALSE(blob.GetProperty(11, &out));
    EXPECT_EQ(out.GetInt64Value(), -7);
    EXPECT_TRUE(blob.GetProperty(10, &out));
    EXPECT_EQ(out.GetUInt64Value(), 3u);

    // A null context has a state of its own, 5, but its failure code 0 equals that of a successful
    // call, so the state is what tells the two apart.
    EXPECT_EQ(GetCallContextState(nullptr), 5);
    EXPECT_EQ(GetCallContextFailureCode(nullptr), 0);
}

} // namespace gmtest_ugc
