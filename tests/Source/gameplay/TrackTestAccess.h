#pragma once

#include "Source/gameplay/tTrack.h"

// Track state that only the track's own start-up and sound starts set (the game type of a race
// start, the bike sound set drawn at a load, the object-sound mute), set directly by the tests.
struct TrackTestAccess {
    static void setGameType(Track& track, Track::GameType type) { track.m_gameType = type; }
    static void setRandomSoundSet(Track& track, int32_t set) { track.m_randomSoundSet = set; }
    static void setObjectSoundsMuted(Track& track, int32_t frames) { track.m_objectSoundsMuted = frames; }
};
