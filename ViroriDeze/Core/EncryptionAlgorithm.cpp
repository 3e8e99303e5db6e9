#include "ViroriDeze/Core/EncryptionAlgorithm.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"

namespace Vexmar {

EncryptionAlgorithm::EncryptionAlgorithm(qInt32 iMinimumKeyLength, qInt32 iMaximumKeyLength)
    : m_iMinimumKeyLength(iMinimumKeyLength), m_iMaximumKeyLength(iMaximumKeyLength)
{
}

EncryptionAlgorithm::~EncryptionAlgorithm() = default;

qUnsignedInt32 EncryptionAlgorithm::Encrypt(Buffer& oBuffer)
{
    Buffer oTemporary(Buffer::kPoolBlockSize);
    const qUnsignedInt32 uiResult = Encrypt(static_cast<const Buffer&>(oBuffer), oTemporary);
    if (uiResult == 0)
        oBuffer = oTemporary;
    return uiResult;
}

qUnsignedInt32 EncryptionAlgorithm::Decrypt(Buffer& oBuffer)
{
    Buffer oTemporary(Buffer::kPoolBlockSize);
    const qUnsignedInt32 uiResult = Decrypt(static_cast<const Buffer&>(oBuffer), oTemporary);
    if (uiResult == 0)
        oBuffer = oTemporary;
    return uiResult;
}

bool EncryptionAlgorithm::SetKey(const ByteArray& oKey)
{
    return SetKey(oKey.GetBytes().data(), oKey.GetLength());
}

bool EncryptionAlgorithm::SetKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    if (qInt64(uiLength) < m_iMinimumKeyLength || qInt64(uiLength) > m_iMaximumKeyLength ||
        (pKey == nullptr && uiLength != 0))
        return false;
    m_vKey.assign(pKey, pKey + uiLength);
    OnKeyChanged();
    return true;
}

} // namespace Vexmar
