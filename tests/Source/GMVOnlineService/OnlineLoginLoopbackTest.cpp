// The player's log-in end to end: the platform's details start it through the back-end wrapper on
// the loopback back end (both roles in processes of their own, the SDK threaded on the real clock),
// and the loader thread's own body waits for it and runs the completion: the profile signed in,
// the back-end services bound to the session (or unbound after a refusal), the name cache given
// its service and the menus told. A user-storage download and a content request through the
// content-sharing client fail as not logged in before the completion (extended error 5) and pass
// after it. The password never reaches a log line.

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tGameBase.h"
#include "Source/tLoadThread.h"

#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/online/stats/kzStatsClient.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include "tests/Source/GMVOnlineService/WrapperLoopback.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace online_login_loopback_test {

using kz::online::ContentSharingClient;

constexpr const char* kRefusedPassword = "not-the-pw-91";
// The user-generated content protocol and its rating call; user storage with its search and
// download-location calls.
constexpr unsigned kContentProtocol = 101;
constexpr unsigned kRateContent = 8;
constexpr unsigned kStorageProtocol = 53;
constexpr unsigned kSearchContents = 2;
constexpr unsigned kDownloadLocation = 9;
// What a request refused as not logged in reports as its extended error.
constexpr int32_t kNotLoggedInExtendedError = 5;

using gmvtest::WatchlessWrapper;

class LoginSharingListener : public ContentSharingClient::UGCListener {
public:
    void ugcTaskCompleted(const ContentSharingClient::UGCResult* result) override { m_results.push_back(*result); }
    std::vector<ContentSharingClient::UGCResult> m_results;
};

class OnlineLoginLoopback : public gmvtest::WrapperLoopbackTest<WatchlessWrapper> {
protected:
    OnlineLoginLoopback() : gmvtest::WrapperLoopbackTest<WatchlessWrapper>("online-login-loopback")
    {
        // The game's side: the profiles, the delayed-operation rows, the services the log-in binds.
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        GameBase::setInstance(m_game.get());
        kz::online::StatsClient::setInstance(&m_stats);
        kz::online::GMVUserStorageService::createInstance();
        kz::online::GMVUserGeneratedContentService::createInstance();
        kz::online::GamertagCacheClient::setInstance(&m_names);
        m_sharing.init();
        ContentSharingClient::setInstance(&m_sharing);
    }
    ~OnlineLoginLoopback() override
    {
        // The services let go of the session before the wrapper frees it.
        ContentSharingClient::setInstance(nullptr);
        m_sharing.deinit();
        kz::online::GamertagCacheClient::setInstance(nullptr);
        m_names.releaseService();
        kz::online::GMVUserGeneratedContentService::destroyInstance();
        kz::online::GMVUserStorageService::destroyInstance();
        kz::online::StatsClient::setInstance(nullptr);
        GameBase::setInstance(nullptr);
        m_wrapper.reset();
        m_log.take();
    }

    // The platform's details arrive on a thread of their own and start the log-in.
    static void startPlatformLogin(const char* password)
    {
        std::thread platform([&] { OnlineLogin::Login(kz::String("racer"), kz::String(password)); });
        platform.join();
    }
    // The loader's body, on this thread, waits for the log-in and completes it.
    static void runLoader()
    {
        LoadThreadClass::Record record;
        LoadThreadClass loader(record);
        loader.getHandshake().setLoadingDone();
        loader.run();
    }
    // Both; what was logged meanwhile.
    static std::string logInThroughTheLoader(const char* password)
    {
        zvtest::LogCapture capture;
        startPlatformLogin(password);
        runLoader();
        return capture.finish();
    }

    // The menu call the completion queued on the Menu row.
    std::string queuedMenuCall()
    {
        DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
        if (queue.getCount(FlashCallBacks::kMenuRow) != 1)
            return "calls: " + std::to_string(queue.getCount(FlashCallBacks::kMenuRow));
        const auto* call = dynamic_cast<const DOFlashCallBack*>(queue.getOperation(FlashCallBacks::kMenuRow, 0));
        if (call == nullptr || call->m_arguments.size() != 2)
            return "?";
        return std::string(call->m_path.getData()) + " " +
               std::to_string(static_cast<int>(call->m_arguments[0].to_number())) + " " +
               call->m_arguments[1].to_string();
    }

    bool storageLoggedIn()
    {
        return kz::online::GMVUserStorageService::getInstance()->getStatus() !=
               kz::online::GMVUserStorageService::StatusNotLoggedIn;
    }
    bool contentBound() { return kz::online::GMVUserGeneratedContentService::getInstance()->isBound(); }

    // One content-sharing request run as the game runs it, the main thread's update and then the
    // Particles pass, until its listener hears it. The back end's calls are made on the SDK's
    // threads, so the wait is bounded rather than counted (the back end is another process).
    ContentSharingClient::UGCResult sharingRequest(const std::function<void()>& request)
    {
        m_heard.m_results.clear();
        request();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            m_sharing.update();
            if (!m_heard.m_results.empty())
                return m_heard.m_results.front();
            m_sharing.updateTasks();
            std::this_thread::yield();
        }
        ADD_FAILURE() << "the content-sharing request was not answered";
        ContentSharingClient::UGCResult none;
        none.error = -1;
        return none;
    }
    // A content request: the rating of a track.
    ContentSharingClient::UGCResult rateTrack()
    {
        return sharingRequest([&] { m_sharing.rateContent(55, 4, &m_heard); });
    }
    // A user-storage download: one track's screenshot, which is released afterwards.
    ContentSharingClient::UGCResult downloadScreenshot(int32_t& downloadedSize)
    {
        kz::online::UGCScreenshotEntry shot;
        shot.contentId = 77;
        const ContentSharingClient::UGCResult result =
            sharingRequest([&] { m_sharing.downloadScreenshots(&shot, 1, &m_heard); });
        downloadedSize = shot.state == kz::online::UGCScreenshotEntry::StateDownloaded ? shot.size : -1;
        shot.releaseBuffer();
        return result;
    }
    // The back end answers both: the rating with an empty success, the storage search with one
    // content whose download reads seven bytes from the HTTP peer.
    void scriptSharingAnswers()
    {
        scriptSecureAnswer(kContentProtocol, kRateContent, R"({"outs": []})");
        scriptSecureAnswer(kStorageProtocol, kSearchContents,
                           R"({"outs": [[{"m_key": {"m_typeID": 2147483652, "m_contentID": 77}, "m_pid": 1234, )"
                           R"("m_properties": []}], 1]})");
        const std::string host = vxhttp::FixturePeer::Get().Url("").substr(std::string("http://").size());
        scriptSecureAnswer(kStorageProtocol, kDownloadLocation,
                           R"({"outs": [{"m_protocol": "http://", "m_host": ")" + host +
                               R"(", "m_path": "/big?n=7"}]})");
    }
    // Both requests fail as not logged in.
    void expectSharingRefused()
    {
        int32_t size = 0;
        const ContentSharingClient::UGCResult screenshot = downloadScreenshot(size);
        EXPECT_EQ(screenshot.type, ContentSharingClient::UGCTaskDownloadScreenshots);
        EXPECT_NE(screenshot.error, 0);
        EXPECT_EQ(screenshot.extendedError, kNotLoggedInExtendedError);
        EXPECT_EQ(size, -1);
        const ContentSharingClient::UGCResult rating = rateTrack();
        EXPECT_EQ(rating.type, ContentSharingClient::UGCTaskRateContent);
        EXPECT_NE(rating.error, 0);
        EXPECT_EQ(rating.extendedError, kNotLoggedInExtendedError);
    }

    zvtest::ProfileSystem m_profiles{m_folder.path()};
    std::unique_ptr<GameBase> m_game = std::make_unique<GameBase>();
    kz::online::StatsClient m_stats;
    kz::online::GMVGametagCacheClient m_names;
    kz::online::GMVContentSharingClient m_sharing;
    LoginSharingListener m_heard;
};

TEST_F(OnlineLoginLoopback, TheLoaderCompletesALogInSigningThePlayerInAndBindingTheServices)
{
    ASSERT_FALSE(m_profiles.profiles->isOnline(0));
    ASSERT_FALSE(storageLoggedIn());
    ASSERT_FALSE(contentBound());
    ASSERT_EQ(m_names.getService(), nullptr);
    scriptSharingAnswers();
    zvtest::LogCapture capture;
    startPlatformLogin("pub secret");
    // Logged in, but before the completion the requests fail as not logged in, though the back
    // end would answer them.
    m_wrapper->WaitLogin();
    ASSERT_TRUE(m_wrapper->isLoggedIn());
    expectSharingRefused();

    runLoader();
    const std::string log = capture.finish();
    ASSERT_NE(m_wrapper->credentials(), nullptr);
    EXPECT_EQ(queuedMenuCall(), "MenuManager.execute.OnLoginComplete 1 GMV_CONNTECTTED");
    EXPECT_TRUE(m_profiles.profiles->isOnline(0));
    EXPECT_FALSE(m_profiles.profiles->isOnline(1));
    EXPECT_EQ(m_profiles.profiles->getActiveProfileIndex(), 0);
    kz::system::Profile* profile = m_profiles.profiles->getActiveProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->getName().getData(), "racer");
    EXPECT_EQ(profile->getOnlineId(), m_wrapper->credentials()->GetPrincipalID());
    EXPECT_TRUE(storageLoggedIn());
    EXPECT_TRUE(contentBound());
    // The name cache asks the wrapper's account service.
    ASSERT_NE(m_wrapper->hovAccountClient(), nullptr);
    EXPECT_EQ(m_names.getService(), m_wrapper->hovAccountClient());

    // After it both complete.
    int32_t size = 0;
    const ContentSharingClient::UGCResult screenshot = downloadScreenshot(size);
    EXPECT_EQ(screenshot.error, 0);
    EXPECT_EQ(screenshot.extendedError, 0);
    EXPECT_EQ(size, 7);
    const ContentSharingClient::UGCResult rating = rateTrack();
    EXPECT_EQ(rating.error, 0);
    EXPECT_EQ(rating.value, 55u);

    zvtest::expectInOrder(log, {"Login user racer\n", "Login Pwd ****\n"});
    EXPECT_EQ(log.find("pub secret"), std::string::npos) << log;
    std::string sdkLines;
    for (const std::string& line : m_log.take())
        sdkLines += line + "\n";
    EXPECT_EQ(sdkLines.find("pub secret"), std::string::npos);
    EXPECT_STREQ(OnlineLogin::webServicesPassword().getData(), "pub secret");
}

TEST_F(OnlineLoginLoopback, ARefusedLogInSignsEverySlotOutAndLeavesTheServicesUnbound)
{
    m_profiles.profiles->setProfileOnline();
    scriptSharingAnswers();
    const std::string log = logInThroughTheLoader(kRefusedPassword);
    EXPECT_FALSE(m_wrapper->isLoggedIn());
    EXPECT_EQ(queuedMenuCall(), "MenuManager.execute.OnLoginComplete 0 GMV_OFFLINE");
    for (uint32_t slot = 0; slot < kz::system::GMVProfileManager::kMaxProfiles; ++slot)
        EXPECT_FALSE(m_profiles.profiles->isOnline(slot)) << slot;
    EXPECT_FALSE(storageLoggedIn());
    EXPECT_FALSE(contentBound());
    expectSharingRefused();
    EXPECT_EQ(log.find(kRefusedPassword), std::string::npos) << log;
}

} // namespace online_login_loopback_test
