/*
 * Computes a keyed MD5 checksum in two passes. OnKeyChanged turns the key into an inner and an
 * outer pad once, and ComputeChecksum reuses both for each message, so the key has to be set
 * first.
 */
#include "ViroriDeze/Core/HMACMD5Checksum.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/MD5.h"

#include <cstring>

namespace Vexmar {

HMACMD5Checksum::HMACMD5Checksum() : KeyedChecksumAlgorithm(8, kBlockSize) {}

void HMACMD5Checksum::OnKeyChanged()
{
    const Key& vKey = GetKey();
    qByte abyDigest[MD5::kDigestLength];
    const qByte* pKey = vKey.data();
    std::size_t length = vKey.size();
    if (length > kBlockSize) {
        MD5::Digest(pKey, static_cast<qUnsignedInt32>(length), abyDigest);
        pKey = abyDigest;
        length = MD5::kDigestLength;
    }
    // Zeros extend a short key to the full block before the XOR: with an 8-byte key, bytes 8 to 63
    // end up as 0x36 in the inner pad and 0x5C in the outer.
    std::memset(m_abyInnerPad, 0, sizeof(m_abyInnerPad));
    std::memset(m_abyOuterPad, 0, sizeof(m_abyOuterPad));
    if (length != 0) {
        std::memcpy(m_abyInnerPad, pKey, length);
        std::memcpy(m_abyOuterPad, pKey, length);
    }
    for (qUnsignedInt32 i = 0; i < kBlockSize; ++i) {
        m_abyInnerPad[i] ^= 0x36;
        m_abyOuterPad[i] ^= 0x5C;
    }
}

void HMACMD5Checksum::ComputeChecksum(const Buffer& oSource, Buffer& oChecksum)
{
    MD5 inner;
    inner.Update(m_abyInnerPad, kBlockSize);
    inner.Update(oSource.GetData(), oSource.GetContentSize());
    inner.Finalize();
    MD5 outer;
    outer.Update(m_abyOuterPad, kBlockSize);
    // The outer pass takes the 16-byte inner digest, not the message, so inner must be finalized
    // before this.
    outer.Update(inner.GetDigest(), MD5::kDigestLength);
    outer.Finalize();
    oChecksum.Write(outer.GetDigest(), MD5::kDigestLength);
}

} // namespace Vexmar
