// A station of its own beside the transport's tests: its own SDK, threaded, a Network and a VXUDP
// stream (type SBMGMT, virtual port 14) on 127.0.0.1. Command line: --port <udp port, 0 for any>
// --mode echo|sink|nat|router [--cid <connection id>] [--settings <json with "rc4DefaultKey">]. In
// echo mode every message is sent back reliably on its end point; in sink mode it is only counted.
// In nat mode the station's NAT traversal engine runs with connection id --cid (default 0x2222), a
// relay and an echo provider that do nothing but record, and the game's adapter on a socket of
// its own on 127.0.0.1, read between the lines of standard input. In router mode the station
// forwards the routed packets it is sent, to stations on 127.0.0.0/8 only, and counts the
// messages that reach its own stream as in sink mode. Lines on standard input, one answer line
// each on standard output:
//   (at start)         ready <udp port>
//   connect <url>      connected <result code in hexadecimal>
//   counters           messages <received> bytes <received> echoes <sent back> failed <echoes refused>
//   probe <url>        probing       (nat mode: the back end asks this station to probe the URL)
//   ping <url>         ping <ping time in ms, or 4294967295> <the probe's URL, its port as answered>
//   adapter            adapter <udp port of the adapter's socket>
//   forwarded          forwarded <packets forwarded>   (router mode)
//   quit               bye      (then the program ends with status 0)
// The end of standard input is a quit without answer. Bad arguments end it with status 2. The
// SDK's own log lines go to standard error, so that standard output carries the answers alone.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportEventHandler.h"
#include "ViroriDeze/Transport/Interface/TransportModule.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/Routing/Router.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "tests/ViroriDeze/Transport/NATTestDoubles.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <poll.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace Vexmar;

class Station : public EndPointEventHandler, public TransportEventHandler {
public:
    explicit Station(bool bEcho) : m_bEcho(bEcho) {}

    void Receive(EndPoint* pEndPoint, Buffer* pMessage) override
    {
        ++m_uiMessages;
        m_uiBytes += pMessage->GetContentSize();
        if (!m_bEcho)
            return;
        if (pEndPoint->Send(pMessage, EndPoint::kSendReliable).IsSuccess())
            ++m_uiEchoes;
        else
            ++m_uiFailed;
    }
    void FaultDetection(EndPoint*, qUnsignedInt32) override {}
    void PeerDisconnected(EndPoint*) override {}
    bool KeepsStateOnFault() override { return false; }
    void Receive(ConnectionOrientedStream*, Buffer*, StationURL*) override {}
    bool ConnectionRequest(ConnectionOrientedStream*, StationURL*, Buffer*, EndPoint* pEndPoint) override
    {
        pEndPoint->SetEventHandler(this);
        return true;
    }

    bool m_bEcho;
    std::atomic<qUnsignedInt64> m_uiMessages{0};
    std::atomic<qUnsignedInt64> m_uiBytes{0};
    std::atomic<qUnsignedInt64> m_uiEchoes{0};
    std::atomic<qUnsignedInt64> m_uiFailed{0};
};

// The NAT traversal side of the station: its engine with the test doubles, the adapter's socket
// read whenever it has datagrams while the program waits for its next line.
class NATStation {
public:
    NATStation(NATTraversalEngine* pEngine, bool bOn, qUnsignedInt32 cid) : m_pEngine(bOn ? pEngine : nullptr)
    {
        if (m_pEngine == nullptr)
            return;
        m_pEngine->RegisterCID(cid);
        m_pEngine->RegisterRelay(&m_relay);
        m_pEngine->RegisterEcho(&m_echo);
        m_pEngine->RegisterNATTransportAdapter(StationURL::UDP, &m_adapter);
    }
    void Stop()
    {
        if (m_pEngine == nullptr)
            return;
        m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP);
        m_pEngine->UnregisterEcho(&m_echo);
        m_pEngine->UnregisterRelay(&m_relay);
        m_pEngine = nullptr;
    }
    // Serves the adapter's socket until standard input has a line (or ended).
    bool WaitForLine()
    {
        for (;;) {
            pollfd aPoll[2] = {{STDIN_FILENO, POLLIN, 0}, {m_adapter.m_fd, POLLIN, 0}};
            if (poll(aPoll, m_pEngine != nullptr ? 2 : 1, -1) < 0)
                return false;
            if (aPoll[1].revents & POLLIN)
                m_adapter.Pump();
            if (aPoll[0].revents != 0)
                return true;
        }
    }
    template <typename Answer>
    bool Handles(const std::string& line, Answer& answer)
    {
        if (m_pEngine == nullptr)
            return false;
        if (line.rfind("probe ", 0) == 0) {
            StationURL oURL(line.substr(6).c_str());
            m_relay.RequestProbe(oURL);
            answer("probing");
        } else if (line.rfind("ping ", 0) == 0) {
            StationURL oURL(line.substr(5).c_str());
            StationURL oUpdated(oURL);
            m_pEngine->GetUpdatedURL(oURL, oUpdated);
            answer("ping " + std::to_string(m_pEngine->GetPingTime(oURL, nullptr)) + " " + oUpdated.GetText().CStr());
        } else if (line == "adapter") {
            answer("adapter " + std::to_string(m_adapter.GetPort()));
        } else {
            return false;
        }
        return true;
    }

private:
    NATTraversalEngine* m_pEngine;
    nattest::RecordingRelay m_relay;
    nattest::NamingEchoProvider m_echo;
    nattest::UdpNATAdapter m_adapter;
};

// Router mode: routing on, forwarding only to this machine's loopback stations.
bool StartRouting(UDPTransport* pTransport)
{
    pTransport->GetRouter().GetRoutingStream().SetForwardingFilter(
        [](const SocketAddress&, const SocketAddress& oDestination, Packet*) {
            return (oDestination.GetHostAddress() >> 24) == 127;
        });
    return pTransport->GetRouter().Enable();
}

std::string ForwardedCount(UDPTransport* pTransport)
{
    NetworkLock oLock;
    return "forwarded " + std::to_string(pTransport->GetCounter(RootTransport::ForwardedPacketsXmit).GetTotal());
}

bool LoadKey(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    cJSON* pRoot = cJSON_Parse(text.str().c_str());
    const cJSON* pKey = cJSON_GetObjectItemCaseSensitive(pRoot, "rc4DefaultKey");
    const bool bSet = cJSON_IsString(pKey) && RC4Encryption::SetDefaultKeyHex(pKey->valuestring);
    cJSON_Delete(pRoot);
    return bSet;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long ulPort = 0;
    unsigned long ulCID = 0x2222;
    std::string mode;
    std::string settings = std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/sdk-test.json";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--port")
            ulPort = std::strtoul(argv[i + 1], nullptr, 10);
        else if (name == "--mode")
            mode = argv[i + 1];
        else if (name == "--settings")
            settings = argv[i + 1];
        else if (name == "--cid")
            ulCID = std::strtoul(argv[i + 1], nullptr, 0);
    }
    if ((mode != "echo" && mode != "sink" && mode != "nat" && mode != "router") || ulPort > 65535 || ulCID == 0 ||
        ulCID > 0xFFFFFFFFul) {
        std::fprintf(stderr,
                     "usage: vx_station_peer --port <port> --mode echo|sink|nat|router [--cid <id>] [--settings <json>]\n");
        return 2;
    }
    // The answers keep the standard output; everything else written there goes to standard error.
    std::FILE* pAnswers = fdopen(dup(STDOUT_FILENO), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    auto answer = [pAnswers](const std::string& text) {
        std::fprintf(pAnswers, "%s\n", text.c_str());
        std::fflush(pAnswers);
    };
    SdkSwitches::SetUsingThreads(true);
    SdkSwitches::SetThreadSafe(true);
    TransportModule::Install();
    SDKStartUp();
    if (!LoadKey(settings)) {
        std::fprintf(stderr, "no rc4DefaultKey in %s\n", settings.c_str());
        SDKShutDown();
        return 2;
    }
    Station station(mode == "echo");
    Network* pNetwork = Network::CreateInstance();
    UDPTransport* pTransport = pNetwork->GetTransport();
    qUnsignedInt16 uiPort = 0;
    int iStatus = 0;
    if (!pTransport->Listen(static_cast<qUnsignedInt16>(ulPort), &uiPort, mode == "nat", 1)) {
        std::fprintf(stderr, "cannot listen on port %lu\n", ulPort);
        pNetwork->Release();
        SDKShutDown();
        return 2;
    }
    if (mode == "router" && !StartRouting(pTransport)) {
        std::fprintf(stderr, "cannot turn routing on\n");
        pNetwork->Release();
        SDKShutDown();
        return 2;
    }
    auto* pStream = new VXUDPStream(StreamType::SBMGMT, pTransport, uiPort);
    pStream->Register(14, nullptr);
    pStream->SetEventHandler(&station);
    std::vector<EndPoint*> outgoing;
    NATStation nat(pNetwork->GetNATTraversalEngine(), mode == "nat", static_cast<qUnsignedInt32>(ulCID));
    answer("ready " + std::to_string(uiPort));
    std::string line;
    while (nat.WaitForLine() && std::getline(std::cin, line)) {
        if (line == "quit") {
            answer("bye");
            break;
        }
        if (line.rfind("connect ", 0) == 0) {
            StationURL oURL(line.substr(8).c_str());
            EndPoint* pEndPoint = pStream->OpenOutgoingEndPoint(oURL);
            if (pEndPoint == nullptr) {
                answer("connected 8001000a");
                continue;
            }
            pEndPoint->SetEventHandler(&station);
            outgoing.push_back(pEndPoint);
            const Result oResult = pEndPoint->Connect(nullptr, nullptr, nullptr, nullptr, 5000);
            char szCode[16];
            std::snprintf(szCode, sizeof(szCode), "%08x", static_cast<unsigned>(oResult.GetReturnCode()));
            answer(std::string("connected ") + szCode);
        } else if (nat.Handles(line, answer)) {
        } else if (line == "forwarded" && mode == "router") {
            answer(ForwardedCount(pTransport));
        } else if (line == "counters") {
            answer("messages " + std::to_string(station.m_uiMessages) + " bytes " + std::to_string(station.m_uiBytes) +
                   " echoes " + std::to_string(station.m_uiEchoes) + " failed " + std::to_string(station.m_uiFailed));
        } else {
            answer("unknown " + line);
        }
    }
    for (EndPoint* pEndPoint : outgoing)
        pStream->CloseEndPoint(pEndPoint);
    nat.Stop();
    delete pStream;
    pNetwork->Release();
    SDKShutDown();
    std::fclose(pAnswers);
    return iStatus;
}
