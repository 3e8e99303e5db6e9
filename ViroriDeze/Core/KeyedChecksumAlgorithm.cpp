#include "ViroriDeze/Core/KeyedChecksumAlgorithm.h"

namespace Vexmar {

KeyedChecksumAlgorithm::KeyedChecksumAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength)
    : m_uiMinimumKeyLength(uiMinimumKeyLength), m_uiMaximumKeyLength(uiMaximumKeyLength)
{
}

bool KeyedChecksumAlgorithm::IsReady() const
{
    return m_vKey.size() >= m_uiMinimumKeyLength && m_vKey.size() <= m_uiMaximumKeyLength;
}

bool KeyedChecksumAlgorithm::SetKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    if (uiLength < m_uiMinimumKeyLength || uiLength > m_uiMaximumKeyLength || (pKey == nullptr && uiLength != 0))
        return false;
    m_vKey.assign(pKey, pKey + uiLength);
    OnKeyChanged();
    return true;
}

} // namespace Vexmar
