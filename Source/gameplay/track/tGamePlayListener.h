#pragma once

#include "kz/base/kzVector3.h"

#include <cstdint>

// Told by the track about resets and crashes during play.
class IGamePlayListener {
public:
    virtual ~IGamePlayListener() = default;
    virtual void onTrackReset(uint32_t resetFlags, bool flag) = 0;
    // A rider who had bailed out crashed.
    virtual void onBailoutCrash() = 0;
    // Any other rider crashed, with the position of the rider's head; listeners that do not care
    // where implement onCrashNoPosition only.
    virtual void onCrash(const kz::Vector3<float>& position)
    {
        (void)position;
        onCrashNoPosition();
    }
    virtual void onCrashNoPosition() = 0;
    virtual void onRaceEvent(int32_t value) = 0;
};
