#include "platform/browser/brBrowserHost.h"

#include <curl/curl.h>

#include <cstring>
#include <strings.h>

namespace platform::browser {

namespace {

BrowserHost* g_browserHost = nullptr;

constexpr int kMaxRedirects = 10;
constexpr size_t kMaxLocationBytes = 8192;

class StandInWindow : public BrowserWindow {
public:
    StandInWindow(StandInBrowserHost& host, std::string caFile, BrowserListener* listener)
        : m_host(host), m_caFile(std::move(caFile)), m_listener(listener)
    {
    }
    ~StandInWindow() override { stopFetch(); }

    bool navigate(const std::string& address) override
    {
        if (!m_open || address.rfind("https://", 0) != 0)
            return false;
        stopFetch();
        m_address = address;
        m_hops = 0;
        return startFetch();
    }
    void show() override
    {
        if (m_open && !m_shown) {
            m_shown = true;
            m_host.countShown();
        }
    }
    void close() override
    {
        stopFetch();
        m_open = false;
        m_shown = false;
    }
    bool isOpen() const override { return m_open; }
    bool isShown() const override { return m_shown; }
    // Nobody here can answer the page that is shown.
    void onTimer() override
    {
        if (m_shown)
            close();
    }
    void poll() override
    {
        if (m_easy == nullptr)
            return;
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        const CURLMsg* message = curl_multi_info_read(m_multi, &left);
        if (message == nullptr || message->msg != CURLMSG_DONE)
            return;
        long status = 0;
        if (message->data.result == CURLE_OK)
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        const std::string location = m_location;
        stopFetch();
        if (status >= 300 && status < 400 && !location.empty() && m_hops < kMaxRedirects && resolve(location)) {
            ++m_hops;
            if (startFetch())
                return;
        }
        // The page that loaded (an error page of the browser's own when the fetch failed).
        if (m_listener != nullptr)
            m_listener->onNavigated(m_address);
        if (m_open && m_listener != nullptr)
            m_listener->onDocumentComplete();
    }

private:
    // The redirect's target against the current address, its fragment kept; only https.
    bool resolve(const std::string& location)
    {
        CURLU* url = curl_url();
        if (url == nullptr)
            return false;
        char* resolved = nullptr;
        const bool ok = curl_url_set(url, CURLUPART_URL, m_address.c_str(), 0) == CURLUE_OK &&
                        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
                        curl_url_get(url, CURLUPART_URL, &resolved, 0) == CURLUE_OK;
        if (ok && std::strncmp(resolved, "https://", 8) == 0)
            m_address = resolved;
        const bool https = ok && std::strncmp(resolved, "https://", 8) == 0;
        curl_free(resolved);
        curl_url_cleanup(url);
        return https;
    }
    bool startFetch()
    {
        m_location.clear();
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (m_multi == nullptr || m_easy == nullptr) {
            stopFetch();
            return false;
        }
        curl_easy_setopt(m_easy, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_caFile.empty())
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_caFile.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, 20000L);
        // A page is looked at, not kept: its bytes are dropped, its size capped.
        curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(4 << 20));
        curl_easy_setopt(
            m_easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &StandInWindow::onHeader);
        curl_multi_add_handle(m_multi, m_easy);
        return true;
    }
    void stopFetch()
    {
        if (m_easy != nullptr) {
            if (m_multi != nullptr)
                curl_multi_remove_handle(m_multi, m_easy);
            curl_easy_cleanup(m_easy);
        }
        if (m_multi != nullptr)
            curl_multi_cleanup(m_multi);
        m_easy = nullptr;
        m_multi = nullptr;
    }
    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        const size_t length = size * count;
        static constexpr char kName[] = "location:";
        if (length > sizeof(kName) - 1 && strncasecmp(data, kName, sizeof(kName) - 1) == 0) {
            std::string value(data + sizeof(kName) - 1, length - (sizeof(kName) - 1));
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.pop_back();
            auto* window = static_cast<StandInWindow*>(self);
            window->m_location = value.size() <= kMaxLocationBytes ? value : std::string();
        }
        return length;
    }

    StandInBrowserHost& m_host;
    std::string m_caFile;
    BrowserListener* m_listener;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_address;
    std::string m_location;
    int m_hops = 0;
    bool m_open = true;
    bool m_shown = false;
};

} // namespace

void setBrowserHost(BrowserHost* host)
{
    g_browserHost = host;
}

BrowserHost* getBrowserHost()
{
    return g_browserHost;
}

std::unique_ptr<BrowserWindow> StandInBrowserHost::openWindow(const std::string&, const BrowserWindowPlace&,
                                                              BrowserListener* listener)
{
    return std::make_unique<StandInWindow>(*this, m_caFile, listener);
}

} // namespace platform::browser
