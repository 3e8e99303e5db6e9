#pragma once

#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "tests/support/LogCapture.h"

namespace zvtest {

// A game object that was never initialised, made the instance for the life of this object, with
// a delayed-operation queue, a debris removal list and the track given. Its start-up job has
// run, so that prepareTick processes the main thread's rows.
struct StartedGame {
    // Without a track yet: a test that makes its track with the game's world context hands it over
    // with adopt.
    StartedGame()
    {
        game = new GameBase();
        GameBase::setInstance(game);
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        game->m_pDebrisRemovalList = new DebrisRemovalList();
        LogCapture quiet;
        game->execute();
    }
    explicit StartedGame(Track& track) : StartedGame() { adopt(track); }
    void adopt(Track& track) { game->m_pTrack = &track; }
    ~StartedGame()
    {
        // The track is the test's.
        game->m_pTrack = nullptr;
        GameBase::setInstance(nullptr);
        delete game;
    }
    StartedGame(const StartedGame&) = delete;
    StartedGame& operator=(const StartedGame&) = delete;

    DelayedOperationQueue& queue() const { return *game->m_pDelayedOperationQueue; }
    DebrisRemovalList& debris() const { return *game->m_pDebrisRemovalList; }

    GameBase* game = nullptr;
};

} // namespace zvtest
