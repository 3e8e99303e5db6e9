// The secure stream's check of incoming connection requests, as a connection manager's filter on
// the reliable-UDP transport on loopback: the acceptor is the secure server (principal 2, its key
// derived as the back end derives it); the requests carry tickets the loopback back end issued.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"
#include "Galdermoot/Core/Client/KerberosAuthentication.h"
#include "Galdermoot/Core/Client/Ticket.h"
#include "Galdermoot/Core/Client/TicketLayout.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gmtest_incoming_check {

using namespace Vexmar;
using gmloopback::TicketIssuer;

// Sends connect requests over loopback to an accepting stream and looks at which ones its
// connection filter lets in. Request makes a payload from a fresh ticket, Connect carries it to
// the server and returns what came back, and Denials counts the refusals the check logged. The
// constructor keys the acceptor and installs the filter before the first connect. m_pEndPoint
// holds the client's current end point from one Connect to the next, and the destructor closes the
// last one.
constexpr qUnsignedInt32 kRider = 1234;
constexpr qUnsignedInt32 kRiderConnection = 0x77;

class IncomingConnectionCheckTest : public gmtest::LoopbackClientTest {
protected:
    IncomingConnectionCheckTest()
    {
        // Both principals get accounts because the test asks for tickets to each: to the server as
        // the right target, to the rider as the wrong one.
        EXPECT_TRUE(m_issuer.AddAccount("rider", kRider, "correct horse"));
        EXPECT_TRUE(m_issuer.AddAccount("secure", TicketIssuer::kSecureServerPrincipal,
                                        zvtest::sdkTestValue("secureServerPassword")));
        const TicketIssuer::Account* pSecure = m_issuer.FindByPrincipal(TicketIssuer::kSecureServerPrincipal);
        // The acceptor takes the key of the account the good ticket is issued for; with another
        // key it could not open that ticket either.
        m_acceptor.GetEncryption().SetKey(pSecure->m_key.data(), TicketLayout::kKeyLength);
        m_acceptor.SetLocalPrincipal(TicketIssuer::kSecureServerPrincipal);
        m_pServerSide = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pServerSide->Init(gmtest::UnusedUdpPort(), 1, StreamManager::AcceptConnections));
        // The filter is handed m_acceptor by address. As a member it outlives the destructor's
        // body, where the server side is deleted.
        m_pServerSide->GetConnectionManager()->SetConnectionFilter(&IncomingConnectionCheck::Filter, &m_acceptor);
        // Denials reads the log, so the check's own category has to be traced.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | IncomingConnectionCheck::kTraceCategory);
    }
    ~IncomingConnectionCheckTest() override
    {
        // The trace log is a shared instance; the mask goes back so that later tests don't inherit
        // the extra category.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        if (m_pEndPoint != nullptr)
            m_pClientSide->GetStream()->CloseEndPoint(m_pEndPoint);
        m_pServerSide->Terminate();
        // Lets pending work of the shutdown run before the server side is deleted.
        Pump();
        delete m_pServerSide;
    }

    // The connect request of the rider's ticket for the target, its authenticator under the
    // session key (or another one).
    Buffer* Request(qUnsignedInt32 pidTarget, bool bOtherKey, qUnsignedInt32 uiCheck)
    {
        qByte abyKey[TicketLayout::kKeyLength];
        TicketIssuer::RandomBytes(abyKey, sizeof(abyKey));
        const ByteArray oSessionKey(abyKey, sizeof(abyKey));
        Buffer oTicketData;
        EXPECT_TRUE(m_issuer.MakeTicketData(kRider, pidTarget, oSessionKey, &oTicketData));
        // One flipped bit gives a different key of the same length. The ticket data above was made
        // with the unflipped key, so with bOtherKey the ticket and the authenticator disagree.
        abyKey[0] ^= 1;
        const ByteArray oOtherKey(abyKey, sizeof(abyKey));
        const Ticket ticket(oTicketData, kRider, pidTarget, bOtherKey ? oOtherKey : oSessionKey);
        auto* pBuffer = new Buffer(1024);
        ByteStream stream(pBuffer);
        KerberosAuthentication::WriteConnectRequest(&stream, ticket, kRiderConnection, uiCheck);
        return pBuffer;
    }

    struct Attempt {
        bool m_bConnected = false;
        qUnsignedInt32 m_uiAnswer = 0;
        EndPoint* m_pAccepted = nullptr;
    };
    // Connects with the payload (or none) and answers what the server made of it.
    Attempt Connect(Buffer* pPayload)
    {
        // The end point of the previous attempt, accepted or refused, is closed first, so that
        // each attempt starts with a new one.
        if (m_pEndPoint != nullptr) {
            m_pClientSide->GetStream()->CloseEndPoint(m_pEndPoint);
            Pump();
        }
        // The second argument is the stream id, the same 1 that the server side's Init was given.
        StationURL oURL = zvtest::LoopbackStationURL(m_pServerSide->GetLocalPort(), 1);
        m_pEndPoint = m_pClientSide->GetConnectionManager()->OpenEndPoint(oURL);
        Buffer* pReply = new Buffer(1024);
        Attempt attempt;
        EXPECT_NE(m_pEndPoint, nullptr);
        attempt.m_bConnected = ConnectEndPoint(m_pEndPoint, pPayload, pReply) == QResult::Success;
        // After a refusal the reply is not read: the answer stays 0 and the accepted end point
        // null.
        if (attempt.m_bConnected) {
            ByteStream answer(pReply);
            EXPECT_TRUE(KerberosAuthentication::ReadConnectResponse(&answer, &attempt.m_uiAnswer));
            StationURL oClient = zvtest::LoopbackStationURL(m_pClientSide->GetLocalPort(), m_pClientSide->GetStream()->GetStreamID());
            // The server knows its new end point by the client's address, so it is looked up by
            // the client's port and stream id.
            attempt.m_pAccepted = m_pServerSide->GetStream()->FindByAddress(oClient);
        }
        pReply->Release();
        // Connect uses up the caller's reference to the payload, so a request can be passed
        // straight in.
        if (pPayload != nullptr)
            pPayload->Release();
        return attempt;
    }

    int Denials()
    {
        const std::vector<std::string> lines = m_log.take();
        // A line counts if it reports a denial and carries none of the three other phrases; one
        // ending in "(via connection filter)", for example, is left out.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Denied incoming connection") != std::string::npos &&
                   line.find("(via connection filter)") == std::string::npos &&
                   line.find("ConnectionManager specific") == std::string::npos &&
                   line.find("all incoming connections") == std::string::npos;
        }));
    }

    TicketIssuer m_issuer;
    AuthenticationClient m_acceptor;
    ClientStreamManager* m_pServerSide = nullptr;
    EndPoint* m_pEndPoint = nullptr;
};

TEST_F(IncomingConnectionCheckTest, AProvenTicketNamesTheEndPointAndEveryOtherRequestIsRefused)
{
    Attempt attempt = Connect(Request(TicketIssuer::kSecureServerPrincipal, false, 0xFFFFFFFE));
    ASSERT_TRUE(attempt.m_bConnected);
    // The answer is the request's check value plus one: 0xFFFFFFFE gives 0xFFFFFFFF, the largest
    // result that does not wrap.
    EXPECT_EQ(attempt.m_uiAnswer, 0xFFFFFFFFu);
    ASSERT_NE(attempt.m_pAccepted, nullptr);
    EXPECT_EQ(attempt.m_pAccepted->GetPrincipalID(), kRider);
    EXPECT_EQ(attempt.m_pAccepted->GetConnectionID(), kRiderConnection);
    EXPECT_EQ(Denials(), 0);

    // No payload: refused without a trace of the check.
    attempt = Connect(nullptr);
    EXPECT_FALSE(attempt.m_bConnected);
    EXPECT_EQ(Denials(), 0);

    // A ticket for another target, an authenticator under another key: denied (once for each
    // time the peer asks again).
    for (Buffer* pRequest : {Request(kRider, false, 41), Request(TicketIssuer::kSecureServerPrincipal, true, 41)}) {
        // Both requests are built before the first of them connects, and each Connect releases its
        // own.
        attempt = Connect(pRequest);
        EXPECT_FALSE(attempt.m_bConnected);
        EXPECT_GE(Denials(), 1);
    }
}

} // namespace gmtest_incoming_check
