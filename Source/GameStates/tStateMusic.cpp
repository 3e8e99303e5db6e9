/*
 * Routes the states' music calls to their two targets: playback and named music parameters go to
 * GameBase, the music index and the reverb straight to the sound system. When the target is absent
 * the calls do nothing.
 */
#include "Source/GameStates/tStateMusic.h"

#include "Source/tGameBase.h"
#include "kz/soundsystem/kzSoundSystem.h"

kz::String StateMusic::currentMusic()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->getMusicName() : kz::String();
}

bool StateMusic::isMenuMusic(const kz::String& name)
{
    // An empty name matches neither piece, so silence counts as no menu music and decideMusic can
    // start some.
    return name.equals(kMenuMusicFirst) || name.equals(kMenuMusic);
}

void StateMusic::stopCurrentMusic()
{
    if (GameBase* game = GameBase::getInstance())
        game->stopMusic();
}

void StateMusic::playMusic(const char* name)
{
    if (GameBase* game = GameBase::getInstance())
        game->playMusic(name);
}

void StateMusic::setMusicParameter(const char* name, float value)
{
    if (GameBase* game = GameBase::getInstance())
        game->setMusicParameter(name, value);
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
