/*
 * Runs one HTTP transfer on behalf of a caller's call and passes the outcome on. A derived job
 * starts it with StartDownload and repeats PollDownload until that ends in Finish. The transfer's
 * call context lives as long as the job.
 */
#include "Galdermoot/Core/Client/ServiceCallJob.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

ServiceCallJob::ServiceCallJob(const qChar* szName, qUnsignedInt32 uiCallerCallId)
    : StepSequenceJob(0, szName), m_uiCallerCallId(uiCallerCallId), m_pTransferCall(new CallContext())
{
}

ServiceCallJob::~ServiceCallJob() { ReleaseCall(m_pTransferCall); }

void ServiceCallJob::ReleaseCall(CallContext* pContext)
{
    if (pContext->GetState() == CallContext::CallInProgress)
        pContext->Cancel();
    pContext->Release();
}

void ServiceCallJob::OnCancel()
{
    // Cancelled but not released, since PollDownload and the destructor still read the context.
    if (m_pTransferCall->GetState() == CallContext::CallInProgress)
        m_pTransferCall->Cancel();
}

void ServiceCallJob::Finish(qResult iResult)
{
    SetComplete();
    // The caller's call is found by its id, so no pointer to it is kept; a code of 0 counts as
    // success.
    CompleteRegisteredCall(m_uiCallerCallId, iResult < 0 ? CallContext::CallFailure : CallContext::CallSuccess, iResult);
}

bool ServiceCallJob::StartDownload(HTTPClient* pHTTPClient, const String& strProtocol, const String& strHost,
                                   const String& strPath, HTTPResult* pResponse, HTTPWriter* pWriter)
{
    // No separator is added: the protocol part must bring its colon and slashes, the path its
    // leading slash.
    const String strURL = strProtocol + strHost + strPath;
    return pHTTPClient->GET(*m_pTransferCall, HTTPURL(strURL.CStr()), pResponse, pWriter, {});
}

void ServiceCallJob::PollDownload(const HTTPResult& oResponse, qResult iFailed, qResult iCancelled)
{
    switch (m_pTransferCall->GetState()) {
    case CallContext::CallInProgress:
        // A transfer that ends 30 ms after this look is noticed about 70 ms later.
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        // CallSuccess only means that an answer came: a 404 arrives here too and ends as iFailed.
        if (oResponse.GetStatusCode() == 200) {
            Finish(QResult::Success);
            return;
        }
        oResponse.Trace(TRACE_HTTP);
        Finish(iFailed);
        return;
    case CallContext::CallFailure:
        Finish(iFailed);
        return;
    case CallContext::CallCancelled:
        Finish(iCancelled);
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "Unhandled context state");
        Finish(iFailed);
        return;
    }
}

} // namespace Vexmar
