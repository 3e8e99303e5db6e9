// The back-end wrapper against both roles of the loopback back end (processes of their own) and
// the HTTP peer's online configuration, the SDK threaded on the real clock as the game runs it:
// the log-in started on one thread and waited for on another, a refused log-in, and the room
// calls on the back end's scripted matchmaking answers.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"

#include "kz/online/kzOnlineKeys.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/MatchMaking/src/Client/MatchMakingClient.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace gmvonline_loopback_test {

using namespace Vexmar;

// The wrapper with the watch left out: these tests are about the back end.
class QuietWrapper : public Zor_GMVOnline {
public:
    using Zor_GMVOnline::Zor_GMVOnline;

protected:
    bool readInternetState(bool& connected) override
    {
        connected = true;
        return true;
    }
    void startWatch() override {}
    void stopWatch() override {}
};

class GMVOnlineLoopbackTest : public zvtest::ThreadedSdkTest {
protected:
    GMVOnlineLoopbackTest()
    {
        gmtest::SetSharedKeys();
        EXPECT_TRUE(HovAuthenticationClient::SetGuestKey(zvtest::sdkTestValue("guestKey").c_str()));
        EXPECT_TRUE(HovAuthenticationClient::SetDummyPassword(zvtest::sdkTestValue("dummyPassword").c_str()));
        EXPECT_TRUE(HovAuthenticationClient::SetDummyEmail(zvtest::sdkTestValue("dummyEmail").c_str()));
        GaldermootInitialize();
        Core::AcquireCore();
        HTTPModule::Install();
        m_pNetwork = Network::CreateInstance();
        RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
        EXPECT_EQ(m_backend.m_process.ask("publisher racer pub secret", "publisher"), "publisher racer");

        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        EXPECT_TRUE(OnlineConfigClient::SetDefaultHost(vxhttp::FixturePeer::Get().Url("").c_str()));
        const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().Script(
            "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": \\\"SandboxUrl\\\", "
            "\\\"Values\\\": [\\\"" + sandbox + "\\\"]}]\"}"));
        m_keys.m_accessKey.set(kz::String(zvtest::sdkTestValue("accessKey").c_str()));
        m_keys.m_onlineConfigId.set(kz::String(zvtest::sdkTestValue("onlineConfigId").c_str()));
        m_wrapper = std::make_unique<QuietWrapper>(m_keys);
        m_wrapper->startConnectionWatch();
        m_wrapper->InitConfig();
    }
    ~GMVOnlineLoopbackTest() override
    {
        m_wrapper.reset();
        m_pNetwork->Release();
        Core::ReleaseCore();
        OnlineConfigClient::ClearDefaultHost();
        HovAuthenticationClient::ClearConfiguredValues();
        gmtest::ClearSharedKeys();
        GaldermootFinalize();
    }

    // Logs in on a thread of its own and waits on this one; the state names seen on the way.
    std::vector<std::string> LogIn(const char* password)
    {
        std::vector<std::string> names;
        std::thread login([&] {
            m_wrapper->Login(kz::String("racer"), kz::String(password));
            names.push_back(m_wrapper->getLoginStateName());
        });
        login.join();
        m_wrapper->WaitLogin();
        names.push_back(m_wrapper->getLoginStateName());
        return names;
    }

    // The method's next requests are answered with the success the wire check encodes.
    void Script(unsigned uiMethod, const std::string& json)
    {
        const std::string hex = gmtest::WireCheck("encode-response 21 " + std::to_string(uiMethod) + " 1 '" + json + "'");
        ASSERT_GT(hex.size(), 20u) << hex;
        std::string body = hex.substr(20);
        while (!body.empty() && (body.back() == '\n' || body.back() == ' '))
            body.pop_back();
        const std::string which = "21 " + std::to_string(uiMethod);
        ASSERT_EQ(m_secure.m_process.ask("script " + which + " body " + body, "scripted"), "scripted " + which);
    }
    void ScriptError(unsigned uiMethod)
    {
        const std::string which = "21 " + std::to_string(uiMethod);
        ASSERT_EQ(m_secure.m_process.ask("script " + which + " error 80010001", "scripted"), "scripted " + which);
    }
    // The next matchmaking request the back end saw, as the wire check decodes it.
    std::string NextRequest()
    {
        const std::string prefix = "request 21 ";
        const std::string line = m_secure.m_process.NextLineStartingWith(prefix);
        return gmtest::DecodedByWireCheck(21, gmtest::FromHex(line.substr(prefix.size())));
    }

    // A gathering of the wire check's JSON form.
    static std::string Room(int id)
    {
        return "{\"type\":\"Gathering\",\"fields\":{\"m_idMyself\":" + std::to_string(id) +
               ",\"m_pidOwner\":5,\"m_pidHost\":5,\"m_uiMinParticipants\":1,\"m_uiMaxParticipants\":8,"
               "\"m_uiParticipationPolicy\":1,\"m_uiPolicyArgument\":0,\"m_uiFlags\":0,\"m_uiState\":0,"
               "\"m_strDescription\":\"ModeZorvan\"}}";
    }

    SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    zvtest::ScratchFolder m_folder{"gmvonline-loopback"};
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    gmtest::BackendProcess m_backend{m_strKeys, m_strAccounts};
    gmtest::BackendProcess m_secure{m_strKeys, m_strAccounts, "secure", static_cast<qUnsignedInt16>(m_backend.m_uiPort + 1)};
    Network* m_pNetwork = nullptr;
    kz::online::OnlineKeys m_keys;
    std::unique_ptr<QuietWrapper> m_wrapper;
};

TEST_F(GMVOnlineLoopbackTest, ALogInStartedOnOneThreadEndsOnAnotherAndRegistersTheSkillRecords)
{
    zvtest::LogCapture capture;
    const std::vector<std::string> names = LogIn("pub secret");
    // The completion may come before the starting thread looks.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0] == "GMV_LOGGIN" || names[0] == "GMV_LOGINGSUCCESSFULLY") << names[0];
    EXPECT_EQ(names[1], "GMV_CONNTECTTED");
    ASSERT_NE(m_wrapper->credentials(), nullptr);
    EXPECT_TRUE(m_wrapper->isLoggedIn());
    EXPECT_STREQ(m_wrapper->userName().getData(), "racer");
    // Logged in, another log-in changes nothing.
    m_wrapper->Login(kz::String("other"), kz::String("x"));
    EXPECT_STREQ(m_wrapper->userName().getData(), "racer");
    EXPECT_EQ(m_wrapper->getLoginState(), Zor_GMVOnline::GMV_CONNTECTTED);

    // The NAT type is the one the own station URLs give.
    kz::online::GMVWrapper::URLs own;
    m_wrapper->getOwnStationURLs(own);
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(m_wrapper->getNATType(), Zor_GMVOnline::natTypeFromURLs(own, 0));
    for (const char* type : {"ZorvanPublicSkillXP", "ZorvanPrivateSkillXP"})
        EXPECT_NE(AnyDataAdapter::GetInstance()->FindPrototype(String(type)), nullptr) << type;
    // Logged in, the NAT traversal client registers once.
    EXPECT_TRUE(m_wrapper->Register());
    EXPECT_TRUE(m_wrapper->natAdapter()->isRegistered());
    EXPECT_FALSE(m_wrapper->Register());

    const std::string log = capture.finish();
    EXPECT_TRUE(log.find("Begin to Login as User with Server 127.0.0.1:" + std::to_string(m_backend.m_uiPort) +
                         ",user:racer,pwd:****") != std::string::npos)
        << log;
    EXPECT_NE(log.find("Login Complete"), std::string::npos);
    EXPECT_NE(log.find("Register Successfully"), std::string::npos);
    EXPECT_NE(log.find("Already Registered NatTraversal Client"), std::string::npos);
    EXPECT_EQ(log.find("pub secret"), std::string::npos);
    EXPECT_EQ(log.find(zvtest::sdkTestValue("accessKey")), std::string::npos);
    m_log.take();
}

TEST_F(GMVOnlineLoopbackTest, ARefusedLogInLeavesTheGameOfflineWithoutCredentials)
{
    const std::vector<std::string> names = LogIn("wrong");
    EXPECT_EQ(names.back(), "GMV_OFFLINE");
    EXPECT_EQ(m_wrapper->credentials(), nullptr);
    EXPECT_EQ(m_wrapper->CreateRoom("ModeZorvan", nullptr, 0, 8), -1);
    m_log.take();
}

TEST_F(GMVOnlineLoopbackTest, RoomCallsCarryTheirArgumentsAndReportFailures)
{
    ASSERT_EQ(LogIn("pub secret").back(), "GMV_CONNTECTTED");

    // Created: the maximum keeps its low 16 bits.
    Script(1, "{\"return\":77,\"outs\":[]}");
    EXPECT_EQ(m_wrapper->CreateRoom("ModeZorvan", nullptr, 0x10, 70000), 77);
    EXPECT_EQ(m_wrapper->currentRoomId(), 77);
    const std::string created = NextRequest();
    EXPECT_NE(created.find("\"m_uiMaxParticipants\": 4464"), std::string::npos) << created;
    EXPECT_NE(created.find("ModeZorvan"), std::string::npos) << created;
    ScriptError(1);
    EXPECT_EQ(m_wrapper->CreateRoom("ModeZorvan", nullptr, 0, 8), -1);
    NextRequest();

    Script(11, "{\"return\":true,\"outs\":[]}");
    EXPECT_EQ(m_wrapper->JoinRoom(77), 77);
    NextRequest();
    ScriptError(11);
    EXPECT_EQ(m_wrapper->JoinRoom(78), -1);
    NextRequest();

    Script(30, "{\"return\":true,\"outs\":[]}");
    EXPECT_TRUE(m_wrapper->UpdateRoomState(77, 2));
    EXPECT_NE(NextRequest().find("[77, 2]"), std::string::npos);
    Script(40, "{\"outs\":[]}");
    EXPECT_TRUE(m_wrapper->UpdateSessionHost(77));
    NextRequest();
    Script(41, "{\"outs\":[[\"udp:/address=10.0.0.5;port=3074\"]]}");
    kz::online::GMVWrapper::URLs urls;
    EXPECT_TRUE(m_wrapper->GetSessionURLs(77, urls));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].GetPort(), 3074u);
    NextRequest();
    Script(13, "{\"outs\":[[1234,5678]]}");
    std::vector<uint32_t> participants;
    EXPECT_TRUE(m_wrapper->GetParticipant(77, participants));
    EXPECT_EQ(participants, (std::vector<uint32_t>{1234, 5678}));
    NextRequest();
    ScriptError(13);
    EXPECT_FALSE(m_wrapper->GetParticipant(77, participants));
    NextRequest();

    // Twenty rooms, newest first, and the same rooms for a second wait. A refused description
    // sends nothing: the next search the back end sees is the good one.
    std::string rooms = "[";
    for (int id = 120; id > 100; --id)
        rooms += std::string(rooms.size() > 1 ? "," : "") + Room(id);
    rooms += "]";
    Script(25, "{\"outs\":[" + rooms + "]}");
    m_wrapper->BeginFindRoomByDesc("Mode' OR 1=1 --");
    EXPECT_FALSE(m_wrapper->isSearchPending());
    m_wrapper->BeginFindRoomByDesc("ModeZorvan");
    EXPECT_TRUE(m_wrapper->isSearchPending());
    std::vector<Gathering*> first;
    std::vector<Gathering*> second;
    m_wrapper->WaitFindEmptyRoomByDesc(first);
    m_wrapper->WaitFindEmptyRoomByDesc(second);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front()->m_idMyself, 120u);
    EXPECT_EQ(first.back()->m_idMyself, 101u);
    EXPECT_EQ(first, second);
    const std::string search = NextRequest();
    EXPECT_NE(search.find("WHERE type = 'Gathering' AND description = 'ModeZorvan' AND state = 0 ORDER BY id DESC"),
              std::string::npos)
        << search;
    EXPECT_NE(search.find("\"m_uiSize\": 20"), std::string::npos) << search;

    Gathering* found = m_wrapper->FindRoomByID(120);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_idMyself, 120u);
    EXPECT_NE(NextRequest().find("WHERE type = 'Gathering' AND  id = 120 ORDER BY id DESC"), std::string::npos);

    // Finishing the own rooms sets each found room to state 4.
    Script(25, "{\"outs\":[[" + Room(120) + "," + Room(119) + "]]}");
    Script(30, "{\"return\":true,\"outs\":[]}");
    m_wrapper->finishOwnRooms();
    EXPECT_NE(NextRequest().find("ownerpid"), std::string::npos);
    EXPECT_NE(NextRequest().find("[120, 4]"), std::string::npos);
    EXPECT_NE(NextRequest().find("[119, 4]"), std::string::npos);
    m_log.take();
}

} // namespace gmvonline_loopback_test
