#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

struct evp_md_ctx_st;

namespace Vexmar {

// One MD5 digest (RFC 1321) computed over updates. After Finalize the digest is fixed: a further
// update is logged as an error and fails a check.
class MD5 {
public:
    static constexpr qUnsignedInt32 kDigestLength = 16;

    MD5();
    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    void Update(const qByte* pInput, qUnsignedInt32 uiLength);
    void Finalize();
    bool IsFinalized() const { return m_bFinalized; }
    // Zeros until finalized.
    const qByte* GetDigest() const { return m_abyDigest; }

    // Digest of one block of bytes.
    static void Digest(const qByte* pInput, qUnsignedInt32 uiLength, qByte* pDigest);

private:
    evp_md_ctx_st* m_pContext;
    qByte m_abyDigest[kDigestLength] = {};
    bool m_bFinalized = false;
};

} // namespace Vexmar
