#pragma once

#include "ViroriDeze/Core/ChecksumAlgorithm.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"

#include <vector>

namespace Vexmar {

// A checksum that needs a key of a bounded length before it can compute.
class KeyedChecksumAlgorithm : public ChecksumAlgorithm {
public:
    using Key = std::vector<qByte, MemAllocator<qByte>>;

    KeyedChecksumAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength);

    bool IsReady() const override;
    // False, keeping the previous key, when the length is outside the bounds.
    bool SetKey(const qByte* pKey, qUnsignedInt32 uiLength);
    const Key& GetKey() const { return m_vKey; }

protected:
    virtual void OnKeyChanged() {}

private:
    Key m_vKey;
    qUnsignedInt32 m_uiMinimumKeyLength;
    qUnsignedInt32 m_uiMaximumKeyLength;
};

} // namespace Vexmar
