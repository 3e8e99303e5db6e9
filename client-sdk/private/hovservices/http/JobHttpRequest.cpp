/*
 * Carries one web request from its header lines to its final outcome. The constructor prepares the
 * URL, body and headers; sendRequest hands them to the SDK client together with the members that
 * receive the answer, and names the step that follows. reportOutcome then tells a failed transfer
 * from an HTTP error and from success, and completes the job's result in each case.
 */
#include "client-sdk/private/hovservices/http/JobHttpRequest.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/http/HttpManager.h"
#include "client-sdk/private/hovservices/http/HttpStatusError.h"
#include "client-sdk/private/hovservices/http/MaskedJsonBody.h"
#include "client-sdk/private/hovservices/http/SecretMask.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "ViroriDeze/HTTP/HTTPClient.h"

namespace hs {

namespace {
// The trace category under which a refused POST's body is dumped.
constexpr Vexmar::qUnsignedInt32 kBodyDumpCategory = 0x800;
} // namespace

JobHttpRequest::JobHttpRequest(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url,
                               const Vexmar::String* pBody)
    : JobSequence<HttpResponse>(result), m_pFacade(pFacade), m_url(url.CStr()),
      m_pBody(pBody != nullptr ? new MaskedJsonBody(*pBody) : nullptr), m_inner(redactUrl(url))
{
    m_headers.push_back("Content-Type: application/json");
    m_headers.push_back(Vexmar::String("ClientChannel: InGameVelbySDK_PC_") +
                        pFacade->getOnlineSettings()->getString("VelbyGameCode"));
    // The credentials are read here once, so a token that arrives later does not reach a job
    // already made. Without credentials or with an empty token the header is left out.
    const PlayerCredentials* pCredentials = pFacade->getAuthenticationClient()->getCredentials();
    if (pCredentials != nullptr && pCredentials->token.GetLength() != 0)
        m_headers.push_back(Vexmar::String("Token: ") + pCredentials->token);
    m_headers.push_back(Vexmar::String("Host: ") + m_url.m_host);
}

JobHttpRequest::~JobHttpRequest() = default;

void JobHttpRequest::sendRequest(const MethodTexts& texts, const Step& reportStep)
{
    Vexmar::HTTPClient& client = m_pFacade->getHttpManager()->getSdkClient();
    Vexmar::CallContext& call = *m_inner.callContext();
    // The client gets pointers to m_status and m_sink, so the job has to outlive the call.
    const bool bSent = m_pBody != nullptr ? client.POST(call, m_url, *m_pBody, &m_status, &m_sink, m_headers)
                                          : client.GET(call, m_url, &m_status, &m_sink, m_headers);
    // A refused request never started, so there is no inner result to wait for: the job completes
    // at once and must not go on to waitForResult.
    if (!bSent) {
        HS_TRACE(4, texts.m_szRefusalCategory, texts.m_szRefused);
        complete(ErrorDetails(kHttpRequestRefused, texts.m_szRefused));
        return;
    }
    waitForResult(m_inner, reportStep);
}

void JobHttpRequest::reportOutcome(const MethodTexts& texts)
{
    // No usable response here, so the inner error code is passed on and no HttpResponse is set.
    if (!m_inner.hasSucceeded()) {
        HS_TRACE(6, "Http", texts.m_szFailedTrace << m_inner.toString());
        complete(ErrorDetails(m_inner.getErrorCode(), texts.m_szFailed));
        return;
    }
    HttpResponse response;
    response.body = m_sink.GetText();
    response.headerLines = m_headers;
    response.statusCode = m_status.GetStatusCode();
    // Set before any complete call, and for HTTP errors too, because ServerFault reads the status
    // and body from a failed result.
    m_result.setResult(response);
    if (response.statusCode < 200 || response.statusCode > 299) {
        HS_TRACE(1, "Http", "URL " << m_url.ToRedactedString());
        for (std::size_t i = 0; i < m_headers.size(); ++i)
            HS_TRACE(1, "Http", "Header [" << static_cast<Vexmar::qUnsignedInt32>(i) << "]: " << maskHeaderLine(m_headers[i]));
        if (m_pBody != nullptr)
            m_pBody->Trace(kBodyDumpCategory);
        // For example 404 completes with 0x81000056 "Not Found", and 302, which is not in the
        // table, with the general HTTP failure.
        complete(getHttpStatusError(response.statusCode));
        return;
    }
    complete(ErrorDetails(kSuccess, "OK"));
    // Other statuses of the 200 range, such as 204, still count as success and are only traced.
    if (response.statusCode != 200 && response.statusCode != 202)
        HS_TRACE(3, "Core", texts.m_szUnexpectedSuccess << response.statusCode);
}

} // namespace hs
