/*
 * Wraps OpenSSL's EVP digest interface in two forms: an object fed by Update calls and closed once
 * by Finalize, and a one-call Digest that shares no state with it.
 */
#include "ViroriDeze/Core/MD5.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <openssl/evp.h>

namespace Vexmar {

MD5::MD5() : m_pContext(EVP_MD_CTX_new())
{
    const bool bReady = m_pContext != nullptr && EVP_DigestInit_ex(m_pContext, EVP_md5(), nullptr) == 1;
    VX_SYSTEMCHECK_TEXT(bReady, "MD5 context");
}

MD5::~MD5() { EVP_MD_CTX_free(m_pContext); }

void MD5::Update(const qByte* pInput, qUnsignedInt32 uiLength)
{
    if (m_bFinalized) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "%s", "MD5::update:  Can't update a finalized digest!");
        VX_SYSTEMCHECK_TEXT(false, "false");
        return;
    }
    // An empty update would not change the digest, so a null pointer with length 0 never reaches
    // OpenSSL.
    if (uiLength != 0 && m_pContext != nullptr)
        EVP_DigestUpdate(m_pContext, pInput, uiLength);
}

void MD5::Finalize()
{
    VX_SYSTEMCHECK(!m_bFinalized);
    // A second call fails the check above but keeps the first digest. Without a context the digest
    // stays zero and the object is never marked final.
    if (m_bFinalized || m_pContext == nullptr)
        return;
    unsigned int uiLength = 0;
    EVP_DigestFinal_ex(m_pContext, m_abyDigest, &uiLength);
    m_bFinalized = true;
}

void MD5::Digest(const qByte* pInput, qUnsignedInt32 uiLength, qByte* pDigest)
{
    unsigned int uiDigestLength = 0;
    const bool bDone = EVP_Digest(pInput, uiLength, pDigest, &uiDigestLength, EVP_md5(), nullptr) == 1;
    VX_SYSTEMCHECK_TEXT(bDone && uiDigestLength == kDigestLength, "MD5 digest");
}

} // namespace Vexmar
