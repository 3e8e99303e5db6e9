#pragma once

#include <cstdint>

// One tick of a player's input as the bike reads it. Throttle 0..224 in steps of 32, brake 0..192
// in steps of 64, both sticks -96..96 in steps of 32.
struct BikeControls {
    // Button bits the bike reads.
    static constexpr uint32_t ButtonRestart = 0x0020;
    static constexpr uint32_t ButtonCheckpointBack = 0x0100;
    static constexpr uint32_t ButtonCheckpointForward = 0x0200;
    static constexpr uint32_t ButtonRespawn = 0x2000;
    static constexpr uint32_t ButtonBailOut = 0x8000;

    int32_t controller = 0;
    uint32_t held = 0;
    uint32_t pressed = 0;
    uint8_t throttle = 0;
    uint8_t brake = 0;
    int32_t leanX = 0;
    int32_t leanY = 0;
    int32_t lookX = 0;
    int32_t lookY = 0;
};
