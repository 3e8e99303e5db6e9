/*
 * Starts each GET or POST as a job in this client's own pool and returns the result that the job
 * will complete. The send variants trace the request first and then call the virtual get or post,
 * so a subclass that overrides those still has its requests traced. URLs reach the trace only in
 * redacted form.
 */
#include "client-sdk/private/hovservices/http/HttpClient.h"

#include "client-sdk/private/hovservices/core/helpers/helpers.h"
#include "client-sdk/private/hovservices/http/JobGET.h"
#include "client-sdk/private/hovservices/http/JobPOST.h"
#include "client-sdk/private/hovservices/http/SecretMask.h"

namespace hs {

HttpClient::HttpClient() : m_pool(kPoolSize) {}

HttpClient::~HttpClient() = default;

AsyncResult<HttpResponse> HttpClient::get(Facade* pFacade, const Vexmar::String& url)
{
    // The result is labelled with the redacted URL, while the job below needs the full one to send
    // the request.
    AsyncResult<HttpResponse> result(redactUrl(url));
    startJob(m_pool, result, new JobGET(result, pFacade, url));
    return result;
}

AsyncResult<HttpResponse> HttpClient::post(Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body)
{
    AsyncResult<HttpResponse> result(redactUrl(url));
    startJob(m_pool, result, new JobPOST(result, pFacade, url, body));
    return result;
}

AsyncResult<HttpResponse> HttpClient::sendGet(Facade* pFacade, const Vexmar::String& url)
{
    HS_TRACE(2, "Http", "HTTP GET for URL: '" << redactUrl(url) << "'");
    return get(pFacade, url);
}

AsyncResult<HttpResponse> HttpClient::sendPost(Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body)
{
    HS_TRACE(2, "Http", "HTTP POST for URL: '" << redactUrl(url) << "'");
    return post(pFacade, url, body);
}

} // namespace hs
