/*
 * Derives a key by feeding a checksum its own output, in slices bounded by the dispatch deadline.
 * Run tries the cache, then iterates; when time runs out it goes back to Waiting, and the next
 * dispatch resumes from the value and count kept in the members. A finished key goes to the cache
 * and then through CompleteWith to the result holder and the waiting call.
 */
#include "ViroriDeze/Core/IteratedChecksumJob.h"

#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/ChecksumAlgorithm.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/KeyCache.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

IteratedChecksumJob::IteratedChecksumJob(qInt32 iJobKind, qUnsignedInt32 uiCallId, ChecksumAlgorithm* pAlgorithm,
                                         const Buffer& oPassword, qUnsignedInt32 uiIterations, ByteArray* pResult,
                                         KeyCache* pCache)
    : Job(iJobKind, "DeriveKey"), m_uiCallId(uiCallId), m_pAlgorithm(pAlgorithm), m_oCurrentValue(oPassword),
      m_oScratch(pAlgorithm->GetChecksumLength()), m_uiIterationsWanted(uiIterations), m_pResult(pResult),
      m_oPassword(oPassword), m_pCache(pCache)
{
    if (m_pResult != nullptr)
        m_pResult->AddRef();
}

IteratedChecksumJob::~IteratedChecksumJob()
{
    delete m_pAlgorithm;
    if (m_pResult != nullptr)
        m_pResult->Release();
}

void IteratedChecksumJob::Run()
{
    // Only a job with no rounds done asks the cache. The look-up uses m_oPassword, because
    // m_oCurrentValue starts as the same bytes but is overwritten by the first round.
    if (m_uiIterationsDone == 0 && m_pCache != nullptr) {
        KeyCache::Bytes vKey;
        if (m_pCache->Lookup(static_cast<qInt32>(m_uiIterationsWanted), m_oPassword, vKey)) {
            CompleteWith(vKey.data(), static_cast<qUnsignedInt32>(vKey.size()));
            return;
        }
    }
    const Time tLimit = GetDispatchDeadline();
    while (m_uiIterationsDone < m_uiIterationsWanted) {
        m_oScratch.Clear();
        m_pAlgorithm->ComputeChecksum(m_oCurrentValue, m_oScratch);
        // Each output is the next input, so 3 wanted rounds give the checksum of the checksum of
        // the checksum of the password. With 0 wanted the loop is skipped and the password itself
        // is the key.
        m_oCurrentValue = m_oScratch;
        ++m_uiIterationsDone;
        // Tested after a round, so even a dispatch that starts late advances by one and the job
        // cannot stall. A limit of 0 means no limit.
        if (tLimit.GetValue() != 0 && Time::GetTime() >= tLimit)
            break;
    }
    if (m_uiIterationsDone < m_uiIterationsWanted) {
        SetWaiting(0);
        return;
    }
    if (m_pCache != nullptr) {
        const qByte* pKey = m_oCurrentValue.GetData();
        m_pCache->Store(static_cast<qInt32>(m_uiIterationsWanted), m_oPassword,
                        pKey != nullptr ? KeyCache::Bytes(pKey, pKey + m_oCurrentValue.GetContentSize()) : KeyCache::Bytes());
    }
    CompleteWith(m_oCurrentValue.GetData(), m_oCurrentValue.GetContentSize());
}

void IteratedChecksumJob::CompleteWith(const qByte* pKey, qUnsignedInt32 uiLength)
{
    Core* pCore = Core::_GetInstance();
    CallContextRegister* pRegister = pCore != nullptr ? pCore->GetCallContextRegister() : nullptr;
    if (pRegister == nullptr)
        return;
    CallContext* pContext = nullptr;
    {
        ScopedCS lock(pCore->GetScheduler()->SystemLock());
        // Looked up by id because the call may have ended while the job was waiting; the key is
        // then dropped and the result holder left alone. The reference taken under the lock keeps
        // the context alive for SetSuccess after the lock is released.
        pContext = pRegister->GetCallContext(m_uiCallId);
        if (pContext == nullptr)
            return;
        pContext->AddRef();
        if (m_pResult != nullptr)
            m_pResult->Assign(pKey, uiLength);
    }
    // Outside the system lock: the call's callbacks run from here.
    pContext->SetSuccess(QResult::Success, __FILE__, __LINE__);
    pContext->Release();
}

} // namespace Vexmar
