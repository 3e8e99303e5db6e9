#pragma once

#include <mutex>

namespace Vexmar {
class HTTPClient;
}

namespace hs {

class HttpClient;

// The web services' HTTP of one instance context: the online SDK's client over the threaded HTTP
// engine, and the web client with its pool, made at the first request.
class HttpManager {
public:
    // The caller holds a reference on the HTTP module.
    HttpManager();
    ~HttpManager();
    HttpManager(const HttpManager&) = delete;
    HttpManager& operator=(const HttpManager&) = delete;

    HttpClient* getWebClient();
    Vexmar::HTTPClient& getSdkClient() { return *m_pSdkClient; }

private:
    std::mutex m_mutex;
    HttpClient* m_pWebClient = nullptr;
    Vexmar::HTTPClient* m_pSdkClient;
};

} // namespace hs
