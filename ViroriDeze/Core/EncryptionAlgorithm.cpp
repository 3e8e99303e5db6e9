/*
 * Supplies key storage and the in-place calls for payload ciphers, so that a derived class has to
 * provide just the two-buffer Encrypt and Decrypt, and GetErrorText.
 */
#include "ViroriDeze/Core/EncryptionAlgorithm.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"

namespace Vexmar {

EncryptionAlgorithm::EncryptionAlgorithm(qUnsignedInt32 uiMinimumKeyLength, qUnsignedInt32 uiMaximumKeyLength)
    : m_oKey(uiMinimumKeyLength, uiMaximumKeyLength)
{
}

EncryptionAlgorithm::~EncryptionAlgorithm() = default;

qUnsignedInt32 EncryptionAlgorithm::InPlace(Buffer& oBuffer, TwoBufferForm pForm)
{
    Buffer oTemporary(Buffer::kPoolBlockSize);
    const qUnsignedInt32 uiResult = (this->*pForm)(oBuffer, oTemporary);
    // A non-zero result leaves oBuffer as it was, since the cipher wrote only to the temporary.
    if (uiResult == 0)
        oBuffer = oTemporary;
    return uiResult;
}

qUnsignedInt32 EncryptionAlgorithm::Encrypt(Buffer& oBuffer)
{
    // The cast selects the two-buffer overload; the call through the member pointer still
    // dispatches virtually to the derived cipher.
    return InPlace(oBuffer, static_cast<TwoBufferForm>(&EncryptionAlgorithm::Encrypt));
}

qUnsignedInt32 EncryptionAlgorithm::Decrypt(Buffer& oBuffer)
{
    return InPlace(oBuffer, static_cast<TwoBufferForm>(&EncryptionAlgorithm::Decrypt));
}

bool EncryptionAlgorithm::SetKey(const ByteArray& oKey)
{
    return SetKey(oKey.GetBytes().data(), oKey.GetLength());
}

bool EncryptionAlgorithm::SetKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    if (!m_oKey.Set(pKey, uiLength))
        return false;
    // Runs after the new bytes are stored, so an override can read them through GetKey; a rejected
    // key does not get here.
    OnKeyChanged();
    return true;
}

} // namespace Vexmar
