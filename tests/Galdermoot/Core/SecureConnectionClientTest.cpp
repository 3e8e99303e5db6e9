// The secure connection protocol (11) over the reliable-UDP transport on loopback: the client's
// registration of its URLs and its look-ups against the loopback back end's server side, on the
// manual clock. The requests travel on the connection the credentials hold as their secure one.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/Data.h"
#include "Galdermoot/Core/Common/DynamicData.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

#include "tests/Galdermoot/peers/loopback/SecureConnectionServer.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gmtest_secure_connection {

using namespace Vexmar;
using gmloopback::SecureConnectionServer;

// Drives a SecureConnectionClient on the client's manager against a SecureConnectionServer on a
// second manager. ConnectAs must come first: it connects, gives the server's end point a principal
// and binds the client to credentials that hold the connection. Register then sends the station's
// URLs, and the look-ups read back what the server recorded. A call finishes while
// PumpWhileInProgress runs, so its context and output variables have to outlive the pumping. The
// raw requests gather in m_requests, where a test can decode them.
class SecureConnectionClientTest : public gmtest::LoopbackClientTest {
protected:
    // The checks here are EXPECT because a fatal ASSERT returns from the function, which a
    // constructor does not allow.
    SecureConnectionClientTest()
    {
        m_pServerSide = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pServerSide->Init(gmtest::UnusedUdpPort(), 1, StreamManager::AcceptConnections));
        m_pServer->SetRequestBroker(m_pServerSide->GetBroker());
        // The watcher copies each request's bytes, in order of arrival, so m_requests[0] is the
        // first registration's request and m_requests[1] the second's.
        m_pServer->SetRequestWatcher([this](const std::vector<qByte>& request) { m_requests.push_back(request); });
        EXPECT_TRUE(m_pServerSide->GetBroker()->RegisterProtocol(m_pServer));
        m_pStationCredentials = new Credentials(m_pClientSide);
        // As the back end, the server takes custom data whatever its type.
        EXPECT_TRUE(AnyDataAdapter::GetInstance()->RegisterPrototype(new DynamicData()));
    }
    // The bound client goes before its credentials, and the credentials drop the end point and the
    // manager before their release. The server is unregistered while its broker still exists, and
    // the pump between Terminate and delete gives the scheduler a turn while the manager is still
    // there.
    ~SecureConnectionClientTest() override
    {
        m_pNetwork->RemoveStationURL(m_oOwnURL);
        delete m_pSecureClient;
        m_pStationCredentials->SetSecureEndPoint(nullptr);
        m_pStationCredentials->TakeStreamManager();
        m_pStationCredentials->Release();
        m_pServerSide->GetBroker()->UnregisterProtocol(m_pServer);
        m_pServer->Release();
        m_pServerSide->Terminate();
        Pump();
        delete m_pServerSide;
    }

    // Connected to the server, whose end point of this station carries the principal given (as
    // the secure stream's acceptor sets it); the secure client bound to credentials holding the
    // connection as their secure one.
    void ConnectAs(qUnsignedInt32 pid)
    {
        ConnectTo(zvtest::LoopbackStationURL(m_pServerSide->GetLocalPort(), 1));
        // The server knows this station by the address its packets come from, so the client's port
        // and stream number are put into a URL to find the accepted end point.
        StationURL oClient = zvtest::LoopbackStationURL(m_pClientSide->GetLocalPort(), m_pClientSide->GetStream()->GetStreamID());
        EndPoint* pAccepted = m_pServerSide->GetStream()->FindByAddress(oClient);
        ASSERT_NE(pAccepted, nullptr);
        // Registrations are recorded under this id: after ConnectAs(1234) the server's last
        // registration has m_pid 1234.
        pAccepted->SetPrincipalID(pid);
        m_pStationCredentials->SetSecureEndPoint(m_pEndPointToServer);
        ASSERT_TRUE(m_pSecureClient->Bind(m_pStationCredentials));
        // The station's own URL, as the transport lists it once it knows its address.
        m_pNetwork->AddStationURL(m_oOwnURL);
    }

    // m_eState says how the call itself ended, m_iResult what the registration's own Result held;
    // the two are checked separately.
    struct Registered {
        CallContext::State m_eState;
        qResult m_iResult;
        StationURL m_oPublic;
    };
    // Pumps until the call is over before returning, since the call writes to locals of this
    // method. The start of the call is checked with EXPECT_TRUE because ASSERT_TRUE cannot be used
    // in a method that returns a value.
    Registered Register(const AnyObjectHolder& hCustomData)
    {
        ProtocolCallContext context;
        Result oResult;
        Registered registered{CallContext::CallInProgress, 0, StationURL()};
        EXPECT_TRUE(m_pSecureClient->RegisterURLs(&context, &oResult, &registered.m_oPublic, hCustomData));
        PumpWhileInProgress(context);
        registered.m_eState = context.GetState();
        registered.m_iResult = oResult.GetReturnCode();
        return registered;
    }

    ClientStreamManager* m_pServerSide = nullptr;
    // Let go with Release in the destructor, not with delete.
    SecureConnectionServer* m_pServer = new SecureConnectionServer();
    Credentials* m_pStationCredentials = nullptr;
    SecureConnectionClient* m_pSecureClient = new SecureConnectionClient();
    std::vector<std::vector<qByte>> m_requests;
    // The initializer reads the client's port, which works because the base class is constructed
    // before this class's members. The URL has no sid, yet the first test expects one on what
    // GetOwnURLs returns.
    StationURL m_oOwnURL{("vxudp:/address=127.0.0.1;port=" + std::to_string(m_pClientSide->GetLocalPort())).c_str()};
};

// Registers twice on one connection. The second registration does not reuse the first id: the
// credentials move from kFirstConnectionID to kFirstConnectionID + 1, and the server keeps both
// records.
TEST_F(SecureConnectionClientTest, RegisterAndRegisterExGiveConnectionIdsAndThePublicAddress)
{
    ConnectAs(1234);
    const std::list<StationURL> lstOwn = m_pSecureClient->GetOwnURLs();
    // Without this check the loop below would pass on an empty list without testing anything.
    ASSERT_FALSE(lstOwn.empty());
    for (StationURL oURL : lstOwn)
        EXPECT_EQ(oURL.GetIntParameter("sid", 0), m_pClientSide->GetStream()->GetStreamID()) << oURL.GetText().CStr();

    // No record: Register.
    Registered registered = Register(AnyObjectHolder());
    EXPECT_EQ(registered.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(registered.m_iResult, QResult::Success);
    EXPECT_EQ(m_pStationCredentials->GetConnectionID(), SecureConnectionServer::kFirstConnectionID);
    // The public URL is the station as the server sees it, which on loopback is the client's own
    // address and port.
    EXPECT_STREQ(registered.m_oPublic.GetAddress().CStr(), "127.0.0.1");
    EXPECT_EQ(registered.m_oPublic.GetPort(), m_pClientSide->GetLocalPort());
    ASSERT_EQ(m_requests.size(), 1u);
    std::string decoded = gmtest::DecodedByWireCheck(11, m_requests[0]);
    EXPECT_NE(decoded.find("\"Register\""), std::string::npos) << decoded;

    // A record: RegisterEx, whose holder the wire check reads.
    registered = Register(AnyObjectHolder(new Data()));
    EXPECT_EQ(registered.m_eState, CallContext::CallSuccess);
    EXPECT_EQ(m_pStationCredentials->GetConnectionID(), SecureConnectionServer::kFirstConnectionID + 1);
    ASSERT_EQ(m_requests.size(), 2u);
    decoded = gmtest::DecodedByWireCheck(11, m_requests[1]);
    EXPECT_NE(decoded.find("RegisterEx"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"type\": \"Data\""), std::string::npos) << decoded;

    // Both records are kept in order, so back() is the one made with the Data record.
    ASSERT_EQ(m_pServer->GetRegistrations().size(), 2u);
    const SecureConnectionServer::Registration& last = m_pServer->GetRegistrations().back();
    EXPECT_EQ(last.m_pid, 1234u);
    EXPECT_EQ(last.m_strDataType, "Data");
    // The sizes must match before the loop, which advances itOwn once for each received URL and
    // would otherwise run past the end. The comparison also requires the same order.
    ASSERT_EQ(last.m_lstURLs.size(), lstOwn.size());
    auto itOwn = lstOwn.begin();
    for (StationURL oURL : last.m_lstURLs)
        EXPECT_EQ(std::string(oURL.GetText().CStr()), std::string(StationURL(*itOwn++).GetText().CStr()));
}

// Registers first, because the look-ups have nothing to find before that. The same station is then
// asked for by principal, by connection id, and finally by a principal that never registered.
TEST_F(SecureConnectionClientTest, TheLookUpsAnswerFromTheRegistrations)
{
    ConnectAs(1234);
    ASSERT_EQ(Register(AnyObjectHolder()).m_eState, CallContext::CallSuccess);
    const qUnsignedInt32 cid = m_pStationCredentials->GetConnectionID();

    ProtocolCallContext urls;
    std::list<StationURL> lstURLs;
    ASSERT_TRUE(m_pSecureClient->RequestURLs(&urls, 1234, &lstURLs));
    PumpWhileInProgress(urls);
    EXPECT_EQ(urls.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(lstURLs.size(), m_pSecureClient->GetOwnURLs().size());

    ProtocolCallContext data;
    std::list<ConnectionData> lstCandidates;
    // Here the connection id selects the station and the principal is 0; the last look-up does the
    // reverse, with id 0 and principal 999.
    ASSERT_TRUE(m_pSecureClient->RequestConnectionData(&data, cid, 0, &lstCandidates));
    PumpWhileInProgress(data);
    EXPECT_EQ(data.GetState(), CallContext::CallSuccess);
    // The answer holds one candidate for each registered URL, all with the same connection id.
    ASSERT_EQ(lstCandidates.size(), lstURLs.size());
    for (const ConnectionData& candidate : lstCandidates)
        EXPECT_EQ(candidate.m_ConnectionID, cid);

    // A station nobody registered: an empty list.
    ProtocolCallContext none;
    std::list<ConnectionData> lstNone;
    ASSERT_TRUE(m_pSecureClient->RequestConnectionData(&none, 0, 999, &lstNone));
    PumpWhileInProgress(none);
    // An unknown station is not an error: the call succeeds and the list tells the difference.
    EXPECT_EQ(none.GetState(), CallContext::CallSuccess);
    EXPECT_TRUE(lstNone.empty());
}

// A second station (principal 5678, its own manager and URL) registers first; the first station's
// look-up of it lists the second's URL, not its own.
TEST_F(SecureConnectionClientTest, RequestURLsOfAnotherStationListsThatStationsURLs)
{
    auto* pOther = new ClientStreamManager(StreamType::GVSec);
    ASSERT_TRUE(pOther->Init(gmtest::UnusedUdpPort(), 0, 0));
    StationURL oServer = zvtest::LoopbackStationURL(m_pServerSide->GetLocalPort(), 1);
    EndPoint* pOtherToServer = pOther->GetConnectionManager()->OpenEndPoint(oServer);
    ASSERT_EQ(ConnectEndPoint(pOtherToServer), QResult::Success);
    StationURL oOtherSide = zvtest::LoopbackStationURL(pOther->GetLocalPort(), pOther->GetStream()->GetStreamID());
    EndPoint* pAccepted = m_pServerSide->GetStream()->FindByAddress(oOtherSide);
    ASSERT_NE(pAccepted, nullptr);
    pAccepted->SetPrincipalID(5678);
    auto* pOtherCredentials = new Credentials(pOther);
    pOtherCredentials->SetSecureEndPoint(pOtherToServer);
    auto* pOtherClient = new SecureConnectionClient();
    ASSERT_TRUE(pOtherClient->Bind(pOtherCredentials));
    StationURL oOtherURL(("vxudp:/address=127.0.0.1;port=" + std::to_string(pOther->GetLocalPort())).c_str());
    // Both stations share m_pNetwork, so the other's URL is listed just while it registers.
    // ConnectAs adds the first station's URL after this one is removed; if both were listed
    // together, a station could register two URLs and the size check of 1 below would fail.
    m_pNetwork->AddStationURL(oOtherURL);
    ProtocolCallContext registration;
    Result oResult;
    StationURL oPublic;
    ASSERT_TRUE(pOtherClient->RegisterURLs(&registration, &oResult, &oPublic, AnyObjectHolder()));
    PumpWhileInProgress(registration);
    ASSERT_EQ(registration.GetState(), CallContext::CallSuccess);
    m_pNetwork->RemoveStationURL(oOtherURL);

    ConnectAs(1234);
    ASSERT_EQ(Register(AnyObjectHolder()).m_eState, CallContext::CallSuccess);
    // Principal 5678 must give the other manager's port and 1234 the client's own, which shows
    // that the look-up follows the principal asked for and not the caller.
    for (const qUnsignedInt32 pid : {5678u, 1234u}) {
        SCOPED_TRACE(pid);
        ProtocolCallContext urls;
        std::list<StationURL> lstURLs;
        ASSERT_TRUE(m_pSecureClient->RequestURLs(&urls, pid, &lstURLs));
        PumpWhileInProgress(urls);
        EXPECT_EQ(urls.GetState(), CallContext::CallSuccess);
        ASSERT_EQ(lstURLs.size(), 1u);
        const qUnsignedInt16 uiPort = pid == 5678 ? pOther->GetLocalPort() : m_pClientSide->GetLocalPort();
        EXPECT_EQ(lstURLs.front().GetPort(), uiPort) << lstURLs.front().GetText().CStr();
    }

    // The same order as in the fixture's destructor. The credentials give up the manager before
    // their release because it is still needed here to close the end point, and this test deletes
    // it itself.
    delete pOtherClient;
    pOtherCredentials->SetSecureEndPoint(nullptr);
    pOtherCredentials->TakeStreamManager();
    pOtherCredentials->Release();
    pOther->GetStream()->CloseEndPoint(pOtherToServer);
    pOther->Terminate();
    Pump();
    delete pOther;
}

} // namespace gmtest_secure_connection
