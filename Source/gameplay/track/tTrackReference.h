#pragma once

#include <cstdint>

// Which track a game plays: a player's own track or a built-in one, by its 16-bit id. The play
// state and the track load take it packed into one 32-bit value: the user-track flag in the low
// byte, the id in the high 16 bits (bits 8 to 15 stay clear).
struct TrackReference {
    uint8_t m_userTrack = 0;
    uint16_t m_trackId = 0;

    uint32_t pack() const { return (static_cast<uint32_t>(m_trackId) << 16) | m_userTrack; }
};
