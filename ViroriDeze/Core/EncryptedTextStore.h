#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class EncryptionAlgorithm;

// One text kept enciphered, with a one-byte packet checksum, as upper-case hexadecimal in a
// storage the derived class provides. The algorithm stays its user's.
class EncryptedTextStore {
public:
    explicit EncryptedTextStore(EncryptionAlgorithm* pAlgorithm) : m_pAlgorithm(pAlgorithm) {}
    virtual ~EncryptedTextStore() = default;
    EncryptedTextStore(const EncryptedTextStore&) = delete;
    EncryptedTextStore& operator=(const EncryptedTextStore&) = delete;

    // A null or empty text stores nothing.
    void StoreText(const qChar* szText);
    // The empty text when nothing is stored or the stored text does not decipher to a text
    // with a matching checksum.
    void LoadText(String& strText);

protected:
    virtual void ReadStoredText(String& strStored) = 0;
    virtual void WriteStoredText(const String& strStored) = 0;

private:
    EncryptionAlgorithm* m_pAlgorithm;
};

} // namespace Vexmar
