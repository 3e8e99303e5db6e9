#pragma once

#include "Source/gameplay/tTrack.h"

// Track state that only the track's own start-up sets (the game type of a race start, the bike
// sound set drawn at a load), set directly by the tests.
struct TrackTestAccess {
    static void setGameType(Track& track, Track::GameType type) { track.m_gameType = type; }
    static void setRandomSoundSet(Track& track, int32_t set) { track.m_randomSoundSet = set; }
};
