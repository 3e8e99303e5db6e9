/*
 * Shuts a back end services object down by letting its running jobs end and then logging out any
 * credentials that remain. A running log-in is cancelled and polled in a step of its own, while a
 * running log-out is polled by repeating the first step. Both ways lead to
 * StepInitLogoutIfRequired, and Finish passes the outcome to the caller's context.
 */
#include "Galdermoot/Core/Client/JobBackEndServicesTerminate.h"

#include "Galdermoot/Core/Client/BackEndServices.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogin.h"
#include "Galdermoot/Core/Client/JobBackEndServicesLogout.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

constexpr qInt32 kBackEndTerminateJobKind = 0;

bool JobIsRunning(const Job* pJob) { return pJob != nullptr && pJob->GetState() != Job::Complete; }

} // namespace

#define VX_TERMINATE_JOB_STEP(name) VX_STEP(JobBackEndServicesTerminate::name)

JobBackEndServicesTerminate::JobBackEndServicesTerminate(BackEndServices* pBackEndServices, qUnsignedInt32 uiCallID)
    : StepSequenceJob(kBackEndTerminateJobKind, "JobBackEndServicesTerminate"), m_pBackEndServices(pBackEndServices),
      m_uiAssociatedCallID(uiCallID)
{
    VX_SYSTEMCHECK_TEXT(m_pBackEndServices != NULL, "pBackEndServices!=NULL");
    // The lookup only confirms that the caller's context is registered; its reference is given
    // back at once, and Finish goes by the id again.
    CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID);
    VX_SYSTEMCHECK_TEXT(pCaller != NULL, "CallContextRegister::GetInstance()->GetCallContext(m_uiAssociatedCallID)!=NULL");
    if (pCaller != nullptr)
        pCaller->Release();
    SetTraceMask(kTraceCategory);
    SetStep(VX_TERMINATE_JOB_STEP(StepWaitOnPendingJobs));
}

void JobBackEndServicesTerminate::StepWaitOnPendingJobs()
{
    if (JobIsRunning(m_pBackEndServices->GetLoginJob())) {
        m_pBackEndServices->GetLoginJob()->OnCancel();
        // Waiting in a separate step means the polls do not call OnCancel again.
        SetStep(VX_TERMINATE_JOB_STEP(StepWaitOnLoginCancel));
        return;
    }
    if (JobIsRunning(m_pBackEndServices->GetLogoutJob())) {
        SetWaiting(kPollMs);
        return;
    }
    SetStep(VX_TERMINATE_JOB_STEP(StepInitLogoutIfRequired));
}

void JobBackEndServicesTerminate::StepWaitOnLoginCancel()
{
    // A log-in that fails tries its own log-out before it completes, so credentials left after
    // this wait come from a log-in that succeeded despite the cancel or whose log-out could not
    // start.
    if (JobIsRunning(m_pBackEndServices->GetLoginJob())) {
        SetWaiting(kPollMs);
        return;
    }
    SetStep(VX_TERMINATE_JOB_STEP(StepInitLogoutIfRequired));
}

void JobBackEndServicesTerminate::StepInitLogoutIfRequired()
{
    if (m_pBackEndServices->GetCredentials() == nullptr) {
        Finish(CallContext::CallSuccess, QResult::Success);
        return;
    }
    const bool bStarted = m_pBackEndServices->LogoutImpl(&m_oLogoutCallContext, m_pBackEndServices->GetCredentials());
    VX_SYSTEMCHECK_TEXT(bStarted, "LogoutImpl(&m_oLogoutCallContext, pCredentials)");
    if (!bStarted) {
        Finish(CallContext::CallFailure, QResult::Unknown);
        return;
    }
    ContinueAfterCall(&m_oLogoutCallContext, VX_TERMINATE_JOB_STEP(StepLogoutComplete));
}

void JobBackEndServicesTerminate::StepLogoutComplete()
{
    if (m_oLogoutCallContext.GetOutcome().IsSuccess())
        VX_SYSTEMCHECK_TEXT(m_pBackEndServices->GetCredentials() == NULL,
                            "m_pBackEndServices->GetCredentials()==NULL");
    // The log-out's state and code become the result of the termination.
    Finish(m_oLogoutCallContext.GetState(), m_oLogoutCallContext.GetOutcome().GetReturnCode());
}

void JobBackEndServicesTerminate::Finish(CallContext::State eState, qResult iOutcome)
{
    // Completed first, so the job is already done when the caller's context is signalled.
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, eState, iOutcome);
}

#undef VX_TERMINATE_JOB_STEP

} // namespace Vexmar
