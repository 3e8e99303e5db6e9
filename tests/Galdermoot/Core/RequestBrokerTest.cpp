// The client's request broker: requests the back end sends and their answers, responses routed to
// client protocols, slow and blocking requests, deferral, peers that go away, and the in-process
// path of a client protocol in local mode.

#include "GmTestSupport.h"
#include "SampleServerProtocol.h"

#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/JobProcessProtocolMessage.h"
#include "Galdermoot/Core/Common/ProtocolCounters.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Platform/Core/PerfCounter.h"

#include <cstring>

namespace gmtest_broker {

using namespace Vexmar;
using gmtest::Bytes;
using gmtest::FromHex;
using gmtest::GmCoreTest;
using gmtest::Hex;
using gmtest::SampleServerProtocol;

// Method 1 answers its u32 argument plus one; 2 takes 600 ms of the manual clock; 3 defers itself
// the first time; any other method is unknown.
class ProbeServer : public ServerProtocol {
public:
    // The clock belongs to the fixture and is only borrowed here. The protocol id is set at run
    // time, so one class can stand for several protocols with different flags.
    ProbeServer(qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiFlags, zvtest::ManualSdkClock* pClock)
        : ServerProtocol(uiFlags), m_pClock(pClock)
    {
        SetProtocolID(uiProtocolID);
    }

    // Reads the method id and its arguments and answers with the id plus bit 0x8000, followed by
    // the value if there is one. Arguments are extracted before anything is added to the body, so
    // a request that lacks bytes fails with an empty body.
    qResult DispatchRequest(ByteStream* pRequest, ByteStream* pBody) override
    {
        // Counted before anything is read, so requests that fail are included. Method 3 also
        // relies on this: during the first dispatch the count is already 1.
        ++m_uiDispatches;
        // Keeps the state of the latest dispatch only, so a test has to look at it before sending
        // the next request.
        m_bLockHeld = Scheduler::GetInstance()->IsLockedByCurrentThread();
        qUnsignedInt32 uiMethod = 0;
        if (!DDL::Extract(pRequest, &uiMethod))
            return QResult::Unknown;
        qUnsignedInt32 uiValue = 0;
        switch (uiMethod) {
        case 1:
            if (!DDL::Extract(pRequest, &uiValue))
                return QResult::Unknown;
            DDL::Add(pBody, 0x8001u);
            DDL::Add(pBody, uiValue + 1);
            return QResult::Success;
        case 2:
            // Moves the manual clock instead of sleeping, so the request looks 600 ms long to the
            // broker while the test itself does not wait.
            m_pClock->advance(600);
            DDL::Add(pBody, 0x8002u);
            return QResult::Success;
        case 3:
            // The count covers all methods, so the request defers only if it is the first one this
            // probe gets. Execution goes on after Defer() and still fills the body and returns
            // success; the broker must nevertheless send nothing for that run.
            if (m_uiDispatches == 1)
                GetCurrentOperation()->Defer(250);
            DDL::Add(pBody, 0x8003u);
            return QResult::Success;
        default:
            return QResult::NotImplemented;
        }
    }

    zvtest::ManualSdkClock* m_pClock;
    qUnsignedInt32 m_uiDispatches = 0;
    bool m_bLockHeld = false;
};

// Three probes with different flags are registered with one broker: 20 needs the system lock, 21
// is thread-safe, and 22 is thread-safe and one-way. Receive() feeds a request to the broker
// directly on the test's thread, and SentHex() and BrokerLines() show what it sent and logged.
class RequestBrokerTest : public GmCoreTest {
protected:
    RequestBrokerTest()
    {
        m_pProbe = Serve(new ProbeServer(20, Protocol::External, m_pClock.get()));
        m_pSafeProbe = Serve(new ProbeServer(21, Protocol::External | Protocol::ThreadSafe, m_pClock.get()));
        m_pNotices = Serve(new ProbeServer(22, Protocol::External | Protocol::OneWay | Protocol::ThreadSafe, m_pClock.get()));
        m_pSample = new SampleProtocolClient();
        m_pSample->SetEndPoint(&m_endPoint);
        // Throws away what was logged during the setup, because the tests compare the exact lines
        // that their own requests produce.
        m_log.take();
    }
    ~RequestBrokerTest() override
    {
        m_pSample->Release();
        // Each server is taken out of the broker before its reference is given up, so the broker
        // does not keep a pointer to a released protocol.
        for (ServerProtocol* pServer : {static_cast<ServerProtocol*>(m_pProbe), static_cast<ServerProtocol*>(m_pSafeProbe),
                                        static_cast<ServerProtocol*>(m_pNotices)}) {
            m_broker.UnregisterProtocol(pServer);
            pServer->Release();
        }
    }

    template <typename T>
    T* Serve(T* pServer)
    {
        // The caller keeps its reference and gets the same pointer back. It has to unregister and
        // release the server itself, as the destructor does for the three probes.
        pServer->SetRequestBroker(&m_broker);
        EXPECT_TRUE(m_broker.RegisterProtocol(pServer));
        return pServer;
    }

    // A delivered buffer: the body's length prefix (or the one given), then the body.
    static Buffer* Delivered(const Bytes& body, qUnsignedInt32 uiPrefix)
    {
        // Four bytes for the prefix and one to spare. The caller owns the returned reference and
        // has to release it.
        auto* pBuffer = new Buffer(static_cast<qUnsignedInt32>(body.size() + 5));
        pBuffer->Write(&uiPrefix, 4);
        pBuffer->Write(body.data(), static_cast<qUnsignedInt32>(body.size()));
        return pBuffer;
    }

    // Uses the true body size as prefix; the overload below takes any prefix, so that a wrong
    // length can be sent.
    void Receive(const std::string& hexBody, EndPoint* pEndPoint = nullptr)
    {
        const Bytes body = FromHex(hexBody);
        Receive(body, static_cast<qUnsignedInt32>(body.size()), pEndPoint);
    }
    void Receive(const Bytes& body, qUnsignedInt32 uiPrefix, EndPoint* pEndPoint = nullptr)
    {
        Buffer* pBuffer = Delivered(body, uiPrefix);
        // Every message gets a new operation, and no scheduler job is involved, so the broker runs
        // on a thread that does not hold the system lock.
        CallProtocolMethodOperation operation;
        m_broker.ProcessMessage(&operation, pEndPoint != nullptr ? pEndPoint : &m_endPoint, pBuffer);
        pBuffer->Release();
    }

    // Joins the sent messages with a bar and forgets them, so each call shows only what was sent
    // since the one before. An empty string means that nothing was sent.
    std::string SentHex()
    {
        std::string text;
        for (const Bytes& sent : m_endPoint.m_sent)
            text += (text.empty() ? "" : " | ") + Hex(sent);
        m_endPoint.m_sent.clear();
        return text;
    }

    std::vector<zvtest::SdkLogLines::Line> BrokerLines()
    {
        std::vector<zvtest::SdkLogLines::Line> lines;
        // Lines that mention ByteStream are left out, so that a test can count the broker's own
        // lines exactly even when a read runs short.
        for (const auto& line : m_log.takeLines())
            if (line.m_text.find("ByteStream") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Takes a pointer to member so that one helper serves all the counters. They belong to a
    // shared object and may already have counted something, so the tests take a reading first and
    // compare differences.
    static qUnsignedInt64 Total(PerfCounter* ProtocolCounters::*pCounter)
    {
        return (ProtocolCounters::Get()->*pCounter)->GetTotal();
    }

    ClientProtocolRequestBroker m_broker;
    ProbeServer* m_pProbe = nullptr;
    ProbeServer* m_pSafeProbe = nullptr;
    ProbeServer* m_pNotices = nullptr;
    SampleProtocolClient* m_pSample = nullptr;
};

// Requests are given without their length prefix, sent messages with it. In the fourth case 95 is
// protocol 21 with bit 0x80 and the argument is 29. The answer has length 0E, which is 14, then 15
// for protocol 21, result byte 1, call id 9, method 1 in response form and 2A, one more than the
// argument.
TEST_F(RequestBrokerTest, RequestsAreAnsweredOnTheirEndPointOrNotAtAll)
{
    const struct {
        const char* m_szRequest;
        const char* m_szSent;
        const char* m_szLine;
    } cases[] = {
        // Protocol 5 serves nothing: the error 0x80010002 with the call id.
        {"85 07 00 00 00 01 00 00 00", "0A 00 00 00 05 00 02 00 01 80 07 00 00 00",
         "Received a request sent to an unknown protocol (ID 5)"},
        // The remote log's protocol is dropped silently when nothing serves it.
        {"81 07 00 00 00 01 00 00 00", "", nullptr},
        {"95 08 00 00 00 09 00 00 00", "0A 00 00 00 15 00 02 00 01 80 08 00 00 00", nullptr},
        {"95 09 00 00 00 01 00 00 00 29 00 00 00", "0E 00 00 00 15 01 09 00 00 00 01 80 00 00 2A 00 00 00", nullptr},
        // One-way: served, never answered.
        {"96 0A 00 00 00 01 00 00 00 05 00 00 00", "", nullptr},
    };
    for (const auto& c : cases) {
        Receive(c.m_szRequest);
        EXPECT_EQ(SentHex(), c.m_szSent) << c.m_szRequest;
        std::vector<std::string> texts;
        for (const auto& line : BrokerLines())
            texts.push_back(line.m_text);
        // The whole list is compared, so an additional line fails the case just as a missing one
        // does.
        if (c.m_szLine != nullptr)
            EXPECT_EQ(texts, std::vector<std::string>{std::string("(Warning) ") + c.m_szLine}) << c.m_szRequest;
        else
            EXPECT_TRUE(texts.empty()) << c.m_szRequest << ": " << (texts.empty() ? "" : texts[0]);
    }
    EXPECT_EQ(m_pNotices->m_uiDispatches, 1u);
    EXPECT_EQ(m_pNotices->GetCallsCounter()->GetTotal(), 1u);
    // Each protocol's traffic: what arrived (with its length prefix) and what went back.
    const struct {
        // A request of 9 bytes counts as 13 with its prefix, and an error answer of 10 bytes as
        // 14. Protocol 21 got two requests, 13 + 17 bytes, and gave two answers, 14 + 18.
        // Protocols 1 and 22 were not answered, so only what arrived is counted.
        qUnsignedInt16 m_uiProtocolID;
        qUnsignedInt64 m_uiBytes;
    } traffic[] = {{5, 13 + 14}, {1, 13}, {21, 13 + 14 + 17 + 18}, {22, 17}};
    for (const auto& t : traffic) {
        ASSERT_NE(m_broker.GetTraffic(t.m_uiProtocolID), nullptr) << t.m_uiProtocolID;
        EXPECT_EQ(m_broker.GetTraffic(t.m_uiProtocolID)->GetTotal(), t.m_uiBytes) << t.m_uiProtocolID;
    }
    // A protocol without traffic has no counter at all, hence null and not a total of zero.
    EXPECT_EQ(m_broker.GetTraffic(20), nullptr);
}

TEST_F(RequestBrokerTest, AMessageThatEndsEarlyIsProcessedThenLogged)
{
    // Only the start of the line is compared, because the buffer's address follows it and differs
    // between runs. The assertion on the number of lines leaves just this lambda when it fails;
    // the test goes on with its next message.
    const auto expectErrorLine = [&](const std::string& expectedStart) {
        const auto lines = BrokerLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].m_text.rfind(expectedStart, 0), 0u) << lines[0].m_text;
        EXPECT_NE(lines[0].m_text.find("  EndPoint: CID=0 PID=0 URL=vxudp:/address=127.0.0.1;port=5000"), std::string::npos)
            << lines[0].m_text;
    };
    // The argument is missing: the method fails, its error goes back, then the broker's line.
    Receive("95 0B 00 00 00 01 00 00 00");
    EXPECT_EQ(SentHex(), "0A 00 00 00 15 00 01 00 01 80 0B 00 00 00");
    EXPECT_EQ(m_pSafeProbe->m_uiDispatches, 1u);
    expectErrorLine("(Error) ClientProtocolRequestBroker: Error processing message. pBuffer=0x");
    // Cut inside the call id: nobody to answer.
    Receive("95 0B 00");
    EXPECT_EQ(SentHex(), "");
    expectErrorLine("(Error) ClientProtocolRequestBroker: Error processing message. pBuffer=");
    // A length prefix that claims more than arrived: not read at all.
    Receive(FromHex("95 0C 00 00 00 01 00 00 00 29 00 00 00"), 40);
    EXPECT_EQ(SentHex(), "");
    // The count is still 1 from the first message. The bytes that did arrive would form a complete
    // request, so it is the prefix of 40 against 13 bytes that keeps it from being dispatched.
    EXPECT_EQ(m_pSafeProbe->m_uiDispatches, 1u);
    expectErrorLine("(Error) ClientProtocolRequestBroker: Error processing message.");
}

TEST_F(RequestBrokerTest, ResponsesReachTheirClientProtocolAndUnknownOnesWaitForTheDeadline)
{
    ProtocolCallContext routed;
    ASSERT_TRUE(m_pSample->Ping(&routed));
    // The id is written as one byte and three zeros, which holds as long as it stays below 256, as
    // it does with the few calls made here.
    Receive("7E 01 " + Hex(Bytes{static_cast<std::uint8_t>(routed.GetCallId()), 0, 0, 0}) + " 02 80 00 00");
    EXPECT_EQ(routed.GetState(), CallContext::CallSuccess);

    ProtocolCallContext waiting;
    waiting.SetDeadline(500);
    ASSERT_TRUE(m_pSample->Ping(&waiting));
    // 3C is protocol 60, for which no client exists. The response names the right call, but
    // without a protocol to handle it the call is neither completed nor failed, and only its
    // deadline ends it.
    Receive("3C 01 " + Hex(Bytes{static_cast<std::uint8_t>(waiting.GetCallId()), 0, 0, 0}) + " 02 80 00 00");
    const auto lines = BrokerLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_text, "(Warning) Received a response sent to an unknown client protocol (ID 60)");
    EXPECT_EQ(waiting.GetState(), CallContext::CallInProgress);
    RunExpiryCheck(600);
    EXPECT_EQ(waiting.GetState(), CallContext::CallFailure);
    EXPECT_EQ(waiting.GetOutcome().GetReturnCode(), QResult::Timeout);
}

TEST_F(RequestBrokerTest, SlowRequestsAreCountedFromArrivalAndFromDispatch)
{
    const qUnsignedInt64 uiTotal = Total(&ProtocolCounters::m_pSlowRequestsTotal);
    const qUnsignedInt64 uiExecution = Total(&ProtocolCounters::m_pSlowRequestsExecution);
    // Method 2 uses up 600 ms while it runs, so the request is slow both since its arrival and
    // since its dispatch, and both counters go up.
    Receive("94 01 00 00 00 02 00 00 00");
    EXPECT_EQ(SentHex(), "0A 00 00 00 14 01 01 00 00 00 02 80 00 00");
    EXPECT_EQ(Total(&ProtocolCounters::m_pSlowRequestsTotal), uiTotal + 1);
    EXPECT_EQ(Total(&ProtocolCounters::m_pSlowRequestsExecution), uiExecution + 1);

    // Waiting 600 ms in the queue makes a request slow in total only.
    m_pClock->advance(1000);
    Buffer* pBuffer = Delivered(FromHex("94 02 00 00 00 01 00 00 00 01 00 00 00"), 13);
    CallProtocolMethodOperation operation;
    // Sets the arrival back by 600 ms instead of really queueing the message. Method 1 does not
    // move the clock, so the time since dispatch is zero and only the total is slow.
    operation.SetArrival(Time(Time::GetTime().GetValue() - 600));
    m_broker.ProcessMessage(&operation, &m_endPoint, pBuffer);
    pBuffer->Release();
    EXPECT_EQ(Total(&ProtocolCounters::m_pSlowRequestsTotal), uiTotal + 2);
    EXPECT_EQ(Total(&ProtocolCounters::m_pSlowRequestsExecution), uiExecution + 1);

    // Quick ones count in neither.
    Receive("94 03 00 00 00 01 00 00 00 01 00 00 00");
    EXPECT_EQ(Total(&ProtocolCounters::m_pSlowRequestsTotal), uiTotal + 2);
}

TEST_F(RequestBrokerTest, ServerProtocolsCountAsUnusedUntilTheirFirstRequest)
{
    PerfCounter* pUnused = ProtocolCounters::Get()->m_pUnusedServerProtocols;
    const qUnsignedInt64 uiBefore = pUnused->GetTotal();
    // This one is never registered, yet it counts as unused: being constructed is enough, so the
    // two servers raise the counter by 2.
    auto* pNeverUsed = new ProbeServer(30, Protocol::External, m_pClock.get());
    auto* pUsed = Serve(new ProbeServer(31, Protocol::External | Protocol::ThreadSafe, m_pClock.get()));
    EXPECT_EQ(pUnused->GetTotal(), uiBefore + 2);

    Receive("9F 01 00 00 00 01 00 00 00 01 00 00 00");
    EXPECT_EQ(pUnused->GetTotal(), uiBefore + 1);
    // Named after its id while it has no name of its own.
    ASSERT_NE(pUsed->GetCallsCounter(), nullptr);
    EXPECT_STREQ(pUsed->GetCallsCounter()->GetName().CStr(), "Protocol 31/Calls");
    // The two sizes are measured differently: the request counts whole, 13 bytes and its prefix of
    // 4, while the response counts only its body, 4 bytes of method id and 4 of value.
    EXPECT_EQ(pUsed->GetRequestTrafficCounter()->GetTotal(), 17u);
    EXPECT_EQ(pUsed->GetResponseTrafficCounter()->GetTotal(), 8u);

    pNeverUsed->Release();
    // Destroying a server that was never used takes it out of the count. The used one left the
    // count with its first request, so releasing it below must not lower the total again.
    EXPECT_EQ(pUnused->GetTotal(), uiBefore);
    m_broker.UnregisterProtocol(pUsed);
    pUsed->Release();
    EXPECT_EQ(pUnused->GetTotal(), uiBefore);
}

TEST_F(RequestBrokerTest, OnlyThreadSafeProtocolsRunWithoutTheSystemLockOffTheDispatchingThread)
{
    const qUnsignedInt64 uiBlocking = Total(&ProtocolCounters::m_pBlockingRequests);
    const qUnsignedInt64 uiNonBlocking = Total(&ProtocolCounters::m_pNonBlockingRequests);

    Receive("95 01 00 00 00 01 00 00 00 01 00 00 00");
    EXPECT_FALSE(m_pSafeProbe->m_bLockHeld);
    EXPECT_EQ(Total(&ProtocolCounters::m_pNonBlockingRequests), uiNonBlocking + 1);
    EXPECT_TRUE(BrokerLines().empty());
    // Drops the answer of protocol 21, so that the comparison at the end sees only the two answers
    // of protocol 20.
    SentHex();

    // Protocol 20 lacks the ThreadSafe flag and this thread does not hold the system lock, so the
    // broker takes it for the dispatch, counts the request as blocking and logs a warning.
    Receive("94 01 00 00 00 01 00 00 00 01 00 00 00");
    EXPECT_TRUE(m_pProbe->m_bLockHeld);
    EXPECT_EQ(Total(&ProtocolCounters::m_pBlockingRequests), uiBlocking + 1);
    const auto lines = BrokerLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_text.find("Warning!! This protocol (ID = 20) does not have the ProtocolFlags::ThreadSafe flag "
                                   "set. Incrementing the Blocking Request counter."),
              0u);

    // On the scheduler's thread the lock that the job runs under is given up for the dispatch.
    Buffer* pBuffer = Delivered(FromHex("94 02 00 00 00 01 00 00 00 01 00 00 00"), 13);
    m_pCore->GetScheduler()->Queue(new JobProcessProtocolMessage(&m_broker, &m_endPoint, pBuffer));
    // The test gives up its reference before the job has run, so the job has to hold one of its
    // own until the message is processed.
    pBuffer->Release();
    m_pCore->GetScheduler()->Dispatch(-1, 0);
    // The previous dispatch left this flag true, so false can only come from the request that the
    // scheduler ran.
    EXPECT_FALSE(m_pProbe->m_bLockHeld);
    EXPECT_EQ(Total(&ProtocolCounters::m_pBlockingRequests), uiBlocking + 1);
    EXPECT_EQ(Total(&ProtocolCounters::m_pNonBlockingRequests), uiNonBlocking + 2);
    // Both requests of protocol 20 were answered alike, with 1 + 1 = 2; whether the lock was held
    // makes no difference to the peer.
    EXPECT_EQ(SentHex(), "0E 00 00 00 14 01 01 00 00 00 01 80 00 00 02 00 00 00 | 0E 00 00 00 14 01 02 00 00 00 01 80 00 00 02 00 00 00");
}

TEST_F(RequestBrokerTest, ADeferredRequestRunsAgainAfterItsDelayAndIsAnsweredOnce)
{
    PerfCounter* pInProgress = ProtocolCounters::Get()->m_pMessagesInProgress;
    const qUnsignedInt64 uiBefore = pInProgress->GetTotal();
    Buffer* pBuffer = Delivered(FromHex("94 04 00 00 00 03 00 00 00"), 9);
    auto* pJob = new JobProcessProtocolMessage(&m_broker, &m_endPoint, pBuffer);
    pBuffer->Release();
    // An additional reference keeps the job alive after the scheduler has finished with it, so
    // that its state and operation can still be read.
    pJob->AddRef();
    m_pCore->GetScheduler()->Queue(pJob);
    EXPECT_EQ(pInProgress->GetTotal(), uiBefore + 1);

    m_pCore->GetScheduler()->Dispatch(-1, 0);
    EXPECT_EQ(m_pProbe->m_uiDispatches, 1u);
    EXPECT_EQ(SentHex(), "");
    // The method asked for 250 ms. After 200 the job must not run yet; after another 100 it is 300
    // and due, and the second dispatch no longer defers.
    m_pClock->advance(200);
    m_pCore->GetScheduler()->Dispatch(-1, 0);
    EXPECT_EQ(m_pProbe->m_uiDispatches, 1u);
    m_pClock->advance(100);
    m_pCore->GetScheduler()->Dispatch(-1, 0);
    EXPECT_EQ(m_pProbe->m_uiDispatches, 2u);
    EXPECT_EQ(SentHex(), "0A 00 00 00 14 01 04 00 00 00 03 80 00 00");
    EXPECT_EQ(pJob->GetState(), Job::Complete);
    // The operation is kept across the deferral and counts both runs, although only one answer was
    // sent.
    EXPECT_EQ(pJob->GetOperation().GetUseCount(), 2u);
    pJob->Release();
    // The message counts as in progress until the last reference to its job is gone, which is the
    // one added above.
    EXPECT_EQ(pInProgress->GetTotal(), uiBefore);
}

// Both notifications must have the same effect: calls sent on that end point fail with
// OperationAborted at once, without waiting for a deadline, and calls on another end point go on.
TEST_F(RequestBrokerTest, APeerThatGoesAwayFailsTheCallsWaitingOnItsEndPoint)
{
    gmtest::CapturingEndPoint* pOther = new gmtest::CapturingEndPoint();
    auto* pOtherSample = new SampleProtocolClient();
    pOtherSample->SetEndPoint(pOther);
    for (const bool bFault : {false, true}) {
        // Declared inside the loop, so each round starts with new contexts and the call on pOther
        // that is still waiting ends with its context, before that end point is destroyed.
        ProtocolCallContext mine;
        ProtocolCallContext other;
        ASSERT_TRUE(m_pSample->Ping(&mine));
        ASSERT_TRUE(pOtherSample->Ping(&other));
        if (bFault)
            m_broker.FaultDetected(&m_endPoint);
        else
            m_broker.PeerDisconnected(&m_endPoint);
        EXPECT_EQ(mine.GetState(), CallContext::CallFailure) << bFault;
        EXPECT_EQ(mine.GetOutcome().GetReturnCode(), QResult::OperationAborted) << bFault;
        EXPECT_EQ(other.GetState(), CallContext::CallInProgress) << bFault;
    }
    pOtherSample->Release();
    DestroyEndPoint(pOther);
}

TEST_F(RequestBrokerTest, ALocalClientReachesTheServerProtocolOfItsIdInProcess)
{
    auto* pLocal = new SampleProtocolClient();
    pLocal->SetRequestBroker(&m_broker);
    pLocal->SetLocal(true);

    // No server is registered for protocol 126 yet, so the local call fails inside the stub. It
    // returns false and the context is already complete, with no response to wait for.
    ProtocolCallContext missing;
    ASSERT_FALSE(pLocal->Ping(&missing));
    EXPECT_EQ(missing.GetState(), CallContext::CallFailure);
    EXPECT_EQ(missing.GetOutcome().GetReturnCode(), QResult::NotImplemented);

    auto* pServer = Serve(new SampleServerProtocol());
    ProtocolCallContext context;
    Result rReturn;
    String strEchoed;
    std::list<qUnsignedInt32> lstValues;
    ASSERT_TRUE(pLocal->Echo(&context, String("near"), 3, &rReturn, &strEchoed, &lstValues));
    // The call is complete when the stub returns, with no Deliver() in between. This server
    // answers the list {3}, just the value it was sent.
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_STREQ(strEchoed.CStr(), "near");
    EXPECT_EQ(lstValues, std::list<qUnsignedInt32>{3});
    EXPECT_TRUE(m_endPoint.m_sent.empty());

    m_broker.UnregisterProtocol(pServer);
    pServer->Release();
    pLocal->Release();
}

TEST_F(RequestBrokerTest, ALocalClientWithFlag0x10HandsItsRequestOverWithoutTheLock)
{
    // A thread-safe server keeps whatever lock its caller holds, so it shows what the client did.
    auto* pServer = Serve(new SampleServerProtocol(Protocol::External | Protocol::ThreadSafe));
    for (const bool bReleases : {false, true}) {
        auto* pLocal = new SampleProtocolClient();
        pLocal->SetRequestBroker(&m_broker);
        pLocal->SetLocal(true);
        // The flag is set before the call, on a new client in each round, so the first round shows
        // the behaviour without it.
        if (bReleases)
            pLocal->AddFlags(Protocol::LocalReleasesLock);
        ProtocolCallContext context;
        ASSERT_TRUE(pLocal->Ping(&context)) << bReleases;
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess) << bReleases;
        // Without the flag the server runs under the lock that the client's stub holds; with it
        // the stub gives the lock up before handing the request over.
        EXPECT_EQ(pServer->m_bLockHeld, !bReleases) << bReleases;
        // The stub's lock is balanced again once the call returns.
        EXPECT_FALSE(Scheduler::GetInstance()->IsLockedByCurrentThread()) << bReleases;
        pLocal->Release();
    }
    m_broker.UnregisterProtocol(pServer);
    pServer->Release();
}

} // namespace gmtest_broker
