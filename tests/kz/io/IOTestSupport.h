#pragma once

// Devices, listeners and a subsystem for the I/O tests.

#include "kz/io/kzIODevice.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/io/kzIOSubSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace io_test {

using namespace std::chrono_literals;

// Long enough for a loaded machine; the waits end as soon as the condition holds.
constexpr auto kPatience = 20s;

struct Received {
    uint8_t category;
    uint8_t operation;
    uint8_t code;
    kz::io::IODevice* device;
    void* data;
    std::thread::id thread;
};

// Keeps every event it receives; safe to call from any thread.
class RecordingListener : public kz::io::IOEventListener {
public:
    void onEvent(const kz::io::IOMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({message.m_event.m_category, message.m_event.m_operation, message.m_event.m_code,
                            message.m_device, message.m_event.m_data, std::this_thread::get_id()});
        if (m_onEvent)
            m_onEvent(message);
        m_changed.notify_all();
    }

    std::vector<Received> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_events.size() >= count; });
    }

    void (*m_onEvent)(const kz::io::IOMessage&) = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_events;
};

// A device with both listeners set and its operations counted.
class TestDevice : public kz::io::IODevice {
public:
    explicit TestDevice(uint8_t mode, uint8_t type = 1) : IODevice(type, settingsWith(mode)) {}

    void listenTo(RecordingListener& listener)
    {
        setListener(kz::io::IOEvent::CategoryData, &listener);
        setListener(kz::io::IOEvent::CategoryControl, &listener);
    }

    int32_t read(void* data) override
    {
        ++m_reads;
        m_lastData = data;
        return 0;
    }
    int32_t write(void* data, void*) override
    {
        ++m_writes;
        m_lastData = data;
        return 7;
    }
    void control(int32_t value) override { m_controls.push_back(value); }

    int m_reads = 0;
    int m_writes = 0;
    void* m_lastData = nullptr;
    std::vector<int32_t> m_controls;

private:
    static Settings settingsWith(uint8_t mode)
    {
        Settings settings;
        if (mode != 0)
            settings.m_mode.set(mode);
        return settings;
    }
};

// The process's I/O subsystem for one test: created, configured with a message buffer size and
// initialised; destroyed at the end.
class SubSystemScope {
public:
    explicit SubSystemScope(int32_t bufferSize = 4096)
    {
        m_io = kz::io::IOSubSystem::createInstance();
        m_io->getIOSettings().m_dispatcher.m_options.at(kz::io::IODispatcher::Settings::OptionMessageBufferSize)
            .set(bufferSize);
        m_io->applySettings();
        testing::internal::CaptureStderr();
        m_io->init();
        m_initText = testing::internal::GetCapturedStderr();
    }
    ~SubSystemScope() { kz::io::IOSubSystem::destroyInstance(); }
    SubSystemScope(const SubSystemScope&) = delete;
    SubSystemScope& operator=(const SubSystemScope&) = delete;

    kz::io::IOSubSystem* operator->() const { return m_io; }
    kz::io::IOSubSystem& get() const { return *m_io; }
    const std::string& initText() const { return m_initText; }

private:
    kz::io::IOSubSystem* m_io;
    std::string m_initText;
};

// Runs the subsystem's thread body on a thread of the test.
class IOThread {
public:
    explicit IOThread(kz::io::IOSubSystem& io) : m_io(io), m_ended(m_done.get_future())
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

    // Returns once the thread handles records, that is once it is past its start (true), or
    // after the patience (false).
    bool waitUntilServing()
    {
        RecordingListener listener;
        TestDevice device(kz::io::IODevice::ModeDirect);
        device.listenTo(listener);
        m_io.getDeviceDispatcher().addMessage(kz::io::IOMessage(kz::io::IOEvent(0, 0, nullptr), &device));
        return listener.waitFor(1);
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
    kz::io::IOSubSystem& m_io;
    std::promise<void> m_done;
    std::future<void> m_ended;
    std::thread m_thread;
};

} // namespace io_test
