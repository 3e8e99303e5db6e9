#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/JobConnectEndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Dispatches the scheduler (and with it the transport) in steps of the clock until the call
    // context ends or the steps are spent.
    void RunUntilDone(int iSteps = 400, std::int64_t iStepMs = 20)
    {
        for (int i = 0; i < iSteps && m_pContext->GetState() == CallContext::CallInProgress; ++i) {
            Scheduler::GetInstance()->Dispatch(-1, 0);
            m_pClock->advance(iStepMs);
        }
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
        m_pContext->Release();
        m_pContext = nullptr;
        m_manager->GetComponent().Terminate();
        m_manager.reset();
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

} // namespace jobconnecttest
