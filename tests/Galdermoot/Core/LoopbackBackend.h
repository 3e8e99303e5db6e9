#pragma once

// The loopback back end as a process of its own (tests/Galdermoot/peers/loopback/README.md), and
// the client's fixture that starts its auth role and pumps while it answers on the real clock.

#include "LoopbackClient.h"

#include "Galdermoot/Core/Client/Ticket.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VXUDPLoopback.h"

#include <gtest/gtest.h>

#include <string>

namespace gmtest {

using namespace Vexmar;

constexpr qUnsignedInt32 kSecurePrincipal = 2;

// The back end in a process of its own, on a port that was free, its accounts in the file given.
class BackendProcess {
public:
    BackendProcess(const std::string& keys, const std::string& accounts, const std::string& role = "auth",
                   qUnsignedInt16 uiPort = 0)
        : m_uiPort(uiPort != 0 ? uiPort : gmtest::UnusedUdpPort()),
          m_process(ZV_LOOPBACK_BACKEND, {"--role", role, "--port", std::to_string(m_uiPort), "--keys", keys,
                                          "--accounts", accounts})
    {
        EXPECT_EQ(m_process.NextLineStartingWith("ready"), "ready " + std::to_string(m_uiPort));
    }
    ~BackendProcess()
    {
        EXPECT_EQ(m_process.ask("quit", "bye"), "bye");
        EXPECT_EQ(m_process.Finish(), 0);
    }

    StationURL URL() const { return zvtest::LoopbackStationURL(m_uiPort, 1); }

    qUnsignedInt16 m_uiPort;
    zvtest::PythonPeerProcess m_process;
};

class LoopbackBackendTest : public LoopbackClientTest {
protected:
    LoopbackBackendTest()
    {
        EXPECT_EQ(m_backend.m_process.ask("account rider 1234 correct horse", "account"), "account rider 1234");
    }

    // The back end answers on the real clock: each round waits for the sockets a little first.
    void Pump(int iRounds = 6) override
    {
        for (int i = 0; i < iRounds; ++i) {
            m_pNetwork->GetTransport()->WaitForCompletion(10);
            PumpOnce();
        }
    }

    std::string Line(const std::string& prefix) { return m_backend.m_process.NextLineStartingWith(prefix); }
    std::string Ask(const std::string& command, const std::string& prefix)
    {
        return m_backend.m_process.ask(command, prefix);
    }

    Ticket* AcquireSecureServerTicket(CallContext::State* peState)
    {
        CallContext context;
        Ticket* pTicket = nullptr;
        EXPECT_TRUE(m_pClient->GetTicketManager().AcquireTicket(&context, 1234, kSecurePrincipal, &pTicket));
        PumpWhileInProgress(context);
        *peState = context.GetState();
        return pTicket;
    }

    zvtest::ScratchFolder m_folder{"loopback-backend"};
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    BackendProcess m_backend{m_strKeys, m_strAccounts};
};

} // namespace gmtest
