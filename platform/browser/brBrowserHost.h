#pragma once

// A small top-level window that shows web pages, as the social network's sign-in needs it: open at
// an address, tell its listener where it navigated, when a document has loaded and when the page
// asks to close the window; shown or hidden; closed by the program. Whoever makes windows is the
// process's browser host; without one no window can be made.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::browser {

// Told on the thread that polls the window. A listener may close the window from inside a call.
class BrowserListener {
public:
    virtual ~BrowserListener() = default;
    // The window's page is now at address (after the server's redirects, fragment included).
    virtual void onNavigated(const std::string& address) = 0;
    virtual void onDocumentComplete() = 0;
    // The page closes its window by script.
    virtual void onClosing() = 0;
};

struct BrowserWindowPlace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 700;
    int32_t height = 400;
};

class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;
    // Starts loading address; false when the address can't be taken.
    virtual bool navigate(const std::string& address) = 0;
    virtual void show() = 0;
    // Gone for good: no more events; isOpen is false afterwards.
    virtual void close() = 0;
    // Until the program or the person closes it.
    virtual bool isOpen() const = 0;
    virtual bool isShown() const = 0;
    // The window's own timer has fired (the program's five-second wait after a page loaded).
    virtual void onTimer() = 0;
    // Delivers the window's pending events; never blocks.
    virtual void poll() = 0;
};

class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    // A hidden window, or null when none can be made.
    virtual std::unique_ptr<BrowserWindow> openWindow(const std::string& title, const BrowserWindowPlace& place,
                                                      BrowserListener* listener) = 0;
};

// The process's host, not owned; null (the default) when none is configured.
void setBrowserHost(BrowserHost* host);
BrowserHost* getBrowserHost();

// The stand-in for a real browser: each navigation is fetched over HTTPS without blocking, the
// server's redirects followed (at most ten) and the final address reported as the window's page,
// then its document as complete. It can't take a person's answer to a page: a window that is shown
// and whose timer fires is closed shownMs later, as a person who can't answer the page would close
// it once read. Told to draw, a shown window appears on the X display with the page's title,
// address and text and a notice saying why it can't be answered and what to do instead.
class StandInBrowserHost : public BrowserHost {
public:
    // caFile: the authorities the servers' certificates are checked against (the system's when
    // empty).
    explicit StandInBrowserHost(std::string caFile = std::string()) : m_caFile(std::move(caFile)) {}
    std::unique_ptr<BrowserWindow> openWindow(const std::string& title, const BrowserWindowPlace& place,
                                              BrowserListener* listener) override;

    // Shown windows appear on the named X display from now on (empty: the one $DISPLAY names);
    // without this call they appear nowhere.
    void drawOnDisplay(std::string displayName)
    {
        m_draws = true;
        m_displayName = std::move(displayName);
    }
    bool drawsWindows() const { return m_draws; }
    const std::string& displayName() const { return m_displayName; }

    // The milliseconds clock the windows' closing follows (a steady clock unless set), and how
    // long a shown window stays once its timer fired.
    void setClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t now() const;
    int64_t shownMs() const { return kShownMs; }

    // How many windows were shown, for the program's checks.
    int32_t shownCount() const { return m_shown; }
    void countShown() { ++m_shown; }

private:
    static constexpr int64_t kShownMs = 10000;

    std::string m_caFile;
    std::function<int64_t()> m_clock;
    std::string m_displayName;
    bool m_draws = false;
    int32_t m_shown = 0;
};

} // namespace platform::browser
