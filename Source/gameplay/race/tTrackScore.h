#pragma once

#include <cstdint>

// The player's best result on a user track, as its score file stores it, with the ghost blob of
// the run. A file without a score loads with both medals -1.
struct TrackScore {
    static constexpr uint32_t kMagic = 0xB0BAFE77u;
    static constexpr uint8_t kVersion = 2;
    static constexpr int kBlobSize = 240;

    uint64_t userId = 0;
    int32_t score0 = 0;
    int32_t score1 = 0;
    int32_t medal = 0;
    int32_t loadedMedal = 0;
    int64_t sortKey = 0;
    unsigned char blob[kBlobSize] = {};
};
