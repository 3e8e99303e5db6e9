#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"

namespace hs {

class Facade;

// Sends the web services' JSON requests as jobs, at most four in flight per instance.
class HttpClient {
public:
    static constexpr Vexmar::qUnsignedInt16 kPoolSize = 4;

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    virtual AsyncResult<HttpResponse> get(Facade* pFacade, const Vexmar::String& url);
    virtual AsyncResult<HttpResponse> post(Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body);

    // Trace the request, then get / post.
    AsyncResult<HttpResponse> sendGet(Facade* pFacade, const Vexmar::String& url);
    AsyncResult<HttpResponse> sendPost(Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body);

private:
    AsyncCallPool m_pool;
};

} // namespace hs
