#include "tests/kz/io/IOTestSupport.h"

#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/system/kzTimer.h"
#include "kz/thread/kzWinSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using io_test::IOThread;
using io_test::kPatience;
using io_test::RecordingListener;
using io_test::SubSystemScope;
using io_test::TestDevice;
using kz::io::IODevice;
using kz::io::IODispatcher;
using kz::io::IOEvent;
using kz::io::IOInterrupt;
using kz::io::IOSubSystem;

// Counts its wake-ups and lets the test wait for a number of them.
template <typename Base>
class Counted : public Base {
public:
    template <typename... Args>
    explicit Counted(Args... args) : Base(args...)
    {
    }
    void onSignal() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_count >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(IOThread, ServesSemaphoresAndTimersAndStopsOnRequest)
{
    SubSystemScope io;
    Counted<kz::thread::WinSemaphore> semaphore(0, 100);
    ASSERT_TRUE(io->getSystemObjects().add(&semaphore));

    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    // Added after init: the table's own object makes the thread pick it up.
    io->getSystemObjects().signal();

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.signal());
    EXPECT_TRUE(semaphore.waitFor(3));

    // A timer registered while the thread already waits.
    Counted<kz::system::Timer> timer(kz::system::Timer::TypeOneShot);
    ASSERT_TRUE(timer.init());
    ASSERT_TRUE(io->getSystemObjects().add(&timer));
    io->getSystemObjects().signal();
    timer.setTimeout(1);
    EXPECT_TRUE(timer.waitFor(1));

    EXPECT_TRUE(thread.stop());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(semaphore.count(), 3);
    EXPECT_EQ(timer.count(), 1);
    EXPECT_NE(printed.find("I/O thread started on processor "), std::string::npos) << printed;
    // The device dispatcher, the semaphore, the subsystem's timer and its table.
    EXPECT_NE(printed.find("\t4 system objects registered at start\n"), std::string::npos) << printed;
}

TEST(IOThread, StopRequestedBeforeTheThreadWaitsEndsIt)
{
    SubSystemScope io;
    io->uninit();
    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    const bool ended = thread.stop();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
}

// Counts its removal, where a socket's event object deletes itself.
class RemovedOnceSemaphore : public kz::thread::WinSemaphore {
public:
    RemovedOnceSemaphore() : WinSemaphore(0, 1) {}
    void onRemoved() override { ++m_removals; }
    int m_removals = 0;
};

// A socket closed just before the stop marks its event object removed; the thread that ends lets
// go of it even when the stop came first and no rebuild ran.
TEST(IOThread, AnObjectMarkedRemovedAsTheStopComesIsLetGoWhenTheThreadEnds)
{
    RemovedOnceSemaphore event;
    {
        SubSystemScope io;
        ASSERT_TRUE(io->getSystemObjects().add(&event));
        io->getSystemObjects().rebuild();
        event.setIndex(kz::system::SystemObject::kIndexRemoved);
        io->uninit();
        testing::internal::CaptureStderr();
        IOThread thread(io.get());
        EXPECT_TRUE(thread.stop());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(event.m_removals, 1);
    }
    EXPECT_EQ(event.m_removals, 1);
}

TEST(IOThread, HandlesEveryRecordBeyondTheSemaphoreCount)
{
    // 100 interrupts queued before the thread runs: the semaphore counts only 32 of them, and
    // still all are delivered.
    SubSystemScope io(16384);
    RecordingListener listener;
    TestDevice device(IODevice::ModeDirect, 2);
    device.listenTo(listener);
    kz::io::IODriver driver;
    io->getDeviceManager().registerDriver(2, &driver);
    constexpr int kRecords = 100;
    for (int i = 0; i < kRecords; ++i) {
        IOEvent event(static_cast<uint8_t>(i), 0, nullptr);
        event.m_operation = IOEvent::OperationDeliver;
        IODispatcher::requestInterrupt(&device, IOInterrupt::TypeIOThread, event);
    }
    EXPECT_EQ(io->getDeviceDispatcher().getQueuedCount(), uint32_t(kRecords));

    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    EXPECT_TRUE(listener.waitFor(kRecords));
    EXPECT_TRUE(thread.stop());
    testing::internal::GetCapturedStderr();

    const auto events = listener.events();
    ASSERT_EQ(events.size(), size_t(kRecords));
    for (int i = 0; i < kRecords; ++i) {
        EXPECT_EQ(events[i].code, i);
        EXPECT_NE(events[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(io->getDeviceDispatcher().getPool().getFreeBytes(), 16384u);
}

// A call runs on the I/O thread while that thread serves the subsystem, else on the caller; the
// caller returns once its call has run, and calls from many threads run one after the other.
TEST(IOThread, CallsRunOnTheIOThreadWhileItServes)
{
    const std::thread::id test = std::this_thread::get_id();
    auto ranOn = [] {
        std::thread::id where;
        IOSubSystem::callOnIOThread([&where] { where = std::this_thread::get_id(); });
        return where;
    };
    EXPECT_EQ(ranOn(), test) << "without a subsystem";
    SubSystemScope io;
    EXPECT_EQ(ranOn(), test) << "with a subsystem nobody serves";

    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    ASSERT_TRUE(thread.waitUntilServing());
    const std::thread::id ioThread = ranOn();
    EXPECT_NE(ioThread, test);

    // A call made by a call runs at once, on the same thread.
    std::thread::id inner;
    IOSubSystem::callOnIOThread([&] { IOSubSystem::callOnIOThread([&] { inner = std::this_thread::get_id(); }); });
    EXPECT_EQ(inner, ioThread);

    // Unguarded counting is exact only when the calls never overlap.
    constexpr int kCallers = 4;
    constexpr int kCalls = 200;
    int count = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&count] {
            for (int k = 0; k < kCalls; ++k)
                IOSubSystem::callOnIOThread([&count] { ++count; });
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(count, kCallers * kCalls);

    EXPECT_TRUE(thread.stop());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ranOn(), test) << "after the thread ended";
}

// Holds the I/O thread inside its handler until released.
class StuckHandlerListener : public kz::io::IOEventListener {
public:
    void onEvent(const kz::io::IOMessage&) override
    {
        m_entered.set_value();
        m_release.get_future().wait();
    }
    bool waitUntilEntered() { return m_entered.get_future().wait_for(kPatience) == std::future_status::ready; }
    void release() { m_release.set_value(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_release;
};

// A caller of a thread stuck inside a handler gets its answer by the deadline, without its call
// having run, and later callers do not wait again; once the handler returns, calls run again.
TEST(IOThread, ACallToAThreadStuckInAHandlerEndsByItsDeadline)
{
    constexpr uint32_t kShortDeadlineMs = 50;
    SubSystemScope io;
    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    ASSERT_TRUE(thread.waitUntilServing());
    // Listened to before the thread is stuck: while it is, no listener can be changed.
    RecordingListener after;
    TestDevice afterDevice(IODevice::ModeDirect);
    afterDevice.listenTo(after);
    StuckHandlerListener stuck;
    TestDevice device(IODevice::ModeDirect);
    device.setListener(IOEvent::CategoryData, &stuck);
    device.setListener(IOEvent::CategoryControl, &stuck);
    io->getDeviceDispatcher().addMessage(kz::io::IOMessage(IOEvent(0, 0, nullptr), &device));
    ASSERT_TRUE(stuck.waitUntilEntered());

    struct Case {
        const char* what;
        uint32_t deadlineMs;
    };
    const Case cases[] = {
        {"the call that finds the thread stuck", kShortDeadlineMs},
        {"a later call, which must not wait again", kz::io::IODeviceDispatcher::kCallDeadlineMs},
    };
    for (const Case& c : cases) {
        bool ran = false;
        bool answered = true;
        std::future<void> caller = std::async(std::launch::async, [&] {
            answered = io->getDeviceDispatcher().call([&ran] { ran = true; }, c.deadlineMs);
        });
        ASSERT_EQ(caller.wait_for(std::chrono::seconds(2)), std::future_status::ready) << c.what;
        EXPECT_FALSE(answered) << c.what;
        EXPECT_FALSE(ran) << c.what;
    }
    // A listener change is such a call: it reports the failure and the old listener stays, as its
    // owner must keep it.
    RecordingListener replacement;
    std::future<bool> change = std::async(std::launch::async, [&] {
        return device.setListener(IOEvent::CategoryData, &replacement);
    });
    ASSERT_EQ(change.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(change.get());
    EXPECT_EQ(device.getListener(IOEvent::CategoryData), &stuck);

    stuck.release();
    // Delivered once the thread has looked at the queued calls again.
    io->getDeviceDispatcher().addMessage(kz::io::IOMessage(IOEvent(0, 0, nullptr), &afterDevice));
    ASSERT_TRUE(after.waitFor(1));
    std::thread::id ranOn;
    EXPECT_TRUE(IOSubSystem::callOnIOThread([&ranOn] { ranOn = std::this_thread::get_id(); }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    device.setListener(IOEvent::CategoryData, nullptr);
    device.setListener(IOEvent::CategoryControl, nullptr);
    EXPECT_TRUE(thread.stop());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("did not take a call within 50 ms"), std::string::npos) << printed;
    EXPECT_NE(printed.find("kept its listener of category"), std::string::npos) << printed;
}

// A driver registers while the I/O thread runs interrupts of its device type: each interrupt
// finds the driver whole.
TEST(IOThread, DriversRegisterWhileTheIOThreadRunsInterrupts)
{
    // Room for every interrupt, however far the thread lags.
    SubSystemScope io(1 << 16);
    RecordingListener listener;
    TestDevice device(IODevice::ModeDirect, 2);
    device.listenTo(listener);
    kz::io::IODriver driver;
    io->getDeviceManager().registerDriver(2, &driver);
    testing::internal::CaptureStderr();
    IOThread thread(io.get());
    constexpr int kRecords = 500;
    for (int i = 0; i < kRecords; ++i) {
        IOEvent event(static_cast<uint8_t>(i), 0, nullptr);
        event.m_operation = IOEvent::OperationDeliver;
        IODispatcher::requestInterrupt(&device, IOInterrupt::TypeIOThread, event);
        io->getDeviceManager().registerDriver(2, &driver);
    }
    EXPECT_TRUE(listener.waitFor(kRecords));
    EXPECT_TRUE(thread.stop());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("No IO driver"), std::string::npos) << printed;
    EXPECT_EQ(listener.count(), size_t(kRecords));
}

std::atomic<uint64_t> s_now{0};
uint64_t testClock()
{
    return s_now.load();
}

TEST(IOThread, ProfileIsReportedOnlyAfterMoreThanFiveSeconds)
{
    SubSystemScope io;
    io->setClock(&testClock);
    struct Case {
        uint64_t now;
        bool reported;
    };
    // The last report starts at 0 and moves to the clock's reading when one is written.
    const Case cases[] = {{0, false}, {4999, false}, {5000, false}, {5001, true}, {10001, false}, {10002, true}};
    for (const Case& c : cases) {
        s_now = c.now;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(io->reportProfileIfDue(c.now), c.reported) << c.now;
        const std::string printed = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("---------------- Networking thread profile ---------------:\n") != std::string::npos,
                  c.reported)
            << c.now;
    }
    EXPECT_EQ(io->getLastProfileReport(), 10002u);
}

} // namespace
