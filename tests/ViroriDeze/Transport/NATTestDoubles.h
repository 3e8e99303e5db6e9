#pragma once
// Stand-ins for what the back-end client and the game give the NAT traversal engine: a relay that
// records the probe requests it is asked to pass on, an echo provider that names a responder's
// udp URL, and the game's adapter over a plain UDP socket on 127.0.0.1, whose messages start with
// the marker of sdk-test.json ("natMarker").

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/NAT/NATEchoProvider.h"
#include "ViroriDeze/Transport/NAT/NATRelayInterface.h"
#include "ViroriDeze/Transport/NAT/NATTransportAdapter.h"
#include "platform/net/netUdp.h"

#include "tests/support/SdkTestPeers.h"

#include <poll.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nattest {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::string> Texts(Vexmar::StationURLList& lstURLs)
{
    std::vector<std::string> texts;
    for (Vexmar::StationURL& oURL : lstURLs)
        texts.emplace_back(oURL.GetText().CStr());
    return texts;
}

class RecordingRelay : public Vexmar::NATRelayInterface {
public:
    void RequestUDPProbes(Vexmar::StationURLList& lstTargets, Vexmar::StationURL& oPublicURL) override
    {
        m_vUDP.push_back(Texts(lstTargets));
        m_vPublicURLs.emplace_back(oPublicURL.GetText().CStr());
    }
    void RequestVXUDPProbes(Vexmar::StationURLList& lstTargets) override { m_vVXUDP.push_back(Texts(lstTargets)); }

    std::vector<std::vector<std::string>> m_vUDP;
    std::vector<std::string> m_vPublicURLs;
    std::vector<std::vector<std::string>> m_vVXUDP;
};

// The message is what the engine asks for (header and type byte); the server is the responder.
class NamingEchoProvider : public Vexmar::NATEchoProvider {
public:
    explicit NamingEchoProvider(std::string strServer = "udp:/address=127.0.0.1;port=9") : m_strServer(std::move(strServer)) {}
    bool Build(Vexmar::Buffer& oInput, Vexmar::Buffer& oOutput, Vexmar::StationURL& oDestination) override
    {
        oOutput.Write(oInput.GetData(), oInput.GetContentSize());
        oDestination.SetText(m_strServer.c_str());
        const std::uint8_t byType = oInput.GetContentSize() > 0 ? oInput.GetData()[oInput.GetContentSize() - 1] : 0xFF;
        m_vTypes.push_back(byType);
        return true;
    }
    std::string m_strServer;
    std::vector<std::uint8_t> m_vTypes;
};

inline Bytes MarkerBytes()
{
    const std::string hex = zvtest::sdkTestValue("natMarker");
    Bytes marker;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        marker.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return marker;
}

inline Vexmar::StationURL UdpURL(std::uint16_t uiPort, std::uint32_t cid = 0)
{
    std::string text = "udp:/address=127.0.0.1;port=" + std::to_string(uiPort);
    if (cid != 0)
        text += ";GVCID=" + std::to_string(cid);
    return Vexmar::StationURL(text.c_str());
}

// The game's adapter: its own socket, the marker before every message, and on reception every
// datagram of 5 bytes or more that starts with the marker handed to Receive without it.
class UdpNATAdapter : public Vexmar::NATTransportAdapter {
public:
    UdpNATAdapter() : m_vMarker(MarkerBytes())
    {
        m_fd = platform::net::udpOpen(false);
        platform::net::bindTo(m_fd, INADDR_LOOPBACK, 0);
        std::uint32_t uiAddress = 0;
        platform::net::localAddress(m_fd, uiAddress, m_uiPort);
    }
    ~UdpNATAdapter() override { platform::net::udpClose(m_fd); }

    bool GetPacketHeader(const Vexmar::qByte** ppHeader, Vexmar::qUnsignedInt32* puiHeaderSize) override
    {
        *ppHeader = m_vMarker.data();
        *puiHeaderSize = static_cast<Vexmar::qUnsignedInt32>(m_vMarker.size());
        return true;
    }
    void Send(Vexmar::StationURL& oDestination, const Vexmar::qByte* pData, Vexmar::qUnsignedInt32 uiSize) override
    {
        m_vSent.emplace_back(pData, pData + uiSize);
        const Vexmar::SocketAddress& oAddress = oDestination.GetSocketAddress();
        platform::net::sendTo(m_fd, pData, static_cast<int>(uiSize), oAddress.GetHostAddress(), oAddress.GetHostPort());
    }

    // Hands over what has arrived; waits up to iWaitMs for the first datagram. The count handed.
    int Pump(int iWaitMs = 0)
    {
        int iHanded = 0;
        pollfd oPoll{m_fd, POLLIN, 0};
        if (iWaitMs > 0 && poll(&oPoll, 1, iWaitMs) <= 0)
            return 0;
        std::uint8_t aBuffer[2048];
        for (;;) {
            std::uint32_t uiAddress = 0;
            std::uint16_t uiPort = 0;
            const int iLength = platform::net::recvFrom(m_fd, aBuffer, sizeof(aBuffer), uiAddress, uiPort);
            if (iLength < 0)
                return iHanded;
            if (iLength < 5 || std::memcmp(aBuffer, m_vMarker.data(), m_vMarker.size()) != 0)
                continue;
            Vexmar::StationURL oSource("udp:/");
            oSource.SetSocketAddress(Vexmar::SocketAddress::FromHost(uiAddress, uiPort));
            Receive(oSource, aBuffer + m_vMarker.size(), static_cast<Vexmar::qUnsignedInt32>(iLength) - 4);
            ++iHanded;
        }
    }

    std::uint16_t GetPort() const { return m_uiPort; }
    Vexmar::StationURL URL(std::uint32_t cid = 0) const { return UdpURL(m_uiPort, cid); }

    Bytes m_vMarker;
    std::vector<Bytes> m_vSent;
    int m_fd = -1;
    std::uint16_t m_uiPort = 0;
};

// This process's station for a test: a Network whose transport listens on a preferred port, its
// engine, and the doubles, which Activate registers; Close undoes everything. The online SDK must
// be running.
class LocalNATStation {
public:
    LocalNATStation() { Open(); }
    ~LocalNATStation() { Close(); }
    LocalNATStation(const LocalNATStation&) = delete;
    LocalNATStation& operator=(const LocalNATStation&) = delete;

    void Open()
    {
        m_pNetwork = Vexmar::Network::CreateInstance();
        m_pEngine = m_pNetwork->GetNATTraversalEngine();
        m_bListening = m_pNetwork->GetTransport()->Listen(0, &m_uiPort, true, 1);
    }
    void Activate(std::uint32_t cid)
    {
        m_pEngine->RegisterCID(cid);
        m_bActive = m_pEngine->RegisterRelay(&m_relay) &&
                    Vexmar::ConnectivityManager::RegisterNATTransportAdapter(Vexmar::StationURL::UDP, &m_adapter);
    }
    void Close()
    {
        if (m_pNetwork == nullptr)
            return;
        Vexmar::ConnectivityManager::GetInstance()->ClearConnectivityTester();
        m_pEngine->UnregisterNATTransportAdapter(Vexmar::StationURL::UDP);
        m_pEngine->UnregisterEcho(&m_echo);
        m_pEngine->UnregisterRelay(&m_relay);
        m_pNetwork->Release();
        m_pNetwork = nullptr;
        m_pEngine = nullptr;
    }

    Vexmar::Network* m_pNetwork = nullptr;
    Vexmar::NATTraversalEngine* m_pEngine = nullptr;
    Vexmar::qUnsignedInt16 m_uiPort = 0;
    bool m_bListening = false;
    bool m_bActive = false;
    RecordingRelay m_relay;
    NamingEchoProvider m_echo;
    UdpNATAdapter m_adapter;
};

} // namespace nattest
