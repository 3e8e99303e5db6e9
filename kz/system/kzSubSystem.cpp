#include "kz/system/kzSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzThread.h"

namespace kz::system {

namespace {

const char* const kDescNames[SubSystem::DescCount] = {
    "DescNone", "DescIO", "DescMenu", "DescGraphics", "DescAudio",
    "DescNetwork", "DescOnline", "DescMultiplayer", "DescDatabase",
};
const char* const kConfigNames[SubSystem::DescCount] = {
    "none", "io", "menu", "graphics", "audio", "network", "online", "multiplayer", "database",
};

// Bounds the wait of a served thread so that a lost wake-up delays a stop, never blocks it.
constexpr uint32_t kServeWaitMs = 100;

} // namespace

SubSystem::SubSystem(int32_t desc) : Timer(Timer::TypeOneShot), m_desc(desc) {}

SubSystem::~SubSystem() = default;

void SubSystem::configure(const String& name, ConfigLoader& loader)
{
    loader.loadSettings(name, &m_settings);
}

bool SubSystem::init()
{
    m_runMode = parameterIs(m_settings, Settings::ParameterThreaded, "yes") ? RunModeThreaded : RunModeMain;
    setType(Timer::TypeOneShot);
    Timer::init();
    m_systemObjects.add(static_cast<Timer*>(this));
    m_systemObjects.signal();
    m_systemObjects.add(&m_systemObjects);
    m_systemObjects.rebuild();
    return true;
}

void SubSystem::uninit()
{
    requestStop();
}

void SubSystem::requestStop()
{
    m_life.requestStop();
    // The semaphore holds at most one count: a refused signal means a wake-up is already pending.
    m_systemObjects.signal();
}

int32_t SubSystem::serveSystemObjects()
{
    while (!isStopRequested()) {
        // A table that cannot be waited on must not turn this loop into a spin.
        if (m_systemObjects.waitAndDispatch(kServeWaitMs) == SystemObjectManager::kWaitError)
            m_life.waitForStop(kServeWaitMs);
    }
    // Objects marked removed as the stop came are let go by the thread that owns the table.
    m_systemObjects.rebuild();
    return 0;
}

const char* SubSystem::getDescName(int32_t desc)
{
    return desc >= 0 && desc < DescCount ? kDescNames[desc] : "<invalid>";
}

const char* SubSystem::getConfigName(int32_t desc)
{
    return desc >= 0 && desc < DescCount ? kConfigNames[desc] : "";
}

} // namespace kz::system
