#pragma once

#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/base/kzSingleton.h"

namespace kz::online {
class User;
}

// Races of up to four players on one machine and one screen, one controller each. The players
// join a local game session as local users, so that the session's states, the menus and the race
// flow of network play apply; what is particular to one screen (the kill line, the shared
// respawns, no logic time offset at the round's start, removed bikes put back between rounds)
// the common processor switches on by the local session type. There is no matchmaking.
class LocalMPGameProcessor : public MPGameProcessor, public kz::Singleton<LocalMPGameProcessor> {
public:
    // timers: where the status queue's timer runs (null: the System's).
    explicit LocalMPGameProcessor(kz::system::TimerManager* timers = nullptr);

    // Makes this the current processor and hosts the local session with bail-out on, the game
    // settings then asked for. False (logged) when no session could be hosted.
    bool createRace();
    // On to the game settings when enough players have joined; false (logged) otherwise.
    bool startRace();
    // A controller's user joins, or leaves, the followed session; false without one.
    bool addLocalUser(kz::online::User* user);
    bool removeLocalUser(kz::online::User* user);
    // Back to the local game room: the session and its users stay.
    void resetToLobby() override;

protected:
    // The active player's profile is signed in to the online subsystem when it is not yet.
    virtual void signInActivePlayer();
};
