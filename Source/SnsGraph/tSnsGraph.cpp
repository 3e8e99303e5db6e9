/*
 * Runs one HTTP request at a time per task on libcurl's multi interface, without blocking the
 * caller. start() picks a proxy from the environment, creates the handles and queues the transfer;
 * update() has to be called repeatedly to advance it, while received bytes gather in m_response.
 * When a result arrives, OnDone judges it, the handles are released and the state becomes done or
 * failed.
 */
#include "Source/SnsGraph/tSnsGraph.h"

#include "kz/base/kzLogSink.h"

#include <cstdlib>

namespace SnsGraph {

namespace {

constexpr size_t kMaxProxyBytes = 259;

std::string snsEnvironment(const char* lower, const char* upper)
{
    const char* value = std::getenv(lower);
    // An empty lower-case variable counts as unset, so the upper-case one is still tried.
    if (value == nullptr || *value == '\0')
        value = std::getenv(upper);
    return value != nullptr ? std::string(value) : std::string();
}

std::string snsLowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// host without a port, lower-cased.
std::string snsBareHost(std::string_view host)
{
    const size_t scheme = host.find("://");
    if (scheme != std::string_view::npos)
        host.remove_prefix(scheme + 3);
    host = host.substr(0, host.find('/'));
    // A bracketed IPv6 host contains colons itself, so it is cut at the closing bracket instead of
    // at the first colon.
    if (!host.empty() && host.front() == '[')
        return snsLowered(host.substr(1, host.find(']') - 1));
    return snsLowered(host.substr(0, host.find(':')));
}

bool snsBypassed(const std::string& list, const std::string& host)
{
    size_t start = 0;
    // After the last entry start moves one past the list's size, which ends the loop; an empty
    // list or a trailing comma yields an empty entry, which is skipped.
    while (start <= list.size()) {
        const size_t end = list.find(',', start);
        std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? list.size() + 1 : end + 1;
        // Leading dots go too, so .b.c and b.c mean the same.
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '.'))
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == ' ')
            entry.pop_back();
        entry = snsLowered(entry);
        if (entry.empty())
            continue;
        if (entry == "*" || entry == host)
            return true;
        // Subdomains match only at a dot: entry b.c covers host a.b.c but not xb.c.
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace

HttpSettings& HttpSettings::get()
{
    static HttpSettings settings;
    return settings;
}

// An empty result means a direct connection. An overlong or non-ASCII proxy value is dropped whole
// rather than cut.
std::string detectProxy(std::string_view host)
{
    const std::string proxy = snsEnvironment("https_proxy", "HTTPS_PROXY");
    if (proxy.empty())
        return std::string();
    if (snsBypassed(snsEnvironment("no_proxy", "NO_PROXY"), snsBareHost(host)))
        return std::string();
    if (proxy.size() > kMaxProxyBytes)
        return std::string();
    for (const char c : proxy)
        if (static_cast<unsigned char>(c) > 127)
            return std::string();
    return proxy;
}

HttpAsyncTask::~HttpAsyncTask()
{
    cleanUp();
}

void HttpAsyncTask::start()
{
    // A live easy handle means a transfer is still under way, which is left undisturbed.
    if (m_easy != nullptr)
        return;
    setState(StateNew);
    const std::string proxy = detectProxy(HttpSettings::get().m_proxyTarget);
    if (m_multi == nullptr) {
        // A failure from here on leaves m_easy null, which the next update() turns into
        // StateFailed.
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
            return;
        // Remembered so that cleanUp() balances a successful global init exactly once.
        m_globalTaken = true;
        m_multi = curl_multi_init();
        if (m_multi == nullptr)
            return;
    }
    m_easy = curl_easy_init();
    if (m_easy == nullptr)
        return;
    setupRequest(m_easy);
    // Empty: no proxy at all, whatever libcurl would read from the environment itself.
    curl_easy_setopt(m_easy, CURLOPT_PROXY, proxy.c_str());
    m_response.clear();
    curl_multi_add_handle(m_multi, m_easy);
}

void HttpAsyncTask::update()
{
    if (isFinished())
        return;
    if (m_easy == nullptr) {
        cleanUp();
        setState(StateFailed);
        return;
    }
    int running = 0;
    // Advances the transfer as far as it can go without waiting; as long as no message follows, it
    // is still running.
    curl_multi_perform(m_multi, &running);
    int left = 0;
    CURLMsg* message = curl_multi_info_read(m_multi, &left);
    if (message == nullptr)
        return;
    // The raw curl result is kept too, since transferCode folds many results into a few codes. The
    // message has to be read before cleanUp(), which frees the handles it belongs to.
    m_lastResult = message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
    const int32_t code = message->msg == CURLMSG_DONE ? transferCode(message->data.result) : TransferOther;
    const int32_t judged = OnDone(code);
    cleanUp();
    // The state changes last, so a finished task holds no curl handles and can be started again.
    // Both codes have to be zero for StateDone.
    setState(code != 0 || judged != 0 ? StateFailed : StateDone);
}

int32_t HttpAsyncTask::transferCode(int curlResult)
{
    switch (curlResult) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferNoProxy;
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransferNoHost;
    case CURLE_COULDNT_CONNECT:
        return TransferNoConnection;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferTimedOut;
    default:
        return TransferOk;
    }
}

size_t HttpAsyncTask::onData(const char* data, size_t size, size_t count)
{
    m_response.append(data, size * count);
    // Returning a different size than was offered would make libcurl abort the transfer.
    return size * count;
}

size_t HttpAsyncTask::writeFunction(char* data, size_t size, size_t count, void* task)
{
    if (size * count == 0 || task == nullptr)
        return size * count;
    return static_cast<HttpAsyncTask*>(task)->onData(data, size, count);
}

void HttpAsyncTask::setCommonOptions(CURL* easy, long connectTimeoutMs, long totalTimeoutMs)
{
    const HttpSettings& settings = HttpSettings::get();
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpAsyncTask::writeFunction);
    // libcurl keeps this raw pointer, so the task must not move during the transfer.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Redirects stay on https: a token-bearing request is never sent in clear.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for timeouts, which matters in a multi-threaded program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.m_caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.m_caFile.c_str());
    // A non-zero setting overrides the caller's timeout, both here and for the total.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     settings.m_connectTimeoutMs != 0 ? settings.m_connectTimeoutMs : connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     settings.m_totalTimeoutMs != 0 ? settings.m_totalTimeoutMs : totalTimeoutMs);
}

void HttpAsyncTask::cleanUp()
{
    if (m_headers != nullptr)
        curl_slist_free_all(m_headers);
    m_headers = nullptr;
    // The easy handle has to leave the multi handle before either is freed, and the global cleanup
    // comes last. Each pointer is reset, so a second call, such as the destructor's, does nothing.
    if (m_easy != nullptr) {
        if (m_multi != nullptr)
            curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
    }
    m_easy = nullptr;
    if (m_multi != nullptr)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    if (m_globalTaken)
        curl_global_cleanup();
    m_globalTaken = false;
}

} // namespace SnsGraph
