#pragma once

#include "kz/video/kzVideoEncoder.h"

#include <cstdint>
#include <memory>

namespace platform::sound {
class AudioLoopbackCapture;
}

namespace kz::thread {
class Mutex;
}

namespace kz::webm {
class FileWriter;
class Segment;
} // namespace kz::webm

namespace kz {

// Records pushed frames as VP8 video, with the system's sound as Vorbis audio, into a WebM file.
// Frames pass from the pushing thread to the encoding thread through a ring of eight slots under
// one spin lock; a frame pushed into a full ring is dropped and the newest waiting frame lasts
// until the dropped one would have ended.
class VP8VideoEncoder : public VideoEncoder {
public:
    static constexpr int32_t kRingSlots = 8;
    static constexpr const char* kApplicationName = "Zorvna_PC_1_0";

    enum State : int32_t { Closed = 0, FileOpen = 1, ImagesAllocated = 2, Encoding = 3 };

    VP8VideoEncoder();
    ~VP8VideoEncoder() override;
    VP8VideoEncoder(const VP8VideoEncoder&) = delete;
    VP8VideoEncoder& operator=(const VP8VideoEncoder&) = delete;

    bool isOpen() override;
    // 0 open with audio, 1 open without; -1 already open, -2 the file cannot be written, -3 a size
    // below 16 or odd, -4 no image, -5 no encoder configuration, -6 the encoder cannot start.
    int32_t open(const char* path, int32_t width, int32_t height, int32_t quality, float frameRate) override;
    // 0; -1 unless encoding; -2 when the ring is full (the frame is dropped); -3 for a frame of
    // another size. A null frame closes (0, or the close result - 1).
    int32_t pushFrame(VideoFrame* frame, int32_t reserved, int64_t timestamp, int32_t duration) override;
    int32_t encodePending() override;
    bool hasPendingFrames() override;
    // 0; -1 when the encoder's flush fails, -2 when it cannot be destroyed.
    int32_t close();

    int32_t getState() const { return m_state; }
    // The encoder's time base for a frame rate.
    static void timeBaseOf(float frameRate, int32_t& numerator, int32_t& denominator);
    // Microseconds in ticks of the time base numerator / denominator, to the nearest tick.
    static int64_t encoderTicks(int64_t microseconds, int32_t numerator, int32_t denominator);
    uint64_t getFramesDropped() const { return m_framesDropped; }

private:
    struct Codecs;

    int32_t failOpen(int32_t code);
    void startAudio(int32_t quality);
    void drainAudio(int64_t timestamp);
    void encodeAudio(uint32_t frames, int64_t timestamp);
    void takeVideoPackets(int64_t timestamp, int32_t duration);
    void releaseAudio();

    int32_t m_state = Closed;
    std::unique_ptr<Codecs> m_codecs;
    unsigned long m_deadline = 0;
    std::unique_ptr<platform::sound::AudioLoopbackCapture> m_audio;
    bool m_audioPrimed = false;
    uint64_t m_audioFrames = 0;
    int64_t m_endTime = 0;
    std::unique_ptr<webm::FileWriter> m_writer;
    std::unique_ptr<webm::Segment> m_segment;
    uint64_t m_framesPushed = 0;
    uint64_t m_framesEncoded = 0;
    uint64_t m_framesDropped = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    thread::Mutex* m_ringLock = nullptr;
};

} // namespace kz
