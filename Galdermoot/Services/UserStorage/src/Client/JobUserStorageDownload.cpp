/*
 * Downloads a stored content as a chain of job steps: ask the service for the URL, wait for it,
 * start the HTTP GET, wait for the transfer. Each step either sets the next one, asks to be run
 * again after a pause, or finishes the job with a result code. The URL record and the HTTP
 * response are members, because the calls fill them after the step that started them has returned.
 */
#include "Galdermoot/Services/UserStorage/src/Client/JobUserStorageDownload.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

#define VX_DOWNLOAD_STEP(name) VX_STEP(JobUserStorageDownload::name)

// The key is copied: the job may run after the caller's content has changed.
JobUserStorageDownload::JobUserStorageDownload(HTTPClient* pHTTPClient, UserStorageProtocolClient* pProtocol,
                                               qUnsignedInt32 uiCallerCallId, const UserContentKey& oKey,
                                               HTTPWriter* pSink)
    : ServiceCallJob("JobUserStorageDownload", uiCallerCallId), m_pHTTPClient(pHTTPClient), m_pSink(pSink),
      m_oKey(oKey), m_pDownloadInfoCall(new ProtocolCallContext()), m_pProtocol(pProtocol)
{
    VX_SYSTEMCHECK_TEXT(m_pHTTPClient != nullptr, "m_httpClient != NULL");
    // Sets only the entry step; no request is sent from the constructor.
    SetStep(VX_DOWNLOAD_STEP(StepGetDownloadInfo));
}

JobUserStorageDownload::~JobUserStorageDownload() { ReleaseCall(m_pDownloadInfoCall); }

void JobUserStorageDownload::StepGetDownloadInfo()
{
    // A request that was not sent but has already marked its context as failed goes on to the wait
    // step, which finishes with the code held there. Only a failure without such a code ends here
    // as Unknown.
    if (!m_pProtocol->GetContentURL(m_pDownloadInfoCall, m_oKey, &m_oDownloadInfo) &&
        m_pDownloadInfoCall->GetState() != CallContext::CallFailure) {
        Finish(QResult::Unknown);
        return;
    }
    SetStep(VX_DOWNLOAD_STEP(StepWaitForDownloadInfo));
}

void JobUserStorageDownload::StepWaitForDownloadInfo()
{
    switch (m_pDownloadInfoCall->GetState()) {
    case CallContext::CallInProgress:
        // The step is left unchanged, so the same state test is made again after the pause.
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        SetStep(VX_DOWNLOAD_STEP(StepProcessDownload));
        return;
    case CallContext::CallFailure:
        // The service's own code is passed on, so the caller can tell why no URL was given.
        Finish(m_pDownloadInfoCall->GetOutcome().GetReturnCode());
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false && \"CallCanceled/other is not supposed to happen during wait for download info\"");
        Finish(UserStorageClient::kDownloadFailed);
        return;
    }
}

void JobUserStorageDownload::StepProcessDownload()
{
    const UserContentURL& oWhere = m_oDownloadInfo;
    // m_oDownloadInfo is read only now, once the call that fills it has succeeded. The body goes
    // straight to the caller's sink, which must still exist.
    if (!StartDownload(m_pHTTPClient, oWhere.m_protocol, oWhere.m_host, oWhere.m_path, &m_oResponse, m_pSink)) {
        Finish(UserStorageClient::kDownloadFailed);
        return;
    }
    SetStep(VX_DOWNLOAD_STEP(StepWaitForCompletion));
}

// A transfer cancelled by anything but the caller (whose cancellation removes the job) fails too.
void JobUserStorageDownload::StepWaitForCompletion()
{
    PollDownload(m_oResponse, UserStorageClient::kDownloadFailed, UserStorageClient::kDownloadFailed);
}

#undef VX_DOWNLOAD_STEP

} // namespace Vexmar
