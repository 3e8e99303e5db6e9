/*
 * Forwards the menu thread's tick to GameBase except in the menus state.
 */
#include "Source/GameStates/tGameState.h"

#include "Source/tGameBase.h"

void GameState::tickMenu()
{
    if (m_typeId == TypeMenus)
        return;
    if (GameBase* game = GameBase::getInstance())
        game->tickProcessorMenu();
}
