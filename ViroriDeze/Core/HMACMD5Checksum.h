#pragma once

#include "ViroriDeze/Core/KeyedChecksumAlgorithm.h"

namespace Vexmar {

// HMAC (RFC 2104) over MD5 with a key of 8 to 64 bytes, 16 bytes.
class HMACMD5Checksum : public KeyedChecksumAlgorithm {
public:
    static constexpr qUnsignedInt32 kBlockSize = 64;

    HMACMD5Checksum();

    void ComputeChecksum(const Buffer& oSource, Buffer& oChecksum) override;
    qByte GetChecksumLength() const override { return 16; }

protected:
    void OnKeyChanged() override;

private:
    qByte m_abyInnerPad[kBlockSize + 1] = {};
    qByte m_abyOuterPad[kBlockSize + 1] = {};
};

} // namespace Vexmar
