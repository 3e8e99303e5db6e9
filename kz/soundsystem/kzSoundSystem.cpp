/*
 * Gives the sound service its fallback answers for the operations a derived service does not
 * override, and keeps the list of mixes. defineMix stores level sets and setMix selects one by
 * name; both then call applyMixLevel for the categories concerned. That hook receives only a
 * category name, so the level has to be read back through getMixLevel, and the mix state must be
 * up to date before the hook runs.
 */
#include "kz/soundsystem/kzSoundSystem.h"

#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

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

const SoundSystem::Mix* SoundSystem::findMix(const std::string& name) const
{
    for (const Mix& mix : m_mixes)
        if (mix.m_name == name)
            return &mix;
    return nullptr;
}

bool SoundSystem::defineMix(const char* name, const std::vector<MixLevel>& levels)
{
    if (name == nullptr || name[0] == '\0' || std::string(name) == kDefaultMix)
        return false;
    Mix defined{name, levels};
    for (MixLevel& level : defined.m_levels)
        level.m_level = std::clamp(level.m_level, 0.0f, 1.0f);
    const bool current = m_mix == name;
    std::vector<MixLevel> before;
    auto existing = std::find_if(m_mixes.begin(), m_mixes.end(), [&](const Mix& mix) { return mix.m_name == name; });
    if (existing != m_mixes.end()) {
        before = existing->m_levels;
        *existing = std::move(defined);
    } else {
        m_mixes.push_back(std::move(defined));
    }
    if (current && isInitialised()) {
        // The new levels are already stored, so a category that only the old definition had now
        // reads 1. With Music 0.5 replaced by Voice 0.3, Music returns to 1 and Voice goes to 0.3.
        for (const MixLevel& level : before)
            applyMixLevel(level.m_category.c_str());
        for (const MixLevel& level : findMix(name)->m_levels)
            applyMixLevel(level.m_category.c_str());
    }
    return true;
}

bool SoundSystem::setMix(const char* name)
{
    if (name == nullptr || !isInitialised())
        return false;
    const Mix* next = findMix(name);
    if (next == nullptr && std::string(name) != kDefaultMix)
        return false;
    // Looked up before m_mix changes; null for the default mix, because defineMix refuses that
    // name.
    const Mix* left = findMix(m_mix);
    m_mix = name;
    if (left != nullptr)
        for (const MixLevel& level : left->m_levels)
            applyMixLevel(level.m_category.c_str());
    if (next != nullptr)
        for (const MixLevel& level : next->m_levels)
            applyMixLevel(level.m_category.c_str());
    return true;
}

float SoundSystem::getMixLevel(const char* category) const
{
    const Mix* mix = category != nullptr ? findMix(m_mix) : nullptr;
    if (mix == nullptr)
        return 1.0f;
    // The first match wins when a mix lists a category twice.
    for (const MixLevel& level : mix->m_levels)
        if (level.m_category == category)
            return level.m_level;
    return 1.0f;
}

SoundSystem* getActiveSoundSystem()
{
    auto* sound = getService<SoundSystem>();
    return sound != nullptr && sound->isInitialised() ? sound : nullptr;
}

} // namespace kz::soundsystem
