/*
 * Drives one OpenAL source, which the voice owns and deletes. Playback state is kept in the
 * source, so getters ask the library each time. A voice plays either one buffer given by setBuffer
 * or a stream fed by queue, and reset detaches both kinds so that it can change use. The source's
 * context must still be current when the voice is destroyed.
 */
#include "platform/sound/soundVoice.h"

#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundReverbSlot.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>

namespace platform::sound {

Voice::~Voice()
{
    ALuint id = m_id;
    alSourceStop(id);
    alSourcei(id, AL_BUFFER, 0);
    alDeleteSources(1, &id);
}

void Voice::reset()
{
    // Stopping comes first, since OpenAL refuses to change the buffer of a playing or paused
    // source. Buffer 0 also empties a queue.
    alSourceStop(m_id);
    alSourcei(m_id, AL_BUFFER, 0);
    alSourcei(m_id, AL_LOOPING, AL_FALSE);
    alSourcef(m_id, AL_GAIN, 1.0f);
    alSourcef(m_id, AL_PITCH, 1.0f);
    setPositional(false);
    setReverbSend(nullptr);
}

void Voice::setBuffer(const Buffer& buffer, bool loop)
{
    alSourceStop(m_id);
    alSourcei(m_id, AL_BUFFER, static_cast<ALint>(buffer.getId()));
    alSourcei(m_id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void Voice::setLooping(bool loop) { alSourcei(m_id, AL_LOOPING, loop ? AL_TRUE : AL_FALSE); }

void Voice::queue(const Buffer& buffer)
{
    ALuint id = buffer.getId();
    alSourceQueueBuffers(m_id, 1, &id);
}

int32_t Voice::unqueueProcessed(uint32_t* ids, int32_t capacity)
{
    ALint processed = 0;
    alGetSourcei(m_id, AL_BUFFERS_PROCESSED, &processed);
    // Never more than `ids` has room for: with 5 played and a capacity of 3, the other 2 wait for
    // the next call.
    processed = std::min<ALint>(processed, capacity);
    if (processed <= 0)
        return 0;
    alSourceUnqueueBuffers(m_id, processed, ids);
    return processed;
}

int32_t Voice::getQueuedCount() const
{
    // Includes played buffers until they are unqueued.
    ALint queued = 0;
    alGetSourcei(m_id, AL_BUFFERS_QUEUED, &queued);
    return queued;
}

void Voice::play() { alSourcePlay(m_id); }

void Voice::pause() { alSourcePause(m_id); }

void Voice::stop() { alSourceStop(m_id); }

Voice::State Voice::getState() const
{
    ALint state = AL_INITIAL;
    alGetSourcei(m_id, AL_SOURCE_STATE, &state);
    switch (state) {
    case AL_PLAYING: return State::Playing;
    case AL_PAUSED: return State::Paused;
    case AL_STOPPED: return State::Stopped;
    // A source that has never played; a voice reset after playing reports Stopped.
    default: return State::Idle;
    }
}

int32_t Voice::getSampleOffset() const
{
    ALint offset = 0;
    alGetSourcei(m_id, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

void Voice::setSampleOffset(int32_t frame) { alSourcei(m_id, AL_SAMPLE_OFFSET, std::max(frame, 0)); }

void Voice::setGain(float gain) { alSourcef(m_id, AL_GAIN, std::max(gain, 0.0f)); }

void Voice::setPitch(float pitch) { alSourcef(m_id, AL_PITCH, std::max(pitch, 0.0001f)); }

void Voice::setPositional(bool positional)
{
    alSourcei(m_id, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
    // Relative to the listener, the origin is the listener's own place; a position left from 3D
    // use would pan the sound.
    if (!positional)
        alSource3f(m_id, AL_POSITION, 0.0f, 0.0f, 0.0f);
}

void Voice::setPosition(const float position[3])
{
    // Mirrors z for OpenAL's right-handed space: (1, 2, 3) becomes (1, 2, -3). setVelocity must
    // match, or Doppler would run backwards in depth.
    alSource3f(m_id, AL_POSITION, position[0], position[1], -position[2]);
}

void Voice::setVelocity(const float velocity[3])
{
    alSource3f(m_id, AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
}

void Voice::setDistances(float minimum, float maximum)
{
    minimum = std::max(minimum, 0.001f);
    alSourcef(m_id, AL_REFERENCE_DISTANCE, minimum);
    // The maximum is never below the minimum: 5 and 2 give 5 and 5.
    alSourcef(m_id, AL_MAX_DISTANCE, std::max(maximum, minimum));
}

void Voice::setReverbSend(const ReverbSlot* slot)
{
    // The source remembers the slot's id, not the ReverbSlot, so this must be called again
    // whenever the slot turns active or silent.
    const ALint target = slot != nullptr && slot->isActive() ? static_cast<ALint>(slot->getId()) : AL_EFFECTSLOT_NULL;
    alSource3i(m_id, AL_AUXILIARY_SEND_FILTER, target, 0, AL_FILTER_NULL);
}

} // namespace platform::sound
