#pragma once

#include "ViroriDeze/Core/CompressionAlgorithm.h"

struct z_stream_s;

namespace Vexmar {

class SystemSetting;

// zlib payloads behind a one-byte expansion ratio: 0 for a payload stored as is, else
// min(255, truncate(s / c + 1)) for s bytes compressed to c. The two zlib streams live as long as
// the object and are reset before every use.
class ZLibCompression : public CompressionAlgorithm {
public:
    ZLibCompression();
    ~ZLibCompression() override;

    // The setting "UseFlatCompression" (0: compress), made by the SDK's start-up.
    static void StaticInitialize();
    static void StaticTeardown();
    static bool UsesFlatCompression();

    // Traces the result of every inflate when on (off initially).
    static void SetTraceInflateResults(bool bOn);

protected:
    qUnsignedInt32 DoCompress(const Buffer& oSource, Buffer& oDestination) override;
    qUnsignedInt32 DoDecompress(const Buffer& oSource, Buffer& oDestination) override;

private:
    void StoreFlat(const Buffer& oSource, Buffer& oDestination);

    z_stream_s* m_pInflate;
    z_stream_s* m_pDeflate;
    bool m_bInflateReady = false;
    bool m_bDeflateReady = false;
};

} // namespace Vexmar
