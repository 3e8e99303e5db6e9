#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

class Track;

// Pausing or resuming the race between frames (row 0 for resuming and for leaving a game, row 5
// for pausing): with clear set the track's pause requests are dropped instead, and the pause mode
// stays as it is. The track must outlive the operation.
class DOTrackPause : public DelayedOperation {
public:
    DOTrackPause(Track* track, bool pause, bool clear);

    void run() override;

    Track* m_pTrack;
    uint8_t m_pause;
    uint8_t m_clear;
    // Run after the pause mode has changed, between frames: the pause menu hands the riding
    // controls to the menus' there and not in the menu's frame, where a logic tick running beside
    // it would read the keys held then (Escape, which the menus' layout binds to Back) as riding
    // buttons, and Back is the bike's restart, which would then wait behind the pause and run at
    // Resume. None by default.
    void (*m_afterPause)() = nullptr;
};
