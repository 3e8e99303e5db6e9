#pragma once

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/video/kzVideoDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {
class AsyncInputStream;
class InputStream;
class MemoryStream;
} // namespace kz

namespace kz::graphics {
class Texture;
class TextureManager;
} // namespace kz::graphics

namespace kz::thread {
class Mutex;
}

namespace kz {

// What a movie is made with beyond its stream.
struct VideoSettings {
    // Milliseconds; the engine clock unless a test gives its own.
    using Clock = std::function<uint64_t()>;
    // The registered texture manager when null; without one the movie has no textures.
    graphics::TextureManager* m_textures = nullptr;
    Clock m_clock;
};

// An Ogg movie of one Theora and/or one Vorbis stream. A thread of its own ("VIDEOTHEORA") decodes
// video into three rotating sets of Y, U and V textures and audio into 16-bit stereo handed to the
// sound service's PCM stream in 64 KiB blocks. The thread decodes ahead until a frame and an audio
// block are ready, starts the clock, then keeps at most one frame beyond the elapsed time; it
// sleeps until update, play, rewind or destruction give it work.
class VideoTheora : public VideoDecoder::Video, public thread::Runnable {
public:
    using Clock = VideoSettings::Clock;
    using Settings = VideoSettings;

    static constexpr int32_t kReadBytes = 0x4000;
    static constexpr int32_t kReadAheadBlocks = 16;
    static constexpr int32_t kAudioBlockBytes = 0x10000;
    static constexpr int32_t kStreamSamples = 4096;
    // Pictures larger than this on a side are refused.
    static constexpr uint32_t kMaxSide = 4096;
    // A movie without video decodes its audio this far ahead of the elapsed time.
    static constexpr double kAudioLeadSeconds = 1.0;

    // Reads the headers of the stream (which it owns from then on, whatever the answer) and starts
    // the decoding thread. Null for a stream without a playable Theora or Vorbis stream, a corrupt
    // header or a data packet before its stream's three headers.
    static VideoTheora* create(InputStream* stream, const Settings& settings = Settings());
    ~VideoTheora() override;

    void play() override;
    void pause() override;
    void rewind() override;
    void update(float step) override;
    void uploadFrame() override;

    int32_t run() override;

    // Set s (0-2), plane 0 (Y), 1 (U) or 2 (V); null without a texture manager.
    graphics::Texture* getTexture(int32_t set, int32_t plane) const;
    int32_t getDisplaySet() const { return m_displaySet; }
    int32_t getWriteSet() const { return m_writeSet; }
    bool hasVideo() const { return m_theoraHeaders != 0; }
    bool hasAudio() const { return m_vorbisHeaders != 0; }
    int32_t getAudioChannels() const;
    int32_t getAudioRate() const;
    bool isPlaying() const { return m_playing.load(); }
    bool isTimingStarted() const;
    float getElapsed() const;
    // Frames decoded since construction, across rewinds.
    int64_t getDecodedFrames() const { return m_decodedFrames.load(); }
    // The frame number (from the movie's start) of the picture uploadFrame copies; -1 before any.
    int64_t getCurrentFrame() const { return m_currentFrame.load(); }
    int32_t getRewindCount() const { return m_rewinds.load(); }
    // Audio handed over and not yet read by the sound service's stream.
    int32_t getQueuedAudioBytes() const;
    bool hasAudioStream() const { return m_audioStreamCreated; }
    // The PCM stream's handle: the hash of "vorbis" and the movie's address.
    uint32_t getStreamHandle() const { return m_streamHandle; }
    // Blocks until the decoding thread has done all the work asked of it so far (tests and tools);
    // false when that took longer than the time given.
    bool waitUntilIdle(uint32_t milliseconds);

private:
    struct Codec;

    VideoTheora(InputStream* stream, const Settings& settings);
    bool open();
    bool readHeaders();
    bool readMoreHeaders();
    int32_t readIntoSync();
    void queuePages();
    void createTextures();
    void releaseTextures();
    double now() const;
    void wake();

    // One decode step: false when it is caught up and waits for more time.
    bool decodeStep();
    void decodeAudio();
    void decodeVideo();
    void handAudioOver();
    void rewindHere();
    bool hasWork();

    Settings m_settings;
    std::unique_ptr<Codec> m_codec;
    graphics::Texture* m_textures[9] = {};
    int32_t m_writeSet = 0;
    int32_t m_displaySet = 2;
    int32_t m_width = 0;
    int32_t m_height = 0;

    int32_t m_theoraHeaders = 0;
    int32_t m_vorbisHeaders = 0;
    // Decoding thread only.
    bool m_frameReady = false;
    int64_t m_granule = -1;
    double m_nextFrameTime = 0.0;
    int32_t m_pcmHeld = 0;
    bool m_audioFull = false;
    std::vector<int16_t> m_pcm;
    int64_t m_audioSamplePosition = 0;
    // Counted here rather than from the stream's granule positions, which a damaged file can set.
    int64_t m_audioFramesDecoded = 0;
    bool m_producedSinceRewind = false;
    bool m_exhausted = false;
    std::atomic<int64_t> m_decodedFrames{0};
    std::atomic<int64_t> m_currentFrame{-1};
    std::atomic<int32_t> m_rewinds{0};

    InputStream* m_file = nullptr;
    std::unique_ptr<AsyncInputStream> m_readAhead;

    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_rewindRequested{false};
    // The clock shared by both sides: start time, elapsed time, whether timing started, and how
    // many times the movie went back to its start (the main side recreates its stream after each).
    mutable std::mutex m_timeLock;
    double m_startTime = 0.0;
    float m_elapsed = 0.0f;
    bool m_timingStarted = false;
    uint32_t m_restarts = 0;

    // Main side only: the PCM stream and the restart it was made for.
    bool m_audioStreamCreated = false;
    uint32_t m_streamRestart = 0;
    uint32_t m_streamHandle = 0;

    // Guards the decoder's picture between decoding and uploadFrame.
    std::mutex m_pictureLock;
    // Guards the PCM queue between this thread and the sound service's stream.
    thread::Mutex* m_pcmLock = nullptr;
    std::unique_ptr<MemoryStream> m_pcmQueue;

    thread::ThreadLife m_life;
    thread::ThreadRef m_thread;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCondition;
    uint64_t m_wakeSerial = 0;
    int64_t m_idleSerial = -1;
};

} // namespace kz
