#include "Source/tLoadThread.h"
#include "kz/base/kzLogSink.h"

#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "platform/os/osSignal.h"

#include <utility>

LoadThreadClass::LoadThreadClass(const Record& record, kz::thread::ThreadLife::Clock clock)
    : m_record(record), m_handshake(std::move(clock))
{
}

uint64_t LoadThreadClass::getMilliseconds()
{
    return kz::time::getMilliseconds();
}

void LoadThreadClass::updateSoundAndPlatform(float soundStep)
{
    // The main loop is held by the load: the sound keeps going from here.
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    sound->update(soundStep);
    if (auto* events = dynamic_cast<kz::soundsystem::SoundSystemFMOD*>(sound))
        events->updateEventSystem();
}

void LoadThreadClass::OnVelbySaveGameComplete(int32_t kind, int32_t error)
{
    KZ_LOG_INFO("Velby save game loaded: type=%d, error=%d\n", kind, error);
    if (kind == kSaveDataKind)
        m_saveDataLoaded.store(true, std::memory_order_release);
}

bool LoadThreadClass::runFrame(float soundStep)
{
    const uint64_t now = getMilliseconds();
    beginDisplayFrame();
    if (!m_handshake.pause(kFramePauseMs))
        return false;
    const float elapsed = static_cast<float>(static_cast<int64_t>(now - m_lastFrameTime)) * 0.001f;
    advanceMovie(elapsed);
    updateSoundAndPlatform(soundStep < 0.0f ? elapsed : soundStep);
    endDisplayFrame();
    const bool goOn = m_handshake.pause(kFramePauseMs);
    m_lastFrameTime = now;
    return goOn;
}

int32_t LoadThreadClass::run()
{
    platform::os::ThreadSignalStack signalStack;
    registerNatives();
    // The first frame advances the movie by the time since this point.
    m_lastFrameTime = getMilliseconds();
    requestSaveData();

    // A stop request may also arrive during a step.
    bool running = !m_handshake.isStopRequested();
    while (running && !m_handshake.isLoadingDone())
        running = runFrame(-1.0f);

    if (running) {
        KZ_LOG_INFO("LOADING DONE, Calling Loading SWF->exitLoadingScreen()\n");
        callExitLoadingScreen();
        const uint64_t exitStart = getMilliseconds();
        while (running && !hasLoadingScreenExited()) {
            if (getMilliseconds() - exitStart >= m_exitBoundMs) {
                KZ_LOG_WARNING("The loading screen did not report its exit within %u ms; it is closed now\n",
                                m_exitBoundMs);
                break;
            }
            running = runFrame(kExitSoundStep);
        }
    }
    running = running && !m_handshake.isStopRequested();
    releaseMovie();
    // The start-up waits for this, never for the log-in below.
    m_handshake.setScreenClosed();

    if (running) {
        tickPlatformClient();
        if (!m_record.m_offline)
            waitForLogin();
        tellLoginComplete();
        cacheMachineValue();
    }
    return 0;
}
