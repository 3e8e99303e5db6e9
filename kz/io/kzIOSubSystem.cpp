/*
 * Runs the loop of the I/O thread and connects the dispatchers and the device manager to their
 * settings. Options travel from configure through applySettings to their owners, and init then
 * sizes the pools, so options set after init do not change the pools by themselves. The loop in
 * run waits on the object table, handles what is signalled and checks whether a profile report is
 * due. Between startServing and stopServing, callOnIOThread passes work from other threads to that
 * loop.
 */
#include "kz/io/kzIOSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzProfiler.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/thread/kzThread.h"
#include "platform/os/osSync.h"
#include "platform/os/osThread.h"

namespace kz::io {

namespace {

uint64_t engineMilliseconds()
{
    return time::getMilliseconds();
}

system::SubSystem* createIOSubSystem()
{
    return IOSubSystem::createInstance();
}

// A wait that fails at once (an empty or broken table) must not spin a time-critical thread.
constexpr uint32_t kFailedWaitPauseMs = 10;

} // namespace

const SettingsSchema& IOSubSystem::Settings::schema()
{
    using S = IOSubSystem::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .subsection<&S::m_dispatcher>("Dispatcher")
                                             .subsection<&S::m_deviceManager>("DeviceManager");
    return schema;
}

IOSubSystem::IOSubSystem() : SubSystem(DescIO), m_clock(&engineMilliseconds) {}

IOSubSystem::~IOSubSystem()
{
    // A later instance may have taken over the singleton, and its registration must survive this
    // destructor.
    if (Singleton<IOSubSystem>::getInstance() == this)
        Singleton<IOSubSystem>::setInstance(nullptr);
}

void IOSubSystem::configure(const String& name, ConfigLoader& loader)
{
    loader.loadSettings(name, &m_ioSettings);
    applySettings();
}

void IOSubSystem::applySettings()
{
    // Both dispatchers get the same options, so the configured buffer size applies to each pool
    // separately and not to the two together.
    m_messageDispatcher.getSettings().m_options = m_ioSettings.m_dispatcher.m_options;
    m_deviceDispatcher.getSettings().m_options = m_ioSettings.m_dispatcher.m_options;
    m_deviceManager.getSettings().m_options = m_ioSettings.m_deviceManager.m_options;
}

bool IOSubSystem::init()
{
    m_deviceDispatcher.init();
    // The cast picks the semaphore part of the dispatcher, which has a different address from its
    // IODispatcher part.
    m_systemObjects.add(static_cast<thread::WinSemaphore*>(&m_deviceDispatcher));
    m_messageDispatcher.init();
    return SubSystem::init();
}

void IOSubSystem::uninit()
{
    SubSystem::uninit();
}

bool IOSubSystem::reportProfileIfDue(uint64_t now)
{
    // The difference is unsigned and the limit itself does not count: 5000 ms after the last
    // report returns false, 5001 reports. A time before the last report would wrap to a huge
    // difference and report at once.
    if (now - m_lastProfileReport <= kProfileIntervalMs)
        return false;
    KZ_LOG_INFO("---------------- Networking thread profile ---------------:\n");
    Profiler& profile = Profiler::forProcessor(static_cast<uint32_t>(platform::os::getCurrentProcessor()));
    profile.printTree();
    profile.reset();
    // The clock is read again instead of storing now, so that the time spent printing is not
    // counted towards the next interval.
    m_lastProfileReport = m_clock();
    return true;
}

bool IOSubSystem::callOnIOThread(const std::function<void()>& operation)
{
    if (IOSubSystem* io = getInstance())
        return io->m_deviceDispatcher.call(operation);
    operation();
    return true;
}

int32_t IOSubSystem::run()
{
    // From here on other threads' calls are queued for this thread; before it, callers run their
    // operations themselves.
    m_deviceDispatcher.startServing();
    platform::os::setThreadPriority(platform::os::kThreadPriorityTimeCritical);
    const int processor = platform::os::getCurrentProcessor();
    KZ_LOG_INFO("I/O thread started on processor %u with priority %u!\n", static_cast<unsigned>(processor),
                static_cast<unsigned>(platform::os::getThreadPriority()));
    KZ_LOG_INFO("\t%u system objects registered at start\n", m_systemObjects.getObjectCount());
    Profiler::forProcessor(static_cast<uint32_t>(processor)).toggleEnabled();
    time::initClock();
    // Without this starting point the last report would count as time 0, and the first wake-up
    // could already print a profile.
    m_lastProfileReport = m_clock();

    // The stop request sets the flag and signals the table's own object, which wakes this wait.
    while (!isStopRequested()) {
        const int32_t result = m_systemObjects.waitAndDispatch(platform::os::kInfinite);
        if (result == system::SystemObjectManager::kWaitError)
            m_life.waitForStop(kFailedWaitPauseMs);
        reportProfileIfDue(m_clock());
    }
    // An object marked removed as the stop came (a socket closed just before) is let go here, on
    // the thread that owns the table, instead of being lost with the table.
    m_systemObjects.rebuild();
    // This comes after the table work, because once no thread serves the dispatcher, callers run
    // their operations on their own threads and would overlap with it.
    m_deviceDispatcher.stopServing();
    return 0;
}

bool registerIOSubSystem()
{
    return system::ComponentRegistry::registerComponent(system::SubSystem::DescIO, &createIOSubSystem);
}

} // namespace kz::io
