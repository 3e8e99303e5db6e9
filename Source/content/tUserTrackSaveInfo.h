#pragma once

#include "Source/gameplay/trackfile/tTrackMetadata.h"

#include <cstdint>

// What a caller fills before it starts a track save; the save clears it on every way out. The
// thumbnail and replay bytes stay the caller's.
struct UserTrackSaveInfo {
    // Kept as the container's creation time when the metadata names a creator.
    uint32_t creationTime = 0;
    const void* thumbnail = nullptr;
    uint32_t thumbnailLength = 0;
    const void* replay = nullptr;
    uint32_t replayLength = 0;
    TrackMetadata metadata;

    void clear() { *this = UserTrackSaveInfo(); }
};
