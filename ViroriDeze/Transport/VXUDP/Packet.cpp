/*
 * Turns packets into bytes and back, and keeps the counts and queue times around them. Write
 * appends the header, then the payload compressed and encrypted, then a checksum; Parse reads the
 * same layout, and checks the checksum before ExtractPayload decrypts and decompresses. The
 * settings of the stream type supply the algorithms, the checksum key and the send clock, so both
 * ends must agree on the first two. StaticInitialize creates the counters and the pools of the two
 * packet classes, and StaticTeardown removes them.
 */
#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/CompressionAlgorithm.h"
#include "ViroriDeze/Core/EncryptionAlgorithm.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include <cstdio>

namespace Vexmar {

WaterMark* Packet::s_pIncomingQueueSize = nullptr;
WaterMark* Packet::s_pOutgoingQueueSize = nullptr;

namespace {
constexpr qUnsignedInt32 kPacketsPerChunk = 64;
WaterMark* s_pPacketQuantity = nullptr;

// Bytes left to read, without the stream's own underrun report: a short packet is dropped quietly.
qUnsignedInt32 Remaining(const ByteStream& oStream)
{
    const qUnsignedInt32 uiContent = oStream.GetBuffer()->GetContentSize();
    // A position beyond the content counts as nothing left; the plain unsigned difference would
    // wrap to a huge number.
    return uiContent > oStream.GetReadPosition() ? uiContent - oStream.GetReadPosition() : 0;
}

// Parse chains these calls with &&, so the first field that does not fit ends the reading and
// leaves the later fields as they were.
template <typename T>
bool Take(ByteStream& oStream, T& value)
{
    return Remaining(oStream) >= sizeof(T) && oStream.Extract(&value, sizeof(T), 1);
}

void Warn(const qChar* szText)
{
    if (EventLog::Admits(EventLog::Warning))
        EventLog::GetInstance()->Printf(EventLog::Warning, "%s", szText);
}

// The settings of a stream type that a packet may name; 0 to 8 only reach here.
StreamSettings& SettingsOf(qByte byStreamType) { return StreamSettings::GetInstance(byStreamType); }

// Puts the buffer's content size back when the parse ends, however it ends.
class ContentSizeRestorer {
public:
    explicit ContentSizeRestorer(Buffer& oBuffer) : m_oBuffer(oBuffer), m_uiSize(oBuffer.GetContentSize()) {}
    ~ContentSizeRestorer() { m_oBuffer.SetContentSize(m_uiSize); }
    ContentSizeRestorer(const ContentSizeRestorer&) = delete;
    ContentSizeRestorer& operator=(const ContentSizeRestorer&) = delete;

private:
    Buffer& m_oBuffer;
    qUnsignedInt32 m_uiSize;
};

// Indexed by the packet type in TraceAs, so the order must follow the type values. The bracket
// opened here is closed by the format string there, behind the flags.
const qChar* const kTypeColumns[] = {"SYN        (", "CONNECT    (", "DATA       (", "DISCONNECT (",
                                     "PING       (", "USER       (", "ROUTE      (", "RAW        ("};
} // namespace

// Counted only while the counter exists. A packet should be created and destroyed under the same
// counter, or the count drifts.
Packet::Packet()
{
    if (s_pPacketQuantity != nullptr)
        s_pPacketQuantity->Add(1);
}

Packet::~Packet()
{
    if (m_pPayload != nullptr)
        m_pPayload->Release();
    if (s_pPacketQuantity != nullptr)
        s_pPacketQuantity->Subtract(1);
}

void Packet::SetPayload(Buffer* pPayload)
{
    // The new reference is taken before the old one is dropped, so setting the buffer already held
    // cannot free it in between.
    if (pPayload != nullptr)
        pPayload->AddRef();
    if (m_pPayload != nullptr)
        m_pPayload->Release();
    m_pPayload = pPayload;
}

qUnsignedInt32 Packet::GetPayloadSize() const { return m_pPayload != nullptr ? m_pPayload->GetContentSize() : 0; }

// On false the stream may already hold part of the packet, so the caller must not send what was
// appended.
bool Packet::Write(ByteStream& oStream)
{
    // Raw packets go out as the bare payload, with no header, size field or checksum.
    if (GetType() == TYPE_RAW)
        return m_pPayload == nullptr || oStream.AppendBuffer(*m_pPayload);
    StreamSettings& oSettings = SettingsOf(GetStreamType());
    // Must precede the header, because the flag travels in the type byte and tells Parse to expect
    // a size field. It stays set on the packet afterwards.
    if (oSettings.m_oSendClock.m_bIncludePayloadSize)
        m_byTypeAndFlags |= FLAG_HAS_SIZE;
    // The common header takes 1+1+1+1+4+2 = 10 bytes; a SYN or CONNECT grows to 14 and a DATA
    // packet to 11.
    bool bOk = oStream.AppendByte(m_bySource) && oStream.AppendByte(m_byDestination) &&
               oStream.AppendByte(m_byTypeAndFlags) && oStream.AppendByte(m_bySessionID) &&
               oStream.AppendUInt32(m_uiSignature) && oStream.AppendUInt16(m_uiSequenceID);
    if (GetType() == TYPE_SYN || GetType() == TYPE_CONNECT)
        bOk = bOk && oStream.AppendUInt32(m_uiConnectionSignature);
    else if (GetType() == TYPE_DATA)
        bOk = bOk && oStream.AppendByte(m_byPartNumber);
    if (!bOk)
        return false;

    // An empty payload skips compression and encryption, and ExtractPayload likewise returns
    // before undoing them.
    if (GetPayloadSize() == 0) {
        if (HasFlag(FLAG_HAS_SIZE) && !oStream.AppendUInt16(0))
            return false;
    } else {
        // Both transformations write to separate buffers, so m_pPayload keeps its plain content
        // and the packet can be written again. The receiver undoes them in the opposite order.
        const Buffer* pFinal = m_pPayload;
        Buffer oCompressed(oSettings.m_pCompression != nullptr ? m_pPayload->GetContentSize() + 64 : 0);
        if (oSettings.m_pCompression != nullptr) {
            if (oSettings.m_pCompression->Compress(*pFinal, oCompressed) != 0)
                return false;
            pFinal = &oCompressed;
        }
        Buffer oEncrypted(oSettings.m_pEncryption != nullptr ? pFinal->GetContentSize() : 0);
        if (oSettings.m_pEncryption != nullptr) {
            // A cipher that cannot run (no key) sends nothing rather than plain text.
            if (oSettings.m_pEncryption->Encrypt(*pFinal, oEncrypted) != 0)
                return false;
            pFinal = &oEncrypted;
        }
        // The size is that of the transformed bytes, since Parse needs it to find the checksum
        // before anything is decrypted.
        if (HasFlag(FLAG_HAS_SIZE) && !oStream.AppendUInt16(static_cast<qUnsignedInt16>(pFinal->GetContentSize())))
            return false;
        if (!oStream.AppendBuffer(*pFinal))
            return false;
    }
    oStream.GetBuffer()->AppendChecksum(oSettings.GetChecksumKey());
    return true;
}

// Reads one packet from the stream's current position. On false the header fields may already be
// overwritten, and puiEnd is left untouched.
bool Packet::Parse(ByteStream& oStream, qUnsignedInt32* puiEnd)
{
    Buffer& oBuffer = *oStream.GetBuffer();
    if (oBuffer.GetContentSize() == 0)
        return false;
    if (!(Take(oStream, m_bySource) && Take(oStream, m_byDestination) && Take(oStream, m_byTypeAndFlags) &&
          Take(oStream, m_bySessionID) && Take(oStream, m_uiSignature) && Take(oStream, m_uiSequenceID)))
        return false;
    if ((GetType() == TYPE_SYN || GetType() == TYPE_CONNECT) && !Take(oStream, m_uiConnectionSignature)) {
        Warn("Unable to extract: ConnectionSignature");
        return false;
    }
    if (GetType() == TYPE_DATA && !Take(oStream, m_byPartNumber)) {
        Warn("Unable to extract: PartNumber");
        return false;
    }

    const qUnsignedInt32 uiContentSize = oBuffer.GetContentSize();
    const qUnsignedInt32 uiChecksumSize = Buffer::GetCheckSumSize();
    // Without a size field the packet extends to the end of the buffer.
    qUnsignedInt32 uiEnd = uiContentSize;
    if (HasFlag(FLAG_HAS_SIZE)) {
        qUnsignedInt16 uiPayloadSize = 0;
        if (!Take(oStream, uiPayloadSize)) {
            Warn("Unable to extract: PayloadSize");
            return false;
        }
        // With the size field ending at position 13, a payload of 20 and a checksum of 1 byte, the
        // packet ends at 34, even if the buffer holds 60 bytes.
        uiEnd = oStream.GetReadPosition() + uiPayloadSize + uiChecksumSize;
        if (uiEnd > uiContentSize) {
            // Parse does not fill in the peer address; it must be set beforehand for this message
            // to name the sender.
            if (EventLog::Admits(EventLog::Warning))
                EventLog::GetInstance()->Printf(
                    EventLog::Warning,
                    "Corrupted Payload size field from %s, ignoring the packet. (Expected Size=%u bytes; Real Size=%u bytes)",
                    m_oPeerAddress.Text().CStr(), uiEnd, uiContentSize);
            return false;
        }
    }

    // The content is cut to this packet for the checksum and payload steps below. Restoring it on
    // each return makes the bytes behind uiEnd readable again.
    const ContentSizeRestorer oRestorer(oBuffer);
    oBuffer.SetContentSize(uiEnd);
    // Has to come before SettingsOf, as the type was read from the datagram and may be out of
    // range.
    if (GetStreamType() > LastStreamType)
        return false;
    if (uiEnd < uiChecksumSize) {
        Warn(uiChecksumSize == 1 ? "Unable to extract: CheckSum" : "Unable to extract: enhanced CheckSum");
        return false;
    }
    StreamSettings& oSettings = SettingsOf(GetStreamType());
    if (!oBuffer.CheckChecksum(oBuffer.GetTrailingChecksum(), oSettings.GetChecksumKey()))
        return false;
    // The content now ends right behind the payload, which is how ExtractPayload gets its length.
    oBuffer.RemoveChecksum();
    if (!ExtractPayload(oStream, uiEnd))
        return false;
    if (puiEnd != nullptr)
        *puiEnd = uiEnd;
    return true;
}

// Expects the stream at the payload's first byte and the buffer already cut to the payload's end.
bool Packet::ExtractPayload(ByteStream& oStream, qUnsignedInt32 uiEnd)
{
    Buffer& oBuffer = *oStream.GetBuffer();
    const qUnsignedInt32 uiPosition = oStream.GetReadPosition();
    // Possible without a size field: an 11-byte DATA header with nothing behind it loses a 1-byte
    // checksum and leaves content 10 at position 11. The subtraction below would then wrap.
    if (oBuffer.GetContentSize() < uiPosition) {
        Warn("Buffer content size is smaller than the position of the byte stream.");
        return false;
    }
    // A buffer already held is reused, so other holders of a reference to it see its content
    // replaced.
    if (m_pPayload == nullptr)
        m_pPayload = new Buffer(Buffer::kPoolBlockSize);
    m_pPayload->Clear();
    const qUnsignedInt32 uiLength = oBuffer.GetContentSize() - uiPosition;
    if (uiLength == 0)
        return true;
    m_pPayload->Write(oBuffer.GetData() + uiPosition, uiLength, 0);
    (void)uiEnd;
    StreamSettings& oSettings = SettingsOf(GetStreamType());
    // Decryption comes first because the sender encrypted the compressed bytes. Both work in
    // place, so after a failure the payload must not be used.
    if (oSettings.m_pEncryption != nullptr && oSettings.m_pEncryption->Decrypt(*m_pPayload) != 0)
        return false;
    if (oSettings.m_pCompression != nullptr && oSettings.m_pCompression->Decompress(*m_pPayload) != 0) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error,
                                            "[[Error Code == Transport::DecompressionFailure (%x)]]   An error occured "
                                            "while decompressing received data.",
                                            qUnsignedInt32(QResult::DecompressionFailure));
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal, "%s",
                                            "It is possible that the compression algorithm used is not the same on "
                                            "the party's side. See Network::UseCompressionAlgorithm.");
        return false;
    }
    return true;
}

// Stamps the time that IsReadyToSend compares with the send clock. Pair it with SetUnqueued, or
// the queue's water mark no longer matches its content.
void Packet::SetQueued()
{
    m_tQueuedSince = Time::GetTime();
    if (WaterMark* pQueueSize = GetQueueSize())
        pQueueSize->Add(1);
}

void Packet::SetUnqueued()
{
    m_tQueuedSince = Time();
    if (WaterMark* pQueueSize = GetQueueSize())
        pQueueSize->Subtract(1);
}

bool Packet::IsReadyToSend()
{
    if (GetType() == TYPE_RAW || IsSendNow())
        return true;
    const Time tClock = SettingsOf(GetStreamType()).m_oSendClock.Read(Time::GetTime());
    // A packet is due once it was queued no later than the time the send clock returns: at a
    // reading of 1000, one queued at 1000 goes and one queued at 1001 waits.
    return !(m_tQueuedSince > tClock);
}

void Packet::TraceAs(qUnsignedInt32 uiMask, bool bIncoming)
{
    TraceLog* pLog = TraceLog::GetInstance();
    if (pLog == nullptr)
        return;
    const qByte byStreamType = GetStreamType();
    // The range test guards SettingsOf, since a packet may carry a stream type without settings.
    const bool bAnyBit = byStreamType <= LastStreamType && SettingsOf(byStreamType).m_bTracePackets;
    const qUnsignedInt32 uiShared = pLog->GetMask() & uiMask;
    // A traced stream type needs one shared bit, others need the whole mask. With uiMask 6 and a
    // log mask of 2, the packet is printed only if its stream type is traced.
    if (bAnyBit ? uiShared == 0 : uiShared != uiMask)
        return;
    const qUnsignedInt32 uiSize = GetType() == TYPE_RAW ? GetPayloadSize() : GetPayloadSize() + kTraceOverhead;
    // The line shows the local end on the left in both directions, so source and destination swap
    // for incoming packets.
    const qByte byLocal = bIncoming ? m_byDestination : m_bySource;
    const qByte byPeer = bIncoming ? m_bySource : m_byDestination;
    qChar szFlags[5] = {HasFlag(FLAG_RELIABLE) ? 'R' : ' ', HasFlag(FLAG_ACK) ? 'A' : ' ',
                        HasFlag(FLAG_NEED_ACK) ? 'W' : ' ', HasFlag(FLAG_V) ? 'V' : ' ', '\0'};
    pLog->Printf("(%s) (%5d)(%5d)(%5d) %s%s)  %u,%u%s %s,%u", GetStreamTypeName(byStreamType), m_bySessionID,
                 m_uiSequenceID, uiSize, kTypeColumns[GetType()], szFlags, m_uiLocalPort, byLocal & 0x0Fu,
                 bIncoming ? "<-" : "->", m_oPeerAddress.Text().CStr(), byPeer & 0x0Fu);
}

void Packet::StaticInitialize()
{
    s_pPacketQuantity = new WaterMark("Packet Quantity");
    // Blocks include room for the prefix in front of the object, not just the packet itself.
    PacketIn::s_pPool = qSpecialNew<FixedSizeMemoryPool>(
        FixedSizeMemoryPool::RoundedBlockSize(kPooledObjectPrefix + sizeof(PacketIn)), kPacketsPerChunk);
    s_pIncomingQueueSize = new WaterMark("UDP Incoming Queue Size");
    PacketOut::s_pPool = qSpecialNew<FixedSizeMemoryPool>(
        FixedSizeMemoryPool::RoundedBlockSize(kPooledObjectPrefix + sizeof(PacketOut)), kPacketsPerChunk);
    s_pOutgoingQueueSize = new WaterMark("UDP Outgoing Queue Size");
}

// Undoes StaticInitialize in reverse order. Pooled packets must be gone by now, and the cleared
// pointers turn later counting into a no-op.
void Packet::StaticTeardown()
{
    delete s_pOutgoingQueueSize;
    s_pOutgoingQueueSize = nullptr;
    qSpecialDelete(PacketOut::s_pPool);
    PacketOut::s_pPool = nullptr;
    delete s_pIncomingQueueSize;
    s_pIncomingQueueSize = nullptr;
    qSpecialDelete(PacketIn::s_pPool);
    PacketIn::s_pPool = nullptr;
    delete s_pPacketQuantity;
    s_pPacketQuantity = nullptr;
}

// Gives 0 before StaticInitialize and after StaticTeardown.
qUnsignedInt32 Packet::GetNbPackets() { return s_pPacketQuantity != nullptr ? s_pPacketQuantity->GetCurrent() : 0; }

} // namespace Vexmar
