// A photo post as the menus see it: the game's screenshot provider writes the grabbed frame, the
// post reaches the graph on the HTTP peer, and the contract movie records the game's listener
// reporting it.

#include "Source/Facebook/tFaceBookTask.h"
#include "Source/tGameBase.h"
#include "Source/tGameBaseListeners.h"
#include "Source/tScreenShotCall.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "tests/Source/Facebook/SocialTestSupport.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A grabbed frame in the program's format 2, in one colour.
kz::graphics::Texture* socialGrabbedFrame(int32_t width, int32_t height)
{
    auto* picture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", width, height, 2, nullptr, 0, 1);
    // The new pixel data attaches itself to the picture passed in, and its pointer isn't kept
    // here. It must exist before getData() is used on the next line.
    new kz::graphics::TextureDataSWRaw(*picture);
    uint8_t* pixels = picture->getData()->getLevel0()->m_pixels;
    // Four bytes a pixel with no gap between rows, so a 96 x 64 frame fills 24576 bytes. Bytes 3,
    // 7, 11 and so on get 255 and the others 90.
    for (int32_t i = 0; i < width * height * 4; ++i)
        pixels[i] = i % 4 == 3 ? 255 : 90;
    return picture;
}

// The game's provider with the Render row's part played here: when the picture is asked for, a
// grabbed frame is written by the provider's own writing step, then polled and notified through it.
class GrabbedFrameShot : public SnsGraph::IScreenShotCall {
public:
    explicit GrabbedFrameShot(GameBase* game) : m_provider(game) {}
    int32_t requestShot(float, float, float, float, uint8_t) override
    {
        m_requested = true;
        return 0;
    }
    // Answers 0 and leaves the path alone until a shot was requested. The first poll after that
    // writes the picture and goes straight on to the provider, whose code and path are handed back
    // unchanged.
    int32_t pollShot(kz::String& path) override
    {
        if (!m_requested)
            return 0;
        // Written once only: later polls, and later requests too, find the same picture, because
        // neither flag is ever cleared.
        if (!m_written) {
            kz::graphics::Texture* frame = socialGrabbedFrame(96, 64);
            m_provider.writePicture(*frame);
            // The frame is needed only while writePicture runs, so the reference from
            // socialGrabbedFrame is given up here.
            frame->release();
            m_written = true;
        }
        return m_provider.pollShot(path);
    }
    void notifyShot(int32_t code) override { m_provider.notifyShot(code); }

    ScreenShotCall m_provider;
    bool m_requested = false;
    bool m_written = false;
};

class SocialMenus : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        // The base comes first because the listener and the shot below are built on its m_game.
        ContractMovie::SetUp();
        ready();
        // Throws away what the movie recorded while getting ready, so that the test's own
        // takeTrace() starts empty.
        takeTrace();
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        // The reset has to come before the sign-in and the photo page are scripted, or it would
        // wipe them.
        vxhttp::FixturePeer::Get().Control("/_fixture/reset", "{}");
        const std::string host = socialtest::peerHost("tls");
        ASSERT_TRUE(socialtest::scriptPeerSignIn(host, "#access_token=T9&expires_in=60"));
        ASSERT_TRUE(socialtest::scriptPeerPage("/me/photos", R"({"id":"5_6"})"));
        SnsGraph::HttpSettings::get().m_caFile = socialtest::peerAuthority();
        m_browser = std::make_unique<platform::browser::StandInBrowserHost>(socialtest::peerAuthority());
        platform::browser::setBrowserHost(m_browser.get());
        SnsGraph::SocialHosts hosts;
        hosts.m_webHost = host;
        hosts.m_graphHost = host;
        hosts.m_appId = "100000000000001";
        hosts.m_pageLink = "https://" + host + "/zorvan";
        m_graph.setHosts(hosts);
        m_graph.loginTask().m_gameCoversScreen = [] { return false; };
        // The graph gets plain pointers to the listener and the shot; the fixture owns both and
        // keeps them for the whole test.
        m_listener = std::make_unique<FacebookListener>(m_game);
        m_graph.setCallback(m_listener.get());
        m_shot = std::make_unique<GrabbedFrameShot>(m_game);
        m_graph.setScreenShotCall(m_shot.get());
    }
    void TearDown() override
    {
        // The browser host and the HTTP settings are shared by the whole process, so both are put
        // back before the fixture's browser goes and another test runs.
        platform::browser::setBrowserHost(nullptr);
        SnsGraph::HttpSettings::get() = SnsGraph::HttpSettings();
        ContractMovie::TearDown();
    }

    SnsGraph::FacebookGraph m_graph;
    std::unique_ptr<FacebookListener> m_listener;
    std::unique_ptr<GrabbedFrameShot> m_shot;
    std::unique_ptr<platform::browser::StandInBrowserHost> m_browser;
};

TEST_F(SocialMenus, APhotoPostOfAGrabbedFrameReachesTheMenus)
{
    ASSERT_EQ(m_graph.postPhoto(""), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The transfer runs in real time, so the queue is stepped until it is empty or 10 s have
    // passed. The assertion after the loop tells the two apart.
    while (!m_graph.queue().isEmpty() && std::chrono::steady_clock::now() < deadline) {
        m_graph.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(m_graph.queue().isEmpty());
    EXPECT_TRUE(m_shot->m_written);
    // The order counts: the menus hear of the screenshot before the post's result, which is kind 3
    // (photo) with status 0.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.execute.onScreenShotResult(true)",
                                                     "now MenuManager.execute.onFacebookResult(3, 0, \"\")"}));
    // The file sent is the one the provider wrote.
    const std::string sent = socialtest::runPython(
        "import sys, json\n"
        "requests = json.load(open(sys.argv[1]))\n"
        "body = [bytes.fromhex(r['body_hex']) for r in requests if r['path'].startswith('/me/photos')][0]\n"
        "print(b'name=\"source\"' in body, body.count(b'\\xff\\xd8\\xff'))\n",
        vxhttp::FixturePeer::Get().Control("/_fixture/requests"));
    // The body has a part named source and exactly one JPEG start marker (FF D8 FF), so one
    // picture was sent.
    EXPECT_EQ(sent, "True 1\n");
}

} // namespace
