/*
 * Turns written bytes into packets of the connection's outgoing ring, and received fragments into
 * whole messages for the listener. To send, prepareWrite, write and flush are called in that
 * order; the message grows in the connection's NetworkBuffer, and a failure on the way marks that
 * buffer not intact, which makes flush drop the message. To receive, receiveSingle, or
 * beginMultiPacket followed by appendMultiPacket, fills the window, and deliver decodes it if
 * needed and calls the listener. A compressed message is staged whole and encoded at the flush.
 */
#include "kz/network/kzStream.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzLZMAEncoder.h"
#include "kz/network/kzConnection.h"

#include <cstring>

namespace kz::network {

namespace {

constexpr int kRuleLength = 58;

uint32_t codecModeOf(const StreamSettings& descriptor)
{
    // The Flag constants are bit numbers, hence the shifts. With neither bit set the mode is 0 and
    // bytes pass through unchanged.
    const uint32_t flags = descriptor.m_flags;
    return ((flags & (1u << StreamSettings::FlagCompressed)) != 0 ? Stream::CodecCompressed : 0u) +
           ((flags & (1u << StreamSettings::FlagEncrypted)) != 0 ? Stream::CodecEncrypted : 0u);
}

void logRule()
{
    // 58 characters of rule, the newline and the terminator: 60 in all.
    char rule[kRuleLength + 2];
    std::memset(rule, '=', kRuleLength);
    rule[kRuleLength] = '\n';
    rule[kRuleLength + 1] = '\0';
    KZ_LOG_INFO("%s", rule);
}

// The encoder's output, appended to the message as it comes.
class MessageWriter : public compression::LZMAWriter {
public:
    using Append = uint32_t (*)(void*, const uint8_t*, uint32_t);
    MessageWriter(void* stream, Append append) : m_stream(stream), m_append(append) {}
    std::size_t write(const void* data, std::size_t size) override
    {
        // Returns the bytes actually placed, which is less than size when the ring gives no
        // further packet.
        return m_append(m_stream, static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
    }

private:
    void* m_stream;
    Append m_append;
};

} // namespace

Stream::Stream(uint16_t index, const Settings& descriptor, Connection* connection)
    : m_index(index), m_connection(connection), m_descriptor(descriptor)
{
    // The window starts on the stream's own buffer; decodeWindow points it at the decoded bytes
    // for one delivery, and resetWindow points it back.
    m_window.m_data = m_buffer;
    m_codecMode = codecModeOf(m_descriptor);
    if ((m_codecMode & CodecCompressed) != 0) {
        m_encoder = std::make_unique<compression::LZMAEncoder>();
        m_staging = std::make_unique<uint8_t[]>(kWindowCapacity);
        m_decoded = std::make_unique<uint8_t[]>(kWindowCapacity);
    }
}

Stream::~Stream()
{
    Stream::reset();
}

void Stream::reset()
{
    resetWindow();
    m_ownerNote = OwnerNote();
    m_readState = ReadIdle;
    finishWrite();
}

int32_t Stream::getSendClass() const
{
    // The configured array can be too short to hold the class, which then counts as 0.
    const auto& parameters = m_descriptor.m_priority.m_parameters;
    return parameters.getCount() > PrioritySettings::ParameterClass
               ? parameters[PrioritySettings::ParameterClass].value
               : 0;
}

const char* Stream::getName() const
{
    const auto& parameters = m_descriptor.m_parameters;
    // A stream without a configured name yields an empty string, not null, so log lines can print
    // it.
    return parameters.getCount() > Settings::ParameterName ? parameters[Settings::ParameterName].text.getData() : "";
}

const char* Stream::getDescName(int32_t index)
{
    static const SettingEnumeration names(StreamSettings::kDescNames);
    return names.getName(index);
}

// --- Sending ---

bool Stream::prepareWrite()
{
    switch (m_codecMode) {
    case CodecCompressed: {
        m_writeMode = WriteCompressing;
        m_staged = 0;
        compression::LZMAEncoderSettings settings;
        settings.dictionarySize = kDictionarySize;
        // The message carries no decoded size, and decodeWindow passes kLZMAUnknownSize, so the
        // end marker tells the decoder where to stop.
        settings.endMarker = true;
        uint8_t properties[compression::kLZMAPropertiesSize];
        if (m_connection == nullptr || !m_encoder->create(settings) || !m_encoder->writeProperties(properties)) {
            // A message without its coder could not be read: it is dropped at the flush.
            KZ_LOG_ERROR("Could not create the encoder of stream '%s'\n", getName());
            if (m_connection != nullptr)
                m_connection->getBuffer().setIntact(false);
            break;
        }
        // The coder's properties go in unencoded ahead of everything else, because decodeWindow
        // takes them from the front of the message.
        appendPlain(properties, sizeof(properties));
        break;
    }
    case CodecEncrypted:
        KZ_LOG_FATAL("Not implemented!\n");
        break;
    case CodecBoth: {
        KZ_LOG_FATAL("Not implemented!\n");
        compression::LZMAEncoderSettings settings;
        settings.dictionarySize = kDictionarySize;
        settings.endMarker = true;
        m_encoder->create(settings);
        break;
    }
    default:
        break;
    }
    const uint8_t state = m_connection != nullptr ? m_connection->getState() : uint8_t{Connection::StateNone};
    // A closing connection still accepts messages; in the other states the caller learns from the
    // result that it should not write.
    m_writable = state == Connection::StateConnected || state == Connection::StateClosing ? 1 : 0;
    return m_writable != 0;
}

void Stream::write(const void* bytes, uint32_t n)
{
    if (m_connection == nullptr || bytes == nullptr || n == 0)
        return;
    if (m_writeMode == WriteCompressing)
        stageCompressed(static_cast<const uint8_t*>(bytes), n);
    else
        appendPlain(static_cast<const uint8_t*>(bytes), n);
}

// Spreads the bytes over as many packets as they need and returns how many were placed. With room
// for 1000 bytes in each new packet, 2500 bytes fill two and put 500 into a third. When no packet
// can be had, the buffer is marked not intact and the count comes out short.
uint32_t Stream::appendPlain(const uint8_t* bytes, uint32_t n)
{
    NetworkBuffer& builder = m_connection->getBuffer();
    uint32_t placed = 0;
    while (placed < n) {
        OutgoingPacket* current = builder.getCurrent();
        if (current == nullptr || current->m_dataEnd >= current->m_capacity) {
            OutgoingPacket* next = m_connection->allocatePacket();
            if (next == nullptr) {
                builder.setIntact(false);
                break;
            }
            // Set for the first packet of a message alone; later packets are reached from it
            // through the ring.
            if (builder.getFirst() == nullptr)
                builder.setFirst(next);
            builder.setCurrent(next);
            current = next;
        }
        const uint16_t moved = current->append(bytes + placed, n - placed);
        // A packet that has room but takes nothing would keep this loop running forever.
        if (moved == 0 && current->m_dataEnd < current->m_capacity) {
            builder.setIntact(false);
            break;
        }
        placed += moved;
    }
    // Counts the coder's properties and encoded bytes too, since both pass through here.
    // queueMessage sends this number as the length of a multi-packet message.
    builder.setByteCount(builder.getByteCount() + placed);
    return placed;
}

void Stream::stageCompressed(const uint8_t* bytes, uint32_t n)
{
    // With 10 bytes of room and 15 offered, 10 are staged and the message is marked, so flush will
    // not send the shortened text.
    const uint32_t room = kWindowCapacity - m_staged;
    const uint32_t taken = n < room ? n : room;
    std::memcpy(m_staging.get() + m_staged, bytes, taken);
    m_staged += taken;
    // A message that no receiver could hold decoded is not sent.
    if (taken < n)
        m_connection->getBuffer().setIntact(false);
}

void Stream::encodeStaged()
{
    // The encoder is missing when prepareWrite could not create it; the buffer has been marked
    // there already.
    if (!m_encoder->isCreated())
        return;
    compression::MemoryLZMAReader reader(m_staging.get(), m_staged);
    // A lambda without captures converts to the plain function pointer that MessageWriter holds;
    // the stream travels as the void pointer.
    MessageWriter writer(this, [](void* self, const uint8_t* data, uint32_t n) {
        return static_cast<Stream*>(self)->appendPlain(data, n);
    });
    if (m_encoder->encode(reader, writer) != compression::kLZMAOk)
        m_connection->getBuffer().setIntact(false);
}

void Stream::flush(uint8_t type)
{
    if (m_connection == nullptr)
        return;
    NetworkBuffer& builder = m_connection->getBuffer();
    // Encoding appends packets and can itself spoil the message, so it has to run before the check
    // below.
    if (m_writeMode == WriteCompressing && builder.isIntact())
        encodeStaged();
    if (!builder.isIntact()) {
        KZ_LOG_FATAL("Stream was not intact when flushing\n");
        if (m_listener != nullptr)
            m_listener->onStreamError(*this, kErrorMalformed);
        dropMessage();
        finishWrite();
        return;
    }
    if (builder.getByteCount() == 0 || builder.getFirst() == nullptr) {
        KZ_LOG_WARNING("Stream to %u contained no data when flushing!\n", m_connection->getUserId());
        return;
    }
    // The order matters. queueMessage trims the newest packet and walks the ring from the first
    // one to the end, so a fresh packet allocated earlier would be taken for part of this message.
    // startNextMessage also clears the first and current pointers that queueMessage reads.
    queueMessage(type);
    startNextMessage();
    finishWrite();
}

void Stream::queueMessage(uint8_t type)
{
    NetworkBuffer& builder = m_connection->getBuffer();
    PacketRing& ring = builder.getRing().getRing();
    OutgoingPacket* first = builder.getFirst();
    OutgoingPacket* current = builder.getCurrent();
    const uint32_t total = builder.getByteCount();
    const bool multi = first != current;
    // The unused end of the last packet goes back to the ring before anything can leave.
    ring.trimNewest(current, current->m_dataEnd);

    const uint8_t sendClass = static_cast<uint8_t>(getSendClass());
    const uint8_t index = static_cast<uint8_t>(m_index);
    if (multi) {
        uint8_t length[4];
        // Little-endian, counting the payload without this field or the index bytes: 2500 becomes
        // C4 09 00 00. Prepending runs backwards, so the index added later ends up in front of the
        // length.
        ByteWriter(length, 4, ByteOrder::Little).u32(total);
        first->prepend(length, 4);
    }
    uint32_t count = 1;
    // The packets after the first carry the index but no length.
    for (Packet* p = ring.following(first); p != nullptr; p = ring.following(p)) {
        auto* packet = static_cast<OutgoingPacket*>(p);
        packet->m_sendClass = sendClass;
        // The bit is cleared from the caller's type, so that a continuation can't pass for the
        // start of a message.
        packet->m_type = static_cast<uint8_t>(type & ~kTypeFirstOfMany);
        packet->prepend(&index, 1);
        ++count;
    }
    first->m_sendClass = sendClass;
    // The first-of-many bit depends on the packet count alone, whatever the caller's type
    // contains.
    first->m_type = static_cast<uint8_t>((multi ? kTypeFirstOfMany : 0) | (type & ~kTypeFirstOfMany));
    first->prepend(&index, 1);
    if (multi) {
        logRule();
        KZ_LOG_INFO("-- Sending multi-packet of %u packets, %uB total --\n", count, total);
        logRule();
    }
    // The next packet is found before a packet is queued: a critical one may leave at once.
    Packet* next = first;
    while (next != nullptr) {
        Packet* packet = next;
        next = ring.following(packet);
        m_connection->queuePacket(static_cast<OutgoingPacket*>(packet));
    }
}

void Stream::dropMessage()
{
    NetworkBuffer& builder = m_connection->getBuffer();
    // None of the message's packets has been queued yet, so the ring can be wound back to the
    // first of them in one step.
    if (builder.getFirst() != nullptr)
        builder.getRing().getRing().rewindTo(builder.getFirst());
    startNextMessage();
    builder.setIntact(true);
}

void Stream::startNextMessage()
{
    NetworkBuffer& builder = m_connection->getBuffer();
    builder.clear();
    // The ring may have no room. Both pointers are then null, and appendPlain asks for a packet
    // again at the next write.
    OutgoingPacket* fresh = m_connection->allocatePacket();
    builder.setFirst(fresh);
    builder.setCurrent(fresh);
}

void Stream::finishWrite()
{
    // Back to plain, so staging happens only after another prepareWrite has set up the coder.
    m_writeMode = WritePlain;
    m_staged = 0;
    switch (m_codecMode) {
    case CodecCompressed:
        m_encoder->destroy();
        break;
    case CodecEncrypted:
        KZ_LOG_FATAL("Not implemented!\n");
        break;
    case CodecBoth:
        KZ_LOG_FATAL("Not implemented!\n");
        m_encoder->destroy();
        break;
    default:
        break;
    }
}

// --- Receiving ---

void Stream::resetWindow()
{
    m_window.m_capacity = kWindowCapacity;
    // Needed after a decoded delivery, when the window still points at the decoded bytes.
    m_window.m_data = m_buffer;
    m_window.m_write = 0;
    m_window.m_read = 0;
}

void Stream::beginMultiPacket(uint32_t total)
{
    KZ_LOG_INFO("Allocating %u-byte multipacket for stream reassembly\n", total);
    // The total from the first packet decides when the message is complete. A reassembly still
    // under way is discarded by the window reset.
    m_expected = total;
    m_readState = ReadReassembling;
    resetWindow();
}

void Stream::appendMultiPacket(const uint8_t* bytes, uint32_t n)
{
    // The remaining room is compared with n, since a sum of used and new bytes could wrap around
    // for a large n.
    const uint32_t free = m_window.m_capacity - m_window.m_write;
    if (free < n) {
        KZ_LOG_WARNING("Multipacket capacity exceeded (used=%u, free=%u, req=%u, exp=%u) -- cancelling\n",
                       m_window.m_write, free, n, m_expected);
        cancel();
        return;
    }
    // With 2500 announced and 2000 written, 600 more bytes are refused while 500 complete the
    // message. As the written count does not pass the announced one, this subtraction does not go
    // below zero.
    if (n > m_expected - m_window.m_write) {
        // More than the first packet announced: the message cannot be told apart from the next.
        KZ_LOG_WARNING("Multipacket longer than announced (used=%u, req=%u, exp=%u) -- cancelling\n",
                       m_window.m_write, n, m_expected);
        cancel();
        return;
    }
    std::memcpy(m_window.m_data + m_window.m_write, bytes, n);
    m_window.m_write += n;
    if (m_window.m_write != m_expected) {
        KZ_LOG_INFO("Wrote %u bytes into multipacket (%u/%u bytes written)\n", n, m_window.m_write, m_expected);
        return;
    }
    KZ_LOG_INFO("Received multi-packet for stream '%s' of %u bytes\n", getName(), m_expected);
    deliver();
}

void Stream::receiveSingle(const uint8_t* bytes, uint32_t n)
{
    // A single packet is a message of its own, so it starts with an empty window and replaces a
    // reassembly that had not finished.
    resetWindow();
    const uint32_t taken = n < m_window.m_capacity ? n : m_window.m_capacity;
    std::memcpy(m_window.m_data, bytes, taken);
    m_window.m_write = taken;
    deliver();
}

void Stream::cancel()
{
    KZ_LOG_FATAL("Malformed stream!\n");
    // The stream is empty and idle again before the listener hears of the error, so the callback
    // does not meet the broken message.
    resetWindow();
    m_readState = ReadIdle;
    if (m_listener != nullptr)
        m_listener->onStreamError(*this, kErrorMalformed);
}

bool Stream::decodeWindow()
{
    const uint32_t size = m_window.m_write;
    if (size < compression::kLZMAPropertiesSize) {
        KZ_LOG_WARNING("Compressed message of %uB has no coder header\n", size);
        return false;
    }
    uint8_t properties[compression::kLZMAPropertiesSize];
    // A copy, so the adjusted dictionary size does not alter the received bytes.
    std::memcpy(properties, m_window.m_data, sizeof(properties));
    // No message decodes to more than the window: a larger dictionary is never looked into.
    const uint32_t dictionary = ByteReader(properties + 1, 4, ByteOrder::Little).u32();
    if (dictionary > kDictionarySize)
        ByteWriter(properties + 1, 4, ByteOrder::Little).u32(kDictionarySize);
    compression::MemoryLZMAReader reader(m_window.m_data + sizeof(properties), size - sizeof(properties));
    compression::MemoryLZMAWriter writer(m_decoded.get(), kWindowCapacity);
    const int result = compression::decodeLZMAData(properties, compression::kLZMAUnknownSize, reader, writer);
    if (result != compression::kLZMAOk) {
        KZ_LOG_WARNING("Compressed message of %uB could not be decoded (code %d)\n", size, result);
        return false;
    }
    // From here on the listener reads decoded bytes; the encoded ones stay untouched in the
    // stream's buffer.
    m_window.m_data = m_decoded.get();
    // The size is what the writer used up: for a capacity of 4096 with 4000 remaining it would be
    // 96.
    m_window.m_write = static_cast<uint32_t>(kWindowCapacity - writer.getRemaining());
    m_window.m_read = 0;
    return true;
}

void Stream::deliver()
{
    if (m_codecMode == CodecCompressed && !decodeWindow()) {
        // cancel empties the window and reports the error, so a message that can't be decoded does
        // not reach onStreamDataAvailable.
        cancel();
        return;
    }
    if (m_listener != nullptr)
        m_listener->onStreamDataAvailable(*this);
    else
        KZ_LOG_WARNING("Listener not ready when data available for stream '%s' -- data will be overwritten\n",
                       getName());
    // The window is emptied as soon as the callback returns: the listener has to read or copy what
    // it needs during the call.
    resetWindow();
    m_readState = ReadIdle;
}

uint32_t Stream::read(void* out, uint32_t n)
{
    const uint32_t available = getAvailable();
    const uint32_t taken = n < available ? n : available;
    // When nothing is to be copied, memcpy is not called, since it must not be given a null
    // pointer even for zero bytes.
    if (taken > 0)
        std::memcpy(out, getData(), taken);
    return skip(taken);
}

} // namespace kz::network
