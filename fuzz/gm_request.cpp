// Messages from the back end into a client request broker, single-threaded on a hand-driven
// clock: requests for the client core's global notification manager (with one log-in's manager
// and handler registered), for a test server protocol and for the NAT traversal client's relay
// protocol, requests
// for protocols nobody serves, and responses. Nothing may crash or fail a check (a failed check
// aborts the run), and the broker must be back at rest after each message.
//
// Input: byte 0 bit 0 set: the rest is the message as it arrived, length prefix included (so the
// prefix may lie); clear: the rest is the message's body and the target writes its prefix.
//
// Seed it with `00 8E 01 00 00 00 01 00 00 00 07 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 03 00
// 68 69 00 02 00 00 00` (a notification), `00 94 02 00 00 00 01 00 00 00 03 00 68 69 00 00` (the
// test protocol's method 1), `00 85 03 00 00 00 01 00 00 00` (an unknown protocol) and `00 83 04 00
// 00 00 02 00 00 00 0C 00 75 64 70 3A 2F 70 6F 72 74 3D 39 00` (the NAT relay's InitiateProbe).

#include "gm_fuzz.h"

#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"
#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Client/GlobalNotificationEventManager.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/NotificationEventHandler.h"
#include "Galdermoot/Core/Common/NotificationEventManager.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalRelayProtocol.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include "vxudp_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Vexmar;

class CountingHandler : public NotificationEventHandler {
public:
    void ProcessNotificationEvent(const NotificationEvent&) override { ++m_uiEvents; }
    qUnsignedInt32 m_uiEvents = 0;
};

// Method 1 takes a string, a variant and a buffer and answers the string; method 2 defers.
class TestServer : public ServerProtocol {
public:
    TestServer() : ServerProtocol(External | ThreadSafe) { SetProtocolID(20); }
    qResult DispatchRequest(ByteStream* pRequest, ByteStream* pBody) override
    {
        qUnsignedInt32 uiMethod = 0;
        if (!DDL::Extract(pRequest, &uiMethod))
            return QResult::Unknown;
        if (uiMethod == 2) {
            GetCurrentOperation()->Defer(100);
            return QResult::Success;
        }
        if (uiMethod != 1)
            return QResult::NotImplemented;
        String strText;
        Variant value;
        Buffer oBytes;
        if (!DDL::Extract(pRequest, &strText) || !DDL::Extract(pRequest, &value) || !DDL::Extract(pRequest, &oBytes))
            return QResult::Unknown;
        DDL::Add(pBody, 0x8001u);
        DDL::Add(pBody, strText);
        return QResult::Success;
    }
};

struct Session {
    Session()
    {
        SystemClock::SetClockObject(&m_clock);
        gmfuzz::startBackEnd();
        m_pCore = Core::AcquireCore();
        m_pClientCore = GVClientCore::GetInstance();
        // Responses of these ids have a client protocol to reach (the registry holds fresh ones).
        m_pNotificationClient = new NotificationProtocolClient();
        m_pSecureClient = new SecureConnectionProtocolClient();
        auto* pServer = new TestServer();
        pServer->SetRequestBroker(&m_broker);
        m_broker.RegisterProtocol(pServer);
        // The NAT traversal client's relay protocol (3), with no engine: InitiateProbe only traces,
        // the client's own requests 1 and 3 answer an error.
        auto* pRelay = new NATTraversalRelayProtocol();
        pRelay->SetRequestBroker(&m_broker);
        m_broker.RegisterProtocol(pRelay);
        // Notices go to the core's global manager, which hands them to this log-in.
        m_pLogIn = new NotificationEventManager();
        m_pLogIn->SetLogIn(1000, 7);
        m_pLogIn->RegisterHandler(&m_handler);
        m_pClientCore->GetGlobalNotificationEventManager()->Register(m_pLogIn);
    }

    vxudpfuzz::HandClock m_clock;
    Core* m_pCore = nullptr;
    GVClientCore* m_pClientCore = nullptr;
    ClientProtocolRequestBroker m_broker;
    ClientProtocol* m_pNotificationClient = nullptr;
    ClientProtocol* m_pSecureClient = nullptr;
    NotificationEventManager* m_pLogIn = nullptr;
    CountingHandler m_handler;
};

Session& GetSession()
{
    static Session* s_pSession = new Session();
    return *s_pSession;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Session& session = GetSession();
    if (size < 1)
        return 0;
    const bool bRaw = (data[0] & 0x01) != 0;
    const auto uiRest = static_cast<qUnsignedInt32>(size - 1);
    auto* pBuffer = new Buffer(uiRest + 4);
    if (!bRaw)
        pBuffer->Write(&uiRest, 4);
    pBuffer->Write(data + 1, uiRest);

    CallProtocolMethodOperation operation;
    session.m_broker.ProcessMessage(&operation, nullptr, pBuffer);
    pBuffer->Release();
    if (session.m_broker.GetCurrentOperation() != nullptr || session.m_broker.GetCurrentEndPoint() != nullptr)
        std::abort();
    return 0;
}
