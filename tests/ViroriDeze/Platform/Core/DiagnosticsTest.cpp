#include "ViroriDeze/Platform/Core/BadEvents.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/File.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Core/SpinTest.h"
#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include "SdkTestFixture.h"
#include "tests/support/ManualSdkClock.h"
#include "tests/support/ScratchFolder.h"

#include "platform/os/osTime.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace Vexmar;
using DiagnosticsTest = vxtest::SdkTest;

TEST_F(DiagnosticsTest, PerSecondCountersKeepTheLastSecond)
{
    PerfCounter counter("Sliding", Time(1000));
    // Eleven additions 150 ms apart: 1000 to 2500.
    for (qUnsignedInt64 t = 1000; t <= 2500; t += 150)
        counter.Add(Time(t), 1);
    EXPECT_EQ(counter.GetTotal(), 11u);
    EXPECT_EQ(counter.GetCurrent(), 7u) << "1600 to 2500";
    EXPECT_EQ(counter.GetHighest(), 7u);
    EXPECT_EQ(counter.GetLowest(), 7u);
    // A pause of a period or more clears every bucket.
    counter.Add(Time(4000), 2);
    EXPECT_EQ(counter.GetCurrent(), 2u);
    EXPECT_EQ(counter.GetLowest(), 2u);

    PerfCounterBlock block("Transport");
    block.Add(3, 5);
    block.Add(13, 5);
    EXPECT_EQ(block.Get(3)->GetTotal(), 5u);
    EXPECT_STREQ(block.Get(12)->GetName().CStr(), "Transport 12");
    EXPECT_EQ(block.Get(13), nullptr);
}

TEST_F(DiagnosticsTest, EventCountersCountLinesBelowTheThreshold)
{
    zvtest::ManualSdkClock clock(5000);
    EventLog::StartUp(true);
    EventLog* log = EventLog::GetInstance();
    log->SetThreshold(EventLog::Error);
    log->Printf(EventLog::Warning, "dropped %d", 1);
    log->Printf(EventLog::Fatal, "kept");
    log->Printf(EventLog::Info, "neither written nor counted");
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Fatal) kept"});
    EXPECT_STREQ(log->GetEventCounter(EventLog::Warning)->GetName().CStr(), "Warning Event");
    EXPECT_EQ(log->GetEventCounter(EventLog::Warning)->GetCurrent(), 1u);
    EXPECT_EQ(log->GetEventCounter(EventLog::Error)->GetCurrent(), 0u);
    EXPECT_EQ(log->GetEventCounter(EventLog::Fatal)->GetCurrent(), 1u);
    EXPECT_EQ(log->GetEventCounter(EventLog::Info), nullptr);
    log->SetThreshold(EventLog::Info);
    EventLog::ShutDown();
}

TEST_F(DiagnosticsTest, SpinTestsEndByTheirMode)
{
    zvtest::ManualSdkClock clock(1000);
    SpinTest signalling(10, 100, SpinTest::SignalError);
    int polls = 0;
    while (signalling.Test("Waiter.cpp", 7, "bDone"))
        ++polls;
    EXPECT_TRUE(signalling.HasTimedOut());
    EXPECT_EQ(polls, 10);
    EXPECT_EQ(SystemError::GetCode(), 0xE000000Cu);
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Warning) Timeout occurred waiting to satisfy bDone, at <Waiter.cpp,7>"});

    struct Case {
        qUnsignedInt32 mode;
        const char* check;
    };
    for (const Case& c : {Case{SpinTest::FailCheck, "Spinlock_Condition_Not_Satisfied"}, Case{3, "false"}}) {
        SpinTest spin(10, 0, c.mode);
        EXPECT_FALSE(spin.Test("Waiter.cpp", 8, "bDone"));
        EXPECT_EQ(m_checks.take(), std::vector<std::string>{c.check});
    }
    m_log.take();

    SpinTest endless(10, SpinTest::kNoTimeout);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(endless.Test("f", 1, "c"));
}

TEST_F(DiagnosticsTest, TheActivityRingKeepsTheLatestForty)
{
    StackTracer* tracer = StackTracer::Instance();
    ASSERT_NE(tracer, nullptr);
    for (int i = 1; i <= 41; ++i)
        tracer->AddActivity(("step " + std::to_string(i)).c_str());
    const std::string newest = tracer->GetActivity(0).CStr();
    const std::string oldest = tracer->GetActivity(StackTracer::kNbActivities - 1).CStr();
    EXPECT_EQ(newest.rfind("Thread 0x", 0), 0u) << newest;
    EXPECT_NE(newest.find(": step 41"), std::string::npos) << newest;
    EXPECT_NE(oldest.find(": step 2"), std::string::npos) << "the 41st entry replaced the first: " << oldest;

    // The base tracer prints no stacks; the platform tracer does.
    tracer->PrintCallStack("title");
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"No StackTracer Registered"});
    WinStackTracer::PlatformInstance()->PrintCallStack("title");
    const std::vector<std::string> lines = m_log.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("(Fatal) Call stack info(thread=0x", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(") : title"), std::string::npos);
    EXPECT_GE(WinStackTracer::GetUseCount(), 1u);
}

TEST_F(DiagnosticsTest, BadEventsCountAndCheckTheUnexpected)
{
    BadEvents::Create();
    BadEvents* events = BadEvents::GetInstance();
    events->SetExpected(1u << 7);
    events->Signal(7);
    events->Signal(6);
    events->Signal(9);
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"IsExpected(id)", "id<NbEvents"}));
    const std::vector<std::string> lines = m_log.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "id=6");
    EXPECT_EQ(lines[1].rfind("(Info) IsExpected(id) : System check failed (", 0), 0u) << lines[1];
    EXPECT_EQ(events->GetCount(6), 1u);
    EXPECT_EQ(events->GetCount(7), 1u);

    // A failed check that was expected: one line, the hook's answer, counter 0 counted.
    events->SetExpected(1u);
    EXPECT_EQ(SystemCheckFailed("y", "Widget.cpp", 3), 0);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"y"});
    EXPECT_EQ(m_log.take(), std::vector<std::string>{"(Info) y : System check failed (Widget.cpp, #3) but was expected"});
    EXPECT_EQ(events->GetCount(0), 3u) << "every failed check counts, the two above included";
    BadEvents::Destroy();
}

TEST_F(DiagnosticsTest, FilesOpenByTheirModeBits)
{
    zvtest::ScratchFolder folder("sdk-file");
    folder.write("existing.bin", "hello");
    struct Case {
        const char* name;
        qUnsignedInt32 mode;
        bool opens;
        qUnsignedInt32 size;
    };
    for (const Case& c : {Case{"existing.bin", File::OpenAlways, true, 5}, Case{"existing.bin", File::ReadOnlyExisting, true, 5},
                          Case{"missing.bin", File::ReadOnlyExisting, false, 0}, Case{"existing.bin", 0, false, 0},
                          Case{"existing.bin", File::CreateAlways | File::ReadOnlyExisting, true, 0},
                          Case{"made.bin", File::OpenAlways, true, 0}}) {
        File file;
        SystemError::Signal(0);
        EXPECT_EQ(file.Open((folder / c.name).c_str(), c.mode, false), c.opens) << c.name << " " << c.mode;
        EXPECT_EQ(file.GetSize(), c.size) << c.name << " " << c.mode;
        EXPECT_EQ(SystemError::GetCode(), c.opens ? 0u : 0xE0000017u);
        folder.write("existing.bin", "hello");
    }

    File file;
    EXPECT_FALSE(file.Open((folder / "missing.bin").c_str(), File::ReadOnlyExisting, true));
    EXPECT_EQ(SystemError::GetAuxiliary(), qUnsignedInt32(ENOENT));
    ASSERT_TRUE(file.Open((folder / "existing.bin").c_str(), File::ReadOnlyExisting, true));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(file.Read(buffer + 3, 8), 2u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    EXPECT_EQ(SystemError::GetCode(), 0xE0000017u);
}

std::uint64_t g_counter = 0;
std::uint64_t manualCounter()
{
    return g_counter;
}

TEST_F(DiagnosticsTest, ProfilingUnitsSummariseTheirSamples)
{
    zvtest::ManualSdkClock clock(10000);
    {
        ProfilingUnit empty("Empty", 0, "");
        clock.advance(10);
        empty.Dump();
        EXPECT_TRUE(m_log.take().empty());
    }

    ProfilingUnit unit("UDPTransport/OutgoingDelivery", 0, "usec");
    for (qUnsignedInt64 sample : {10u, 30u, 20u})
        unit.AddSample(sample);
    EXPECT_EQ(unit.GetMinimum(), 10u);
    EXPECT_EQ(unit.GetMaximum(), 30u);
    EXPECT_EQ(unit.GetAverage(), 20u);
    EXPECT_EQ(unit.GetLast(), 20u);
    EXPECT_EQ(unit.GetSumOfSquares(), 1400u);
    clock.advance(1000);
    unit.Dump();
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{
                                "(Info) Profiling Unit UDPTransport/OutgoingDelivery: ",
                                "(Info) \tTotal Time :         60 usec (0.01 percent)",
                                "(Info) \tOccurence  :          3      (  3.0/sec)",
                                "(Info) \tMin Time   :         10 usec",
                                "(Info) \tMax Time   :         30 usec",
                                "(Info) \tAvg Time   :         20 usec",
                                "(Info) \tLast Time  :         20 usec",
                            }));

    ProfilingUnit copy("Copy", 0, "");
    copy = unit;
    EXPECT_STREQ(copy.GetName().CStr(), "UDPTransport/OutgoingDelivery");
    EXPECT_EQ(copy.GetIndex(), unit.GetIndex());

    // With the dump switch, a new period dumps.
    ProfilingUnit periodic("Periodic", 1000, "");
    periodic.SetDumpSwitch(true);
    periodic.AddSample(1);
    clock.advance(1000);
    periodic.AddSample(1);
    EXPECT_EQ(m_log.take().size(), 7u);
    periodic.SetDumpSwitch(false);
}

TEST_F(DiagnosticsTest, ATimerIgnoresAJumpOfThePerformanceCounter)
{
    zvtest::ManualSdkClock clock(10000);
    g_counter = 1000000;
    const auto previous = platform::os::setPerformanceCounterSource(&manualCounter);
    const std::uint64_t ticksPerMs = platform::os::queryPerformanceFrequency() / 1000;

    ProfilingTimer steady;
    g_counter += 5 * ticksPerMs;
    clock.advance(5);
    EXPECT_EQ(steady.Elapsed(), 5000u);

    ProfilingTimer jumped;
    g_counter += 1000 * ticksPerMs + 5 * ticksPerMs;
    clock.advance(5);
    EXPECT_EQ(jumped.Elapsed(true), 5000u);
    EXPECT_EQ(jumped.Elapsed(), 0u) << "restarted";
    platform::os::setPerformanceCounterSource(previous);
}

} // namespace
