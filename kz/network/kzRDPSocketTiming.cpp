// The reliable datagram socket's side of clock synchronisation and bandwidth probing: the
// receive handlers of both packet kinds, their sends, and the operations that attach, start
// and release the socket's clock synchroniser.

#include "kz/base/kzLogSink.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzTimeSynchronizer.h"
#include "kz/network/kzTimeSynchronizerRegistry.h"

namespace kz::network {

namespace {

TimeSynchronizerRegistry* registry()
{
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    return network != nullptr ? &network->getTimeSynchronizers() : nullptr;
}

uint32_t keyOf(const RDPSocket& socket)
{
    return static_cast<uint32_t>(socket.getNumber());
}

} // namespace

void RDPSocket::onSync(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    if (!socket.readAck(header, packet))
        return;
    if (TimeSynchronizer* synchronizer = socket.getTimeSynchronizer())
        synchronizer->recvSync(packet.getData(), packet.getSize());
    else
        socket.logPrefixed(1, "No clock synchronizer for a synchronization packet -- dropping\n");
}

void RDPSocket::onProbe(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    if (socket.readAck(header, packet))
        socket.m_qosCalculator.recvProbe(packet.getData(), packet.getSize());
}

bool RDPSocket::sendSyncPacket(OutgoingPacket& packet)
{
    return sendUnreliable(packet, RDPHeader::kFlagData | RDPHeader::kControlClose);
}

bool RDPSocket::sendProbe(OutgoingPacket& packet)
{
    return sendUnreliable(packet, RDPHeader::kFlagData | RDPHeader::kFlagNegative);
}

uint16_t RDPSocket::getOptionHeadroom() const
{
    const int32_t configured = getOption(ProtocolSettings::OptionHeaderLength);
    // The header and the records go in front of the payload: less room would cut them short.
    if (configured < kHeadroom)
        return static_cast<uint16_t>(kHeadroom);
    return static_cast<uint16_t>(configured < 255 ? configured : 255);
}

TimeSynchronizer* RDPSocket::getTimeSynchronizer() const
{
    TimeSynchronizerRegistry* synchronizers = registry();
    TimeSynchronizer* synchronizer = synchronizers != nullptr ? synchronizers->find(keyOf(*this)) : nullptr;
    return synchronizer != nullptr && synchronizer->getSocket() == this ? synchronizer : nullptr;
}

void RDPSocket::attachTimeSynchronizer()
{
    TimeSynchronizerRegistry* synchronizers = registry();
    TimeSynchronizer* synchronizer = synchronizers != nullptr ? synchronizers->acquire(keyOf(*this)) : nullptr;
    if (synchronizer == nullptr) {
        logPrefixed(4, "No clock synchronizer available for the socket\n");
        return;
    }
    synchronizer->setSocket(this);
}

void RDPSocket::startTimeSynchronizer(uint32_t delayMs)
{
    attachTimeSynchronizer();
    if (TimeSynchronizer* synchronizer = getTimeSynchronizer())
        synchronizer->startServer(delayMs);
}

void RDPSocket::releaseTimeSynchronizer()
{
    TimeSynchronizerRegistry* synchronizers = registry();
    if (synchronizers == nullptr)
        return;
    // Only the socket's own: a synchroniser that another socket of the same number took stays.
    TimeSynchronizer* synchronizer = synchronizers->find(keyOf(*this));
    if (synchronizer != nullptr && (synchronizer->getSocket() == this || synchronizer->getSocket() == nullptr))
        synchronizers->release(keyOf(*this));
}

void RDPSocket::failProbing()
{
    fail(ErrorCouldNotConnect);
}

} // namespace kz::network
