#include "kz/network/kzRDPSocket.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzRDP.h"

namespace kz::network {

namespace {

bool sameHost(const SocketAddress& a, const SocketAddress& b)
{
    return a.getAddress() == b.getAddress() && a.getPort() == b.getPort();
}

bool samePeer(const SocketAddress& a, const SocketAddress& b)
{
    return sameHost(a, b) && a.getVirtualPort() == b.getVirtualPort();
}

} // namespace

io::IODriver::Handler RDPSocket::Driver::getHandler(uint8_t category)
{
    if (category == io::IOEvent::CategoryControl)
        return static_cast<Handler>(&Driver::onSocketInterrupt);
    return io::IODriver::getHandler(category);
}

void RDPSocket::Driver::onSocketInterrupt(io::IOInterrupt& interrupt)
{
    if (auto* socket = dynamic_cast<RDPSocket*>(interrupt.m_device))
        socket->onInterrupt(interrupt);
}

RDPSocket::Driver& RDPSocket::Driver::instance()
{
    static Driver driver;
    return driver;
}

RDPSocket::RDPSocket(RDP* endpoint, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings)
    : ConnectedSocket(SocketSettings::DescRDP, transport, protocol, settings), m_endpoint(endpoint), m_backlog(4)
{
}

RDPSocket::~RDPSocket()
{
    // Whatever the state, the endpoint must not keep a deleted socket.
    unbind();
}

bool RDPSocket::init()
{
    if (m_socketState != StateNone)
        return false;
    m_socketSettings.m_options.at(SocketSettings::OptionNonblocking).set(kHeadroom);
    return ConnectedSocket::init();
}

bool RDPSocket::bind(const SocketAddress& address)
{
    if (m_socketState < StateInited)
        init();
    if (m_socketState != StateInited)
        return m_socketState >= StateBound;
    SocketAddress local = address;
    if (m_endpoint == nullptr || !m_endpoint->bind(this, local))
        return false;
    return Socket::bind(local);
}

void RDPSocket::unbind()
{
    if (m_endpoint == nullptr)
        return;
    // Only the port this socket holds is given back.
    if (m_endpoint->findSocket(m_localAddress.getVirtualPort()) == this)
        m_endpoint->unbind(m_localAddress);
    m_endpoint->forgetRemote(m_remoteAddress);
}

bool RDPSocket::listen(const SocketAddress& address, uint32_t backlog)
{
    if (!ConnectedSocket::listen(address, backlog))
        return m_socketState == StateListening;
    m_backlogLock.enter();
    m_backlogCapacity = backlog;
    m_backlog.clear();
    m_backlogLock.leave();
    m_socketState = StateListening;
    return true;
}

void RDPSocket::onInterrupt(io::IOInterrupt& interrupt)
{
    Driver::instance().onInterrupt(interrupt);
}

bool RDPSocket::addToBacklog(const SocketAddress& address)
{
    m_backlogLock.enter();
    const bool room = static_cast<uint32_t>(m_backlog.getCount()) + 1 < m_backlogCapacity;
    if (room)
        m_backlog.pushBack(address);
    m_backlogLock.leave();
    return room;
}

int RDPSocket::getBacklogCount()
{
    m_backlogLock.enter();
    const int count = m_backlog.getCount();
    m_backlogLock.leave();
    return count;
}

bool RDPSocket::isInBacklogLocked(const SocketAddress& address) const
{
    for (int i = 0; i < m_backlog.getCount(); ++i)
        if (samePeer(m_backlog[i], address))
            return true;
    return false;
}

void RDPSocket::prefix(String& out) const
{
    out.append("<");
    m_localAddress.toString(out);
    out.append(">: ");
}

bool RDPSocket::validatePacket(const RDPHeader& header, const IncomingPacket& packet)
{
    const SocketAddress& sender = packet.getAddress();
    switch (m_socketState) {
    case StateError:
    case StateBound: {
        String line;
        prefix(line);
        KZ_LOG_INFO("%sReceived packet while in state '%s'\n", line.getData(), getStateName(m_socketState));
        return false;
    }
    case StateClosing:
    case StateConnected:
        // The peer is its address, UDP port and virtual port: a datagram from another UDP port
        // of the same host is someone else.
        return samePeer(sender, m_remoteAddress);
    case StateListening: {
        if ((header.m_flags & RDPHeader::kControlOpen) == 0)
            return false;
        m_backlogLock.enter();
        const bool connected = m_endpoint != nullptr && m_endpoint->isConnected(sender);
        const bool pending = isInBacklogLocked(sender);
        const bool room = static_cast<uint32_t>(m_backlog.getCount()) + 1 < m_backlogCapacity;
        m_backlogLock.leave();
        return room && !pending && !connected;
    }
    case StateConnecting:
        // The accepting peer answers from a new virtual port, from the same address and UDP port.
        return sameHost(sender, m_remoteAddress);
    default: {
        String line;
        prefix(line);
        KZ_LOG_ERROR("%sInvalid state %s when receiving packets\n", line.getData(), getStateName(m_socketState));
        return false;
    }
    }
}

void RDPSocket::readPacket(const RDPHeader& header, const IncomingPacket& packet)
{
    String line;
    prefix(line);
    String sender;
    packet.getAddress().toString(sender);
    KZ_LOG_WARNING("%sValidation failed for packet <src=%s; flags=0x%x> while '%s'\n", line.getData(),
                   sender.getData(), static_cast<unsigned>(header.m_flags), getStateName(m_socketState));
}

} // namespace kz::network
