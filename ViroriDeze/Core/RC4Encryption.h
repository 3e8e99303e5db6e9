#pragma once

#include "ViroriDeze/Core/EncryptionAlgorithm.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"

namespace Vexmar {

// RC4 whose key stream restarts for every payload: encrypting and decrypting are the same
// transform, and payloads can be deciphered in any order. Keys are 5 to 64 bytes. A new object
// takes the process-wide default key; without one configured, transforms fail a check and
// deliver nothing rather than plain text.
class RC4Encryption : public EncryptionAlgorithm {
public:
    static constexpr qUnsignedInt32 kDefaultKeyLength = 5;

    RC4Encryption();

    qUnsignedInt32 Encrypt(Buffer& oBuffer) override;
    qUnsignedInt32 Encrypt(const Buffer& oSource, Buffer& oDestination) override;
    qUnsignedInt32 Decrypt(Buffer& oBuffer) override;
    qUnsignedInt32 Decrypt(const Buffer& oSource, Buffer& oDestination) override;
    // "Encryption Error" when the size is above 16.
    bool GetErrorText(qChar* szBuffer, qUnsignedInt32 uiSize) override;

    // The default key every peer of this build agrees on: configuration the host sets before the
    // SDK starts. False, keeping the previous value, unless it is exactly 5 bytes.
    static bool SetDefaultKey(const qByte* pKey, qUnsignedInt32 uiLength);
    // From 10 hexadecimal digits.
    static bool SetDefaultKeyHex(const qChar* szHex);
    static void ClearDefaultKey();
    static bool HasDefaultKey();

protected:
    void OnKeyChanged() override;

private:
    qUnsignedInt32 Transform(Buffer& oBuffer);

    qByte m_abyScheduledState[256] = {};
    qByte m_abyState[256] = {};
    qByte m_byI = 0;
    qByte m_byJ = 0;
    CriticalSection m_cs;
};

} // namespace Vexmar
