#pragma once

#include "ViroriDeze/Core/ChecksumAlgorithm.h"

namespace Vexmar {

// The MD5 digest of the content, 16 bytes.
class MD5Checksum : public ChecksumAlgorithm {
public:
    void ComputeChecksum(const Buffer& oSource, Buffer& oChecksum) override;
    qByte GetChecksumLength() const override { return 16; }
};

} // namespace Vexmar
