#include "Source/GameStates/tStateMusic.h"

#include "Source/tGameBase.h"
#include "kz/soundsystem/kzSoundSystem.h"

kz::String StateMusic::currentMusic()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_musicName : kz::String();
}

bool StateMusic::isMenuMusic(const kz::String& name)
{
    return name.equals(kMenuMusicFirst) || name.equals(kMenuMusic);
}

// [call site] GameBase::stopCurrentMusic: the music player stops the current music and forgets
// its name. Without the music player nothing plays.
void StateMusic::stopCurrentMusic() {}

// [call site] GameBase::playMusic (name): the music player starts the event and keeps its name
// as the current music. Without the music player nothing plays.
void StateMusic::playMusic(const char* name)
{
    (void)name;
}

// [call site] GameBase::setMusicParameter (name, value) on the current music. Without the music
// player there is no music to set.
void StateMusic::setMusicParameter(const char* name, float value)
{
    (void)name;
    (void)value;
}

void StateMusic::resetMusicIndex()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setMusicParameter("MusicIndex", 0.0f);
}

void StateMusic::resetReverb()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->resetReverb();
}
