/*
 * Enciphers a message and appends a checksum of the ciphertext; the way back checks first and
 * deciphers second. One lock per object covers cipher and checksum, so a key change cannot fall
 * between the two steps of a message.
 */
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

KerberosEncryption::KerberosEncryption() = default;

bool KerberosEncryption::SetKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    // Tested before either part is touched: 7 or 65 bytes are refused, 8 and 64 pass.
    if (pKey == nullptr || uiLength < kMinimumKeyLength || uiLength > kMaximumKeyLength)
        return false;
    ScopedCS lock(m_cs);
    return m_oChecksum.SetKey(pKey, uiLength) && m_oCipher.SetKey(pKey, uiLength);
}

bool KerberosEncryption::SetKey(const ByteArray& oKey) { return SetKey(oKey.GetBytes().data(), oKey.GetLength()); }

bool KerberosEncryption::IsKeyed() const
{
    ScopedCS lock(m_cs);
    return m_oChecksum.IsReady();
}

bool KerberosEncryption::Encrypt(const Buffer& oIn, Buffer& oOut)
{
    ScopedCS lock(m_cs);
    if (!m_oChecksum.IsReady())
        return false;
    // Room for both parts: 20 bytes of plaintext need 36, the last 16 for the checksum.
    Buffer oCipherText(oIn.GetContentSize() + kChecksumLength);
    oCipherText.Write(oIn.GetData(), oIn.GetContentSize(), 0);
    if (m_oCipher.Encrypt(oCipherText) != 0 || !m_oChecksum.AppendChecksum(oCipherText))
        return false;
    oOut = oCipherText;
    return true;
}

bool KerberosEncryption::Decrypt(const Buffer& oIn, Buffer& oOut)
{
    ScopedCS lock(m_cs);
    // Exactly 16 bytes pass this test, as the checksum of an empty text.
    if (!m_oChecksum.IsReady() || oIn.GetContentSize() < kChecksumLength)
        return false;
    Buffer oCipherText(oIn);
    // The order matters: the checksum covers the ciphertext, and a mismatch stops before the
    // cipher runs.
    if (!m_oChecksum.CheckAndRemoveChecksum(oCipherText) || m_oCipher.Decrypt(oCipherText) != 0)
        return false;
    oOut = oCipherText;
    return true;
}

bool KerberosEncryption::Encrypt(const Buffer& oIn, Buffer& oOut, const ByteArray& oKey)
{
    KerberosEncryption oEncryption;
    return oEncryption.SetKey(oKey) && oEncryption.Encrypt(oIn, oOut);
}

bool KerberosEncryption::Decrypt(const Buffer& oIn, Buffer& oOut, const ByteArray& oKey)
{
    KerberosEncryption oEncryption;
    return oEncryption.SetKey(oKey) && oEncryption.Decrypt(oIn, oOut);
}

} // namespace Vexmar
