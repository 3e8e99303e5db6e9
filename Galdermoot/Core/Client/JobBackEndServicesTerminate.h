#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"

namespace Vexmar {

class BackEndServices;

// Ends whatever a back-end object is doing: a running log-in is cancelled (it logs out by itself)
// and a running log-out is waited for, polling every 100 ms; then the object is logged out when it
// still has credentials. The caller's context ends as that log-out did, or with success when there
// was nothing to log out.
class JobBackEndServicesTerminate : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 0x1000;
    static constexpr qUnsignedInt32 kPollMs = 100;

    JobBackEndServicesTerminate(BackEndServices* pBackEndServices, qUnsignedInt32 uiCallID);

private:
    void StepWaitOnPendingJobs();
    void StepWaitOnLoginCancel();
    void StepInitLogoutIfRequired();
    void StepLogoutComplete();

    void Finish(CallContext::State eState, qResult iOutcome);

    BackEndServices* m_pBackEndServices;
    qUnsignedInt32 m_uiAssociatedCallID;
    CallContext m_oLogoutCallContext;
};

} // namespace Vexmar
