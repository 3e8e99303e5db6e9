#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <cstdint>
#include <vector>

namespace Vexmar {

class CallContext;
class HTTPBody;
class HTTPEngine;
class HTTPReader;
class HTTPResult;
class HTTPURL;
class HTTPWriter;

// Creates requests on the engine, schedules them on call contexts and releases them when the
// calls end. Destroying it cancels its calls still in progress first.
class HTTPClientImpl : public RootObject {
public:
    explicit HTTPClientImpl(HTTPEngine* pEngine) : m_pEngine(pEngine) {}
    ~HTTPClientImpl();
    HTTPClientImpl(const HTTPClientImpl&) = delete;
    HTTPClientImpl& operator=(const HTTPClientImpl&) = delete;

    bool GET(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPWriter* pWriter,
             const std::vector<String>& headers);
    bool POST(CallContext& context, const HTTPURL& url, HTTPBody& body, HTTPResult* pResult, HTTPWriter* pWriter,
              const std::vector<String>& headers);
    bool PUT(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPReader* pReader, HTTPWriter* pWriter,
             const std::vector<String>& headers);
    bool ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult);

    // Run by the call context when the call ends, with the request's record as argument.
    static void OnCallCompletion(CallContext* pContext, std::uintptr_t* pArgument);

    HTTPEngine* m_pEngine;

private:
    static void LogRequest(const qChar* szLead, const HTTPURL& url);
};

} // namespace Vexmar
