#pragma once

#include "ViroriDeze/Transport/NAT/NATTransportAdapter.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include <array>
#include <cstdint>

namespace kz::network {
class Win32Socket;
}

namespace Vexmar {

class NATTraversalClient;
class Zor_GMVOnline;

// Runs the back end's NAT traversal over the game's own UDP socket: the SDK's NAT datagrams go
// out through the socket of network service 5, and every datagram that socket receives is offered
// here first (the network stack's datagram filter): the ones that start with the packet tag go to
// the SDK's NAT engine and never reach the game's network stack. Also registers the NAT traversal
// client and asks for the own public address and for probes, for the back-end session code.
class Zorvan_GmvNATAdapter : public NATTransportAdapter {
public:
    // The tag when the configuration names none: 0xDEADBEEF, little-endian on the wire.
    static constexpr uint32_t kDefaultPacketTag = 0xDEADBEEFu;
    static constexpr uint32_t kNetworkService = 5;
    static constexpr qUnsignedInt32 kProbeTimeoutMs = 5000;
    // The socket the send slot writes through; null when there is none.
    using SocketLookup = kz::network::Win32Socket* (*)();

    // marker: the configuration's natMarker (8 hexadecimal digits, the tag's bytes in wire
    // order), or null for the default tag. An unusable marker keeps the default, with a warning.
    Zorvan_GmvNATAdapter(Zor_GMVOnline& wrapper, const char* marker);
    // Leaves the network stack's filter and the connectivity manager, then deletes the client.
    ~Zorvan_GmvNATAdapter() override;
    Zorvan_GmvNATAdapter(const Zorvan_GmvNATAdapter&) = delete;
    Zorvan_GmvNATAdapter& operator=(const Zorvan_GmvNATAdapter&) = delete;

    bool GetPacketHeader(const qByte** ppHeader, qUnsignedInt32* puiHeaderSize) override;
    void Send(StationURL& oDestination, const qByte* pData, qUnsignedInt32 uiSize) override;
    // The send's result: the bytes written, or a negative value (no socket: nothing is sent).
    int32_t sendTo(StationURL& destination, const qByte* data, qUnsignedInt32 size);

    // A received datagram (address and port in host byte order): true when it was a NAT message,
    // which the engine now has.
    bool handlePacket(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port);
    // The network stack's filter entry.
    static bool filterDatagram(void* adapter, const uint8_t* data, uint32_t length, uint32_t address, uint16_t port);
    // Puts the adapter in front of the network stack (and takes it away).
    void installFilter();
    void removeFilter();

    bool Register();
    bool GetPublicURL(StationURL& out);
    bool Probe(StationURL& url);
    // Takes the registration with the connectivity manager back.
    void Unregister();

    bool isRegistered() const { return m_natClient != nullptr; }
    const std::array<qByte, 4>& packetTag() const { return m_packetTag; }
    void setSocketLookup(SocketLookup lookup) { m_socketLookup = lookup; }

protected:
    // Hands a NAT message, tag removed, to the SDK's NAT engine.
    virtual void deliver(StationURL& source, const qByte* data, qUnsignedInt32 size);

private:
    Zor_GMVOnline& m_wrapper;
    NATTraversalClient* m_natClient = nullptr;
    std::array<qByte, 4> m_packetTag;
    SocketLookup m_socketLookup;
    bool m_adapterRegistered = false;
    bool m_filterInstalled = false;
};

} // namespace Vexmar
