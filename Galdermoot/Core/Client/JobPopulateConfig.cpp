/*
 * Fetches a JSON array of named value lists over HTTP into a map that belongs to the caller. The
 * job builds the URL, starts the GET and then repeats its waiting step until the request ends, the
 * caller gives up or the deadline passes. OutcomeOfAnswer turns status and body into a result
 * code, and Finish sets the fetched flag and completes the caller's call. The map and the flag are
 * written only in a pass of the waiting step that has just found the caller's call in progress.
 */
#include "Galdermoot/Core/Client/JobPopulateConfig.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <cjson/cJSON.h>

#include <strings.h>

namespace Vexmar {

namespace {

constexpr qInt32 kPopulateConfigJobKind = 0;

void LogError(const StringStream& text)
{
    // The text is passed through "%s" because it can hold a URL, whose percent signs would
    // otherwise be read as format directives.
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", text.CStr());
}

// A member of the object whose name matches regardless of case.
const cJSON* MemberOf(const cJSON* pObject, const qChar* szName)
{
    // When two members differ only in the case of their names, the first one in the body wins.
    for (const cJSON* pItem = pObject->child; pItem != nullptr; pItem = pItem->next)
        if (pItem->string != nullptr && strcasecmp(pItem->string, szName) == 0)
            return pItem;
    return nullptr;
}

// The HTTP module is taken (made when absent) for the life of the job, then a client over its
// scheduler-driven engine.
HTTPClient* NewHttpClient()
{
    // This is paired with ReleaseInstance in the destructor.
    HTTPModule::GetInstance();
    return new HTTPClient(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_GV));
}

bool StartsWith(const qChar* szText, const qChar* szStart)
{
    return szText != nullptr && strncasecmp(szText, szStart, std::char_traits<qChar>::length(szStart)) == 0;
}

} // namespace

#define VX_POPULATE_STEP(name) VX_STEP(JobPopulateConfig::name)

// The deadline runs from the making of the job, so time spent before the first step counts against
// the 30 seconds. The values and the flag stay the caller's.
JobPopulateConfig::JobPopulateConfig(qUnsignedInt32 uiCallID, OnlineConfigValues* pValues, bool* pbFetched,
                                     const String& strConfigId, const String& strHost)
    : StepSequenceJob(kPopulateConfigJobKind, "JobPopulateConfig"), m_strHost(strHost), m_strConfigId(strConfigId),
      m_pRequest(new CallContext()),
      m_pHttpClient(NewHttpClient()),
      m_uiAssociatedCallID(uiCallID), m_pValues(pValues), m_pbFetched(pbFetched),
      m_tDeadline(Time::GetTime() + static_cast<qInt64>(kTimeoutMs))
{
    SetTraceMask(kTraceCategory);
    SetStep(VX_POPULATE_STEP(GetHost));
}

JobPopulateConfig::~JobPopulateConfig()
{
    // The transfer writes into m_oResponse and m_oBody, so it is stopped before anything is torn
    // down. The client then goes before the module whose engine it uses, and the request's context
    // goes last.
    if (Scheduler::GetInstance() != nullptr)
        CancelRequest();
    delete m_pHttpClient;
    HTTPModule::ReleaseInstance();
    m_pRequest->Release();
}

void JobPopulateConfig::CancelRequest()
{
    // Once the request has left CallInProgress this does nothing, so it can be called from the
    // waiting step and again from the destructor.
    if (m_pRequest->GetState() == CallContext::CallInProgress)
        m_pRequest->Cancel();
}

String JobPopulateConfig::MakeURL(const String& strHost, const String& strConfigId)
{
    StringStream url;
    // The answer names the server that receives the player's credentials: https unless the host
    // itself asks for plain http.
    if (!StartsWith(strHost.CStr(), "http://") && !StartsWith(strHost.CStr(), "https://"))
        url << "https://";
    // Host and id are inserted as they stand. The id must already be fit for a query string, and
    // the host should not end in a slash, since one follows it.
    url << strHost << "/OnlineConfigService.svc/GetOnlineConfig?onlineConfigID=" << strConfigId << "&target=client";
    return String(url.CStr());
}

// The host is already known from the constructor, so this step only passes on to the next.
void JobPopulateConfig::GetHost() { SetStep(VX_POPULATE_STEP(GetHttp)); }

void JobPopulateConfig::GetHttp()
{
    const String strURL = MakeURL(m_strHost, m_strConfigId);
    StringStream trace;
    trace << "Online Config GetHttp Url is " << strURL;
    TraceLine(kTraceCategory, trace);
    // Response and body are members because the transfer fills them after this step has returned.
    if (!m_pHttpClient->GET(*m_pRequest, HTTPURL(strURL.CStr()), &m_oResponse, &m_oBody, {})) {
        StringStream text;
        text << "Error while trying to connect: the request to " << strURL << " could not start";
        LogError(text);
        Finish(kServiceUnreachable);
        return;
    }
    SetStep(VX_POPULATE_STEP(WaitForOnlineConfigServiceResponse));
}

void JobPopulateConfig::WaitForOnlineConfigServiceResponse()
{
    CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID);
    if (pCaller == nullptr || pCaller->GetState() != CallContext::CallInProgress) {
        // The caller gave up (cancelled or destroyed its context): nobody waits for the answer.
        if (pCaller != nullptr)
            pCaller->Release();
        CancelRequest();
        // Finish is left out on purpose: it would complete a call that is gone or has already
        // ended. The values and the flag stay untouched.
        SetComplete();
        return;
    }
    pCaller->Release();
    const CallContext::State eState = m_pRequest->GetState();
    if (eState == CallContext::CallInProgress) {
        // The deadline is tested only while the request still runs, so an answer that has arrived
        // is used even if it came late.
        if (Time::GetTime() > m_tDeadline) {
            CancelRequest();
            Finish(kTimeout);
            return;
        }
        // The step stays set, so it runs again after the pause. A time-out is therefore noticed
        // one pause, 100 ms, or a little more after the deadline at worst when the job is run on
        // time.
        SetWaiting(kPollMs);
        return;
    }
    if (eState == CallContext::CallFailure) {
        // The transfer itself failed (no answer, a refused certificate): the transport's error.
        StringStream text;
        text << "Error while trying to connect: " << m_pRequest->GetOutcome();
        LogError(text);
        Finish(kServiceUnreachable);
        return;
    }
    // This catches the remaining states, such as a request that was cancelled through its context.
    if (eState != CallContext::CallSuccess) {
        StringStream text;
        text << "Http client context state: " << static_cast<qUnsignedInt32>(eState);
        LogError(text);
        Finish(kServiceUnreachable);
        return;
    }
    Finish(OutcomeOfAnswer());
}

qResult JobPopulateConfig::OutcomeOfAnswer()
{
    const Result& rOutcome = m_pRequest->GetOutcome();
    StringStream text;
    if (!rOutcome.IsSuccess()) {
        text << "Error while trying to connect: " << rOutcome;
        LogError(text);
        return kServiceUnreachable;
    }
    const qInt32 iStatus = m_oResponse.GetStatusCode();
    if (iStatus == 200) {
        // ParseBody writes straight into the caller's map, so entries read before a faulty element
        // remain there on kInvalidJson. The fetched flag, not the map, tells whether the values
        // count.
        if (!ParseBody(m_oBody.GetText(), m_pValues)) {
            LogError(text << "Invalid json format");
            return kInvalidJson;
        }
        // An empty array passes ParseBody, since 0 elements match 0 entries, and is told apart
        // here as kNoConfiguration.
        if (m_pValues->empty()) {
            LogError(text << "No onlineconfig was found for id: " << m_strConfigId);
            return kNoConfiguration;
        }
        return rOutcome.GetReturnCode();
    }
    // 404 has to be tested before the 4xx range, which would otherwise report it as
    // kInvalidArgument.
    if (iStatus == 404) {
        LogError(text << "Failed to reach (404) the onlineconfig service: " << m_strHost);
        return kServiceUnreachable;
    }
    if (iStatus >= 400 && iStatus <= 499) {
        LogError(text << "Invalid argument(s) detected: " << iStatus);
        return kInvalidArgument;
    }
    if (iStatus == 500) {
        LogError(text << "Internal error: " << iStatus);
        return kInternalError;
    }
    // Everything else ends here, for example 204, 302 or 503; of the 5xx codes only 500 has a
    // result of its own.
    LogError(text << "Invalid return code: " << iStatus);
    return kServiceUnreachable;
}

void JobPopulateConfig::Finish(qResult iOutcome)
{
    // Error codes have their top bit set and are negative as a qResult: kTimeout, 0x8001000B,
    // counts as a failure, and 0 as a success.
    const bool bSucceeded = iOutcome >= 0;
    if (bSucceeded)
        *m_pbFetched = true;
    // This lookup only decides whether a trace line is written; CompleteRegisteredCall below works
    // from the call id.
    if (CallContext* pCaller = FindRegisteredCall(m_uiAssociatedCallID)) {
        TraceLine(kTraceCategory, bSucceeded ? "CompleteJob: Success!" : "CompleteJob: Failed");
        pCaller->Release();
    }
    SetComplete();
    CompleteRegisteredCall(m_uiAssociatedCallID, bSucceeded ? CallContext::CallSuccess : CallContext::CallFailure,
                           iOutcome);
}

bool JobPopulateConfig::ParseBody(const qChar* szBody, OnlineConfigValues* pValues)
{
    cJSON* pRoot = cJSON_Parse(szBody != nullptr ? szBody : "");
    // Text that does not parse gives a null root. cJSON_IsArray answers false for null and
    // cJSON_Delete accepts it, so this branch covers both broken JSON and a root of another type.
    if (!cJSON_IsArray(pRoot)) {
        cJSON_Delete(pRoot);
        return false;
    }
    const cJSON* pElement = nullptr;
    cJSON_ArrayForEach(pElement, pRoot)
    {
        const cJSON* pName = cJSON_IsObject(pElement) ? MemberOf(pElement, "Name") : nullptr;
        const cJSON* pList = cJSON_IsObject(pElement) ? MemberOf(pElement, "Values") : nullptr;
        if (!cJSON_IsString(pName) || !cJSON_IsArray(pList))
            break;
        std::vector<String>& values = (*pValues)[pName->valuestring];
        // A repeated name replaces the earlier values instead of adding to them.
        values.clear();
        const cJSON* pValue = nullptr;
        cJSON_ArrayForEach(pValue, pList)
        {
            // Items that are not text are skipped and do not make the reading fail.
            if (cJSON_IsString(pValue))
                values.emplace_back(pValue->valuestring);
        }
    }
    // The map must be empty on entry, since its whole size is compared. With three elements of
    // which the second lacks "Values", reading stops at one entry, and 1 against 3 gives false.
    // Two elements of the same name give 1 against 2, also false.
    const bool bWhole = static_cast<std::size_t>(cJSON_GetArraySize(pRoot)) == pValues->size();
    cJSON_Delete(pRoot);
    return bWhole;
}

#undef VX_POPULATE_STEP

} // namespace Vexmar
