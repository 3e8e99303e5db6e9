/*
 * Drives the game while the menus are up. Each prepareTick first completes a waiting text entry,
 * then reads the current menu's name and lets decideMusic choose whether the music changes. The
 * last name seen is kept in m_lastMenuName, so the rule acts on a change of menu and not on every
 * tick. Completing a text request calls back into onTextEntered within the same tick, which passes
 * the text to the menus.
 */
#include "Source/GameStates/tGameStateMenus.h"

#include "Source/GameStates/tStateMusic.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/system/kzServiceRegistry.h"

#include <atomic>

namespace {

// Shared by the whole process, so a new menus state created after a race does not bring the
// first-start music back.
std::atomic<bool> s_firstMenuMusic{true};

// Menus that keep whatever music plays.
const char* const kMenusKeepingMusic[] = {
    "CreditsMenu",
    "InGame",
    "ResultsSingleRaceMenu",
    "MultiplayerLocalPrivateLobby",
    "MultiplayerPublicLobby",
    "ResultsMultiplayerMenu",
    "ResultsMultiplayerSupercrossMenu",
};

bool keepsMusic(const kz::String& name)
{
    for (const char* menu : kMenusKeepingMusic) {
        if (name.equals(menu))
            return true;
    }
    return false;
}

TextEntryRequest* textEntry()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pVirtualKeyboard : nullptr;
}

} // namespace

// With a track's music playing, arriving in "TrackMenu" gives None, while a menu outside the
// keeping list gives Start, or StartFirst as long as the flag is set.
GameStateMenus::MusicChange GameStateMenus::decideMusic(const kz::String& lastSeen, const kz::String& name,
                                                        const kz::String& currentMusic, bool firstMenuMusic)
{
    if (name.equals(lastSeen) || keepsMusic(name))
        return MusicChange::None;
    if (name.equals("TrackMenu") && !currentMusic.isEmpty())
        return MusicChange::None;
    // Both menu pieces count, so moving between ordinary menus neither restarts the music nor
    // swaps one piece for the other.
    if (StateMusic::isMenuMusic(currentMusic))
        return MusicChange::None;
    return firstMenuMusic ? MusicChange::StartFirst : MusicChange::Start;
}

bool GameStateMenus::isFirstMenuMusic()
{
    return s_firstMenuMusic.load(std::memory_order_relaxed);
}

void GameStateMenus::setFirstMenuMusic(bool first)
{
    s_firstMenuMusic.store(first, std::memory_order_relaxed);
}

GameStateMenus::GameStateMenus() : GameState(TypeMenus) {}

bool GameStateMenus::init()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    // 1.
    if (game != nullptr) {
        game->registerPadControls();
        game->registerKeyboardControls();
    }
    // 2.
    if (game != nullptr && game->isStartupJobDone() && track != nullptr)
        track->releaseWorldForMenus();
    // 3-4.
    StateMusic::resetReverb();
    StateMusic::setMusicParameter("phase", 0.0f);
    // 5.
    if (track != nullptr)
        track->stopVibration(true);
    // 6.
    if (game != nullptr)
        game->setSpeedRequest(0);
    // A missing game or track only skips its steps; entering the menus does not fail.
    return true;
}

void GameStateMenus::uninit()
{
    if (GameBase* game = GameBase::getInstance()) {
        game->unregisterKeyboardControls();
        game->unregisterPadControls();
    }
}

void GameStateMenus::prepareTick(bool skipVisuals)
{
    (void)skipVisuals;
    // 1.
    if (TextEntryRequest* request = textEntry())
        request->complete();
    // 2-3.
    kz::String name;
    // An empty name returns before m_lastMenuName is written, so the same menu showing up again
    // after a gap does not count as new.
    if (!readCurrentMenuName(name))
        return;
    // 4.
    const MusicChange change = decideMusic(m_lastMenuName, name, StateMusic::currentMusic(), isFirstMenuMusic());
    // Either kind of start clears the flag, so StartFirst comes up again only after
    // setFirstMenuMusic(true).
    if (change != MusicChange::None) {
        StateMusic::stopCurrentMusic();
        StateMusic::playMusic(change == MusicChange::StartFirst ? StateMusic::kMenuMusicFirst : StateMusic::kMenuMusic);
        setFirstMenuMusic(false);
    }
    // 5.
    m_lastMenuName = name;
}

void GameStateMenus::tickLogic()
{
    StateMusic::resetMusicIndex();
}

void GameStateMenus::tickRender()
{
    clearFrame();
}

// Runs inside TextEntryRequest::complete, while the request is still open.
void GameStateMenus::onTextEntered()
{
    if (TextEntryRequest* request = textEntry())
        sendVirtualKeyboardResult(request->getText());
}

// ---- Neighbours ----

// Empty while the menus are not ready or name no menu.
bool GameStateMenus::readCurrentMenuName(kz::String& name)
{
    name = FlashCallBacks::getCurrentMenuName();
    return !name.isEmpty();
}

void GameStateMenus::sendVirtualKeyboardResult(const kz::String& text)
{
    FlashCallBacks::sendVirtualKeyboardInputResult(true, text.getData());
}

// All buffers (flags 15) to colour (0, 0, 0, 0), depth 1.0 and stencil 0. Without the renderer
// there is no frame to clear.
void GameStateMenus::clearFrame()
{
    if (auto* renderer = kz::getService<kz::graphics::Renderer>())
        renderer->clear(15, {0, 0, 0, 0}, 1.0f, 0);
}
