#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class Buffer;

// A payload compression: one compression or decompression at a time per object, timed and
// counted. Results are 0 for success.
class CompressionAlgorithm : public RootObject {
public:
    CompressionAlgorithm();
    virtual ~CompressionAlgorithm();
    CompressionAlgorithm(const CompressionAlgorithm&) = delete;
    CompressionAlgorithm& operator=(const CompressionAlgorithm&) = delete;

    qUnsignedInt32 Compress(const Buffer& oSource, Buffer& oDestination);
    // Replaces the buffer's content by the decompressed one (also on failure).
    qUnsignedInt32 Decompress(Buffer& oBuffer);

    qUnsignedInt32 GetBytesIn() const { return m_uiBytesIn; }
    qUnsignedInt32 GetBytesOut() const { return m_uiBytesOut; }
    const ProfilingUnit& GetCompressionProfile() const { return m_puCompression; }
    const ProfilingUnit& GetDecompressionProfile() const { return m_puDecompression; }

protected:
    virtual qUnsignedInt32 DoCompress(const Buffer& oSource, Buffer& oDestination) = 0;
    virtual qUnsignedInt32 DoDecompress(const Buffer& oSource, Buffer& oDestination) = 0;

private:
    qUnsignedInt32 m_uiBytesIn = 0;
    qUnsignedInt32 m_uiBytesOut = 0;
    CriticalSection m_cs;
    ProfilingUnit m_puCompression;
    ProfilingUnit m_puDecompression;
};

} // namespace Vexmar
