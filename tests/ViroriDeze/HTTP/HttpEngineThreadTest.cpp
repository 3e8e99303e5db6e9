#include "HttpTestSupport.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPClientImpl.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPEngineThread.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPStringWriter.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"

#include <algorithm>
#include <thread>

#include <time.h>

namespace {

using namespace Vexmar;
using namespace std::chrono_literals;
using vxhttp::WaitableCall;

using HttpEngineThreadTest = vxhttp::HttpSessionTest;

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Reads, at every write, the CPU time of the thread that writes (the engine thread) and the wall
// clock: the spans between the first write and the last.
class ThreadClockWriter : public HTTPWriter {
public:
    bool Write(const void*, qUnsignedInt32 uiLength) override
    {
        const std::chrono::nanoseconds cpu = ThreadCpuTime();
        const auto wall = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_uiBytes == 0) {
            m_firstCpu = cpu;
            m_firstWall = wall;
        }
        m_lastCpu = cpu;
        m_lastWall = wall;
        m_uiBytes += uiLength;
        return true;
    }
    std::size_t Bytes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_uiBytes;
    }
    std::chrono::nanoseconds CpuSpan()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastCpu - m_firstCpu;
    }
    std::chrono::nanoseconds WallSpan()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastWall - m_firstWall;
    }

private:
    std::mutex m_mutex;
    std::size_t m_uiBytes = 0;
    std::chrono::nanoseconds m_firstCpu{0};
    std::chrono::nanoseconds m_lastCpu{0};
    std::chrono::steady_clock::time_point m_firstWall;
    std::chrono::steady_clock::time_point m_lastWall;
};

// While a transfer trickles in for a second, the engine thread waits for its socket instead of
// turning round: it spends next to no processor time.
TEST_F(HttpEngineThreadTest, TheEngineThreadWaitsThroughASlowTransferWithoutSpinning)
{
    HTTPClient client(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_THREAD));
    HTTPResult result;
    ThreadClockWriter writer;
    WaitableCall call;
    ASSERT_TRUE(client.GET(*call, HTTPURL(Url("/trickle?n=11&ms=1000").c_str()), &result, &writer, {}));
    ASSERT_TRUE(call.WaitEnd());
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(writer.Bytes(), 11u);
    EXPECT_GE(writer.WallSpan(), 900ms);
    EXPECT_LT(writer.CpuSpan(), 50ms);
}

// Whatever the sleep period, the thread leaves its wait as soon as it is stopped: idle after a
// request, and in the middle of a transfer that has gone quiet.
TEST_F(HttpEngineThreadTest, TheEngineThreadStopsAtOnceIdleOrInTheMiddleOfATransfer)
{
    HTTPEngineThreadConfiguration configuration;
    const qInt32 iPeriod = 1000;
    ASSERT_TRUE(configuration.SetOption(HTTPEngineConfiguration::ThreadSleepPeriod, &iPeriod));
    for (const bool bTransferring : {false, true}) {
        HTTPEngineThread engine(&configuration);
        engine.Initialize();
        HTTPClientImpl client(&engine);
        HTTPResult result;
        vxhttp::RecordingWriter writer;
        WaitableCall call;
        if (bTransferring) {
            // The first byte comes at once; the second only when the peer is told to send it.
            ASSERT_TRUE(client.GET(*call, HTTPURL(Url("/drip?n=2").c_str()), &result, &writer, {}));
            ASSERT_TRUE(writer.WaitBytes(1, 20s));
        } else {
            ASSERT_TRUE(client.GET(*call, HTTPURL(Url("/status/200").c_str()), &result, &writer, {}));
            ASSERT_TRUE(call.WaitEnd());
        }
        ASSERT_TRUE(engine.HasThread());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine.Shutdown());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << (bTransferring ? "transferring" : "idle");
        EXPECT_FALSE(engine.HasThread());
        if (bTransferring)
            vxhttp::FixturePeer::Get().Poke("/drip/next");
    }
}

// Holds the engine thread in its first write until released, then refuses the bytes.
class HoldingWriter : public HTTPWriter {
public:
    bool Write(const void*, qUnsignedInt32) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bEntered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bReleased; });
        return false;
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [this] { return m_bEntered; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEntered = false;
    bool m_bReleased = false;
};

// A writer that never returns keeps the engine thread from its stop: the module's shutdown gives
// up on it at the deadline, names it, and keeps the engine for it, so that the thread can still
// finish its transfer and end once the writer lets go.
TEST_F(HttpEngineThreadTest, AnEngineThreadHeldByItsWriterIsNamedAndLeftRunningAtShutdown)
{
    const qUnsignedInt32 previousDeadline = ObjectThreadRoot::GetStopDeadline();
    ObjectThreadRoot::SetStopDeadline(150);
    HTTPEngine* pEngine = m_pModule->GetFactory().GetEngine(HTTPModule::GetEngineIdOfType(HTTPModule::HTTP_ENGINE_THREAD));
    auto pClient = std::make_unique<HTTPClientImpl>(pEngine);
    HTTPResult result;
    HoldingWriter writer;
    WaitableCall call;
    ASSERT_TRUE(pClient->GET(*call, HTTPURL(Url("/status/200").c_str()), &result, &writer, {}));
    ASSERT_TRUE(writer.WaitEntered());
    const qUnsignedInt32 uiRunning = ObjectThreadRoot::GetNbRunningThreads();
    m_log.take();

    // The module goes with the test's reference, its factory with it.
    const auto start = std::chrono::steady_clock::now();
    HTTPModule::ReleaseInstance();
    m_pHold->m_pModule = nullptr;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(HTTPModule::GetCurrent(), nullptr);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Thread 'HTTPEngine Thread'") != std::string::npos &&
               line.find("did not end within 150 ms; it is left running") != std::string::npos;
    })) << testing::PrintToString(lines);

    // Let go, the thread fails the transfer on the kept engine and ends.
    writer.Release();
    ASSERT_TRUE(call.WaitEnd());
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    for (int waited = 0; waited < 5000 && ObjectThreadRoot::GetNbRunningThreads() >= uiRunning; ++waited)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ObjectThreadRoot::GetNbRunningThreads(), uiRunning - 1);
    pClient.reset();
    EXPECT_EQ(pEngine->GetNbPending(), 0u);
    ObjectThreadRoot::SetStopDeadline(previousDeadline);
}

} // namespace
