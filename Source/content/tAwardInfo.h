#pragma once

#include <cstdint>

// One award: a reward on the player's platform and the condition (its filter) that earns it.
struct AwardInfo {
    enum Type : int32_t { Achievement = 0, GamerPic = 1, AvatarItem = 2, Special = 3, VelbyWin = 4, TypeUnknown = 5 };
    enum Filter : int32_t { FilterSingle = 0, FilterMedals = 1, FilterProfVar = 2, FilterTour = 3, FilterNone = 4 };

    static constexpr int32_t kMaxMedalTracks = 64;
    static constexpr int32_t kMaxMedalEvents = 27;
    static constexpr int32_t kMaxTourEvents = 95;

    // A result on one track.
    struct Single {
        uint16_t trackId = 0;
        uint8_t medalType = 0;
        uint8_t hasBike = 0;
        uint8_t hasPrimaryScore = 0;
        uint8_t hasSecondaryScore = 0;
        uint8_t bikeId = 0;
        int32_t primaryScore = 0;
        int32_t secondaryScore = 0;
        // Without a "track" child the award is never granted.
        uint8_t hasTrack = 0;
    };

    // A count of medals (or of medal points, type -1) over tracks and events, or over all tracks.
    struct Medals {
        int8_t medalType = 0;
        uint16_t medalCount = 0;
        uint8_t licence = 0;
        uint16_t trackCount = 0;
        uint16_t eventCount = 0;
        uint16_t tracks[kMaxMedalTracks] = {};
        uint16_t events[kMaxMedalEvents] = {};
    };

    // A field of a permanent profile variable.
    struct ProfVar {
        uint8_t variableId = 0;
        uint8_t subId = 0;
        // In bytes; 0 is a one-bit field.
        uint8_t size = 0;
        // 0 compares the number of set bits of the field.
        uint32_t subType = 0;
        int64_t value = 0;
    };

    // The opening of a tour's events.
    struct Tour {
        uint16_t eventCount = 0;
        uint16_t events[kMaxTourEvents] = {};
    };

    uint16_t id = 0;
    int32_t type = TypeUnknown;
    uint8_t pack = 0;
    int32_t filter = FilterNone;
    Single single;
    Medals medals;
    ProfVar profVar;
    Tour tour;
};
