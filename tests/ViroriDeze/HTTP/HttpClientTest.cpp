#include "HttpTestSupport.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPStringBody.h"
#include "ViroriDeze/HTTP/HTTPStringWriter.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/Result.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

using namespace Vexmar;
using namespace std::chrono_literals;
using vxhttp::RecordingWriter;
using vxhttp::WaitableCall;

// A PUT body from a text.
class TextReader : public HTTPReader {
public:
    explicit TextReader(std::string text) : m_text(std::move(text)) {}
    qUnsignedInt32 Read(void* pBuffer, qUnsignedInt32 uiMax) override
    {
        const std::size_t count = std::min<std::size_t>(uiMax, m_text.size() - m_position);
        std::memcpy(pBuffer, m_text.data() + m_position, count);
        m_position += count;
        return static_cast<qUnsignedInt32>(count);
    }
    qUnsignedInt32 GetSize() override { return static_cast<qUnsignedInt32>(m_text.size()); }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

// Every transfer case runs on both engines: 100 driven by the scheduler's job, 101 by its thread.
class HttpTransferTest : public vxhttp::HttpSessionTest, public testing::WithParamInterface<qInt32> {
protected:
    void SetUp() override
    {
        vxhttp::HttpSessionTest::SetUp();
        m_iEngineId = HTTPModule::GetEngineIdOfType(GetParam());
        ASSERT_GT(m_iEngineId, 0);
        m_pClient = std::make_unique<HTTPClient>(m_iEngineId);
    }
    void TearDown() override
    {
        m_pClient.reset();
        vxhttp::HttpSessionTest::TearDown();
    }

    HTTPEngineCurlBase& Engine()
    {
        return static_cast<HTTPEngineCurlBase&>(*m_pModule->GetFactory().GetEngine(m_iEngineId));
    }
    void SetEngineOption(qInt32 iOption, qInt32 iValue) { ASSERT_TRUE(Engine().SetOption(iOption, &iValue)); }

    // A GET to the end; the context's state.
    CallContext::State Get(const std::string& url, HTTPResult& result, HTTPWriter& writer, const std::vector<String>& headers = {})
    {
        WaitableCall call;
        EXPECT_TRUE(m_pClient->GET(*call, HTTPURL(url.c_str()), &result, &writer, headers));
        EXPECT_TRUE(call.WaitEnd());
        m_lastOutcome = call->GetOutcome().GetReturnCode();
        return call->GetState();
    }
    bool NothingLeft() { return Engine().GetNbRequests() == 0 && Engine().GetNbPending() == 0; }

    qInt32 m_iEngineId = 0;
    std::unique_ptr<HTTPClient> m_pClient;
    qResult m_lastOutcome = 0;
};

TEST_P(HttpTransferTest, StatusCodesEndInSuccessWithTheCodeAndBody)
{
    for (const int code : {200, 404, 500}) {
        HTTPResult result;
        HTTPStringWriter writer;
        EXPECT_EQ(Get(Url("/status/" + std::to_string(code)), result, writer), CallContext::CallSuccess) << code;
        EXPECT_EQ(m_lastOutcome, QResult::Success);
        EXPECT_EQ(result.GetStatusCode(), code);
        EXPECT_EQ(std::string(writer.GetText()), "status " + std::to_string(code));
    }
    EXPECT_TRUE(NothingLeft());
}

TEST_P(HttpTransferTest, AGetFollowsARedirectAndKeepsTheHeaderLinesOfBothResponses)
{
    HTTPResult result;
    HTTPStringWriter writer;
    ASSERT_EQ(Get(Url("/redirect"), result, writer), CallContext::CallSuccess);
    EXPECT_EQ(result.GetStatusCode(), 200);
    std::vector<std::string> statusLines;
    for (const String& line : result.GetHeaders()) {
        const std::string text = line.CStr();
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        if (text.rfind("HTTP/", 0) == 0)
            statusLines.push_back(text);
    }
    ASSERT_EQ(statusLines.size(), 2u);
    EXPECT_EQ(std::string(result.GetHeaders().front().CStr()), statusLines[0]);
    EXPECT_NE(statusLines[0].find(" 302"), std::string::npos);
    EXPECT_NE(statusLines[1].find(" 200"), std::string::npos);
}

TEST_P(HttpTransferTest, APostOrPutAnsweredWithARedirectEndsWithIt)
{
    HTTPStringBody body(String("payload"));
    HTTPResult postResult;
    HTTPStringWriter writer;
    WaitableCall post;
    ASSERT_TRUE(m_pClient->POST(*post, HTTPURL(Url("/redirect").c_str()), body, &postResult, &writer, {}));
    ASSERT_TRUE(post.WaitEnd());
    EXPECT_EQ(post->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(postResult.GetStatusCode(), 302);

    TextReader reader("payload");
    HTTPResult putResult;
    WaitableCall put;
    ASSERT_TRUE(m_pClient->PUT(*put, HTTPURL(Url("/redirect").c_str()), &putResult, &reader, {}));
    ASSERT_TRUE(put.WaitEnd());
    EXPECT_EQ(put->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(putResult.GetStatusCode(), 302);
}

TEST_P(HttpTransferTest, BodiesAndHeaderLinesTravelAsGiven)
{
    // An empty body is posted with length 0; request header lines keep their order.
    HTTPStringBody empty(String(""));
    HTTPResult result;
    HTTPStringWriter writer;
    WaitableCall post;
    ASSERT_TRUE(m_pClient->POST(*post, HTTPURL(Url("/echo").c_str()), empty, &result, &writer,
                                {String("X-First: one"), String("X-Second: two")}));
    ASSERT_TRUE(post.WaitEnd());
    ASSERT_EQ(post->GetState(), CallContext::CallSuccess);
    const std::string echoed = writer.GetText();
    EXPECT_EQ(echoed.rfind("\n", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("Content-Length: 0"), std::string::npos) << echoed;
    ASSERT_NE(echoed.find("X-First: one"), std::string::npos);
    EXPECT_LT(echoed.find("X-First: one"), echoed.find("X-Second: two"));

    // Response header lines arrive in order, the status line first.
    const std::vector<String>& headers = result.GetHeaders();
    ASSERT_GE(headers.size(), 3u);
    EXPECT_EQ(std::string(headers[0].CStr()).rfind("HTTP/1.", 0), 0u);
    const auto position = [&](const char* name) {
        return std::find_if(headers.begin(), headers.end(), [&](const String& h) { return std::string(h.CStr()).rfind(name, 0) == 0; }) -
               headers.begin();
    };
    EXPECT_LT(position("Content-Type"), position("Content-Length"));

    // A PUT body arrives whole; the answer's body is dropped, as no writer takes it.
    TextReader reader("put body");
    HTTPResult putResult;
    WaitableCall put;
    ASSERT_TRUE(m_pClient->PUT(*put, HTTPURL(Url("/echo").c_str()), &putResult, &reader, {}));
    ASSERT_TRUE(put.WaitEnd());
    EXPECT_EQ(put->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(putResult.GetStatusCode(), 200);
    EXPECT_TRUE(NothingLeft());
}

TEST_P(HttpTransferTest, TheRequestLineInTheLogHidesAUrlPassword)
{
    HTTPResult result;
    HTTPStringWriter writer;
    const std::string url = Url("/status/200");
    const std::string withLogin = "http://user:secret@" + url.substr(std::strlen("http://"));
    ASSERT_EQ(Get(withLogin, result, writer), CallContext::CallSuccess);
    const std::vector<std::string> lines = m_log.take();
    const auto request = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("HTTP Request GET ") != std::string::npos; });
    ASSERT_NE(request, lines.end());
    EXPECT_NE(request->find("http://user:****@127.0.0.1:"), std::string::npos) << *request;
    EXPECT_EQ(request->find("secret"), std::string::npos) << *request;
}

TEST_P(HttpTransferTest, AStringWriterKeepsTheTextBeforeANulByte)
{
    HTTPResult result;
    HTTPStringWriter writer;
    ASSERT_EQ(Get(Url("/nul"), result, writer), CallContext::CallSuccess);
    EXPECT_EQ(std::string(writer.GetText()), "before");
}

TEST_P(HttpTransferTest, AWriterThatRefusesFailsTheCall)
{
    HTTPResult result;
    RecordingWriter writer(false);
    EXPECT_EQ(Get(Url("/status/200"), result, writer), CallContext::CallFailure);
    EXPECT_EQ(m_lastOutcome, QResult::HttpFailure);
    EXPECT_TRUE(NothingLeft());
}

TEST_P(HttpTransferTest, OnlyHttpAndHttpsAreFetched)
{
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "vx_http_put_target";
    std::filesystem::remove(target);
    for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x"}) {
        HTTPResult result;
        RecordingWriter writer;
        EXPECT_EQ(Get(url, result, writer), CallContext::CallFailure) << url;
        EXPECT_EQ(m_lastOutcome, QResult::HttpFailure);
        EXPECT_EQ(writer.Bytes(), "");
    }
    TextReader reader("must not land on disk");
    HTTPResult result;
    WaitableCall put;
    ASSERT_TRUE(m_pClient->PUT(*put, HTTPURL(("file://" + target.string()).c_str()), &result, &reader, {}));
    ASSERT_TRUE(put.WaitEnd());
    EXPECT_EQ(put->GetState(), CallContext::CallFailure);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_P(HttpTransferTest, ProgressAnswersNoRequestNothingYetAndBytesMoved)
{
    qUnsignedInt64 received = 7;
    qUnsignedInt64 total = 7;
    WaitableCall call;
    EXPECT_EQ(m_pClient->GetDownloadProgress(*call, &received, &total), HTTPEngine::NoRequest);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(total, 0u);

    HTTPResult result;
    RecordingWriter writer;
    ASSERT_TRUE(m_pClient->GET(*call, HTTPURL(Url("/drip?n=3").c_str()), &result, &writer, {}));
    // The fixture sends the first byte at once, so a quick engine may have moved it already:
    // before it, nothing yet; after it, the byte is counted.
    const qByte first = m_pClient->GetDownloadProgress(*call, &received, &total);
    if (first == HTTPEngine::BytesMoved)
        EXPECT_EQ(received, 1u);
    else
        EXPECT_EQ(first, HTTPEngine::NothingYet);
    ASSERT_TRUE(writer.WaitBytes(1, 20s));
    EXPECT_EQ(m_pClient->GetDownloadProgress(*call, &received, &total), HTTPEngine::BytesMoved);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(total, 3u);
    vxhttp::FixturePeer::Get().Poke("/drip/next");
    vxhttp::FixturePeer::Get().Poke("/drip/next");
    ASSERT_TRUE(call.WaitEnd());
    EXPECT_EQ(writer.Bytes(), "ddd");
    EXPECT_EQ(m_pClient->GetDownloadProgress(*call, &received, &total), HTTPEngine::NoRequest);
}

TEST_P(HttpTransferTest, CancellingARunningGetWithdrawsAndReleasesIt)
{
    HTTPResult result;
    RecordingWriter writer;
    WaitableCall call;
    ASSERT_TRUE(m_pClient->GET(*call, HTTPURL(Url("/drip?n=4").c_str()), &result, &writer, {}));
    ASSERT_TRUE(writer.WaitBytes(1, 20s));
    EXPECT_TRUE(call->Cancel());
    EXPECT_EQ(call->GetState(), CallContext::CallCancelled);
    EXPECT_TRUE(NothingLeft());
    vxhttp::FixturePeer::Get().Poke("/drip/next");
    EXPECT_FALSE(writer.WaitBytes(2, 300ms));
    EXPECT_EQ(writer.Bytes(), "d");
}

TEST_P(HttpTransferTest, AClientDestroyedWithCallsPendingCancelsThemFirst)
{
    HTTPResult result;
    RecordingWriter writer;
    WaitableCall call;
    ASSERT_TRUE(m_pClient->GET(*call, HTTPURL(Url("/stall").c_str()), &result, &writer, {}));
    m_pClient.reset();
    EXPECT_TRUE(call.Ended());
    EXPECT_EQ(call->GetState(), CallContext::CallCancelled);
    EXPECT_TRUE(NothingLeft());
}

TEST_P(HttpTransferTest, SelfSignedCertificatesFailUnlessValidationIsBypassedAndTheNameStillCounts)
{
    struct Case {
        const char* server;
        bool bypass;
        CallContext::State expected;
    };
    for (const Case& c : {Case{"tls", false, CallContext::CallFailure}, Case{"other", false, CallContext::CallFailure},
                          Case{"tls", true, CallContext::CallSuccess}, Case{"other", true, CallContext::CallFailure}}) {
        SetEngineOption(HTTPEngineConfiguration::BypassCertificateValidation, c.bypass ? 1 : 0);
        HTTPResult result;
        HTTPStringWriter writer;
        EXPECT_EQ(Get(Url("/status/200", c.server), result, writer), c.expected) << c.server << " bypass " << c.bypass;
        const std::vector<std::string> lines = m_log.take();
        const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("peer certificate validation is bypassed") != std::string::npos;
        });
        EXPECT_EQ(warned, c.bypass);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HttpTransferTest, testing::Values(HTTPModule::HTTP_ENGINE_GV, HTTPModule::HTTP_ENGINE_THREAD),
                         [](const testing::TestParamInfo<qInt32>& info) { return info.param == HTTPModule::HTTP_ENGINE_GV ? "Job" : "Thread"; });

} // namespace
