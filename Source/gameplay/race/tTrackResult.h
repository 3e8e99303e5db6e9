#pragma once

#include <cstdint>

// The outcome of the last run on the loaded track, owned by GameBase and reset by the play state
// after every track load.
class TrackResult {
public:
    TrackResult() = default;
    virtual ~TrackResult() = default;

    // Clears the second and third flags and forgets both indices; the first and last flags stay.
    void reset();

    uint8_t m_flag0 = 0;
    uint8_t m_flag1 = 0;
    uint8_t m_flag2 = 0;
    int32_t m_index0 = -1;
    int32_t m_index1 = 0;
    uint8_t m_flag3 = 0;
};
