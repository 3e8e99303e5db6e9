/*
 * Owns the voices in m_voices and lends them out through m_free, a stack of plain pointers to
 * those not in use.
 */
#include "platform/sound/soundVoicePool.h"

#include "platform/sound/soundVoice.h"

#include <AL/al.h>

namespace platform::sound {

VoicePool::~VoicePool() { destroy(); }

int32_t VoicePool::create(int32_t count)
{
    destroy();
    for (int32_t i = 0; i < count; ++i) {
        ALuint id = 0;
        alGetError();
        alGenSources(1, &id);
        // The library has run out of sources; the voices made so far are kept.
        if (alGetError() != AL_NO_ERROR)
            break;
        m_voices.push_back(std::make_unique<Voice>(id));
        m_free.push_back(m_voices.back().get());
    }
    return getSize();
}

void VoicePool::destroy()
{
    m_free.clear();
    m_voices.clear();
}

Voice* VoicePool::acquire()
{
    if (m_free.empty())
        return nullptr;
    Voice* voice = m_free.back();
    m_free.pop_back();
    voice->reset();
    return voice;
}

void VoicePool::release(Voice* voice)
{
    if (voice == nullptr)
        return;
    // Detaches the sound's buffers at once, not at the next acquire.
    voice->reset();
    m_free.push_back(voice);
}

} // namespace platform::sound
