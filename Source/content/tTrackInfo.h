#pragma once

#include "Source/content/tSkillScoreConfig.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

// The description of one built-in track.
struct TrackInfo {
    // Medal limit slots, each a (faults, milliseconds) pair.
    enum Limit { LimitSilver = 0, LimitGold = 1, LimitPlatinum = 2, LimitUltimate = 3, LimitCount = 4 };
    struct LimitPair {
        int32_t faults = 0;
        int32_t time = 0;
    };

    uint16_t id = 0;
    uint8_t leaderboardId = 0;
    uint8_t tutorialId = 0;
    uint8_t pack = 0;
    uint8_t licence = 0;
    uint16_t medalsToUnlock = 0;
    uint16_t maxReplays = 0;
    uint16_t contextId = 0;
    uint8_t presenceType = 0;
    uint8_t presenceParamType = 0;
    int32_t mode = 0;
    int32_t difficulty = -1;
    uint8_t factor = 0;
    uint8_t replaySizeMul = 1;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t eventId = 0;
    kz::String name;
    LimitPair limits[LimitCount];
    kz::DynamicArray<uint8_t> bikes;
    kz::DynamicArray<uint16_t> trackList;
    SkillScoreConfig scoreConfigs[2];

    // Whether a rider may step the restart checkpoint back and forward (the shoulder buttons):
    // on the tutorial tracks, which teach one section at a time.
    bool allowsCheckpointStepping() const { return tutorialId != 0; }
    // The two score configurations as the skill game's metadata bytes (five per configuration).
    void getSkillMetadata(uint8_t* metadata) const;
};
