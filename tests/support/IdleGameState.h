#pragma once

#include "Source/GameStates/tGameState.h"

#include <cstdint>

namespace zvtest {

// A game state of the given type that does nothing; tests override the calls they watch.
class IdleGameState : public GameState {
public:
    explicit IdleGameState(uint32_t type) : GameState(type) {}
    bool init() override { return true; }
    void uninit() override {}
    void prepareTick(bool) override {}
    void tickLogic() override {}
    void tickParticles() override {}
    void tickCuller() override {}
    void tickRender() override {}
};

} // namespace zvtest
