#pragma once

#include "Source/tGameBase.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"

#include "tests/kz/swf/display/DisplayTestSupport.h"

namespace zvtest {

// Gives a game that was never initialised a main host (when it has none) and a main menu movie
// made from the script, as start-up does with "GameEntry.swf"; the game deletes both.
inline kz::FlashMovie* giveMainMenuMovie(GameBase& game, const char* script = "")
{
    if (game.m_pMenuManager == nullptr)
        game.m_pMenuManager = new kz::FlashMenuHost();
    gameswf::root* root = game.m_pMenuManager->getPlayer()->create_root(gameswf::test::make_movie({{script}}));
    game.m_pMenuMovie = new kz::FlashMovie(root, game.m_pMenuManager);
    game.m_pMenuMovie->setBackgroundOpaque(false);
    return game.m_pMenuMovie;
}

} // namespace zvtest
