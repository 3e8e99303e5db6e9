/*
 * Keeps derived keys in two maps indexed by the same iteration count, one for the password and one
 * for the key made from it. Store writes both and Lookup reads both under one lock, so a key is
 * not paired with the password of another Store. The text overloads convert to a Buffer and leave
 * the locking to the Buffer forms.
 */
#include "ViroriDeze/Core/KeyCache.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ChecksumAlgorithm.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>

namespace Vexmar {

bool KeyCache::Lookup(qInt32 iIterations, const Buffer& oPassword, Bytes& vKey)
{
    ScopedCS lock(m_cs);
    const auto itPassword = m_mapPassword.find(iIterations);
    if (itPassword == m_mapPassword.end())
        return false;
    const Bytes& vStored = itPassword->second;
    const qByte* pGiven = oPassword.GetData();
    // std::equal reads as many bytes from pGiven as are stored, so the sizes must match first. Two
    // empty passwords match without pGiven being read.
    if (vStored.size() != oPassword.GetContentSize() ||
        (!vStored.empty() && !std::equal(vStored.begin(), vStored.end(), pGiven)))
        return false;
    const auto itKey = m_mapKey.find(iIterations);
    VX_SYSTEMCHECK(itKey!=m_mapKey.end());
    if (itKey == m_mapKey.end())
        return false;
    vKey = itKey->second;
    return true;
}

bool KeyCache::Lookup(qInt32 iIterations, const qChar* szPassword, Bytes& vKey)
{
    Buffer oPassword;
    ChecksumAlgorithm::TextToBuffer(szPassword, oPassword);
    return Lookup(iIterations, oPassword, vKey);
}

void KeyCache::Store(qInt32 iIterations, const Buffer& oPassword, const Bytes& vKey)
{
    ScopedCS lock(m_cs);
    const qByte* pPassword = oPassword.GetData();
    m_mapPassword[iIterations] = pPassword != nullptr ? Bytes(pPassword, pPassword + oPassword.GetContentSize()) : Bytes();
    m_mapKey[iIterations] = vKey;
}

void KeyCache::Store(qInt32 iIterations, const qChar* szPassword, const Bytes& vKey)
{
    Buffer oPassword;
    ChecksumAlgorithm::TextToBuffer(szPassword, oPassword);
    Store(iIterations, oPassword, vKey);
}

} // namespace Vexmar
