/*
 * Turns a password into a key by repeated MD5, with a round count made from pid and two configured
 * numbers. Text passwords add the base rounds and Buffer passwords leave them out. The public
 * overloads end in Derive, which refuses until both numbers are set, then either passes the work
 * on for a call context or computes on the calling thread. A 0 in either number means not
 * configured.
 */
#include "ViroriDeze/Core/KeyDerivation.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/ChecksumAlgorithm.h"
#include "ViroriDeze/Core/MD5Checksum.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstdlib>
#include <cstring>

namespace Vexmar {

namespace {

// The job kind of the derivation jobs.
constexpr qInt32 kDeriveKeyJobKind = 0;

// Accepts plain digits with a value from 1 to uiMaximum and writes *puiValue only on success.
// "0012" gives 12, while "0", "+5" and "12x" fail.
bool ParseBounded(const qChar* szDecimal, qUnsignedInt32 uiMaximum, qUnsignedInt32* puiValue)
{
    // Ten digits are enough for the largest 32-bit value, 4294967295, and at most 9999999999
    // reaches strtoull, which cannot overflow there.
    if (szDecimal == nullptr || *szDecimal == '\0' || std::strlen(szDecimal) > 10)
        return false;
    for (const qChar* p = szDecimal; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    const unsigned long long ullValue = std::strtoull(szDecimal, nullptr, 10);
    if (ullValue == 0 || ullValue > uiMaximum)
        return false;
    *puiValue = static_cast<qUnsignedInt32>(ullValue);
    return true;
}

} // namespace

// Both numbers start at 0 and then go through the setters, so an argument out of range leaves its
// number unconfigured.
KeyDerivation::KeyDerivation(qUnsignedInt32 uiBaseRounds, qUnsignedInt32 uiModulus) : m_uiBaseRounds(0), m_uiModulus(0)
{
    SetBaseRounds(uiBaseRounds);
    SetModulus(uiModulus);
}

KeyDerivation::~KeyDerivation() = default;

KeyDerivation* KeyDerivation::GetDefault()
{
    // The setters refuse both zeros, so the shared object starts unconfigured. It is created on
    // the first call.
    static KeyDerivation s_default(0, 0);
    return &s_default;
}

bool KeyDerivation::SetDefaultBaseRounds(const qChar* szDecimal)
{
    qUnsignedInt32 uiValue = 0;
    // The setter runs only after a successful parse, so bad text keeps the previous value.
    return ParseBounded(szDecimal, kMaximumRounds, &uiValue) && GetDefault()->SetBaseRounds(uiValue);
}

bool KeyDerivation::SetDefaultModulus(const qChar* szDecimal)
{
    qUnsignedInt32 uiValue = 0;
    return ParseBounded(szDecimal, kMaximumModulus, &uiValue) && GetDefault()->SetModulus(uiValue);
}

bool KeyDerivation::SetBaseRounds(qUnsignedInt32 uiRounds)
{
    if (uiRounds == 0 || uiRounds > kMaximumRounds)
        return false;
    m_uiBaseRounds.store(uiRounds);
    return true;
}

bool KeyDerivation::SetModulus(qUnsignedInt32 uiModulus)
{
    if (uiModulus == 0 || uiModulus > kMaximumModulus)
        return false;
    m_uiModulus.store(uiModulus);
    return true;
}

void KeyDerivation::Clear()
{
    // One 0 is enough for Derive to refuse, so a derivation that starts between these two stores
    // already finds the object unconfigured.
    m_uiBaseRounds.store(0);
    m_uiModulus.store(0);
}

bool KeyDerivation::IsConfigured() const { return m_uiBaseRounds.load() != 0 && m_uiModulus.load() != 0; }

bool KeyDerivation::Derive(CallContext* pContext, bool bWithBase, qUnsignedInt32 pid, const Buffer& oPassword,
                           ByteArray* pKey)
{
    // Each number is read once, so the check and the calculation see the same value. Reading the
    // modulus again below could meet a Clear in between and divide by 0.
    const qUnsignedInt32 uiModulus = m_uiModulus.load();
    const qUnsignedInt32 uiBase = m_uiBaseRounds.load();
    const bool bConfigured = uiModulus != 0 && uiBase != 0;
    // A key of a guessed round count would only fail the log-in later, as a wrong password.
    VX_SYSTEMCHECK_TEXT(bConfigured, "the key derivation's rounds and modulus are configured");
    VX_SYSTEMCHECK_TEXT(pKey != nullptr, "pKey != NULL");
    if (!bConfigured || pKey == nullptr)
        return false;
    // With base 1000, modulus 7 and pid 23, 23 % 7 is 2, which gives 1002 rounds with the base and
    // 2 without. Leaving out the base limits the count to 0 up to modulus - 1.
    const qUnsignedInt32 uiRounds = (bWithBase ? uiBase : 0) + pid % uiModulus;
    // With a context the key is not computed in this function, so the result is
    // ComputeIteratedKey's answer and pKey need not be filled yet. The algorithm is on the heap
    // because IteratedChecksumJob deletes the one it is given; the direct path below uses a local
    // one and has filled pKey when it returns.
    if (pContext != nullptr)
        return ChecksumAlgorithm::ComputeIteratedKey(pContext, new MD5Checksum(), oPassword,
                                                     static_cast<qInt32>(uiRounds), pKey, nullptr, kDeriveKeyJobKind);
    MD5Checksum oMD5;
    oMD5.IterateChecksum(*pKey, oPassword, uiRounds);
    return true;
}

bool KeyDerivation::DeriveText(CallContext* pContext, bool bWithBase, qUnsignedInt32 pid, const qChar* szPassword,
                               ByteArray* pKey)
{
    Buffer oPassword;
    ChecksumAlgorithm::TextToBuffer(szPassword, oPassword);
    return Derive(pContext, bWithBase, pid, oPassword, pKey);
}

bool KeyDerivation::StartDeriveKey(CallContext* pContext, qUnsignedInt32 pid, const qChar* szPassword, ByteArray* pKey)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext != NULL");
    // A null context must be stopped here, because Derive takes it as the request to compute at
    // once on the calling thread.
    return pContext != nullptr && DeriveText(pContext, true, pid, szPassword, pKey);
}

bool KeyDerivation::DeriveKey(qUnsignedInt32 pid, const qChar* szPassword, ByteArray* pKey)
{
    return DeriveText(nullptr, true, pid, szPassword, pKey);
}

// pid 0 adds nothing to the base.
bool KeyDerivation::StartDeriveKey(CallContext* pContext, const qChar* szPassword, ByteArray* pKey)
{
    return StartDeriveKey(pContext, 0, szPassword, pKey);
}

bool KeyDerivation::DeriveKey(const qChar* szPassword, ByteArray* pKey) { return DeriveKey(0, szPassword, pKey); }

bool KeyDerivation::StartDeriveKey(CallContext* pContext, qUnsignedInt32 pid, const Buffer& oPassword, ByteArray* pKey)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "pContext != NULL");
    return pContext != nullptr && Derive(pContext, false, pid, oPassword, pKey);
}

bool KeyDerivation::DeriveKey(qUnsignedInt32 pid, const Buffer& oPassword, ByteArray* pKey)
{
    // Passing false drops the base, so the same password given as text and as a Buffer goes
    // through different numbers of rounds for the same pid.
    return Derive(nullptr, false, pid, oPassword, pKey);
}

} // namespace Vexmar
