/*
 * Runs the loading screen on a thread of its own while the game loads, then finishes the platform
 * start-up. Each frame draws the movie and updates sound and platform, pausing through the
 * handshake, which also tells the thread when to stop. Once loading is done the movie is asked to
 * leave, is given a bounded time for it and is deleted; only then is the screen reported closed.
 * The save data wait and the log-in follow, unless a stop was requested. The movie pointer in the
 * record may be null, and the movie steps then do nothing.
 */
#include "Source/tLoadThread.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"

#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_object.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "platform/os/osSignal.h"
#include "platform/os/osSystemInfo.h"

#include <utility>

namespace {

constexpr const char* kLoadingInfoNative = "getLoadingInfo";

// The localised text of the id, or the id itself without a localiser.
gameswf::as_value loadingText(const char* id)
{
    auto* localizer = kz::getService<kz::localization::Localizator>();
    if (localizer == nullptr)
        return gameswf::as_value(id);
    const kz::String text = kz::localization::shownText(localizer, id);
    return gameswf::as_value(std::string_view(text.getData(), text.getLength()));
}

// What the loading screen shows: the display kind and its localised texts.
void nativeGetLoadingInfo(const gameswf::fn_call& call)
{
    // The movie is found through the root of the calling environment. Without one, the call
    // returns before it sets a result.
    kz::FlashMovie* movie = call.env != nullptr ? kz::FlashMovie::fromRoot(call.env->get_root()) : nullptr;
    if (movie == nullptr)
        return;
    gameswf::as_object* info = movie->getHost()->getPlayer()->create_object();
    info->set_member("isHd", gameswf::as_value(false));
    info->set_member("isWidescreen", gameswf::as_value(false));
    info->set_member("verticalResolution", gameswf::as_value(720));
    info->set_member("loading", loadingText("MENU_GENERAL_LOADING"));
    info->set_member("esrb", loadingText("MENU_GENERAL_ESRB"));
    info->set_member("useEsrb", gameswf::as_value(false));
    info->set_member("saveInfoText", loadingText("MENU_LOADING_SCREEN_SAVE_INFO_WARNING"));
    call.result->set_object(info);
}

} // namespace

LoadThreadClass::LoadThreadClass(const Record& record, kz::thread::ThreadLife::Clock clock)
    : m_record(record), m_handshake(std::move(clock))
{
}

// The save game was given the address of a member of this object, so the listener has to be
// withdrawn before that member is gone.
LoadThreadClass::~LoadThreadClass()
{
    if (VelbyWrapper* wrapper = VelbyWrapper::getInstance())
        wrapper->getSaveGame().forgetListener(&m_saveDataListener);
}

void LoadThreadClass::requestSaveData()
{
    // The request hands over the addresses of two members, so this object must outlive the load or
    // withdraw its listener.
    if (VelbyWrapper* wrapper = VelbyWrapper::getInstance())
        wrapper->getSaveGame().requestLoad(Program::kProfileSlot, &m_saveDataTotal, &m_saveDataListener);
}

void LoadThreadClass::tickPlatformClient()
{
    VelbyWrapper* wrapper = VelbyWrapper::getInstance();
    if (wrapper == nullptr || m_record.m_offline)
        return;
    // The wrapper is updated on every pass while the completion is awaited. The flag is tested
    // again right after the update, so data that has arrived costs no further pause, and a false
    // result from the pause ends the wait early.
    while (!isSaveDataLoaded()) {
        KZ_LOG_INFO("Waiting for Velby save data\n");
        wrapper->update();
        if (isSaveDataLoaded() || !m_handshake.pause(kFramePauseMs))
            return;
    }
}

uint64_t LoadThreadClass::getMilliseconds()
{
    return kz::time::getMilliseconds();
}

void LoadThreadClass::updateSoundAndPlatform(float soundStep)
{
    // The main loop is held by the load: the sound and the platform keep going from here.
    if (VelbyWrapper* wrapper = VelbyWrapper::getInstance())
        wrapper->update();
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    sound->update(soundStep);
    // Only the FMOD sound system has this second update; for any other the cast gives null and the
    // step is skipped.
    if (auto* events = dynamic_cast<kz::soundsystem::SoundSystemFMOD*>(sound))
        events->updateEventSystem();
}

void LoadThreadClass::OnVelbySaveGameComplete(int32_t kind, int32_t error)
{
    KZ_LOG_INFO("Velby save game loaded: type=%d, error=%d\n", kind, error);
    // Completions of another kind are ignored. The error is only logged, so a failed load of the
    // right kind also sets the flag and ends the wait in tickPlatformClient. The release store
    // lets a thread that reads the flag with acquire order see what was written before it.
    if (kind == kSaveDataKind)
        m_saveDataLoaded.store(true, std::memory_order_release);
}

// Draws one frame and returns false when the thread should stop. A negative soundStep means that
// the sound advances by the measured frame time, while any other value is used as it is.
bool LoadThreadClass::runFrame(float soundStep)
{
    const uint64_t now = getMilliseconds();
    beginDisplayFrame();
    if (!m_handshake.pause(kFramePauseMs))
        return false;
    // Milliseconds become seconds: a previous frame at 1000 and this one at 1033 give 0.033. The
    // signed cast keeps a clock that steps back from producing a huge time.
    const float elapsed = static_cast<float>(static_cast<int64_t>(now - m_lastFrameTime)) * 0.001f;
    advanceMovie(elapsed);
    updateSoundAndPlatform(soundStep < 0.0f ? elapsed : soundStep);
    endDisplayFrame();
    const bool goOn = m_handshake.pause(kFramePauseMs);
    // The start of this frame is stored rather than its end, so its drawing and pauses count
    // towards the next step.
    m_lastFrameTime = now;
    return goOn;
}

int32_t LoadThreadClass::run()
{
    // Declared first so that the signal stack stays in place until everything else in this method
    // has finished.
    platform::os::ThreadSignalStack signalStack;
    // The native has to be registered before the first frame, because the movie may call it as
    // soon as it advances.
    registerNatives();
    // The first frame advances the movie by the time since this point.
    m_lastFrameTime = getMilliseconds();
    requestSaveData();

    // A stop request may also arrive during a step.
    bool running = !m_handshake.isStopRequested();
    // The loop ends either because loading is done or because a step reported a stop. The variable
    // running keeps the two cases apart for the code below.
    while (running && !m_handshake.isLoadingDone())
        running = runFrame(-1.0f);

    if (running) {
        KZ_LOG_INFO("LOADING DONE, Calling Loading SWF->exitLoadingScreen()\n");
        callExitLoadingScreen();
        const uint64_t exitStart = getMilliseconds();
        while (running && !hasLoadingScreenExited()) {
            // The bound is tested before each frame, so a movie that never reports its exit cannot
            // hold up the start-up. Reaching it leaves running true, and the log-in steps still
            // take place.
            if (getMilliseconds() - exitStart >= m_exitBoundMs) {
                KZ_LOG_WARNING("The loading screen did not report its exit within %u ms; it is closed now\n",
                                m_exitBoundMs);
                break;
            }
            running = runFrame(kExitSoundStep);
        }
    }
    // A stop may have arrived after the last frame, so the request is read once more before the
    // remaining work is decided. The movie is released in either case.
    running = running && !m_handshake.isStopRequested();
    releaseMovie();
    // The start-up waits for this, never for the log-in below.
    m_handshake.setScreenClosed();

    if (running) {
        // The save data wait comes before the log-in wait, and completion is told after both. An
        // offline record skips the two waits and the report, but still reaches cacheMachineValue.
        tickPlatformClient();
        if (!m_record.m_offline)
            waitForLogin();
        tellLoginComplete();
        cacheMachineValue();
    }
    return 0;
}

void LoadThreadClass::cacheMachineValue()
{
    platform::os::getCachedNetworkBandwidth();
}

void LoadThreadClass::waitForLogin()
{
    if (Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance())
        online->WaitLogin();
}

void LoadThreadClass::tellLoginComplete()
{
    // The program's offline mode is read here, after the log-in wait, so a change made during that
    // wait is respected. Without a program only the record decides.
    const Program* program = Program::getInstance();
    if (m_record.m_offline || (program != nullptr && program->isOfflineMode()))
        return;
    OnlineLogin::OnLoginComplete();
}

void LoadThreadClass::registerNatives()
{
    // Registered only with a movie, matching releaseMovie, which removes the native under the same
    // condition.
    if (m_record.m_movie != nullptr)
        kz::FlashMenuHost::registerNativeFunction(kLoadingInfoNative, nativeGetLoadingInfo);
}

void LoadThreadClass::beginDisplayFrame()
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* display = kz::getService<kz::graphics::Display>();
    // The same conditions guard endDisplayFrame, so the two must be changed together or a frame
    // could be begun without being ended.
    if (m_record.m_movie == nullptr || renderer == nullptr || display == nullptr || display->getBackBuffer() == nullptr)
        return;
    renderer->beginFrame();
    kz::graphics::Texture* backBuffer[1] = {display->getBackBuffer()};
    renderer->setRenderTargets(1, backBuffer, nullptr);
    renderer->clear(0xF, kz::graphics::Colour8{}, 1.0f, 0);
}

void LoadThreadClass::advanceMovie(float seconds)
{
    if (m_record.m_movie == nullptr)
        return;
    m_record.m_movie->advance(seconds);
    m_record.m_movie->display();
}

void LoadThreadClass::endDisplayFrame()
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* display = kz::getService<kz::graphics::Display>();
    if (m_record.m_movie == nullptr || renderer == nullptr || display == nullptr || display->getBackBuffer() == nullptr)
        return;
    renderer->endFrame();
    display->present(true);
}

void LoadThreadClass::callExitLoadingScreen()
{
    if (m_record.m_movie == nullptr)
        return;
    gameswf::root* movie = m_record.m_movie->getRoot();
    gameswf::as_value exit;
    {
        // The guard covers the lookup alone and is released at the end of this block, before
        // callFunction runs.
        gameswf::player_guard guard(movie->get_player());
        movie->get_root_object()->get_member("exitLoadingScreen", &exit);
    }
    // A movie without this function is left alone; the wait in run then ends through
    // loadingScreenExited or the time bound.
    if (exit.is_function())
        m_record.m_movie->callFunction("exitLoadingScreen");
}

// Without a movie the screen counts as exited, so run does not wait. A movie that lacks the member
// counts as still showing.
bool LoadThreadClass::hasLoadingScreenExited()
{
    if (m_record.m_movie == nullptr)
        return true;
    gameswf::root* movie = m_record.m_movie->getRoot();
    gameswf::player_guard guard(movie->get_player());
    gameswf::as_value exited;
    return movie->get_root_object()->get_member("loadingScreenExited", &exited) && exited.to_bool();
}

void LoadThreadClass::releaseMovie()
{
    if (m_record.m_movie == nullptr)
        return;
    // The native is removed before the movie is deleted, and clearing the pointer turns a second
    // call and the other movie steps into no-ops.
    gameswf::native_table::remove(kLoadingInfoNative);
    delete m_record.m_movie;
    m_record.m_movie = nullptr;
}
