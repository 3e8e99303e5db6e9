// Service clients bound to log-in credentials: binding, rebinding, the state queries and calls
// made while unbound.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/ServiceClient.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

namespace gmtest_service {

using namespace Vexmar;
using gmtest::GmCoreTest;

// A minimal concrete client of kind 2 that owns one protocol client from construction to
// destruction. The base class hands it the credentials through SetProtocolCredentials, which
// passes them on, so the tests can read both holders and compare them.
class SampleService : public ServiceClient {
public:
    SampleService() : ServiceClient(2), m_pProtocol(new SampleProtocolClient()) {}
    ~SampleService() override { m_pProtocol->Release(); }

    bool Ping(ProtocolCallContext* pContext) { return m_pProtocol->Ping(pContext); }

    SampleProtocolClient* m_pProtocol;
    // Two successful binds and one unbind must leave this at 3, with two refused null binds in
    // between.
    qUnsignedInt32 m_uiBindHooks = 0;

protected:
    void OnBind() override { ++m_uiBindHooks; }
    void SetProtocolCredentials(Credentials* pCredentials) override { m_pProtocol->SetCredentials(pCredentials); }
};

// Reports whatever state the test writes into m_eState, so a fault can be staged without a real
// connection.
class StatefulEndPoint : public gmtest::CapturingEndPoint {
public:
    State GetState() const override { return m_eState; }
    State m_eState = Connected;
};

using ServiceClientTest = GmCoreTest;

TEST_F(ServiceClientTest, BindingHoldsOneSetOfCredentialsAtATime)
{
    auto* pFirst = new Credentials();
    auto* pSecond = new Credentials();
    {
        // The inner scope destroys the service while it is still bound, so that the counts read
        // after it show what the destructor gives back.
        SampleService service;
        EXPECT_EQ(service.GetKind(), 2);
        EXPECT_FALSE(service.Bind(nullptr));
        EXPECT_EQ(service.GetCredentials(), nullptr);

        ASSERT_TRUE(service.Bind(pFirst));
        // The service and its protocol client hold one reference each.
        EXPECT_EQ(pFirst->GetRefCount(), 3);
        // A null bind is refused rather than taken as an unbind: credentials, protocol client and
        // count stay as they were.
        EXPECT_FALSE(service.Bind(nullptr));
        EXPECT_EQ(service.GetCredentials(), pFirst);
        EXPECT_EQ(service.m_pProtocol->GetCredentials(), pFirst);
        EXPECT_EQ(pFirst->GetRefCount(), 3);

        // Rebinding needs no Unbind first. Both references move together, so the first set drops
        // from 3 to 1 and the second rises from 1 to 3.
        ASSERT_TRUE(service.Bind(pSecond));
        EXPECT_EQ(pFirst->GetRefCount(), 1);
        EXPECT_EQ(pSecond->GetRefCount(), 3);
        EXPECT_EQ(service.m_pProtocol->GetCredentials(), pSecond);

        EXPECT_TRUE(service.Unbind());
        EXPECT_EQ(pSecond->GetRefCount(), 1);
        EXPECT_EQ(service.m_pProtocol->GetCredentials(), nullptr);
        EXPECT_EQ(service.m_uiBindHooks, 3u);

        // Bound again after an unbind; the destructor lets go.
        ASSERT_TRUE(service.Bind(pFirst));
    }
    EXPECT_EQ(pFirst->GetRefCount(), 1);
    pFirst->Release();
    pSecond->Release();
}

TEST_F(ServiceClientTest, StateQueriesFollowTheSecureEndPointOfTheBoundCredentials)
{
    SampleService service;
    EXPECT_FALSE(service.IsConnected());
    EXPECT_FALSE(service.IsFaulty());

    auto* pEndPoint = new StatefulEndPoint();
    auto* pCredentials = new Credentials();
    ASSERT_TRUE(service.Bind(pCredentials));
    // Credentials without a secure end point yet: neither.
    EXPECT_FALSE(service.IsConnected());
    pCredentials->SetSecureEndPoint(pEndPoint);
    // The end point was set after Bind, so the service has to ask the credentials at query time
    // instead of keeping a state from when it was bound.
    EXPECT_TRUE(service.IsConnected());
    EXPECT_FALSE(service.IsFaulty());
    pEndPoint->m_eState = EndPoint::Faulty;
    EXPECT_FALSE(service.IsConnected());
    EXPECT_TRUE(service.IsFaulty());

    service.Unbind();
    // The end point is still Faulty here, so the false answer comes from the missing credentials.
    EXPECT_FALSE(service.IsFaulty());
    // The credentials still point at the end point, so they are released before it is destroyed.
    pCredentials->Release();
    DestroyEndPoint(pEndPoint);
}

TEST_F(ServiceClientTest, AnUnboundClientsCallFailsWithNoEndPoint)
{
    SampleService service;
    ProtocolCallContext unbound;
    // The failure is immediate: Ping returns false and the context is already in CallFailure, with
    // no dispatching in between.
    EXPECT_FALSE(service.Ping(&unbound));
    EXPECT_EQ(unbound.GetState(), CallContext::CallFailure);
    EXPECT_EQ(unbound.GetOutcome().GetReturnCode(), QResult::Unknown);

    auto* pCredentials = new Credentials();
    pCredentials->SetSecureEndPoint(&m_endPoint);
    ASSERT_TRUE(service.Bind(pCredentials));
    ProtocolCallContext bound;
    EXPECT_TRUE(service.Ping(&bound));
    // The fixture's end point records what is sent, so one entry shows that the bound call went
    // out and the unbound one did not.
    EXPECT_EQ(m_endPoint.m_sent.size(), 1u);
    service.Unbind();
    pCredentials->Release();
}

} // namespace gmtest_service
