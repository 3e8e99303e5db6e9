/*
 * Keeps a text as the hex form of its encrypted bytes. StoreText adds a checksum before
 * encrypting, and LoadText undoes the steps in reverse order, so the checksum can show that
 * decryption did not give back the stored bytes. Neither reports an error: a failed store writes
 * nothing, a failed load leaves the result empty.
 */
#include "ViroriDeze/Core/EncryptedTextStore.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ChecksumAlgorithm.h"
#include "ViroriDeze/Core/EncryptionAlgorithm.h"

#include <cstring>

namespace Vexmar {

void EncryptedTextStore::StoreText(const qChar* szText)
{
    // An empty text is not written, so it does not replace a text stored earlier.
    if (szText == nullptr || szText[0] == 0 || m_pAlgorithm == nullptr)
        return;
    Buffer oPlain;
    ChecksumAlgorithm::TextToBuffer(szText, oPlain);
    oPlain.AppendChecksum(0);
    Buffer oCipher(Buffer::kPoolBlockSize);
    if (m_pAlgorithm->Encrypt(oPlain, oCipher) != 0)
        return;
    WriteStoredText(oCipher.ToHex());
}

void EncryptedTextStore::LoadText(String& strText)
{
    strText = "";
    String strStored;
    ReadStoredText(strStored);
    if (strStored.IsNull() || strStored.GetLength() == 0 || m_pAlgorithm == nullptr)
        return;
    Buffer oCipher;
    oCipher.SetFromHex(strStored.CStr());
    Buffer oPlain(Buffer::kPoolBlockSize);
    if (m_pAlgorithm->Decrypt(oCipher, oPlain) != 0)
        return;
    if (!oPlain.CheckChecksum(oPlain.GetTrailingChecksum(), 0))
        return;
    oPlain.RemoveChecksum();
    const qUnsignedInt32 uiSize = oPlain.GetContentSize();
    const qByte* pData = oPlain.GetData();
    // The text ends at the first zero byte, if there is one: the bytes 'a' 'b' 0 'x' load as "ab".
    const void* pZero = uiSize != 0 ? std::memchr(pData, 0, uiSize) : nullptr;
    const qUnsignedInt32 uiLength = pZero != nullptr ? static_cast<qUnsignedInt32>(static_cast<const qByte*>(pZero) - pData) : uiSize;
    String strResult;
    strResult.Reserve(uiLength + 1);
    qChar* pOut = const_cast<qChar*>(strResult.CStr());
    if (uiLength != 0)
        std::memcpy(pOut, pData, uiLength);
    pOut[uiLength] = 0;
    strText = strResult;
}

} // namespace Vexmar
