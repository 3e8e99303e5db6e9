/*
 * Appends and reads bit fields over a Buffer, keeping the position as a byte index and a bit index
 * that runs from 7, the top bit, down to 0. Public writes go through Reserve, which moves the
 * position to the end and makes room, then through the raw writers, then SyncContentSize. Reads
 * check the remaining length first and move the same position, so a write after a read still
 * appends and leaves the position at the end.
 */
#include "ViroriDeze/Core/BitStream.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>

namespace Vexmar {

BitStream::BitStream() : m_pBuffer(new Buffer(Buffer::kPoolBlockSize)) {}

BitStream::BitStream(Buffer* pBuffer) : m_pBuffer(pBuffer)
{
    VX_SYSTEMCHECK_TEXT(pBuffer != nullptr, "pBuffer != NULL");
    if (m_pBuffer != nullptr) {
        m_pBuffer->AddRef();
        // Capped at the largest multiple of 8 that fits 32 bits, so the length stays a whole
        // number of bytes.
        m_uiLength = static_cast<qUnsignedInt32>(std::min<qUnsignedInt64>(qUnsignedInt64(m_pBuffer->GetContentSize()) * 8, 0xFFFFFFF8u));
    }
}

BitStream::~BitStream()
{
    if (m_pBuffer != nullptr)
        Release();
}

void BitStream::Release()
{
    VX_SYSTEMCHECK_TEXT(m_pBuffer != nullptr, "m_pBuffer != NULL");
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    // Null tells the destructor that the reference is already given back; reads after this only
    // set the error flag.
    m_pBuffer = nullptr;
}

void BitStream::Reserve(qUnsignedInt32 uiNbBits)
{
    // The position always jumps to the end: a length of 13 bits gives byte 1 and bit 7 - 5 = 2,
    // with three bits of that byte still free.
    m_uiByteIndex = m_uiLength / 8;
    m_uiBitIndex = 7 - m_uiLength % 8;
    if (m_pBuffer == nullptr)
        return;
    // May ask for one spare byte: 8 bits after 13 need (8 + 5) / 8 + 1 + 1 = 3 bytes, while 8 bits
    // after 0 ask for 2.
    const qUnsignedInt64 ui64Needed = (qUnsignedInt64(uiNbBits) + m_uiLength % 8) / 8 + m_uiLength / 8 + 1;
    const qUnsignedInt32 uiCapacity = m_pBuffer->GetSize();
    if (uiCapacity < ui64Needed) {
        // Growing by at least half keeps a run of small writes from reallocating each time: 1024
        // becomes 1536.
        const qUnsignedInt64 ui64Grown = std::max<qUnsignedInt64>(ui64Needed, qUnsignedInt64(uiCapacity) + uiCapacity / 2);
        m_pBuffer->Resize(static_cast<qUnsignedInt32>(std::min<qUnsignedInt64>(ui64Grown, 0xFFFFFFFFu)));
    }
}

bool BitStream::CanAppend(qUnsignedInt32 uiNbBits) const
{
    return m_pBuffer != nullptr && GetPosition() == m_uiLength &&
           qUnsignedInt64(m_pBuffer->GetSize()) * 8 >= qUnsignedInt64(GetPosition()) + uiNbBits;
}

void BitStream::SyncContentSize()
{
    m_pBuffer->SetContentSize(static_cast<qUnsignedInt32>((qUnsignedInt64(m_uiLength) + 7) / 8));
}

void BitStream::RawWrite8(qByte byValue)
{
    VX_SYSTEMCHECK_TEXT(CanAppend(8), "CanAppend(8)");
    if (!CanAppend(8))
        return;
    qByte* pData = m_pBuffer->GetData();
    if (m_uiBitIndex == 7) {
        pData[m_uiByteIndex] = byValue;
    } else {
        // With bit index 2, the top three bits of the value fill the low end of this byte and the
        // other five start the next. The OR relies on the unused low bits being zero, which holds
        // because a new byte is assigned whole, here and in RawWriteBit.
        pData[m_uiByteIndex] |= static_cast<qByte>(byValue >> (7 - m_uiBitIndex));
        pData[m_uiByteIndex + 1] = static_cast<qByte>(byValue << (m_uiBitIndex + 1));
    }
    ++m_uiByteIndex;
    m_uiLength += 8;
    VX_SYSTEMCHECK_TEXT(GetPosition() == GetLength(), "GetPosition()==GetLength()");
}

void BitStream::RawWriteBit(bool bBit)
{
    VX_SYSTEMCHECK_TEXT(CanAppend(1), "CanAppend(1)");
    if (!CanAppend(1))
        return;
    qByte* pData = m_pBuffer->GetData();
    if (m_uiBitIndex == 7)
        pData[m_uiByteIndex] = bBit ? 0x80 : 0;
    else if (bBit)
        pData[m_uiByteIndex] |= static_cast<qByte>(1u << m_uiBitIndex);
    // The byte is full: 8 is stepped down to 7 below, the top bit of the next byte.
    if (m_uiBitIndex == 0) {
        ++m_uiByteIndex;
        m_uiBitIndex = 8;
    }
    --m_uiBitIndex;
    ++m_uiLength;
    VX_SYSTEMCHECK_TEXT(GetPosition() == GetLength(), "GetPosition()==GetLength()");
}

void BitStream::Write8(qByte byValue)
{
    Reserve(8);
    RawWrite8(byValue);
    SyncContentSize();
}

void BitStream::WriteBit(bool bBit)
{
    Reserve(1);
    RawWriteBit(bBit);
    SyncContentSize();
}

void BitStream::WriteBits(const qByte* pSource, qUnsignedInt32 uiNbBits)
{
    Reserve(uiNbBits);
    if (m_pBuffer == nullptr)
        return;
    const qUnsignedInt32 uiWholeBytes = uiNbBits / 8;
    // On a byte boundary the whole bytes are copied in one go; otherwise each one is split over
    // two bytes by RawWrite8.
    if (m_uiBitIndex == 7) {
        m_pBuffer->Write(pSource, uiWholeBytes, m_uiByteIndex);
        m_uiByteIndex += uiWholeBytes;
        m_uiLength += 8 * uiWholeBytes;
    } else {
        for (qUnsignedInt32 i = 0; i < uiWholeBytes; ++i)
            RawWrite8(pSource[i]);
    }
    const qUnsignedInt32 uiRest = uiNbBits % 8;
    for (qUnsignedInt32 i = 0; i < uiRest; ++i)
        RawWriteBit(((pSource[uiWholeBytes] >> (7 - i)) & 1) != 0);
    SyncContentSize();
}

void BitStream::WriteBytes(const void* pSource, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount)
{
    // Multiplied in 64 bits, since 0x20000000 bytes are 2^32 bits and would wrap to 0 in 32.
    const qUnsignedInt64 ui64Bits = qUnsignedInt64(uiElementSize) * uiCount * 8;
    VX_SYSTEMCHECK(ui64Bits <= 0xFFFFFFFFu);
    if (ui64Bits <= 0xFFFFFFFFu)
        WriteBits(static_cast<const qByte*>(pSource), static_cast<qUnsignedInt32>(ui64Bits));
}

void BitStream::WriteBuffer(const Buffer& oBuffer)
{
    const qUnsignedInt32 uiNbBytes = oBuffer.GetContentSize();
    WriteBytes(&uiNbBytes, 4, 1);
    WriteBytes(oBuffer.GetData(), 1, uiNbBytes);
}

bool BitStream::RawReadBit()
{
    const bool bBit = ((m_pBuffer->GetData()[m_uiByteIndex] >> m_uiBitIndex) & 1) != 0;
    if (m_uiBitIndex == 0) {
        ++m_uiByteIndex;
        m_uiBitIndex = 8;
    }
    --m_uiBitIndex;
    return bBit;
}

void BitStream::Read8(qByte& byValue)
{
    if (m_pBuffer == nullptr || !Remains(8)) {
        m_bError = true;
        return;
    }
    const qByte* pData = m_pBuffer->GetData();
    // Mirrors RawWrite8: with bit index 2, three bits come from this byte and five from the next,
    // and the final cast drops the bits shifted above the low eight. On a byte boundary the next
    // byte is not touched, as it may lie past the end.
    qUnsignedInt32 uiValue = qUnsignedInt32(pData[m_uiByteIndex]) << (7 - m_uiBitIndex);
    if (m_uiBitIndex != 7)
        uiValue |= qUnsignedInt32(pData[m_uiByteIndex + 1]) >> (m_uiBitIndex + 1);
    byValue = static_cast<qByte>(uiValue);
    ++m_uiByteIndex;
}

void BitStream::ReadBits(qByte* pDestination, qUnsignedInt32 uiNbBits)
{
    // All or nothing: a request that does not fit leaves the destination and the position as they
    // were. The flag does not block later reads that do fit, so callers must look at HasError.
    if (m_pBuffer == nullptr || !Remains(uiNbBits)) {
        m_bError = true;
        return;
    }
    const qUnsignedInt32 uiWholeBytes = uiNbBits / 8;
    if (m_uiBitIndex == 7) {
        const bool bRead = m_pBuffer->Read(pDestination, uiWholeBytes, m_uiByteIndex);
        VX_SYSTEMCHECK_TEXT(bRead, "false");
        m_uiByteIndex += uiWholeBytes;
    } else {
        for (qUnsignedInt32 i = 0; i < uiWholeBytes; ++i)
            Read8(pDestination[i]);
    }
    const qUnsignedInt32 uiRest = uiNbBits % 8;
    if (uiRest == 0)
        return;
    // Built from zero, so the unused low bits are cleared: the three bits 101 give 0xA0.
    qByte byLast = 0;
    for (qUnsignedInt32 i = 0; i < uiRest; ++i) {
        if (!Remains(1)) {
            m_bError = true;
            continue;
        }
        if (RawReadBit())
            byLast |= static_cast<qByte>(0x80u >> i);
    }
    pDestination[uiWholeBytes] = byLast;
}

void BitStream::ReadBytes(void* pDestination, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount)
{
    const qUnsignedInt64 ui64Bits = qUnsignedInt64(uiElementSize) * uiCount * 8;
    if (ui64Bits > 0xFFFFFFFFu) {
        m_bError = true;
        return;
    }
    ReadBits(static_cast<qByte*>(pDestination), static_cast<qUnsignedInt32>(ui64Bits));
}

void BitStream::ReadBuffer(Buffer& oTarget)
{
    qUnsignedInt32 uiNbBytes = 0;
    ReadBytes(&uiNbBytes, 4, 1);
    // Tested before the Resize, so a corrupt count cannot force a huge allocation; it also keeps
    // the count times 8 within 32 bits. An error from an earlier read stops here too.
    if (uiNbBytes >= kMaxBufferBytes)
        m_bError = true;
    if (m_bError)
        return;
    oTarget.Resize(uiNbBytes);
    ReadBits(oTarget.GetData(), uiNbBytes * 8);
    // After a failed read the target is left empty, rather than showing bytes that were never
    // filled.
    oTarget.SetContentSize(m_bError ? 0 : uiNbBytes);
}

} // namespace Vexmar
