#pragma once

// The web-services SDK's test bench: the online SDK started without worker threads (the test
// thread dispatches its scheduler) but with real locks, since the HTTP engine's thread completes
// calls beside it; a hand-driven SDK clock; the SDK's log lines and system checks collected; the
// HTTP peer with its scripted routes.

#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"

#include "client-sdk/private/hovservices/core/AsyncResultBase.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/MutexPrimitive.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/SDK.h"

#include "tests/support/ManualSdkClock.h"
#include "tests/support/SdkLogLines.h"
#include "tests/support/SystemCheckRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace hstest {

// Worker threads off, thread safety on, for the life of the object, with the back end client's
// set-up.
class DispatchingSdk {
public:
    DispatchingSdk()
    {
        Vexmar::Time::ResetTimeLine();
        Vexmar::SdkSwitches::SetUsingThreads(false);
        Vexmar::SdkSwitches::SetThreadSafe(true);
        Vexmar::SDKStartUp();
        // The online configuration client is the back end client's: its set-up brackets the Core.
        Vexmar::GaldermootInitialize();
        Vexmar::HTTPModule::Install();
        Vexmar::Core::AcquireCore();
    }
    ~DispatchingSdk()
    {
        Vexmar::Core::ReleaseCore();
        Vexmar::GaldermootFinalize();
        Vexmar::SDKShutDown();
        Vexmar::SdkSwitches::SetUsingThreads(true);
        Vexmar::SdkSwitches::SetThreadSafe(true);
        Vexmar::MutexPrimitive::SetSingleThreaded(false);
        Vexmar::Time::ResetTimeLine();
    }
    DispatchingSdk(const DispatchingSdk&) = delete;
    DispatchingSdk& operator=(const DispatchingSdk&) = delete;
};

inline bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The lines as one text, for failure messages.
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

inline std::size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class HsTest : public testing::Test {
protected:
    // One pass of the scheduler on this thread.
    static void dispatch() { Vexmar::Scheduler::DispatchCurrentContext(-1); }

    // Dispatches, stepping SDK time by 10 ms a round, until the result has finished; a transfer on
    // the engine's thread gets a moment of real time each round.
    bool pump(const hs::AsyncResultBase& result, int maxRounds = 4000)
    {
        for (int round = 0; round < maxRounds; ++round) {
            dispatch();
            if (result.isFinished())
                return true;
            m_clock.advance(10);
            if (round > 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result.isFinished();
    }
    // A few rounds, for what needs no transfer.
    void rounds(int count)
    {
        for (int round = 0; round < count; ++round) {
            dispatch();
            m_clock.advance(10);
        }
    }

    zvtest::ManualSdkClock m_clock{10'000};
    zvtest::SdkLogLines m_log;
    zvtest::SystemCheckRecorder m_checks;
    DispatchingSdk m_sdk;
};

} // namespace hstest
