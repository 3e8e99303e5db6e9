#pragma once

// The storage clients' test bench: the back end's layer on the single-threaded SDK and its manual
// clock, credentials whose secure end point keeps every request (the test answers them by hand),
// and the HTTP peer of the SDK's HTTP tests, reached through the engine that runs its transfers as
// scheduler jobs, so that the test thread drives everything.

#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace gmtest {

// A source over a text, as the game's buffer-backed reader.
class TextReader : public Vexmar::HTTPReader {
public:
    explicit TextReader(std::string text) : m_text(std::move(text)) {}
    Vexmar::qUnsignedInt32 Read(void* pBuffer, Vexmar::qUnsignedInt32 uiMax) override
    {
        const std::size_t count = std::min<std::size_t>(uiMax, m_text.size() - m_position);
        std::memcpy(pBuffer, m_text.data() + m_position, count);
        m_position += count;
        return static_cast<Vexmar::qUnsignedInt32>(count);
    }
    Vexmar::qUnsignedInt32 GetSize() override { return static_cast<Vexmar::qUnsignedInt32>(m_text.size()); }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

// A sink that keeps the body.
class TextWriter : public Vexmar::HTTPWriter {
public:
    bool Write(const void* pData, Vexmar::qUnsignedInt32 uiLength) override
    {
        m_text.append(static_cast<const char*>(pData), uiLength);
        return true;
    }
    std::string m_text;
};

// The HTTP peer's "127.0.0.1:<port>", as the back end hands a URL out in parts after "http://".
inline std::string PeerHost() { return vxhttp::FixturePeer::Get().Url("").substr(std::strlen("http://")); }

// What the peer answers on the path (its control routes): a GET, or a POST of the text given.
inline std::string PeerRequest(const std::string& path, const std::string* pPost = nullptr)
{
    std::string body;
    CURL* handle = curl_easy_init();
    const std::string url = vxhttp::FixturePeer::Get().Url(path);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (pPost != nullptr)
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, pPost->c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return body;
}
inline std::string PeerPost(const std::string& path, const std::string& text) { return PeerRequest(path, &text); }

// From now on the peer answers the path (any method) with the status and an empty body.
inline void ScriptPeer(const std::string& path, int iStatus)
{
    PeerPost("/_fixture/script", R"({"path": ")" + path + R"(", "status": )" + std::to_string(iStatus) + "}");
}

// The requests the peer received since the last take (JSON: method, path, headers as [name,
// value] pairs, body_hex); the peer forgets them and its scripts.
inline std::string TakePeerRequests()
{
    const std::string requests = PeerRequest("/_fixture/requests");
    PeerPost("/_fixture/reset", "{}");
    return requests;
}

// A request as the client sent it: its call id, its method id and the bytes after them.
struct SentCall {
    Vexmar::qUnsignedInt32 m_uiCallID = 0;
    Vexmar::qUnsignedInt32 m_uiMethodID = 0;
    Bytes m_arguments;

    // What the independent wire check makes of the request.
    std::string Decoded(Vexmar::qByte byProtocolID) const
    {
        Bytes body(4);
        std::memcpy(body.data(), &m_uiMethodID, 4);
        body.insert(body.end(), m_arguments.begin(), m_arguments.end());
        return DecodedByWireCheck(byProtocolID, body);
    }
};

class StorageClientTest : public GmCoreTest {
protected:
    static constexpr Vexmar::qUnsignedInt32 kPrincipal = 1234;
    static constexpr Vexmar::qUnsignedInt32 kConnection = 7;

    StorageClientTest()
    {
        Vexmar::HTTPModule::Install();
        // The scheduler's engine updates its transfers every 10 ms of SDK time, one pump each.
        m_pModule = Vexmar::HTTPModule::GetInstance();
        const Vexmar::qInt32 iPeriod = 10;
        m_pModule->GetFactory()
            .GetEngine(Vexmar::HTTPModule::GetEngineIdOfType(Vexmar::HTTPModule::HTTP_ENGINE_GV))
            ->SetOption(Vexmar::HTTPEngineConfiguration::JobPeriod, &iPeriod);
        m_pCredentials->SetPrincipalID(kPrincipal);
        m_pCredentials->SetConnectionID(kConnection);
        m_pCredentials->SetSecureEndPoint(m_pEndPoint);
    }
    ~StorageClientTest() override
    {
        m_pCredentials->SetSecureEndPoint(nullptr);
        m_pCredentials->Release();
        Vexmar::HTTPModule::ReleaseInstance();
    }
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        TakePeerRequests();
    }

    // One round: 10 ms of SDK time, the scheduler's jobs, a moment of real time for the peer.
    void Pump()
    {
        m_pClock->advance(10);
        m_pCore->GetScheduler()->Dispatch(-1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool PumpUntil(const std::function<bool()>& done, int iRounds = 3000)
    {
        for (int i = 0; i < iRounds; ++i) {
            if (done())
                return true;
            Pump();
        }
        return done();
    }
    bool PumpWhileInProgress(const Vexmar::CallContext& context)
    {
        return PumpUntil([&] { return context.GetState() != Vexmar::CallContext::CallInProgress; });
    }

    std::size_t NbSent() const { return m_endPoint.m_sent.size(); }
    // Pumps until the request count passes the one given; the last request, or none.
    SentCall NextCall(std::size_t uiSentBefore)
    {
        EXPECT_TRUE(PumpUntil([&] { return NbSent() > uiSentBefore; })) << "no request was sent";
        SentCall call;
        if (NbSent() <= uiSentBefore)
            return call;
        const Bytes body = LastRequestBody();
        if (body.size() < 9)
            return call;
        std::memcpy(&call.m_uiCallID, body.data() + 1, 4);
        std::memcpy(&call.m_uiMethodID, body.data() + 5, 4);
        call.m_arguments.assign(body.begin() + 9, body.end());
        return call;
    }
    void Answer(Vexmar::qUnsignedInt16 uiProtocolID, const SentCall& call,
                const std::function<void(Vexmar::ByteStream*)>& values = {})
    {
        Deliver(Response(uiProtocolID, call.m_uiCallID, call.m_uiMethodID, values));
    }
    void AnswerError(Vexmar::qUnsignedInt16 uiProtocolID, const SentCall& call, Vexmar::qResult iError)
    {
        Vexmar::ByteStream stream;
        Vexmar::ProtocolRequestBrokerInterface::WriteProtocolID(&stream, uiProtocolID, false);
        Vexmar::ProtocolRequestBrokerInterface::WriteResult(&stream, Vexmar::Result(iError));
        Vexmar::DDL::Add(&stream, call.m_uiCallID);
        const Vexmar::Buffer* pBuffer = stream.GetBuffer();
        Deliver(Bytes(pBuffer->GetData(), pBuffer->GetData() + pBuffer->GetContentSize()));
    }

    static std::string Scheme() { return "http://"; }
    static std::string Host() { return PeerHost(); }
    static bool Contains(const std::vector<std::string>& lines, const std::string& part)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    Vexmar::HTTPModule* m_pModule = nullptr;
    Vexmar::Credentials* m_pCredentials = new Vexmar::Credentials();
};

} // namespace gmtest
