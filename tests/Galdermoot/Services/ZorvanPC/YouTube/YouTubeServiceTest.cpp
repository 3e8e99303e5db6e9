// The video-sharing authorisation client against the loopback back end: both calls go out with no
// arguments, their five results land in the caller's variables (a null pointer's result read and
// dropped), and the answer to method 2, which the client never asks, fills the results of method 1.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeService.h"

namespace gmtest_youtube {

using namespace Vexmar;
using gmservicetest::Member;
using gmservicetest::SameJson;

constexpr qUnsignedInt16 kProtocol = 102;

class YouTubeServiceTest : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_service)); }

    YouTubeService m_service{kProtocol};
};

const char* const kStampJ = "{\"year\":2026,\"month\":12,\"day\":16,\"hour\":8,\"minute\":1,\"second\":2}";

TEST_F(YouTubeServiceTest, TheResultsLandInTheCallersVariablesAndAServerErrorLeavesThemAlone)
{
    ScriptAnswer(kProtocol, 3,
                 std::string("{\"outs\":[\"WDJB-MJHT\",\"https://example.invalid/device\",5,1800,") + kStampJ + "]}");
    String code;
    qUnsignedInt32 uiLifetime = 0;
    DateTime stamp;
    ProtocolCallContext authorize;
    // The address and the polling interval are not wanted: they are read and dropped.
    ASSERT_TRUE(m_service.CallAuthorize(&authorize, &code, nullptr, nullptr, &uiLifetime, &stamp));
    ASSERT_EQ(Complete(authorize), CallContext::CallSuccess);
    EXPECT_STREQ(code.CStr(), "WDJB-MJHT");
    EXPECT_EQ(uiLifetime, 1800u);
    EXPECT_EQ(stamp.GetSecond(), 2u);
    const std::string request = NextRequest(kProtocol);
    EXPECT_EQ(Member(request, "name"), "\"CallAuthorize\"");
    EXPECT_TRUE(SameJson(Member(request, "args"), "[]"));

    ScriptAnswer(kProtocol, 1, std::string("{\"outs\":[\"tok\",3600,") + kStampJ + ",\"dev-key\",\"extra\"]}");
    String token;
    String key;
    String extra;
    qUnsignedInt32 uiExpires = 0;
    ProtocolCallContext access;
    ASSERT_TRUE(m_service.GetAccessToken(&access, &token, &uiExpires, nullptr, &key, &extra));
    ASSERT_EQ(Complete(access), CallContext::CallSuccess);
    EXPECT_STREQ(token.CStr(), "tok");
    EXPECT_EQ(uiExpires, 3600u);
    EXPECT_STREQ(key.CStr(), "dev-key");
    EXPECT_STREQ(extra.CStr(), "extra");
    EXPECT_EQ(Member(NextRequest(kProtocol), "name"), "\"GetAccessToken\"");

    ScriptError(kProtocol, 1, "80010004");
    ProtocolCallContext failed;
    ASSERT_TRUE(m_service.GetAccessToken(&failed, &token, &uiExpires, nullptr, &key, &extra));
    ASSERT_EQ(Complete(failed), CallContext::CallFailure);
    EXPECT_EQ(static_cast<qUnsignedInt32>(failed.GetOutcome().GetReturnCode()), 0x80010004u);
    EXPECT_STREQ(token.CStr(), "tok");
    EXPECT_EQ(uiExpires, 3600u);

    // A null context is a caller's error: refused with its check.
    EXPECT_FALSE(m_service.CallAuthorize(nullptr, &code, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"(context != NULL) && _T(\"invalid context\")"});

    // Method 2 has no stub: a call of it made by hand, its answer from the wire check.
    ProtocolCallContext second;
    ASSERT_TRUE(second.InitiateCall());
    second.SetCalledMethod(kProtocol, 2);
    String token2;
    qUnsignedInt32 uiExpires2 = 0;
    DateTime stamp2;
    String key2;
    String extra2;
    for (void* pResult : {static_cast<void*>(&token2), static_cast<void*>(&uiExpires2), static_cast<void*>(&stamp2),
                          static_cast<void*>(&key2), static_cast<void*>(&extra2)})
        second.PushReturnValuePtr(pResult);
    const auto [iStatus, hex] = Wire({"encode-response", "102", "2", std::to_string(second.GetCallId()),
                                      std::string("{\"outs\":[\"tok2\",60,") + kStampJ + ",\"key2\",\"more\"]}"});
    ASSERT_EQ(iStatus, 0) << hex;
    const gmtest::Bytes message = gmtest::FromHex(hex);
    Deliver(gmtest::Bytes(message.begin() + 4, message.end()));
    ASSERT_EQ(second.GetState(), CallContext::CallSuccess);
    EXPECT_STREQ(token2.CStr(), "tok2");
    EXPECT_EQ(uiExpires2, 60u);
    EXPECT_EQ(stamp2.GetMinute(), 1u);
    EXPECT_STREQ(key2.CStr(), "key2");
    EXPECT_STREQ(extra2.CStr(), "more");
}

} // namespace gmtest_youtube
