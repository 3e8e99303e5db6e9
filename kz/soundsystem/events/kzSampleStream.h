#pragma once

#include "kz/soundsystem/events/kzEventFileReader.h"
#include "kz/soundsystem/events/kzSoundBank.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform::sound {
class Buffer;
class Voice;
} // namespace platform::sound

namespace kz::soundsystem {

// One streamed sample playing on one voice: the entry's data read through the file callbacks a
// few buffers ahead of the voice, decoded (16-bit PCM or Ogg Vorbis) and queued, wrapping to the
// loop start while it loops. Only a few buffers of decoded frames are held at any time.
class SampleStream {
public:
    static constexpr int32_t kBufferFrames = 4096;
    static constexpr int32_t kBuffers = 3;

    SampleStream(const EventFileReader& files, std::string file, const SoundBankEntry& entry);
    ~SampleStream();
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    // Opens the file and the decoder at `frame`; false when either fails.
    bool open(int64_t frame);
    // Frames of the whole sample (after open).
    int64_t getFrames() const { return m_frames; }
    void setLooping(bool loop) { m_loop.store(loop); }

    // Takes back the buffers the voice has played, fills and queues the free ones, and restarts a
    // voice that ran dry while data remains. `paused` keeps a paused voice paused.
    void refill(platform::sound::Voice& voice, bool paused);
    // True once every frame has been decoded and played (a loop never ends).
    bool hasEnded() const { return m_ended.load(); }
    // The sample frame the voice is at, for carrying on without a voice.
    int64_t getPlayedFrame(const platform::sound::Voice& voice) const;

private:
    struct Decoder;

    bool seekFrame(int64_t frame);
    int32_t readFrames(int16_t* out, int32_t frames);
    int32_t decode(int16_t* out, int32_t frames);

    const EventFileReader& m_files;
    std::string m_fileName;
    SoundBankEntry m_entry;
    EventFileReader::OpenFile m_file;
    std::unique_ptr<Decoder> m_decoder;
    int64_t m_frames = 0;
    int64_t m_frame = 0;
    // Where each queued buffer starts in the sample and how many frames it holds.
    std::deque<std::pair<int64_t, int32_t>> m_queued;
    std::vector<std::unique_ptr<platform::sound::Buffer>> m_buffers;
    std::vector<platform::sound::Buffer*> m_free;
    std::vector<int16_t> m_scratch;
    std::atomic<bool> m_loop{false};
    std::atomic<bool> m_exhausted{false};
    std::atomic<bool> m_ended{false};

    friend struct SampleStreamAccess;
};

} // namespace kz::soundsystem
