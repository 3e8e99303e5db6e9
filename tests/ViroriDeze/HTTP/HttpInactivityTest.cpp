/*
 * Checks that a transfer fails once nothing has arrived for the 200 ms timeout, and that one which
 * keeps receiving bytes is left alone even when it lasts far longer. Two clocks are at work: the
 * test advances SDK time by hand, while socket traffic and the waits on calls and writers pass in
 * real time. The tests therefore alternate clock steps with short real waits, or the deadline
 * could pass before the peer's bytes are handled. Each test runs once per engine type.
 */
#include "HttpTestSupport.h"

#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/Result.h"

#include <algorithm>
#include <functional>

namespace {

using namespace Vexmar;
using namespace std::chrono_literals;
using vxhttp::RecordingWriter;
using vxhttp::WaitableCall;

// The threaded SDK on a hand-driven clock: the inactivity deadline and the scheduler's job run on
// SDK time, which moves only when the test steps it; the engine thread's pauses stay real.
class HttpInactivityTest : public testing::TestWithParam<qInt32> {
protected:
    // The members are already built when this body runs and still alive when the destructor's body
    // runs, so both resets happen with the manual clock in place.
    HttpInactivityTest() { Time::ResetTimeLine(); }
    ~HttpInactivityTest() override { Time::ResetTimeLine(); }

    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, where resetting the still
        // empty pointers does nothing.
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        m_pHold = std::make_unique<vxhttp::ModuleHold>();
        const qInt32 iId = HTTPModule::GetEngineIdOfType(GetParam());
        m_pEngine = m_pHold->m_pModule->GetFactory().GetEngine(iId);
        const qInt32 iTimeout = 200;
        ASSERT_TRUE(m_pEngine->SetOption(HTTPEngineConfiguration::Timeout, &iTimeout));
        if (GetParam() == HTTPModule::HTTP_ENGINE_GV) {
            // One update per 10 ms of SDK time, so that each step of the clock drives the transfer.
            const qInt32 iPeriod = 10;
            ASSERT_TRUE(m_pEngine->SetOption(HTTPEngineConfiguration::JobPeriod, &iPeriod));
        }
        m_pClient = std::make_unique<HTTPClient>(iId);
    }
    void TearDown() override
    {
        // The client goes before the module whose engine it uses. m_pEngine is only borrowed from
        // the factory and must not be used once the hold is gone.
        m_pClient.reset();
        m_pHold.reset();
    }

    // Steps SDK time by stepMs until done, each step giving the transfer a moment of real time.
    bool StepUntil(const std::function<bool(std::chrono::milliseconds)>& done, int stepMs, int maxSteps = 400)
    {
        // The condition is tried before each step, so one that already holds leaves the clock
        // alone. With 10 ms steps, 400 of them cover 4000 ms of SDK time.
        for (int step = 0; step < maxSteps; ++step) {
            if (done(20ms))
                return true;
            m_clock.advance(stepMs);
        }
        // The last step has no try after it inside the loop, so its effect is looked at here.
        return done(0ms);
    }

    // The order matters: members are built downwards and destroyed upwards, so the clock is there
    // before the SDK object and outlives it, and the module hold lies within the SDK object's
    // life.
    zvtest::ManualSdkClock m_clock{10'000};
    zvtest::SdkLogLines m_log;
    zvtest::SystemCheckRecorder m_checks;
    zvtest::SdkStarted m_sdk{true};
    std::unique_ptr<vxhttp::ModuleHold> m_pHold;
    HTTPEngine* m_pEngine = nullptr;
    std::unique_ptr<HTTPClient> m_pClient;
};

TEST_P(HttpInactivityTest, ATransferWithoutProgressFailsAfterTheTimeout)
{
    HTTPResult result;
    RecordingWriter writer;
    WaitableCall call;
    const std::uint64_t start = m_clock.timeLine();
    ASSERT_TRUE(m_pClient->GET(*call, HTTPURL(vxhttp::FixturePeer::Get().Url("/stall").c_str()), &result, &writer, {}));
    ASSERT_TRUE(StepUntil([&](std::chrono::milliseconds wait) { return call.WaitEnd(wait); }, 10));
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), QResult::HttpFailure);
    // At 10 ms a step, a failure after fewer than twenty steps would come too early. The upper
    // bound is the step limit of StepUntil.
    EXPECT_GE(m_clock.timeLine() - start, 200u);
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("HTTPEngineCurlBase: timeout error") != std::string::npos;
    }));
}

TEST_P(HttpInactivityTest, ASlowTransferThatKeepsMovingIsNeverCut)
{
    constexpr int kBytes = 15;
    HTTPResult result;
    RecordingWriter writer;
    WaitableCall call;
    const std::string url = vxhttp::FixturePeer::Get().Url("/drip?n=" + std::to_string(kBytes));
    ASSERT_TRUE(m_pClient->GET(*call, HTTPURL(url.c_str()), &result, &writer, {}));
    ASSERT_TRUE(StepUntil([&](std::chrono::milliseconds wait) { return writer.WaitBytes(1, wait); }, 10));
    const std::uint64_t dripStart = m_clock.timeLine();
    for (int count = 2; count <= kBytes; ++count) {
        vxhttp::FixturePeer::Get().Poke("/drip/next");
        // 150 ms between bytes, in steps, so that updates also run while nothing arrives.
        for (int stepped = 0; stepped < 150; stepped += 50) {
            m_clock.advance(50);
            // The answer is not used: this wait just gives the engine up to 30 ms of real time per
            // step.
            writer.WaitBytes(static_cast<std::size_t>(count), 30ms);
        }
        // SDK time stands still during this wait, so a slow machine can delay the byte without
        // bringing the deadline nearer.
        ASSERT_TRUE(writer.WaitBytes(static_cast<std::size_t>(count), 10s)) << "byte " << count;
        // An ended call is no failure by itself, since the last byte may complete the transfer
        // before this check.
        ASSERT_FALSE(call.Ended() && call->GetState() == CallContext::CallFailure) << "cut at byte " << count;
    }
    // Bytes 2 to 15 make 14 gaps of 150 ms, 2100 ms in all: over ten times the timeout, though no
    // single gap reaches 200 ms.
    EXPECT_GE(m_clock.timeLine() - dripStart, 2000u);
    ASSERT_TRUE(StepUntil([&](std::chrono::milliseconds wait) { return call.WaitEnd(wait); }, 10));
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(writer.Bytes(), std::string(kBytes, 'd'));
}

INSTANTIATE_TEST_SUITE_P(Engines, HttpInactivityTest, testing::Values(HTTPModule::HTTP_ENGINE_GV, HTTPModule::HTTP_ENGINE_THREAD),
                         [](const testing::TestParamInfo<qInt32>& info) { return info.param == HTTPModule::HTTP_ENGINE_GV ? "Job" : "Thread"; });

} // namespace
