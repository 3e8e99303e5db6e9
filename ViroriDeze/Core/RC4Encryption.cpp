/*
 * Applies RC4 to buffers, keeping the key schedule apart from the running state. OnKeyChanged
 * builds the schedule and each Transform works on a fresh copy of it. The process-wide default key
 * is read only in the constructor, so changing it later does not affect existing objects.
 */
#include "ViroriDeze/Core/RC4Encryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringConversion.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace Vexmar {

namespace {

qByte s_abyDefaultKey[RC4Encryption::kDefaultKeyLength] = {};
std::atomic<bool> s_bHasDefaultKey{false};

constexpr qChar kErrorText[] = "Encryption Error";

} // namespace

bool RC4Encryption::SetDefaultKey(const qByte* pKey, qUnsignedInt32 uiLength)
{
    if (pKey == nullptr || uiLength != kDefaultKeyLength)
        return false;
    std::memcpy(s_abyDefaultKey, pKey, kDefaultKeyLength);
    // Raised after the bytes are in place, so whoever first sees the flag finds a complete key.
    s_bHasDefaultKey.store(true);
    return true;
}

bool RC4Encryption::SetDefaultKeyHex(const qChar* szHex)
{
    // Decoded into a local array, so a bad digit leaves the current default untouched.
    qByte abyKey[kDefaultKeyLength];
    if (szHex == nullptr || std::strlen(szHex) != 2 * kDefaultKeyLength ||
        StringConversion::HexToBytes(szHex, abyKey, kDefaultKeyLength) != kDefaultKeyLength)
        return false;
    return SetDefaultKey(abyKey, kDefaultKeyLength);
}

void RC4Encryption::ClearDefaultKey()
{
    // Lowered before the wipe, so an object made afterwards gets no key rather than zeros.
    s_bHasDefaultKey.store(false);
    std::memset(s_abyDefaultKey, 0, sizeof(s_abyDefaultKey));
}

bool RC4Encryption::HasDefaultKey() { return s_bHasDefaultKey.load(); }

RC4Encryption::RC4Encryption() : EncryptionAlgorithm(5, 64)
{
    if (HasDefaultKey())
        SetKey(s_abyDefaultKey, kDefaultKeyLength);
}

void RC4Encryption::OnKeyChanged()
{
    const Key& vKey = GetKey();
    for (qUnsignedInt32 i = 0; i < 256; ++i)
        m_abyScheduledState[i] = static_cast<qByte>(i);
    if (vKey.empty())
        return;
    qByte byJ = 0;
    for (qUnsignedInt32 i = 0; i < 256; ++i) {
        // The key repeats over the 256 steps: with 5 bytes, step 7 uses vKey[2]. The cast wraps
        // the sum modulo 256, and since entries are only swapped, the table stays a permutation of
        // 0 to 255.
        byJ = static_cast<qByte>(byJ + m_abyScheduledState[i] + vKey[i % vKey.size()]);
        std::swap(m_abyScheduledState[i], m_abyScheduledState[byJ]);
    }
}

qUnsignedInt32 RC4Encryption::Transform(Buffer& oBuffer)
{
    // Two threads sharing the object would otherwise overwrite the running state in the middle of
    // a payload.
    ScopedCS lock(m_cs);
    VX_SYSTEMCHECK_TEXT(!GetKey().empty(), "an encryption key is configured");
    if (GetKey().empty()) {
        // Never hand the payload on as plain text.
        oBuffer.Clear();
        return 1;
    }
    std::memcpy(m_abyState, m_abyScheduledState, sizeof(m_abyState));
    // The indices stay in locals: stores through the byte pointer could otherwise alias them.
    qByte byI = 0;
    qByte byJ = 0;
    qByte* const pState = m_abyState;
    qByte* pData = oBuffer.GetData();
    const qUnsignedInt32 uiSize = oBuffer.GetContentSize();
    for (qUnsignedInt32 n = 0; n < uiSize; ++n) {
        byI = static_cast<qByte>(byI + 1);
        const qByte byAtI = pState[byI];
        byJ = static_cast<qByte>(byJ + byAtI);
        const qByte byAtJ = pState[byJ];
        pState[byI] = byAtJ;
        pState[byJ] = byAtI;
        // The swap does not change the sum of the two entries, so the values already read give the
        // index, wrapped to a byte: 200 + 100 selects entry 44.
        pData[n] ^= pState[static_cast<qByte>(byAtI + byAtJ)];
    }
    m_byI = byI;
    m_byJ = byJ;
    return 0;
}

qUnsignedInt32 RC4Encryption::Encrypt(Buffer& oBuffer) { return Transform(oBuffer); }
qUnsignedInt32 RC4Encryption::Decrypt(Buffer& oBuffer) { return Transform(oBuffer); }

qUnsignedInt32 RC4Encryption::Encrypt(const Buffer& oSource, Buffer& oDestination)
{
    // The source stays unchanged; without a key the copy is cleared and 1 is returned.
    oDestination = oSource;
    return Transform(oDestination);
}

qUnsignedInt32 RC4Encryption::Decrypt(const Buffer& oSource, Buffer& oDestination)
{
    oDestination = oSource;
    return Transform(oDestination);
}

bool RC4Encryption::GetErrorText(qChar* szBuffer, qUnsignedInt32 uiSize)
{
    // The text has 16 characters and is copied with its terminating null, so 17 is the smallest
    // size accepted.
    if (szBuffer == nullptr || uiSize <= sizeof(kErrorText) - 1)
        return false;
    std::memcpy(szBuffer, kErrorText, sizeof(kErrorText));
    return true;
}

} // namespace Vexmar
