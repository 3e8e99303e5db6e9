/*
 * Connects stream A to stream B over loopback, with B run by a connection manager that decides on
 * each incoming request. The manager looks at its accept switch first and at the connection filter
 * second. The decision is then read from A's end point, from the reply buffer and from the traced
 * lines. Nothing moves between the streams until the pair is pumped, so a connect or disconnect is
 * checked after a Pump unless it must finish at once. Further tests cover disconnecting from a
 * closed peer, finding streams and deleting a manager too early.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

#include "tests/support/SystemCheckRecorder.h"
#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace connectionmanagertest {

// The context is the vector given to SetConnectionFilter, which has to live as long as the filter
// may be called. The payload's bytes are copied out, so the record does not depend on the buffer
// afterwards. What is written to pReply travels back to the connecting side, and true accepts the
// connection.
bool ReplyWithTicket(void* pContext, Buffer* pPayload, Buffer* pReply, EndPoint*)
{
    auto* seen = static_cast<std::vector<Bytes>*>(pContext);
    seen->push_back(ContentOf(pPayload));
    const qByte ticket[] = {'o', 'k', '7'};
    pReply->Write(ticket, sizeof ticket);
    return true;
}

// Uses none of its arguments, so it can be installed with a null context.
bool Refuse(void*, Buffer*, Buffer*, EndPoint*) { return false; }

// Stream B is managed by a connection manager whose stream manager records B's end-point events;
// A connects to it over loopback.
class ConnectionManagerTest : public TransportTest {
protected:
    // A new manager denies incoming connections until SetAcceptConnections(true), so a test that
    // wants a connection has to switch that on first.
    explicit ConnectionManagerTest(qUnsignedInt32 uiStreamType = StreamType::SBMGMT)
        : m_pair(uiStreamType), m_manager(new ConnectionManager(&m_streamManager, 2, true, false))
    {
        m_manager->AddStream(m_pair.m_pB, true);
        m_pair.Pump(1);
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
        // Throws away what the setup traced, so that the lines a test reads start with its own
        // request.
        m_log.take();
    }
    ~ConnectionManagerTest() override
    {
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        // Has to come before the members are destroyed: deleting a manager that was not terminated
        // fails a check.
        m_manager->GetComponent().Terminate();
    }

    // A's connect attempt to B with the payload; the reply goes to pReply.
    VXUDPEndPoint* ConnectA(Buffer* pPayload, Buffer* pReply)
    {
        VXUDPEndPoint* pA = m_pair.OpenAToB();
        // Success here only means that the attempt has begun. A refusal shows after the pump, on
        // the returned end point, which the caller has to close.
        EXPECT_TRUE(pA->Connect(pPayload, pReply, &Completion::Callback, &m_connect, 400).IsSuccess());
        m_pair.Pump();
        return pA;
    }
    // The manager's lines, without the transport's own.
    std::vector<std::string> ManagerLines()
    {
        std::vector<std::string> lines;
        // Taking the log empties it, including the lines not returned, so each call sees only what
        // was traced since the one before. The second condition matches at the start of a line
        // only, as rfind from position 0 looks nowhere else.
        for (const std::string& line : m_log.take())
            if (line.find("incoming connection") != std::string::npos || line.rfind("Received a connection", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    zvtest::VXUDPPair m_pair;
    RecordingEndPointHandler m_streamManager;
    // Declared after the pair and the handler it refers to, so it is destroyed before them.
    std::unique_ptr<ConnectionManager> m_manager;
    Completion m_connect;
};

TEST_F(ConnectionManagerTest, TheAcceptSwitchAndTheFilterDecideEveryRequest)
{
    const std::string peer = m_pair.URLOfA().GetText().CStr();
    // Off: denied before any filter is asked.
    std::vector<Bytes> seen;
    // This filter would accept and record the request, so an empty record proves that it was not
    // asked.
    m_manager->SetConnectionFilter(&ReplyWithTicket, &seen);
    VXUDPEndPoint* pA = ConnectA(nullptr, nullptr);
    EXPECT_FALSE(pA->IsConnected());
    EXPECT_TRUE(seen.empty());
    std::vector<std::string> lines = ManagerLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Received a connection request from " + peer);
    EXPECT_EQ(lines[1], "Denied incoming connection (all incoming connections are denied)");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Accepted"), std::string::npos) << line;
    // The refused end point is closed and the close pumped through before the next attempt opens a
    // new one.
    m_pair.m_pA->CloseEndPoint(pA);
    m_pair.Pump();

    // On, with a refusing filter: the filter's denial, then the manager's.
    m_manager->SetAcceptConnections(true);
    m_manager->SetConnectionFilter(&Refuse, nullptr);
    pA = ConnectA(nullptr, nullptr);
    EXPECT_FALSE(pA->IsConnected());
    lines = ManagerLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Denied incoming connection (via connection filter)");
    // The request is traced first, then the filter's reason, then the manager's own line, hence at
    // least three lines.
    EXPECT_EQ(lines[2], "Denied incoming connection (ConnectionManager specific)");
    m_pair.m_pA->CloseEndPoint(pA);
    m_pair.Pump();
}

// On DO streams a peer says that it closes with the byte its disconnection carries.
class ConnectionManagerDoTest : public ConnectionManagerTest {
protected:
    // Only the stream type differs; accepting, pumping and tracing work as in the base fixture.
    ConnectionManagerDoTest() : ConnectionManagerTest(StreamType::DO) {}
};

TEST_F(ConnectionManagerTest, AnAcceptingFilterAnswersThroughTheReplyBuffer)
{
    m_manager->SetAcceptConnections(true);
    std::vector<Bytes> seen;
    m_manager->SetConnectionFilter(&ReplyWithTicket, &seen);
    Buffer* pPayload = NewBuffer({'h', 'e', 'l', 'l', 'o'});
    Buffer* pReply = new Buffer(16);
    VXUDPEndPoint* pA = ConnectA(pPayload, pReply);
    // The test's own reference is dropped only after the pump, when the payload has reached the
    // filter. The reply buffer is kept longer, until its contents have been compared.
    pPayload->Release();
    EXPECT_TRUE(pA->IsConnected());
    EXPECT_EQ(m_connect.m_iCode, QResult::Success);
    // One record means that the filter was asked once for the whole connection.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(ContentOf(pReply), (Bytes{'o', 'k', '7'}));
    pReply->Release();
    VXUDPEndPoint* pB = m_pair.IncomingAtB();
    ASSERT_NE(pB, nullptr);
    // The end point made for the incoming connection reports its events to the handler that the
    // manager was built with.
    EXPECT_EQ(pB->GetEventHandler(), &m_streamManager);
    const std::vector<std::string> lines = ManagerLines();
    ASSERT_FALSE(lines.empty());
    // The last line is the one compared, since the request's line comes before the decision.
    EXPECT_EQ(lines.back(), "Accepted incoming connection (PID = 0, CID = 0)");
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(ConnectionManagerDoTest, DisconnectingFromAPeerThatClosedCompletesAtOnce)
{
    m_manager->SetAcceptConnections(true);
    VXUDPEndPoint* pA = ConnectA(nullptr, nullptr);
    ASSERT_TRUE(pA->IsConnected());
    // B connects back over the same end point, then closes it: A hears that its peer closed.
    VXUDPEndPoint* pB = m_pair.IncomingAtB();
    ASSERT_NE(pB, nullptr);
    m_pair.m_pB->OpenEndPoint(pB);
    Completion connectB;
    ASSERT_TRUE(pB->Connect(nullptr, nullptr, &Completion::Callback, &connectB, 400).IsSuccess());
    m_pair.Pump();
    ASSERT_TRUE(pB->IsConnected());
    Completion disconnectB;
    bool bDone = false;
    ASSERT_TRUE(pB->Disconnect(&Completion::Callback, &disconnectB, 1, &bDone, 400).IsSuccess());
    m_pair.Pump();
    // The state this test is about: A still counts as connected although it already knows that its
    // peer has closed.
    ASSERT_TRUE(pA->IsConnected());
    ASSERT_TRUE(pA->IsPeerClosed());

    CallContext* pContext = new CallContext();
    EXPECT_TRUE(m_manager->Disconnect(pContext, pA));
    // There is no pump between the disconnect and these checks, so the call must have succeeded by
    // the time Disconnect returns, without waiting for an answer from B.
    EXPECT_EQ(pContext->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pContext->GetOutcome().GetReturnCode(), QResult::Success);
    EXPECT_TRUE(pA->IsNotConnected());
    pContext->Release();
    m_pair.m_pB->CloseEndPoint(pB);
}

TEST_F(ConnectionManagerTest, StreamsAreFoundByNameAndByTheURLsTheyServe)
{
    EXPECT_EQ(m_manager->FindStream("VXUDP"), m_pair.m_pB);
    // The name of a secure scheme does not match the plain stream, even though the two differ by
    // one letter.
    EXPECT_EQ(m_manager->FindStream("vxudps"), nullptr);
    StationURL oURL = m_pair.URLOfA();
    // The manager picks the stream by the URL and opens an end point on it without connecting. The
    // caller closes it on that same stream.
    EndPoint* pEndPoint = m_manager->OpenEndPoint(oURL);
    ASSERT_NE(pEndPoint, nullptr);
    EXPECT_EQ(pEndPoint->GetStream(), m_pair.m_pB);
    EXPECT_EQ(pEndPoint->GetEventHandler(), &m_streamManager);
    m_pair.m_pB->CloseEndPoint(pEndPoint);
    // No stream added to this manager serves this scheme, so there is nothing to open the end
    // point on and null comes back.
    StationURL oOther("udp:/address=127.0.0.1;port=1");
    EXPECT_EQ(m_manager->OpenEndPoint(oOther), nullptr);
}

TEST_F(ConnectionManagerTest, AManagerDeletedBeforeItsTerminationFailsItsCheck)
{
    // Has to exist before the deletion, so that the failing checks are recorded for the test to
    // read.
    zvtest::SystemCheckRecorder checks;
    delete new ConnectionManager(&m_streamManager, 2, true, false);
    // The component's own check on its deletion follows.
    const std::vector<std::string> failed = checks.take();
    ASSERT_FALSE(failed.empty());
    // Only the first failure is compared, because the manager's own check comes before the one of
    // its component.
    EXPECT_EQ(failed.front(), "m_oConnectionManagerState.GetState()==SystemComponent::Terminated");
}

} // namespace connectionmanagertest
