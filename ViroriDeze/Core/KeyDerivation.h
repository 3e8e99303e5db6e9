#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>

namespace Vexmar {

class Buffer;
class ByteArray;
class CallContext;

// The user's key from a password: its MD5 digest taken again and again, the last digest being
// the key. The number of rounds is the base plus (principal id modulo the modulus); both numbers
// must match the authentication service's, so they are configuration: the process-wide default
// object takes them from the host before the back end's layer starts. While they are not set, a
// derivation fails a system check and gives no key.
class KeyDerivation {
public:
    // Bounds of each configured number, which keep one derivation within seconds.
    static constexpr qUnsignedInt32 kMaximumRounds = 1u << 24;
    static constexpr qUnsignedInt32 kMaximumModulus = 1u << 24;

    // 0 for either number leaves the object unconfigured.
    KeyDerivation(qUnsignedInt32 uiBaseRounds, qUnsignedInt32 uiModulus);
    virtual ~KeyDerivation();
    KeyDerivation(const KeyDerivation&) = delete;
    KeyDerivation& operator=(const KeyDerivation&) = delete;

    // The job forms queue the iterated checksum on the SDK's scheduler and complete the context
    // with the key written into the holder; false when unconfigured or the context refuses. The
    // at-once forms write the key and answer true, or answer false when unconfigured.
    // base + pid mod modulus rounds:
    virtual bool StartDeriveKey(CallContext* pContext, qUnsignedInt32 pid, const qChar* szPassword, ByteArray* pKey);
    virtual bool DeriveKey(qUnsignedInt32 pid, const qChar* szPassword, ByteArray* pKey);
    // base rounds:
    virtual bool StartDeriveKey(CallContext* pContext, const qChar* szPassword, ByteArray* pKey);
    virtual bool DeriveKey(const qChar* szPassword, ByteArray* pKey);
    // pid mod modulus rounds, the password given as bytes:
    virtual bool StartDeriveKey(CallContext* pContext, qUnsignedInt32 pid, const Buffer& oPassword, ByteArray* pKey);
    virtual bool DeriveKey(qUnsignedInt32 pid, const Buffer& oPassword, ByteArray* pKey);

    bool IsConfigured() const;
    // False, keeping the previous value, for 0 or a value above the bound.
    bool SetBaseRounds(qUnsignedInt32 uiRounds);
    bool SetModulus(qUnsignedInt32 uiModulus);
    void Clear();

    // The process-wide object every log-in uses.
    static KeyDerivation* GetDefault();
    // The default's numbers from decimal text (configuration values); false, keeping the previous
    // value, for anything but digits of a number within the bounds.
    static bool SetDefaultBaseRounds(const qChar* szDecimal);
    static bool SetDefaultModulus(const qChar* szDecimal);

private:
    // At once without a context, else as a job; false (with the system check) when unconfigured.
    bool Derive(CallContext* pContext, bool bWithBase, qUnsignedInt32 pid, const Buffer& oPassword, ByteArray* pKey);
    bool DeriveText(CallContext* pContext, bool bWithBase, qUnsignedInt32 pid, const qChar* szPassword, ByteArray* pKey);

    std::atomic<qUnsignedInt32> m_uiBaseRounds;
    std::atomic<qUnsignedInt32> m_uiModulus;
};

} // namespace Vexmar
