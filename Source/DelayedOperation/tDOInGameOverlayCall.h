#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

// The crash or bail-out sprite of the race, shown a few Menu passes after it was asked for.
class DOInGameOverlayCall : public DelayedOperation {
public:
    DOInGameOverlayCall(float x, float y, float depth, uint8_t spriteKind) : m_position{x, y, depth}, m_spriteKind(spriteKind)
    {
    }

    void run() override;

    float m_position[3];
    uint8_t m_spriteKind;
};
