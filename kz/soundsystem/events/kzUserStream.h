#pragma once

#include "kz/soundsystem/events/kzEventTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::sound {
class Buffer;
class Voice;
} // namespace platform::sound

namespace kz::soundsystem {

// A user-created stream: the program's read callback fills a few buffers ahead of the voice that
// plays it, converted to 16-bit mono or stereo (8-bit samples widened; of more than two channels
// the first two are heard).
class UserStream {
public:
    static constexpr int32_t kBuffers = 3;

    explicit UserStream(const UserSoundInfo& info);
    ~UserStream();
    UserStream(const UserStream&) = delete;
    UserStream& operator=(const UserStream&) = delete;

    // False for a record no voice can play (no read callback, channels, format, rate or sizes out
    // of range).
    static bool isPlayable(const UserSoundInfo& info);
    void* getUserData() const { return m_info.m_userData; }
    const UserSoundInfo& getInfo() const { return m_info; }

    // A new play from the stream's start on `voice`: fills every buffer and starts it.
    void start(platform::sound::Voice& voice, bool paused);
    // Takes back the buffers the voice has played and pulls the reader into them; restarts a voice
    // that ran dry.
    void refill(platform::sound::Voice& voice, bool paused);

private:
    void fill(platform::sound::Buffer& buffer);

    UserSoundInfo m_info;
    int32_t m_outChannels = 0;
    uint32_t m_frameBytes = 0;
    // Frames pulled since the last wrap of the nominal length.
    uint32_t m_position = 0;
    std::vector<std::unique_ptr<platform::sound::Buffer>> m_buffers;
    std::vector<platform::sound::Buffer*> m_free;
    std::vector<uint8_t> m_bytes;
    std::vector<int16_t> m_samples;
};

} // namespace kz::soundsystem
