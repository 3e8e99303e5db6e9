/*
 * Maintains the four-byte length in front of a message body. The body is written behind a zero
 * prefix, and the real length is filled in later, when GetBuffer, GetLengthPrefix or IsValid is
 * called. A message may also hold an end point open, which its destructor lets go.
 */
#include "ViroriDeze/Transport/Interface/Message.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kMessagesPerChunk = 64;
}

FixedSizeMemoryPool* Message::s_pPool = nullptr;

Message::Message() : m_oOutcome(QResult::Unknown, __FILE__, __LINE__)
{
    Buffer* pBuffer = GetBuffer_();
    if (pBuffer != nullptr && pBuffer->GetSize() >= kPrefixSize) {
        const qUnsignedInt32 uiZero = 0;
        pBuffer->SetContentSize(0);
        pBuffer->Write(&uiZero, kPrefixSize);
        // The prefix went straight to the buffer and not through the stream, so the cursor is
        // moved separately.
        Seek(kPrefixSize);
    }
    m_oOutcome = Result(QResult::Success, __FILE__, __LINE__);
}

Message::Message(Buffer* pDelivered) : ByteStream(pDelivered), m_oOutcome(QResult::Success, __FILE__, __LINE__)
{
    if (pDelivered != nullptr && pDelivered->GetContentSize() >= kPrefixSize)
        Seek(kPrefixSize);
}

Message::~Message() { BindEndPoint(nullptr); }

void* Message::operator new(std::size_t size) { return PooledObjectNew(s_pPool, size); }

void Message::operator delete(void* pointer) { PooledObjectDelete(s_pPool, pointer); }

void Message::StaticInitialize()
{
    // The block size follows sizeof(Message), so added fields need no change here.
    s_pPool = qSpecialNew<FixedSizeMemoryPool>(FixedSizeMemoryPool::RoundedBlockSize(kPooledObjectPrefix + sizeof(Message)),
                                               kMessagesPerChunk);
}

void Message::StaticTeardown()
{
    qSpecialDelete(s_pPool);
    // Keeps GetPool from returning a destroyed pool.
    s_pPool = nullptr;
}

Buffer* Message::GetBuffer_() const { return ByteStream::GetBuffer(); }

qUnsignedInt32 Message::GetPayloadSize() const
{
    const Buffer* pBuffer = GetBuffer_();
    const qUnsignedInt32 uiContent = pBuffer != nullptr ? pBuffer->GetContentSize() : 0;
    // Content of 10 bytes gives 6; content of 3 gives 0, where a plain subtraction would wrap
    // round to a huge value.
    return uiContent >= kPrefixSize ? uiContent - kPrefixSize : 0;
}

bool Message::AppendPayload(const Message& oOther)
{
    const Buffer* pOther = oOther.GetBuffer_();
    // Nothing to append counts as success. The prefix of this message is not updated here; that
    // waits for SetLengthPrefix.
    if (pOther == nullptr || pOther->GetContentSize() <= kPrefixSize)
        return true;
    return Append(pOther->GetData() + kPrefixSize, 1, pOther->GetContentSize() - kPrefixSize);
}

void Message::SetLengthPrefix()
{
    Buffer* pBuffer = GetBuffer_();
    if (pBuffer == nullptr || pBuffer->GetContentSize() < kPrefixSize)
        return;
    const qUnsignedInt32 uiLength = pBuffer->GetContentSize() - kPrefixSize;
    // Lowest byte first, whatever the machine's byte order: a length of 300 (0x12C) is stored as
    // 2C 01 00 00.
    qByte abyPrefix[kPrefixSize] = {static_cast<qByte>(uiLength), static_cast<qByte>(uiLength >> 8),
                                    static_cast<qByte>(uiLength >> 16), static_cast<qByte>(uiLength >> 24)};
    // Offset 0 overwrites the prefix in place and leaves the body behind it alone.
    pBuffer->Write(abyPrefix, kPrefixSize, 0);
}

qUnsignedInt32 Message::GetLengthPrefix()
{
    SetLengthPrefix();
    const Buffer* pBuffer = GetBuffer_();
    if (pBuffer == nullptr || pBuffer->GetContentSize() < kPrefixSize)
        return 0;
    const qByte* pData = pBuffer->GetData();
    // Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<qUnsignedInt32>(pData[0]) | static_cast<qUnsignedInt32>(pData[1]) << 8 |
           static_cast<qUnsignedInt32>(pData[2]) << 16 | static_cast<qUnsignedInt32>(pData[3]) << 24;
}

bool Message::IsValid()
{
    const Buffer* pBuffer = GetBuffer_();
    return pBuffer != nullptr && pBuffer->GetContentSize() >= kPrefixSize &&
           pBuffer->GetContentSize() == GetLengthPrefix() + kPrefixSize;
}

Buffer* Message::GetBuffer()
{
    SetLengthPrefix();
    VX_SYSTEMCHECK_TEXT(IsValid(), "IsValid()");
    return GetBuffer_();
}

// Pairs one open with one close for each end point held. Binding the same one again returns early,
// and a new one is opened before the old one is closed.
void Message::BindEndPoint(EndPoint* pEndPoint)
{
    if (pEndPoint == m_pBoundEndPoint)
        return;
    if (pEndPoint != nullptr)
        pEndPoint->GetStream()->OpenEndPoint(pEndPoint);
    if (m_pBoundEndPoint != nullptr)
        m_pBoundEndPoint->GetStream()->CloseEndPoint(m_pBoundEndPoint);
    m_pBoundEndPoint = pEndPoint;
}

} // namespace Vexmar
