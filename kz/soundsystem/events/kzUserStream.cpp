/*
 * Feeds a voice from a program's read callback through a small set of reused buffers. Starting
 * resets the voice and marks every buffer free; each refill takes back the played buffers, fills
 * the free ones from the callback and queues them again. Filling converts the callback's frames to
 * 16-bit mono or stereo and counts the position, which wraps at the nominal length. The record
 * must pass isPlayable before a stream is built from it, since the buffer sizes come straight from
 * its fields.
 */
#include "kz/soundsystem/events/kzUserStream.h"

#include "kz/base/kzByteReader.h"
#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundVoice.h"

#include <algorithm>

namespace kz::soundsystem {

namespace {

// Bounds that keep one pull's buffer reasonable whatever a caller asks.
constexpr int32_t kMaxChannels = 8;
// With 8 channels of 16 bits, this limit keeps the byte buffer to 16 MiB.
constexpr uint32_t kMaxDecodeFrames = 1u << 20;

int32_t sampleBytes(int32_t format) { return format == SoundFormatPcm8 ? 1 : 2; }

} // namespace

bool UserStream::isPlayable(const UserSoundInfo& info)
{
    return info.m_pcmRead != nullptr && info.m_channels >= 1 && info.m_channels <= kMaxChannels &&
           (info.m_format == SoundFormatPcm8 || info.m_format == SoundFormatPcm16) && info.m_defaultFrequency > 0 &&
           info.m_decodeBufferSize > 0 && info.m_decodeBufferSize <= kMaxDecodeFrames;
}

UserStream::UserStream(const UserSoundInfo& info) : m_info(info)
{
    m_outChannels = std::min(m_info.m_channels, 2);
    m_frameBytes = static_cast<uint32_t>(m_info.m_channels * sampleBytes(m_info.m_format));
    // For 1024 frames of 4-channel 16-bit sound, m_bytes holds 8192 bytes and m_samples 2048
    // values, as only two channels are kept.
    m_bytes.resize(static_cast<size_t>(m_info.m_decodeBufferSize) * m_frameBytes);
    m_samples.resize(static_cast<size_t>(m_info.m_decodeBufferSize) * m_outChannels);
    for (int32_t i = 0; i < kBuffers; ++i)
        m_buffers.push_back(std::make_unique<platform::sound::Buffer>());
}

UserStream::~UserStream() = default;

void UserStream::fill(platform::sound::Buffer& buffer)
{
    // What the reader leaves unwritten is silence.
    std::fill(m_bytes.begin(), m_bytes.end(), static_cast<uint8_t>(0));
    m_info.m_pcmRead(m_info.m_userData, m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    ByteReader in(m_bytes.data(), static_cast<int>(m_bytes.size()));
    int16_t* out = m_samples.data();
    for (uint32_t frame = 0; frame < m_info.m_decodeBufferSize; ++frame) {
        for (int32_t channel = 0; channel < m_info.m_channels; ++channel) {
            // Every channel is read, even one that is dropped, to keep the reader on frame
            // boundaries. Widening maps 127 to 32512 and -128 to -32768.
            const int16_t sample = m_info.m_format == SoundFormatPcm8 ? static_cast<int16_t>(in.i8() * 256)
                                                                      : in.i16();
            if (channel < m_outChannels)
                *out++ = sample;
        }
    }
    buffer.upload(m_outChannels, m_info.m_defaultFrequency, m_samples.data(), static_cast<int32_t>(m_info.m_decodeBufferSize));
    m_position += m_info.m_decodeBufferSize;
    // With 1024 frames a pull and a length of 2048, every second fill wraps to 0 and tells the
    // program so. A length of 0 never wraps.
    if (m_info.m_length > 0 && m_position >= m_info.m_length) {
        m_position %= m_info.m_length;
        if (m_info.m_pcmSetPosition != nullptr)
            m_info.m_pcmSetPosition(m_info.m_userData, 0);
    }
}

void UserStream::start(platform::sound::Voice& voice, bool paused)
{
    voice.reset();
    m_position = 0;
    m_free.clear();
    for (const auto& buffer : m_buffers)
        m_free.push_back(buffer.get());
    refill(voice, paused);
}

void UserStream::refill(platform::sound::Voice& voice, bool paused)
{
    uint32_t ids[kBuffers];
    const int32_t processed = voice.unqueueProcessed(ids, kBuffers);
    for (int32_t i = 0; i < processed; ++i)
        for (const auto& buffer : m_buffers)
            if (buffer->getId() == ids[i])
                m_free.push_back(buffer.get());
    // Which buffer is taken first does not matter: each is filled just before it is queued, so the
    // sound stays in order.
    while (!m_free.empty()) {
        platform::sound::Buffer* buffer = m_free.back();
        m_free.pop_back();
        fill(*buffer);
        voice.queue(*buffer);
    }
    if (!paused && voice.getState() != platform::sound::Voice::State::Playing)
        voice.play();
}

} // namespace kz::soundsystem
