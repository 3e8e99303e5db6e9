#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <vector>

namespace Vexmar {

// Key bytes whose length must lie within a minimum and a maximum; empty until a key is set.
class BoundedKey {
public:
    using Bytes = std::vector<qByte, MemAllocator<qByte>>;

    BoundedKey(qUnsignedInt32 uiMinimumLength, qUnsignedInt32 uiMaximumLength)
        : m_uiMinimumLength(uiMinimumLength), m_uiMaximumLength(uiMaximumLength)
    {
    }

    bool Accepts(qUnsignedInt32 uiLength) const { return uiLength >= m_uiMinimumLength && uiLength <= m_uiMaximumLength; }
    // False, keeping the previous key, when the length is outside the bounds.
    bool Set(const qByte* pKey, qUnsignedInt32 uiLength)
    {
        if (!Accepts(uiLength) || (pKey == nullptr && uiLength != 0))
            return false;
        m_vBytes.assign(pKey, pKey + uiLength);
        return true;
    }
    const Bytes& GetBytes() const { return m_vBytes; }

private:
    Bytes m_vBytes;
    qUnsignedInt32 m_uiMinimumLength;
    qUnsignedInt32 m_uiMaximumLength;
};

} // namespace Vexmar
