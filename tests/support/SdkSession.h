#pragma once

// The online SDK started for a test: its log lines collected, its system checks recorded, the
// threading mode chosen (single-threaded: both switches off, so that the test thread dispatches;
// threaded: one worker thread per Core) and, single-threaded, a hand-driven clock whose sleeps
// the SDK's waits use. The shutdown restores the threaded switches the host would set.

#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/MutexPrimitive.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/SDK.h"

#include "tests/support/ManualSdkClock.h"
#include "tests/support/SdkLogLines.h"
#include "tests/support/SystemCheckRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace zvtest {

class SdkStarted {
public:
    explicit SdkStarted(bool bThreaded)
    {
        Vexmar::SdkSwitches::SetUsingThreads(bThreaded);
        Vexmar::SdkSwitches::SetThreadSafe(bThreaded);
        Vexmar::SDKStartUp();
    }
    ~SdkStarted()
    {
        Vexmar::SDKShutDown();
        Vexmar::SdkSwitches::SetUsingThreads(true);
        Vexmar::SdkSwitches::SetThreadSafe(true);
        Vexmar::MutexPrimitive::SetSingleThreaded(false);
    }
    SdkStarted(const SdkStarted&) = delete;
    SdkStarted& operator=(const SdkStarted&) = delete;
};

template <bool Threaded>
class SdkSessionTest : public testing::Test {
protected:
    SdkSessionTest()
    {
        if (!Threaded) {
            m_pClock = std::make_unique<ManualSdkClock>(10'000);
            Vexmar::Time::ResetTimeLine();
        }
        m_pSdk = std::make_unique<SdkStarted>(Threaded);
    }
    ~SdkSessionTest() override
    {
        m_pSdk.reset();
        m_pClock.reset();
        Vexmar::Time::ResetTimeLine();
    }

    SdkLogLines m_log;
    SystemCheckRecorder m_checks;
    std::unique_ptr<ManualSdkClock> m_pClock;
    std::unique_ptr<SdkStarted> m_pSdk;
};

using SingleThreadedSdkTest = SdkSessionTest<false>;
using ThreadedSdkTest = SdkSessionTest<true>;

// Waits, yielding, until the condition holds or the time is up; answers whether it held.
template <typename Condition>
bool SeenWithin(std::chrono::milliseconds limit, Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A release that did not end in time is a deadlock: nothing can be joined, so the program stops.
inline void ExpectEndsOrStop(std::future<void>& ended, const char* szWhat)
{
    if (ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        return;
    std::fprintf(stderr, "%s did not end: the locks were taken in both orders\n", szWhat);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace zvtest
