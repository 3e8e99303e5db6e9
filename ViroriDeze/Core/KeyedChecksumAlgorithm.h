#pragma once

#include "ViroriDeze/Core/BoundedKey.h"
#include "ViroriDeze/Core/ChecksumAlgorithm.h"

namespace Vexmar {

// A checksum that needs a key of a bounded length before it can compute.
class KeyedChecksumAlgorithm : public ChecksumAlgorithm {
public:
    using Key = BoundedKey::Bytes;

    KeyedChecksumAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength);

    bool IsReady() const override;
    // False, keeping the previous key, when the length is outside the bounds.
    bool SetKey(const qByte* pKey, qUnsignedInt32 uiLength);
    const Key& GetKey() const { return m_oKey.GetBytes(); }

protected:
    virtual void OnKeyChanged() {}

private:
    BoundedKey m_oKey;
};

} // namespace Vexmar
