/*
 * Maps a small presence number to a mode, context id and context value, and hands them to the
 * presence client. handleNewPresence sets the other local users first, then asks trackPresence,
 * multiplayerPresence or fixedPresence for the active user's values. Those helpers return false
 * when they have nothing to show, and the active user's earlier values then stay in place.
 */
#include "Source/stats/tPresenceHandler.h"

#include "Source/GameStates/tGameState.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzPresenceClient.h"

namespace {

using kz::online::GameSession;

struct PresenceValues {
    int32_t mode;
    int32_t contextId;
    int32_t contextValue;
};

// The presence modes the numbers stand for.
constexpr int32_t kPresenceEditor = 7;
constexpr int32_t kPresenceReplay = 12;
constexpr int32_t kPresenceMultiplayer = 9;
constexpr int32_t kPresenceMultiplayerContext = 5;
// A multiplayer presence without a running game.
constexpr int32_t kRaceKindNotRacing = 7;

void setActivePresence(const PresenceValues& values)
{
    // Without a presence client the values are dropped.
    if (kz::online::PresenceClient* client = kz::online::PresenceClient::getInstance())
        client->setPresence(static_cast<uint32_t>(values.mode), values.contextId, values.contextValue);
}

// The description of the track being ridden: the endurance run's while one is active, else the
// one of the id of the game's loaded track; null when there is none.
const TrackInfo* presenceTrackInfo(const GameBase& game)
{
    if (game.m_pTrackInfoManager == nullptr)
        return nullptr;
    // An active endurance run without a present event falls through to the loaded track below.
    if (game.m_pEnduranceState != nullptr && game.m_pEnduranceState->isActive() &&
        game.m_pEnduranceState->getEvent().m_present)
        return game.m_pTrackInfoManager->getTrackInfo(game.m_pEnduranceState->getEvent().m_id);
    if (game.m_pTrack == nullptr)
        return nullptr;
    return game.m_pTrackInfoManager->getTrackInfo(game.m_pTrack->getTrackId());
}

// Number 0: the editor, a replay, or the ridden track's own values; false for none.
bool trackPresence(PresenceValues& values)
{
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return false;
    // A missing game state counts as the menus, so the track description decides, as it does in
    // each state other than editor and replay.
    const uint32_t state = game->m_pGameState != nullptr ? game->m_pGameState->getTypeId() : GameState::TypeMenus;
    if (state == GameState::TypeEditor) {
        values = {kPresenceEditor, PresenceHandler::kNoContext, -1};
        return true;
    }
    if (state == GameState::TypeReplay) {
        values = {kPresenceReplay, PresenceHandler::kNoContext, -1};
        return true;
    }
    const TrackInfo* info = presenceTrackInfo(*game);
    if (info == nullptr)
        return false;
    values = {info->presenceType, info->presenceParamType, info->contextId};
    return true;
}

// Number 1: none during a same-screen race.
bool multiplayerPresence(PresenceValues& values)
{
    const GameBase* game = GameBase::getInstance();
    // Only a loaded track of the local multiplayer type blocks the presence. With no game or no
    // track the multiplayer values are still given, and the race kind tells whether a game is
    // running.
    if (game != nullptr && game->m_pTrack != nullptr &&
        game->m_pTrack->getGameType() == Track::GameTypeLocalMultiplayer)
        return false;
    values = {kPresenceMultiplayer, kPresenceMultiplayerContext, PresenceHandler::multiplayerRaceKind()};
    return true;
}

// The fixed values of numbers 2 to 10; false for a number without a call.
bool fixedPresence(uint32_t value, PresenceValues& values)
{
    constexpr int32_t none = PresenceHandler::kNoContext;
    switch (value) {
    case 2:
        values = {6, none, -1};
        return true;
    case 3:
        values = {8, none, -1};
        return true;
    // Numbers 4, 5 and 7 share mode 0 and context 4 and differ only in the context value: 0, 1 and
    // 2. Number 6 never gets here, because handleNewPresence returns on it first.
    case 4:
        values = {0, 4, 0};
        return true;
    case 5:
        values = {0, 4, 1};
        return true;
    case 7:
        values = {0, 4, 2};
        return true;
    case 8:
        values = {10, none, -1};
        return true;
    case 9:
        values = {5, none, -1};
        return true;
    case 10:
        values = {12, none, -1};
        return true;
    default:
        return false;
    }
}

} // namespace

void PresenceHandler::handleNewPresence(uint32_t value)
{
    // Done before the switch, so it also happens for number 6, for unknown numbers and when no
    // track is found.
    if (kz::online::PresenceClient* client = kz::online::PresenceClient::getInstance())
        client->setOthersPresence(kOthersMode, kNoContext, -1);
    PresenceValues values{};
    switch (value) {
    case 0:
        if (trackPresence(values))
            setActivePresence(values);
        return;
    case 1:
        if (multiplayerPresence(values))
            setActivePresence(values);
        return;
    case 6:
        return;
    default:
        if (fixedPresence(value, values)) {
            setActivePresence(values);
            return;
        }
        KZ_LOG_AT(3, "Unhandled presence value %d\n", static_cast<int32_t>(value));
        return;
    }
}

int32_t PresenceHandler::multiplayerRaceKind()
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    // A session that has ended may still carry the started mark, so both states are tested.
    if (session == nullptr || !session->isStateSet(GameSession::StateGameStarted) ||
        session->isStateSet(GameSession::StateGameEnded))
        return kRaceKindNotRacing;
    GameSession::Settings& settings = session->getSessionSettings();
    const kz::online::TrackSettings* heat = session->getCurrentTrack();
    // Without a current heat, -1 is passed, which matches no heat mode and gives race kind 0 when
    // the option mode is 3.
    return raceKindOf(settings.getOption(GameSession::Settings::OptionMode), settings.m_type.value,
                      heat != nullptr ? heat->m_type.value : -1);
}

int32_t PresenceHandler::raceKindOf(int32_t optionMode, int32_t sessionType, int32_t heatMode)
{
    // For option modes 0 to 2 a global session gives a kind three lower than any other session:
    // mode 1 gives 1 when global and 4 otherwise. Mode 3 ignores the session type and goes by the
    // heat, so heat mode 2 gives 3. Any other value gives 0, the same number as mode 2 in a global
    // session.
    const bool global = sessionType == GameSession::TypeGlobal;
    switch (optionMode) {
    case 0:
        return global ? 2 : 5;
    case 1:
        return global ? 1 : 4;
    case 2:
        return global ? 0 : 3;
    case 3:
        switch (heatMode) {
        case 0:
            return 5;
        case 1:
            return 4;
        case 2:
            return 3;
        default:
            return 0;
        }
    default:
        return 0;
    }
}
