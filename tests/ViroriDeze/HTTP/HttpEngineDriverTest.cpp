/*
 * Runs GET requests through the job-driven and the thread-driven engine against the local peer,
 * and checks the state in which the engines are left. A client schedules a request on an engine
 * under a call context; the tests wait for that context to end, or look at it at once when the
 * request was refused, and then compare results, request counts, the job or thread, and the
 * recorded log lines and checks. Some tests take their engines from the module's factory by id,
 * others build them directly to control their lifetime or to get at a request's id.
 */
#include "HttpTestSupport.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPClientImpl.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPEngineGV.h"
#include "ViroriDeze/HTTP/HTTPEngineThread.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPStringWriter.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "platform/os/osThread.h"

#include <algorithm>

namespace {

using namespace Vexmar;
using namespace std::chrono_literals;
using vxhttp::RecordingWriter;
using vxhttp::WaitableCall;

using HttpEngineDriverTest = vxhttp::HttpSessionTest;

// One GET to its end through a client or a client's implementation: the status code when the call
// succeeded, -1 otherwise.
template <typename Client>
int StatusOfGet(Client& client, const std::string& url)
{
    // The call is declared last and so destroyed first: the result and the writer, handed to GET
    // by address, outlive the context.
    HTTPResult result;
    HTTPStringWriter writer;
    WaitableCall call;
    // A refused GET skips the wait through the short circuit; an accepted one that has not ended
    // within WaitEnd's default of 20 seconds also gives -1.
    if (!client.GET(*call, HTTPURL(url.c_str()), &result, &writer, {}) || !call.WaitEnd())
        return -1;
    return call->GetState() == CallContext::CallSuccess ? result.GetStatusCode() : -1;
}

TEST_F(HttpEngineDriverTest, TheFactoryNumbersEnginesAndKeepsOnePerType)
{
    HTTPEngineFactory& factory = m_pModule->GetFactory();
    HTTPEngine* first = factory.GetEngine(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<HTTPEngineGV*>(first), nullptr);
    // Ids 0 and 1 lead to the same object: 0 is another way to ask for the first engine, not an
    // engine of its own.
    EXPECT_EQ(factory.GetEngine(1), first);

    // The thread type gets the next id, 2, since the job-driven engine holds 1. Creating the
    // engine starts no thread yet; that waits until a request is scheduled.
    EXPECT_EQ(factory.GetOrCreateEngineOfType(HTTPModule::HTTP_ENGINE_THREAD), 2);
    auto* threaded = dynamic_cast<HTTPEngineThread*>(factory.GetEngine(2));
    ASSERT_NE(threaded, nullptr);
    EXPECT_FALSE(threaded->HasThread());
    EXPECT_EQ(factory.GetEngine(0), first);
    EXPECT_EQ(factory.GetOrCreateEngineOfType(HTTPModule::HTTP_ENGINE_GV), 1);
    EXPECT_EQ(factory.GetOrCreateEngineOfType(HTTPModule::HTTP_ENGINE_GV), 1);
    EXPECT_EQ(factory.GetOrCreateEngineOfType(HTTPModule::HTTP_ENGINE_THREAD), 2);
    // An unknown type gives -1 and must not use up an id, which is why id 3 is looked up
    // afterwards and has to be empty.
    for (const qInt32 type : {0, 99, 102, -1})
        EXPECT_EQ(factory.GetOrCreateEngineOfType(type), -1) << type;
    EXPECT_EQ(factory.GetEngine(3), nullptr);
}

TEST_F(HttpEngineDriverTest, TheSchedulerJobLivesWhileRequestsArePending)
{
    const qInt32 iId = HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV);
    // The cast is unchecked and relies on the id having been looked up for this very engine type.
    auto& engine = static_cast<HTTPEngineGV&>(*m_pModule->GetFactory().GetEngine(iId));
    HTTPClient client(iId);
    EXPECT_EQ(engine.GetJob(), nullptr);
    // The second round shows that a job is created again once the first has gone: none before the
    // request, one while it is pending, none after its end.
    for (int round = 0; round < 2; ++round) {
        HTTPResult result;
        HTTPStringWriter writer;
        WaitableCall call;
        // The answer's last byte comes half a second late, so the request is still pending when
        // the job is looked at, however loaded the machine.
        ASSERT_TRUE(client.GET(*call, HTTPURL(Url("/trickle?n=2&ms=500").c_str()), &result, &writer, {}));
        EXPECT_NE(engine.GetJob(), nullptr) << round;
        ASSERT_TRUE(call.WaitEnd());
        EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
        // There is no polling here: the job must already be gone when the call's end wakes this
        // thread.
        EXPECT_EQ(engine.GetJob(), nullptr) << round;
    }
}

TEST_F(HttpEngineDriverTest, AThreadThatCannotStartFailsTheCallAndReleasesTheRequestOnce)
{
    const qInt32 iId = HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_THREAD);
    auto& engine = static_cast<HTTPEngineThread&>(*m_pModule->GetFactory().GetEngine(iId));
    HTTPClient client(iId);
    {
        HTTPResult result;
        HTTPStringWriter writer;
        WaitableCall call;
        // Armed just before the GET so that the one failure falls on the engine's thread; another
        // thread created in between would use it up.
        platform::os::failNextThreadCreations(1);
        EXPECT_FALSE(client.GET(*call, HTTPURL(Url("/status/200").c_str()), &result, &writer, {}));
        // Ended() does not wait, so the failure must have reached the context before GET returned.
        EXPECT_TRUE(call.Ended());
        EXPECT_EQ(call->GetState(), CallContext::CallFailure);
        EXPECT_EQ(call->GetOutcome().GetReturnCode(), QResult::HttpFailure);
        EXPECT_FALSE(engine.HasThread());
        // Both counts at zero show that the failed request is neither left registered nor left
        // pending for a later attempt.
        EXPECT_EQ(engine.GetNbRequests(), 0u);
        EXPECT_EQ(engine.GetNbPending(), 0u);
        const std::vector<std::string> lines = m_log.take();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("HTTP engine thread launch failed") != std::string::npos; }));
    }
    // The next scheduling starts the thread.
    EXPECT_EQ(StatusOfGet(client, Url("/status/200")), 200);
    EXPECT_TRUE(engine.HasThread());
}

TEST_F(HttpEngineDriverTest, EnginesShareOneDnsCacheThatOutlivesTheFirstEngine)
{
    // Built here and not through the factory, so that the test decides when each one is deleted.
    // The null check at the end also needs that no other engine holds the share by then.
    auto* first = new HTTPEngineThread();
    first->Initialize();
    auto* second = new HTTPEngineThread();
    second->Initialize();
    CURLSH* share = HTTPEngineCurlBase::GetShareHandle();
    ASSERT_NE(share, nullptr);
    delete first;
    EXPECT_EQ(HTTPEngineCurlBase::GetShareHandle(), share);
    {
        // The client works on the second engine, so its scope closes before that engine is
        // deleted. A whole transfer shows that the share still works, beyond its pointer being
        // unchanged.
        HTTPClientImpl client(second);
        EXPECT_EQ(StatusOfGet(client, Url("/status/200")), 200);
    }
    delete second;
    // The last engine to go takes the share with it.
    EXPECT_EQ(HTTPEngineCurlBase::GetShareHandle(), nullptr);
}

TEST_F(HttpEngineDriverTest, CancellingARequestTwiceWithdrawsItOnce)
{
    HTTPEngineThread engine;
    engine.Initialize();
    HTTPClientImpl client(&engine);
    RecordingWriter writer;
    HTTPResult result;
    WaitableCall call;
    // Creating and scheduling are separate steps here because GET reports only success or failure,
    // while CancelRequest needs the request's id.
    const qInt32 iRequestId = engine.CreateGetRequest(HTTPURL(Url("/stall").c_str()), {}, writer);
    ASSERT_TRUE(client.ScheduleRequest(*call, iRequestId, &result));
    EXPECT_FALSE(engine.HasNoActiveTransfers());
    engine.CancelRequest(iRequestId);
    EXPECT_TRUE(engine.HasNoActiveTransfers());
    // The second cancel must change nothing: the request is withdrawn but not yet released, and no
    // system check may be recorded for naming it again.
    engine.CancelRequest(iRequestId);
    EXPECT_TRUE(engine.HasNoActiveTransfers());
    EXPECT_TRUE(m_checks.take().empty());
    // Ending the call releases the withdrawn request.
    EXPECT_TRUE(call->Cancel());
    EXPECT_EQ(engine.GetNbRequests(), 0u);
    EXPECT_EQ(engine.GetNbPending(), 0u);
}

TEST_F(HttpEngineDriverTest, AnUnknownRequestIdIsNotScheduled)
{
    const qInt32 iId = HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV);
    HTTPClientImpl client(m_pModule->GetFactory().GetEngine(iId));
    HTTPResult result;
    WaitableCall call;
    // No request was created, so 12345 matches none. The refusal has to leave the context
    // unstarted, still Available for another call.
    EXPECT_FALSE(client.ScheduleRequest(*call, 12345, &result));
    EXPECT_EQ(call->GetState(), CallContext::Available);
}

TEST_F(HttpEngineDriverTest, AContextAlreadyInProgressIsNotScheduledAgain)
{
    HTTPClient client(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_THREAD));
    HTTPResult first;
    HTTPResult second;
    RecordingWriter firstWriter;
    HTTPStringWriter secondWriter;
    WaitableCall call;
    // The first transfer holds its last byte until the peer is told to send it, so the call is
    // surely still in progress when the second request comes.
    ASSERT_TRUE(client.GET(*call, HTTPURL(Url("/drip?n=2").c_str()), &first, &firstWriter, {}));
    // The context is what refuses: its InitiateCall fails while the first call is running, and
    // that is recorded as exactly one system check.
    EXPECT_FALSE(client.GET(*call, HTTPURL(Url("/status/404").c_str()), &second, &secondWriter, {}));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"context.InitiateCall()"});
    // The first byte proves that the drip is under way; the peer is told to send the second and
    // last one after that.
    ASSERT_TRUE(firstWriter.WaitBytes(1, 20s));
    vxhttp::FixturePeer::Get().Poke("/drip/next");
    ASSERT_TRUE(call.WaitEnd());
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(first.GetStatusCode(), 200);
    EXPECT_EQ(firstWriter.Bytes(), "dd");
    // Status 0 and an empty text show that the refused request left its own result and writer
    // untouched, while the first transfer ran on to its two bytes.
    EXPECT_EQ(second.GetStatusCode(), 0);
    EXPECT_EQ(std::string(secondWriter.GetText()), "");
}

TEST_F(HttpEngineDriverTest, UnsupportedOptionsAreRefusedWithAnError)
{
    HTTPEngine& gv = *m_pModule->GetFactory().GetEngine(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV));
    HTTPEngine& threaded = *m_pModule->GetFactory().GetEngine(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_THREAD));
    const qInt32 iValue = 5;
    // Each engine takes its own period option and refuses the other's.
    EXPECT_TRUE(gv.SetOption(HTTPEngineConfiguration::JobPeriod, &iValue));
    EXPECT_FALSE(gv.SetOption(HTTPEngineConfiguration::ThreadSleepPeriod, &iValue));
    EXPECT_TRUE(threaded.SetOption(HTTPEngineConfiguration::ThreadSleepPeriod, &iValue));
    EXPECT_FALSE(threaded.SetOption(HTTPEngineConfiguration::JobPeriod, &iValue));
    EXPECT_FALSE(gv.SetOption(9, &iValue));
    const std::vector<std::string> lines = m_log.take();
    // Three refusals give three lines: the sleep period on the job-driven engine, the job period
    // on the threaded one, and option 9. The two accepted calls must add none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("HTTPEngineConfiguration::SetOption: unsupported option") != std::string::npos;
                            }),
              3);
}

} // namespace
