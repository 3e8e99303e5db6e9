#pragma once

#include "kz/base/kzSettings.h"
#include "kz/base/kzSingleton.h"
#include "kz/io/kzIODeviceManager.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/system/kzSubSystem.h"

#include <cstdint>
#include <functional>

namespace kz::io {

// The subsystem that owns the time-critical I/O thread, the two dispatchers and the device
// manager. The thread waits on every object in the subsystem's table (the device dispatcher's
// semaphore, socket events, timers) and calls the handler of the one that is signalled.
class IOSubSystem : public system::SubSystem, public Singleton<IOSubSystem> {
public:
    // The "io" section of the engine configuration. Named apart from the component settings that
    // the SubSystem base keeps (getSettings()).
    class Settings : public SettingsOf<Settings> {
    public:
        IODispatcher::Settings m_dispatcher;
        IODeviceManager::Settings m_deviceManager;

        static const SettingsSchema& schema();
    };

    // Milliseconds of a monotonic clock; replaceable so that tests can drive the profile report.
    using Clock = uint64_t (*)();

    static constexpr uint64_t kProfileIntervalMs = 5000;

    IOSubSystem();
    // Clears the singleton instance when it is this one.
    ~IOSubSystem() override;

    // The thread body: time-critical priority, then waits and serves the table until the stop
    // request; the calling thread is the I/O thread meanwhile. Returns 0.
    int32_t run() override;
    // Fills the I/O settings from the section, then hands the dispatcher and device-manager
    // options to their owners.
    void configure(const String& name, ConfigLoader& loader) override;
    // Sizes both dispatchers' pools, puts the device dispatcher's semaphore in the wait table,
    // then the base's timer and table object. Always true.
    bool init() override;
    // Asks the I/O thread to end and wakes it.
    void uninit() override;

    // Hands the settings' options to the dispatchers and the device manager (what configure does
    // after filling them).
    void applySettings();

    // Runs the operation on the I/O thread and returns once it has run (IODeviceDispatcher::call);
    // without an I/O subsystem the caller runs it. False when the I/O thread, stuck inside a
    // handler, did not take it within the deadline: it has not run.
    static bool callOnIOThread(const std::function<void()>& operation);

    // Empties the message dispatcher's queue on the calling thread; returns how many records.
    uint32_t dispatchMessages() { return m_messageDispatcher.dispatchAll(); }

    // One pass of the thread's loop after a wake-up at now: writes the profile report when more
    // than 5000 ms passed since the last one. True when it reported.
    bool reportProfileIfDue(uint64_t now);

    IODispatcher& getMessageDispatcher() { return m_messageDispatcher; }
    IODeviceDispatcher& getDeviceDispatcher() { return m_deviceDispatcher; }
    IODeviceManager& getDeviceManager() { return m_deviceManager; }
    Settings& getIOSettings() { return m_ioSettings; }

    void setClock(Clock clock) { m_clock = clock; }
    uint64_t getLastProfileReport() const { return m_lastProfileReport; }

    static IOSubSystem* getInstance() { return Singleton<IOSubSystem>::getInstance(); }

private:
    IODispatcher m_messageDispatcher;
    IODeviceDispatcher m_deviceDispatcher;
    IODeviceManager m_deviceManager;
    Settings m_ioSettings;
    Clock m_clock;
    uint64_t m_lastProfileReport = 0;
};

// Lets the System create the I/O subsystem for descriptor DescIO. Called from start-up; true when
// the registry took it.
bool registerIOSubSystem();

} // namespace kz::io
