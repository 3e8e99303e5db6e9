#pragma once

#include "kz/base/kzString.h"

// The music and sound steps the game states share: GameBase's music player (its current music,
// stop, play and music parameters) and the sound system's own parameters and reverb.
class StateMusic {
public:
    static constexpr const char* kMenuMusicFirst = "ZorvanKVQ/Music/MenuMainVOX";
    static constexpr const char* kMenuMusic = "ZorvanKVQ/Music/MenuMain";

    // The name of the music GameBase plays; empty when none plays or without a game.
    static kz::String currentMusic();
    // Whether the music is one of the two menu music events.
    static bool isMenuMusic(const kz::String& name);
    static void stopCurrentMusic();
    static void playMusic(const char* name);
    // A parameter of GameBase's music ("phase").
    static void setMusicParameter(const char* name, float value);
    // The sound system's "MusicIndex" back to 0; nothing while the sound system is silent.
    static void resetMusicIndex();
    // The sound system's reverb back to its defaults.
    static void resetReverb();
};
