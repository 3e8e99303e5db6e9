#pragma once

#include <cstdint>
#include <memory>

class DelayedOperation;

// What the world asks of the game around it: which game state runs, the switch to the play state
// and the play state's switch into and out of replay mode. The world sits below the game states, so
// it reaches them only through this context, which is handed to Track at construction: the game
// object hands in its own (GameStates/tGameWorldContext.h), and everything the track makes reads it
// from the track. The absent context stands for a world without a game (tools, headless checks):
// no game state runs.
class WorldContext {
public:
    // The kinds of game state, as the game states number them; kNoGameState while none runs.
    enum GameStateKind : uint32_t {
        KindMenus = 0,
        KindPlay = 1,
        KindReplay = 2,
        KindEditor = 4,
        KindGarage = 5,
        kNoGameState = UINT32_MAX,
    };

    virtual ~WorldContext() = default;

    // The context of a world without a game; it keeps no state.
    static WorldContext& absent();

    // The kind of the current game state.
    virtual uint32_t gameStateKind() const;
    // The current play state switches into replay mode (or back); nothing while no play state runs.
    virtual void setPlayReplayMode(bool replay);
    // The operation that switches the game to a play state of the packed track (TrackReference::pack),
    // the game type and the reset flags; none without a game.
    virtual std::unique_ptr<DelayedOperation> playStateSwitch(uint32_t packedTrack, int32_t gameType,
                                                              uint32_t resetFlags);
};
