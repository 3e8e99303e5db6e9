/*
 * Converts between three forms of a packet: plain Fields, the codec's own packet objects, and wire
 * bytes. Write turns Fields into a PacketOut and serialises it; Decoder feeds bytes to a
 * QueuingSocket and turns the resulting packets back into Fields, so a test can compare values
 * without touching reference counts. Buffers and packets are reference counted, and a helper that
 * returns a pointer leaves one reference to the caller.
 */
#pragma once
// Packets written and datagrams decoded by the codec, as byte vectors.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/UDP/QueuingSocket.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include "tests/ViroriDeze/Core/BufferTestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vxtransporttest {

using Bytes = std::vector<Vexmar::qByte>;

// The wire fields of one packet.
struct Fields {
    // Stream type in the high four bits, port in the low four: 0x1F is type 1, port 15.
    Vexmar::qByte m_bySource = 0;
    Vexmar::qByte m_byDestination = 0;
    Vexmar::qByte m_byType = 0;
    // Kept apart from the type here, though both share one byte on the wire. The flags are stored
    // unshifted, so type and flags are simply combined: DATA (02) with the size flag (40) gives
    // 42.
    Vexmar::qByte m_byFlags = 0;
    Vexmar::qByte m_bySessionID = 0;
    Vexmar::qUnsignedInt32 m_uiSignature = 0;
    Vexmar::qUnsignedInt16 m_uiSequenceID = 0;
    // Appears on the wire in the SYN but not in DATA, which carries the part number in its place.
    Vexmar::qUnsignedInt32 m_uiConnectionSignature = 0;
    Vexmar::qByte m_byPartNumber = 0;
    Bytes m_payload;
};

// The SYN of stream type 3 from port 15 to port 1.
inline Fields GoldenSyn()
{
    // The type stays 0, which is the SYN type.
    Fields f;
    f.m_bySource = 0x3F;
    f.m_byDestination = 0x31;
    f.m_byFlags = Vexmar::Packet::FLAG_NEED_ACK;
    return f;
}

// Unreliable DATA of stream type 1 from port 15 to port 1 carrying "hi".
inline Fields GoldenHi()
{
    Fields f;
    f.m_bySource = 0x1F;
    f.m_byDestination = 0x11;
    f.m_byType = Vexmar::Packet::TYPE_DATA;
    f.m_bySessionID = 0x5A;
    f.m_uiSignature = 0x11223344;
    f.m_uiSequenceID = 7;
    f.m_payload = {'h', 'i'};
    return f;
}

inline Vexmar::Buffer* NewBuffer(const Bytes& bytes)
{
    // One byte more than needed, so that an empty vector still asks for a buffer of nonzero
    // capacity. The content size comes from the Write alone.
    Vexmar::Buffer* pBuffer = new Vexmar::Buffer(static_cast<Vexmar::qUnsignedInt32>(bytes.size()) + 1);
    pBuffer->Write(bytes.data(), static_cast<Vexmar::qUnsignedInt32>(bytes.size()));
    return pBuffer;
}

inline Bytes ContentOf(const Vexmar::Buffer* pBuffer)
{
    // A missing payload and an empty one both become an empty vector, so the comparison of Fields
    // does not tell them apart.
    if (pBuffer == nullptr)
        return {};
    return Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize());
}

// A new outgoing packet of the fields, one reference for the caller.
inline Vexmar::PacketOut* NewPacket(const Fields& f)
{
    Vexmar::Buffer* pPayload = f.m_payload.empty() ? nullptr : NewBuffer(f.m_payload);
    Vexmar::PacketOut* pPacket = new Vexmar::PacketOut(nullptr, f.m_byType, f.m_byFlags, pPayload);
    // The packet holds its own reference to the payload, so the local one is given up.
    if (pPayload != nullptr)
        pPayload->Release();
    pPacket->m_bySource = f.m_bySource;
    pPacket->m_byDestination = f.m_byDestination;
    pPacket->m_bySessionID = f.m_bySessionID;
    pPacket->m_uiSignature = f.m_uiSignature;
    pPacket->m_uiSequenceID = f.m_uiSequenceID;
    pPacket->m_uiConnectionSignature = f.m_uiConnectionSignature;
    pPacket->m_byPartNumber = f.m_byPartNumber;
    return pPacket;
}

inline Bytes Write(const Fields& f)
{
    Vexmar::PacketOut* pPacket = NewPacket(f);
    Vexmar::ByteStream stream;
    const bool bWritten = pPacket->Write(stream);
    pPacket->Release();
    // A refused write gives an empty vector. The bytes are read from the stream, so releasing the
    // packet beforehand does no harm.
    return bWritten ? ContentOf(stream.GetBuffer()) : Bytes();
}

inline Fields FieldsOf(const Vexmar::Packet& p)
{
    Fields f;
    f.m_bySource = p.m_bySource;
    f.m_byDestination = p.m_byDestination;
    f.m_byType = p.GetType();
    // Clears the type bits and leaves the flags in place, the form NewPacket takes.
    f.m_byFlags = p.m_byTypeAndFlags & ~Vexmar::Packet::kTypeMask;
    f.m_bySessionID = p.m_bySessionID;
    f.m_uiSignature = p.m_uiSignature;
    f.m_uiSequenceID = p.m_uiSequenceID;
    f.m_uiConnectionSignature = p.m_uiConnectionSignature;
    f.m_byPartNumber = p.m_byPartNumber;
    f.m_payload = ContentOf(p.GetPayload());
    return f;
}

// A field added to Fields must be added here, in NewPacket and in FieldsOf too, or tests would
// pass without checking it.
inline bool operator==(const Fields& a, const Fields& b)
{
    return a.m_bySource == b.m_bySource && a.m_byDestination == b.m_byDestination && a.m_byType == b.m_byType &&
           a.m_byFlags == b.m_byFlags && a.m_bySessionID == b.m_bySessionID && a.m_uiSignature == b.m_uiSignature &&
           a.m_uiSequenceID == b.m_uiSequenceID && a.m_uiConnectionSignature == b.m_uiConnectionSignature &&
           a.m_byPartNumber == b.m_byPartNumber && a.m_payload == b.m_payload;
}

// Decodes a datagram the way the transport does, on a socket of no port.
class Decoder {
public:
    Decoder() : m_socket(nullptr, 0, &m_transport) {}
    ~Decoder() { Clear(); }

    // Packets of the previous call are released first. The new ones stay queued until the next
    // Decode, Clear or destruction, so Incoming can be used to look at them.
    std::vector<Fields> Decode(const Bytes& datagram)
    {
        Clear();
        Vexmar::Buffer* pBuffer = NewBuffer(datagram);
        const Vexmar::SocketAddress source = Vexmar::SocketAddress::FromHost(0x01020304, 5);
        m_socket.DecodeDatagram(pBuffer, source, m_incoming);
        pBuffer->Release();
        std::vector<Fields> decoded;
        for (Vexmar::Packet* p = m_incoming.Begin(); p != m_incoming.End(); p = p->m_pNext)
            decoded.push_back(FieldsOf(*p));
        return decoded;
    }
    // The queue's and the creation's references of every decoded packet go.
    void Clear()
    {
        while (!m_incoming.IsEmpty()) {
            Vexmar::Packet* p = m_incoming.Begin();
            // Unlinked before the releases, since the chain runs through the packet itself and the
            // last release may end it.
            m_incoming.Erase(p);
            p->SetUnqueued();
            p->Release();
            p->Release();
        }
    }
    Vexmar::PacketChain& Incoming() { return m_incoming; }
    Vexmar::RootTransport& Transport() { return m_transport; }

private:
    // Declared before the socket, which gets its address: members are built in this order and
    // destroyed in reverse.
    Vexmar::RootTransport m_transport;
    Vexmar::QueuingSocket m_socket;
    Vexmar::PacketChain m_incoming;
};

inline Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lower-case hexadecimal without blanks, as the peer module reads and prints it.
inline std::string HexText(const Bytes& bytes) { return vxtest::Hex(bytes); }

inline Bytes HexBytes(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Reads two digits at a time, so "3F 31" gives 3F and 31. A single digit left at the end is
    // ignored, and a pair that does not start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<Vexmar::qByte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace vxtransporttest
