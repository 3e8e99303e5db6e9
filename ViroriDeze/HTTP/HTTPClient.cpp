/*
 * Forwards each request to an implementation object bound to one engine, which the constructor
 * looks up by id in the HTTP module. That object stays null when the module or the engine is not
 * found, so each call tests it first. GET, POST and PUT then answer false, while the progress
 * query zeroes both counts and answers NoRequest.
 */
#include "ViroriDeze/HTTP/HTTPClient.h"

#include "ViroriDeze/HTTP/HTTPClientImpl.h"
#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

HTTPClient::HTTPClient(qInt32 iEngineId)
{
    HTTPModule* module = HTTPModule::GetInstance();
    HTTPEngine* engine = module != nullptr ? module->GetFactory().GetEngine(iEngineId) : nullptr;
    VX_SYSTEMCHECK(engine != NULL);
    // Without an engine every request answers false.
    if (engine != nullptr)
        m_HTTPClientImpl = new HTTPClientImpl(engine);
}

HTTPClient::~HTTPClient()
{
    // Goes before the module is released, because its destructor still calls the engine that came
    // from the module's factory.
    delete m_HTTPClientImpl;
    HTTPModule::ReleaseInstance();
}

bool HTTPClient::GET(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPWriter* pWriter,
                     const std::vector<String>& headers)
{
    VX_SYSTEMCHECK(m_HTTPClientImpl != NULL);
    return m_HTTPClientImpl != nullptr && m_HTTPClientImpl->GET(context, url, pResult, pWriter, headers);
}

bool HTTPClient::POST(CallContext& context, const HTTPURL& url, HTTPBody& body, HTTPResult* pResult,
                      HTTPWriter* pWriter, const std::vector<String>& headers)
{
    VX_SYSTEMCHECK(m_HTTPClientImpl != NULL);
    return m_HTTPClientImpl != nullptr && m_HTTPClientImpl->POST(context, url, body, pResult, pWriter, headers);
}

bool HTTPClient::PUT(CallContext& context, const HTTPURL& url, HTTPResult* pResult, HTTPReader* pReader,
                     const std::vector<String>& headers)
{
    VX_SYSTEMCHECK(m_HTTPClientImpl != NULL);
    // The null stands for the writer: a PUT made here does not hand its response body to the
    // caller.
    return m_HTTPClientImpl != nullptr && m_HTTPClientImpl->PUT(context, url, pResult, pReader, nullptr, headers);
}

qByte HTTPClient::GetDownloadProgress(CallContext& context, qUnsignedInt64* pReceived, qUnsignedInt64* pTotal)
{
    VX_SYSTEMCHECK(m_HTTPClientImpl != NULL);
    if (m_HTTPClientImpl == nullptr) {
        *pReceived = 0;
        *pTotal = 0;
        return HTTPEngine::NoRequest;
    }
    return m_HTTPClientImpl->m_pEngine->GetDownloadProgress(context, pReceived, pTotal);
}

} // namespace Vexmar
