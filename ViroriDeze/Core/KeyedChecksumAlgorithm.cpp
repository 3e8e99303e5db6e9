/*
 * Keeps a checksum's key within its length bounds and tells the derived class through OnKeyChanged
 * once a new key is stored; a refused key triggers no call.
 */
#include "ViroriDeze/Core/KeyedChecksumAlgorithm.h"

namespace Vexmar {

KeyedChecksumAlgorithm::KeyedChecksumAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength)
    : m_oKey(uiMinimumKeyLength, uiMaximumKeyLength)
{
}

bool KeyedChecksumAlgorithm::IsReady() const
{
    return m_oKey.Accepts(static_cast<qUnsignedInt32>(m_oKey.GetBytes().size()));
}

bool KeyedChecksumAlgorithm::SetKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    if (!m_oKey.Set(pKey, uiLength))
        return false;
    OnKeyChanged();
    return true;
}

} // namespace Vexmar
