#pragma once

#include <cstdint>

// What the sharing back end and the menus know about a user track, as its metadata file stores
// it: ids, ratings, tags, medal limits and the description. The running id belongs to the
// user-track store and is never stored.
struct TrackMetadata {
    static constexpr uint32_t kMagic = 0xDA7ABABEu;
    static constexpr uint8_t kVersion = 7;
    static constexpr int kTagCount = 4;
    static constexpr int kMedalCount = 5;

    uint64_t creatorId = 0;
    int32_t tags[kTagCount] = {};
    int32_t myRating = 0;
    // UTC, in 100-nanosecond units since 1601-01-01.
    uint64_t createdDate = 0;
    // Bit i set: bike i is allowed.
    uint8_t allowedBikes = 0;
    uint64_t leaderboardId = 0;
    uint64_t extraId = 0;
    uint8_t worldId = 0;
    uint64_t onlineId = 0;
    // 0..4, 255 when the back end gave none.
    uint8_t difficulty = 0;
    uint8_t type = 0;
    uint32_t savedTime = 0;
    uint32_t downloads = 0;
    uint32_t ratingCount = 0;
    uint32_t rating = 0;
    int8_t statusFlag = 0;
    int8_t banned = 0;
    uint64_t scoreFormats = 0;
    // Per medal the primary and the secondary score.
    int32_t medalLimits[kMedalCount][2] = {};
    char description[256] = {};
    int8_t multiController = 0;
    int32_t runningId = 0;
};
