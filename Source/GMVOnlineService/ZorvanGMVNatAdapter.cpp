/*
 * Puts a NAT engine's messages on a UDP socket the game already uses, and registers the adapter
 * and its client with the back end's connectivity manager. Outgoing data passes through Send to
 * sendTo, which looks the socket up and writes to the destination's address. Incoming datagrams
 * enter at the static filter function, are compared with the four-byte tag and, on a match, go
 * without the tag through deliver to Receive. The filter and the registration are separate steps
 * with a flag each, and the destructor undoes both. The public-address and probe requests start a
 * call and wait for it before returning.
 */
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"

#include "Source/GMVOnlineService/GMVOnline.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzDatagramFilter.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/network/kzWin32Socket.h"

#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalClient.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"

#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

kz::network::Win32Socket* serviceSocket()
{
    // A missing network system or factory, or a socket of another class (the cast then gives
    // null), all count as having no socket.
    auto* network = kz::network::NetworkSubSystem::getInstance();
    kz::network::ConnectionFactory* factory = network != nullptr ? network->getConnectionFactory() : nullptr;
    if (factory == nullptr)
        return nullptr;
    return dynamic_cast<kz::network::Win32Socket*>(factory->getSocket(Zorvan_GmvNATAdapter::kNetworkService));
}

// The marker's four bytes in wire order; false for anything but 8 hexadecimal digits.
bool parseMarker(const char* marker, std::array<qByte, 4>& tag)
{
    // The length is settled first because the loop reads up to marker[7].
    if (marker == nullptr || std::strlen(marker) != 8)
        return false;
    // Digits are collected in a local array, so a bad digit anywhere leaves tag as it was; the
    // constructor relies on this to keep its default.
    std::array<qByte, 4> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = kz::hexDigitValue(marker[2 * i]);
        const int low = kz::hexDigitValue(marker[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "EFBEADDE" starts with E = 14 and F = 15, so the first byte is 14 * 16 + 15 = 239
        // (0xEF); the whole text gives the same four bytes as the default tag.
        bytes[i] = static_cast<qByte>(high * 16 + low);
    }
    tag = bytes;
    return true;
}

} // namespace

// The shifts take the lowest byte first, EF BE AD DE, whatever the byte order of the host.
Zorvan_GmvNATAdapter::Zorvan_GmvNATAdapter(Zor_GMVOnline& wrapper, const char* marker)
    : m_wrapper(wrapper),
      m_packetTag{static_cast<qByte>(kDefaultPacketTag & 0xFF), static_cast<qByte>((kDefaultPacketTag >> 8) & 0xFF),
                  static_cast<qByte>((kDefaultPacketTag >> 16) & 0xFF), static_cast<qByte>(kDefaultPacketTag >> 24)},
      m_socketLookup(&serviceSocket)
{
    // A null marker chooses the default silently; only a marker that was given and cannot be
    // parsed is worth a warning.
    if (marker != nullptr && !parseMarker(marker, m_packetTag))
        KZ_LOG_WARNING("The NAT marker of the configuration is not 8 hexadecimal digits; the default tag is used\n");
}

// The filter and the connectivity manager were both given this object's address, so they are dealt
// with before the client goes. The client is null if Register never made one, and deleting null
// does nothing.
Zorvan_GmvNATAdapter::~Zorvan_GmvNATAdapter()
{
    removeFilter();
    Unregister();
    delete m_natClient;
}

// Hands out a pointer into the adapter's own array, not a copy, so it is valid only while the
// adapter lives.
bool Zorvan_GmvNATAdapter::GetPacketHeader(const qByte** ppHeader, qUnsignedInt32* puiHeaderSize)
{
    *ppHeader = m_packetTag.data();
    *puiHeaderSize = static_cast<qUnsignedInt32>(m_packetTag.size());
    return true;
}

void Zorvan_GmvNATAdapter::Send(StationURL& oDestination, const qByte* pData, qUnsignedInt32 uiSize)
{
    // The overridden signature has no result, so a failed write is dropped here; call sendTo
    // directly to learn of it.
    sendTo(oDestination, pData, uiSize);
}

int32_t Zorvan_GmvNATAdapter::sendTo(StationURL& destination, const qByte* data, qUnsignedInt32 size)
{
    // Looked up again for each message, so no socket pointer is kept between sends.
    kz::network::Win32Socket* socket = m_socketLookup != nullptr ? m_socketLookup() : nullptr;
    if (socket == nullptr) {
        KZ_LOG_WARNING("No socket of network service %u: a NAT message was not sent\n", kNetworkService);
        return -1;
    }
    const SocketAddress& target = destination.GetSocketAddress();
    // The address takes the transport of the sending socket; only host and port come from the
    // destination.
    kz::network::SocketAddress address(socket->getLocalAddress().getTransport());
    address.setAddress(target.GetHostAddress());
    address.setPort(target.GetHostPort());
    return socket->write(data, size, address);
}

bool Zorvan_GmvNATAdapter::handlePacket(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port)
{
    // At least one byte must follow the tag, so a bare four-byte tag is left to the game. Testing
    // the length first also keeps memcmp inside a short datagram.
    if (length < 5 || std::memcmp(data, m_packetTag.data(), m_packetTag.size()) != 0)
        return false;
    StationURL source("udp:/");
    source.SetSocketAddress(SocketAddress::FromHost(address, port));
    // A 12-byte datagram reaches the engine as 8 bytes.
    deliver(source, data + m_packetTag.size(), length - static_cast<uint32_t>(m_packetTag.size()));
    return true;
}

void Zorvan_GmvNATAdapter::deliver(StationURL& source, const qByte* data, qUnsignedInt32 size)
{
    Receive(source, data, size);
}

bool Zorvan_GmvNATAdapter::filterDatagram(void* adapter, const uint8_t* data, uint32_t length, uint32_t address,
                                          uint16_t port)
{
    return static_cast<Zorvan_GmvNATAdapter*>(adapter)->handlePacket(data, length, address, port);
}

void Zorvan_GmvNATAdapter::installFilter()
{
    // Not installed when the I/O thread did not take it (logged).
    m_filterInstalled = kz::network::DatagramFilter::set(&Zorvan_GmvNATAdapter::filterDatagram, this);
}

void Zorvan_GmvNATAdapter::removeFilter()
{
    // Without a filter of its own the adapter must not clear the slot, so repeated calls do
    // nothing.
    if (!m_filterInstalled)
        return;
    // Still installed when the I/O thread did not take the removal (logged); the next removal tries
    // again.
    m_filterInstalled = !kz::network::DatagramFilter::set(nullptr, nullptr);
}

bool Zorvan_GmvNATAdapter::Register()
{
    if (m_wrapper.credentials() == nullptr) {
        KZ_LOG_INFO("Failed to Register NatTraversal Client \n");
        return false;
    }
    // One client per adapter: a second call is refused rather than replacing the first.
    if (m_natClient != nullptr) {
        KZ_LOG_INFO("Already Registered NatTraversal Client \n");
        return false;
    }
    m_natClient = new NATTraversalClient();
    m_natClient->Bind(m_wrapper.credentials());
    KZ_LOG_INFO("Register Successfully");
    m_adapterRegistered = ConnectivityManager::RegisterNATTransportAdapter(StationURL::UDP, this);
    return true;
}

void Zorvan_GmvNATAdapter::Unregister()
{
    // The NAT client is not touched here; it lives until the destructor.
    if (!m_adapterRegistered)
        return;
    ConnectivityManager::UnregisterNATTransportAdapter(StationURL::UDP);
    m_adapterRegistered = false;
}

// Fetching and reading are two steps: the address is read only after the fetch has completed, and
// out is not written on failure.
bool Zorvan_GmvNATAdapter::GetPublicURL(StationURL& out)
{
    CallContext context;
    if (!ConnectivityManager::FetchPublicURL(&context, StationURL::UDP, 2))
        return false;
    if (!WaitGMVCall(context)) {
        PrintGMVError(context, "Get Public URL");
        return false;
    }
    KZ_LOG_INFO("get public url successfully\n");
    ConnectivityManager::GetPublicURL(StationURL::UDP, &out);
    return true;
}

// The result tells only whether the test completed; the preferred addresses go to the log and not
// back to the caller, and url is not changed.
bool Zorvan_GmvNATAdapter::Probe(StationURL& url)
{
    StationURLList urls;
    urls.push_back(url);
    StationProbeList stations;
    stations.Build(urls);
    CallContext context;
    if (!ConnectivityManager::TestConnectivity(&context, &stations, kProbeTimeoutMs, 2))
        return false;
    if (!WaitGMVCall(context)) {
        PrintGMVError(context, "Failed to Probe");
        return false;
    }
    KZ_LOG_INFO("Probe Successfully\n");
    for (StationProbe& station : stations.GetStations()) {
        StationURL& best = station.GetPreferredURL();
        KZ_LOG_INFO("The Prefered address:%s:%d\n", best.GetAddress().CStr(), static_cast<int>(best.GetPort()));
    }
    return true;
}

} // namespace Vexmar
