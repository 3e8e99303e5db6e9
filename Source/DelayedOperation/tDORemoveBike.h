#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"

#include <cstdint>

class Bike;

// Takes a local bike out of the race between frames. The bike is looked up among the track's
// local bikes when the operation runs; one that left the track meanwhile is not touched.
class DORemoveBike : public DelayedOperation {
public:
    DORemoveBike(Bike* bike, int32_t frames);

    void run() override;

    Bike* m_pBike;
};
