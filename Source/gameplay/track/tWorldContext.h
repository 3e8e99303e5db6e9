#pragma once

#include <cstdint>
#include <memory>

class DelayedOperation;

// The program's logic clock as the world steers it: whether the calling thread is the main loop's,
// the pacing of the logic loop, its clock's resets, steps and lag, the render monitor's timing, and
// the start time of the current frame.
// The world sits below the program, so it reaches the clock only through its context. The absent
// clock stands for a world without a program (tools, headless checks): every thread is the main
// one, the clock is never behind, every frame starts now and the rest does nothing.
class LogicClock {
public:
    virtual ~LogicClock() = default;

    // The clock of a world without a program; it keeps no state.
    static LogicClock& absent();

    // The calling thread owns the main loop's clock.
    virtual bool isMainThread() const;
    // The render monitor starts its frame timing again.
    virtual void restartFrameTiming();
    // The logic clock becomes now plus the delay.
    virtual void resetLogicTime(int32_t milliseconds);
    // The logic loop's pacing (MainLoop's pacing modes).
    virtual void setPacingMode(uint32_t mode);
    // Moves the logic clock by whole ticks.
    virtual void stepLogicTime(int32_t ticks);
    // The whole ticks by which the logic clock is behind real time.
    virtual int32_t logicTicksBehind();
    // The start of the current frame, in microseconds of the engine's clock.
    virtual int64_t frameStart() const;
};

// What the world asks of the game around it: which game state runs, the switch to the play state,
// the play state's switch into and out of replay mode, and the program's logic clock. The world sits below the game states, so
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
    // The program's logic clock; the absent one without a program.
    virtual LogicClock& logicClock();
};
