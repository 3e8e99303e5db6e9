/*
 * Owns one OpenAL buffer name, fills it with samples and sets its loop range. A zero name marks
 * failed creation, after which upload returns false and setLoopPoints does nothing. Loop points
 * are checked against the data already in the buffer, so upload has to come first.
 */
#include "platform/sound/soundBuffer.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

namespace platform::sound {

Buffer::Buffer()
{
    ALuint id = 0;
    // OpenAL keeps an error until it is read; without this, an older one would look like a failure
    // here.
    alGetError();
    alGenBuffers(1, &id);
    if (alGetError() == AL_NO_ERROR)
        m_id = id;
}

Buffer::~Buffer()
{
    if (m_id != 0) {
        ALuint id = m_id;
        alDeleteBuffers(1, &id);
    }
}

bool Buffer::upload(int32_t channels, int32_t rate, const int16_t* samples, int32_t frames)
{
    if (m_id == 0 || (channels != 1 && channels != 2) || rate <= 0 || frames <= 0 || samples == nullptr)
        return false;
    alGetError();
    alBufferData(m_id, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples,
                 frames * channels * static_cast<ALsizei>(sizeof(int16_t)), rate);
    return alGetError() == AL_NO_ERROR;
}

void Buffer::setLoopPoints(int32_t start, int32_t end)
{
    if (m_id == 0)
        return;
    ALint frames = 0;
    ALint bits = 16;
    ALint channels = 1;
    ALint size = 0;
    alGetBufferi(m_id, AL_SIZE, &size);
    alGetBufferi(m_id, AL_BITS, &bits);
    alGetBufferi(m_id, AL_CHANNELS, &channels);
    // Bytes to frames: 4000 bytes of 16-bit stereo are 4000 / (2 * 2) = 1000 frames.
    if (bits > 0 && channels > 0)
        frames = size / (bits / 8 * channels);
    // With no data both values become 0, and the next check returns.
    if (end <= 0 || end > frames)
        end = frames;
    if (start < 0 || start >= end)
        return;
    const ALint points[2] = {start, end};
    alBufferiv(m_id, AL_LOOP_POINTS_SOFT, points);
}

} // namespace platform::sound
