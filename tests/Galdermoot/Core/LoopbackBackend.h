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

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gmtest {

using namespace Vexmar;

constexpr qUnsignedInt32 kSecurePrincipal = 2;

// The back end in a process of its own, on a port that was free, its accounts in the file given.
// A port is drawn free but another test program may take it before the role binds it: the role
// that cannot listen is started again on a fresh draw (its accounts are in the file, so nothing is
// lost).
class BackendProcess {
public:
    BackendProcess(const std::string& keys, const std::string& accounts, const std::string& role = "auth")
        : m_keys(keys), m_accounts(accounts), m_role(role)
    {
        for (int attempt = 0; attempt < kStarts && !Start(gmtest::UnusedUdpPort()); ++attempt) {}
        EXPECT_NE(m_pProcess, nullptr) << "the " << role << " role could not listen on any port drawn";
    }
    // The secure role, on the port after the auth role's, where the auth role's tickets send the
    // client. When that port was taken meanwhile, the auth role moves to a fresh pair first.
    BackendProcess(const std::string& keys, const std::string& accounts, const std::string& role, BackendProcess& auth)
        : m_keys(keys), m_accounts(accounts), m_role(role)
    {
        for (int attempt = 0; attempt < kStarts && !Start(static_cast<qUnsignedInt16>(auth.m_uiPort + 1)); ++attempt)
            auth.Restart();
        EXPECT_NE(m_pProcess, nullptr) << "the " << role << " role could not listen beside the auth role";
    }
    ~BackendProcess()
    {
        if (m_pProcess == nullptr)
            return;
        EXPECT_EQ(m_pProcess->ask("quit", "bye"), "bye");
        EXPECT_EQ(m_pProcess->Finish(), 0);
    }

    StationURL URL() const { return zvtest::LoopbackStationURL(m_uiPort, 1); }
    zvtest::PythonPeerProcess& process() { return *m_pProcess; }

    qUnsignedInt16 m_uiPort = 0;

private:
    static constexpr int kStarts = 8;

    // True once the role says it listens on the port; a role that cannot listen ends at once.
    bool Start(qUnsignedInt16 uiPort)
    {
        m_uiPort = uiPort;
        auto pProcess = std::make_unique<zvtest::PythonPeerProcess>(
            ZV_LOOPBACK_BACKEND, std::vector<std::string>{"--role", m_role, "--port", std::to_string(uiPort), "--keys",
                                                          m_keys, "--accounts", m_accounts});
        try {
            if (pProcess->NextLineStartingWith("ready") != "ready " + std::to_string(uiPort))
                return false;
        } catch (const std::runtime_error&) {
            pProcess->Finish();
            return false;
        }
        m_pProcess = std::move(pProcess);
        return true;
    }
    void Restart()
    {
        if (m_pProcess != nullptr) {
            EXPECT_EQ(m_pProcess->ask("quit", "bye"), "bye");
            m_pProcess->Finish();
            m_pProcess.reset();
        }
        for (int attempt = 0; attempt < kStarts && !Start(gmtest::UnusedUdpPort()); ++attempt) {}
    }

    std::string m_keys;
    std::string m_accounts;
    std::string m_role;
    std::unique_ptr<zvtest::PythonPeerProcess> m_pProcess;
};

// The secure role's method answers its next requests with the success the wire check encodes from
// the JSON ({"outs": [...]}), until the next script. The back end writes its own header and call
// id: the body starts at the method id.
// The command line of that script, made ahead (the wire check takes a while), empty when the wire
// check gave no body.
inline std::string ScriptSuccessLine(unsigned protocol, unsigned method, const std::string& json)
{
    const std::string which = std::to_string(protocol) + " " + std::to_string(method);
    const std::string hex = WireCheck("encode-response " + which + " 1 '" + json + "'");
    if (hex.size() <= 20)
        return std::string();
    std::string body = hex.substr(20);
    while (!body.empty() && (body.back() == '\n' || body.back() == ' '))
        body.pop_back();
    return "script " + which + " body " + body;
}
inline void ScriptSuccess(BackendProcess& secure, unsigned protocol, unsigned method, const std::string& json)
{
    const std::string line = ScriptSuccessLine(protocol, method, json);
    ASSERT_FALSE(line.empty()) << json;
    const std::string which = std::to_string(protocol) + " " + std::to_string(method);
    ASSERT_EQ(secure.process().ask(line, "scripted"), "scripted " + which);
}

class LoopbackBackendTest : public LoopbackClientTest {
protected:
    LoopbackBackendTest()
    {
        EXPECT_EQ(m_backend.process().ask("account rider 1234 correct horse", "account"), "account rider 1234");
    }

    // The back end answers on the real clock: each round waits for the sockets a little first.
    void Pump(int iRounds = 6) override
    {
        for (int i = 0; i < iRounds; ++i) {
            m_pNetwork->GetTransport()->WaitForCompletion(10);
            PumpOnce();
        }
    }

    std::string Line(const std::string& prefix) { return m_backend.process().NextLineStartingWith(prefix); }
    std::string Ask(const std::string& command, const std::string& prefix)
    {
        return m_backend.process().ask(command, prefix);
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
