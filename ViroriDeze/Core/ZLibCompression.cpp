/*
 * Packs a buffer with zlib behind one leading byte that tells the reader how to unpack it. A byte
 * of 0 means the payload follows as it is; another value is the size ratio plus one, capped at
 * 255, from which DoDecompress works out the room it needs. DoCompress falls back to the stored
 * form when deflate is switched off, unavailable or of no gain. An object resets and reuses its
 * two streams, so calls on it must not overlap.
 */
#include "ViroriDeze/Core/ZLibCompression.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/MemoryManager.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>

namespace Vexmar {

namespace {

SystemSetting* s_pUseFlatCompression = nullptr;
std::atomic<bool> s_bTraceInflateResults{false};
constexpr int kInflateAttempts = 3;

void TraceInflateResult(int iResult)
{
    if (!s_bTraceInflateResults.load() || !TraceLog::Admits(TRACE_ALWAYS))
        return;
    const qChar* szName = nullptr;
    switch (iResult) {
    case Z_OK: szName = "Got Z_OK."; break;
    case Z_STREAM_END: szName = "Got Z_STREAM_END."; break;
    case Z_NEED_DICT: szName = "Got Z_NEED_DICT."; break;
    case Z_ERRNO: szName = "Got Z_ERRNO."; break;
    case Z_STREAM_ERROR: szName = "Got Z_STREAM_ERROR."; break;
    case Z_DATA_ERROR: szName = "Got Z_DATA_ERROR."; break;
    case Z_MEM_ERROR: szName = "Got Z_MEM_ERROR."; break;
    case Z_BUF_ERROR: szName = "Got Z_BUF_ERROR."; break;
    case Z_VERSION_ERROR: szName = "Got Z_VERSION_ERROR."; break;
    default: break;
    }
    if (szName != nullptr)
        TraceLog::GetInstance()->Printf("%s", szName);
    else
        TraceLog::GetInstance()->Printf("Got ZLib unknown error code = %d", iResult);
}

z_stream* NewStream()
{
    z_stream* pStream = qSpecialNew<z_stream>();
    // The allocator fields have to be in place before the constructor's init calls, which already
    // allocate through them.
    pStream->zalloc = &CompressionAlloc;
    pStream->zfree = &CompressionFree;
    pStream->opaque = nullptr;
    return pStream;
}

} // namespace

void ZLibCompression::StaticInitialize()
{
    // Joins the settings list only if that has been started; a later setting of the same name then
    // changes what UsesFlatCompression reads.
    if (s_pUseFlatCompression == nullptr)
        s_pUseFlatCompression = new SystemSetting("UseFlatCompression", 0);
}

void ZLibCompression::StaticTeardown()
{
    delete s_pUseFlatCompression;
    s_pUseFlatCompression = nullptr;
}

bool ZLibCompression::UsesFlatCompression()
{
    return s_pUseFlatCompression != nullptr && s_pUseFlatCompression->GetValue() != 0;
}

void ZLibCompression::SetTraceInflateResults(bool bOn) { s_bTraceInflateResults.store(bOn); }

ZLibCompression::ZLibCompression() : m_pInflate(NewStream()), m_pDeflate(NewStream())
{
    // A failed init only clears its flag: without inflate just stored data can be read, and
    // without deflate all input is stored.
    m_bInflateReady = inflateInit_(m_pInflate, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
    VX_SYSTEMCHECK_TEXT(m_bInflateReady, "inflateInit_(...) == 0");
    m_bDeflateReady = deflateInit_(m_pDeflate, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
    VX_SYSTEMCHECK_TEXT(m_bDeflateReady, "deflateInit_(...) == 0");
}

ZLibCompression::~ZLibCompression()
{
    if (m_bInflateReady)
        inflateEnd(m_pInflate);
    if (m_bDeflateReady)
        deflateEnd(m_pDeflate);
    qSpecialDelete(m_pInflate);
    qSpecialDelete(m_pDeflate);
}

void ZLibCompression::StoreFlat(const Buffer& oSource, Buffer& oDestination)
{
    const qUnsignedInt32 uiSize = oSource.GetContentSize();
    if (oDestination.GetSize() < qUnsignedInt64(uiSize) + 1)
        oDestination.Resize(uiSize + 1);
    oDestination.Clear();
    const qByte byStored = 0;
    oDestination.Write(&byStored, 1, 0);
    oDestination.Write(oSource.GetData(), uiSize, 1);
}

qUnsignedInt32 ZLibCompression::DoCompress(const Buffer& oSource, Buffer& oDestination)
{
    const qUnsignedInt32 uiSize = oSource.GetContentSize();
    if (UsesFlatCompression() || !m_bDeflateReady || uiSize == 0) {
        StoreFlat(oSource, oDestination);
        return 0;
    }
    const bool bReset = deflateReset(m_pDeflate) == Z_OK;
    VX_SYSTEMCHECK_TEXT(bReset, "deflateReset(...) == 0");
    // Slightly more than the payload, for data that does not shrink: 1000 bytes ask for about
    // 1013, and a smaller buffer is resized to 1014.
    const double dRoom = double(uiSize * 1.001f) + 12.0;
    if (double(oDestination.GetSize()) < dRoom)
        oDestination.Resize(static_cast<qUnsignedInt32>(dRoom) + 1);
    m_pDeflate->next_in = const_cast<Bytef*>(oSource.GetData());
    m_pDeflate->avail_in = uiSize;
    // Byte 0 is left free for the ratio, which is known only after deflate ends.
    m_pDeflate->next_out = oDestination.GetData() + 1;
    m_pDeflate->avail_out = oDestination.GetSize() - 1;
    const int iResult = deflate(m_pDeflate, Z_FINISH);
    // Output that did not fit in the room is no smaller than the payload: it is stored instead.
    VX_SYSTEMCHECK_TEXT(iResult == Z_STREAM_END || iResult == Z_OK || iResult == Z_BUF_ERROR, "deflate(...) == Z_STREAM_END");
    const uLong ulCompressed = m_pDeflate->total_out;
    if (bReset && iResult == Z_STREAM_END && ulCompressed < uiSize) {
        // 1000 bytes packed into 300 give 4.33, written as 4; the reader then asks for 4 * 301 =
        // 1204 bytes. As the packed size is below the payload size, the byte is at least 2 and
        // cannot be taken for the stored marker.
        const double dRatio = double(uiSize) / double(ulCompressed) + 1.0;
        oDestination.SetContentSize(static_cast<qUnsignedInt32>(ulCompressed) + 1);
        oDestination.GetData()[0] = static_cast<qByte>(std::min(255.0, dRatio));
        return 0;
    }
    StoreFlat(oSource, oDestination);
    return 0;
}

qUnsignedInt32 ZLibCompression::DoDecompress(const Buffer& oSource, Buffer& oDestination)
{
    const qUnsignedInt32 uiSize = oSource.GetContentSize();
    oDestination.Clear();
    // Even an empty payload is stored with its marker, so a source with no bytes at all is an
    // error.
    if (uiSize == 0)
        return 1;
    const qByte byRatio = oSource.GetData()[0];
    if (byRatio == 0) {
        oDestination.Write(oSource.GetData() + 1, uiSize - 1, 0);
        return 0;
    }
    if (!m_bInflateReady)
        return 1;
    const qUnsignedInt64 ui64Wanted = qUnsignedInt64(byRatio) * uiSize;
    // The product is formed in 64 bits and held to 31, so a large source cannot make the size
    // wrap.
    if (ui64Wanted > 0x7FFFFFFFu)
        return 1;
    if (oDestination.GetSize() < ui64Wanted)
        oDestination.Resize(static_cast<qUnsignedInt32>(ui64Wanted));
    int iResult = Z_OK;
    // The first guess can fall short when the ratio was capped. If 100000 bytes were packed into
    // 120, the byte is 255 and the room asked for is 255 * 121 = 30855; two doublings give 123420,
    // enough for the third attempt. Each attempt starts over from the first byte.
    for (int iAttempt = 1;; ++iAttempt) {
        const bool bReset = inflateReset(m_pInflate) == Z_OK;
        VX_SYSTEMCHECK_TEXT(bReset, "inflateReset(...) == 0");
        if (!bReset)
            return 1;
        m_pInflate->next_in = const_cast<Bytef*>(oSource.GetData() + 1);
        m_pInflate->avail_in = uiSize - 1;
        m_pInflate->next_out = oDestination.GetData();
        m_pInflate->avail_out = oDestination.GetSize();
        iResult = inflate(m_pInflate, Z_SYNC_FLUSH);
        TraceInflateResult(iResult);
        // Output that exactly fills the buffer and is complete gives Z_STREAM_END, so it is no
        // reason to grow.
        const bool bOutputFull = m_pInflate->avail_out == 0 && iResult == Z_OK;
        if (!bOutputFull)
            break;
        if (iAttempt == kInflateAttempts || oDestination.GetSize() > 0x3FFFFFFFu)
            return 1;
        oDestination.Resize(oDestination.GetSize() * 2);
    }
    // Data that is cut short or damaged ends here, before a content size is set.
    if (iResult != Z_STREAM_END)
        return 1;
    oDestination.SetContentSize(static_cast<qUnsignedInt32>(m_pInflate->total_out));
    return 0;
}

} // namespace Vexmar
