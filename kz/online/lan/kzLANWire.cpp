/*
 * Encodes and decodes the session description carried by LAN discovery replies, chooses the
 * address to probe, and opens and closes the datagram sockets. The writer and the reader go
 * through the same fields in the same order, so a change to one needs the matching change in the
 * other. A failure stays in the byte writer or reader and is reported once, at the end.
 */
#include "kz/online/lan/kzLANWire.h"

#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzWin32Socket.h"
#include "kz/online/kzSessionRecords.h"

namespace kz::mp::lan_wire {

bool writeDescription(ByteWriter& out, const online::SessionDescription& description)
{
    online::SessionRecordWriter writer(out);
    out.u64(description.m_sessionId);
    writer.session(description.m_settings);
    writer.longAddress(description.m_hostAddress);
    out.u32(description.m_freeSlots);
    return out.ok();
}

bool readDescription(ByteReader& in, online::SessionDescription& description)
{
    online::SessionRecordReader reader(in);
    reader.number(description.m_sessionId);
    reader.session(description.m_settings);
    reader.longAddress(description.m_hostAddress);
    // The last field is read strictly: a description cut anywhere ends without it.
    description.m_freeSlots = in.u32();
    // Either the bytes ran out or the record reader refused a value. On false the description may
    // be partly filled.
    return in.ok() && reader.getRefusal() == nullptr;
}

uint32_t probeAddressFor(uint32_t address)
{
    return (address >> 24) == 127 ? kLoopbackBroadcast : kBroadcast;
}

network::Socket* openSocket(network::ConnectionFactory* factory, const network::SocketAddress& address, bool broadcast)
{
    using network::SocketSettings;
    // The system socket factory serves one shared socket (the reliable endpoint's): the LAN
    // sockets are made here, one per component, and bound the factory's way.
    const network::ProtocolFactory* protocols = network::ProtocolFactory::getInstalled();
    const network::ProtocolSettings* transport =
        protocols != nullptr ? protocols->getDescriptor(static_cast<int32_t>(address.getTransport())) : nullptr;
    SocketSettings settings;
    settings.m_options.at(SocketSettings::OptionNonblocking).set(1);
    settings.m_options.at(SocketSettings::OptionBroadcast).set(broadcast ? 1 : 0);
    auto* socket = new network::Win32Socket(address.getTransport(),
                                            transport != nullptr ? *transport : network::ProtocolSettings(), settings);
    // Asked for before the bind, since sharing has to be in place when the port is taken.
    if (!broadcast)
        socket->shareAddress();
    const bool bound =
        factory != nullptr ? factory->bindSocket(socket, address) : socket->init() && socket->bind(address);
    // A false result alone does not discard the socket: one that has reached StateBound still goes
    // to the caller.
    if (!bound && socket->getState() < network::Socket::StateBound) {
        delete socket;
        return nullptr;
    }
    return socket;
}

void closeSocket(network::Socket*& socket)
{
    if (socket == nullptr)
        return;
    // Detached first, so that no data event reaches the owner while the socket goes away.
    socket->setListener(io::IOEvent::CategoryData, nullptr);
    socket->close(true);
    delete socket;
    socket = nullptr;
}

} // namespace kz::mp::lan_wire
