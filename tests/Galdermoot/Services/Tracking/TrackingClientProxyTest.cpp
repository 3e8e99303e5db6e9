// The tracking client's requests and a controller proxy's introduction, answered by hand on the
// back end's end point; the requests are decoded by the independent wire check.

#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/support/DocumentsOverride.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClientProxy.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingMachineInfo.h"

#include "platform/inet/inetCookies.h"
#include "platform/net/netInterfaces.h"

#include <cstdlib>
#include <filesystem>

namespace gmtest {
namespace {

using namespace Vexmar;
namespace fs = std::filesystem;

// Checks the tracking client's requests and the state machine of its proxy, which moves on when
// Update is called. Introduce steps a proxy until its request is out, the test supplies the answer
// or error, and Settle steps it until it is ready, failed or stopped. The machine identity and the
// cookies feed the introduction, so the fixture prepares their sources first and clears them when
// it is destroyed. The tests for tags and configuration call the client directly, without a proxy.
constexpr qUnsignedInt16 kProtocol = 36;

class TrackingClientProxyTest : public StorageClientTest {
protected:
    TrackingClientProxyTest()
    {
        EXPECT_TRUE(m_client.Bind(m_pCredentials));
        TrackingCookie::SetCookieUrl("http://cookies.zorvan.test/");
        // The one adapter's six hardware bytes become the machine id 001122334455 that the
        // introduction is expected to carry.
        m_fixture.adapters = {{1, "eth0", 0x0A000001u, 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}};
        platform::net::setNetFixture(&m_fixture);
        // Has to follow setNetFixture, since the identity is worked out from the adapter table in
        // force at this moment.
        m_machine.RetrieveMachineID();
    }
    ~TrackingClientProxyTest() override
    {
        // The network layer was given a pointer to m_fixture, so it is withdrawn before that
        // member is destroyed.
        platform::net::setNetFixture(nullptr);
        TrackingCookie::SetCookieUrl(nullptr);
    }

    // Steps the proxy until it has sent its introduction; the request.
    SentCall Introduce(TrackingClientProxy& proxy)
    {
        const std::size_t uiBefore = NbSent();
        // The introduction takes two updates: the first only moves the proxy to
        // STATE_SEND_USERINFO, the second sends the request and moves it to
        // STATE_SENDING_USERINFO.
        proxy.Update();
        EXPECT_EQ(proxy.GetState(), TrackingClientProxy::STATE_SEND_USERINFO);
        proxy.Update();
        EXPECT_EQ(proxy.GetState(), TrackingClientProxy::STATE_SENDING_USERINFO);
        const SentCall call = NextCall(uiBefore);
        EXPECT_EQ(call.m_uiMethodID, 3u);
        return call;
    }
    // Pumps and steps the proxy until it leaves the sending state.
    void Settle(TrackingClientProxy& proxy)
    {
        // Update is called inside the condition, so the proxy gets a step each time the condition
        // is tested and can notice that its call has ended. The result of the wait is dropped, so
        // callers check the state afterwards.
        PumpUntil([&] {
            proxy.Update();
            return proxy.GetState() != TrackingClientProxy::STATE_SENDING_USERINFO;
        });
    }

    zvtest::DocumentsOverride m_documents{"tracking-proxy"};
    TrackingClient m_client;
    platform::net::NetFixture m_fixture;
    TrackingMachineInfo m_machine;
};

TEST_F(TrackingClientProxyTest, IntroductionGivesTheSessionAndKeepsTheReturnedIds)
{
    // Both cookies are planted before the introduction, which must then carry their values. No
    // version cookie is planted, hence the empty utsVersion in the request.
    ASSERT_TRUE(platform::inet::setCookie("http://cookies.zorvan.test/", "visitor_id", "v-old"));
    ASSERT_TRUE(platform::inet::setCookie("http://cookies.zorvan.test/", "userid", "u-old"));
    TrackingClientProxy proxy(-1, m_machine, &m_client, Time::GetTime());
    m_checks.take(); // the machine identity above carries no IP number
    const SentCall call = Introduce(proxy);
    const std::string decoded = call.Decoded(kProtocol);
    EXPECT_NE(decoded.find("\"name\": \"SendUserInfo\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"userId\": \"u-old\", \"machineId\": \"001122334455\", \"visitorId\": \"v-old\", "
                           "\"utsVersion\": \"\""),
              std::string::npos)
        << decoded;
    TrackingTagData tag;
    EXPECT_FALSE(proxy.GetSessionForTag(tag)) << "not ready yet";
    // The service hands back a user id and a version, and no visitor id.
    Answer(kProtocol, call, [](ByteStream* pStream) {
        // The visitor id is left unset on purpose, so the answer mixes ids to store with one that
        // must not overwrite its cookie.
        TrackingInformation info;
        info.m_ipn = 1;
        info.m_userId = "u-new";
        info.m_machineId = "001122334455";
        info.m_utsVersion = "3";
        DDL::Add(pStream, info);
        // The session id follows the information block as the second output value, and the order
        // must match what the client reads.
        DDL::Add(pStream, qUnsignedInt32(4242));
    });
    Settle(proxy);
    ASSERT_EQ(proxy.GetState(), TrackingClientProxy::STATE_READY);
    EXPECT_EQ(proxy.GetSessionId(), 4242u);
    // Some text is planted so that the empty string found afterwards proves GetSessionForTag
    // cleared the field.
    tag.m_extraText = "x";
    ASSERT_TRUE(proxy.GetSessionForTag(tag));
    EXPECT_EQ(tag.m_sessionId, 4242u);
    EXPECT_STREQ(tag.m_extraText.CStr(), "");
    std::string text;
    // The cookie store returns the whole "name=value" text, so the expected strings include the
    // name.
    ASSERT_TRUE(platform::inet::getCookie("http://cookies.zorvan.test/", "visitor_id", text));
    EXPECT_EQ(text, "visitor_id=v-old") << "an empty returned visitor id leaves its cookie";
    ASSERT_TRUE(platform::inet::getCookie("http://cookies.zorvan.test/", "userid", text));
    EXPECT_EQ(text, "userid=u-new");
    ASSERT_TRUE(platform::inet::getCookie("http://cookies.zorvan.test/", "utsver", text));
    EXPECT_EQ(text, "utsver=3");
}

TEST_F(TrackingClientProxyTest, AStopStopsTheProxyAndOtherFailuresRetryAfterTheNextClient)
{
    struct Case {
        qResult iError;
        TrackingClientProxy::State eState;
    };
    // Only 0x800D0002 stops the proxy. Another code from the same 0x800D range and one from
    // outside it both lead to the failed state, from which a retry is possible.
    const Case cases[] = {{qResult(0x800D0002u), TrackingClientProxy::STATE_STOPPED},
                          {qResult(0x800D0001u), TrackingClientProxy::STATE_FAILED},
                          {qResult(0x80010001u), TrackingClientProxy::STATE_FAILED}};
    for (const Case& c : cases) {
        TrackingClientProxy proxy(2, m_machine, &m_client, Time::GetTime());
        // Introduce runs first as an argument, so the error answers the very request this proxy
        // has just sent.
        AnswerError(kProtocol, Introduce(proxy), c.iError);
        Settle(proxy);
        EXPECT_EQ(proxy.GetState(), c.eState) << std::hex << qUnsignedInt32(c.iError);
        EXPECT_EQ(proxy.GetClient(), nullptr) << "the client is detached";
        if (c.eState == TrackingClientProxy::STATE_FAILED) {
            proxy.Update();
            EXPECT_EQ(proxy.GetState(), TrackingClientProxy::STATE_FAILED) << "no client, no retry";
            // A retry needs both a new client and an update. That update only brings the proxy
            // back to STATE_SEND_USERINFO; the request itself would take one more.
            proxy.SetClient(&m_client);
            proxy.Update();
            EXPECT_EQ(proxy.GetState(), TrackingClientProxy::STATE_SEND_USERINFO);
        }
    }
    EXPECT_TRUE(Contains(m_log.take(), "SendInfoInfo failed, "));
    m_checks.take();
}

TEST_F(TrackingClientProxyTest, TagsTravelWithoutTheirMemoryOnlyFields)
{
    TrackingTagData first;
    first.m_sessionId = 9;
    first.m_tag = "RaceStart";
    first.m_attributes = "track=12&bike=3";
    first.m_elapsedTime = 1500;
    // The call id and the controller index get values other than zero, so they would show up in
    // the decoded request if they were written. The expected text closes the first tag right after
    // extraText, leaving no room for them.
    first.m_uiCallId = 77;
    first.m_iControllerIndex = 3;
    TrackingTagData second = first;
    second.m_tag = "RaceEnd";
    ProtocolCallContext context;
    const std::size_t uiBefore = NbSent();
    ASSERT_TRUE(m_client.SendTags(&context, {&first, &second}));
    const SentCall call = NextCall(uiBefore);
    EXPECT_EQ(call.m_uiMethodID, 5u);
    const std::string decoded = call.Decoded(kProtocol);
    EXPECT_NE(decoded.find("\"args\": [[{\"sessionId\": 9, \"tag\": \"RaceStart\", \"attributes\": \"track=12&bike=3\", "
                           "\"elapsedTime\": 1500, \"extraText\": \"\"}, {\"sessionId\": 9, \"tag\": \"RaceEnd\""),
              std::string::npos)
        << decoded;
    // Answered without a writer, because the test gives this method no output values.
    Answer(kProtocol, call);
    EXPECT_TRUE(PumpWhileInProgress(context));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);

    // The refusals: no context, an empty batch.
    EXPECT_FALSE(m_client.SendTags(nullptr, {&first}));
    // An empty batch is reported through the checks, while null arguments are reported in the log.
    // That is why the two are collected and searched separately below.
    EXPECT_FALSE(m_client.SendTags(&context, {}));
    std::list<String> tags;
    EXPECT_FALSE(m_client.GetConfiguration(nullptr, &tags));
    TrackingInformation info;
    EXPECT_FALSE(m_client.SendUserInfo(nullptr, &info, nullptr, 0));
    EXPECT_FALSE(m_client.SendUserInfo(&context, nullptr, nullptr, 0));
    const std::vector<std::string> checks = m_checks.take();
    EXPECT_EQ(std::count(checks.begin(), checks.end(), "TrackingClient::SendTags: tagDataList cannot be empty"), 1);
    const std::vector<std::string> lines = m_log.take();
    for (const char* szLine : {"TrackingClient::SendTags: context cannot be null",
                               "TrackingClient::GetConfiguration: context cannot be null",
                               "TrackingClient::SendUserInfo: context cannot be null",
                               "TrackingClient::SendUserInfo: userInfo cannot be null"})
        EXPECT_TRUE(Contains(lines, szLine)) << szLine;
}

TEST_F(TrackingClientProxyTest, TheConfigurationIsTheListOfTagNames)
{
    ProtocolCallContext context;
    std::list<String> tags;
    const std::size_t uiBefore = NbSent();
    // The address of tags is handed over now but the list is filled when the answer is read, so it
    // must outlive the call.
    ASSERT_TRUE(m_client.GetConfiguration(&context, &tags));
    const SentCall call = NextCall(uiBefore);
    EXPECT_EQ(call.m_uiMethodID, 4u);
    Answer(kProtocol, call, [](ByteStream* pStream) {
        std::list<String> names = {"RaceStart", "RaceEnd"};
        DDL::Add(pStream, names);
    });
    EXPECT_TRUE(PumpWhileInProgress(context));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_STREQ(tags.front().CStr(), "RaceStart");
}

} // namespace
} // namespace gmtest
