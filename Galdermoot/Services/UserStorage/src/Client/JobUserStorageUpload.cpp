/*
 * Uploads a content in three exchanges: the service saves the properties and returns a URL,
 * headers and a pending id; an HTTP PUT sends the data; UploadEnd reports under that id whether
 * the transfer worked. Each exchange has a step that starts it and a step that polls its call. A
 * failed transfer is still reported while the owner is connected, so m_bTransferSucceeded carries
 * the result past UploadEnd to the final code. The key returned by UploadEnd reaches the caller's
 * content only at the very end.
 */
#include "Galdermoot/Services/UserStorage/src/Client/JobUserStorageUpload.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

namespace Vexmar {

namespace {

#define VX_UPLOAD_STEP(name) VX_STEP(JobUserStorageUpload::name)

void LogFailure(const qChar* szStep, qResult iCode)
{
    // The level is asked first, so nothing is formatted when errors are not admitted.
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "JobUserStorageUpload::%s() Failed : 0x%08x", szStep,
                                        static_cast<qUnsignedInt32>(iCode));
}

} // namespace

// The content, source and owner are kept as plain pointers and are not released by the job, so
// they must outlive the steps that use them. Two separate contexts are made because the first and
// the last service call each need their own state and outcome.
JobUserStorageUpload::JobUserStorageUpload(HTTPClient* pHTTPClient, UserStorageProtocolClient* pProtocol,
                                           qUnsignedInt32 uiCallerCallId, UserContent* pContent, HTTPReader* pSource,
                                           UserStorageClient* pOwner)
    : ServiceCallJob("JobUserStorageUpload", uiCallerCallId), m_pHTTPClient(pHTTPClient), m_pSource(pSource),
      m_pContent(pContent), m_pUploadInfoCall(new ProtocolCallContext()), m_pUploadEndCall(new ProtocolCallContext()),
      m_pProtocol(pProtocol), m_pOwner(pOwner)
{
    VX_SYSTEMCHECK_TEXT(m_pHTTPClient != nullptr, "m_httpClient != NULL");
    SetStep(VX_UPLOAD_STEP(StepGetUploadInfo));
}

JobUserStorageUpload::~JobUserStorageUpload()
{
    ReleaseCall(m_pUploadInfoCall);
    ReleaseCall(m_pUploadEndCall);
}

void JobUserStorageUpload::StepGetUploadInfo()
{
    // The size is announced before the transfer, so the source must already know its full length
    // here.
    const qUnsignedInt32 uiSize = m_pSource->GetSize();
    const bool bSent = m_pProtocol->SaveContentAndGetUploadInfo(m_pUploadInfoCall, m_pContent->m_properties, uiSize,
                                                                m_pContent->m_key, &m_oUploadInfo, &m_uiPendingID,
                                                                &m_vHeaders);
    // When the context already holds a failure, the wait step takes over and finishes with its
    // code. Unknown is used only when the send failed and left no such outcome.
    if (!bSent && m_pUploadInfoCall->GetState() != CallContext::CallFailure) {
        LogFailure("StepGetUploadInfo", QResult::Unknown);
        Finish(QResult::Unknown);
        return;
    }
    SetStep(VX_UPLOAD_STEP(StepWaitForUploadInfo));
}

void JobUserStorageUpload::StepWaitForUploadInfo()
{
    switch (m_pUploadInfoCall->GetState()) {
    case CallContext::CallInProgress:
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        // From here on m_oUploadInfo, m_uiPendingID and m_vHeaders hold the answer; the later
        // steps depend on them.
        SetStep(VX_UPLOAD_STEP(StepProcessUpload));
        return;
    case CallContext::CallFailure:
        LogFailure("StepWaitForUploadInfo", m_pUploadInfoCall->GetOutcome().GetReturnCode());
        // No data has been sent at this point, so the job ends without UploadEnd.
        Finish(m_pUploadInfoCall->GetOutcome().GetReturnCode());
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false && \"CallCanceled/other is not supposed to happen during wait for upload info\"");
        Finish(UserStorageClient::kUploadFailed);
        return;
    }
}

bool JobUserStorageUpload::HasLineBreak(const String& strHeader)
{
    // Find gives a position from 0, so a break at the very start counts as well. A lone "\r" or
    // "\n" is enough.
    return strHeader.Find("\r") >= 0 || strHeader.Find("\n") >= 0;
}

void JobUserStorageUpload::StepProcessUpload()
{
    // The headers come from the back end: one holding a line break would add lines of its own.
    for (const String& strHeader : m_vHeaders)
        if (HasLineBreak(strHeader)) {
            if (EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(EventLog::Error,
                                                "JobUserStorageUpload::StepProcessUpload() refused a header holding a line break");
            // The service already has a pending upload at this point, so the refusal goes through
            // TransferFailed and not straight to Finish.
            TransferFailed();
            return;
        }
    // The parts are joined with nothing between them, so separators such as "://" must already be
    // in them.
    const String strURL = m_oUploadInfo.m_protocol + m_oUploadInfo.m_host + m_oUploadInfo.m_path;
    // The PUT runs on the job's transfer call, the one StepWaitForUpload polls. The response and
    // source are used after this step returns.
    if (!m_pHTTPClient->PUT(*GetTransferCall(), HTTPURL(strURL.CStr()), &m_oResponse, m_pSource, m_vHeaders)) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error,
                                            "JobUserStorageUpload::StepProcessUpload() the HTTP client refused the PUT");
        TransferFailed();
        return;
    }
    SetStep(VX_UPLOAD_STEP(StepWaitForUpload));
}

void JobUserStorageUpload::StepWaitForUpload()
{
    switch (GetTransferCall()->GetState()) {
    case CallContext::CallInProgress:
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        // The call succeeds once an HTTP answer is there, whatever its status. Only 200 counts as
        // a stored upload: a 403, and also a 204, sets the flag to false.
        m_bTransferSucceeded = m_oResponse.GetStatusCode() == 200;
        if (!m_bTransferSucceeded)
            m_oResponse.Trace(TRACE_HTTP);
        // Both results go on to UploadEnd, which passes the flag to the service.
        SetStep(VX_UPLOAD_STEP(StepUploadEnd));
        return;
    case CallContext::CallFailure:
        LogFailure("StepWaitForUpload", GetTransferCall()->GetOutcome().GetReturnCode());
        TransferFailed();
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false && \"CallCanceled/other is not supposed to happen during wait for upload\"");
        // Unlike a failed call, this ends the job at once, with no report to the service.
        Finish(UserStorageClient::kUploadFailed);
        return;
    }
}

void JobUserStorageUpload::TransferFailed()
{
    // UploadEnd needs the connection, so without one the job finishes directly.
    if (!m_pOwner->IsConnected()) {
        Finish(UserStorageClient::kUploadFailed);
        return;
    }
    // UploadEnd sends this flag and StepWaitForCompletion picks the result from it, so it must be
    // false before the next step runs.
    m_bTransferSucceeded = false;
    SetStep(VX_UPLOAD_STEP(StepUploadEnd));
}

void JobUserStorageUpload::StepUploadEnd()
{
    // The answered key goes to the job first: the caller's content is written only while its call
    // still runs.
    m_oAnsweredKey = m_pContent->m_key;
    // The pending id ties this report to the entry made by SaveContentAndGetUploadInfo. The answer
    // is written to m_oAnsweredKey, which starts as the present key and so holds a sensible value
    // if the answer leaves it alone.
    const bool bSent = m_pProtocol->UploadEnd(m_pUploadEndCall, m_uiPendingID, m_bTransferSucceeded, m_pContent->m_key,
                                              &m_oAnsweredKey);
    // The same rule as in StepGetUploadInfo: a failure recorded on the context is left to the wait
    // step, which knows its code.
    if (!bSent && m_pUploadEndCall->GetState() != CallContext::CallFailure) {
        LogFailure("StepUploadEnd", QResult::Unknown);
        Finish(QResult::Unknown);
        return;
    }
    SetStep(VX_UPLOAD_STEP(StepWaitForCompletion));
}

void JobUserStorageUpload::StepWaitForCompletion()
{
    switch (m_pUploadEndCall->GetState()) {
    case CallContext::CallInProgress:
        SetWaiting(kPollMs);
        return;
    case CallContext::CallSuccess:
        // The lookup by id, and not a stored pointer, tells whether the caller's call is still
        // registered. If it is not, the content is left unwritten. A call that is found comes with
        // a reference, which the Release gives back.
        if (CallContext* pCaller = FindRegisteredCall(GetCallerCallId())) {
            m_pContent->m_key = m_oAnsweredKey;
            pCaller->Release();
        }
        // A successful UploadEnd only means the report arrived. After a 403 on the PUT the flag is
        // false, so the job ends with kUploadFailed although this call succeeded.
        Finish(m_bTransferSucceeded ? QResult::Success : UserStorageClient::kUploadFailed);
        return;
    case CallContext::CallFailure:
        LogFailure("StepWaitForCompletion", m_pUploadEndCall->GetOutcome().GetReturnCode());
        // The code of the failed report wins even when the transfer itself worked, and the
        // caller's key stays as it was.
        Finish(m_pUploadEndCall->GetOutcome().GetReturnCode());
        return;
    default:
        VX_SYSTEMCHECK_TEXT(false, "false && \"CallCanceled/other is not supposed to happen during wait for upload end\"");
        Finish(UserStorageClient::kUploadFailed);
        return;
    }
}

#undef VX_UPLOAD_STEP

} // namespace Vexmar
