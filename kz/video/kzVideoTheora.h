#pragma once

#include "kz/base/kzRef.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/video/kzVideoDecoder.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace kz {
class InputStream;
} // namespace kz

namespace kz::graphics {
class Texture;
class TextureManager;
} // namespace kz::graphics

namespace kz {

// What a movie is made with beyond its stream.
struct VideoSettings {
    // Milliseconds; the engine clock unless a test gives its own.
    using Clock = std::function<uint64_t()>;
    // The registered texture manager when null; without one the movie has no textures.
    graphics::TextureManager* m_textures = nullptr;
    Clock m_clock;
    // How long destruction waits for the decoding thread; a thread still inside a read then is
    // left to end alone and frees what it reads itself.
    uint32_t m_stopDeadlineMs = thread::ThreadLife::kDefaultDeadlineMs;
};

// An Ogg movie of one Theora and/or one Vorbis stream. A thread of its own ("VIDEOTHEORA") decodes
// video into three rotating sets of Y, U and V textures and audio into 16-bit stereo handed to the
// sound service's PCM stream in 64 KiB blocks. The thread decodes ahead until a frame and an audio
// block are ready, starts the clock, then keeps at most one frame beyond the elapsed time; it
// sleeps until update, play, rewind or destruction give it work.
//
// Everything the thread reads lives in its own object (Decoding). Destruction stops the thread;
// one that has not ended by the deadline (stuck in a read of its stream) is handed that object and
// frees it when it ends, so nothing is freed under it.
class VideoTheora : public VideoDecoder::Video {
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

    // Set s (0-2), plane 0 (Y), 1 (U) or 2 (V); null without a texture manager.
    graphics::Texture* getTexture(int32_t set, int32_t plane) const;
    int32_t getDisplaySet() const { return m_displaySet; }
    int32_t getWriteSet() const { return m_writeSet; }
    bool hasVideo() const;
    bool hasAudio() const;
    int32_t getAudioChannels() const;
    int32_t getAudioRate() const;
    bool isPlaying() const { return m_playing.load(); }
    bool isTimingStarted() const;
    float getElapsed() const;
    // Frames decoded since construction, across rewinds.
    int64_t getDecodedFrames() const;
    // The frame number (from the movie's start) of the picture uploadFrame copies; -1 before any.
    int64_t getCurrentFrame() const;
    int32_t getRewindCount() const;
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
    class Decoding;

    VideoTheora(Decoding* decoding, const Settings& settings);
    void createTextures();
    void releaseTextures();
    void stopAudioStream();

    Decoding* m_decoding;
    uint32_t m_stopDeadlineMs;
    graphics::TextureManager* m_textureManager;
    Ref<graphics::Texture> m_textures[9];
    int32_t m_writeSet = 0;
    int32_t m_displaySet = 2;

    std::atomic<bool> m_playing{false};
    // Main side only: the PCM stream and the restart it was made for.
    bool m_audioStreamCreated = false;
    uint32_t m_streamRestart = 0;
    uint32_t m_streamHandle = 0;

    thread::ThreadRef m_thread;
};

} // namespace kz
