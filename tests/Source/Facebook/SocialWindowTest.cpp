// The sign-in window on a private X server: the game window steps aside only when it covers the
// screen, and a page that needs the player appears in the stand-in's window, whose picture a
// person looks at, until the window's timer closes it.

#include "Source/Facebook/tFaceBookTask.h"
#include "platform/window/winMessages.h"
#include "platform/window/winTestServer.h"
#include "tests/Source/Facebook/SocialTestSupport.h"
#include "tests/platform/gfx/GfxTestSupport.h"

// gtest before the X headers, whose macros (None, Bool) would rename its names.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/XWindowPixels.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr char kSignInTitle[] = "Zorvan Quellion Brimmel Edition";

class SignInListener : public SnsGraph::IFacebookCallback {
public:
    void onResult(int32_t kind, int32_t code, void*) override { m_reports.emplace_back(kind, code); }
    std::vector<std::pair<int32_t, int32_t>> m_reports;
};

// Whether a top-level window with the title is viewable on the X server; whether the window is.
class ScreenReader {
public:
    explicit ScreenReader(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~ScreenReader()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    bool titledWindowViewable(const char* title)
    {
        XSync(m_display, False);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        bool viewable = false;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count && !viewable; ++i) {
                char* name = nullptr;
                if (XFetchName(m_display, children[i], &name) != 0 && name != nullptr) {
                    viewable = std::string(name) == title && windowViewable(children[i]);
                    XFree(name);
                }
            }
            if (children != nullptr)
                XFree(children);
        }
        return viewable;
    }
    bool windowViewable(unsigned long window)
    {
        XSync(m_display, False);
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

private:
    ::Display* m_display;
};

class X11SocialSignIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_server.start(500, 30, 10000, error, kScreenWidth, kScreenHeight)) << error;
        vxhttp::FixturePeer& peer = vxhttp::FixturePeer::Get();
        ASSERT_TRUE(peer.IsReady()) << "the HTTP peer did not start";
        peer.Control("/_fixture/reset", "{}");
        const std::string host = socialtest::peerHost("tls");
        SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
        SnsGraph::HttpSettings::get().m_caFile = socialtest::peerAuthority();
        m_browser = std::make_unique<platform::browser::StandInBrowserHost>(socialtest::peerAuthority());
        m_browser->setClock([this] { return m_now; });
        m_browser->drawOnDisplay(m_server.displayName());
        platform::browser::setBrowserHost(m_browser.get());
        SnsGraph::SocialHosts hosts;
        hosts.m_webHost = host;
        hosts.m_graphHost = host;
        hosts.m_appId = "100000000000001";
        hosts.m_pageLink = "https://" + host + "/zorvan";
        m_graph.setHosts(hosts);
        m_graph.setCallback(&m_listener);
        // Only the window's clock is the test's: the game window's rules are the platform's own.
        m_graph.loginTask().m_clock = [this] { return m_now; };
        // The permission page stays on the dialog: the window shows once its timer fires.
        ASSERT_TRUE(socialtest::scriptPeerPage(
            "/dialog/oauth", "<html><head><title>Log in to the network</title><style>p{color:red}</style></head>"
                             "<body><h1>Zorvan Quellion Brimmel Edition would like to post for you</h1>"
                             "<p>Allow the game to post messages &amp; photos to your wall?</p>"
                             "<form><button>Allow</button> <button>Don&#39;t allow</button></form></body></html>"));
    }
    void TearDown() override
    {
        platform::window::closeGameWindow();
        platform::browser::setBrowserHost(nullptr);
        SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
    }

    bool stepUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_graph.update();
            m_now += 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    platform::window::TestXServer m_server;
    std::unique_ptr<platform::browser::StandInBrowserHost> m_browser;
    SnsGraph::FacebookGraph m_graph;
    SignInListener m_listener;
    int64_t m_now = 0;
};

// A game window covers the screen only from the corner at the screen's size; a sign-in whose page
// needs the player minimises that one, and leaves a windowed game window where it is. The
// windowed sign-in's screen is the picture of the sign-in window.
TEST_F(X11SocialSignIn, TheGameWindowStepsAsideOnlyWhenItCoversTheScreen)
{
    struct GameWindowCase {
        const char* name;
        int32_t x;
        int32_t y;
        uint32_t width;
        uint32_t height;
        bool covers;
    };
    const GameWindowCase cases[] = {
        {"windowed, away from the corner", 40, 30, 640, 360, false},
        {"windowed, at the corner", 0, 0, 640, 360, false},
        {"the screen's width, not its height", 0, 0, kScreenWidth, 700, false},
        {"full screen", 0, 0, kScreenWidth, kScreenHeight, true},
    };
    ScreenReader screen(m_server.displayName());
    ASSERT_TRUE(screen.isOpen());
    EXPECT_FALSE(platform::window::gameWindowCoversScreen()) << "no game window";
    for (const GameWindowCase& test : cases) {
        SCOPED_TRACE(test.name);
        platform::window::GameWindowStyle style;
        style.x = test.x;
        style.y = test.y;
        ASSERT_TRUE(platform::window::openGameWindow(m_server.displayName().c_str(), "Zorvan game", test.width,
                                                     test.height, style));
        ASSERT_TRUE(platform::window::syncGameWindow());
        const unsigned long gameWindow = platform::window::getGameWindowId();
        EXPECT_EQ(platform::window::gameWindowCoversScreen(), test.covers);
        m_browser = std::make_unique<platform::browser::StandInBrowserHost>(socialtest::peerAuthority());
        m_browser->setClock([this] { return m_now; });
        m_browser->drawOnDisplay(m_server.displayName());
        platform::browser::setBrowserHost(m_browser.get());
        m_listener.m_reports.clear();

        ASSERT_EQ(m_graph.postMessage("m", "", "", "", "", ""), 0);
        ASSERT_TRUE(stepUntil([this] { return m_browser->shownCount() > 0; }));
        EXPECT_TRUE(screen.titledWindowViewable(kSignInTitle));
        EXPECT_EQ(screen.windowViewable(gameWindow), !test.covers);
        if (test.x == 40) {
            const std::vector<uint8_t> rgb =
                zvtest::readWindowRgb(m_server.displayName().c_str(), 0, kScreenWidth, kScreenHeight);
            ASSERT_EQ(rgb.size(), size_t(kScreenWidth) * kScreenHeight * 3);
            EXPECT_TRUE(
                gfxtest::writePng(gfxtest::outputPath("social_sign_in_window.png"), kScreenWidth, kScreenHeight, rgb));
            // The window's paper at its centre; the bar at its top.
            const size_t centre = (size_t(kScreenHeight / 2 + 60) * kScreenWidth + kScreenWidth / 2) * 3;
            EXPECT_EQ(rgb[centre], 255);
            const size_t bar = (size_t(kScreenHeight / 2 - 200 + 3) * kScreenWidth + kScreenWidth / 2 + 300) * 3;
            EXPECT_EQ(rgb[bar + 2], 0x96);
        }

        // Nobody answers: the window's timer closes it, the post reports it was not signed in, and
        // the game window is as the sign-in left it.
        ASSERT_TRUE(stepUntil([this] { return m_graph.queue().isEmpty(); }));
        EXPECT_FALSE(screen.titledWindowViewable(kSignInTitle));
        EXPECT_EQ(screen.windowViewable(gameWindow), !test.covers);
        EXPECT_EQ(m_listener.m_reports, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
        platform::window::closeGameWindow();
    }
}

} // namespace
