#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <cstddef>

namespace Vexmar {

class FixedSizeMemoryPool;

// A reference-counted byte array with a capacity and a content size. Storage of 1 to 1024 bytes
// is one block of the 1024-byte pool, larger storage one heap block of exactly the capacity.
// Buffer objects made with new come from the buffer-object pool while the pools exist.
class Buffer : public RefCountedObject {
public:
    static constexpr qUnsignedInt32 kPoolBlockSize = 1024;

    explicit Buffer(qUnsignedInt32 uiCapacity = 0);
    // Same capacity, own storage, a copy of the content; a count of its own.
    Buffer(const Buffer& other);
    // The other's content, the capacity grown to hold it when smaller.
    Buffer& operator=(const Buffer& other);
    ~Buffer() override;

    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);

    // Clamped to the capacity (after a failed check and a trace) when it ever lies above it.
    qUnsignedInt32 GetContentSize();
    qUnsignedInt32 GetContentSize() const { return m_uiContentSize; }
    void SetContentSize(qUnsignedInt32 uiContentSize);
    void Clear() { m_uiContentSize = 0; }
    qUnsignedInt32 GetSize() const { return m_uiBufSize; }
    qByte* GetData() { return m_pData; }
    const qByte* GetData() const { return m_pData; }

    // New storage of the capacity with the bytes that fit; the content size drops to it if above.
    void Resize(qUnsignedInt32 uiCapacity);
    // Copies the bytes at the position (kAtEnd: after the content); the capacity doubles until
    // the content fits. Bytes between the old content and the position are left as they are.
    static constexpr qUnsignedInt32 kAtEnd = 0xFFFFFFFFu;
    bool Write(const void* pSource, qUnsignedInt32 uiLength, qUnsignedInt32 uiPosition = kAtEnd);
    void Append(const Buffer& other);
    // The byte at the index, growing the capacity (to index * 1.5, at least index + 1) and the
    // content size (to index + 1) to reach it.
    qByte* ElementAt(qUnsignedInt32 uiIndex);
    // False, with the system error 0xE0000019, when the range is not inside the content.
    bool Read(void* pDestination, qUnsignedInt32 uiLength, qUnsignedInt32 uiPosition) const;

    // The keyed packet checksum of the first bytes: one byte or four bytes wide by the
    // process-wide checksum size.
    qUnsignedInt32 ComputeChecksum(qUnsignedInt32 uiLength, qUnsignedInt32 uiKey) const;
    void AppendChecksum(qUnsignedInt32 uiKey);
    // False when the content is shorter than a checksum; else whether the expected value is the
    // checksum of the content before its trailing checksum bytes.
    bool CheckChecksum(qUnsignedInt32 uiExpected, qUnsignedInt32 uiKey) const;
    // The trailing checksum bytes as a little-endian value, 0 when the content is shorter.
    qUnsignedInt32 GetTrailingChecksum() const;
    void RemoveChecksum();

    // 1 (the default) or 4; other values are refused with a failed check.
    static qUnsignedInt32 GetCheckSumSize();
    static void SetCheckSumSize(qUnsignedInt32 uiSize);

    // The bytes of hexadecimal text, one per pair of digits (an odd last digit is ignored). Text
    // holding anything but hexadecimal digits gives an empty buffer.
    void SetFromHex(const qChar* szHex);
    // Two upper-case digits per content byte.
    String ToHex() const;

    // The 1024-byte storage pool and the buffer-object pool, made by the SDK's start-up.
    static void StartUpPools();
    static void ShutDownPools();
    static FixedSizeMemoryPool* GetStoragePool();
    static FixedSizeMemoryPool* GetObjectPool();

private:
    void Obtain(qUnsignedInt32 uiCapacity);
    void ReleaseStorage();
    // Grows by doubling (from 1) until the capacity holds the size.
    void GrowToHold(qUnsignedInt32 uiSize);

    qByte* m_pData = nullptr;
    qUnsignedInt32 m_uiContentSize = 0;
    qUnsignedInt32 m_uiBufSize = 0;
    bool m_bPooledStorage = false;
};

} // namespace Vexmar
