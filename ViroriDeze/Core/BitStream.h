#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class Buffer;

// Bit sequences written and read most significant bit first. A written stream keeps its buffer's
// content size at the bytes its bits touch; a read past the length sets the error flag (which
// stays set) and reads nothing more.
class BitStream {
public:
    // An empty stream over a fresh buffer of capacity 1024.
    BitStream();
    // Reads a received buffer, taking a reference: its content size x 8 bits.
    explicit BitStream(Buffer* pBuffer);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Room for n more bits after the length.
    void Reserve(qUnsignedInt32 uiNbBits);
    void Write8(qByte byValue);
    void WriteBit(bool bBit);
    // n bits from the bytes: whole bytes first, then the high bits of the next one.
    void WriteBits(const qByte* pSource, qUnsignedInt32 uiNbBits);
    void WriteBytes(const void* pSource, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount);
    // Its content size as 32 bits, then its content.
    void WriteBuffer(const Buffer& oBuffer);

    void Read8(qByte& byValue);
    // Bits beyond whole bytes fill the next destination byte from its top bit down.
    void ReadBits(qByte* pDestination, qUnsignedInt32 uiNbBits);
    void ReadBytes(void* pDestination, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount);
    // A 32-bit count, then that many bytes. A count above 65535 sets the error flag and reads
    // no further.
    void ReadBuffer(Buffer& oTarget);

    void Release();

    Buffer* GetBuffer() const { return m_pBuffer; }
    bool HasError() const { return m_bError; }
    qUnsignedInt32 GetLength() const { return m_uiLength; }
    qUnsignedInt32 GetPosition() const { return m_uiByteIndex * 8 + (7 - m_uiBitIndex); }

    static constexpr qUnsignedInt32 kMaxBufferBytes = 64 * 1024;

private:
    bool CanAppend(qUnsignedInt32 uiNbBits) const;
    void RawWrite8(qByte byValue);
    void RawWriteBit(bool bBit);
    // One bit at the position; the caller has checked the length.
    bool RawReadBit();
    bool Remains(qUnsignedInt32 uiNbBits) const { return qUnsignedInt64(GetPosition()) + uiNbBits <= m_uiLength; }
    void SyncContentSize();

    bool m_bError = false;
    Buffer* m_pBuffer;
    qUnsignedInt32 m_uiByteIndex = 0;
    qUnsignedInt32 m_uiBitIndex = 7;
    qUnsignedInt32 m_uiLength = 0;
};

} // namespace Vexmar
