/*
 * Keeps a connection's streams in a table by index and feeds each arriving stream packet to the
 * stream its first byte names. setStreams records the descriptors, and createStream fills a slot
 * with the class the descriptor's type selects. processPackets walks a queue into processPacket,
 * which strips the prefix and picks the receiving call from the packet type and the stream's own
 * read state. The packets of a long message must therefore come in order, with nothing else on
 * that index between them.
 */
#include "kz/network/kzStreamManager.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/network/kzByteStream.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzPacketStream.h"

namespace kz::network {

StreamManager::~StreamManager()
{
    for (Entry& entry : m_entries) {
        if (entry.m_stream == nullptr)
            continue;
        // Called before the delete so that the virtual call still reaches the derived class's
        // reset; from the base destructor it would not.
        entry.m_stream->reset();
        delete entry.m_stream;
        entry.m_stream = nullptr;
    }
}

StreamManager::Entry& StreamManager::entryAt(int32_t index)
{
    const int count = m_entries.getCount();
    Entry& entry = m_entries.atGrow(index);
    // Clears what growth added, skipped indices included, so a null pointer reliably means no
    // stream or no descriptor. Going from 2 entries to index 5 clears entries 2 to 5.
    for (int i = count; i < m_entries.getCount(); ++i)
        m_entries[i] = Entry();
    return entry;
}

void StreamManager::setStreams(const Descriptors& descriptors)
{
    for (int i = 0; i < descriptors.getCount(); ++i)
        entryAt(i).m_descriptor = &descriptors[i];
    // A second pass, so the table already holds all descriptors when the first stream is
    // constructed.
    for (int i = 0; i < descriptors.getCount(); ++i)
        if ((descriptors[i].m_flags & (1u << StreamSettings::FlagAutoCreate)) != 0)
            createStream(i, descriptors[i]);
}

Stream* StreamManager::createStream(int32_t index)
{
    // An entry can lack a descriptor: the two-argument form grows the table without recording the
    // one it was given.
    if (index < 0 || index >= m_entries.getCount() || m_entries[index].m_descriptor == nullptr)
        return nullptr;
    return createStream(index, *m_entries[index].m_descriptor);
}

Stream* StreamManager::createStream(int32_t index, const StreamSettings& descriptor)
{
    // The index travels as one byte, so a stream above 255 could not be addressed.
    if (index < 0 || index > 0xFF)
        return nullptr;
    Entry& entry = entryAt(index);
    // A repeated call returns the existing stream and ignores the new descriptor.
    if (entry.m_stream != nullptr)
        return entry.m_stream;
    const auto& parameters = descriptor.m_parameters;
    // A descriptor too short to hold the type counts as type 0, which is logged and refused below.
    const int type = parameters.getCount() > StreamSettings::ParameterType
                         ? parseInt(parameters[StreamSettings::ParameterType].text.getData())
                         : 0;
    const auto at = static_cast<uint16_t>(index);
    switch (type) {
    case StreamSettings::TypeMessage:
        if (DefaultMessageHandler::getInstance() == nullptr) {
            KZ_LOG_ERROR("Message streams need the network subsystem registered -- no stream %d made\n",
                         static_cast<int>(index));
            return nullptr;
        }
        entry.m_stream = new MessageDispatcher(at, descriptor, m_connection);
        break;
    case StreamSettings::TypeByte:
        entry.m_stream = new ByteStream(at, descriptor, m_connection);
        break;
    case StreamSettings::TypePacket:
        entry.m_stream = new PacketStream(at, descriptor, m_connection);
        break;
    case StreamSettings::TypeNone:
    case StreamSettings::TypePacket + 1:
        KZ_LOG_ERROR("Invalid packet type\n");
        return nullptr;
    default:
        return nullptr;
    }
    return entry.m_stream;
}

Stream* StreamManager::getStream(int32_t index) const
{
    return index >= 0 && index < m_entries.getCount() ? m_entries[index].m_stream : nullptr;
}

void StreamManager::finishWrites()
{
    for (Entry& entry : m_entries)
        if (entry.m_stream != nullptr)
            entry.m_stream->finishWrite();
}

void StreamManager::unregisterHandlers()
{
    // The cast gives null for empty entries as well as for other stream types, so both are passed
    // over.
    for (Entry& entry : m_entries)
        if (auto* dispatcher = dynamic_cast<MessageDispatcher*>(entry.m_stream))
            dispatcher->unregisterAll();
}

void StreamManager::processPackets(Connection& connection, io::IODataQueue& packets)
{
    for (int i = 0; i < packets.getCount(); ++i)
        if (auto* packet = static_cast<IncomingPacket*>(static_cast<Packet*>(packets.at(i))))
            processPacket(connection, *packet);
    packets.clear();
}

void StreamManager::processPacket(Connection&, IncomingPacket& packet)
{
    // The reader only looks ahead; the packet itself moves on through skip below.
    ByteReader in(packet.getData(), packet.getSize(), ByteOrder::Little);
    const uint8_t index = in.u8();
    const bool hasIndex = in.ok();
    Stream* stream = hasIndex ? getStream(index) : nullptr;
    // Bytes 03 00 10 00 00 name stream 3 and a total of 0x1000 (4096) bytes; the message bytes
    // start after those five.
    if ((packet.getType() & Stream::kTypeFirstOfMany) != 0) {
        const uint32_t total = in.u32();
        // A total cut short counts as none.
        const uint32_t length = hasIndex && in.ok() ? total : 0;
        if (stream == nullptr || length == 0) {
            KZ_LOG_ERROR("Invalid connection stream type %u or CRC (len=%d)\n", static_cast<unsigned>(index),
                         static_cast<int>(length));
            return;
        }
        stream->beginMultiPacket(length);
        packet.skip(Stream::kFirstPrefix);
        stream->appendMultiPacket(packet.getData(), packet.getSize());
        return;
    }
    if (stream == nullptr) {
        KZ_LOG_ERROR("Invalid connection stream type %u or CRC (len=%d)\n", static_cast<unsigned>(index),
                     hasIndex ? 1 : 0);
        return;
    }
    packet.skip(1);
    // Later packets of a long message carry no mark of their own, so only the read state tells
    // them from a complete message.
    if (stream->getReadState() == Stream::ReadReassembling)
        stream->appendMultiPacket(packet.getData(), packet.getSize());
    else
        stream->receiveSingle(packet.getData(), packet.getSize());
}

} // namespace kz::network
