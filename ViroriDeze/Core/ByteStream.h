#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>

namespace Vexmar {

class Buffer;

// Appends raw bytes at the end of a buffer's content and extracts them from a read position, in
// the host's byte order. An extraction past the content delivers what is left, sets the error
// flag (which stays set) and answers false; the first five underruns of a stream are logged, then
// every 500th.
class ByteStream {
public:
    using ProfilingHook = void (*)(const qChar* szLabel);

    // Over a fresh buffer of capacity 1024.
    ByteStream();
    // Over an existing buffer, taking a reference.
    explicit ByteStream(Buffer* pBuffer);
    virtual ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    virtual bool CanExtract(qUnsignedInt32 uiNbBytes);

    bool Append(const void* pSource, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount);
    bool AppendByte(qByte byValue) { return Append(&byValue, 1, 1); }
    bool AppendUInt16(qUnsignedInt16 uiValue) { return Append(&uiValue, 2, 1); }
    bool AppendUInt32(qUnsignedInt32 uiValue) { return Append(&uiValue, 4, 1); }
    bool AppendBool(bool bValue) { return AppendByte(bValue ? 1 : 0); }
    bool AppendBuffer(const Buffer& oBuffer);

    bool Extract(void* pDestination, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount);
    // These write their destination only when the extraction succeeds.
    bool ExtractUInt64(qUnsignedInt64& ui64Value);
    // The caller tests the error flag.
    ByteStream& ExtractBool(bool& bValue);

    // False when the position lies beyond the content.
    bool Seek(qUnsignedInt32 uiPosition);
    // Drops the stream's reference to its buffer.
    void Release();

    Buffer* GetBuffer() const { return m_pBuffer; }
    qUnsignedInt32 GetReadPosition() const { return m_uiReadPosition; }
    bool HasError() const { return m_bError; }
    qUnsignedInt32 GetErrorCount() const { return m_uiErrorCount.load(); }

    // Called with "ByteStream_Append" or "ByteStream_Extract" before and after each operation;
    // both do nothing until set. Null restores the empty hook.
    static void SetProfilingHooks(ProfilingHook pBefore, ProfilingHook pAfter);

private:
    bool m_bError = false;
    Buffer* m_pBuffer;
    qUnsignedInt32 m_uiReadPosition = 0;
    std::atomic<qUnsignedInt32> m_uiErrorCount{0};
};

} // namespace Vexmar
