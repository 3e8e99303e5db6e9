#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Job.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportLookup.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/Routing/Router.h"

#include "tests/support/VXUDPPair.h"

#include "NATTestDoubles.h"
#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace jobconnecttest {

// Starts every resolution and never finishes one.
class EndlessResolution : public TransportAdapter {
public:
    bool ResolveURL(CallContext* pContext, StationURL*, qInt32) override
    {
        ++m_iCalls;
        return pContext->InitiateCall();
    }
    int m_iCalls = 0;
};

// The back end and the probed stations in one: each probe the engine asks it to request is
// answered at once by a reply from the target, from the port and after the ping time set for the
// target's GVCID. A target without an answer gets none.
class AnsweringRelay : public NATRelayInterface {
public:
    struct Answer {
        qUnsignedInt16 uiPort;
        qUnsignedInt32 uiPingMs;
    };

    AnsweringRelay() : m_pEngine(CurrentNATTraversalEngine()) { m_pEngine->RegisterRelay(this); }
    ~AnsweringRelay() override { m_pEngine->UnregisterRelay(this); }
    AnsweringRelay(const AnsweringRelay&) = delete;
    AnsweringRelay& operator=(const AnsweringRelay&) = delete;

    void RequestUDPProbes(StationURLList& lstTargets, StationURL&) override { RequestVXUDPProbes(lstTargets); }
    void RequestVXUDPProbes(StationURLList& lstTargets) override
    {
        for (StationURL& oTarget : lstTargets) {
            ++m_iRequests;
            auto it = m_mapAnswers.find(oTarget.GetGVCID());
            if (it != m_mapAnswers.end())
                Reply(oTarget, it->second);
        }
    }
    // The target's reply to this station's probe, as it arrives from the given port.
    void Reply(StationURL oTarget, const Answer& answer)
    {
        const qUnsignedInt32 cid = static_cast<qUnsignedInt32>(oTarget.GetGVCID());
        const qUnsignedInt64 uiSent = Time::GetTime().GetValue() - answer.uiPingMs;
        qByte aMessage[NATTraversalEngine::kProbeMessageSize] = {NATTraversalEngine::PROBE_REPLY};
        std::memcpy(aMessage + 1, &cid, 4);
        std::memcpy(aMessage + 5, &uiSent, 8);
        oTarget.SetPort(answer.uiPort);
        m_pEngine->HandleMessage(oTarget, aMessage, sizeof(aMessage));
    }

    NATTraversalEngine* m_pEngine;
    std::map<qInt32, Answer> m_mapAnswers;
    int m_iRequests = 0;
};

// A bound loopback UDP socket that never answers: a port where a connect attempt times out.
class SilentPort {
public:
    SilentPort() : m_fd(platform::net::udpOpen(false))
    {
        std::uint32_t uiAddress = 0;
        platform::net::bindTo(m_fd, INADDR_LOOPBACK, 0);
        platform::net::localAddress(m_fd, uiAddress, m_uiPort);
    }
    ~SilentPort() { platform::net::udpClose(m_fd); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    int m_fd;
    std::uint16_t m_uiPort = 0;
};

// A vxudp URL of stream B's station under another GVCID and UDP port.
StationURL StationOfB(qUnsignedInt16 uiUdpPort, qInt32 iGVCID)
{
    StationURL oURL = zvtest::LoopbackStationURL(uiUdpPort, zvtest::VXUDPPair::kPortOfB);
    oURL.SetGVCID(iGVCID);
    return oURL;
}

// A's connection manager connects to stream B, which accepts everything, on the hand-driven clock.
class JobConnectEndPointTest : public TransportTest {
protected:
    JobConnectEndPointTest() : m_pair(StreamType::SBMGMT), m_accepting(&m_bEndPoints) { m_pair.m_pB->SetEventHandler(&m_accepting); }
    ~JobConnectEndPointTest() override
    {
        Network::SetTransportAdapter(TransportAdapter::GetDefault());
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        if (m_pContext != nullptr)
            m_pContext->Release();
        if (m_manager != nullptr)
            m_manager->GetComponent().Terminate();
    }

    void MakeManager(bool bDirect, bool bRouted)
    {
        m_manager = std::make_unique<ConnectionManager>(&m_aEndPoints, 2, bDirect, bRouted);
        m_manager->AddStream(m_pair.m_pA, true);
    }
    // B's UDP port and a virtual port without a stream: nothing ever answers there.
    StationURL DeadURL() const { return zvtest::LoopbackStationURL(m_pair.m_uiUdpB, 9); }
    bool Connect(const StationURLList& lstURLs, qUnsignedInt32 uiTimeoutMs)
    {
        m_uiJobsBefore = NbJobs();
        m_pContext = new CallContext();
        return m_manager->Connect(m_pContext, nullptr, nullptr, lstURLs, &m_pEndPoint, uiTimeoutMs, &m_pJob);
    }
    // Dispatches the scheduler (and with it the transport) and runs the NAT traversal engine's
    // periodic work in steps of the clock until the call context ends or the steps are spent.
    void RunUntilDone(int iSteps = 400, std::int64_t iStepMs = 20)
    {
        for (int i = 0; i < iSteps && m_pContext->GetState() == CallContext::CallInProgress; ++i) {
            Scheduler::GetInstance()->Dispatch(-1, 0);
            CurrentNATTraversalEngine()->Update();
            if (m_onEachStep)
                m_onEachStep();
            m_pClock->advance(iStepMs);
        }
    }
    // The traced lines that start with the prefix, in order.
    static std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    static std::string Text(StationURL oURL) { return oURL.GetText().CStr(); }
    // The UDP ports of the URLs traced on the lines that start with the prefix, in order.
    static std::vector<qUnsignedInt16> PortsTraced(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<qUnsignedInt16> ports;
        for (const std::string& line : LinesStarting(lines, prefix))
            ports.push_back(StationURL(line.substr(prefix.size()).c_str()).GetPort());
        return ports;
    }
    // Starts a case of a table with a manager that connects directly; answers a GVCID no case
    // used before, since the engine keeps its probes for a minute.
    qInt32 StartCase()
    {
        MakeManager(true, false);
        return m_iLastGVCID += 10;
    }
    // Ends a case of a table: the connected end point closed, the call and the manager gone.
    void EndCase()
    {
        if (m_pEndPoint != nullptr)
            m_pair.m_pA->CloseEndPoint(m_pEndPoint);
        m_pEndPoint = nullptr;
        m_pContext->Release();
        m_pContext = nullptr;
        m_manager->GetComponent().Terminate();
        m_manager.reset();
    }
    static qUnsignedInt32 NbJobs()
    {
        Scheduler* pScheduler = Scheduler::GetInstance();
        return pScheduler->GetNbReady() + pScheduler->GetNbWaiting() + pScheduler->GetNbSuspended();
    }
    // The connect job has left the scheduler.
    bool SchedulerIsIdle() const { return NbJobs() == m_uiJobsBefore; }
    bool Traced(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    zvtest::VXUDPPair m_pair;
    RecordingEndPointHandler m_aEndPoints;
    RecordingEndPointHandler m_bEndPoints;
    zvtest::AcceptingEveryConnection m_accepting;
    std::unique_ptr<ConnectionManager> m_manager;
    CallContext* m_pContext = nullptr;
    EndPoint* m_pEndPoint = nullptr;
    JobConnectEndPoint* m_pJob = nullptr;
    qUnsignedInt32 m_uiJobsBefore = 0;
    std::function<void()> m_onEachStep;
    qInt32 m_iLastGVCID = 10;
};

TEST_F(JobConnectEndPointTest, ADeadURLIsPassedOverForTheLiveOne)
{
    MakeManager(true, false);
    StationURL oLive = m_pair.URLOfB();
    oLive.SetIntParameter("CID", 77);
    StationURLList lstURLs{DeadURL(), oLive};
    ASSERT_TRUE(Connect(lstURLs, 4000));
    EXPECT_EQ(m_pJob->GetConnectTimeout(), 2000u);
    RunUntilDone();
    ASSERT_EQ(m_pContext->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(m_pContext->GetOutcome().GetReturnCode(), QResult::Success);
    ASSERT_NE(m_pEndPoint, nullptr);
    EXPECT_TRUE(m_pEndPoint->IsConnected());
    EXPECT_EQ(m_pEndPoint->GetConnectionID(), 77u);
    EXPECT_EQ(m_pEndPoint->GetURL().GetPort(), m_pair.m_uiUdpB);
    // No station had a GVCID to pass on: none was added.
    EXPECT_EQ(Text(m_pEndPoint->GetURL()).find("GVCID"), std::string::npos);
    EXPECT_EQ(m_pEndPoint->GetEventHandler(), &m_aEndPoints);
    EXPECT_TRUE(SchedulerIsIdle());
    m_pair.m_pA->CloseEndPoint(m_pEndPoint);
}

TEST_F(JobConnectEndPointTest, PrivateURLsAreTriedBeforePublicOnes)
{
    MakeManager(true, false);
    StationURL oPublic = m_pair.URLOfB();
    oPublic.SetIntParameter("type", 2);
    StationURLList lstURLs{oPublic, DeadURL()};
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
    ASSERT_TRUE(Connect(lstURLs, 4000));
    Scheduler::GetInstance()->Dispatch(-1, 0);
    ASSERT_EQ(m_pJob->GetURLs().size(), 2u);
    StationURL oFirst = m_pJob->GetURLs().front();
    EXPECT_EQ(oFirst.GetIntParameter("sid", 0), 9);
    RunUntilDone();
    EXPECT_EQ(m_pContext->GetState(), CallContext::CallSuccess);
    if (m_pEndPoint != nullptr)
        m_pair.m_pA->CloseEndPoint(m_pEndPoint);
}

TEST_F(JobConnectEndPointTest, NothingToTryFailsWithConnectionFailure)
{
    struct Case {
        bool bDirect;
        bool bRouted;
        bool bEmpty;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}}) {
        SCOPED_TRACE(c.bEmpty ? "empty list" : "no technique");
        MakeManager(c.bDirect, c.bRouted);
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
        m_log.take();
        StationURLList lstURLs;
        if (!c.bEmpty)
            lstURLs.push_back(m_pair.URLOfB());
        ASSERT_TRUE(Connect(lstURLs, 4000));
        EXPECT_EQ(m_pJob->GetConnectTimeout(), 0u);
        RunUntilDone(3);
        EXPECT_EQ(m_pContext->GetState(), CallContext::CallFailure);
        EXPECT_EQ(m_pContext->GetOutcome().GetReturnCode(), QResult::ConnectionFailure);
        EXPECT_EQ(Traced(m_log.take(), "WARNING: JobConnectEndPoint detects an empty list of URLs"), c.bEmpty);
        EXPECT_EQ(m_pEndPoint, nullptr);
        EndCase();
    }
}

// A caller that sees its call end may terminate the manager at once, as a thread of its own does
// while the scheduler's thread is still ending the job: the job's use has ended by then.
TEST_F(JobConnectEndPointTest, TheJobsUseOfTheManagerEndsBeforeItsCallEnds)
{
    struct Seen {
        ConnectionManager* pManager = nullptr;
        qUnsignedInt32 uiUses = 99;
    };
    for (const bool bLive : {true, false}) {
        SCOPED_TRACE(bLive ? "connected" : "failed");
        MakeManager(true, false);
        StationURLList lstURLs;
        if (bLive)
            lstURLs.push_back(m_pair.URLOfB());
        ASSERT_TRUE(Connect(lstURLs, 4000));
        EXPECT_EQ(m_manager->GetComponent().GetInUseCount(), 1u);
        Seen seen{m_manager.get()};
        m_pContext->RegisterCallback(
            [](CallContext*, std::uintptr_t* pArgument) {
                auto* pSeen = reinterpret_cast<Seen*>(*pArgument);
                pSeen->uiUses = pSeen->pManager->GetComponent().GetInUseCount();
            },
            reinterpret_cast<std::uintptr_t>(&seen));
        RunUntilDone();
        EXPECT_EQ(m_pContext->GetState(), bLive ? CallContext::CallSuccess : CallContext::CallFailure);
        EXPECT_EQ(seen.uiUses, 0u);
        // Terminated at once, as the connecting thread's caller would.
        EXPECT_EQ(m_manager->GetComponent().Terminate(), SystemComponent::Terminated);
        EndCase();
    }
}

TEST_F(JobConnectEndPointTest, TheAttemptTimeOutSharesTheRemainingTime)
{
    MakeManager(true, false);
    StationURLList lstURLs{m_pair.URLOfB(), DeadURL()};
    auto* pJob = new JobConnectEndPoint(2, m_manager.get(), 0, nullptr, nullptr, lstURLs, nullptr, Time());
    EXPECT_EQ(pJob->GetConnectTimeout(), 2147483647u);
    pJob->Release();
}

TEST_F(JobConnectEndPointTest, ACallerThatDropsItsContextDuringAResolutionCancelsTheJob)
{
    EndlessResolution adapter;
    Network::SetTransportAdapter(&adapter);
    MakeManager(true, false);
    StationURLList lstURLs{m_pair.URLOfB()};
    ASSERT_TRUE(Connect(lstURLs, 4000));
    for (int i = 0; i < 5; ++i) {
        Scheduler::GetInstance()->Dispatch(-1, 0);
        m_pClock->advance(20);
    }
    ASSERT_EQ(adapter.m_iCalls, 1);
    EXPECT_EQ(m_pContext->GetState(), CallContext::CallInProgress);
    m_pContext->Release();
    m_pContext = nullptr;
    for (int i = 0; i < 10; ++i) {
        Scheduler::GetInstance()->Dispatch(-1, 0);
        m_pClock->advance(120);
    }
    EXPECT_TRUE(SchedulerIsIdle());
    EXPECT_EQ(m_pEndPoint, nullptr);
    EXPECT_FALSE(m_pair.IncomingAtB() != nullptr && m_pair.IncomingAtB()->IsPeerConnected());
}

TEST_F(JobConnectEndPointTest, AJobTheSchedulerDiscardsDuringAConnectHandsItsEndPointBack)
{
    MakeManager(true, false);
    m_pContext = new CallContext();
    ASSERT_TRUE(m_pContext->InitiateCall());
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
    // A scheduler of its own, so that it can go while the stations stay.
    auto* pScheduler = new Scheduler(8);
    StationURLList lstURLs{m_pair.URLOfB()};
    auto* pJob = new JobConnectEndPoint(2, m_manager.get(), m_pContext->GetCallId(), nullptr, nullptr, lstURLs,
                                        &m_pEndPoint, Time());
    pScheduler->Queue(pJob);
    for (int i = 0; i < 10 && pJob->GetState() != Job::Suspended; ++i) {
        pScheduler->Dispatch(-1, 0);
        m_pClock->advance(120);
    }
    ASSERT_EQ(pJob->GetState(), Job::Suspended);
    StationURL oB = m_pair.URLOfB();
    EndPoint* pConnecting = m_pair.m_pA->FindByAddress(oB);
    ASSERT_NE(pConnecting, nullptr);
    ASSERT_TRUE(pConnecting->IsConnecting());
    m_log.take();

    delete pScheduler;
    // The connect failed, the job's reference went with the callback and the job with the
    // scheduler: its use of the manager ended, and the end point went back to its stream.
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(Traced(lines, "In JobConnectEndPoint::ReportConnectResult - result = 0x80050007"));
    EXPECT_EQ(m_manager->GetComponent().GetInUseCount(), 0u);
    EXPECT_EQ(m_pair.m_pA->FindByAddress(oB), nullptr);
    EXPECT_EQ(m_pEndPoint, nullptr);
    // It never ran again: nothing completed the caller's call.
    EXPECT_EQ(m_pContext->GetState(), CallContext::CallInProgress);
    m_pContext->Cancel(CallContext::CallCancelled, QResult::OperationAborted);
}

TEST_F(JobConnectEndPointTest, TheFastestAnswerIsTriedFirstAndTheEarlierURLWinsATie)
{
    struct Case {
        const char* szName;
        bool bLiveFirst;
        qUnsignedInt32 uiLivePing;
        qUnsignedInt32 uiOtherPing;
    };
    for (const Case& c : {Case{"equal times", true, 5, 5}, Case{"faster later", false, 5, 9}}) {
        SCOPED_TRACE(c.szName);
        const qInt32 iGVCID = StartCase();
        SilentPort silent;
        AnsweringRelay relay;
        const StationURL oLive = StationOfB(m_pair.m_uiUdpB, iGVCID);
        const StationURL oOther = StationOfB(silent.m_uiPort, iGVCID + 1);
        relay.m_mapAnswers[iGVCID] = {m_pair.m_uiUdpB, c.uiLivePing};
        relay.m_mapAnswers[iGVCID + 1] = {silent.m_uiPort, c.uiOtherPing};
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
        m_log.take();
        ASSERT_TRUE(Connect(c.bLiveFirst ? StationURLList{oLive, oOther} : StationURLList{oOther, oLive}, 8000));
        RunUntilDone();
        EXPECT_EQ(relay.m_iRequests, 2);
        EXPECT_EQ(m_pContext->GetState(), CallContext::CallSuccess);
        EXPECT_EQ(PortsTraced(m_log.take(), "\tPreferredURL = "), std::vector<qUnsignedInt16>{m_pair.m_uiUdpB});
        EndCase();
    }
}

TEST_F(JobConnectEndPointTest, SecureURLsAndRoutedAddressesAreNeverProbed)
{
    struct Case {
        const char* szName;
        const char* szScheme;
        bool bRouted;
        qUnsignedInt32 uiProbes;
    };
    for (const Case& c : {Case{"vxudp, the control", "vxudp", false, 1}, Case{"vxudps", "vxudps", false, 0},
                          Case{"routed address", "vxudp", true, 0}}) {
        SCOPED_TRACE(c.szName);
        const qInt32 iGVCID = StartCase();
        AnsweringRelay relay;
        relay.m_mapAnswers[iGVCID] = {m_pair.m_uiUdpB, 3};
        const qUnsignedInt32 uiProbesBefore = relay.m_pEngine->GetNbProbes();
        StationURL oURL = StationOfB(m_pair.m_uiUdpB, iGVCID);
        oURL.SetText((std::string(c.szScheme) + Text(oURL).substr(Text(oURL).find(':'))).c_str());
        SocketAddress oRoute = SocketAddress::FromHost(0x7F000001, 9);
        if (c.bRouted) {
            ASSERT_TRUE(CurrentRouter()->GetRoutingTable().Add(oURL.GetSocketAddress(), oRoute, true));
        }
        ASSERT_TRUE(Connect(StationURLList{oURL}, 4000));
        RunUntilDone();
        EXPECT_EQ(relay.m_pEngine->GetNbProbes() - uiProbesBefore, c.uiProbes);
        EXPECT_EQ(relay.m_iRequests, static_cast<int>(c.uiProbes));
        EXPECT_NE(m_pContext->GetState(), CallContext::CallInProgress);
        CurrentRouter()->GetRoutingTable().Remove(oURL.GetSocketAddress());
        EndCase();
    }
}

TEST_F(JobConnectEndPointTest, APortTheProbesLearnIsTriedWhetherItComesBeforeOrAfterAnAttempt)
{
    struct Case {
        const char* szName;
        bool bMovedAtOnce;    // the first answer already comes from B's port
        bool bMovedLater;     // an answer from B's port arrives during the attempt at the silent one
        CallContext::State eEnd;
        int iAttempts;
    };
    for (const Case& c : {Case{"learned before resolution", true, false, CallContext::CallSuccess, 1},
                          Case{"learned after a failed attempt", false, true, CallContext::CallSuccess, 2},
                          Case{"the same port after a failed attempt", false, false, CallContext::CallFailure, 1}}) {
        SCOPED_TRACE(c.szName);
        const qInt32 iGVCID = StartCase();
        SilentPort silent;
        AnsweringRelay relay;
        const StationURL oURL = StationOfB(silent.m_uiPort, iGVCID);
        relay.m_mapAnswers[iGVCID] = {c.bMovedAtOnce ? m_pair.m_uiUdpB : silent.m_uiPort, 3};
        bool bAnswered = false;
        m_onEachStep = [&] {
            if (c.bMovedLater && !bAnswered && m_pJob->GetState() == Job::Suspended) {
                relay.Reply(oURL, {m_pair.m_uiUdpB, 4});
                bAnswered = true;
            }
        };
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
        m_log.take();
        ASSERT_TRUE(Connect(StationURLList{oURL}, 2000));
        RunUntilDone();
        m_onEachStep = nullptr;
        EXPECT_EQ(m_pContext->GetState(), c.eEnd);
        const std::vector<std::string> lines = m_log.take();
        EXPECT_EQ(PortsTraced(lines, "\tPreferredURL = ").size(), static_cast<std::size_t>(c.iAttempts));
        const bool bMoved = c.bMovedAtOnce || c.bMovedLater;
        using Ports = std::vector<qUnsignedInt16>;
        EXPECT_EQ(PortsTraced(lines, "OriginalURL = "), bMoved ? Ports{silent.m_uiPort} : Ports{});
        EXPECT_EQ(PortsTraced(lines, "UpdatedURL  = "), bMoved ? Ports{m_pair.m_uiUdpB} : Ports{});
        if (c.eEnd == CallContext::CallSuccess) {
            ASSERT_NE(m_pEndPoint, nullptr);
            EXPECT_EQ(m_pEndPoint->GetURL().GetPort(), m_pair.m_uiUdpB);
        }
        EndCase();
    }
}

} // namespace jobconnecttest
