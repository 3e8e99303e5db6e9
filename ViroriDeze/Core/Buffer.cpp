/*
 * Holds a block of bytes with a capacity and a content size that never should exceed it. Obtain
 * takes small blocks from the shared storage pool when it exists and others from the allocation
 * bridge, and m_bPooledStorage remembers which, so that each block goes back where it came from.
 * Writes grow the capacity through GrowToHold and Resize, which move the data, so pointers into a
 * buffer last only until it next grows. Checksums sit at the end of the content: appended last,
 * checked next, and removed only after that.
 */
#include "ViroriDeze/Core/Buffer.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringConversion.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Vexmar {

namespace {

constexpr qUnsignedInt32 kBlocksPerChunk = 32;

FixedSizeMemoryPool* s_pStoragePool = nullptr;
FixedSizeMemoryPool* s_pObjectPool = nullptr;
// The checksum width in bytes, 1 or 4, for all buffers. A checksum appended under one width cannot
// be checked under the other.
std::atomic<qUnsignedInt32> s_uiCheckSumSize{1};

qUnsignedInt32 LittleEndianWord(const qByte* p)
{
    // Assembled byte by byte, so that 01 02 03 04 gives 0x04030201 on any machine and the address
    // needs no alignment.
    return qUnsignedInt32(p[0]) | qUnsignedInt32(p[1]) << 8 | qUnsignedInt32(p[2]) << 16 | qUnsignedInt32(p[3]) << 24;
}

} // namespace

void Buffer::StartUpPools()
{
    if (s_pStoragePool == nullptr)
        s_pStoragePool = qSpecialNew<FixedSizeMemoryPool>(std::size_t(kPoolBlockSize), kBlocksPerChunk);
    if (s_pObjectPool == nullptr)
        s_pObjectPool = qSpecialNew<FixedSizeMemoryPool>(
            FixedSizeMemoryPool::RoundedBlockSize(kPooledObjectPrefix + sizeof(Buffer)), kBlocksPerChunk);
}

// Must run after the last buffer with pooled storage is gone, because ReleaseStorage returns the
// block through s_pStoragePool. With the pointer back at null, Obtain turns to the bridge and
// StartUpPools can create the pools again.
void Buffer::ShutDownPools()
{
    qSpecialDelete(s_pObjectPool);
    s_pObjectPool = nullptr;
    qSpecialDelete(s_pStoragePool);
    s_pStoragePool = nullptr;
}

FixedSizeMemoryPool* Buffer::GetStoragePool() { return s_pStoragePool; }
FixedSizeMemoryPool* Buffer::GetObjectPool() { return s_pObjectPool; }

void* Buffer::operator new(std::size_t size) { return PooledObjectNew(s_pObjectPool, size); }

void Buffer::operator delete(void* pointer) { PooledObjectDelete(s_pObjectPool, pointer); }

Buffer::Buffer(qUnsignedInt32 uiCapacity) { Obtain(uiCapacity); }

Buffer::Buffer(const Buffer& other) : RefCountedObject()
{
    // The copy gets the same capacity, but only the content bytes are carried over.
    Obtain(other.m_uiBufSize);
    m_uiContentSize = other.m_uiContentSize;
    if (m_uiContentSize != 0)
        std::memcpy(m_pData, other.m_pData, m_uiContentSize);
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (&other == this)
        return *this;
    // Write can only raise the content size, so without this reset 10 bytes assigned over 50 would
    // still count as 50. An empty source also relies on it, since Write then returns at once.
    m_uiContentSize = 0;
    if (m_uiBufSize < other.m_uiContentSize)
        Resize(other.m_uiContentSize);
    Write(other.m_pData, other.m_uiContentSize, 0);
    return *this;
}

Buffer::~Buffer() { ReleaseStorage(); }

// Overwrites the storage fields without freeing anything, so the caller must have saved or
// released the old block. A capacity of 0 means no block at all, and a failed allocation leaves
// the capacity at 0.
void Buffer::Obtain(qUnsignedInt32 uiCapacity)
{
    m_pData = nullptr;
    m_bPooledStorage = false;
    m_uiBufSize = uiCapacity;
    if (uiCapacity == 0)
        return;
    // The size recorded is the one asked for, even though the pool block may be larger. If the
    // pool has no block to give, the bridge is tried next.
    if (uiCapacity <= kPoolBlockSize && s_pStoragePool != nullptr) {
        m_pData = static_cast<qByte*>(s_pStoragePool->Allocate());
        m_bPooledStorage = m_pData != nullptr;
    }
    if (m_pData == nullptr)
        m_pData = static_cast<qByte*>(EalMemAlloc(uiCapacity, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN, "DirectCall",
                                                  __FILE__, __LINE__));
    VX_SYSTEMCHECK_TEXT(m_pData != nullptr, "m_pBuffer != NULL");
    if (m_pData == nullptr)
        m_uiBufSize = 0;
}

void Buffer::ReleaseStorage()
{
    if (m_pData != nullptr) {
        if (m_bPooledStorage)
            s_pStoragePool->Free(m_pData);
        else
            EalMemFree(m_pData, EAL_MEM_FREE_PLAIN);
    }
    m_pData = nullptr;
    m_bPooledStorage = false;
}

qUnsignedInt32 Buffer::GetContentSize()
{
    // A content size beyond the capacity is reported and then repaired, so callers never get a
    // size that reaches past the storage.
    if (m_uiContentSize > m_uiBufSize) {
        VX_SYSTEMCHECK_TEXT(false, "m_uiContentSize <= m_uiBufSize");
        if (TraceLog::Admits(TRACE_ALWAYS))
            TraceLog::GetInstance()->Printf("Buffer Content Size Error: CS=%u BS=%u", m_uiContentSize, m_uiBufSize);
        m_uiContentSize = m_uiBufSize;
    }
    return m_uiContentSize;
}

void Buffer::SetContentSize(qUnsignedInt32 uiContentSize)
{
    VX_SYSTEMCHECK(uiContentSize <= m_uiBufSize);
    m_uiContentSize = std::min(uiContentSize, m_uiBufSize);
}

void Buffer::Resize(qUnsignedInt32 uiCapacity)
{
    if (uiCapacity == m_uiBufSize)
        return;
    // The old block stays alive until its bytes are copied. Everything up to the smaller capacity
    // is kept, not just the content, and added bytes are not cleared.
    qByte* pOldData = m_pData;
    const bool bOldPooled = m_bPooledStorage;
    const qUnsignedInt32 uiOldSize = m_uiBufSize;
    Obtain(uiCapacity);
    const qUnsignedInt32 uiKept = std::min(uiOldSize, m_uiBufSize);
    if (uiKept != 0)
        std::memcpy(m_pData, pOldData, uiKept);
    if (pOldData != nullptr) {
        if (bOldPooled)
            s_pStoragePool->Free(pOldData);
        else
            EalMemFree(pOldData, EAL_MEM_FREE_PLAIN);
    }
    // Shrinking cuts the content: 600 bytes resized to 200 keep 200. If no new block could be had,
    // the buffer ends up empty.
    m_uiContentSize = std::min(m_uiContentSize, m_uiBufSize);
}

void Buffer::GrowToHold(qUnsignedInt32 uiSize)
{
    if (uiSize <= m_uiBufSize)
        return;
    // Doubles until the size fits: 1000 asked to hold 5000 goes to 2000, 4000 and then 8000. An
    // empty buffer starts from 1, as doubling 0 would never end, and 64 bits keep the doubling
    // from wrapping.
    qUnsignedInt64 ui64Capacity = m_uiBufSize == 0 ? 1 : m_uiBufSize;
    while (ui64Capacity < uiSize)
        ui64Capacity *= 2;
    Resize(static_cast<qUnsignedInt32>(std::min<qUnsignedInt64>(ui64Capacity, 0xFFFFFFFFu)));
}

// Overwrites or extends; a position past the content leaves the bytes between as they are. The
// source must not lie in this buffer when the write makes it grow, because Resize frees the old
// block before the copy.
bool Buffer::Write(const void* pSource, qUnsignedInt32 uiLength, qUnsignedInt32 uiPosition)
{
    if (uiLength == 0)
        return true;
    const qUnsignedInt32 uiStart = uiPosition == kAtEnd ? m_uiContentSize : uiPosition;
    const qUnsignedInt64 ui64End = qUnsignedInt64(uiStart) + uiLength;
    VX_SYSTEMCHECK(ui64End <= 0xFFFFFFFFu);
    if (ui64End > 0xFFFFFFFFu)
        return false;
    GrowToHold(static_cast<qUnsignedInt32>(ui64End));
    std::memmove(m_pData + uiStart, pSource, uiLength);
    m_uiContentSize = std::max(m_uiContentSize, static_cast<qUnsignedInt32>(ui64End));
    return true;
}

void Buffer::Append(const Buffer& other)
{
    // Copied first: appending a buffer to itself reallocates the source.
    if (&other == this) {
        const Buffer copy(other);
        Write(copy.m_pData, copy.m_uiContentSize);
        return;
    }
    Write(other.m_pData, other.m_uiContentSize);
}

qByte* Buffer::ElementAt(qUnsignedInt32 uiIndex)
{
    // Grows to one and a half times the index, so that filling element by element does not resize
    // at each step: index 100 gives 150. For small indexes the second term wins: index 1 gives 2,
    // not 1.
    if (uiIndex >= m_uiBufSize)
        Resize(std::max(static_cast<qUnsignedInt32>(qUnsignedInt64(uiIndex) * 15 / 10), uiIndex + 1));
    // Touching an element makes it content, along with any bytes before it that were never set.
    if (uiIndex >= m_uiContentSize)
        m_uiContentSize = uiIndex + 1;
    VX_SYSTEMCHECK(uiIndex < m_uiBufSize);
    return m_pData + uiIndex;
}

bool Buffer::Read(void* pDestination, qUnsignedInt32 uiLength, qUnsignedInt32 uiPosition) const
{
    // The limit is the content size, not the capacity, and a read that passes it copies nothing.
    if (qUnsignedInt64(uiPosition) + uiLength > m_uiContentSize) {
        SystemError::Signal(SystemError::ReadPastContent);
        return false;
    }
    if (uiLength != 0)
        std::memcpy(pDestination, m_pData + uiPosition, uiLength);
    return true;
}

qUnsignedInt32 Buffer::GetCheckSumSize() { return s_uiCheckSumSize.load(std::memory_order_relaxed); }

void Buffer::SetCheckSumSize(qUnsignedInt32 uiSize)
{
    VX_SYSTEMCHECK(uiSize == 1 || uiSize == 4);
    if (uiSize == 1 || uiSize == 4)
        s_uiCheckSumSize.store(uiSize, std::memory_order_relaxed);
}

// The bytes 01 02 03 04 05 with key 0x10 give 0x10 + 0x04030201 + 0x05 = 0x04030216 at width 4. At
// width 1 they give 0x10 + 5 for the tail, plus 1 + 2 + 3 + 4 for the folded word, which is 0x1F.
qUnsignedInt32 Buffer::ComputeChecksum(qUnsignedInt32 uiLength, qUnsignedInt32 uiKey) const
{
    VX_SYSTEMCHECK_TEXT(m_pData != nullptr || uiLength == 0, "puiActualData!=NULL");
    if (m_pData == nullptr)
        uiLength = 0;
    uiLength = std::min(uiLength, m_uiBufSize);
    const bool bFourBytes = GetCheckSumSize() == 4;
    const qUnsignedInt32 uiWords = uiLength / 4;
    qUnsignedInt32 uiSum = bFourBytes ? uiKey : 0;
    for (qUnsignedInt32 i = 0; i < uiWords; ++i)
        uiSum += LittleEndianWord(m_pData + 4 * i);
    const qByte* pTail = m_pData + 4 * uiWords;
    const qUnsignedInt32 uiTail = uiLength % 4;
    if (bFourBytes) {
        qUnsignedInt32 uiTailValue = 0;
        for (qUnsignedInt32 i = 0; i < uiTail; ++i)
            uiTailValue |= qUnsignedInt32(pTail[i]) << (8 * i);
        return uiSum + uiTailValue;
    }
    qUnsignedInt32 uiResult = uiKey & 0xFF;
    for (qUnsignedInt32 i = 0; i < uiTail; ++i)
        uiResult += pTail[i];
    // This is not the same as adding up the bytes, because carries cross byte borders in the word
    // sum: the words 0xFF and 0x01 add to 0x100, which folds to 1, while their bytes would add to
    // 0 in eight bits.
    uiResult += (uiSum & 0xFF) + ((uiSum >> 8) & 0xFF) + ((uiSum >> 16) & 0xFF) + (uiSum >> 24);
    return uiResult & 0xFF;
}

void Buffer::AppendChecksum(qUnsignedInt32 uiKey)
{
    // Computed before the Write, which changes the content size. The low byte goes first, so at
    // width 1 the single byte written is the whole checksum.
    const qUnsignedInt32 uiChecksum = ComputeChecksum(m_uiContentSize, uiKey);
    const qByte bytes[4] = {qByte(uiChecksum), qByte(uiChecksum >> 8), qByte(uiChecksum >> 16), qByte(uiChecksum >> 24)};
    Write(bytes, GetCheckSumSize());
}

bool Buffer::CheckChecksum(qUnsignedInt32 uiExpected, qUnsignedInt32 uiKey) const
{
    const qUnsignedInt32 uiSize = GetCheckSumSize();
    if (m_uiContentSize < uiSize)
        return false;
    // The trailing checksum is left out of the sum, so this must run before RemoveChecksum.
    return uiExpected == ComputeChecksum(m_uiContentSize - uiSize, uiKey);
}

qUnsignedInt32 Buffer::GetTrailingChecksum() const
{
    const qUnsignedInt32 uiSize = GetCheckSumSize();
    // Too short to hold a checksum; 0 can also be a real one, but CheckChecksum returns false for
    // such a buffer.
    if (m_uiContentSize < uiSize)
        return 0;
    qUnsignedInt32 uiValue = 0;
    for (qUnsignedInt32 i = 0; i < uiSize; ++i)
        uiValue |= qUnsignedInt32(m_pData[m_uiContentSize - uiSize + i]) << (8 * i);
    return uiValue;
}

void Buffer::RemoveChecksum()
{
    const qUnsignedInt32 uiSize = GetCheckSumSize();
    VX_SYSTEMCHECK_TEXT(m_uiContentSize >= uiSize, "GetContentSize() >= GetCheckSumSize()");
    m_uiContentSize = m_uiContentSize >= uiSize ? m_uiContentSize - uiSize : 0;
}

void Buffer::SetFromHex(const qChar* szHex)
{
    const qUnsignedInt32 uiLength = szHex != nullptr ? static_cast<qUnsignedInt32>(std::strlen(szHex)) : 0;
    // An odd last digit is dropped: three digits give one byte.
    const qUnsignedInt32 uiBytes = uiLength / 2;
    m_uiContentSize = 0;
    Resize(uiBytes);
    if (uiBytes == 0)
        return;
    const qUnsignedInt32 uiDecoded = StringConversion::HexToBytes(szHex, m_pData, uiBytes);
    // Anything short of a full decode leaves the content empty, so half-converted text is never
    // taken for data.
    m_uiContentSize = uiDecoded == uiBytes ? uiBytes : 0;
}

String Buffer::ToHex() const
{
    String strHex;
    // Two digits for each byte and one place more, so 3 bytes reserve 7.
    strHex.Reserve(2 * m_uiContentSize + 1);
    if (m_uiContentSize != 0)
        StringConversion::BytesToHex(m_pData, m_uiContentSize, const_cast<qChar*>(strHex.CStr()), 2 * m_uiContentSize + 1);
    return strHex;
}

} // namespace Vexmar
