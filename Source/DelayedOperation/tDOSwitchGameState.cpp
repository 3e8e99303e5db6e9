/*
 * Owns a new game state until the run passes it to the game; without a game it stays here for the
 * destructor.
 */
#include "Source/DelayedOperation/tDOSwitchGameState.h"

#include "Source/GameStates/tGameState.h"
#include "Source/tGameBase.h"

DOSwitchGameState::DOSwitchGameState(GameState* state) : m_pState(state)
{
    m_framesToWait = 0;
}

DOSwitchGameState::~DOSwitchGameState()
{
    delete m_pState;
}

void DOSwitchGameState::run()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    GameState* state = m_pState;
    // Cleared before the call, so the destructor cannot delete a state already handed over.
    m_pState = nullptr;
    game->switchState(state);
}
