/*
 * Keeps the process's browser host and provides one whose windows load pages through libcurl's
 * multi interface, driven by the caller's polling. navigate starts a transfer and each poll moves
 * it on; when it ends, poll either starts the next redirect hop or tells the listener the final
 * address and then that the document is complete. A transfer that fails is reported the same way.
 * show draws the last finished response if the host draws windows, and onTimer sets the time at
 * which a later poll closes the window.
 */
#include "platform/browser/brBrowserHost.h"

#include "platform/browser/brStandInView.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace platform::browser {

namespace {

BrowserHost* g_browserHost = nullptr;

constexpr int kMaxRedirects = 10;
constexpr size_t kMaxLocationBytes = 8192;
// What is kept of a page for its window: the start of its text.
constexpr size_t kMaxShownPageBytes = 64 * 1024;

// Under the page in its window: why nothing on it can be answered here and what the player can do.
constexpr char kNotice[] = "This page asks for your answer, which this window can't take. It closes by itself in a "
                           "few seconds. Sign in to the network in your web browser and allow the game there, then "
                           "share again.";

// At most one transfer runs at a time, and a non-null m_easy means one is in flight.
class StandInWindow : public BrowserWindow {
public:
    StandInWindow(StandInBrowserHost& host, std::string caFile, std::string title, const BrowserWindowPlace& place,
                  BrowserListener* listener)
        : m_host(host), m_caFile(std::move(caFile)), m_title(std::move(title)), m_place(place), m_listener(listener)
    {
    }
    ~StandInWindow() override { stopFetch(); }

    bool navigate(const std::string& address) override
    {
        if (!m_open || address.rfind("https://", 0) != 0)
            return false;
        // A navigation during a load drops that load without any event for it. The redirect count
        // starts over, so each navigation has its own ten hops.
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
            showView();
        }
    }
    void close() override
    {
        stopFetch();
        m_view.reset();
        m_open = false;
        m_shown = false;
    }
    bool isOpen() const override { return m_open; }
    bool isShown() const override { return m_shown; }
    // Nobody here can answer the page that is shown: it stays up long enough to be read, then the
    // person closes it.
    void onTimer() override
    {
        // Only the first firing sets the due time; later ones don't postpone it. Firing at 5000
        // with shownMs at 10000 closes the window in the first poll at 15000 or later.
        if (m_shown && m_closeDue < 0)
            m_closeDue = m_host.now() + m_host.shownMs();
    }
    void poll() override
    {
        if (m_open && m_closeDue >= 0 && m_host.now() >= m_closeDue) {
            close();
            return;
        }
        if (m_easy == nullptr)
            return;
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        const CURLMsg* message = curl_multi_info_read(m_multi, &left);
        if (message == nullptr || message->msg != CURLMSG_DONE)
            return;
        // Status and result must be read before stopFetch, because cleaning up the handles also
        // invalidates the message. The status stays 0 for a failed transfer, which therefore skips
        // the redirect branch and is reported as the page at m_address.
        long status = 0;
        if (message->data.result == CURLE_OK)
            curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        const std::string location = m_location;
        m_page.swap(m_body);
        stopFetch();
        // resolve comes last because it changes m_address: once ten hops are used, the eleventh
        // redirect is itself reported as the page, under its own address. If startFetch fails
        // after a hop, the redirect's target is what gets reported.
        if (status >= 300 && status < 400 && !location.empty() && m_hops < kMaxRedirects && resolve(location)) {
            ++m_hops;
            if (startFetch())
                return;
        }
        // The page that loaded (an error page of the browser's own when the fetch failed).
        if (m_listener != nullptr)
            m_listener->onNavigated(m_address);
        // Checked again because onNavigated may have closed the window.
        if (m_open && m_listener != nullptr)
            m_listener->onDocumentComplete();
    }

private:
    // The page as the stand-in can show it, on the host's display when it has one.
    void showView()
    {
        if (!m_host.drawsWindows())
            return;
        m_view = StandInView::open(m_host.displayName(), m_title, m_place, m_address, m_page, kNotice);
    }
    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* window = static_cast<StandInWindow*>(self);
        const size_t length = size * count;
        // Room is what the kept text still lacks of 65536 bytes: with 65000 held and 1000
        // arriving, 536 are appended.
        const size_t room = kMaxShownPageBytes - std::min(kMaxShownPageBytes, window->m_body.size());
        window->m_body.append(data, std::min(room, length));
        // The full length is returned even when bytes were dropped, since libcurl aborts a
        // transfer whose callback reports fewer than it was given.
        return length;
    }
    // The redirect's target against the current address, its fragment kept; only https.
    bool resolve(const std::string& location)
    {
        CURLU* url = curl_url();
        if (url == nullptr)
            return false;
        char* resolved = nullptr;
        // Setting a URL on a handle that already holds one resolves it as a relative reference, so
        // /done keeps the current host. m_address changes only for an https result; otherwise the
        // current address stands and is the one reported.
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
        m_body.clear();
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (m_multi == nullptr || m_easy == nullptr) {
            stopFetch();
            return false;
        }
        curl_easy_setopt(m_easy, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects are left to poll, which checks each target for https, counts it and keeps
        // m_address in step.
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_caFile.empty())
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_caFile.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, 20000L);
        // A page is looked at, not kept: only the start of its text stays for its window, its size capped.
        curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(4 << 20));
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &StandInWindow::onBody);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &StandInWindow::onHeader);
        curl_multi_add_handle(m_multi, m_easy);
        return true;
    }
    void stopFetch()
    {
        // libcurl wants the easy handle removed from its multi handle before either is cleaned up.
        // Nulling both makes a repeated call do nothing, which poll, close, navigate and the
        // destructor rely on.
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
        // libcurl passes one header line at a time, not null-terminated, so the length is checked
        // before the name is compared.
        if (length > sizeof(kName) - 1 && strncasecmp(data, kName, sizeof(kName) - 1) == 0) {
            std::string value(data + sizeof(kName) - 1, length - (sizeof(kName) - 1));
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.pop_back();
            auto* window = static_cast<StandInWindow*>(self);
            // A target over the limit becomes empty, which poll treats as no redirect.
            window->m_location = value.size() <= kMaxLocationBytes ? value : std::string();
        }
        return length;
    }

    StandInBrowserHost& m_host;
    std::string m_caFile;
    std::string m_title;
    BrowserWindowPlace m_place;
    BrowserListener* m_listener;
    std::unique_ptr<StandInView> m_view;
    std::string m_body;
    std::string m_page;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_address;
    std::string m_location;
    int m_hops = 0;
    int64_t m_closeDue = -1;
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

int64_t StandInBrowserHost::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<BrowserWindow> StandInBrowserHost::openWindow(const std::string& title, const BrowserWindowPlace& place,
                                                              BrowserListener* listener)
{
    // The window keeps a reference to this host for its clock and settings, so the host must
    // outlive the windows it opens.
    return std::make_unique<StandInWindow>(*this, m_caFile, title, place, listener);
}

} // namespace platform::browser
