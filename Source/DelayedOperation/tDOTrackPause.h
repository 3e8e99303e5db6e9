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
};
