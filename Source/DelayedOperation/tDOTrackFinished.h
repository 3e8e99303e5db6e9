#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

class Bike;

// The end of a race, carried to the main thread between frames (row 0): queued by a bike that
// finishes (kind 0, with its finish result), by the trigger system's end event (kind 0, no bike)
// and by the track's own state change (kind 1, no bike).
class DOTrackFinished : public DelayedOperation {
public:
    DOTrackFinished(int32_t finishKind, int32_t value, Bike* bike, int32_t frames);

    void run() override;

    int32_t m_finishKind;
    int32_t m_value;
    // Not counted: the bike outlives the operation.
    Bike* m_pBike;
};
