#pragma once

#include <cstdint>

// The score layout of one value of a skill-game track, in the byte order that the skill game's
// metadata takes.
struct SkillScoreConfig {
    static constexpr int kTypeCount = 4;
    static constexpr int kFormatCount = 3;
    static constexpr int kLabelCount = 77;
    static const char* const kTypeNames[kTypeCount];
    static const char* const kFormatNames[kFormatCount];
    static const char* const kLabelNames[kLabelCount];

    uint8_t type = 0;
    uint8_t format = 0;
    uint8_t label = 0;
    uint8_t ascending = 0;
    uint8_t hidden = 0;
};
