#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Core/qChain.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

namespace Vexmar {

class Buffer;
class ByteStream;
class WaterMark;

// One VXUDP packet: its wire fields, its payload and its place in one transport queue. Packets
// live in pools and die with their last reference.
class Packet : public RefCountedObject {
public:
    enum Type : qByte {
        TYPE_SYN = 0,
        TYPE_CONNECT = 1,
        TYPE_DATA = 2,
        TYPE_DISCONNECT = 3,
        TYPE_PING = 4,
        TYPE_USER = 5,
        TYPE_ROUTE = 6,
        TYPE_RAW = 7,
    };
    enum Flag : qByte {
        FLAG_ACK = 0x08,
        FLAG_RELIABLE = 0x10,
        FLAG_NEED_ACK = 0x20,
        FLAG_HAS_SIZE = 0x40,
        FLAG_V = 0x80,
    };
    static constexpr qByte kTypeMask = 0x07;
    // The fixed header: source, destination, type and flags, session id, signature, sequence id.
    static constexpr qUnsignedInt32 kHeaderSize = 10;
    // What the packet trace adds to the payload size.
    static constexpr qUnsignedInt32 kTraceOverhead = 29;

    ~Packet() override;

    // Appends the packet (header, payload compressed and encrypted by its stream type's settings,
    // checksum over everything in the stream's buffer) to the stream.
    bool Write(ByteStream& oStream);
    // Decodes one packet at the stream's position; true only when every check passed. The end of
    // the packet goes to puiEnd when its header and size passed.
    bool Parse(ByteStream& oStream, qUnsignedInt32* puiEnd);
    // The one-line packet trace when the trace mask holds the bits asked for.
    virtual void Trace(qUnsignedInt32 uiMask) = 0;
    bool IsQueued() const { return m_tQueuedSince != Time(); }
    // Stamp or clear the queueing time, moving the class's queue water mark.
    virtual void SetQueued();
    virtual void SetUnqueued();
    // Whether the packet at the head of a destination queue may leave now.
    bool IsReadyToSend();

    qByte GetType() const { return m_byTypeAndFlags & kTypeMask; }
    bool HasFlag(Flag eFlag) const { return (m_byTypeAndFlags & eFlag) != 0; }
    qByte GetStreamType() const { return m_bySource >> 4; }
    // The payload (none when null); the packet keeps its own reference.
    Buffer* GetPayload() const { return m_pPayload; }
    void SetPayload(Buffer* pPayload);
    // The payload's content size, 0 without one.
    qUnsignedInt32 GetPayloadSize() const;

    // The packet pools and water marks, made by the SDK's start-up.
    static void StaticInitialize();
    static void StaticTeardown();
    // Packet objects alive ("Packet Quantity"); 0 outside the start-up.
    static qUnsignedInt32 GetNbPackets();

    // Chain links of the one transport queue that holds the packet.
    Packet* m_pNext = nullptr;
    Packet* m_pPrevious = nullptr;
    qByte m_bySource = 0;
    qByte m_byDestination = 0;
    qByte m_byTypeAndFlags = 0;
    qByte m_bySessionID = 0;
    qUnsignedInt32 m_uiSignature = 0;
    qUnsignedInt16 m_uiSequenceID = 0;
    qUnsignedInt32 m_uiConnectionSignature = 0;
    qByte m_byPartNumber = 0;
    // Source of a received packet, destination of a sent one.
    SocketAddress m_oPeerAddress;
    Time m_tTimeStamp;
    Time m_tQueuedSince;
    qUnsignedInt16 m_uiLocalPort = 0;

protected:
    Packet();
    void TraceAs(qUnsignedInt32 uiMask, bool bIncoming);
    // Packets sent with the send-now option skip the bundling clock.
    virtual bool IsSendNow() const { return false; }
    // The water mark of the transport queues that hold packets of the class; none for the base.
    virtual WaterMark* GetQueueSize() const { return nullptr; }
    static WaterMark* s_pIncomingQueueSize;
    static WaterMark* s_pOutgoingQueueSize;

private:
    bool ExtractPayload(ByteStream& oStream, qUnsignedInt32 uiEnd);
    Buffer* m_pPayload = nullptr;
};

// A queue of packets linked through their own members.
using PacketChain = qChain<Packet, qMemberLinks<Packet>>;

} // namespace Vexmar
