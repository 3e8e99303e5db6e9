// The back-end wrapper against both roles of the loopback back end (processes of their own) and
// the HTTP peer's online configuration, the SDK threaded on the real clock as the game runs it:
// the log-in started on one thread and waited for on another, a refused log-in, and the room
// calls on the back end's scripted matchmaking answers.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/StreamManager.h"
#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/MatchMaking/src/Client/MatchMakingClient.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/kz/network/RDPTestPeers.h"
#include "tests/Source/GMVOnlineService/WrapperLoopback.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace gmvonline_loopback_test {

using namespace Vexmar;

constexpr qUnsignedInt32 kSecureServerPrincipal = 2;

// The wrapper with its watch run by the test on a scripted internet state, and its dialogs and
// menu calls counted.
class QuietWrapper : public Zor_GMVOnline {
public:
    using Zor_GMVOnline::Zor_GMVOnline;

    bool m_internet = true;
    int m_dialogs = 0;
    std::vector<bool> m_onlineStatus;

protected:
    bool readInternetState(bool& connected) override
    {
        connected = m_internet;
        return true;
    }
    void showLostConnectionDialog() override { ++m_dialogs; }
    void setMenuOnlineStatus(bool online) override { m_onlineStatus.push_back(online); }
    void startWatch() override {}
    void stopWatch() override {}
};

class GMVOnlineLoopbackTest : public gmvtest::WrapperLoopbackTest<QuietWrapper> {
protected:
    GMVOnlineLoopbackTest() : gmvtest::WrapperLoopbackTest<QuietWrapper>("gmvonline-loopback") {}

    // Logs in on a thread of its own and waits on this one; the state names seen on the way.
    // With again, that thread asks for a second log-in while the first one runs.
    std::vector<std::string> LogIn(const char* password, bool again = false)
    {
        std::vector<std::string> names;
        std::thread login([&] {
            m_wrapper->Login(kz::String("racer"), kz::String(password));
            names.push_back(m_wrapper->getLoginStateName());
            if (again)
                m_wrapper->Login(kz::String("other"), kz::String("x"));
        });
        login.join();
        m_wrapper->WaitLogin();
        names.push_back(m_wrapper->getLoginStateName());
        return names;
    }

    // The matchmaking method's next requests are answered with the success the wire check encodes.
    void Script(unsigned uiMethod, const std::string& json) { scriptSecureAnswer(21, uiMethod, json); }
    void ScriptError(unsigned uiMethod) { scriptSecureError(21, uiMethod, "80010001"); }
    // The next matchmaking request the back end saw, as the wire check decodes it.
    std::string NextRequest()
    {
        const std::string prefix = "request 21 ";
        const std::string line = m_secure->process().NextLineStartingWith(prefix);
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
};

TEST_F(GMVOnlineLoopbackTest, ALogInStartedOnOneThreadEndsOnAnotherAndRegistersTheSkillRecords)
{
    // Every trace category of the SDK on: neither the password nor the access key may show.
    TraceLog::GetInstance()->SetMask(TRACE_ALL);
    zvtest::LogCapture capture;
    const std::vector<std::string> names = LogIn("pub secret", true);
    // The completion may come before the starting thread looks.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0] == "GMV_LOGGIN" || names[0] == "GMV_LOGINGSUCCESSFULLY") << names[0];
    EXPECT_EQ(names[1], "GMV_CONNTECTTED");
    // The log-in asked for while the first one ran (state 1 or 2) changed nothing.
    EXPECT_STREQ(m_wrapper->userName().getData(), "racer");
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
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    std::string sdkLines;
    for (const std::string& line : m_log.take())
        sdkLines += line + "\n";
    EXPECT_GT(sdkLines.size(), 0u);
    for (const std::string& text : {log, sdkLines}) {
        EXPECT_EQ(text.find("pub secret"), std::string::npos);
        EXPECT_EQ(text.find(zvtest::sdkTestValue("accessKey")), std::string::npos);
    }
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

// Logged in, the watch sees the back end go away (the secure server ends, the connection with
// it) and shows the dialog; the internet going away afterwards shows it again.
TEST_F(GMVOnlineLoopbackTest, ABackEndLossThenAnInternetLossGiveTwoDialogs)
{
    ASSERT_EQ(LogIn("pub secret").back(), "GMV_CONNTECTTED");
    zvtest::LogCapture capture;
    m_wrapper->onTimeout(1000);
    EXPECT_EQ(m_wrapper->m_dialogs, 0);

    // The client takes a silent back end for gone after its keep-alive time, here one second.
    {
        ScopedOptionalCS lock(CurrentSystemLock());
        auto* stream = static_cast<SecureStream*>(m_wrapper->credentials()->GetStreamManager()->GetSecureStream());
        EndPoint* server = stream != nullptr ? stream->FindByPrincipalID(kSecureServerPrincipal) : nullptr;
        ASSERT_NE(server, nullptr);
        server->SetKeepAliveTimeout(1000);
    }
    m_secure.reset();
    // A call on the secure connection ends once the connection is found faulty: the back end is
    // gone for the client too.
    kz::online::GMVWrapper::URLs urls;
    EXPECT_FALSE(m_wrapper->GetStationURL(m_wrapper->credentials()->GetPrincipalID(), urls));
    EXPECT_FALSE(m_wrapper->isLoggedIn());
    m_wrapper->onTimeout(2000);
    EXPECT_EQ(m_wrapper->m_dialogs, 1);
    EXPECT_EQ(m_wrapper->getLoginState(), Zor_GMVOnline::GMV_OFFLINE);
    // The credentials stay; the state no longer asks about the back end.
    EXPECT_NE(m_wrapper->credentials(), nullptr);
    m_wrapper->onTimeout(3000);
    EXPECT_EQ(m_wrapper->m_dialogs, 1);

    m_wrapper->m_internet = false;
    m_wrapper->onTimeout(4000);
    EXPECT_EQ(m_wrapper->m_dialogs, 2);
    EXPECT_EQ(m_wrapper->m_onlineStatus, (std::vector<bool>{false, false}));
    const std::string log = capture.finish();
    EXPECT_EQ(zvtest::countInLog(log, "Lost GMV Connection"), 1) << log;
    EXPECT_EQ(zvtest::countInLog(log, "Lost web Connection"), 1) << log;
    m_log.take();
}

// The NAT traversal over the game's own socket: the back end's echo, sent and answered through
// that socket, gives the public URL; a probe of that URL comes back to the same socket and
// succeeds; a probe of a station that never answers fails when its time runs out.
TEST_F(GMVOnlineLoopbackTest, ThePublicURLAndProbesGoThroughTheGamesSocket)
{
    ASSERT_EQ(LogIn("pub secret").back(), "GMV_CONNTECTTED");
    ASSERT_TRUE(m_wrapper->Register());
    zvtest::LogCapture capture;
    StationURL publicURL;
    ASSERT_TRUE(m_wrapper->GetPublicURL(publicURL));
    EXPECT_EQ(std::string(publicURL.GetAddress().CStr()), "127.0.0.1");
    EXPECT_EQ(publicURL.GetPort(), m_socket.port());
    EXPECT_EQ(static_cast<uint32_t>(publicURL.GetGVCID()), m_wrapper->credentials()->GetConnectionID());

    EXPECT_TRUE(m_wrapper->Probe(publicURL));
    rdptest::RawPeer silent;
    StationURL nobody(("udp:/address=127.0.0.1;port=" + std::to_string(silent.port()) + ";GVCID=99").c_str());
    EXPECT_FALSE(m_wrapper->Probe(nobody));
    // Only the echo's and the probes' datagrams came: none reached the network stack.
    EXPECT_TRUE(m_socket.stack().all().empty());

    const std::string log = capture.finish();
    EXPECT_NE(log.find("get public url successfully"), std::string::npos) << log;
    EXPECT_NE(log.find("Probe Successfully"), std::string::npos) << log;
    EXPECT_NE(log.find("The Prefered address:127.0.0.1:" + std::to_string(m_socket.port())), std::string::npos) << log;
    EXPECT_NE(log.find("GMV error:Failed to Probe"), std::string::npos) << log;
    m_log.take();
}

} // namespace gmvonline_loopback_test
