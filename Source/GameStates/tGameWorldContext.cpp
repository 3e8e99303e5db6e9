/*
 * Answers the world's questions about game states and builds new play states for it. The current
 * state is read from the game object on each call and not kept here, so a switch of state shows at
 * once.
 */
#include "Source/GameStates/tGameWorldContext.h"

#include "Source/DelayedOperation/tDOSwitchGameState.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/tGameBase.h"

namespace {

// The world numbers the game states as they number themselves.
constexpr bool sameKind(WorldContext::GameStateKind kind, GameState::TypeId type)
{
    return static_cast<uint32_t>(kind) == static_cast<uint32_t>(type);
}

} // namespace

// gameStateKind returns the state's own number unconverted, so renumbering one side alone must
// stop the build here.
static_assert(sameKind(WorldContext::KindMenus, GameState::TypeMenus) && sameKind(WorldContext::KindPlay, GameState::TypePlay) &&
              sameKind(WorldContext::KindReplay, GameState::TypeReplay) &&
              sameKind(WorldContext::KindEditor, GameState::TypeEditor) &&
              sameKind(WorldContext::KindGarage, GameState::TypeGarage));

uint32_t GameWorldContext::gameStateKind() const
{
    return m_game.m_pGameState != nullptr ? m_game.m_pGameState->getTypeId() : kNoGameState;
}

void GameWorldContext::setPlayReplayMode(bool replay)
{
    // With another state current, or none, the cast gives null and nothing changes.
    if (auto* play = dynamic_cast<GameStatePlay*>(m_game.m_pGameState))
        play->setReplayMode(replay);
}

std::unique_ptr<DelayedOperation> GameWorldContext::playStateSwitch(uint32_t packedTrack, int32_t gameType,
                                                                    uint32_t resetFlags)
{
    // Only builds the state and its switch operation; init is not called here, and the caller owns
    // the result.
    return std::make_unique<DOSwitchGameState>(new GameStatePlay(packedTrack, gameType, resetFlags));
}

LogicClock& GameWorldContext::logicClock()
{
    return m_game.logicClock();
}
