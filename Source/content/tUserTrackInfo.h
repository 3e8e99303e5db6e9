#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class InputStream;
namespace file {
class FileDevice;
}
} // namespace kz

// One of the player's tracks: what its container's system file name says, and the container.
// A cached entry is a track received from a multiplayer host and held only in memory: it has no
// container but the stream of its bytes, which the multiplayer game session owns.
struct UserTrackInfo {
    // The key by which the rest of the game names the track until the next enumeration or clear.
    uint16_t runningId = 0;
    uint8_t type = 0;
    uint8_t difficulty = 0;
    uint8_t world = 0;
    uint8_t cached = 0;
    uint64_t onlineId = 0;
    uint64_t creatorId = 0;
    uint32_t creationTime = 0;
    // Owned by the manager's list; null for a cached entry.
    kz::file::FileDevice* container = nullptr;
    // A cached entry's bytes; never owned by the manager.
    kz::InputStream* stream = nullptr;

    // The container's display name; empty for a cached entry.
    kz::String getDisplayName() const;
};
