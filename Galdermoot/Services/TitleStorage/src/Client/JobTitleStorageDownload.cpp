/*
 * Runs a title download as a chain of job steps: ask the back end for the URL, wait for the
 * answer, start the HTTP transfer, poll it to its end. Each step sets the next one or finishes the
 * job with a result code. The URL parts and the response are members because they are filled
 * between steps.
 */
#include "Galdermoot/Services/TitleStorage/src/Client/JobTitleStorageDownload.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/TitleStorage/src/Client/TitleStorageClient.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

#define VX_TITLE_STEP(name) VX_STEP(JobTitleStorageDownload::name)

// Only the content's ID is kept, so oContent may go away after construction. The HTTP client, the
// protocol client and the writer are kept as plain pointers and must outlive the job.
JobTitleStorageDownload::JobTitleStorageDownload(HTTPClient* pHTTPClient, TitleStorageProtocolClient* pProtocol,
                                                 qUnsignedInt32 uiCallerCallId, const TitleContent& oContent,
                                                 HTTPWriter* pWriter)
    : ServiceCallJob("JobTitleStorageDownload", uiCallerCallId), m_pHTTPClient(pHTTPClient), m_pProtocol(pProtocol),
      m_uiContentID(oContent.id), m_pWriter(pWriter), m_pUrlCall(new ProtocolCallContext())
{
    VX_SYSTEMCHECK_TEXT(m_pHTTPClient != nullptr, "m_httpClient != NULL");
    SetStep(VX_TITLE_STEP(StepGetUrl));
}

JobTitleStorageDownload::~JobTitleStorageDownload() { ReleaseCall(m_pUrlCall); }

void JobTitleStorageDownload::StepGetUrl()
{
    // A call that returned false but already stands at CallFailure goes on to the waiting step,
    // which finishes with the same code. In another state that step might wait for an answer that
    // never comes, so the job ends here.
    if (!m_pProtocol->DownloadContent(m_pUrlCall, m_uiContentID, &m_strProto, &m_strHost, &m_strPath) &&
        m_pUrlCall->GetState() != CallContext::CallFailure) {
        Finish(TitleStorageClient::kGetUrlFailed);
        return;
    }
    SetStep(VX_TITLE_STEP(StepWaitForUrl));
}

void JobTitleStorageDownload::StepWaitForUrl()
{
    switch (m_pUrlCall->GetState()) {
    case CallContext::CallInProgress:
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        SetStep(VX_TITLE_STEP(StepProcessRequest));
        return;
    case CallContext::CallFailure:
        Finish(TitleStorageClient::kGetUrlFailed);
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "CallCanceled/other is not supposed to happen during wait for url");
        Finish(TitleStorageClient::kGetUrlFailed);
        return;
    }
}

void JobTitleStorageDownload::StepProcessRequest()
{
    if (!StartDownload(m_pHTTPClient, m_strProto, m_strHost, m_strPath, &m_oResponse, m_pWriter)) {
        Finish(TitleStorageClient::kDownloadFailed);
        return;
    }
    SetStep(VX_TITLE_STEP(StepWaitForCompletion));
}

void JobTitleStorageDownload::StepWaitForCompletion()
{
    PollDownload(m_oResponse, TitleStorageClient::kDownloadFailed, TitleStorageClient::kDownloadCancelled);
}

#undef VX_TITLE_STEP

} // namespace Vexmar
