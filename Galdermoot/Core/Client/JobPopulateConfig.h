#pragma once

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPStringWriter.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <map>
#include <string>
#include <vector>

namespace Vexmar {

class HTTPClient;

// The online configuration: entry name to its values, in the order the service gave them.
using OnlineConfigValues = std::map<std::string, std::vector<String>>;

// One fetch of the online configuration: a GET of the service's answer for the configuration id,
// the answer's status checked, its JSON body read into the client's values, and the caller's
// context completed. The answer is awaited for 30 s at most. Everything the job writes into its
// client (the values, the fetched flag) is written before the job is complete and before the
// caller hears: a caller may destroy the client as soon as its context has ended. A caller that
// cancels its context stops the transfer.
class JobPopulateConfig : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 4;
    static constexpr qUnsignedInt32 kTimeoutMs = 30000;
    static constexpr qUnsignedInt32 kPollMs = 100;
    static constexpr qResult kTimeout = qResult(0x8001000Bu);
    static constexpr qResult kServiceUnreachable = qResult(0x800A0003u);
    static constexpr qResult kInvalidJson = qResult(0x800A0004u);
    static constexpr qResult kNoConfiguration = qResult(0x800A0005u);
    static constexpr qResult kInvalidArgument = qResult(0x800A0006u);
    static constexpr qResult kInternalError = qResult(0x800A0008u);

    // The host may carry its scheme ("http://" or "https://"); without one the fetch uses https.
    JobPopulateConfig(qUnsignedInt32 uiCallID, OnlineConfigValues* pValues, bool* pbFetched,
                      const String& strConfigId, const String& strHost);
    ~JobPopulateConfig() override;

    // The service's answer read into the values: an array of objects with "Name" (text) and
    // "Values" (array of texts), member names in any case. An element without either ends the
    // reading; true only when every element made an entry of its own.
    static bool ParseBody(const qChar* szBody, OnlineConfigValues* pValues);
    // The request's URL for the host and configuration id.
    static String MakeURL(const String& strHost, const String& strConfigId);

    // Stops the transfer while it runs.
    void CancelRequest();
    CallContext& GetRequestContext() { return *m_pRequest; }
    qUnsignedInt32 GetAssociatedCallID() const { return m_uiAssociatedCallID; }

private:
    void GetHost();
    void GetHttp();
    void WaitForOnlineConfigServiceResponse();
    qResult OutcomeOfAnswer();
    void Finish(qResult iOutcome);

    String m_strHost;
    String m_strConfigId;
    CallContext* m_pRequest;
    HTTPClient* m_pHttpClient;
    HTTPResult m_oResponse;
    qUnsignedInt32 m_uiAssociatedCallID;
    OnlineConfigValues* m_pValues;
    bool* m_pbFetched;
    HTTPStringWriter m_oBody;
    Time m_tDeadline;
};

} // namespace Vexmar
