// The back-end wrapper, its skill records and its NAT adapter with the SDK running threaded and no
// back end reachable: what the wrapper does before and without a log-in, the connection watch on
// a scripted internet state, and the adapter's choice of datagrams.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"
#include "Source/GMVOnlineService/ZorvetSkillDataDDL.h"

#include "kz/online/kzOnlineKeys.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/AccessKey.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Transport/Interface/Network.h"

#include "tests/Galdermoot/Core/GmTestSupport.h"
#include "tests/Source/GMVOnlineService/ServiceSocket.h"
#include "tests/kz/network/RDPTestPeers.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualSdkClock.h"
#include "tests/support/SdkSession.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gmvonline_test {

using namespace Vexmar;

// The wrapper with its menu, dialog and program joins recorded and the internet state scripted.
class ScriptedWrapper : public Zor_GMVOnline {
public:
    explicit ScriptedWrapper(const kz::online::OnlineKeys& keys, bool internet) : Zor_GMVOnline(keys), m_internet(internet)
    {
        startConnectionWatch();
    }

    bool m_internet;
    bool m_readable = true;
    bool m_activeSession = false;
    int m_dialogs = 0;
    int m_stops = 0;
    int m_sessionNotices = 0;
    std::vector<bool> m_onlineStatus;

    EndConnDiaCallback& listener() { return m_listener; }

protected:
    bool readInternetState(bool& connected) override
    {
        connected = m_internet;
        return m_readable;
    }
    void showLostConnectionDialog() override { ++m_dialogs; }
    void setMenuOnlineStatus(bool online) override { m_onlineStatus.push_back(online); }
    void notifyActivePlayerOnlineStatus() override { ++m_sessionNotices; }
    bool hasActiveGameSession() override { return m_activeSession; }
    void stopProgram() override { ++m_stops; }
    void startWatch() override {}
    void stopWatch() override {}

private:
    EndConnDiaCallback m_listener{*this};
};

// The adapter with what it hands the NAT engine kept (and still handed on).
class RecordingAdapter : public Zorvan_GmvNATAdapter {
public:
    explicit RecordingAdapter(Zor_GMVOnline& wrapper) : Zorvan_GmvNATAdapter(wrapper, nullptr) {}
    gmvtest::Arrivals m_engine;

protected:
    void deliver(StationURL& source, const qByte* data, qUnsignedInt32 size) override
    {
        m_engine.add(gmvtest::Datagram(data, data + size));
        Zorvan_GmvNATAdapter::deliver(source, data, size);
    }
};

class GMVOnlineTest : public zvtest::ThreadedSdkTest {
protected:
    GMVOnlineTest()
    {
        GaldermootInitialize();
        Core::AcquireCore();
        m_pNetwork = Network::CreateInstance();
        m_keys.m_accessKey.set(kz::String(zvtest::sdkTestValue("accessKey").c_str()));
        m_keys.m_onlineConfigId.set(kz::String(zvtest::sdkTestValue("onlineConfigId").c_str()));
    }
    ~GMVOnlineTest() override
    {
        m_wrapper.reset();
        AccessKey::Clear();
        m_pNetwork->Release();
        Core::ReleaseCore();
        GaldermootFinalize();
    }

    ScriptedWrapper& Wrapper(bool internet = true)
    {
        if (!m_wrapper)
            m_wrapper = std::make_unique<ScriptedWrapper>(m_keys, internet);
        return *m_wrapper;
    }

    // Before the wrapper, whose adapter stands in front of it, and gone after it.
    gmvtest::ServiceSocket m_socket;
    kz::online::OnlineKeys m_keys;
    Network* m_pNetwork = nullptr;
    std::unique_ptr<ScriptedWrapper> m_wrapper;
};

bool Has(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

TEST_F(GMVOnlineTest, WithoutALogInNothingStartsAndEveryRoomCallRefuses)
{
    ScriptedWrapper& wrapper = Wrapper();
    zvtest::LogCapture capture;
    EXPECT_STREQ(wrapper.getLoginStateName(), "GMV_OFFLINE");
    // No configuration was fetched: the log-in has no server, and the game goes on offline.
    EXPECT_EQ(wrapper.Login(kz::String("rider"), kz::String("correct horse")), 0);
    EXPECT_EQ(wrapper.getLoginState(), Zor_GMVOnline::GMV_OFFLINE);
    EXPECT_EQ(wrapper.credentials(), nullptr);
    // Nothing to wait for.
    EXPECT_EQ(wrapper.WaitLogin(), 0);
    EXPECT_FALSE(wrapper.isLoggedIn());

    EXPECT_EQ(wrapper.CreateRoom("ModeZorvan", nullptr, 0, 8), -1);
    wrapper.BeginFindRoomByDesc("ModeZorvan");
    EXPECT_FALSE(wrapper.isSearchPending());
    std::vector<Gathering*> rooms{nullptr};
    wrapper.WaitFindEmptyRoomByDesc(rooms);
    EXPECT_TRUE(rooms.empty());
    EXPECT_EQ(wrapper.FindRoomByID(7), nullptr);
    // Not logged in, the NAT traversal client cannot be registered.
    EXPECT_FALSE(wrapper.Register());
    EXPECT_FALSE(wrapper.natAdapter()->isRegistered());
    // A participant list that could not even be asked for is a failure, not an empty room.
    std::vector<uint32_t> participants;
    EXPECT_FALSE(wrapper.GetParticipant(7, participants));
    const std::string log = capture.finish();
    for (const char* line : {"Can not find the login server", "User does not logged in",
                             "Failed to Register NatTraversal Client"})
        EXPECT_TRUE(Has(log, line)) << line;
}

TEST_F(GMVOnlineTest, TheAccessKeyAndPasswordAppearInNoLine)
{
    ScriptedWrapper& wrapper = Wrapper();
    zvtest::LogCapture capture;
    wrapper.InitConfig();
    wrapper.Login(kz::String("rider"), kz::String("correct horse"));
    const std::string log = capture.finish();
    const std::string key = zvtest::sdkTestValue("accessKey");
    EXPECT_TRUE(Has(log, "Online Server Access Key[" + std::to_string(key.size()) + " characters]")) << log;
    EXPECT_FALSE(Has(log, key)) << log;
    EXPECT_FALSE(Has(log, "correct horse")) << log;
    EXPECT_TRUE(Has(log, "Online Server Config Id (OCID)[" + zvtest::sdkTestValue("onlineConfigId") + "]")) << log;
}

// A configuration service that never answers: the fetch ends at its own deadline, on the SDK's
// clock (here one that the wait's own steps move on, so that the request may not even have left),
// so the start-up cannot hang on it; the log-in then finds no server and the game goes on
// offline.
TEST_F(GMVOnlineTest, AConfigurationServiceThatNeverAnswersLeavesTheGameOffline)
{
    vxhttp::FixturePeer& peer = vxhttp::FixturePeer::Get();
    ASSERT_TRUE(peer.IsReady());
    peer.Control("/_fixture/reset");
    ASSERT_TRUE(OnlineConfigClient::SetDefaultHost(peer.Url("").c_str()));
    ASSERT_TRUE(peer.Script("{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"stall_ms\": 60000}"));
    HTTPModule::Install();
    ScriptedWrapper& wrapper = Wrapper();
    zvtest::LogCapture capture;
    std::uint64_t waited = 0;
    {
        zvtest::ManualSdkClock clock;
        const std::uint64_t started = clock.timeLine();
        wrapper.InitConfig();
        waited = clock.timeLine() - started;
    }
    wrapper.Login(kz::String("rider"), kz::String("correct horse"));
    EXPECT_EQ(wrapper.getLoginState(), Zor_GMVOnline::GMV_OFFLINE);
    EXPECT_EQ(wrapper.WaitLogin(), 0);
    const std::string log = capture.finish();
    EXPECT_GE(waited, 30000u) << log;
    for (const char* line : {" Failed to Fetch Online Server Configure!!!", "GMV error:Failed to initialize OnlineConfig",
                             " Online Server GMV address[Call failed]", "Can not find the login server"})
        EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
    OnlineConfigClient::ClearDefaultHost();
    peer.Control("/_fixture/reset");
    m_log.take();
}

// A back end that never answers: the wait for a call ends by its deadline on the SDK's clock and
// the call is ended, cancelled, so that its context may go; a call that may not be cancelled is
// asked to stop and given the stop deadline, and one that still runs then is logged.
TEST_F(GMVOnlineTest, ACallTheBackEndNeverAnswersEndsByItsDeadline)
{
    struct Case {
        const char* what;
        bool cancellable;
        CallContext::State after;
        const char* line;
        uint64_t waitedMs;
    };
    const Case cases[] = {
        {"cancellable", true, CallContext::CallCancelled, "did not answer a call within 2000 ms; the call is cancelled",
         2000},
        {"not cancellable", false, CallContext::CallInProgress, "still runs 5000 ms after it was asked to stop",
         2000 + kGMVStopDeadlineMs},
    };
    for (const Case& c : cases) {
        ProtocolCallContext context;
        if (!c.cancellable)
            context.SetFlags(CallContext::CancellationNotAllowed);
        ASSERT_TRUE(context.StartCall()) << c.what;
        zvtest::LogCapture capture;
        bool succeeded = true;
        uint64_t waited = 0;
        {
            zvtest::ManualSdkClock clock;
            const uint64_t started = clock.timeLine();
            succeeded = WaitGMVCall(context, 2000);
            waited = clock.timeLine() - started;
        }
        const std::string log = capture.finish();
        EXPECT_FALSE(succeeded) << c.what;
        EXPECT_EQ(context.GetState(), c.after) << c.what;
        EXPECT_TRUE(Has(log, c.line)) << c.what << "\n" << log;
        EXPECT_GE(waited, c.waitedMs) << c.what;
        EXPECT_LT(waited, c.waitedMs + 1000) << c.what;
        if (context.GetState() == CallContext::CallInProgress) {
            context.ClearFlags(CallContext::CancellationNotAllowed);
            EXPECT_TRUE(context.Cancel()) << c.what;
        }
    }
}

TEST_F(GMVOnlineTest, TheNATTypeFollowsTheOwnStationURLs)
{
    struct Case {
        std::vector<const char*> urls;
        uint8_t previous;
        uint8_t expected;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{}, 2, 2},
        {{"udp:/address=1.2.3.4;port=3074"}, 0, 1},
        {{"udp:/address=1.2.3.4;port=3074", "udp:/address=10.0.0.2;port=3074"}, 0, 2},
        {{"udp:/address=1.2.3.4;port=41000", "udp:/address=10.0.0.2;port=3074"}, 0, 3},
    };
    for (const Case& c : cases) {
        kz::online::GMVWrapper::URLs urls;
        for (const char* text : c.urls)
            urls.emplace_back(text);
        EXPECT_EQ(Zor_GMVOnline::natTypeFromURLs(urls, c.previous), c.expected) << c.urls.size();
    }
}

TEST_F(GMVOnlineTest, OnlyShortDescriptionsWithoutQuotesReachTheSearchQuery)
{
    for (const char* name : {"ModeZorvan", "ModeMotoCross", "ModeSupperCross", "ModeSkillGame", "abcdefghijklmnopqrstuvw"})
        EXPECT_TRUE(Zor_GMVOnline::isSearchableDescription(name)) << name;
    for (const char* bad : {"x' OR 1=1 --", "back\\slash", "abcdefghijklmnopqrstuvwx", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(Zor_GMVOnline::isSearchableDescription(bad)) << (bad ? bad : "null");
}

TEST_F(GMVOnlineTest, TheWatchShowsOneDialogPerLossAndTellsTheMenusOfTheReturn)
{
    ScriptedWrapper& wrapper = Wrapper(true);
    zvtest::LogCapture capture;
    EXPECT_TRUE(wrapper.isConnectedToInternet());
    EXPECT_EQ(wrapper.getType(), kz::system::SoftwareTimer::TypePeriodic);
    EXPECT_EQ(wrapper.getPeriod(), Zor_GMVOnline::kWatchPeriodMs);
    wrapper.onTimeout(1000);
    EXPECT_EQ(wrapper.m_dialogs, 0);

    wrapper.m_internet = false;
    wrapper.onTimeout(2000);
    wrapper.onTimeout(3000);
    EXPECT_EQ(wrapper.m_dialogs, 1);
    EXPECT_EQ(wrapper.m_onlineStatus, std::vector<bool>{false});

    wrapper.m_internet = true;
    wrapper.onTimeout(4000);
    wrapper.onTimeout(5000);
    EXPECT_EQ(wrapper.m_dialogs, 1);
    EXPECT_EQ(wrapper.m_onlineStatus, (std::vector<bool>{false, true}));

    // An unreadable state changes nothing.
    wrapper.m_readable = false;
    wrapper.m_internet = false;
    wrapper.onTimeout(6000);
    EXPECT_EQ(wrapper.m_dialogs, 1);
    const std::string log = capture.finish();
    EXPECT_EQ(zvtest::countInLog(log, "Lost web Connection"), 1);
    EXPECT_EQ(zvtest::countInLog(log, "Network Connected"), 1);
}

TEST_F(GMVOnlineTest, TheDialogsButtonsExitThroughTheProgramOrGoOnOffline)
{
    ScriptedWrapper& wrapper = Wrapper();
    auto& listener = wrapper.listener();
    listener.onDialogResult(0, 0);
    EXPECT_EQ(wrapper.m_sessionNotices, 0);
    wrapper.m_activeSession = true;
    listener.onDialogResult(0, 0);
    EXPECT_EQ(wrapper.m_sessionNotices, 1);
    EXPECT_EQ(wrapper.m_stops, 0);
    listener.onDialogResult(0, 1);
    EXPECT_EQ(wrapper.m_stops, 1);
    listener.onDialogResult(0, 7);
    EXPECT_EQ(wrapper.m_stops, 1);
    EXPECT_EQ(wrapper.m_sessionNotices, 1);
}

TEST_F(GMVOnlineTest, SkillRecordsStartAtZeroCloneAndAnswerTheirKinds)
{
    ZorvanPublicSkillXP fresh;
    ByteStream stream;
    fresh.WriteFields(&stream);
    EXPECT_EQ(gmtest::Hex(stream), "00 00 00 00");

    ZorvanPublicSkillXP held;
    held.m_skillXP = 1.5f;
    std::unique_ptr<Data> clone(held.Clone());
    auto* copy = dynamic_cast<ZorvanPublicSkillXP*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_skillXP, 1.5f);

    ZorvanPrivateSkillXP privateXP;
    struct Case {
        const Data* record;
        const char* name;
        bool isA;
        bool kindOf;
    };
    const Case cases[] = {
        {&held, "ZorvanPublicSkillXP", true, true},   {&held, "PublicData", false, true},
        {&held, "ZorvanPrivateSkillXP", false, false}, {&privateXP, "ZorvanPrivateSkillXP", true, true},
        {&privateXP, "PrivateData", false, true},      {&privateXP, "PublicData", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record->IsA(String(c.name)), c.isA);
        EXPECT_EQ(c.record->IsAKindOf(String(c.name)), c.kindOf);
    }
}

// The adapter in front of a real loopback socket, as the game's network service socket: a tagged
// datagram longer than the tag goes to the NAT engine without the tag and never reaches the
// network stack; everything else reaches the stack as it came. Its send slot writes through the
// socket, and sends nothing without one.
TEST_F(GMVOnlineTest, TheAdapterTakesOnlyTaggedDatagramsLongerThanTheTag)
{
    ScriptedWrapper& wrapper = Wrapper();
    const qByte* header = nullptr;
    qUnsignedInt32 size = 0;
    ASSERT_TRUE(wrapper.natAdapter()->GetPacketHeader(&header, &size));
    EXPECT_EQ(gmtest::Hex(header, size), "EF BE AD DE");

    RecordingAdapter adapter(wrapper);
    adapter.installFilter();
    const gmvtest::Datagram taken = {0xEF, 0xBE, 0xAD, 0xDE, 0x01};
    const std::vector<gmvtest::Datagram> passed = {
        {0xEF, 0xBE, 0xAD, 0xDE},
        {0xDE, 0xAD, 0xBE, 0xEF, 0x01},
        {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
    };
    rdptest::RawPeer peer;
    peer.sendBytes(taken, m_socket.port());
    for (const gmvtest::Datagram& datagram : passed)
        peer.sendBytes(datagram, m_socket.port());
    // The socket reads in arrival order: once the stack has the last one, every offer was made.
    EXPECT_EQ(m_socket.stack().waitFor(passed.size()), passed);
    EXPECT_EQ(adapter.m_engine.all(), std::vector<gmvtest::Datagram>{{0x01}});

    // The send slot writes one datagram through the service socket.
    adapter.setSocketLookup(&gmvtest::ServiceSocket::lookup);
    StationURL target(("udp:/address=127.0.0.1;port=" + std::to_string(peer.port())).c_str());
    const qByte payload[] = {0xC4, 0xA7, 0x10, 0x2F, 2};
    EXPECT_EQ(adapter.sendTo(target, payload, sizeof(payload)), static_cast<int32_t>(sizeof(payload)));
    EXPECT_EQ(peer.receive(), std::vector<std::vector<uint8_t>>{gmvtest::Datagram(payload, payload + sizeof(payload))});
    // Without a socket of the service nothing is sent.
    adapter.setSocketLookup(nullptr);
    EXPECT_LT(adapter.sendTo(target, payload, sizeof(payload)), 0);
    EXPECT_TRUE(peer.receive(false).empty());

    // The configuration's marker replaces the default tag; a malformed one keeps it.
    Zorvan_GmvNATAdapter marked(wrapper, zvtest::sdkTestValue("natMarker").c_str());
    EXPECT_EQ(gmtest::Hex(marked.packetTag().data(), 4), "C4 A7 10 2F");
    Zorvan_GmvNATAdapter malformed(wrapper, "C4A7");
    EXPECT_EQ(gmtest::Hex(malformed.packetTag().data(), 4), "EF BE AD DE");
}

} // namespace gmvonline_test
