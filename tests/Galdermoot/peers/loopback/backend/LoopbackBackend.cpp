// The loopback back end as a program of its own, for the tests that talk to the back end from
// another process. Its own SDK, threaded, on the real clock; the back end's stream (type 3,
// stream 1) on 127.0.0.1. tests/Galdermoot/peers/loopback/README.md describes the roles, the
// commands and the lines it writes.
//
//   gm_loopback_backend --role auth|secure --port P --keys <file> --accounts <file>

#include "tests/Galdermoot/peers/loopback/AccountManagementServer.h"
#include "tests/Galdermoot/peers/loopback/LoopbackRequestBroker.h"
#include "tests/Galdermoot/peers/loopback/LoopbackStreamManager.h"
#include "tests/Galdermoot/peers/loopback/SecureConnectionServer.h"
#include "tests/Galdermoot/peers/loopback/TicketGrantingServer.h"
#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/DynamicData.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/kzOnlineKeys.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexmar;
using gmloopback::LoopbackRequestBroker;
using gmloopback::LoopbackStreamManager;
using gmloopback::SecureConnectionServer;
using gmloopback::TicketGrantingServer;
using gmloopback::TicketIssuer;

constexpr qByte kStreamNumber = 1;
constexpr qUnsignedInt32 kSecureConnectionID = 1;
constexpr qUnsignedInt16 kNATTraversalProtocolID = 3;
// The guest sessions' account (account creation) and the publisher-account log-in's guest.
constexpr const char* kGuestSessionName = "guest";
constexpr const char* kPublisherGuestName = "Guest";
constexpr const char* kPublisherCredentialsType = "HovAuthenticationLoginCustomData";
// The publisher-account authentication's refusals (facility 9).
constexpr qResult kPublisherMissingParameter = qResult(0x80090003u);
constexpr qResult kPublisherAccountNotFound = qResult(0x80090004u);
constexpr qResult kPublisherAccessDenied = qResult(0x80090006u);

// The guest key of the keys file, which the guest accounts' password is.
std::string s_guestKey;

// Standard output, written whole lines at a time by any thread.
class AnswerLines {
public:
    AnswerLines() : m_pFile(fdopen(dup(STDOUT_FILENO), "w"))
    {
        // Everything else written to standard output goes to standard error.
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~AnswerLines() { std::fclose(m_pFile); }
    AnswerLines(const AnswerLines&) = delete;
    AnswerLines& operator=(const AnswerLines&) = delete;

    void operator()(const std::string& line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(m_pFile, "%s\n", line.c_str());
        std::fflush(m_pFile);
    }

private:
    std::mutex m_mutex;
    std::FILE* m_pFile;
};


std::string CodeText(qResult iCode)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(iCode));
    return digits;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text member of a JSON object file; empty when the file or the member is missing.
std::string JsonText(const std::string& path, const char* szMember)
{
    cJSON* pRoot = cJSON_Parse(ReadWhole(path).c_str());
    const cJSON* pItem = cJSON_GetObjectItemCaseSensitive(pRoot, szMember);
    std::string text = cJSON_IsString(pItem) ? pItem->valuestring : "";
    cJSON_Delete(pRoot);
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keys of the game's configuration: the online element of the XML file.
bool ApplyConfigurationKeys(const std::string& path)
{
    std::unique_ptr<kz::file::FileManager> files;
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    const std::size_t uiSlash = path.rfind('/');
    const std::string folder = uiSlash == std::string::npos ? "." : path.substr(0, uiSlash);
    const std::string name = uiSlash == std::string::npos ? path : path.substr(uiSlash + 1);
    kz::file::g_fileManager->setWorkingDirectory(kz::String(folder.c_str()));
    kz::XMLConfigLoader loader;
    kz::online::OnlineKeys keys;
    const bool bApplied = loader.load(kz::String(name.c_str())) && loader.loadSettings(kz::String("online"), &keys) &&
                          keys.m_kdfRounds.isSet() && keys.m_kdfModulus.isSet() && kz::online::applyOnlineKeys(keys);
    if (keys.m_guestKey.isSet())
        s_guestKey = keys.m_guestKey.text.getData();
    return bApplied;
}

// The keys of a JSON file of the form of sdk-test.json.
bool ApplyJsonKeys(const std::string& path)
{
    s_guestKey = JsonText(path, "guestKey");
    return RC4Encryption::SetDefaultKeyHex(JsonText(path, "rc4DefaultKey").c_str()) &&
           AccessKey::Set(JsonText(path, "accessKey").c_str()) &&
           KeyDerivation::SetDefaultBaseRounds(JsonText(path, "kdfRounds").c_str()) &&
           KeyDerivation::SetDefaultModulus(JsonText(path, "kdfModulus").c_str());
}

// The secure server's password: the keys file's when it is JSON, else the tests' shared value.
std::string SecureServerPassword(const std::string& keysPath)
{
    const std::string fromKeys = EndsWith(keysPath, ".json") ? JsonText(keysPath, "secureServerPassword") : "";
    return !fromKeys.empty() ? fromKeys
                             : JsonText(std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/sdk-test.json",
                                        "secureServerPassword");
}

// The NAT marker that the game's adapter puts before its messages: the keys file's "natMarker",
// else the one of sdk-test.json.
std::vector<qByte> NatMarker(const std::string& keysPath)
{
    const std::string fromKeys = EndsWith(keysPath, ".json") ? JsonText(keysPath, "natMarker") : "";
    const std::string hex = !fromKeys.empty()
                                ? fromKeys
                                : JsonText(std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/sdk-test.json", "natMarker");
    std::vector<qByte> marker;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        marker.push_back(static_cast<qByte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return marker;
}

struct Options {
    std::string m_role;
    unsigned long m_ulPort = 0;
    std::string m_keys;
    std::string m_accounts;
};

bool ParseOptions(int argc, char** argv, Options* pOptions)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--role")
            pOptions->m_role = argv[i + 1];
        else if (name == "--port")
            pOptions->m_ulPort = std::strtoul(argv[i + 1], nullptr, 10);
        else if (name == "--keys")
            pOptions->m_keys = argv[i + 1];
        else if (name == "--accounts")
            pOptions->m_accounts = argv[i + 1];
        else
            return false;
    }
    return (pOptions->m_role == "auth" || pOptions->m_role == "secure") && pOptions->m_ulPort > 0 && pOptions->m_ulPort < 65535 &&
           !pOptions->m_keys.empty() && !pOptions->m_accounts.empty();
}

// A role of the back end: the ticket-granting server over the shared accounts on the back end's
// stream, and the commands that change what it does. Role auth serves the log-in; role secure is
// the secure server (principal 2): it proves every incoming connection's ticket, serves the
// ticket requests and the secure connection protocol.
// The secure server's echo: the USER packets of the NAT echo stream (type 7) to port 1. Each is
// answered over raw UDP with the NAT marker, 02, the sender's udp URL text and a NUL, which tells
// the sender how it looks from here.
class EchoResponder : public Stream {
public:
    static constexpr qUnsignedInt32 kPort = 1;

    explicit EchoResponder(std::vector<qByte> marker) : Stream(StreamType::NATEcho), m_marker(std::move(marker)) {}

    bool Receive(qUnsignedInt16, qByte, Packet* pPacket) override
    {
        StationURL oSender("udp:/");
        oSender.SetSocketAddress(pPacket->m_oPeerAddress);
        const String strText = oSender.GetText();
        auto* pReply = new Buffer(static_cast<qUnsignedInt32>(m_marker.size()) + strText.GetLength() + 2);
        pReply->Write(m_marker.data(), static_cast<qUnsignedInt32>(m_marker.size()));
        const qByte byEcho = 2;
        pReply->Write(&byEcho, 1);
        pReply->Write(strText.CStr(), strText.GetLength() + 1);
        Network::GetInstance()->GetTransport()->SendRaw(&oSender, pReply);
        pReply->Release();
        pPacket->Release();
        return true;
    }
    void Service() override {}

private:
    std::vector<qByte> m_marker;
};

class BackendRole {
public:
    BackendRole(AnswerLines& answer, const Options& options)
        : m_answer(answer), m_bSecure(options.m_role == "secure"), m_strAccounts(options.m_accounts),
          m_uiPort(static_cast<qUnsignedInt16>(options.m_ulPort)), m_server(new TicketGrantingServer(m_issuer)),
          m_manager(StreamType::GVSec, Network::GetInstance()->GetTransport()), m_strKeys(options.m_keys)
    {
        SetSecureServerURL(true);
        m_server->SetRequestWatcher([this](const std::vector<qByte>& request) {
            // Either role's processes add accounts (the secure one through account creation):
            // every request sees them.
            m_issuer.Load(m_strAccounts);
            m_answer("request " + std::to_string(TicketGrantingProtocolClient::kProtocolID) + " " +
                     gmloopback::HexOf(request.data(), request.size()));
        });
        m_secureServer->SetRequestWatcher([this](const std::vector<qByte>& request) {
            m_answer("request " + std::to_string(SecureConnectionProtocolClient::kProtocolID) + " " +
                     gmloopback::HexOf(request.data(), request.size()));
        });
        m_manager.GetLoopbackBroker()->SetServiceRequestWatcher(
            [this](qUnsignedInt16 uiProtocolID, const std::vector<qByte>& request) {
                m_answer("request " + std::to_string(uiProtocolID) + " " +
                         gmloopback::HexOf(request.data(), request.size()));
            });
        m_accountServer->SetRequestWatcher([this](const std::vector<qByte>& request) {
            m_answer("request " + std::to_string(AccountManagementProtocolClient::kProtocolID) + " " +
                     gmloopback::HexOf(request.data(), request.size()));
        });
        m_server->SetCustomDataCheck([this](const String& strUserName, const AnyObjectHolder& hCustomData) {
            return CheckPublisherAccount(strUserName, hCustomData);
        });
        m_manager.GetLoopbackBroker()->SetAnswerWatcher(
            [this](qUnsignedInt16 uiProtocolID, qUnsignedInt32 uiMethodID, const qResult* piOutcome) {
                const std::string which = std::to_string(uiProtocolID) + " " + std::to_string(uiMethodID);
                m_answer(piOutcome != nullptr ? "answer " + which + " " + CodeText(*piOutcome) : "dropped " + which);
            });
        m_manager.GetLoopbackBroker()->SetEndPointFinder(
            [this](qUnsignedInt32 uiPrincipalID) { return m_manager.GetStream()->FindByPrincipalID(uiPrincipalID); });
    }
    ~BackendRole()
    {
        m_manager.GetBroker()->UnregisterProtocol(m_server);
        m_manager.GetBroker()->UnregisterProtocol(m_secureServer);
        m_manager.GetBroker()->UnregisterProtocol(m_accountServer);
        if (m_bEchoing)
            Network::GetInstance()->GetTransport()->GetStreamManager().Unregister(StreamType::NATEcho, EchoResponder::kPort);
        m_manager.Terminate();
        m_server->Release();
        m_secureServer->Release();
        m_accountServer->Release();
        m_notifier->Release();
    }
    BackendRole(const BackendRole&) = delete;
    BackendRole& operator=(const BackendRole&) = delete;

    bool Start(const std::string& secureServerPassword)
    {
        if (!m_issuer.Load(m_strAccounts) && ReadWhole(m_strAccounts).size() != 0) {
            std::fprintf(stderr, "the accounts file %s cannot be read\n", m_strAccounts.c_str());
            return false;
        }
        if (m_issuer.FindByPrincipal(TicketIssuer::kSecureServerPrincipal) == nullptr &&
            (!m_issuer.AddAccount("secure", TicketIssuer::kSecureServerPrincipal, secureServerPassword) ||
             !m_issuer.Save(m_strAccounts))) {
            std::fprintf(stderr, "the secure server's account cannot be made\n");
            return false;
        }
        if (!AddGuestAccounts()) {
            std::fprintf(stderr, "the guest accounts cannot be made\n");
            return false;
        }
        if (m_bSecure)
            m_bEchoing = Network::GetInstance()->GetTransport()->GetStreamManager().Register(&m_echo, EchoResponder::kPort,
                                                                                           nullptr);
        if (m_bSecure) {
            // The secure stream's authentication client is the acceptor: principal 2's key.
            const TicketIssuer::Account* pSecure = m_issuer.FindByPrincipal(TicketIssuer::kSecureServerPrincipal);
            m_pSecureStream = new SecureStream(m_manager.GetStream());
            m_pSecureStream->RegisterWith(&m_manager);
            AuthenticationClient* pAcceptor = m_pSecureStream->GetAuthenticationClient();
            pAcceptor->GetEncryption().SetKey(pSecure->m_key.data(), static_cast<qUnsignedInt32>(pSecure->m_key.size()));
            pAcceptor->SetLocalPrincipal(TicketIssuer::kSecureServerPrincipal);
        }
        m_server->SetRequestBroker(m_manager.GetBroker());
        m_secureServer->SetRequestBroker(m_manager.GetBroker());
        m_accountServer->SetRequestBroker(m_manager.GetBroker());
        const bool bServing = m_manager.GetBroker()->RegisterProtocol(m_server) &&
                              (!m_bSecure || (m_manager.GetBroker()->RegisterProtocol(m_secureServer) &&
                                              m_manager.GetBroker()->RegisterProtocol(m_accountServer)));
        if (!bServing ||
            !m_manager.Init(m_uiPort, kStreamNumber, StreamManager::AcceptConnections | StreamManager::ExactPort)) {
            std::fprintf(stderr, "cannot listen on port %u\n", unsigned(m_uiPort));
            return false;
        }
        m_manager.GetConnectionManager()->SetConnectionFilter(&BackendRole::Filter, this);
        m_answer("ready " + std::to_string(m_manager.GetLocalPort()));
        return true;
    }

    // False for a line that is no command of the role.
    bool Handle(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        ScopedOptionalCS lock(CurrentSystemLock());
        if (command == "account")
            return AddAccount(words);
        if (command == "publisher")
            return AddPublisherAccount(words);
        if (command == "empty-connection-data" && !m_bSecure) {
            SetSecureServerURL(false);
            m_answer("connection data empty");
            return true;
        }
        if (command == "refuse-connection" && m_bSecure) {
            m_bRefuseNextConnection = true;
            m_answer("refusing the next connection");
            return true;
        }
        if (command == "registrations" && m_bSecure) {
            m_answer(RegistrationsText());
            return true;
        }
        if (command == "stop-answering" || command == "resume-answering") {
            SetAnswering(command == "resume-answering");
            return true;
        }
        if (command == "notify" && m_bSecure)
            return Notify(words);
        if (command == "probe" && m_bSecure)
            return Probe(words);
        if (command == "script" || command == "unscript" || command == "script-next")
            return Script(command, words);
        if (command == "hold" || command == "unhold")
            return Hold(command == "hold", words);
        unsigned long ulMethod = 0;
        if (!(words >> ulMethod) || ulMethod > 0x7FFF)
            return false;
        const bool bRefuse = command == "refuse";
        const bool bDrop = command == "drop";
        if (!bRefuse && !bDrop && command != "serve")
            return false;
        // "drop <protocol> <method>" and "serve <protocol> <method>": a service's method.
        unsigned long ulServiceMethod = 0;
        if (!bRefuse && words >> ulServiceMethod) {
            if (ulMethod > 0xFF || ulServiceMethod > 0x7FFF)
                return false;
            m_manager.GetLoopbackBroker()->SetDropped(static_cast<qUnsignedInt16>(ulMethod),
                                                      static_cast<qUnsignedInt32>(ulServiceMethod), bDrop);
            m_answer(std::string(bDrop ? "dropping " : "serving ") + std::to_string(ulMethod) + " " +
                     std::to_string(ulServiceMethod));
            return true;
        }
        const auto uiMethod = static_cast<qUnsignedInt32>(ulMethod);
        m_server->SetRefused(uiMethod, bRefuse);
        m_manager.GetLoopbackBroker()->SetDropped(TicketGrantingProtocolClient::kProtocolID, uiMethod, bDrop);
        m_answer(std::string(bRefuse ? "refusing " : bDrop ? "dropping " : "serving ") + std::to_string(ulMethod));
        return true;
    }

private:
    // The Login answers' secure server: the back end's next port, principal 2, connection 1; or
    // nothing, so that the client goes to its default URL.
    void SetSecureServerURL(bool bNamed)
    {
        GVConnectionData data;
        if (bNamed) {
            const std::string secure = "vxudps:/address=127.0.0.1;port=" + std::to_string(m_uiPort + 1) +
                                       ";CID=" + std::to_string(kSecureConnectionID) +
                                       ";PID=" + std::to_string(TicketIssuer::kSecureServerPrincipal) +
                                       ";sid=" + std::to_string(kStreamNumber);
            data.m_urlRegularProtocols = StationURL(secure.c_str());
        }
        m_server->SetConnectionData(data);
    }

    // "account <name> <pid> <password>": the password is the rest of the line.
    bool AddAccount(std::istringstream& words)
    {
        std::string name;
        unsigned long ulPid = 0;
        std::string password;
        if (!(words >> name >> ulPid) || ulPid > 0xFFFFFFFFul)
            return false;
        std::getline(words >> std::ws, password);
        // The file is shared: what another process of the back end added to it is kept.
        m_issuer.Load(m_strAccounts);
        if (m_issuer.AddAccount(name, static_cast<qUnsignedInt32>(ulPid), password) && m_issuer.Save(m_strAccounts))
            m_answer("account " + name + " " + std::to_string(ulPid));
        else
            m_answer("refused account " + name);
        return true;
    }

    // "publisher <name> <password>": an account of the publisher's, which LoginEx's credentials
    // record is checked against (the password is the rest of the line).
    bool AddPublisherAccount(std::istringstream& words)
    {
        std::string name;
        std::string password;
        if (!(words >> name))
            return false;
        std::getline(words >> std::ws, password);
        m_publishers[name] = password;
        m_answer("publisher " + name);
        return true;
    }

    // The guest accounts, when the keys give a guest key: the guest sessions' and the
    // publisher-account log-in's guest, both with the guest key as their password.
    bool AddGuestAccounts()
    {
        if (s_guestKey.empty())
            return true;
        bool bAdded = false;
        for (const char* szName : {kGuestSessionName, kPublisherGuestName}) {
            if (m_issuer.FindByName(szName) != nullptr)
                continue;
            if (!m_issuer.AddAccount(szName, m_issuer.NextFreePrincipal(), s_guestKey))
                return false;
            bAdded = true;
        }
        return !bAdded || m_issuer.Save(m_strAccounts);
    }

    // LoginEx's publisher credentials (user name, opaque value, password), checked against the
    // publisher's accounts; custom data of other types is let through.
    qResult CheckPublisherAccount(const String& strUserName, const AnyObjectHolder& hCustomData) const
    {
        const auto* pRecord = dynamic_cast<const DynamicData*>(hCustomData.Get());
        if (pRecord == nullptr || !String::AreEqual(pRecord->GetDataType().CStr(), kPublisherCredentialsType))
            return QResult::Success;
        auto* pFields = new Buffer(pRecord->GetFieldBytes());
        ByteStream fields(pFields);
        pFields->Release();
        String strName;
        String strOpaque;
        String strPassword;
        DDL::Extract(&fields, &strName);
        DDL::Extract(&fields, &strOpaque);
        DDL::Extract(&fields, &strPassword);
        const std::string name = strName.CStr() != nullptr ? strName.CStr() : "";
        const std::string password = strPassword.CStr() != nullptr ? strPassword.CStr() : "";
        if (fields.HasError() || name.empty() || password.empty())
            return kPublisherMissingParameter;
        if (!String::AreEqual(strUserName.CStr(), name.c_str()))
            return kPublisherAccessDenied;
        if (name == kPublisherGuestName)
            return !s_guestKey.empty() && password == s_guestKey ? QResult::Success : kPublisherAccessDenied;
        const auto it = m_publishers.find(name);
        if (it == m_publishers.end())
            return kPublisherAccountNotFound;
        return it->second == password ? QResult::Success : kPublisherAccessDenied;
    }

    // Not answering: every datagram that arrives is let fall, so that nothing the peers send (a
    // disconnection, a ping) is acknowledged and their end points never close.
    void SetAnswering(bool bAnswering)
    {
        EmulationDevice& device = Network::GetInstance()->GetTransport()->GetIncomingDevice();
        device.SetLoss(bAnswering ? 0.0f : 1.0f);
        device.SetEnabled(!bAnswering);
        m_answer(bAnswering ? "answering again" : "answering nothing");
    }

    static NotificationProtocolClient* MakeNotifier()
    {
        auto* pNotifier = new NotificationProtocolClient(0);
        pNotifier->SetProtocolID(NotificationProtocolClient::kProtocolID);
        return pNotifier;
    }

    // "notify <pid> <type> <param1> <text>": a notification (protocol 14, one way) to the end point
    // that principal connected with.
    bool Notify(std::istringstream& words)
    {
        unsigned long ulPid = 0;
        unsigned long ulType = 0;
        unsigned long ulParam1 = 0;
        std::string text;
        if (!(words >> ulPid >> ulType >> ulParam1) || ulPid > 0xFFFFFFFFul || ulType > 0xFFFFFFFFul ||
            ulParam1 > 0xFFFFFFFFul)
            return false;
        std::getline(words >> std::ws, text);
        EndPoint* pEndPoint = m_manager.GetStream()->FindByPrincipalID(static_cast<qUnsignedInt32>(ulPid));
        NotificationEvent oEvent;
        oEvent.m_pidSource = TicketIssuer::kSecureServerPrincipal;
        oEvent.m_uiType = static_cast<qUnsignedInt32>(ulType);
        oEvent.m_uiParam1 = static_cast<qUnsignedInt32>(ulParam1);
        oEvent.m_strParam = String(text.c_str());
        m_notifier->SetEndPoint(pEndPoint);
        ProtocolCallContext context;
        const bool bSent = pEndPoint != nullptr && m_notifier->ProcessNotificationEvent(&context, oEvent);
        m_notifier->SetEndPoint(nullptr);
        m_answer(bSent ? "notified " + std::to_string(ulPid) : "no connection of " + std::to_string(ulPid));
        return true;
    }

    // "probe <pid> <station URL>": the NAT traversal protocol's InitiateProbe (protocol 3, method
    // 2) to the end point that principal connected with; its answer is not awaited.
    bool Probe(std::istringstream& words)
    {
        unsigned long ulPid = 0;
        std::string url;
        if (!(words >> ulPid >> url) || ulPid > 0xFFFFFFFFul)
            return false;
        EndPoint* pEndPoint = m_manager.GetStream()->FindByPrincipalID(static_cast<qUnsignedInt32>(ulPid));
        if (pEndPoint == nullptr) {
            m_answer("no connection of " + std::to_string(ulPid));
            return true;
        }
        Message oRequest;
        ProtocolRequestBrokerInterface::WriteProtocolID(&oRequest, kNATTraversalProtocolID, true);
        DDL::Add(&oRequest, ++m_uiProbeCallID);
        DDL::Add(&oRequest, qUnsignedInt32(2));
        DDL::Add(&oRequest, StationURL(url.c_str()));
        const bool bSent = pEndPoint->Send(oRequest.GetBuffer(), EndPoint::kSendReliable).IsSuccess();
        m_answer(bSent ? "probing " + std::to_string(ulPid) : "no connection of " + std::to_string(ulPid));
        return true;
    }

    // "script <protocol> <method> error <code in hexadecimal>", "script <protocol> <method> body
    // <hex from the method id on>", "unscript <protocol> <method>"; "script-next" with the same
    // words as "script" answers the method's next request not yet given an answer, once.
    bool Script(const std::string& command, std::istringstream& words)
    {
        const bool bScript = command != "unscript";
        unsigned long ulProtocol = 0;
        unsigned long ulMethod = 0;
        if (!(words >> ulProtocol >> ulMethod) || ulProtocol > 0x7FFF || ulMethod > 0x7FFFFFFFul)
            return false;
        const auto uiProtocol = static_cast<qUnsignedInt16>(ulProtocol);
        const auto uiMethod = static_cast<qUnsignedInt32>(ulMethod);
        const std::string which = std::to_string(ulProtocol) + " " + std::to_string(ulMethod);
        if (!bScript) {
            m_manager.GetLoopbackBroker()->SetScripted(uiProtocol, uiMethod, nullptr);
            m_answer("unscripted " + which);
            return true;
        }
        std::string kind;
        std::string hex;
        if (!(words >> kind >> hex))
            return false;
        LoopbackRequestBroker::ScriptedAnswer answer;
        if (kind == "error") {
            char* pEnd = nullptr;
            const unsigned long ulCode = std::strtoul(hex.c_str(), &pEnd, 16);
            // An error code has bit 31 set.
            if (*pEnd != '\0' || ulCode > 0xFFFFFFFFul || (ulCode & 0x80000000ul) == 0)
                return false;
            answer.m_iCode = qResult(static_cast<qUnsignedInt32>(ulCode));
        } else if (kind != "body" || !gmloopback::FromHex(hex.c_str(), &answer.m_body)) {
            return false;
        } else {
            answer.m_iCode = QResult::Success;
        }
        if (command == "script-next") {
            m_manager.GetLoopbackBroker()->QueueScripted(uiProtocol, uiMethod, answer);
            m_answer("scripted next " + which);
            return true;
        }
        m_manager.GetLoopbackBroker()->SetScripted(uiProtocol, uiMethod, &answer);
        m_answer("scripted " + which);
        return true;
    }

    // "hold <protocol> <method>", "unhold <protocol> <method>": a held method's request that finds
    // no queued answer waits for the next "script-next" of the method.
    bool Hold(bool bHold, std::istringstream& words)
    {
        unsigned long ulProtocol = 0;
        unsigned long ulMethod = 0;
        if (!(words >> ulProtocol >> ulMethod) || ulProtocol > 0x7FFF || ulMethod > 0x7FFFFFFFul)
            return false;
        m_manager.GetLoopbackBroker()->SetHeld(static_cast<qUnsignedInt16>(ulProtocol),
                                               static_cast<qUnsignedInt32>(ulMethod), bHold);
        m_answer(std::string(bHold ? "holding " : "not holding ") + std::to_string(ulProtocol) + " " +
                 std::to_string(ulMethod));
        return true;
    }

    // "registrations" then, for each, <connection id>:<principal id>:<its URLs joined by |>.
    std::string RegistrationsText() const
    {
        std::string text = "registrations";
        for (const SecureConnectionServer::Registration& registration : m_secureServer->GetRegistrations()) {
            text += " " + std::to_string(registration.m_cid) + ":" + std::to_string(registration.m_pid) + ":";
            bool bFirst = true;
            for (StationURL oURL : registration.m_lstURLs) {
                text += std::string(bFirst ? "" : "|") + oURL.GetText().CStr();
                bFirst = false;
            }
        }
        return text;
    }

    static bool Filter(void* pContext, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint)
    {
        auto* pRole = static_cast<BackendRole*>(pContext);
        if (!pRole->m_bSecure) {
            pRole->m_answer("connection");
            return true;
        }
        // The next connection attempt is refused, its repeats too: the peer resends the same
        // request while it hears nothing, and a new attempt carries a new check value.
        const std::vector<qByte> request = pPayload != nullptr
                                               ? std::vector<qByte>(pPayload->GetData(),
                                                                    pPayload->GetData() + pPayload->GetContentSize())
                                               : std::vector<qByte>();
        if (pRole->m_bRefuseNextConnection.exchange(false)) {
            pRole->m_refusedRequest = request;
            pRole->m_answer("refused connection");
            return false;
        }
        if (!request.empty() && request == pRole->m_refusedRequest)
            return false;
        if (!IncomingConnectionCheck::Check(pRole->m_pSecureStream->GetAuthenticationClient(), pPayload, pReply,
                                            pEndPoint)) {
            pRole->m_answer("denied connection");
            return false;
        }
        pRole->m_answer("connection " + std::to_string(pEndPoint->GetPrincipalID()) + " " +
                        std::to_string(pEndPoint->GetConnectionID()));
        return true;
    }

    AnswerLines& m_answer;
    bool m_bSecure;
    std::string m_strAccounts;
    qUnsignedInt16 m_uiPort;
    TicketIssuer m_issuer;
    TicketGrantingServer* m_server;
    SecureConnectionServer* m_secureServer = new SecureConnectionServer();
    gmloopback::AccountManagementServer* m_accountServer = new gmloopback::AccountManagementServer(m_issuer, m_strAccounts);
    std::map<std::string, std::string> m_publishers;
    // The notifications' sender, on the end point of the principal notified; it waits for no
    // response (the protocol is one way), so it needs no client core.
    NotificationProtocolClient* m_notifier = MakeNotifier();
    // Owned by the stream manager once registered.
    SecureStream* m_pSecureStream = nullptr;
    std::atomic<bool> m_bRefuseNextConnection{false};
    std::vector<qByte> m_refusedRequest;
    LoopbackStreamManager m_manager;
    std::string m_strKeys;
    // The secure role's NAT echo, on the transport's echo stream while registered.
    EchoResponder m_echo{NatMarker(m_strKeys)};
    bool m_bEchoing = false;
    qUnsignedInt32 m_uiProbeCallID = 0;
};

int Serve(AnswerLines& answer, const Options& options)
{
    auto pRole = std::make_unique<BackendRole>(answer, options);
    if (!pRole->Start(SecureServerPassword(options.m_keys)))
        return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") {
            answer("bye");
            break;
        }
        if (!pRole->Handle(line))
            answer("unknown " + line);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: gm_loopback_backend --role auth|secure --port <port> --keys <sdk-test.json or "
                             "conf_kz.xml> --accounts <file>\n");
        return 2;
    }
    AnswerLines answer;
    // The transport's ciphers take their keys when they are made.
    const bool bKeys = EndsWith(options.m_keys, ".xml") ? ApplyConfigurationKeys(options.m_keys)
                                                          : ApplyJsonKeys(options.m_keys);
    if (!bKeys) {
        std::fprintf(stderr, "the keys of %s are missing or refused\n", options.m_keys.c_str());
        return 2;
    }
    SdkSwitches::SetUsingThreads(true);
    SdkSwitches::SetThreadSafe(true);
    GaldermootInitialize();
    // Custom data of any type is taken as it came, whatever the client's records are.
    AnyDataAdapter::GetInstance()->RegisterPrototype(new DynamicData());
    Core::AcquireCore();
    Network* pNetwork = Network::CreateInstance();
    const int iStatus = Serve(answer, options);
    pNetwork->Release();
    Core::ReleaseCore();
    // The keys go while the SDK that holds their memory still runs.
    AccessKey::Clear();
    RC4Encryption::ClearDefaultKey();
    KeyDerivation::GetDefault()->Clear();
    GaldermootFinalize();
    return iStatus;
}
