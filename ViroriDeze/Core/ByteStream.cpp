/*
 * Moves raw bytes into and out of one reference-counted Buffer. Appends go after the buffer's
 * content while extracts advance a separate read position. The typed extracts go through Extract,
 * which asks CanExtract first and then reads what it may. After Release the stream has no buffer:
 * extracts find no content and Seek answers false.
 */
#include "ViroriDeze/Core/ByteStream.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

void NoHook(const qChar*) {}

// Neither slot ever holds null, so HookScope calls them without a test; SetProfilingHooks stores
// NoHook in place of null.
std::atomic<ByteStream::ProfilingHook> s_pBeforeHook{&NoHook};
std::atomic<ByteStream::ProfilingHook> s_pAfterHook{&NoHook};

constexpr const qChar* kAppendLabel = "ByteStream_Append";
constexpr const qChar* kExtractLabel = "ByteStream_Extract";

// Runs the profiling hooks around one operation.
class HookScope {
public:
    explicit HookScope(const qChar* szLabel) : m_szLabel(szLabel) { s_pBeforeHook.load()(m_szLabel); }
    ~HookScope() { s_pAfterHook.load()(m_szLabel); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    const qChar* m_szLabel;
};

} // namespace

void ByteStream::SetProfilingHooks(ProfilingHook pBefore, ProfilingHook pAfter)
{
    s_pBeforeHook.store(pBefore != nullptr ? pBefore : &NoHook);
    s_pAfterHook.store(pAfter != nullptr ? pAfter : &NoHook);
}

// No AddRef here, unlike the constructor below: the one Release at the end pairs with the creation
// itself.
ByteStream::ByteStream() : m_pBuffer(new Buffer(Buffer::kPoolBlockSize)) {}

ByteStream::ByteStream(Buffer* pBuffer) : m_pBuffer(pBuffer)
{
    VX_SYSTEMCHECK_TEXT(pBuffer != nullptr, "pBuffer != NULL");
    if (m_pBuffer != nullptr)
        m_pBuffer->AddRef();
}

ByteStream::~ByteStream()
{
    // An explicit Release may already have cleared the pointer, and a second one would fail the
    // check in there.
    if (m_pBuffer != nullptr)
        Release();
}

void ByteStream::Release()
{
    VX_SYSTEMCHECK_TEXT(m_pBuffer != nullptr, "m_pBuffer != NULL");
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
}

// More than a query: a failed test raises the error count and sets the error flag, also when
// called directly.
bool ByteStream::CanExtract(qUnsignedInt32 uiNbBytes)
{
    const qUnsignedInt32 uiContent = m_pBuffer != nullptr ? m_pBuffer->GetContentSize() : 0;
    // Comparing the position first keeps the subtraction from wrapping. With content 10 and
    // position 8, 2 bytes fit and 3 do not.
    if (m_uiReadPosition <= uiContent && uiContent - m_uiReadPosition >= uiNbBytes)
        return true;
    const qUnsignedInt32 uiCount = m_uiErrorCount.fetch_add(1) + 1;
    m_bError = true;
    if (uiCount > 5 && uiCount % 500 != 0)
        return false;
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error,
                                        "ByteStream limit is exceeded by request of %u bytes. Length:%u Position: %u Error count = %u",
                                        uiNbBytes, uiContent, m_uiReadPosition, uiCount);
    return false;
}

bool ByteStream::Append(const void* pSource, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount)
{
    const HookScope hooks(kAppendLabel);
    // Multiplied in 64 bits: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32 bits and pass
    // for an empty append.
    const qUnsignedInt64 ui64Bytes = qUnsignedInt64(uiElementSize) * uiCount;
    VX_SYSTEMCHECK_TEXT(m_pBuffer != nullptr, "m_pBuffer != NULL");
    if (ui64Bytes == 0 || m_pBuffer == nullptr)
        return true;
    VX_SYSTEMCHECK(ui64Bytes <= 0xFFFFFFFFu);
    if (ui64Bytes > 0xFFFFFFFFu)
        return false;
    return m_pBuffer->Write(pSource, static_cast<qUnsignedInt32>(ui64Bytes));
}

bool ByteStream::AppendBuffer(const Buffer& oBuffer)
{
    return Append(oBuffer.GetData(), 1, oBuffer.GetContentSize());
}

bool ByteStream::Extract(void* pDestination, qUnsignedInt32 uiElementSize, qUnsignedInt32 uiCount)
{
    const HookScope hooks(kExtractLabel);
    const qUnsignedInt64 ui64Bytes = qUnsignedInt64(uiElementSize) * uiCount;
    qUnsignedInt32 uiBytes = ui64Bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<qUnsignedInt32>(ui64Bytes);
    bool bResult = true;
    if (!CanExtract(uiBytes)) {
        const qUnsignedInt32 uiContent = m_pBuffer != nullptr ? m_pBuffer->GetContentSize() : 0;
        // With content 10, position 8 and a request for 4, the 2 bytes left are delivered, the
        // position moves to 10 and the answer is false.
        uiBytes = uiContent > m_uiReadPosition ? uiContent - m_uiReadPosition : 0;
        bResult = false;
    }
    // Without a buffer the size is 0 by now, so the null pointer is not followed.
    if (uiBytes > 0 && m_pBuffer->Read(pDestination, uiBytes, m_uiReadPosition))
        m_uiReadPosition += uiBytes;
    return bResult;
}

bool ByteStream::ExtractUInt64(qUnsignedInt64& ui64Value)
{
    // A short read lands in this local and leaves the caller's value alone, though the read
    // position still moves past the bytes taken.
    qUnsignedInt64 ui64Read = 0;
    if (!Extract(&ui64Read, 8, 1))
        return false;
    ui64Value = ui64Read;
    return true;
}

ByteStream& ByteStream::ExtractBool(bool& bValue)
{
    qByte byRead = 0;
    if (Extract(&byRead, 1, 1))
        bValue = byRead != 0;
    return *this;
}

bool ByteStream::Seek(qUnsignedInt32 uiPosition)
{
    // The end of the content is itself a valid position.
    if (m_pBuffer == nullptr || uiPosition > m_pBuffer->GetContentSize())
        return false;
    m_uiReadPosition = uiPosition;
    return true;
}

} // namespace Vexmar
