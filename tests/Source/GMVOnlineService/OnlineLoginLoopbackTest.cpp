// The player's log-in end to end: the platform's details start it through the back-end wrapper on
// the loopback back end (both roles in processes of their own, the SDK threaded on the real clock),
// and the loader thread's own body waits for it and runs the completion: the profile signed in,
// the back-end services bound to the session (or unbound after a refusal), the name cache given
// its service and the menus told. The password never reaches a log line.

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tGameBase.h"
#include "Source/tLoadThread.h"

#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/kzOnlineKeys.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/online/stats/kzStatsClient.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/Source/GMVOnlineService/ServiceSocket.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace online_login_loopback_test {

constexpr const char* kRefusedPassword = "not-the-pw-91";
// The user-generated content protocol and its download-count call.
constexpr unsigned kContentProtocol = 101;
constexpr unsigned kIncrementDownloadCount = 6;

std::vector<int32_t> g_loginContentResults;
void recordLoginContentResult(int32_t resultKind, int32_t)
{
    g_loginContentResults.push_back(resultKind);
}

// The wrapper without its connection watch and its dialogs.
class WatchlessWrapper : public Vexmar::Zor_GMVOnline {
public:
    using Vexmar::Zor_GMVOnline::Zor_GMVOnline;

protected:
    bool readInternetState(bool& connected) override
    {
        connected = true;
        return true;
    }
    void showLostConnectionDialog() override {}
    void setMenuOnlineStatus(bool) override {}
    void startWatch() override {}
    void stopWatch() override {}
};

class OnlineLoginLoopback : public zvtest::ThreadedSdkTest {
protected:
    OnlineLoginLoopback()
    {
        gmtest::SetSharedKeys();
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetGuestKey(zvtest::sdkTestValue("guestKey").c_str()));
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetDummyPassword(zvtest::sdkTestValue("dummyPassword").c_str()));
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetDummyEmail(zvtest::sdkTestValue("dummyEmail").c_str()));
        Vexmar::GaldermootInitialize();
        Vexmar::Core::AcquireCore();
        Vexmar::HTTPModule::Install();
        m_pNetwork = Vexmar::Network::CreateInstance();
        Vexmar::RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
        EXPECT_EQ(m_backend.m_process.ask("publisher racer pub secret", "publisher"), "publisher racer");
        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        EXPECT_TRUE(Vexmar::OnlineConfigClient::SetDefaultHost(vxhttp::FixturePeer::Get().Url("").c_str()));
        const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().Script(
            "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": \\\"SandboxUrl\\\", "
            "\\\"Values\\\": [\\\"" +
            sandbox + "\\\"]}]\"}"));
        m_keys.m_accessKey.set(kz::String(zvtest::sdkTestValue("accessKey").c_str()));
        m_keys.m_onlineConfigId.set(kz::String(zvtest::sdkTestValue("onlineConfigId").c_str()));
        m_keys.m_natMarker.set(kz::String(zvtest::sdkTestValue("natMarker").c_str()));
        m_wrapper = std::make_unique<WatchlessWrapper>(m_keys);
        m_wrapper->natAdapter()->setSocketLookup(&gmvtest::ServiceSocket::lookup);
        m_wrapper->startConnectionWatch();
        m_wrapper->InitConfig();

        // The game's side: the profiles, the delayed-operation rows, the services the log-in binds.
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        GameBase::setInstance(m_game.get());
        kz::online::StatsClient::setInstance(&m_stats);
        kz::online::GMVUserStorageService::createInstance();
        kz::online::GMVUserGeneratedContentService::createInstance();
        kz::online::GamertagCacheClient::setInstance(&m_names);
    }
    ~OnlineLoginLoopback() override
    {
        // The services let go of the session before the wrapper frees it.
        kz::online::GamertagCacheClient::setInstance(nullptr);
        kz::online::GMVUserGeneratedContentService::destroyInstance();
        kz::online::GMVUserStorageService::destroyInstance();
        kz::online::StatsClient::setInstance(nullptr);
        GameBase::setInstance(nullptr);
        m_wrapper.reset();
        m_pNetwork->Release();
        Vexmar::Core::ReleaseCore();
        Vexmar::OnlineConfigClient::ClearDefaultHost();
        Vexmar::HovAuthenticationClient::ClearConfiguredValues();
        gmtest::ClearSharedKeys();
        Vexmar::GaldermootFinalize();
        m_log.take();
    }

    // The platform's details arrive on a thread of their own; the loader's body, on this one,
    // waits for the log-in and completes it. What was logged meanwhile.
    std::string logInThroughTheLoader(const char* password)
    {
        zvtest::LogCapture capture;
        std::thread platform([&] { OnlineLogin::Login(kz::String("racer"), kz::String(password)); });
        platform.join();
        LoadThreadClass::Record record;
        LoadThreadClass loader(record);
        loader.getHandshake().setLoadingDone();
        loader.run();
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

    // A content request's result kind: its call is made on the SDK's threads, so the service is
    // stepped until the answer is in (bounded, as the back end is another process).
    int32_t contentRequest()
    {
        auto* content = kz::online::GMVUserGeneratedContentService::getInstance();
        g_loginContentResults.clear();
        content->incrementDownloadCount(55, recordLoginContentResult, 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_loginContentResults.empty() && std::chrono::steady_clock::now() < deadline) {
            content->updateOperations();
            std::this_thread::yield();
        }
        return g_loginContentResults.empty() ? -1 : g_loginContentResults.front();
    }
    // The call's next requests are answered with an empty success.
    void scriptContentAnswer()
    {
        const std::string hex = gmtest::WireCheck("encode-response " + std::to_string(kContentProtocol) + " " +
                                                  std::to_string(kIncrementDownloadCount) + " 1 '{\"outs\": []}'");
        ASSERT_GT(hex.size(), 20u) << hex;
        std::string body = hex.substr(20);
        while (!body.empty() && (body.back() == '\n' || body.back() == ' '))
            body.pop_back();
        const std::string which = std::to_string(kContentProtocol) + " " + std::to_string(kIncrementDownloadCount);
        ASSERT_EQ(m_secure->m_process.ask("script " + which + " body " + body, "scripted"), "scripted " + which);
    }

    Vexmar::SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    zvtest::ScratchFolder m_folder{"online-login-loopback"};
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    gmtest::BackendProcess m_backend{m_strKeys, m_strAccounts};
    std::optional<gmtest::BackendProcess> m_secure{std::in_place, m_strKeys, m_strAccounts, "secure",
                                                   static_cast<Vexmar::qUnsignedInt16>(m_backend.m_uiPort + 1)};
    Vexmar::Network* m_pNetwork = nullptr;
    gmvtest::ServiceSocket m_socket;
    kz::online::OnlineKeys m_keys;
    std::unique_ptr<WatchlessWrapper> m_wrapper;
    zvtest::ProfileSystem m_profiles{m_folder.path()};
    std::unique_ptr<GameBase> m_game = std::make_unique<GameBase>();
    kz::online::StatsClient m_stats;
    kz::online::GMVGametagCacheClient m_names;
};

TEST_F(OnlineLoginLoopback, TheLoaderCompletesALogInSigningThePlayerInAndBindingTheServices)
{
    ASSERT_FALSE(m_profiles.profiles->isOnline(0));
    ASSERT_FALSE(storageLoggedIn());
    ASSERT_FALSE(contentBound());
    scriptContentAnswer();
    // Before the completion the content requests fail as not logged in.
    EXPECT_EQ(contentRequest(), kz::online::GMVUserGeneratedContentService::ResultFailure);

    const std::string log = logInThroughTheLoader("pub secret");
    ASSERT_TRUE(m_wrapper->isLoggedIn());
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
    EXPECT_EQ(contentRequest(), kz::online::GMVUserGeneratedContentService::ResultSuccess);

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
    const std::string log = logInThroughTheLoader(kRefusedPassword);
    EXPECT_FALSE(m_wrapper->isLoggedIn());
    EXPECT_EQ(queuedMenuCall(), "MenuManager.execute.OnLoginComplete 0 GMV_OFFLINE");
    for (uint32_t slot = 0; slot < kz::system::GMVProfileManager::kMaxProfiles; ++slot)
        EXPECT_FALSE(m_profiles.profiles->isOnline(slot)) << slot;
    EXPECT_FALSE(storageLoggedIn());
    EXPECT_FALSE(contentBound());
    EXPECT_EQ(contentRequest(), kz::online::GMVUserGeneratedContentService::ResultFailure);
    EXPECT_EQ(log.find(kRefusedPassword), std::string::npos) << log;
}

} // namespace online_login_loopback_test
