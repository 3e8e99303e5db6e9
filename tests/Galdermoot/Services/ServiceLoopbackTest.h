#pragma once

// A service client's test against both roles of the loopback back end (processes of their own):
// the back-end object logs in, the test binds its client to the credentials and drives its
// operations. What the services answer is scripted from the independent wire check
// (tests/Galdermoot/peers/ddl_wire.py encodes the bodies), and the requests the secure role
// prints are decoded there too.

#include "tests/Galdermoot/Core/LoopbackBackend.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/ServiceClient.h"

#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include <cJSON.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gmservicetest {

using namespace Vexmar;

// Two JSON texts hold the same values.
inline ::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> a(cJSON_Parse(actual.c_str()), cJSON_Delete);
    std::unique_ptr<cJSON, void (*)(cJSON*)> b(cJSON_Parse(expected.c_str()), cJSON_Delete);
    if (a && b && cJSON_Compare(a.get(), b.get(), true))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  actual:   " << actual << "\n  expected: " << expected;
}

// The member of a JSON object, printed; empty when the text is no object or lacks it.
inline std::string Member(const std::string& text, const char* szName)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    const cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root.get(), szName) : nullptr;
    if (item == nullptr)
        return {};
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_PrintUnformatted(item), cJSON_free);
    return printed ? printed.get() : std::string();
}

class ServiceLoopbackTest : public gmtest::LoopbackBackendTest {
protected:
    ServiceLoopbackTest()
    {
        // A free port for every stream manager the back-end object makes.
        RootTransport::SetDefaultPort(0);
        m_pServices = new BackEndServices();
    }
    ~ServiceLoopbackTest() override
    {
        CallContext context;
        if (m_pServices->Logout(&context, m_pServices->GetCredentials()))
            PumpWhileInProgress(context, 3000);
        delete m_pServices;
        for (const std::string& check : m_checks.take())
            ADD_FAILURE() << "system check: " << check;
    }

    // Logs in as the back end's rider and binds the client to the credentials.
    void LogInAndBind(ServiceClient* pClient)
    {
        CallContext context;
        Credentials* pCredentials = nullptr;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, String("rider"), "correct horse", String("127.0.0.1"),
                                       m_backend.m_uiPort, &pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), CallContext::CallSuccess);
        ASSERT_NE(pCredentials, nullptr);
        ASSERT_TRUE(pClient->Bind(pCredentials));
    }

    // One command line of the wire check, through a server that keeps it loaded: its exit status
    // and what it printed.
    std::pair<int, std::string> Wire(const std::vector<std::string>& arguments)
    {
        if (!m_pWire)
            m_pWire = std::make_unique<zvtest::PythonPeerProcess>(
                std::vector<std::string>{std::string(ZV_SOURCE_DIR) + "/tests/Galdermoot/peers/wire_serve.py"});
        std::string line = "[";
        for (const std::string& argument : arguments) {
            line += line.size() > 1 ? ",\"" : "\"";
            for (char c : argument) {
                if (c == '"' || c == '\\')
                    line += '\\';
                line += c;
            }
            line += '"';
        }
        const std::string answer = m_pWire->ask(line + "]");
        const std::size_t uiBlank = answer.find(' ');
        return {std::atoi(answer.substr(0, uiBlank).c_str()),
                uiBlank == std::string::npos ? std::string() : answer.substr(uiBlank + 1)};
    }

    // The method's requests are answered with the success the wire check encodes from the JSON
    // ({"return": value, "outs": [...]}), until the next script.
    void ScriptAnswer(unsigned uiProtocol, unsigned uiMethod, const std::string& json)
    {
        const auto [iStatus, hex] = Wire({"encode-response", std::to_string(uiProtocol), std::to_string(uiMethod), "1", json});
        ASSERT_EQ(iStatus, 0) << hex;
        // The back end writes its own header and call id: the body starts at the method id, after the
        // length prefix, the protocol byte, the result byte and the call id.
        ASSERT_GT(hex.size(), 20u);
        const std::string which = std::to_string(uiProtocol) + " " + std::to_string(uiMethod);
        ASSERT_EQ(AskSecure("script " + which + " body " + hex.substr(20), "scripted"), "scripted " + which);
    }
    // The method's next request not yet given an answer is answered so, once, before its
    // standing script.
    void ScriptNext(unsigned uiProtocol, unsigned uiMethod, const std::string& json)
    {
        const auto [iStatus, hex] =
            Wire({"encode-response", std::to_string(uiProtocol), std::to_string(uiMethod), "1", json});
        ASSERT_EQ(iStatus, 0) << hex;
        ASSERT_GT(hex.size(), 20u);
        const std::string which = std::to_string(uiProtocol) + " " + std::to_string(uiMethod);
        ASSERT_EQ(AskSecure("script-next " + which + " body " + hex.substr(20), "scripted"), "scripted next " + which);
    }
    void ScriptError(unsigned uiProtocol, unsigned uiMethod, const std::string& codeHex)
    {
        const std::string which = std::to_string(uiProtocol) + " " + std::to_string(uiMethod);
        ASSERT_EQ(AskSecure("script " + which + " error " + codeHex, "scripted"), "scripted " + which);
    }

    // The next request of the protocol that reached the back end, as the wire check decodes it:
    // {"protocol", "callId", "method", "name", "args"}.
    std::string NextRequest(unsigned uiProtocol)
    {
        const std::string prefix = "request " + std::to_string(uiProtocol) + " ";
        const std::string line = m_secure.process().NextLineStartingWith(prefix);
        if (line.size() < prefix.size())
            return {};
        gmtest::Bytes message = {0, 0, 0, 0, static_cast<qByte>(0x80 | uiProtocol), 1, 0, 0, 0};
        const gmtest::Bytes body = gmtest::FromHex(line.substr(prefix.size()));
        message.insert(message.end(), body.begin(), body.end());
        const auto uiLength = static_cast<qUnsignedInt32>(message.size() - 4);
        std::memcpy(message.data(), &uiLength, 4);
        std::string hex = gmtest::Hex(message);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const auto [iStatus, decoded] = Wire({"decode-request", hex});
        EXPECT_EQ(iStatus, 0) << decoded;
        return decoded;
    }
    // Its arguments only.
    std::string NextRequestArgs(unsigned uiProtocol) { return Member(NextRequest(uiProtocol), "args"); }

    // An operation sent on a fresh context, and the arguments its request carries (JSON).
    struct SentCase {
        const char* m_szName;
        std::function<bool(ProtocolCallContext*)> m_send;
        std::string m_args;
    };
    // Each operation is sent and completes (an unscripted protocol is refused by the back end),
    // and the next request of the protocol the back end saw carries its arguments: so a refused
    // operation before them sent nothing.
    void ExpectEachSent(unsigned uiProtocol, const std::vector<SentCase>& cases)
    {
        for (const SentCase& sent : cases) {
            SCOPED_TRACE(sent.m_szName);
            ProtocolCallContext context;
            ASSERT_TRUE(sent.m_send(&context));
            EXPECT_EQ(Complete(context), CallContext::CallFailure);
            EXPECT_TRUE(SameJson(NextRequestArgs(uiProtocol), sent.m_args));
        }
    }

    // Pumps until the call completes; its state.
    CallContext::State Complete(const CallContext& context)
    {
        PumpWhileInProgress(context, 3000);
        return context.GetState();
    }

    std::string AskSecure(const std::string& command, const std::string& prefix)
    {
        return m_secure.process().ask(command, prefix);
    }

    gmtest::BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", m_backend};
    BackEndServices* m_pServices = nullptr;
    std::unique_ptr<zvtest::PythonPeerProcess> m_pWire;
};

} // namespace gmservicetest
