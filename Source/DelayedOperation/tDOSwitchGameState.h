#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

class GameState;

// Makes a new game state current between frames (row 0). The operation owns the state until its
// run hands it to GameBase::switchState; a state that never got handed over is deleted with it.
class DOSwitchGameState : public DelayedOperation {
public:
    explicit DOSwitchGameState(GameState* state);
    ~DOSwitchGameState() override;

    void run() override;

    GameState* m_pState;
};
