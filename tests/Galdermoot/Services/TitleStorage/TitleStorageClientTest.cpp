// The title storage client against the HTTP peer: its requests answered by hand, its bodies
// fetched by the scheduler's HTTP engine.

#include "tests/Galdermoot/Services/StorageTestSupport.h"

#include "Galdermoot/Core/Client/ServiceCallJob.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/TitleStorage/src/Client/TitleStorageClient.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace gmtest {
namespace {

using namespace Vexmar;

// Exercises title storage downloads and browsing from the sent request to the finished context. A
// download has two stages: a protocol call whose answer is three strings that make up a URL, then
// an HTTP transfer of that URL into m_writer. A test starts the call, takes the request as a
// SentCall, answers it with a URL or an error, and pumps until m_context leaves the in-progress
// state. The cancellation tests step in at one stage or the other, and the browsing test needs the
// protocol stage alone.
constexpr qUnsignedInt16 kProtocol = 51;

class TitleStorageClientTest : public StorageClientTest {
protected:
    TitleStorageClientTest()
    {
        EXPECT_TRUE(m_client.Bind(m_pCredentials));
        m_content.id = 31;
    }

    // Starts the download; the DownloadContent request it sent.
    SentCall StartDownload()
    {
        // The count is taken before the call, so that NextCall picks the request this download
        // adds and not an earlier one.
        const std::size_t uiBefore = NbSent();
        EXPECT_TRUE(m_client.DownloadContent(&m_context, m_content, &m_writer));
        const SentCall call = NextCall(uiBefore);
        EXPECT_EQ(call.m_uiMethodID, 4u);
        // The only argument is the content id as four little-endian bytes: 31 is 0x1F, hence 1F 00
        // 00 00.
        EXPECT_EQ(Hex(call.m_arguments), "1F 00 00 00");
        return call;
    }
    void AnswerUrl(const SentCall& call, const std::string& proto, const std::string& host, const std::string& path)
    {
        // The order of the three Add calls is the order on the wire: scheme, host, path. Swapping
        // two of them would still encode, but would give a different URL.
        Answer(kProtocol, call, [&](ByteStream* pStream) {
            DDL::Add(pStream, String(proto.c_str()));
            DDL::Add(pStream, String(host.c_str()));
            DDL::Add(pStream, String(path.c_str()));
        });
    }
    qResult Outcome()
    {
        // The return code is read only after the context has left the in-progress state, which
        // covers the HTTP transfer as well as the protocol call.
        EXPECT_TRUE(PumpWhileInProgress(m_context));
        return m_context.GetOutcome().GetReturnCode();
    }
    // Looks the job up by the address of m_context. It can be null when no download is active for
    // that context, so callers check it first.
    ServiceCallJob* Job() { return m_client.GetDownloads().Find(&m_context); }

    TitleStorageClient m_client{false};
    TitleContent m_content;
    TextWriter m_writer;
    // Shared by successive downloads within one test, so each must have finished through Outcome
    // before StartDownload is called again.
    CallContext m_context;
};

TEST_F(TitleStorageClientTest, TheBodyComesFromTheURLJoinedExactlyAsSent)
{
    // The host part carries the port and the path its query: nothing is inserted between them.
    const SentCall call = StartDownload();
    EXPECT_NE(call.Decoded(kProtocol).find("\"name\": \"DownloadContent\", \"args\": [31]"), std::string::npos);
    AnswerUrl(call, Scheme(), Host(), "/big?n=6");
    EXPECT_EQ(Outcome(), QResult::Success);
    EXPECT_EQ(m_writer.m_text, "zzzzzz");
    // A finished download must also leave the client's list of active ones, not just complete its
    // context.
    EXPECT_EQ(m_client.GetNbActiveDownloads(), 0u);
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(TitleStorageClientTest, FailuresEndWithTheTitleStorageCodes)
{
    // The HTTP trace is switched on because the status line checked below is looked for in the
    // log. The mask belongs to a shared instance, so the test sets it back at its end.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_HTTP);
    AnswerUrl(StartDownload(), Scheme(), Host(), "/status/404");
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x80150005u);
    EXPECT_TRUE(Contains(m_log.take(), "Status Code: 404"));

    // The service's own code is not handed through: it answers 0x80150004 and the caller gets
    // 0x80150007. A failed transfer is told apart from this by 0x80150005.
    AnswerError(kProtocol, StartDownload(), qResult(0x80150004u));
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x80150007u);

    // A scheme the HTTP client refuses to fetch.
    AnswerUrl(StartDownload(), "file://", "", "/etc/hostname");
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x80150005u);
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
}

TEST_F(TitleStorageClientTest, ARequestCancelledByTheHTTPClientEndsWith80150006)
{
    AnswerUrl(StartDownload(), Scheme(), Host(), "/stall");
    // Waits until the job has gone past the URL stage and its transfer is running. Until then the
    // transfer call has not been started, so there would be no request to cancel.
    ASSERT_TRUE(PumpUntil([&] { return Job() != nullptr && Job()->GetTransferCall()->GetState() == CallContext::CallInProgress; }));
    // Cancels the inner transfer call, not m_context. That is why the caller's context ends as a
    // failure with a code of its own and not as CallCancelled.
    ASSERT_TRUE(Job()->GetTransferCall()->Cancel());
    EXPECT_EQ(static_cast<qUnsignedInt32>(Outcome()), 0x80150006u);
    EXPECT_EQ(m_context.GetState(), CallContext::CallFailure);
}

TEST_F(TitleStorageClientTest, WhileTheURLIsPendingTheJobPollsEvery100msAndNeverStartsTheGET)
{
    // The request is kept unanswered here and answered only after the cancellation further down.
    const SentCall call = StartDownload();
    ServiceCallJob* pJob = Job();
    ASSERT_NE(pJob, nullptr);
    const qUnsignedInt32 uiRunsBefore = pJob->GetStepExecutionCount();
    // A hundred pumps make up the second, 10 ms each, so a poll every 100 ms gives about 1000 /
    // 100 = 10 steps. The bounds of 9 and 11 allow for where in a period the count begins.
    for (int i = 0; i < 100; ++i)
        Pump();
    // A second of SDK time: ten more looks at the call, give or take the one in progress.
    const qUnsignedInt32 uiRuns = pJob->GetStepExecutionCount() - uiRunsBefore;
    EXPECT_GE(uiRuns, 9u);
    EXPECT_LE(uiRuns, 11u);
    EXPECT_STREQ(pJob->GetCurrentStep().m_szName, "JobTitleStorageDownload::StepWaitForUrl");
    // Available means that the transfer call has not been used yet.
    EXPECT_EQ(pJob->GetTransferCall()->GetState(), CallContext::Available);
    EXPECT_EQ(m_context.GetState(), CallContext::CallInProgress);

    // The caller cancelling ends the job: an answer arriving later starts nothing.
    ASSERT_TRUE(m_context.Cancel());
    EXPECT_EQ(m_context.GetState(), CallContext::CallCancelled);
    EXPECT_EQ(m_client.GetNbActiveDownloads(), 0u);
    AnswerUrl(call, Scheme(), Host(), "/big?n=3");
    for (int i = 0; i < 50; ++i)
        Pump();
    // An empty list from the peer shows that the late URL led to no GET, even after fifty more
    // pumps.
    EXPECT_EQ(TakePeerRequests(), "[]");
    EXPECT_EQ(m_context.GetState(), CallContext::CallCancelled);
}

TEST_F(TitleStorageClientTest, BrowseSendsTheAllOnesMasksAndReadsTitleContents)
{
    ProtocolCallContext context;
    std::list<AnyObjectHolder> contents;
    const std::size_t uiBefore = NbSent();
    ASSERT_TRUE(m_client.BrowseContentsByType(&context, String("news"), &contents));
    const SentCall call = NextCall(uiBefore);
    EXPECT_EQ(call.m_uiMethodID, 2u);
    // "news" as a string (count with its NUL), then 0xFFFFFFFF, 1, 0xFFFFFFFF, 1.
    EXPECT_EQ(Hex(call.m_arguments), "05 00 6E 65 77 73 00 FF FF FF FF 01 FF FF FF FF 01");
    EXPECT_NE(call.Decoded(kProtocol).find("\"name\": \"BrowseContentsByType\", \"args\": [\"news\", 4294967295, 1, 4294967295, 1]"),
              std::string::npos)
        << call.Decoded(kProtocol);
    Answer(kProtocol, call, [](ByteStream* pStream) {
        TitleContent oContent;
        oContent.id = 8;
        oContent.name = "Spring cup";
        oContent.size = 1234;
        std::list<AnyObjectHolder> sent;
        sent.emplace_back(oContent.Clone());
        DDL::Add(pStream, sent);
    });
    // There is no pump between the answer and this check, so the reply has to be fully read by the
    // time Answer returns.
    ASSERT_EQ(context.GetState(), CallContext::CallSuccess);
    ASSERT_EQ(contents.size(), 1u);
    // The list holds its elements through a general holder, so the cast checks that decoding
    // rebuilt a TitleContent and not just some object.
    auto* pRead = dynamic_cast<TitleContent*>(contents.front().Get());
    ASSERT_NE(pRead, nullptr);
    EXPECT_EQ(pRead->id, 8u);
    EXPECT_STREQ(pRead->name.CStr(), "Spring cup");
    EXPECT_EQ(pRead->size, 1234);
}

TEST_F(TitleStorageClientTest, TheDestructorCancelsAndAnUnknownContextOnlyLogs)
{
    // Allocated with new so that the test decides when the destructor runs, while pending is still
    // alive to receive the cancellation.
    auto* pClient = new TitleStorageClient(false);
    ASSERT_TRUE(pClient->Bind(m_pCredentials));
    CallContext pending;
    ASSERT_TRUE(pClient->DownloadContent(&pending, m_content, &m_writer));
    Pump();
    EventLog::GetInstance()->SetThreshold(EventLog::Debug);
    CallContext unknown;
    // The callback expects the address of an integer that holds the client's pointer, not the
    // client's address itself. That is why the pointer is first stored in uiClient.
    std::uintptr_t uiClient = reinterpret_cast<std::uintptr_t>(pClient);
    TitleStorageClient::CompletionCallback(&unknown, &uiClient);
    EXPECT_TRUE(Contains(m_log.take(), "TitleStorageClient::CompletionCallback: context not found in active jobs"));
    delete pClient;
    EXPECT_EQ(pending.GetState(), CallContext::CallCancelled);
    EXPECT_TRUE(m_checks.take().empty());
}

} // namespace
} // namespace gmtest
