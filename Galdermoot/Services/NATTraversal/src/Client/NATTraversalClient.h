#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATEchoSender.h"

#include "ViroriDeze/Core/Operation.h"

namespace Vexmar {

class DefaultConnectivityTester;
class NATTraversalEngine;
class NATTraversalRelayProtocol;

// Gives the transport's NAT traversal engine what it needs of the back end: a relay that asks the
// back end to make other stations probe this one, the server of the back end's InitiateProbe, and
// an echo target at the secure server. Binding wires all of it to the log-in's credentials; the
// log-out of those credentials withdraws it. The clients share one connectivity tester.
class NATTraversalClient : public ServiceClient {
public:
    static constexpr qInt32 kServiceNumber = 3;

    // Hears every back-end operation before it runs; the log-out of the credentials first bound
    // withdraws the client's relay and echo target from the engine.
    class LogoutObserver : public OperationListener {
    public:
        static constexpr qInt32 kPriority = -1024;

        LogoutObserver() : OperationListener(kPriority) {}
        void Notify(Operation* pOperation) override;

        NATTraversalClient* m_pClient = nullptr;
        qUnsignedInt32 m_cid = 0;
    };

    NATTraversalClient();
    ~NATTraversalClient() override;

    // Whether the credentials' end point of the protocol is connected; false without credentials.
    bool IsConnected() const override;
    // Unregisters the relay and the echo target from the engine, when there is one.
    void Withdraw();

    NATTraversalRelayProtocol* GetRelayProtocol() const { return m_pRelayProtocol; }
    NATEchoSender& GetEchoSender() { return m_oEcho; }
    const LogoutObserver& GetLogoutObserver() const { return m_oObserver; }
    // The tester the clients share; null while no client exists.
    static DefaultConnectivityTester* GetSharedTester() { return s_pTester; }

protected:
    // Moves the relay protocol from the previous credentials' broker to the new one's.
    void SetProtocolCredentials(Credentials* pCredentials) override;
    void OnBind() override;

private:
    static NATTraversalEngine* CurrentEngine();

    NATTraversalRelayProtocol* m_pRelayProtocol;
    NATEchoSender m_oEcho;
    LogoutObserver m_oObserver;
    bool m_bObserving = false;

    static DefaultConnectivityTester* s_pTester;
    static qUnsignedInt32 s_uiTesterHolders;
};

} // namespace Vexmar
