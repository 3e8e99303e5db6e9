/*
 * Routes the datagrams of one UDP socket to the reliable sockets bound on its virtual ports.
 * Binding makes or adopts the UDP socket and enters the caller in the port table. After that the
 * UDP socket's events arrive at onEvent: a datagram goes through header, port look-up, the
 * socket's own state check and a handler picked by five flag bits, while a control error fails the
 * bound sockets. The port and remote tables share one spin lock, which is left before a handler or
 * setError runs. Ports are removed through callOnIOThread, so a socket found there outlives the
 * handling of its datagram.
 */
#include "kz/network/kzRDP.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzSocketAddressText.h"
#include "kz/network/kzWin32Socket.h"
#include "kz/system/kzSystem.h"

#include <atomic>

namespace kz::network {

namespace {

// Holds the endpoint made last; a destructor clears it only while it still names the endpoint
// being destroyed.
std::atomic<RDP*> g_endpoint{nullptr};

// The settings of a UDP socket the endpoint makes itself: non-blocking, the system's buffers.
const SocketSettings& ownSocketSettings()
{
    // Built once, on the first call; the sockets made later share the same settings object.
    static const SocketSettings settings = [] {
        SocketSettings s;
        s.m_options.at(SocketSettings::OptionNonblocking).set(1);
        return s;
    }();
    return settings;
}

} // namespace

RDP::RDP()
{
    // The index is the low five flag bits: 1 data, 2 and 4 control, 8 reliable acknowledgement, 16
    // negative. These combinations have no meaning: 0 announces nothing, 18 = 16 + 2 is a negative
    // open, and 21 = 16 + 4 + 1 is a negative close with data.
    for (uint32_t index : {0u, 18u, 19u, 21u, 26u, 27u, 29u})
        m_handlers[index] = &RDP::dropMalformed;
    // Each handler reads the acknowledgement records its flags announce, then does its own part;
    // a ping and a pure acknowledgement need nothing beyond the records.
    for (uint32_t index : {1u, 7u, 9u, 15u})
        m_handlers[index] = &RDPSocket::onData;
    // An open alone is 2; with a reliable acknowledgement record it is 2 + 8 = 10.
    for (uint32_t index : {2u, 10u})
        m_handlers[index] = &RDPSocket::onOpen;
    // 3 = 1 + 2 is the ping that RDPSocket::sendPing sends, and 11 is a ping with a reliable
    // record. 6, 8 and 14 are the ordered record, the reliable record and both.
    for (uint32_t index : {3u, 6u, 8u, 11u, 14u})
        m_handlers[index] = &RDPSocket::onRecords;
    // 4 is a soft close and 20 = 4 + 16 a hard one; adding 8 for a reliable record gives 12 and
    // 28.
    for (uint32_t index : {4u, 12u, 20u, 28u})
        m_handlers[index] = &RDPSocket::onClose;
    // 16 is the bare negative flag; 22, 24 and 30 add the ordered record, the reliable record or
    // both.
    for (uint32_t index : {16u, 22u, 24u, 30u})
        m_handlers[index] = &RDPSocket::onNack;
    for (uint32_t index : {5u, 13u})
        m_handlers[index] = &RDPSocket::onSync;
    for (uint32_t index : {17u, 23u, 25u, 31u})
        m_handlers[index] = &RDPSocket::onProbe;
    // Published after the table is filled, so a thread that gets the endpoint through getInstance
    // finds the handlers in place.
    g_endpoint.store(this);
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (io != nullptr && !io->isStopRequested())
        io->getDeviceManager().registerDriver(SocketSettings::DescRDP, &RDPSocket::Driver::instance());
}

RDP::~RDP()
{
    // A failed exchange writes the current endpoint into its first argument, hence the local copy
    // of this. A newer endpoint stays published.
    RDP* self = this;
    g_endpoint.compare_exchange_strong(self, nullptr);
    dropSocket();
}

RDP* RDP::getInstance()
{
    return g_endpoint.load();
}

void RDP::dropSocket()
{
    const bool dropped = io::IOSubSystem::callOnIOThread([this] {
        // The exchange makes the pointer null before the socket is touched, so senders stop
        // finding it and a second drop has nothing to do.
        Socket* udp = m_udp.exchange(nullptr);
        if (udp == nullptr)
            return;
        // The listeners go first: resetting or deleting the socket must not bring an event back to
        // an endpoint that may be in its destructor.
        udp->setListener(io::IOEvent::CategoryData, io::IOEventListener::getDefault());
        udp->setListener(io::IOEvent::CategoryControl, io::IOEventListener::getDefault());
        if (m_ownsUdp)
            delete udp;
        else
            udp->reset();
        m_ownsUdp = false;
    });
    // The I/O thread may still deliver to this endpoint through the socket: it keeps both.
    if (!dropped)
        KZ_LOG_ERROR("The reliable datagram endpoint kept its socket: the I/O thread did not take the drop\n");
}

bool RDP::init(const SocketAddress& address)
{
    // Bits 8 to 23 of the random state become the port: 0x12345678 gives 0x3456. A result of 0
    // does no harm, because takePortLocked skips it.
    m_nextPort = static_cast<uint16_t>(nextRandomState() >> 8);
    SocketAddressText text(address);
    KZ_LOG_INFO("Initializing RDP at address '%s'\n", text.get());
    Socket* udp = m_udp.load();
    if (udp != nullptr) {
        // A UDP socket that is already bound keeps its address, whatever address is passed in.
        if (udp->getState() < Socket::StateBound)
            udp->bind(address);
    } else {
        SocketAddress udpAddress(ProtocolSettings::DescUDP, address);
        NetworkSubSystem* network = NetworkSubSystem::getInstance();
        ConnectionFactory* connections = network != nullptr ? network->getConnectionFactory() : nullptr;
        if (connections != nullptr && connections->hasSocketFactory(SocketSettings::DescWin32)) {
            // The result may be null or unbound; the state test further down covers both. A socket
            // from the factory is not the endpoint's own, so dropSocket resets it instead of
            // deleting it.
            udp = connections->getSocket(udpAddress, 0);
            m_ownsUdp = false;
        } else {
            static const ProtocolSettings none;
            udp = new Win32Socket(ProtocolSettings::DescUDP, none, ownSocketSettings());
            m_ownsUdp = true;
            udp->bind(udpAddress);
        }
        // Stored before the state is checked, so that dropSocket can find the socket if binding it
        // failed.
        m_udp.store(udp);
    }
    if (udp != nullptr && udp->getState() == Socket::StateBound) {
        udp->setListener(io::IOEvent::CategoryData, this);
        udp->setListener(io::IOEvent::CategoryControl, this);
    } else {
        KZ_LOG_FATAL("Could not initialize RDP protocol\n");
        dropSocket();
    }
    // dropSocket has emptied the pointer if the binding failed, so the pointer alone tells the
    // outcome.
    return m_udp.load() != nullptr;
}

bool RDP::bind(RDPSocket* socket, SocketAddress& address)
{
    Socket* udp = m_udp.load();
    // The UDP socket is made on the first bind, and init also runs again when the held one is no
    // longer bound.
    if (udp == nullptr || udp->getState() != Socket::StateBound) {
        if (!init(address)) {
            KZ_LOG_ERROR("Could not initialize protocol\n");
            return false;
        }
        udp = m_udp.load();
    }
    // The virtual sockets share the UDP socket's real address and port, so these replace what the
    // caller asked for; only the virtual port is the caller's choice.
    address.setAddress(udp->getLocalAddress().getAddress());
    address.setPort(udp->getLocalAddress().getPort());
    m_lock.enter();
    const bool taken = takePortLocked(socket, address);
    m_lock.leave();
    if (!taken) {
        SocketAddressText text(address);
        KZ_LOG_WARNING("Could not bind to address '%s:%u'\n", text.get(),
                       static_cast<unsigned>(address.getVirtualPort()));
    }
    return taken;
}

bool RDP::takePortLocked(RDPSocket* socket, SocketAddress& address)
{
    uint16_t port = address.getVirtualPort();
    if (port == 0) {
        // 0 means "choose": it is never handed out.
        bool found = false;
        // One full turn of the 16-bit counter tries each port once. From 65535, if taken, the
        // counter wraps to 0, which is skipped, and goes on with 1. False means that all 65535
        // usable ports are taken.
        for (uint32_t tries = 0; tries < 0x10000u && !found; ++tries) {
            const uint16_t candidate = m_nextPort++;
            if (candidate != 0 && !m_ports.contains(candidate)) {
                port = candidate;
                found = true;
            }
        }
        if (!found)
            return false;
    } else if (m_ports.contains(port)) {
        return false;
    }
    // Completed before the insert, because the I/O thread can find the socket through the table as
    // soon as the lock is left.
    address.setVirtualPort(port);
    m_ports.insert(port, socket);
    return true;
}

bool RDP::unbind(const SocketAddress& local)
{
    const uint16_t port = local.getVirtualPort();
    const bool unbound = io::IOSubSystem::callOnIOThread([this, port] {
        m_lock.enter();
        m_ports.erase(port);
        m_lock.leave();
    });
    if (!unbound)
        KZ_LOG_ERROR("Virtual port %u stays bound: the I/O thread did not take the unbind\n", static_cast<unsigned>(port));
    return unbound;
}

uint64_t RDP::remoteKey(const SocketAddress& address)
{
    // The address fills the top 32 bits, then 16 bits of UDP port and 16 of virtual port. Address
    // 0x0A000001, port 0x1F90 and virtual port 5 give 0x0A0000011F900005.
    return (static_cast<uint64_t>(address.getAddress()) << 32) | (static_cast<uint64_t>(address.getPort()) << 16) |
           address.getVirtualPort();
}

void RDP::forgetRemote(const SocketAddress& remote)
{
    m_lock.enter();
    m_connections.erase(remoteKey(remote));
    m_lock.leave();
}

void RDP::markConnected(const SocketAddress& remote)
{
    m_lock.enter();
    // Presence of the key is what counts, the value 1 is a filler. Marking a remote twice leaves
    // one entry, so a single forgetRemote removes it.
    if (!m_connections.contains(remoteKey(remote)))
        m_connections.insert(remoteKey(remote), 1);
    m_lock.leave();
}

bool RDP::isConnected(const SocketAddress& remote)
{
    m_lock.enter();
    const bool connected = m_connections.contains(remoteKey(remote));
    m_lock.leave();
    return connected;
}

RDPSocket* RDP::findSocket(uint16_t virtualPort)
{
    m_lock.enter();
    RDPSocket* socket = m_ports.findValue(virtualPort);
    m_lock.leave();
    return socket;
}

int RDP::getBoundCount()
{
    m_lock.enter();
    const int count = m_ports.getCount();
    m_lock.leave();
    return count;
}

void RDP::setHandler(uint32_t index, Handler handler)
{
    // An index of 32 or more is ignored. The table is read without a lock, so change entries only
    // while no datagrams are coming in.
    if (index < RDPHeader::kDispatchCount)
        m_handlers[index] = handler;
}

void RDP::onEvent(const io::IOMessage& message)
{
    const uint8_t type = message.m_event.m_category;
    if (type == io::IOEvent::CategoryData)
        readDataIO(message);
    else if (type == io::IOEvent::CategoryControl)
        readControlIO(message);
    else if (type == 0 || type == 3)
        KZ_LOG_FATAL("Invalid io type %u\n", static_cast<unsigned>(type));
}

void RDP::readDataIO(const io::IOMessage& message)
{
    auto* queue = static_cast<io::IODataQueue*>(message.m_event.m_data);
    if (queue == nullptr)
        return;
    for (int i = 0; i < queue->getCount(); ++i)
        if (io::IOData* item = queue->at(i))
            // The UDP socket's data events carry its received datagrams only.
            readDatagram(*static_cast<IncomingPacket*>(item));
}

void RDP::readDatagram(IncomingPacket& packet)
{
    // Taken before the header and the records are skipped, so that the receive count at the end
    // covers the whole datagram.
    const uint32_t length = packet.getSize();
    RDPHeader header;
    if (!header.read(packet.getData(), length)) {
        SocketAddressText from(packet.getAddress());
        KZ_LOG_WARNING("Dropping datagram of %u bytes from '%s' -- shorter than the header\n", length, from.get());
        return;
    }
    packet.skip(RDPHeader::kSize);
    // UDP knows nothing of virtual ports. The sender's comes from the header and completes the
    // address that validatePacket compares with the peer.
    packet.getAddress().setVirtualPort(header.m_source);
    // Used after the lock is left: ports leave the table only on this thread.
    RDPSocket* socket = findSocket(header.m_destination);
    if (socket == nullptr) {
        SocketAddressText from(packet.getAddress());
        KZ_LOG_WARNING("Received packet to unbound channel %u from '%s' (%u bytes) -- rejecting packet\n",
                       static_cast<unsigned>(header.m_destination), from.get(), length);
        return;
    }
    if (socket->validatePacket(header, packet)) {
        // Set or cleared explicitly, because the UDP socket reuses the packet object and an
        // earlier datagram's flag would stay on it.
        if ((header.m_flags & RDPHeader::kFlagUrgent) != 0)
            packet.m_flags = static_cast<uint16_t>(packet.m_flags | Packet::kFlagUrgent);
        else
            packet.m_flags = static_cast<uint16_t>(packet.m_flags & ~Packet::kFlagUrgent);
        // The mask keeps the index within 0 to 31, so the table needs no range check here.
        const uint32_t index = header.getDispatchIndex();
        if (Handler handler = m_handlers[index])
            handler(*socket, header, packet);
        else
            KZ_LOG_DEBUG("No handler for packet with flags 0x%x -- dropping\n", static_cast<unsigned>(header.m_flags));
    } else {
        socket->readPacket(header, packet);
    }
    socket->setLastReceiveTime(time::getMilliseconds32());
    socket->getQoSCalculator().countReceived(length);
}

void RDP::readControlIO(const io::IOMessage& message)
{
    const io::IOEvent& event = message.m_event;
    if (event.m_code != Socket::kEventError) {
        KZ_LOG_WARNING("Unhandled control IO %u\n", static_cast<unsigned>(event.m_code));
        return;
    }
    // The sockets are failed outside the lock: setError posts events that may come back here.
    DynamicArray<RDPSocket*> failing;
    m_lock.enter();
    // Sockets that are not past the inited state have no binding to lose and are left out.
    for (auto it = m_ports.begin(); it.isValid(); it.next())
        if (it.getValue()->getState() > Socket::StateInited)
            failing.pushBack(it.getValue());
    m_lock.leave();
    for (int i = 0; i < failing.getCount(); ++i) {
        RDPSocket* socket = failing[i];
        // The port is given up before the error is announced, so whoever reacts to the error finds
        // it free.
        socket->unbind();
        socket->setError(event.m_argument);
    }
    // The UDP socket stays held; the next bind runs init again if it is no longer bound.
    if (Socket* udp = m_udp.load())
        udp->reset();
}

void RDP::dropMalformed(RDPSocket&, const RDPHeader& header, IncomingPacket&)
{
    KZ_LOG_WARNING("Dropping malformed packet with flags 0x%x -- rejecting\n", static_cast<unsigned>(header.m_flags));
}

} // namespace kz::network
