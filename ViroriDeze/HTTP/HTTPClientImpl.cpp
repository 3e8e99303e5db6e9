/*
 * Takes a request from creation to release. GET, POST and PUT log the URL, let the engine build a
 * request and pass its id to ScheduleRequest, which has the engine tie it to the call context
 * through a record. When the call ends, the context runs OnCallCompletion with that record, and
 * the engine then deletes both request and record. A request that could not be scheduled does not
 * get that far, so ScheduleRequest releases it itself.
 */
#include "ViroriDeze/HTTP/HTTPClientImpl.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/HTTP/HTTPBody.h"
#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPRequestData.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

HTTPClientImpl::~HTTPClientImpl()
{
    // Records in the engine point back to this object and OnCallCompletion follows that pointer,
    // so no call may outlive it.
    if (m_pEngine != nullptr)
        m_pEngine->CancelCallsOf(this);
}

void HTTPClientImpl::LogRequest(const qChar* szLead, const HTTPURL& url)
{
    if (!EventLog::Admits(EventLog::Info))
        return;
    // A password or a token in the URL stays out of the log.
    EventLog::GetInstance()->Printf(EventLog::Info, "%s%s", szLead, url.ToRedactedString().CStr());
}

bool HTTPClientImpl::GET(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPWriter* pWriter,
                         const std::vector<String>& headers)
{
    LogRequest("HTTP Request GET ", url);
    VX_SYSTEMCHECK(pWriter != NULL);
    // Tested before the engine is asked for a request, so a refused call leaves nothing to
    // release.
    if (pWriter == nullptr)
        return false;
    return ScheduleRequest(context, m_pEngine->CreateGetRequest(url, headers, *pWriter), pResult);
}

bool HTTPClientImpl::POST(CallContext& context, const HTTPURL& url, HTTPBody& body, HTTPResult* pResult,
                          HTTPWriter* pWriter, const std::vector<String>& headers)
{
    LogRequest("HTTP Request: POST ", url);
    if (TraceLog* log = TraceLog::GetInstance()) {
        log->BeginNested();
        body.Trace(TRACE_HTTP);
        log->EndNested();
    }
    VX_SYSTEMCHECK(pWriter != NULL);
    if (pWriter == nullptr)
        return false;
    return ScheduleRequest(context, m_pEngine->CreatePostRequest(url, headers, body, *pWriter), pResult);
}

bool HTTPClientImpl::PUT(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPReader* pReader,
                         HTTPWriter* pWriter, const std::vector<String>& headers)
{
    LogRequest("HTTP Request: PUT ", url);
    VX_SYSTEMCHECK(pReader != NULL);
    if (pReader == nullptr)
        return false;
    // The writer may be null here, unlike in GET and POST: the engine takes it as a pointer and
    // decides what becomes of the response.
    return ScheduleRequest(context, m_pEngine->CreatePutRequest(url, headers, *pReader, pWriter), pResult);
}

bool HTTPClientImpl::ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult)
{
    if (TraceLog::Admits(TRACE_HTTP)) {
        StringStream line;
        line << "HTTP Scheduling request #" << context.GetCallId();
        TraceLine(line);
    }
    if (m_pEngine->ScheduleRequest(context, iRequestId, pResult, this))
        return true;
    m_pEngine->ReleaseRequest(iRequestId);
    return false;
}

void HTTPClientImpl::OnCallCompletion(CallContext* pContext, std::uintptr_t* pArgument)
{
    VX_SYSTEMCHECK_TEXT(pContext != NULL, "context != NULL");
    VX_SYSTEMCHECK_TEXT(pArgument != NULL, "userdata != NULL");
    // The argument points to an integer that holds the record's address, the form in which the
    // engine registered it with the context.
    auto* data = pArgument != nullptr ? reinterpret_cast<HTTPRequestData*>(*pArgument) : nullptr;
    VX_SYSTEMCHECK(data != NULL);
    if (pContext == nullptr || data == nullptr)
        return;
    if (TraceLog::Admits(TRACE_HTTP)) {
        StringStream line;
        line << "Calling completion on " << pContext->GetCallId();
        TraceLine(line);
    }
    VX_SYSTEMCHECK(data->m_pClient != NULL);
    if (data->m_pClient == nullptr)
        return;
    HTTPEngine* engine = data->m_pClient->m_pEngine;
    VX_SYSTEMCHECK(data->m_pClient->m_pEngine != NULL);
    if (engine == nullptr)
        return;
    // ReleaseRequest deletes the record this is read from, so data must not be used after that
    // call.
    const qInt32 iRequestId = data->m_iRequestId;
    switch (pContext->GetState()) {
    case CallContext::CallSuccess:
    case CallContext::CallFailure:
        break;
    // A cancelled call may still have its transfer running, so it is withdrawn before the request
    // is deleted.
    case CallContext::CallCancelled:
        engine->CancelRequest(iRequestId);
        break;
    // An unexpected state is reported but still leads to the release below, so the request is not
    // leaked.
    default:
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "CallContext is not in a terminal state!");
        VX_SYSTEMCHECK_TEXT(false, "false");
        break;
    }
    engine->ReleaseRequest(iRequestId);
}

} // namespace Vexmar
