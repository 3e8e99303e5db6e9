#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

class CallContext;
class HTTPBody;
class HTTPClientImpl;
class HTTPReader;
class HTTPResult;
class HTTPURL;
class HTTPWriter;

// The SDK's asynchronous HTTP client over one engine of the HTTP module. Each request answers
// whether it was scheduled; its outcome arrives through the call context. The result, writer,
// reader and body must stay valid until the context has completed.
class HTTPClient : public RootObject {
public:
    // 0 names the default engine.
    explicit HTTPClient(qInt32 iEngineId = 0);
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    bool GET(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPWriter* pWriter,
             const std::vector<String>& headers);
    bool POST(CallContext& context, const HTTPURL& url, HTTPBody& body, HTTPResult* pResult, HTTPWriter* pWriter,
              const std::vector<String>& headers);
    bool PUT(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPReader* pReader,
             const std::vector<String>& headers);
    // 0: found, nothing received yet; 1: found, bytes received; 2: no request on this context.
    qByte GetDownloadProgress(CallContext& context, qUnsignedInt64* pReceived, qUnsignedInt64* pTotal);

private:
    HTTPClientImpl* m_HTTPClientImpl = nullptr;
};

} // namespace Vexmar
