#pragma once

#include "Source/gameplay/track/tWorldContext.h"

class GameBase;

// The world's context as the game gives it: the game object's current game state, the switch to a
// new play state, and the logic clock of the program the game runs in. The game object holds it and
// hands it to the track it makes.
class GameWorldContext : public WorldContext {
public:
    explicit GameWorldContext(GameBase& game) : m_game(game) {}

    uint32_t gameStateKind() const override;
    void setPlayReplayMode(bool replay) override;
    std::unique_ptr<DelayedOperation> playStateSwitch(uint32_t packedTrack, int32_t gameType,
                                                      uint32_t resetFlags) override;
    LogicClock& logicClock() override;

private:
    GameBase& m_game;
};
