#pragma once

#include "ViroriDeze/Core/HMACMD5Checksum.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"

namespace Vexmar {

class Buffer;
class ByteArray;

// The message cipher of the ticket authentication: RC4 for secrecy, then the HMAC-MD5 of the
// ciphertext for integrity, both under one key. A message is RC4(key, plaintext) followed by its
// 16-byte checksum; each message is enciphered on its own, so the same plaintext always gives the
// same bytes under one key.
class KerberosEncryption {
public:
    static constexpr qUnsignedInt32 kChecksumLength = 16;
    // The checksum's bounds, stricter than the cipher's.
    static constexpr qUnsignedInt32 kMinimumKeyLength = 8;
    static constexpr qUnsignedInt32 kMaximumKeyLength = 64;

    KerberosEncryption();
    KerberosEncryption(const KerberosEncryption&) = delete;
    KerberosEncryption& operator=(const KerberosEncryption&) = delete;

    // Keys the cipher and the checksum together; false, keeping the previous key, for a key of
    // fewer than 8 or more than 64 bytes.
    bool SetKey(const qByte* pKey, qUnsignedInt32 uiLength);
    bool SetKey(const ByteArray& oKey);
    bool IsKeyed() const;

    // False without a key.
    bool Encrypt(const Buffer& oIn, Buffer& oOut);
    // False, leaving the output alone, without a key, for fewer than 16 bytes or for a checksum
    // that does not match.
    bool Decrypt(const Buffer& oIn, Buffer& oOut);

    // The same with a fresh object keyed by the key; false when the key is refused.
    static bool Encrypt(const Buffer& oIn, Buffer& oOut, const ByteArray& oKey);
    static bool Decrypt(const Buffer& oIn, Buffer& oOut, const ByteArray& oKey);

private:
    RC4Encryption m_oCipher;
    HMACMD5Checksum m_oChecksum;
    mutable CriticalSection m_cs;
};

} // namespace Vexmar
