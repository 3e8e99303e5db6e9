/*
 * Appends a checksum to a buffer, verifies and strips it on the receiving side, and applies the
 * same checksum repeatedly to derive a key. Derived classes supply ComputeChecksum and the full
 * length; the code here settles the transmitted length on first use and folds longer results down
 * to it. Both sides must use the same transmitted length, or the receiver splits data and checksum
 * at the wrong place. Key derivation runs either directly through IterateChecksum or as a
 * scheduler job through ComputeIteratedKey.
 */
#include "ViroriDeze/Core/ChecksumAlgorithm.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/IteratedChecksumJob.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstring>

namespace Vexmar {

ChecksumAlgorithm::~ChecksumAlgorithm() = default;

void ChecksumAlgorithm::SettleTransmittedLength()
{
    // Settled on first use rather than in the constructor, where the derived class's
    // GetChecksumLength cannot be called yet. A length set earlier is kept.
    if (m_byTransmittedChecksumLength == 0)
        m_byTransmittedChecksumLength = GetChecksumLength();
}

bool ChecksumAlgorithm::AppendChecksum(Buffer& oBuffer)
{
    if (!IsReady())
        return false;
    SettleTransmittedLength();
    Buffer oChecksum(GetChecksumLength());
    ComputeChecksum(oBuffer, oChecksum);
    VX_SYSTEMCHECK(oChecksum.GetContentSize()==GetChecksumLength());
    if (m_byTransmittedChecksumLength < GetChecksumLength())
        FoldChecksum(oChecksum);
    VX_SYSTEMCHECK(oChecksum.GetContentSize()==m_byTransmittedChecksumLength);
    oBuffer.Append(oChecksum);
    return true;
}

bool ChecksumAlgorithm::CheckAndRemoveChecksum(Buffer& oBuffer)
{
    if (!IsReady())
        return false;
    SettleTransmittedLength();
    const qUnsignedInt32 uiTransmitted = m_byTransmittedChecksumLength;
    const qUnsignedInt32 uiContent = oBuffer.GetContentSize();
    if (uiContent < uiTransmitted)
        return false;
    // The transmitted length is a single byte, at most 255, so this array holds any received
    // checksum.
    qByte abyReceived[256];
    oBuffer.Read(abyReceived, uiTransmitted, uiContent - uiTransmitted);
    // The received checksum is cut off before computing, so that only the data is covered, as in
    // AppendChecksum. The buffer stays shortened even on a mismatch; content too short to hold a
    // checksum was refused above and left unchanged.
    oBuffer.SetContentSize(uiContent - uiTransmitted);
    Buffer oRealChecksum(GetChecksumLength());
    ComputeChecksum(oBuffer, oRealChecksum);
    VX_SYSTEMCHECK(oRealChecksum.GetContentSize()==GetChecksumLength());
    if (uiTransmitted < GetChecksumLength())
        FoldChecksum(oRealChecksum);
    VX_SYSTEMCHECK(oRealChecksum.GetContentSize()==m_byTransmittedChecksumLength);
    return oRealChecksum.GetContentSize() == uiTransmitted &&
           (uiTransmitted == 0 || std::memcmp(oRealChecksum.GetData(), abyReceived, uiTransmitted) == 0);
}

void ChecksumAlgorithm::FoldChecksum(Buffer& oChecksum)
{
    const qUnsignedInt32 uiTransmitted = m_byTransmittedChecksumLength;
    const qUnsignedInt32 uiFull = GetChecksumLength();
    VX_SYSTEMCHECK(m_byTransmittedChecksumLength>=1);
    VX_SYSTEMCHECK_TEXT(oChecksum.GetContentSize() == uiFull, "pChecksum->GetContentSize()==GetChecksumLength()");
    if (uiTransmitted < 1 || oChecksum.GetContentSize() != uiFull || uiTransmitted >= uiFull)
        return;
    qByte* pBytes = oChecksum.GetData();
    // For example, the four bytes 01 02 04 08 folded to two become 01 0E, since 02 ^ 04 ^ 08 = 0E.
    // The bytes before the last kept one do not change.
    for (qUnsignedInt32 i = uiTransmitted; i < uiFull; ++i)
        pBytes[uiTransmitted - 1] ^= pBytes[i];
    oChecksum.SetContentSize(uiTransmitted);
}

void ChecksumAlgorithm::IterateChecksum(ByteArray& oResult, const Buffer& oSource, qUnsignedInt32 uiCount)
{
    Buffer oWorking(oSource);
    Buffer oScratch(GetChecksumLength());
    for (qUnsignedInt32 i = 0; i < uiCount; ++i) {
        // ComputeChecksum appends, so without clearing, each round would also take in the results
        // of earlier rounds. A count of 3 gives the checksum of the checksum of the source's
        // checksum.
        oScratch.Clear();
        ComputeChecksum(oWorking, oScratch);
        oWorking = oScratch;
    }
    oResult.Assign(oWorking.GetData(), oWorking.GetContentSize());
}

void ChecksumAlgorithm::IterateChecksum(ByteArray& oResult, const qChar* szSource, qUnsignedInt32 uiCount)
{
    Buffer oSource;
    TextToBuffer(szSource, oSource);
    IterateChecksum(oResult, oSource, uiCount);
}

void ChecksumAlgorithm::TextToBuffer(const qChar* szText, Buffer& oBuffer)
{
    const std::size_t length = szText != nullptr ? std::strlen(szText) : 0;
    // A length of 1024 keeps the first capacity, 1025 gives 2048. The value has 64 bits because
    // doubling 2^31 in 32 bits would give 0 and the loop would never end.
    qUnsignedInt64 ui64Capacity = Buffer::kPoolBlockSize;
    while (ui64Capacity < length)
        ui64Capacity *= 2;
    oBuffer.Clear();
    oBuffer.Resize(static_cast<qUnsignedInt32>(ui64Capacity));
    oBuffer.Write(szText, static_cast<qUnsignedInt32>(length), 0);
}

bool ChecksumAlgorithm::ComputeIteratedKey(CallContext* pContext, ChecksumAlgorithm* pAlgorithm, const Buffer& oPassword,
                                           qInt32 iIterations, ByteArray* pResult, KeyCache* pCache, qInt32 iJobKind)
{
    Core* pCore = Core::_GetInstance();
    VX_SYSTEMCHECK_TEXT(pCore != nullptr && pContext != nullptr && pAlgorithm != nullptr,
                        "pCore != NULL && pContext != NULL && pAlgorithm != NULL");
    if (pCore == nullptr || pContext == nullptr || pAlgorithm == nullptr) {
        delete pAlgorithm;
        return false;
    }
    Scheduler* pScheduler = pCore->GetScheduler();
    // The system lock is held from starting the call until its job is queued, so nothing else that
    // needs this lock runs in between. Whatever the result, the caller must not use pAlgorithm
    // afterwards.
    ScopedCS lock(pScheduler->SystemLock());
    if (!pContext->InitiateCall()) {
        delete pAlgorithm;
        return false;
    }
    auto* pJob = new IteratedChecksumJob(iJobKind, pContext->GetCallId(), pAlgorithm, oPassword,
                                         static_cast<qUnsignedInt32>(iIterations), pResult, pCache);
    pScheduler->Queue(pJob);
    return true;
}

bool ChecksumAlgorithm::ComputeIteratedKey(CallContext* pContext, ChecksumAlgorithm* pAlgorithm, const qChar* szPassword,
                                           qInt32 iIterations, ByteArray* pResult, KeyCache* pCache, qInt32 iJobKind)
{
    Buffer oPassword;
    TextToBuffer(szPassword, oPassword);
    return ComputeIteratedKey(pContext, pAlgorithm, oPassword, iIterations, pResult, pCache, iJobKind);
}

} // namespace Vexmar
