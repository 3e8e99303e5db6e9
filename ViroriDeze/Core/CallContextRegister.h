#pragma once

#include "ViroriDeze/Core/SystemComponent.h"

#include <cstdint>
#include <map>

namespace Vexmar {

class CallContext;
class EndPoint;
class PeriodicJob;
class Scheduler;

// The calls in progress of one Core by call id. A periodic job fails the calls whose deadline has
// passed; calls that depend on a lost connection are failed on request; whatever is still pending
// when the register goes is cancelled. Every operation requires the scheduler's system lock.
class CallContextRegister : public SystemComponent {
public:
    // The period of the expiry check.
    static constexpr qInt32 kExpiryPeriodMs = 100;

    explicit CallContextRegister(Scheduler* scheduler);
    ~CallContextRegister() override;

    const qChar* GetClassName() const override;
    bool IsAKindOf(const qChar* szClassName) const override;
    void Unused() override {}
    bool BeginInitialization() override;
    bool BeginTermination() override;

    // The context's new id. Ids count up from 1; 0 means "not registered" and is never given, nor
    // is an id still in use after the count wraps.
    qUnsignedInt32 RegisterCallContext(CallContext* pContext);
    void UnregisterCallContext(qUnsignedInt32 uiCallId);
    // Null for an unknown id.
    CallContext* GetCallContext(qUnsignedInt32 uiCallId) const;
    // Fails with 0x80010004 every call in progress that depends on the end point or, when the key
    // is not 0, whose connection key is the key.
    void CancelCallsOfConnection(EndPoint* pEndPoint, std::uintptr_t uiKey);
    void CheckExpiredCalls(std::uintptr_t uiUnused);

    std::size_t GetNbCallContexts() const { return m_mapCallContextes.size(); }
    PeriodicJob* GetExpiryJob() const { return m_pCheckExpiredCallsJob; }
    Scheduler* GetScheduler() const { return m_scheduler; }
    // Where the count stands; a register lives as long as its Core, so the wrap is reachable.
    void SetNextCallId(qUnsignedInt32 uiNext) { m_uiNextCallId = uiNext; }

    static const qChar* const s_szClassName;

private:
    template <typename Predicate>
    void FailCalls(Predicate matches, qResult iCode, const qChar* szFile, qInt iLine);

    std::map<qUnsignedInt32, CallContext*> m_mapCallContextes;
    PeriodicJob* m_pCheckExpiredCallsJob = nullptr;
    qUnsignedInt32 m_uiNextCallId = 1;
    Scheduler* m_scheduler;
};

} // namespace Vexmar
