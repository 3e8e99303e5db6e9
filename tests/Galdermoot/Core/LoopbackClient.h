#pragma once

// The client side of the log-in tests against the loopback back end, in this process or in one of
// its own: the shared keys set as a host sets them, a client stream manager (stream type 3) on a
// port of its own, credentials and an authentication client; connecting to the back end and
// logging in, the transport and the scheduler pumped on the manual clock.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/ClientStreamManager.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "platform/net/netUdp.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gmtest {

// A UDP port that was free a moment ago, and its neighbour above with it (the loopback back end's
// secure server listens there). It is drawn at random below the system's range of ports for
// sockets bound to port 0: a port from that range can be handed to another test's client socket
// between this call and the bind that follows it, which tests running side by side did.
inline std::uint16_t UnusedUdpPort()
{
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> below(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(below(draw));
        const int first = platform::net::udpOpen(false);
        const int second = platform::net::udpOpen(false);
        const bool free = platform::net::bindTo(first, 0, port) == 0 &&
                          platform::net::bindTo(second, 0, static_cast<std::uint16_t>(port + 1)) == 0;
        platform::net::udpClose(first);
        platform::net::udpClose(second);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no free pair of UDP ports below 32000";
    return 0;
}

// What the independent wire check (tests/Galdermoot/peers/ddl_wire.py) prints for the arguments,
// given in single quotes where they hold blanks.
inline std::string WireCheck(const std::string& arguments)
{
    const std::string command = "python3 " ZV_SOURCE_DIR "/tests/Galdermoot/peers/ddl_wire.py " + arguments;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr)
            out += chunk;
        pclose(pipe);
    }
    return out;
}

// What the independent wire check makes of a request body (method id on), sent as a request of
// the protocol with call id 1.
inline std::string DecodedByWireCheck(Vexmar::qByte byProtocolID, const std::vector<Vexmar::qByte>& body)
{
    std::vector<Vexmar::qByte> message = {0, 0, 0, 0, static_cast<Vexmar::qByte>(0x80 | byProtocolID), 1, 0, 0, 0};
    message.insert(message.end(), body.begin(), body.end());
    const auto uiLength = static_cast<Vexmar::qUnsignedInt32>(message.size() - 4);
    std::memcpy(message.data(), &uiLength, 4);
    std::string hex = Hex(message);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return WireCheck("decode-request " + hex);
}

// The keys the back end's client takes from its host, set before the transport is made; cleared
// while the SDK that holds their memory still runs.
inline void SetSharedKeys()
{
    using namespace Vexmar;
    EXPECT_TRUE(AccessKey::Set(zvtest::sdkTestValue("accessKey").c_str()));
    EXPECT_TRUE(RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str()));
    EXPECT_TRUE(KeyDerivation::SetDefaultBaseRounds(zvtest::sdkTestValue("kdfRounds").c_str()));
    EXPECT_TRUE(KeyDerivation::SetDefaultModulus(zvtest::sdkTestValue("kdfModulus").c_str()));
}
inline void ClearSharedKeys()
{
    using namespace Vexmar;
    AccessKey::Clear();
    RC4Encryption::ClearDefaultKey();
    KeyDerivation::GetDefault()->Clear();
}

class LoopbackClientTest : public GmCoreTest {
protected:
    struct Outcome {
        Vexmar::CallContext::State m_eState;
        Vexmar::qResult m_iOutcome;
        Vexmar::qResult m_iResult;
        Vexmar::GVConnectionData m_data;
        std::string m_strMessage;
    };

    LoopbackClientTest()
    {
        using namespace Vexmar;
        SetSharedKeys();
        m_pNetwork = Network::CreateInstance();
        m_pClientSide = new ClientStreamManager(StreamType::GVSec);
        EXPECT_TRUE(m_pClientSide->Init(UnusedUdpPort(), 0, 0));
    }
    ~LoopbackClientTest() override
    {
        using namespace Vexmar;
        delete m_pClient;
        if (m_pEndPointToServer != nullptr)
            m_pClientSide->GetStream()->CloseEndPoint(m_pEndPointToServer);
        m_pCredentials->SetCurrentEndPoint(nullptr);
        m_pCredentials->Release();
        m_pClientSide->Terminate();
        PumpOnce();
        delete m_pClientSide;
        m_pNetwork->Release();
        ClearSharedKeys();
    }

    // One round of the client: the clock 5 ms on, the transport's job, the scheduler's jobs.
    void PumpOnce()
    {
        m_pClock->advance(5);
        m_pNetwork->GetTransport()->TransportJobMethod();
        m_pCore->GetScheduler()->Dispatch(-1, 0);
    }
    // A round of the client, after whatever the server side needs first.
    virtual void Pump(int iRounds = 6)
    {
        for (int i = 0; i < iRounds; ++i)
            PumpOnce();
    }
    void PumpWhileInProgress(const Vexmar::CallContext& context, int iRounds = 400)
    {
        for (int i = 0; i < iRounds && context.GetState() == Vexmar::CallContext::CallInProgress; ++i)
            Pump(1);
    }

    // Connects the end point with the payload and the reply buffer given (or none), pumping until
    // the connect completes; its result, or 0 when it never did.
    Vexmar::qResult ConnectEndPoint(Vexmar::EndPoint* pEndPoint, Vexmar::Buffer* pPayload = nullptr,
                                    Vexmar::Buffer* pReply = nullptr)
    {
        using namespace Vexmar;
        struct Done {
            static void Callback(EndPoint*, qResult iCode, const qChar*, qInt, void* pArgument)
            {
                static_cast<Done*>(pArgument)->m_iCode = iCode;
                static_cast<Done*>(pArgument)->m_bDone = true;
            }
            qResult m_iCode = 0;
            bool m_bDone = false;
        } done;
        if (pEndPoint == nullptr || !pEndPoint->Connect(pPayload, pReply, &Done::Callback, &done, 2000).IsSuccess())
            return 0;
        for (int i = 0; i < 800 && !done.m_bDone; ++i)
            Pump(1);
        return done.m_iCode;
    }

    // Connects to the server's URL and binds the authentication client to credentials whose
    // current end point it is.
    void ConnectTo(Vexmar::StationURL oURL)
    {
        using namespace Vexmar;
        m_pEndPointToServer = m_pClientSide->GetConnectionManager()->OpenEndPoint(oURL);
        ASSERT_NE(m_pEndPointToServer, nullptr);
        ASSERT_EQ(ConnectEndPoint(m_pEndPointToServer), QResult::Success);
        m_pCredentials->SetCurrentEndPoint(m_pEndPointToServer);
        ASSERT_TRUE(m_pClient->Bind(m_pCredentials));
    }

    // A log-in as the log-in job makes it; the context may carry a time-out (0: none).
    Outcome LogIn(const char* szName, const char* szPassword, const Vexmar::AnyObjectHolder* pCustomData = nullptr,
                  Vexmar::qUnsignedInt32 uiTimeoutMs = 0)
    {
        using namespace Vexmar;
        ProtocolCallContext context;
        if (uiTimeoutMs != 0)
            context.SetDeadline(uiTimeoutMs);
        Result qResult;
        Outcome outcome;
        String strMessage;
        EXPECT_TRUE(
            m_pClient->Login(&context, &qResult, String(szName), szPassword, &outcome.m_data, &strMessage, pCustomData));
        PumpWhileInProgress(context);
        outcome.m_eState = context.GetState();
        outcome.m_iOutcome = context.GetOutcome().GetReturnCode();
        outcome.m_iResult = qResult.GetReturnCode();
        outcome.m_strMessage = strMessage.CStr() != nullptr ? strMessage.CStr() : "";
        return outcome;
    }

    // Each manager on a port of its own, as a server and its client are.
    Vexmar::SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    Vexmar::Network* m_pNetwork = nullptr;
    Vexmar::ClientStreamManager* m_pClientSide = nullptr;
    Vexmar::Credentials* m_pCredentials = new Vexmar::Credentials();
    Vexmar::AuthenticationClient* m_pClient = new Vexmar::AuthenticationClient();
    Vexmar::EndPoint* m_pEndPointToServer = nullptr;
};

} // namespace gmtest
