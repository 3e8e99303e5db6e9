/*
 * Wraps the derived class's DoCompress and DoDecompress with a lock, a timing sample and, for
 * compression only, byte totals. The lock is held for the whole operation, so the two directions
 * also exclude each other on one object.
 */
#include "ViroriDeze/Core/CompressionAlgorithm.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kProfileDumpPeriodMs = 0;
}

CompressionAlgorithm::CompressionAlgorithm()
    : m_puCompression("Compression", kProfileDumpPeriodMs, "usec"),
      m_puDecompression("Decompression", kProfileDumpPeriodMs, "usec")
{
}

CompressionAlgorithm::~CompressionAlgorithm() = default;

qUnsignedInt32 CompressionAlgorithm::Compress(const Buffer& oSource, Buffer& oDestination)
{
    ScopedCS lock(m_cs);
    ProfilingTimer timer;
    const qUnsignedInt32 uiResult = DoCompress(oSource, oDestination);
    m_puCompression.AddSample(timer.Elapsed());
    // Added whatever the result code; the totals are 32-bit and wrap.
    m_uiBytesIn += oSource.GetContentSize();
    m_uiBytesOut += oDestination.GetContentSize();
    return uiResult;
}

qUnsignedInt32 CompressionAlgorithm::Decompress(Buffer& oBuffer)
{
    ScopedCS lock(m_cs);
    ProfilingTimer timer;
    // Decompression reads oBuffer while it writes, so the output needs a buffer of its own.
    Buffer oTemporary(Buffer::kPoolBlockSize);
    const qUnsignedInt32 uiResult = DoDecompress(oBuffer, oTemporary);
    m_puDecompression.AddSample(timer.Elapsed());
    oBuffer = oTemporary;
    return uiResult;
}

} // namespace Vexmar
