#pragma once

#include <cstdint>

// Told by the input recorder about the playback of a recorded run.
class IPlaybackListener {
public:
    virtual ~IPlaybackListener() = default;
    virtual void onPlaybackStarted() = 0;
    // The recorded input is exhausted.
    virtual void onPlaybackFinished() = 0;
    // Once per tick of playback, with that tick's decoded input.
    virtual void onPlaybackInput(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) = 0;
};
