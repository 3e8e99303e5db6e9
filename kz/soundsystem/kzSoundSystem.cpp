#include "kz/soundsystem/kzSoundSystem.h"

#include "kz/system/kzServiceRegistry.h"

namespace kz::soundsystem {

SoundSystem::~SoundSystem() = default;

void SoundSystem::setReverbProperties(const ReverbProperties&) {}

void SoundSystem::getReverbProperties(ReverbProperties&) {}

void SoundSystem::getReverbPreset(const String&, ReverbProperties&) {}

int32_t SoundSystem::getEventMaxPlaybacks(const int32_t*)
{
    return 0;
}

bool SoundSystem::loadSound(uint32_t, int32_t, int32_t, int32_t, InputStream*, thread::Mutex*)
{
    return false;
}

bool SoundSystem::stopSound(uint32_t)
{
    return false;
}

bool SoundSystem::playSound(uint32_t)
{
    return false;
}

bool SoundSystem::isInitialised() const
{
    return false;
}

SoundSystem* getActiveSoundSystem()
{
    auto* sound = getService<SoundSystem>();
    return sound != nullptr && sound->isInitialised() ? sound : nullptr;
}

} // namespace kz::soundsystem
