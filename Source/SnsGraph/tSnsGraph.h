#pragma once

// What the social network's and the video site's services share: the result record, the base of
// every task that sends one HTTP request (started once, then stepped each frame through libcurl's
// multi interface, never blocking), and the proxy the requests go through.

#include "kz/thread/kzAsyncTask.h"

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace SnsGraph {

// Handed to a listener for the length of its call only.
struct SnsResult {
    std::string m_first;
    std::string m_second;
};

// How the requests are made, for the whole process: the certificate authorities that the servers'
// certificates are checked against (the system's when empty), and time-outs that replace the
// tasks' own when non-zero (tests shorten them).
struct HttpSettings {
    std::string m_caFile;
    long m_connectTimeoutMs = 0;
    long m_totalTimeoutMs = 0;
    // The address whose proxy every request takes (the video site's upload feed's host).
    std::string m_proxyTarget;
    // The video site's local stand-in ("127.0.0.1:port"): the one host plain http is sent to.
    std::string m_plainLoopbackHost;

    static HttpSettings& get();
};

// The proxy for requests to host, from the environment ("https_proxy", then "HTTPS_PROXY",
// skipped when "no_proxy" or "NO_PROXY" names the host, a domain it ends in, or "*"): empty for a
// direct connection, and so when the proxy's text is longer than 259 bytes or holds a byte that is
// not 7-bit. Reads no file and waits for nothing.
std::string detectProxy(std::string_view host);

// A transfer's end, as the tasks judge it.
enum TransferCode : int32_t {
    TransferOk = 0,
    TransferTimedOut = 1,
    TransferNoHost = 2,
    TransferNoConnection = 3,
    TransferNoProxy = 4,
    TransferOther = -1,
};

class HttpAsyncTask : public kz::thread::AsyncTask {
public:
    HttpAsyncTask() = default;
    HttpAsyncTask(const HttpAsyncTask&) = delete;
    HttpAsyncTask& operator=(const HttpAsyncTask&) = delete;
    ~HttpAsyncTask() override;

    // Starts the transfer unless one is in flight: the proxy, the handles, the request of the
    // task's setupRequest. A task left without a transfer fails at its next update.
    void start() override;
    // Drives the transfer; at its end OnDone judges it and the handles go.
    void update() override;

    const std::string& response() const { return m_response; }
    // libcurl's result of the last finished transfer (CURLE_OK before any).
    int lastResult() const { return m_lastResult; }

protected:
    // Address, options and body of the request on the easy handle; setCommonOptions first.
    virtual void setupRequest(CURL* easy) = 0;
    // The response's bytes; the base keeps them.
    virtual size_t onData(const char* data, size_t size, size_t count);
    // 0 when the task succeeded; reports to the task's listener.
    virtual int32_t OnDone(int32_t code) = 0;

    // The write function with this task, the certificate and host checks with the configured
    // authorities, no verbose output (addresses carry tokens), the configured time-outs.
    void setCommonOptions(CURL* easy, long connectTimeoutMs, long totalTimeoutMs);
    curl_slist*& headers() { return m_headers; }
    bool hasTransfer() const { return m_easy != nullptr; }

    static int32_t transferCode(int curlResult);

private:
    static size_t writeFunction(char* data, size_t size, size_t count, void* task);
    void cleanUp();

    curl_slist* m_headers = nullptr;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    bool m_globalTaken = false;
    int m_lastResult = CURLE_OK;
    std::string m_response;
};

} // namespace SnsGraph
