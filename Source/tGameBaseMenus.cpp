// The game's menu host and movies: the main host with the control functions, the main menu movie
// and the recording overlay, and their per-frame advance, input and drawing.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOMenuCall.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/tGameBase.h"
#include "Source/tLoadThread.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzMenuControls.h"
#include "kz/system/kzServiceRegistry.h"

#include <memory>

namespace {

constexpr const char* kMainMenuMovie = "GameEntry.swf";
constexpr const char* kLoadingMovie = "LoadScreen.swf";
constexpr const char* kOverlayMovie = "SaveReplayOverlay.swf";

// The menus' control questions, over the program's table of control names.
std::unique_ptr<kz::controls::MenuControls> g_menuControls;

kz::String menuControlState(const char* name)
{
    kz::StaticString<32> out;
    return kz::String(g_menuControls->getControlState(out, name).getData());
}

kz::String menuControlId(const char* name)
{
    kz::StaticString<32> out;
    return kz::String(g_menuControls->getControlID(out, name).getData());
}

kz::DBNode* menuControlInfo(const kz::String& name) { return g_menuControls->getControlInfo(name); }

// The display's back buffer size; false without a display.
bool displaySize(int32_t& width, int32_t& height)
{
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* back = display != nullptr ? display->getBackBuffer() : nullptr;
    if (back == nullptr)
        return false;
    width = back->getWidth();
    height = back->getHeight();
    return true;
}

void advanceByFrame(kz::FlashMovie* movie)
{
    if (movie != nullptr)
        movie->advance(1.0f / movie->getFrameRate());
}

} // namespace

void GameBase::createMenuManager()
{
    m_pMenuManager = new kz::FlashMenuHost();
    kz::registerFontMapping("*", getMenuFontFile(m_language));
    if (g_menuControls == nullptr && m_pProgram != nullptr) {
        const GameControlNames& names = m_pProgram->getControlNames();
        g_menuControls = std::make_unique<kz::controls::MenuControls>(names.getTable(), GameControlNames::getNamedCount());
    }
    if (g_menuControls != nullptr) {
        m_pMenuManager->registerStringFunction("getControlState", menuControlState);
        m_pMenuManager->registerStringFunction("getControlID", menuControlId);
        m_pMenuManager->registerTreeFunction("getControlInfo", menuControlInfo);
    }
    registerUserInterfaceBindings(m_pMenuManager);
}

LoadThreadClass* GameBase::createLoadingScreen()
{
    LoadThreadClass::Record record;
    record.m_menuHost = m_pMenuManager;
    record.m_offline = m_pProgram != nullptr && m_pProgram->isOfflineMode();
    if (m_pMenuManager != nullptr)
        record.m_movie = m_pMenuManager->loadMovie(kLoadingMovie);
    int32_t width = 0;
    int32_t height = 0;
    if (record.m_movie != nullptr && displaySize(width, height))
        record.m_movie->setViewport(0, 0, width, height);
    return new LoadThreadClass(record);
}

void GameBase::loadMainMenuMovie()
{
    if (m_pMenuManager == nullptr)
        return;
    m_pMenuMovie = m_pMenuManager->loadMovie(kMainMenuMovie);
    if (m_pMenuMovie == nullptr) {
        KZ_LOG_INFO("No main menu movie \"%s\": the game runs without menus\n", kMainMenuMovie);
        return;
    }
    m_pMenuMovie->setBackgroundOpaque(false);
    int32_t width = 0;
    int32_t height = 0;
    if (displaySize(width, height))
        m_pMenuMovie->setViewport(0, 0, width, height);
}

void GameBase::showRecordingOverlay()
{
    if (m_pOverlayHost == nullptr)
        m_pOverlayHost = new kz::FlashMenuHost();
    if (m_pOverlayMovie != nullptr)
        return;
    m_pOverlayMovie = m_pOverlayHost->loadMovie(kOverlayMovie);
    if (m_pOverlayMovie != nullptr)
        m_pOverlayMovie->setBackgroundOpaque(false);
}

void GameBase::hideRecordingOverlay()
{
    delete m_pOverlayMovie;
    m_pOverlayMovie = nullptr;
    delete m_pOverlayHost;
    m_pOverlayHost = nullptr;
}

void GameBase::releaseMenus()
{
    // Menu calls still queued hold values of the main host's player: they let go of them first.
    if (m_pDelayedOperationQueue != nullptr) {
        for (int32_t row = 0; row < DelayedOperationQueue::kRowCount; ++row) {
            m_pDelayedOperationQueue->forEachOperation(row, [](DelayedOperation* operation) {
                if (auto* call = dynamic_cast<DOFlashCallBack*>(operation))
                    call->m_arguments.clear();
                else if (auto* menuCall = dynamic_cast<DOMenuCall*>(operation)) {
                    menuCall->m_arguments.clear();
                    menuCall->m_argumentCount = 0;
                }
            });
        }
    }
    hideRecordingOverlay();
    delete m_pMenuMovie;
    m_pMenuMovie = nullptr;
    delete m_pMenuManager;
    m_pMenuManager = nullptr;
    // The font names the movies registered go with them: menus made again start from their own.
    kz::clearFontMappings();
}

// The main host's sound requests (the overlay host's are not drained) and the main movie's videos.
void GameBase::updateMenuHost()
{
    if (m_pMenuManager != nullptr)
        m_pMenuManager->processSoundRequests();
    if (m_pMenuMovie != nullptr)
        m_pMenuMovie->updateVideos(1.0f / m_pMenuMovie->getFrameRate());
}

void GameBase::setMenuViewports()
{
    int32_t width = 0;
    int32_t height = 0;
    if (!displaySize(width, height))
        return;
    for (kz::FlashMovie* movie : {m_pMenuMovie, m_pOverlayMovie})
        if (movie != nullptr)
            movie->setViewport(0, 0, width, height);
}

// Each movie hears a key only when its own table changes; an unchanged report is not passed on,
// since every report names its controller as the one "getControllerIndex" answers, and the keys
// of all four controllers are reported every frame.
void GameBase::sendMenuKey(uint32_t user, uint32_t key, bool down)
{
    for (kz::FlashMovie* movie : {m_pMenuMovie, m_pOverlayMovie})
        if (movie != nullptr && movie->getKeyStates().isDown(user, key) != down)
            movie->setKeyState(static_cast<int>(key), down, static_cast<int>(user));
}

bool GameBase::isMenuKeyDown(uint32_t user, uint32_t key) const
{
    return m_pMenuMovie != nullptr && m_pMenuMovie->getKeyStates().isDown(user, key);
}

void GameBase::advanceMenuMovies()
{
    advanceByFrame(m_pMenuMovie);
    advanceByFrame(m_pOverlayMovie);
}

void GameBase::drawMenuMovie()
{
    if (m_pMenuMovie != nullptr)
        m_pMenuMovie->display();
}

void GameBase::drawOverlayMovie()
{
    if (m_pOverlayMovie != nullptr)
        m_pOverlayMovie->display();
}

void GameBase::sendMouseButton(uint32_t button, bool pressed)
{
    for (kz::FlashMovie* movie : {m_pMenuMovie, m_pOverlayMovie}) {
        if (movie == nullptr)
            continue;
        if (pressed)
            movie->pressMouseButton(static_cast<int>(button));
        else
            movie->releaseMouseButton(static_cast<int>(button));
    }
}

void GameBase::sendMouseMove(int32_t x, int32_t y)
{
    for (kz::FlashMovie* movie : {m_pMenuMovie, m_pOverlayMovie})
        if (movie != nullptr)
            movie->setMousePosition(x, y);
}

void GameBase::sendMouseWheel(int32_t delta)
{
    for (kz::FlashMovie* movie : {m_pMenuMovie, m_pOverlayMovie})
        if (movie != nullptr)
            movie->setMouseWheel(delta);
}
