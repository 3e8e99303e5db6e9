// The send path of the reliable datagram socket: control packets, writes by transmission type,
// coalescing into datagrams, resends, and the timers the queues run on.

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzWin32Socket.h"

namespace kz::network {

namespace {

// The header's transmission bits: the type's two bits exchanged into bits 9 and 10.
void appendU16(OutgoingPacket& packet, uint16_t value)
{
    // Little-endian whatever the host's order: 0x1234 goes into the packet as 34 12.
    uint8_t bytes[2];
    ByteWriter(bytes, 2, ByteOrder::Little).u16(value);
    packet.append(bytes, 2);
}

// Records grow towards the front, so the one prepended last stands first. With both owed the
// datagram reads header, ordered record, reliable record, payload.
void prependRecord(OutgoingPacket& packet, uint16_t number, uint16_t delay)
{
    uint8_t bytes[RDPSocket::kAckRecordSize];
    ByteWriter(bytes, static_cast<int>(sizeof(bytes)), ByteOrder::Little).u16(number).u16(delay);
    packet.prepend(bytes, sizeof(bytes));
}

// A voice packet's stream prefix lies between its data start and its headroom offset, its voice
// bytes from there to its data end.
uint16_t voiceStart(const OutgoingPacket& packet)
{
    // With a headroom of 40 and a data start of 36 the prefix is 4 bytes and the voice starts at
    // 40. A data start at or past the headroom means there is no prefix.
    return packet.m_headroom > packet.m_dataStart ? packet.m_headroom : packet.m_dataStart;
}

uint32_t voiceSize(const OutgoingPacket& packet)
{
    // The comparison comes first because the difference is unsigned once cast: data that ends
    // before the voice start counts as 0 bytes, not as a huge size.
    return packet.m_dataEnd > voiceStart(packet) ? static_cast<uint32_t>(packet.m_dataEnd - voiceStart(packet)) : 0u;
}

} // namespace

// --- Timers of the I/O subsystem ---

void RDPSocket::scheduleIOTimer(system::SoftwareTimer& timer, int32_t ms)
{
    // Arms the timer afresh as a one-shot, whatever it was doing before. Without an I/O subsystem
    // the timer stays as it is and its expiry never comes from here.
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (io == nullptr)
        return;
    // A timer still pending is taken out before its type and period change, so it is never started
    // twice.
    if (timer.isPending())
        io->stopTimer(&timer);
    timer.setType(system::SoftwareTimer::TypeOneShot);
    timer.setPeriod(ms > 0 ? static_cast<uint32_t>(ms) : 0u);
    io->startTimer(&timer, static_cast<system::Timer&>(*io));
}

// Waits are capped at kLongestTimeout here, while moveIOTimer passes its wait on uncapped; both
// treat a negative wait as 0.
void RDPSocket::startIOTimer(system::SoftwareTimer& timer, int32_t ms)
{
    scheduleIOTimer(timer, ms < ReliableSendQueue<RDPSocket*>::kLongestTimeout
                               ? ms
                               : ReliableSendQueue<RDPSocket*>::kLongestTimeout);
}

void RDPSocket::moveIOTimer(system::SoftwareTimer& timer, int32_t ms)
{
    scheduleIOTimer(timer, ms);
}

void RDPSocket::stopIOTimer(system::SoftwareTimer& timer)
{
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (io != nullptr && timer.isPending())
        io->stopTimer(&timer);
}

// --- Building packets ---

OutgoingPacket& RDPSocket::controlPacket()
{
    // One packet serves all control sends that need no resend, and each call wipes it. The result
    // must therefore be written before the next control packet is built. Data start and end both
    // begin at the headroom: payload is appended behind that point, records and header are
    // prepended before it.
    OutgoingPacket& packet = m_control.m_packet;
    packet = OutgoingPacket();
    packet.m_capacity = kControlPayload;
    packet.m_headroom = kHeadroom;
    packet.m_dataStart = kHeadroom;
    packet.m_dataEnd = kHeadroom;
    packet.m_address = m_remoteAddress;
    packet.m_time = time::getMilliseconds32();
    return packet;
}

// Moves the owed acknowledgements onto a packet that is going out anyway and returns the flags
// that announce them. Taking the reliable record also stops its timer, so no separate
// acknowledgement follows. Call it before prependHeader, which needs the final flags and must put
// the header in front of the records.
uint16_t RDPSocket::attachAcks(OutgoingPacket& packet, uint16_t flags)
{
    const uint32_t now = time::getMilliseconds32();
    uint16_t number = 0;
    uint16_t delay = 0;
    if (m_reliableRecv.isAckDue()) {
        m_reliableRecv.takeRecord(now, number, delay);
        prependRecord(packet, number, delay);
        flags |= RDPHeader::kFlagReliableAck;
    }
    // The ordered record is announced through the control bits. A packet that already uses them,
    // such as an open or a synchronization packet, cannot carry it, and the acknowledgement stays
    // owed for a later one.
    if (m_orderedRecv.isAckDue() && (flags & RDPHeader::kControlMask) == 0) {
        m_orderedRecv.takeRecord(now, number, delay);
        prependRecord(packet, number, delay);
        flags |= RDPHeader::kControlOrderedAck;
    }
    return flags;
}

// The last step in building a datagram, since the header has to stand in front of everything else.
// Transmission and urgency bits come from the packet itself, and only for data; control packets
// keep the flags they were given.
void RDPSocket::prependHeader(OutgoingPacket& packet, uint16_t flags, uint16_t sequence, uint16_t destination)
{
    RDPHeader header;
    header.m_sequence = sequence;
    header.m_flags = flags;
    if ((flags & RDPHeader::kFlagData) != 0) {
        header.m_flags = static_cast<uint16_t>(header.m_flags | RDPHeader::transmissionFlags(packet.m_type));
        if (packet.isUrgent())
            header.m_flags = static_cast<uint16_t>(header.m_flags | RDPHeader::kFlagUrgent);
    }
    header.m_destination = destination;
    header.m_source = m_localAddress.getVirtualPort();
    uint8_t bytes[RDPHeader::kSize];
    header.write(bytes);
    packet.prepend(bytes, RDPHeader::kSize);
}

// --- Writing datagrams ---

int32_t RDPSocket::writeDatagrams(OutgoingPacket* const* datagrams, int32_t count, const SocketAddress& to)
{
    // An empty write succeeds with 0 even without a UDP socket; otherwise a missing one gives -1,
    // which afterWrite treats as a network failure.
    auto* udp = m_endpoint != nullptr ? dynamic_cast<Win32Socket*>(m_endpoint->getUdpSocket()) : nullptr;
    if (udp == nullptr || count <= 0)
        return count == 0 ? 0 : -1;
    if (count == 1)
        return udp->writePacket(*datagrams[0], to);
    // The batch call wants one address for each datagram, so the same one is repeated. The array
    // limits count to kBatchCapacity.
    SocketAddress addresses[SendQueue<RDPSocket*, ReliableSendQueueItem>::kBatchCapacity];
    for (int32_t i = 0; i < count; ++i)
        addresses[i] = to;
    return udp->writeBatch(datagrams, addresses, count);
}

// Does the bookkeeping that follows each write. The bytes count as sent and the last send time
// moves on even when the write failed; the return value alone tells the two apart.
bool RDPSocket::afterWrite(int32_t result, uint32_t bytes, uint32_t datagrams)
{
    m_qosCalculator.countSent(bytes, datagrams);
    if (m_qosCalculator.getCongestionRatio() > 1.0f)
        postQoSEvent(QoSInfo::EventCongestion);
    m_lastSendTime = time::getMilliseconds32();
    if (result >= 0)
        return true;
    // A failed write brings the socket down only once it is past StateInited. A listening socket
    // survives it, and one already in StateError is not failed a second time.
    if (m_socketState != StateListening && m_socketState > StateInited && m_socketState != StateError)
        fail(ErrorNetwork);
    return false;
}

bool RDPSocket::writeOne(OutgoingPacket& datagram, const SocketAddress& to)
{
    OutgoingPacket* one[1] = {&datagram};
    const uint32_t bytes = datagram.getSize();
    return afterWrite(writeDatagrams(one, 1, to), bytes, 1);
}

bool RDPSocket::sendUnreliable(OutgoingPacket& packet, uint16_t flags)
{
    return sendUnreliableTo(packet, flags, m_remoteAddress);
}

bool RDPSocket::sendUnreliableTo(OutgoingPacket& packet, uint16_t flags, const SocketAddress& to)
{
    // Records first, then the header. The sequence is 0 because an unreliable packet takes no
    // number from a send queue.
    flags = attachAcks(packet, flags);
    prependHeader(packet, flags, 0, to.getVirtualPort());
    return writeOne(packet, to);
}

bool RDPSocket::sendOpen()
{
    return sendReliableControl(RDPHeader::kControlOpen);
}

bool RDPSocket::sendReliableControl(uint16_t control)
{
    OutgoingPacket* packet = allocatePacket(0);
    if (packet == nullptr) {
        logPrefixed(4, "No packet free for a control packet (flags 0x%x)\n", static_cast<unsigned>(control));
        return false;
    }
    packet->m_time = time::getMilliseconds32();
    // The number is taken only after a packet was found, so running out of packets leaves no gap
    // in the sequence for the peer to wait on.
    const uint16_t sequence = m_reliableSend.nextSequence();
    const uint16_t flags = attachAcks(*packet, control);
    prependHeader(*packet, flags, sequence, m_remoteAddress.getVirtualPort());
    // The packet goes into the reliable queue before it is written and is not released here. A
    // failed write therefore leaves it with the queue, not lost.
    m_reliableSend.insert(packet);
    return writeOne(*packet, m_remoteAddress);
}

bool RDPSocket::sendControlAck(uint16_t s)
{
    // The record of the open or close covers whatever reliable acknowledgement was owed.
    return sendRecords(true, &s);
}

void RDPSocket::sendAck(bool reliable)
{
    sendRecords(reliable, nullptr);
}

// Sends the chosen channel's record without condition, and the other channel's too if one is owed.
// The condition cannot rest on isAckDue() alone: ReliableRecvQueue::sendAck stops its timer before
// it calls, so by then nothing looks owed.
bool RDPSocket::sendRecords(bool reliable, const uint16_t* fixed)
{
    OutgoingPacket& packet = controlPacket();
    const uint32_t now = time::getMilliseconds32();
    uint16_t number = 0;
    uint16_t delay = 0;
    uint16_t flags = 0;
    if (reliable || m_reliableRecv.isAckDue()) {
        m_reliableRecv.takeRecord(now, number, delay);
        // takeRecord runs even though its values are replaced, because it also stops the timer and
        // clears the unacknowledged count. With 8 expected next it gives 7; a fixed number of 9
        // makes the record say 9, with no delay.
        if (fixed != nullptr) {
            number = *fixed;
            delay = 0;
        }
        prependRecord(packet, number, delay);
        flags |= RDPHeader::kFlagReliableAck;
    }
    if (!reliable || m_orderedRecv.isAckDue()) {
        m_orderedRecv.takeRecord(now, number, delay);
        prependRecord(packet, number, delay);
        flags |= RDPHeader::kControlOrderedAck;
    }
    prependHeader(packet, flags, 0, m_remoteAddress.getVirtualPort());
    return writeOne(packet, m_remoteAddress);
}

// The payload is a count followed by the numbers, two bytes each: missing 3 and 5 go as 02 00 03
// 00 05 00. Numbers past kMostNacked are left out, and the count written is that of the numbers
// listed.
bool RDPSocket::sendnack(const uint16_t* numbers, uint32_t count)
{
    OutgoingPacket& packet = controlPacket();
    const uint32_t listed = count < kMostNacked ? count : kMostNacked;
    appendU16(packet, static_cast<uint16_t>(listed));
    logPrefixed(2, "Sending nack to packets:\n");
    for (uint32_t i = 0; i < listed; ++i) {
        appendU16(packet, numbers[i]);
        logPrefixed(2, "\t%u\n", static_cast<unsigned>(numbers[i]));
    }
    return sendUnreliable(packet, RDPHeader::kFlagNegative);
}

// The event carries the queue's address, and ReliableRecvQueue::insert clears that queue as soon
// as this returns, so the queue itself must not be kept. An empty queue raises no event.
void RDPSocket::deliver(io::IODataQueue& packets)
{
    if (!packets.isEmpty())
        dispatchMessage(io::IOEvent(io::IOEvent::CategoryData, &packets));
}

void RDPSocket::postQoSEvent(uint8_t kind)
{
    dispatchMessage(io::IOEvent(EventQoS, kind, &m_qos));
}

void RDPSocket::checkAckSilence(uint32_t now)
{
    const int32_t period = getSocketOption(SocketSettings::OptionAckPeriod);
    // With a period of 100 ms the event comes once more than 500 ms have passed. The unsigned
    // difference stays right when the millisecond clock wraps, and the 64-bit product cannot
    // overflow. Nothing is reset here, so the event repeats on each call while the silence lasts.
    if (m_everAcked && static_cast<int64_t>(now - m_lastAckTime) > 5 * static_cast<int64_t>(period))
        postQoSEvent(QoSInfo::EventNoAcknowledgement);
}

// Packets reach the send path from two rings, the socket's own and the connection's, and each must
// go back to the one that holds it. Null is ignored.
void RDPSocket::releaseToOrigin(OutgoingPacket* packet)
{
    if (packet == nullptr)
        return;
    if (m_outgoing.getRing().contains(packet))
        m_outgoing.release(packet);
    else if (m_connectionRing != nullptr && m_connectionRing->contains(packet))
        m_connectionRing->release(packet);
    else
        logPrefixed(4, "Packet of %uB belongs to no ring of the socket -- not released\n",
                    static_cast<unsigned>(packet->getSize()));
}

// --- Writes by transmission type ---

int32_t RDPSocket::writePacket(OutgoingPacket* packet)
{
    if (packet == nullptr)
        return 0;
    // Unreliable packets go out now, through a queue of one so that they share the batch path. The
    // other types go to their send queue, with reliable as the default.
    switch (packet->getTransmission()) {
    case OutgoingPacket::TransmissionUnreliable: {
        DynamicPacketQueue<OutgoingPacket*> one(2);
        one.append(packet);
        return sendUnreliableBatch(one);
    }
    case OutgoingPacket::TransmissionOrdered:
        return m_orderedSend.write(packet);
    default:
        return m_reliableSend.write(packet);
    }
}

int32_t RDPSocket::writeQueue(DynamicPacketQueue<OutgoingPacket*>& queue)
{
    int32_t result = 0;
    // The route is chosen once for the whole queue, so its packets must share one transmission
    // type.
    const uint8_t transmission = queue.getTypes() & OutgoingPacket::kTypeTransmission;
    if (transmission == OutgoingPacket::TransmissionUnreliable) {
        result = sendUnreliableBatch(queue);
    } else {
        DynamicPacketQueue<OutgoingPacket*>& target = transmission == OutgoingPacket::TransmissionOrdered
                                                          ? m_orderedSend.getUnsent()
                                                          : m_reliableSend.getUnsent();
        OutgoingPacket* packet = nullptr;
        while (queue.take(packet))
            target.append(packet);
    }
    queue.clear();
    // Both queues are polled whatever type came in, which also gives packets left waiting from
    // earlier another chance to go.
    result += m_reliableSend.pollUnsent();
    result += m_orderedSend.pollUnsent();
    return result;
}

int32_t RDPSocket::write(void* data, void*)
{
    auto* items = static_cast<io::IODataQueue*>(data);
    if (items == nullptr)
        return 0;
    int32_t result = 0;
    for (int i = 0; i < items->getCount(); ++i) {
        // The cast is unchecked: each item in the queue has to be an OutgoingPacket.
        auto* packet = static_cast<OutgoingPacket*>(static_cast<Packet*>(items->at(i)));
        if (packet == nullptr)
            continue;
        switch (packet->getTransmission()) {
        case OutgoingPacket::TransmissionUnreliable: {
            DynamicPacketQueue<OutgoingPacket*> one(2);
            one.append(packet);
            result += sendUnreliableBatch(one);
            break;
        }
        case OutgoingPacket::TransmissionOrdered:
            // Reliable and ordered packets are only queued inside the loop and polled after it, so
            // that small ones can share a datagram. Unreliable packets are written on the spot and
            // so overtake reliable ones that stood before them in the list.
            m_orderedSend.append(packet);
            break;
        default:
            m_reliableSend.append(packet);
            break;
        }
    }
    result += m_reliableSend.pollUnsent();
    result += m_orderedSend.pollUnsent();
    return result;
}

// Returns a status, not a byte count: 0 once the data is handed to the reliable queue, 2 when no
// packet is free. At most one MTU is taken, so with an MTU of 1200 a length of 1500 sends the
// first 1200 bytes.
int32_t RDPSocket::write(const void* data, uint32_t length)
{
    const int32_t mtu = getSocketOption(SocketSettings::OptionMTU);
    const uint32_t most = mtu > 0 ? static_cast<uint32_t>(mtu) : 0u;
    const uint32_t size = length < most ? length : most;
    OutgoingPacket* packet = allocatePacket(size);
    if (packet == nullptr)
        return 2;
    packet->append(data, size);
    packet->m_type = OutgoingPacket::TransmissionReliable;
    packet->m_address = m_remoteAddress;
    packet->m_time = time::getMilliseconds32();
    m_reliableSend.write(packet);
    return 0;
}

void RDPSocket::writeFromAnyThread(io::IODataQueue& packets)
{
    // The packets wait in the device's output ring; the first write of a round wakes the I/O
    // thread, which takes the whole ring and sends it.
    if (!bufferOutput(io::IOEvent(io::IOEvent::CodeInput, &packets)))
        postOperation(io::IOEvent::CodeInput);
}

// Takes over the packets it is given. coalesce copies each into a framed datagram and releases the
// original, and the datagram is released after the write.
int32_t RDPSocket::sendUnreliableBatch(DynamicPacketQueue<OutgoingPacket*>& packets)
{
    int32_t result = 0;
    OutgoingPacket* batch[SendQueue<RDPSocket*, ReliableSendQueueItem>::kBatchCapacity];
    while (!packets.isEmpty()) {
        int32_t count = 0;
        uint32_t bytes = 0;
        OutgoingPacket* packet = nullptr;
        while (count < SendQueue<RDPSocket*, ReliableSendQueueItem>::kBatchMost && packets.take(packet)) {
            // Framed as a lone reliable packet is (type byte, length when marked, its bytes), in
            // a datagram of this socket's ring with room for the header and the records: the
            // receiver splits every datagram alike, whatever headroom the packet came with.
            const uint32_t size = packet->getSize();
            Batch one(2);
            one.push(packet);
            OutgoingPacket* framed = coalesce(one, 1, size + kFraming);
            if (framed == nullptr) {
                logPrefixed(4, "No room for a datagram of %uB in the send ring\n", size + kFraming);
                releaseToOrigin(packet);
                continue;
            }
            packet = framed;
            // The first datagram of a batch takes the owed reliable record. That stops the timer,
            // so the ones behind it find nothing owed and stay shorter.
            const uint16_t flags = attachAcks(*packet, RDPHeader::kFlagData);
            prependHeader(*packet, flags, 0, m_remoteAddress.getVirtualPort());
            bytes += packet->getSize();
            batch[count++] = packet;
        }
        // When no packet of the round found room, count is 0; the write then returns 0 and does
        // not fail the socket.
        const int32_t written = writeDatagrams(batch, count, m_remoteAddress);
        afterWrite(written, bytes, static_cast<uint32_t>(count));
        // Unreliable datagrams are not resent, so their room goes back to the ring at once,
        // whether the write succeeded or not.
        for (int32_t i = 0; i < count; ++i)
            releaseToOrigin(batch[i]);
        if (written < 0)
            return written;
        result += written;
    }
    packets.clear();
    return result;
}

// --- Coalescing ---

int RDPSocket::prepareCoalescing(Batch& batch, uint32_t& total)
{
    // Counts how many packets from the front of the batch fit one datagram and sums their framed
    // size, without removing any. With an MTU of 1200 and 3 bytes of framing, sizes 500, 600 and
    // 200 add up to 503, 1106 and 1309, so the answer is 2.
    const int32_t mtuOption = getSocketOption(SocketSettings::OptionMTU);
    const uint32_t mtu = mtuOption > 0 ? static_cast<uint32_t>(mtuOption) : 0u;
    total = 0;
    int count = 0;
    for (int i = 0; i < batch.getCount(); ++i) {
        const uint32_t size = batch.at(i)->getSize();
        // This check comes before the one for fit, so an oversized packet fails the socket even
        // when good ones stand before it. The 0 returned makes sendBatchOf stop and release the
        // batch.
        if (size > mtu) {
            logPrefixed(5, "Packet size exceeds MTU (pktsize=%u, mtu=%u)!\n", size, mtu);
            fail(ErrorProtocol);
            return 0;
        }
        // Stops at the first packet that does not fit instead of looking for a smaller one behind
        // it, which keeps the packets in order. The first packet is taken even if only its framing
        // exceeds the MTU.
        if (count > 0 && total + size + kFraming > mtu)
            break;
        total += size + kFraming;
        ++count;
    }
    return count;
}

OutgoingPacket* RDPSocket::coalesce(Batch& batch, int count, uint32_t total)
{
    // Allocation comes before anything is popped. On null the batch is untouched, and the callers
    // rely on that: one releases the packet itself, the other keeps the batch for later.
    OutgoingPacket* datagram = allocatePacket(total);
    if (datagram == nullptr)
        return nullptr;
    OutgoingPacket* packet = nullptr;
    if (count == 1) {
        batch.pop(packet);
        datagram->copyFieldsFrom(*packet);
        datagram->append(&packet->m_type, 1);
        // A lone packet carries its length only when its type asks for it, as nothing follows it
        // in the datagram.
        if ((packet->m_type & (OutgoingPacket::kTypeFragment | OutgoingPacket::kTypeLength)) != 0)
            appendU16(*datagram, packet->getSize());
        datagram->append(packet->getData(), packet->getSize());
        releaseToOrigin(packet);
        return datagram;
    }
    OutgoingPacket* voice[SendQueue<RDPSocket*, ReliableSendQueueItem>::kBatchCapacity];
    int voiceCount = 0;
    uint32_t voiceBytes = 0;
    int gameCount = 0;
    // Game packets are copied in as they are popped, while voice packets are put aside and go in
    // as one block at the end. The voice array limits count to kBatchCapacity.
    for (int k = 0; k < count && batch.pop(packet); ++k) {
        if (k == 0) {
            datagram->copyFieldsFrom(*packet);
            // The type is rebuilt from the packets that go in. prependHeader later reads the
            // transmission bits from it.
            datagram->m_type = 0;
        }
        // One urgent packet makes the whole datagram urgent.
        datagram->m_flags = static_cast<uint16_t>(datagram->m_flags | (packet->m_flags & Packet::kFlagUrgent));
        if ((packet->m_type & OutgoingPacket::kTypeVoice) != 0) {
            voice[voiceCount++] = packet;
            voiceBytes += voiceSize(*packet);
            continue;
        }
        datagram->m_type = static_cast<uint8_t>(datagram->m_type | packet->m_type);
        // Other packets may follow in the same datagram, so each game packet is marked as carrying
        // its length.
        uint8_t type = static_cast<uint8_t>(packet->m_type | OutgoingPacket::kTypeLength);
        const uint32_t size = packet->getSize();
        const uint32_t remaining = datagram->m_capacity - datagram->m_dataEnd;
        if (remaining < size + kFraming) {
            logPrefixed(3, "Fragmenting packet due to insufficient buffer space %uB, %dB needed!\n", remaining,
                        static_cast<int>(size + kFraming));
            type = static_cast<uint8_t>(type | OutgoingPacket::kTypeFragment);
        }
        datagram->append(&type, 1);
        appendU16(*datagram, static_cast<uint16_t>(size));
        datagram->append(packet->getData(), size);
        releaseToOrigin(packet);
        ++gameCount;
    }
    if (voiceCount > 0) {
        if (gameCount > 0)
            logPrefixed(3, "Combining voice (%uB, %d) and game data (%uB, %d)\n", voiceBytes, voiceCount,
                        static_cast<unsigned>(datagram->getSize()), gameCount);
        // All voice packets become one: the first one's type and stream prefix, then the voice
        // bytes of each. A prefix of 4 with voices of 30 and 20 bytes gives a length of 54. The
        // other prefixes are dropped, so the block needs less than the sizes summed for it.
        OutgoingPacket& first = *voice[0];
        datagram->m_type = static_cast<uint8_t>(datagram->m_type | first.m_type);
        uint8_t type = first.m_type;
        if (gameCount > 0)
            type = static_cast<uint8_t>(type | OutgoingPacket::kTypeLength);
        else
            type = static_cast<uint8_t>(type & ~OutgoingPacket::kTypeLength);
        const uint32_t prefix = static_cast<uint32_t>(voiceStart(first) - first.m_dataStart);
        datagram->append(&type, 1);
        if ((type & (OutgoingPacket::kTypeLength | OutgoingPacket::kTypeFragment)) != 0)
            appendU16(*datagram, static_cast<uint16_t>(prefix + voiceBytes));
        // The prefix has to be copied before the loop, which releases the first voice packet along
        // with the others.
        datagram->append(first.getData(), prefix);
        for (int v = 0; v < voiceCount; ++v) {
            datagram->append(voice[v]->getPayload() + voiceStart(*voice[v]), voiceSize(*voice[v]));
            releaseToOrigin(voice[v]);
        }
    }
    return datagram;
}

void RDPSocket::sendBatchOf(DatagramSink& sink, Batch& batch)
{
    // Each datagram uses up at least one packet, so a batch of at most kBatchCapacity packets
    // cannot overrun this array.
    OutgoingPacket* datagrams[SendQueue<RDPSocket*, ReliableSendQueueItem>::kBatchCapacity];
    int32_t count = 0;
    uint32_t bytes = 0;
    while (m_socketState != StateError && !batch.isEmpty()) {
        uint32_t total = 0;
        const int take = prepareCoalescing(batch, total);
        // The batch is not empty here, so 0 means that prepareCoalescing failed the socket; the
        // clean-up below then returns the packets.
        if (take == 0)
            break;
        OutgoingPacket* datagram = coalesce(batch, take, total);
        if (datagram == nullptr) {
            if (m_outgoing.getRing().isEmpty()) {
                // Nothing in flight will ever make room: the ring is too small for the datagram.
                logPrefixed(4, "No room for a datagram of %uB in an empty send ring -- dropping %d packets\n", total,
                            batch.getCount());
                OutgoingPacket* rest = nullptr;
                while (batch.pop(rest))
                    releaseToOrigin(rest);
            } else {
                // The datagrams in flight hold the ring; their acknowledgements make room again.
                logPrefixed(2, "No room for a datagram of %uB in the send ring -- waiting\n", total);
            }
            break;
        }
        const uint16_t flags = attachAcks(*datagram, RDPHeader::kFlagData);
        // The sequence number is drawn only once the datagram exists, so a full ring leaves no gap
        // in the numbers.
        prependHeader(*datagram, flags, sink.nextSequence(), m_remoteAddress.getVirtualPort());
        datagrams[count++] = datagram;
        bytes += datagram->getSize();
        // From here the sink holds the datagram, which is why it is not released after the write
        // as an unreliable one is.
        sink.insert(datagram);
    }
    // A failed socket sends nothing more: what is left goes back to the rings it came from.
    // Otherwise it stays in the batch for the queue to send later.
    if (m_socketState == StateError) {
        OutgoingPacket* rest = nullptr;
        while (batch.pop(rest))
            releaseToOrigin(rest);
    }
    // All datagrams of the batch go out in one write, after the last one is framed.
    if (count > 0)
        afterWrite(writeDatagrams(datagrams, count, m_remoteAddress), bytes, static_cast<uint32_t>(count));
}

// Sends the datagram again exactly as it was framed, with its old sequence number and records;
// nothing is prepended a second time.
int32_t RDPSocket::resend(OutgoingPacket* datagram)
{
    datagram->m_flags = static_cast<uint16_t>(datagram->m_flags & ~Packet::kFlagSent);
    const int32_t shortest = getSocketOption(SocketSettings::OptionMinResendPeriod);
    const int32_t longest = getSocketOption(SocketSettings::OptionMaxResendPeriod);
    const int32_t doubled = 2 * getSocketOption(SocketSettings::OptionResendPeriod);
    const int32_t atLeast = doubled > shortest ? doubled : shortest;
    // Each resend doubles the period within its bounds. With limits of 100 and 1000, 200 becomes
    // 400 and 600 becomes 1000. The upper bound is applied last and wins if the two conflict. The
    // value is stored in the socket's options, so it affects later packets as well.
    m_socketSettings.m_options.at(SocketSettings::OptionResendPeriod).set(atLeast < longest ? atLeast : longest);
    m_qosCalculator.countLost();
    logPrefixed(2, "Resending packet -- packet loss %.2f\n", static_cast<double>(m_qos.m_packetLoss));
    OutgoingPacket* one[1] = {datagram};
    const uint32_t bytes = datagram->getSize();
    const int32_t result = writeDatagrams(one, 1, m_remoteAddress);
    afterWrite(result, bytes, 1);
    // The write's own result: the bytes that went.
    return result;
}

} // namespace kz::network
