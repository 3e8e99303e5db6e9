/*
 * Owns the two HTTP clients of a context: the SDK client exists from construction on, the web
 * client from the first getWebClient call.
 */
#include "client-sdk/private/hovservices/http/HttpManager.h"

#include "client-sdk/private/hovservices/http/HttpClient.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

namespace hs {

HttpManager::HttpManager()
    : m_pSdkClient(new Vexmar::HTTPClient(Vexmar::HTTPModule::GetEngineIdOfType(Vexmar::HTTPModule::HTTP_ENGINE_THREAD)))
{
}

HttpManager::~HttpManager()
{
    // The web client goes first because its pool's jobs send their requests through the SDK
    // client.
    delete m_pWebClient;
    delete m_pSdkClient;
}

HttpClient* HttpManager::getWebClient()
{
    // Keeps two first callers on different threads from each making a client.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pWebClient == nullptr)
        m_pWebClient = new HttpClient();
    return m_pWebClient;
}

} // namespace hs
