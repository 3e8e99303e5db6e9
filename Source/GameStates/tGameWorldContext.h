#pragma once

#include "Source/gameplay/track/tWorldContext.h"

// The world's context as the game gives it: the game object's current game state, and the switch
// to a new play state. GameBase puts it
// in for its lifetime.
class GameWorldContext : public WorldContext {
public:
    uint32_t gameStateKind() const override;
    void setPlayReplayMode(bool replay) override;
    std::unique_ptr<DelayedOperation> playStateSwitch(uint32_t packedTrack, int32_t gameType,
                                                      uint32_t resetFlags) override;
};
