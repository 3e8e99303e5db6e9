// The track's share of GameBase's timed debris removal.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/tGameBase.h"

void Track::clearDebrisRemovalList()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDebrisRemovalList != nullptr)
        game->m_pDebrisRemovalList->clear();
}
