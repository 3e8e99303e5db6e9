// The user storage client against the HTTP peer: its requests answered by hand, its bodies moved
// by the scheduler's HTTP engine.

#include "tests/Galdermoot/Services/StorageTestSupport.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace gmtest {
namespace {

using namespace Vexmar;

// Plays the back end by hand for UserStorageClient: a test starts a call, picks up the request,
// checks its method id and encoded arguments, and answers it. An upload needs two requests, method
// 6 for the URL and headers and method 7 to report the result, with an HTTP PUT to the peer
// between them; a download needs method 9 and then the transfer. Pumping moves the transfers
// along. The number of calls sent must be read before the step that sends, because NextCall and
// UploadEndCall find the request by that position. Successive transfers in a test share the
// fixture's context and content.
constexpr qUnsignedInt16 kProtocol = 53;

// The comma fold evaluates left to right, so the bytes follow the order of the arguments, which
// must match the order in the request. The result is built from the buffer's range before the
// stream goes out of scope.
template <typename... T>
Bytes Encoded(const T&... values)
{
    ByteStream stream;
    (DDL::Add(&stream, values), ...);
    const Buffer* pBuffer = stream.GetBuffer();
    return Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize());
}

// The loop variable is unsigned because a negative char would be promoted to a negative int and
// print more than two digits. "he" becomes "6865"; the array holds two digits and the terminator.
std::string HexOf(const std::string& text)
{
    std::string hex;
    char digits[3];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof(digits), "%02x", c);
        hex += digits;
    }
    return hex;
}

// The upload tests use content id 0 for content that has no number yet; the answer to UploadEnd
// supplies one.
UserContentKey Key(qUnsignedInt32 uiType, qUnsignedInt64 uiContent)
{
    UserContentKey oKey;
    oKey.m_typeID = uiType;
    oKey.m_contentID = uiContent;
    return oKey;
}

UserContentURL Where(const std::string& protocol, const std::string& host, const std::string& path)
{
    UserContentURL oURL;
    oURL.m_protocol = protocol.c_str();
    oURL.m_host = host.c_str();
    oURL.m_path = path.c_str();
    return oURL;
}

class UserStorageClientTest : public StorageClientTest {
protected:
    UserStorageClientTest()
    {
        EXPECT_TRUE(m_client.Bind(m_pCredentials));
        m_content.m_key = Key(5, 0);
        // This property, id 1 with the value 7, is what the upload test expects to find in the
        // first request's arguments.
        m_content.SetProperty(1, Variant(qInt64(7)));
    }

    // Starts an upload of the text and answers SaveContentAndGetUploadInfo with the URL and
    // headers; the request it answered.
    SentCall StartUpload(const std::string& path, const std::vector<String>& headers, const std::string& host = "")
    {
        // Taken before UploadContent sends anything, so it is the position of the request about to
        // go out.
        const std::size_t uiBefore = NbSent();
        EXPECT_TRUE(m_client.UploadContent(&m_context, &m_content, &m_reader));
        const SentCall call = NextCall(uiBefore);
        EXPECT_EQ(call.m_uiMethodID, 6u);
        Answer(kProtocol, call, [&](ByteStream* pStream) {
            // The reply is read back in this order: URL, number, headers. An empty host means the
            // fixture's own peer, while a test can name another to make the connection fail.
            DDL::Add(pStream, Where(Scheme(), host.empty() ? Host() : host, path));
            // Returns as the first argument of UploadEnd, which shows that the client carried it
            // through the transfer.
            DDL::Add(pStream, qUnsignedInt64(99));
            DDL::Add(pStream, headers);
        });
        return call;
    }
    // Pumps until UploadEnd is sent (or the caller's call ends first); its request.
    SentCall UploadEndCall(std::size_t uiBefore)
    {
        // The second condition stops the wait when no UploadEnd will come, as after a
        // disconnection; the caller then gets a default SentCall.
        PumpUntil([&] { return NbSent() > uiBefore || m_context.GetState() != CallContext::CallInProgress; });
        return NbSent() > uiBefore ? NextCall(uiBefore) : SentCall();
    }
    // The caller's call ended, its outcome.
    qResult Outcome()
    {
        // A call that does not finish is reported here, and the code is then read from the context
        // as it stands.
        EXPECT_TRUE(PumpWhileInProgress(m_context));
        return m_context.GetOutcome().GetReturnCode();
    }

    UserStorageClient m_client{false};
    UserContent m_content;
    TextReader m_reader{"hello bytes"};
    TextWriter m_writer;
    CallContext m_context;
};

TEST_F(UserStorageClientTest, AnUploadPutsTheBytesWithTheBackEndsHeadersAndTakesTheKeyUploadEndAnswers)
{
    // The peer's answer has to be in place before the upload information is given out, since the
    // PUT can follow as soon as the client is pumped.
    ScriptPeer("/upload", 200);
    const SentCall info = StartUpload("/upload", {String("X-Upload: yes"), String("X-Slot: 3")});
    // The request carries the properties, the body's length and the key; "hello bytes" is 11 bytes
    // long.
    Bytes properties = Encoded(m_content.m_properties, qUnsignedInt32(11), Key(5, 0));
    EXPECT_EQ(Hex(info.m_arguments), Hex(properties));
    EXPECT_NE(info.Decoded(kProtocol).find("\"name\": \"SaveContentAndGetUploadInfo\", \"args\": [[{\"m_ID\": 1, "
                                           "\"m_value\": {\"type\": \"int64\", \"value\": 7}}], 11, "
                                           "{\"m_typeID\": 5, \"m_contentID\": 0}]"),
              std::string::npos)
        << info.Decoded(kProtocol);

    const SentCall end = UploadEndCall(m_endPoint.m_sent.size());
    ASSERT_EQ(end.m_uiMethodID, 7u);
    // The number from the first reply, true for a completed transfer, and the key still with
    // content id 0.
    EXPECT_EQ(Hex(end.m_arguments), Hex(Encoded(qUnsignedInt64(99), true, Key(5, 0))));
    EXPECT_NE(end.Decoded(kProtocol).find("\"name\": \"UploadEnd\", \"args\": [99, true, {\"m_typeID\": 5, \"m_contentID\": 0}]"),
              std::string::npos)
        << end.Decoded(kProtocol);
    const std::string requests = TakePeerRequests();
    EXPECT_NE(requests.find(R"("method": "PUT", "path": "/upload")"), std::string::npos) << requests;
    // The client was given whole "Name: value" strings; the peer must see them as separate names
    // and values.
    EXPECT_NE(requests.find(R"(["X-Upload", "yes"])"), std::string::npos) << requests;
    EXPECT_NE(requests.find(R"(["X-Slot", "3"])"), std::string::npos) << requests;
    EXPECT_NE(requests.find(R"("body_hex": ")" + HexOf("hello bytes") + "\""), std::string::npos) << requests;

    // The content id changes from 0 to 4242 only through this reply, so the check on m_key below
    // shows that the client wrote it back into the caller's content.
    Answer(kProtocol, end, [](ByteStream* pStream) { DDL::Add(pStream, Key(5, 4242)); });
    EXPECT_EQ(Outcome(), QResult::Success);
    EXPECT_EQ(m_context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(m_content.m_key.m_contentID, 4242u);
    EXPECT_EQ(m_content.m_pid, kPrincipal);
    EXPECT_EQ(m_client.GetNbActiveUploads(), 0u);
    EXPECT_TRUE(m_checks.take().empty());
}

// Every way an upload's transfer can fail ends with 0x8016000B; the back end hears of it through
// UploadEnd(false) while the client is connected.
TEST_F(UserStorageClientTest, AFailedUploadEndsWith8016000BAfterUploadEndFalseWhileConnected)
{
    struct Case {
        const char* m_szName;
        int m_iStatus;
        std::string m_strHost;
        std::vector<String> m_headers;
        bool m_bConnected;
        // Separates a failure the peer answered, the 201, from those where no PUT arrives at all.
        bool m_bPutReachesPeer;
    };
    // Status 201 is a success in HTTP, yet it ends the upload as a failure here. The two
    // line-break rows differ because a bare line feed must be refused as well as the full CR LF
    // pair.
    const Case cases[] = {
        {"status 201", 201, "", {}, true, true},
        {"nobody listening", 200, "127.0.0.1:1", {}, true, false},
        {"nobody listening, disconnected", 200, "127.0.0.1:1", {}, false, false},
        {"header with a line break", 200, "", {String("X-A: 1\r\nX-Injected: 2")}, true, false},
        {"header with a bare line feed", 200, "", {String("X-A: 1\nX-Injected: 2")}, true, false},
        {"scheme other than http", 200, "", {}, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.m_szName);
        m_content.m_key = Key(5, 0);
        // The disconnected case clears the end point, so it is set again on each turn or the
        // following cases could not send their first request.
        m_pCredentials->SetSecureEndPoint(m_pEndPoint);
        ScriptPeer("/upload", test.m_iStatus);
        const std::string host = std::string(test.m_szName) == "scheme other than http" ? "" : test.m_strHost;
        if (std::string(test.m_szName) == "scheme other than http") {
            // The back end names a file: the HTTP client fetches nothing but http and https.
            const std::size_t uiBefore = NbSent();
            ASSERT_TRUE(m_client.UploadContent(&m_context, &m_content, &m_reader));
            const SentCall call = NextCall(uiBefore);
            Answer(kProtocol, call, [](ByteStream* pStream) {
                DDL::Add(pStream, Where("file://", "", "/etc/hostname"));
                DDL::Add(pStream, qUnsignedInt64(99));
                DDL::Add(pStream, std::vector<String>());
            });
        } else {
            StartUpload("/upload", test.m_headers, host);
        }
        // Counted after the upload information was answered, so a later call can only be
        // UploadEnd.
        const std::size_t uiBefore = NbSent();
        // The connection goes away only after the URL has been delivered: the transfer can still
        // be tried and fail, but there is no one left to report to.
        if (!test.m_bConnected)
            m_pCredentials->SetSecureEndPoint(nullptr);
        const SentCall end = UploadEndCall(uiBefore);
        if (test.m_bConnected) {
            ASSERT_EQ(end.m_uiMethodID, 7u);
            // The same arguments as after a good upload except for the false, so the back end can
            // match the failure to number 99.
            EXPECT_EQ(Hex(end.m_arguments), Hex(Encoded(qUnsignedInt64(99), false, Key(5, 0))));
            // This answer is itself a success, yet the caller must still end with the transfer's
            // failure code.
            Answer(kProtocol, end, [](ByteStream* pStream) { DDL::Add(pStream, Key(5, 0)); });
        } else {
            EXPECT_EQ(NbSent(), uiBefore) << "UploadEnd went out on no connection";
        }
        EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x8016000Bu);
        const std::string requests = TakePeerRequests();
        EXPECT_EQ(requests.find(R"("method": "PUT")") != std::string::npos, test.m_bPutReachesPeer) << requests;
        // Covers the refused headers: neither the first part nor the text behind the break may
        // turn up at the peer.
        EXPECT_EQ(requests.find("X-Injected"), std::string::npos) << requests;
        m_checks.take();
    }
    EXPECT_TRUE(Contains(m_log.take(), "refused a header holding a line break"));
}

TEST_F(UserStorageClientTest, UploadInfoRefusedByTheBackEndEndsWithItsError)
{
    const std::size_t uiBefore = NbSent();
    ASSERT_TRUE(m_client.UploadContent(&m_context, &m_content, &m_reader));
    AnswerError(kProtocol, NextCall(uiBefore), qResult(0x80010009u));
    // The back end's own code reaches the caller unchanged; 0x8016000B is kept for failures of the
    // transfer.
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x80010009u);
    EXPECT_TRUE(Contains(m_log.take(), "JobUserStorageUpload::StepWaitForUploadInfo() Failed : 0x80010009"));
}

class UserStorageDownloadTest : public UserStorageClientTest {
protected:
    void StartDownload(const UserContentURL& oWhere)
    {
        const std::size_t uiBefore = NbSent();
        m_content.m_key = Key(5, 77);
        // A fatal failure here leaves only this helper; the calling test goes on and fails at its
        // later checks.
        ASSERT_TRUE(m_client.DownloadContent(&m_context, &m_content, &m_writer));
        const SentCall call = NextCall(uiBefore);
        EXPECT_EQ(call.m_uiMethodID, 9u);
        // The key is the only argument, so a download is identified by type 5 and content 77
        // alone.
        EXPECT_EQ(Hex(call.m_arguments), Hex(Encoded(Key(5, 77))));
        Answer(kProtocol, call, [&](ByteStream* pStream) { DDL::Add(pStream, oWhere); });
    }
};

TEST_F(UserStorageDownloadTest, TheSinkHoldsTheBodyOfA200)
{
    // The peer answers this path with as many "z" as n asks for, all in one go, unlike the drip
    // path used below.
    StartDownload(Where(Scheme(), Host(), "/big?n=10"));
    EXPECT_EQ(Outcome(), QResult::Success);
    EXPECT_EQ(m_writer.m_text, "zzzzzzzzzz");
    EXPECT_EQ(m_client.GetNbActiveDownloads(), 0u);
}

TEST_F(UserStorageDownloadTest, A404OrAnEmptyURLEndsWith8016000CAndA404IsTraced)
{
    // The status line checked below belongs to the HTTP traces, so their bit has to be on before
    // the download starts.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_HTTP);
    StartDownload(Where(Scheme(), Host(), "/status/404"));
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x8016000Cu);
    EXPECT_TRUE(Contains(m_log.take(), "Status Code: 404"));

    // The same context serves a second call because the first has ended. With no URL there is
    // nothing to fetch, and the caller sees the same code as for a 404.
    StartDownload(Where("", "", ""));
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x8016000Cu);
    // The trace log is a singleton, so the mask is put back for the tests that follow.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
}

TEST_F(UserStorageDownloadTest, ProgressCountsTheBytesOfTheRunningDownloadOnly)
{
    StartDownload(Where(Scheme(), Host(), "/drip?n=10"));
    // The peer sends one byte and holds the next until it is poked, so the download stays at 1 of
    // 10 while the progress is read.
    ASSERT_TRUE(PumpUntil([&] { return m_writer.m_text.size() >= 1; }));
    qUnsignedInt64 uiReceived = 0;
    qUnsignedInt64 uiExpected = 0;
    ASSERT_TRUE(m_client.GeDownloadProgress(&m_context, &uiReceived, &uiExpected));
    EXPECT_EQ(uiReceived, 1u);
    EXPECT_EQ(uiExpected, 10u);
    // The game's fraction.
    EXPECT_DOUBLE_EQ(0.1 + 0.9 * double(uiReceived) / double(uiExpected), 0.19);

    // This context never started a call. The odd starting values 555 and 666 show that a refused
    // query leaves both outputs alone.
    CallContext other;
    qUnsignedInt64 uiUntouched = 555;
    qUnsignedInt64 uiAlsoUntouched = 666;
    // The line about the unknown context is written at a low level, so the threshold is lowered
    // before the query.
    EventLog::GetInstance()->SetThreshold(EventLog::Debug);
    EXPECT_FALSE(m_client.GeDownloadProgress(&other, &uiUntouched, &uiAlsoUntouched));
    EXPECT_EQ(uiUntouched, 555u);
    EXPECT_EQ(uiAlsoUntouched, 666u);
    EXPECT_TRUE(Contains(m_log.take(), "UserStorageClient::GeDownloadProgress: context not found in active jobs"));

    // One of the ten bytes has already arrived, so nine pokes release the rest.
    for (int i = 1; i < 10; ++i)
        vxhttp::FixturePeer::Get().Poke("/drip/next");
    EXPECT_EQ(Outcome(), QResult::Success);
    EXPECT_EQ(m_writer.m_text, std::string(10, 'd'));
    // Once the call has ended, its context is no longer among the active jobs, and even the
    // download's own caller is refused.
    EXPECT_FALSE(m_client.GeDownloadProgress(&m_context, &uiUntouched, &uiAlsoUntouched));
}

TEST_F(UserStorageDownloadTest, CancellingTheCallerStopsTheTransferAndWithdrawsTheJob)
{
    StartDownload(Where(Scheme(), Host(), "/drip?n=4"));
    ASSERT_TRUE(PumpUntil([&] { return m_writer.m_text.size() >= 1; }));
    ASSERT_TRUE(m_context.Cancel());
    EXPECT_EQ(m_context.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(m_client.GetNbActiveDownloads(), 0u);
    // Taken after Cancel, as the level that the number of waiting jobs must not rise above again.
    const qUnsignedInt32 uiJobs = m_pCore->GetScheduler()->GetNbWaiting();
    // Offers the second byte; were the transfer still running, the pumps below would bring it into
    // the writer.
    vxhttp::FixturePeer::Get().Poke("/drip/next");
    for (int i = 0; i < 50; ++i)
        Pump();
    EXPECT_EQ(m_writer.m_text.size(), 1u);
    EXPECT_EQ(m_context.GetState(), CallContext::CallCancelled);
    // The count may fall as finished work leaves the scheduler, so equality would be too strict.
    EXPECT_LE(m_pCore->GetScheduler()->GetNbWaiting(), uiJobs);
}

TEST_F(UserStorageDownloadTest, TheDestructorCancelsWhatIsPending)
{
    // Made with new so that the client can be deleted in mid-test, while both contexts are still
    // there to be examined.
    auto* pClient = new UserStorageClient(false);
    ASSERT_TRUE(pClient->Bind(m_pCredentials));
    CallContext upload;
    CallContext download;
    ASSERT_TRUE(pClient->UploadContent(&upload, &m_content, &m_reader));
    ASSERT_TRUE(pClient->DownloadContent(&download, &m_content, &m_writer));
    // Neither request is answered, so both calls are still waiting when the client is deleted.
    Pump();
    delete pClient;
    EXPECT_EQ(upload.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(download.GetState(), CallContext::CallCancelled);
    // A job left behind by the deleted client would run during these pumps.
    for (int i = 0; i < 30; ++i)
        Pump();
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(UserStorageClientTest, ASearchSendsTheQueryAndAnEmptyReplyKeepsTheTotal)
{
    UserStorageQuery oQuery;
    EXPECT_EQ(oQuery.m_resultRange.m_uiSize, 20u);
    oQuery.m_typeID = 5;
    oQuery.m_queryID = 2;
    oQuery.m_resultRange.m_uiSize = 1;
    oQuery.SetParameter(3, Variant("track"));
    ProtocolCallContext context;
    // Two entries are put in beforehand so that the empty reply has to clear the caller's list,
    // not merely add nothing to it.
    std::list<UserContent> results(2);
    qUnsignedInt32 uiTotal = 0;
    const std::size_t uiBefore = NbSent();
    ASSERT_TRUE(m_client.SearchContentsWithTotal(&context, oQuery, &results, &uiTotal));
    const SentCall call = NextCall(uiBefore);
    EXPECT_EQ(call.m_uiMethodID, 2u);
    EXPECT_EQ(Hex(call.m_arguments), Hex(Encoded(oQuery)));
    EXPECT_NE(call.Decoded(kProtocol).find("\"name\": \"SearchContentsWithTotal\", \"args\": [{\"m_typeID\": 5, "
                                           "\"m_queryID\": 2, \"m_resultRange\": {\"m_uiOffset\": 0, \"m_uiSize\": 1}"),
              std::string::npos)
        << call.Decoded(kProtocol);
    // The total is independent of the page returned: no entries come back, yet 17 must reach the
    // caller.
    Answer(kProtocol, call, [](ByteStream* pStream) {
        DDL::Add(pStream, std::list<UserContent>());
        DDL::Add(pStream, qUnsignedInt32(17));
    });
    // A search has no HTTP transfer after its reply, so the test checks the state straight after
    // the answer without pumping.
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(uiTotal, 17u);
}

TEST(UserStorageRecordsTest, SetPropertyReplacesTheFirstEntryOfItsIdOrAppends)
{
    UserContent oContent;
    oContent.SetProperty(4, Variant(qInt64(1)));
    oContent.SetProperty(9, Variant(qInt64(2)));
    // Replaces the value in place: id 4 keeps its position at the front, now with 3, and the list
    // stays at two entries.
    oContent.SetProperty(4, Variant(qInt64(3)));
    ASSERT_EQ(oContent.m_properties.size(), 2u);
    EXPECT_EQ(oContent.m_properties.front().m_ID, 4u);
    EXPECT_EQ(oContent.m_properties.front().m_value.GetInt64Value(), 3);
    EXPECT_EQ(oContent.m_properties.back().m_ID, 9u);
    UserStorageQuery oQuery;
    oQuery.SetParameter(1, Variant(qInt64(5)));
    // Query parameters follow the same rule, so the second value, 6, takes the place of 5 and no
    // duplicate id is sent.
    oQuery.SetParameter(1, Variant(qInt64(6)));
    ASSERT_EQ(oQuery.m_parameters.size(), 1u);
    EXPECT_EQ(oQuery.m_parameters.front().m_value.GetInt64Value(), 6);
    EXPECT_EQ(oQuery.m_resultRange.m_uiOffset, 0u);
    EXPECT_EQ(oQuery.m_resultRange.m_uiSize, 20u);
}

} // namespace
} // namespace gmtest
