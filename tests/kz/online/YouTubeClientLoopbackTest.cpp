// The video-site client against the loopback back end's video-sharing service: the device code
// and its lifetime, the access token, the failures, and an upload carrying the token, the
// developer key and the developer tag (to the HTTP peer). No secret reaches a log line.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeService.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace youtube_client_loopback {

using kz::online::gmvYouTubeClient;
using gmservicetest::Member;

constexpr unsigned kProtocol = gmvYouTubeClient::kProtocolId;
const char* const kStamp = "{\"year\":2026,\"month\":12,\"day\":16,\"hour\":8,\"minute\":1,\"second\":2}";

class YouTubeClientLoopbackTest : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        // The HTTP peer starts before the wire check's process, which would otherwise share its
        // input pipe with the peer and never see its end.
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        ASSERT_TRUE(m_client.init());
        Vexmar::CallContext context;
        Vexmar::Credentials* credentials = nullptr;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &credentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_client.onLogin(credentials);
    }

    // Polls until the answer is no longer "in progress".
    int32_t poll(const std::function<int32_t()>& get)
    {
        int32_t answer = get();
        for (int round = 0; round < 3000 && answer == 1; ++round) {
            Pump(1);
            answer = get();
        }
        return answer;
    }
    std::string requestName() { return Member(NextRequest(kProtocol), "name"); }

    gmvYouTubeClient m_client;
};

TEST_F(YouTubeClientLoopbackTest, TheDeviceFlowKeepsItsCodeForItsLifetimeAndLogsNoSecret)
{
    ScriptAnswer(kProtocol, 3, std::string("{\"outs\":[\"WDJB-MJHT\",\"https://example.invalid/device\",5,1800,") + kStamp + "]}");
    zvtest::LogCapture log;
    EXPECT_EQ(m_client.CallAuthorize(), 0);
    EXPECT_EQ(poll([&] { return m_client.GetAsynAuthorizeResult(); }), 0);
    Vexmar::String code;
    Vexmar::String address;
    EXPECT_EQ(m_client.getAuthorizeInfo(code, address), 0);
    EXPECT_STREQ(code.CStr(), "WDJB-MJHT");
    EXPECT_STREQ(address.CStr(), "https://example.invalid/device");
    // Within the code's lifetime nothing is sent; after a reset the code is asked for again.
    EXPECT_EQ(m_client.CallAuthorize(), 0);
    m_client.resetAuthorize();
    EXPECT_EQ(m_client.getAuthorizeInfo(code, address), 0);
    EXPECT_STREQ(code.CStr(), "");
    EXPECT_EQ(m_client.CallAuthorize(), 0);
    EXPECT_EQ(poll([&] { return m_client.GetAsynAuthorizeResult(); }), 0);
    // The lifetime answered already: the context waits for the client's update.
    m_client.processAsyncOperations();

    ScriptAnswer(kProtocol, 1, std::string("{\"outs\":[\"tok-Secret\",3600,") + kStamp + ",\"devKey-Secret\",\"zv-tag\"]}");
    EXPECT_EQ(m_client.CallGetAccessToken(), 0);
    EXPECT_EQ(m_client.CallGetAccessToken(), -1);
    EXPECT_EQ(poll([&] { return m_client.GetAsynAccesseResult(); }), 0);
    EXPECT_EQ(m_client.GetAsynAccesseResult(), -1);
    Vexmar::String token;
    Vexmar::String key;
    uint32_t lifetime = 0;
    EXPECT_EQ(m_client.getAccessTokenInfo(token, lifetime, key), 0);
    EXPECT_STREQ(token.CStr(), "tok-Secret");
    EXPECT_STREQ(key.CStr(), "devKey-Secret");
    EXPECT_EQ(lifetime, 3600u);

    // A failed call leaves the token as it was.
    ScriptError(kProtocol, 1, "80010004");
    EXPECT_EQ(m_client.CallGetAccessToken(), 0);
    EXPECT_EQ(poll([&] { return m_client.GetAsynAccesseResult(); }), -2);
    EXPECT_EQ(m_client.getAccessTokenInfo(token, lifetime, key), 0);
    EXPECT_STREQ(token.CStr(), "tok-Secret");

    const std::string lines = log.finish();
    EXPECT_NE(lines.find("Youtube CallAuthorize return : code[WDJB-MJHT] url[https://example.invalid/device] interval[5] "
                         "expired_in[1800]\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Youtube GetAccessToken return : token[****] expired_in[3600] developkey[****] extra[zv-tag]\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Youtube CallAuthorize maybe failed : outcome is 0x80010004\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Secret"), std::string::npos) << lines;
    // Two code requests (the one within the lifetime sent nothing), then the two token requests.
    EXPECT_EQ(requestName(), "\"CallAuthorize\"");
    EXPECT_EQ(requestName(), "\"CallAuthorize\"");
    EXPECT_EQ(requestName(), "\"GetAccessToken\"");
    EXPECT_EQ(requestName(), "\"GetAccessToken\"");

    // The upload carries the token, the key and the developer tag.
    vxhttp::FixturePeer& peer = vxhttp::FixturePeer::Get();
    ASSERT_TRUE(peer.IsReady());
    peer.Control("/_fixture/reset");
    ASSERT_TRUE(peer.Script("{\"path\": \"/feeds/api/users/default/uploads\", \"status\": 201}"));
    gmvYouTubeClient::setUploadHost(peer.Url("").c_str());
    zvtest::ScratchFolder folder("youtube_token");
    const std::string path = (std::filesystem::path(folder.path()) / "v.webm").string();
    std::ofstream(path, std::ios::binary) << "frames";
    testing::internal::CaptureStdout();
    zvtest::LogCapture uploadLog;
    EXPECT_TRUE(m_client.upload("v.webm", std::u16string(path.begin(), path.end()).c_str(), "t", nullptr, nullptr, "Sports"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(uploadLog.finish().find("Secret"), std::string::npos);
    gmvYouTubeClient::setUploadHost(nullptr);
    const std::string listing = peer.Control("/_fixture/requests");
    EXPECT_NE(listing.find("[\"Authorization\", \"Bearer tok-Secret\"]"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[\"X-GData-Key\", \"key=devKey-Secret\"]"), std::string::npos) << listing;
    // The developer tag follows the category.
    std::string body;
    const std::size_t hex = listing.find("\"body_hex\": \"");
    ASSERT_NE(hex, std::string::npos);
    for (std::size_t i = hex + 13; i + 1 < listing.size() && listing[i] != '"'; i += 2)
        body += static_cast<char>(std::stoi(listing.substr(i, 2), nullptr, 16));
    const std::size_t category = body.find("categories.cat\">Sports</media:category>");
    const std::size_t tag = body.find("developertags.cat\">zv-tag</media:category>");
    EXPECT_NE(category, std::string::npos) << body;
    EXPECT_NE(tag, std::string::npos) << body;
    EXPECT_LT(category, tag);
}

TEST_F(YouTubeClientLoopbackTest, WithoutALogInEveryCallIsRefused)
{
    // Logged in with nothing pending.
    EXPECT_EQ(m_client.GetAsynAuthorizeResult(), -1);
    EXPECT_EQ(m_client.GetAsynAccesseResult(), -1);
    m_client.onLogin(nullptr);
    Vexmar::String text;
    uint32_t lifetime = 0;
    EXPECT_EQ(m_client.CallAuthorize(), -3);
    EXPECT_EQ(m_client.GetAsynAuthorizeResult(), -3);
    EXPECT_EQ(m_client.CallGetAccessToken(), -4);
    EXPECT_EQ(m_client.GetAsynAccesseResult(), -3);
    EXPECT_EQ(m_client.getAccessTokenInfo(text, lifetime, text), -1);
    EXPECT_EQ(m_client.getAuthorizeInfo(text, text), -1);
    m_client.processAsyncOperations();
    zvtest::LogCapture log;
    m_client.deinit();
    EXPECT_NE(log.finish().find("gmvYouTubeClient Shutdown Complete\n"), std::string::npos);
    EXPECT_EQ(m_client.CallAuthorize(), -3);
}

} // namespace youtube_client_loopback
