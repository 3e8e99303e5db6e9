#include "tests/kz/io/IOTestSupport.h"

#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/system/kzTimer.h"
#include "kz/thread/kzWinSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace {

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

// Runs the subsystem's thread body on a thread of the test.
class IOThread {
public:
    explicit IOThread(IOSubSystem& io) : m_io(io), m_ended(m_done.get_future())
    {
        m_thread = std::thread([this] {
            m_io.run();
            m_done.set_value();
        });
    }
    ~IOThread()
    {
        if (m_thread.joinable())
            stop();
    }

    // Asks the thread to end; true when it did. A thread that does not end is left behind so
    // that the test fails instead of hanging.
    bool stop()
    {
        m_io.uninit();
        const bool ended = m_ended.wait_for(kPatience) == std::future_status::ready;
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
        return ended;
    }

private:
    IOSubSystem& m_io;
    std::promise<void> m_done;
    std::future<void> m_ended;
    std::thread m_thread;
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
