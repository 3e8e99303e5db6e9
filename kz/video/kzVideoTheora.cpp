/*
 * Plays an Ogg movie with Theora video, Vorbis audio or both. A Decoding object on its own thread
 * pulls pages from a read-ahead stream, decodes as far as the elapsed time allows and writes
 * samples into a queue that the sound service reads. VideoTheora is the main side: update moves
 * the elapsed time on and wakes the thread, and uploadFrame copies the decoder's current picture
 * into textures. Separate locks guard the time, the picture and the queue. open and createTextures
 * have to finish before the thread starts, because open works on the codec without a lock.
 */
#include "kz/video/kzVideoTheora.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzTime.h"
#include "kz/file/kzAsyncInputStream.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzRunnable.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kz {

namespace {

// One byte per texel.
constexpr uint32_t kPlaneFormat = code(kz::graphics::PixelFormat::Alpha8);
constexpr int32_t kPlaneStorage = 1;
constexpr uint32_t kPlaneFlags = 1024;
constexpr int32_t kStereoLayout = 4;
// The queue holds interleaved 16-bit stereo whatever the file has, so one frame of sound is 4
// bytes.
constexpr int32_t kOutChannels = 2;

int16_t toSample(float value)
{
    // Limits come before the cast, as converting a float outside the range of int16_t is
    // undefined. 0.5 gives 16383 (cut, not rounded), 1.5 gives 32767 and -1.5 gives -32768.
    const float scaled = value * 32767.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    // NaN from a damaged packet is silence.
    return scaled == scaled ? static_cast<int16_t>(scaled) : 0;
}

} // namespace

// The Ogg, Theora and Vorbis states; only the decoding thread touches them after open.
struct VideoTheora::Codec {
    ogg_sync_state m_sync;
    ogg_page m_page;
    ogg_packet m_packet;
    ogg_stream_state m_theoraStream;
    ogg_stream_state m_vorbisStream;
    th_info m_theoraInfo;
    th_comment m_theoraComment;
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_decoder = nullptr;
    vorbis_info m_vorbisInfo;
    vorbis_comment m_vorbisComment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    // The two streams and the synthesis state are set up only if the file has them; these flags
    // keep the destructor from clearing memory that was never initialised.
    bool m_hasTheoraStream = false;
    bool m_hasVorbisStream = false;
    bool m_hasSynthesis = false;

    Codec()
    {
        ogg_sync_init(&m_sync);
        th_info_init(&m_theoraInfo);
        th_comment_init(&m_theoraComment);
        vorbis_info_init(&m_vorbisInfo);
        vorbis_comment_init(&m_vorbisComment);
    }
    ~Codec()
    {
        // The block and the synthesis state refer to the Vorbis info, so they are cleared before
        // it.
        if (m_hasSynthesis) {
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
        }
        vorbis_comment_clear(&m_vorbisComment);
        vorbis_info_clear(&m_vorbisInfo);
        if (m_decoder != nullptr)
            th_decode_free(m_decoder);
        // Null after a finished open, which libtheora accepts; a header phase that broke off
        // leaves the setup to be freed here.
        th_setup_free(m_setup);
        th_comment_clear(&m_theoraComment);
        th_info_clear(&m_theoraInfo);
        if (m_hasTheoraStream)
            ogg_stream_clear(&m_theoraStream);
        if (m_hasVorbisStream)
            ogg_stream_clear(&m_vorbisStream);
        ogg_sync_clear(&m_sync);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
};

// What the decoding thread reads: the stream, the codec, the clock shared with the main side, the
// PCM queue and the thread's own life. Owned by the movie; a thread left running past the stop
// deadline is handed it and deletes it when its run ends.
class VideoTheora::Decoding : public thread::Runnable {
public:
    Decoding(InputStream* stream, Clock clock) : m_clock(std::move(clock)), m_codec(std::make_unique<Codec>()), m_file(stream) {}
    // The order matters: the read-ahead reads from m_file and has to be gone before the file is
    // deleted. Left to the automatic destruction of members, it would outlive the file.
    ~Decoding() override
    {
        m_codec.reset();
        m_pcmQueue.reset();
        delete m_pcmLock;
        m_readAhead.reset();
        delete m_file;
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    bool open();
    int32_t run() override;
    void wake();
    bool waitUntilIdle(uint32_t milliseconds);
    double now() const;
    int32_t getAudioRate() const { return m_vorbisHeaders != 0 ? static_cast<int32_t>(m_codec->m_vorbisInfo.rate) : 0; }
    // The owner (m_ownerGone, after a stop that did not end the thread) or the thread (m_runEnded,
    // at the end of its run) is done with this object: whichever of the two comes last deletes it.
    void letGo(bool& side);

    Clock m_clock;
    std::unique_ptr<Codec> m_codec;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_theoraHeaders = 0;
    int32_t m_vorbisHeaders = 0;
    std::atomic<int64_t> m_decodedFrames{0};
    // The frame number of the decoder's picture, -1 until there is one. uploadFrame copies nothing
    // while it is negative, and a rewind leaves it alone, so the last picture stays up until a new
    // one is decoded.
    std::atomic<int64_t> m_currentFrame{-1};
    std::atomic<int32_t> m_rewinds{0};
    // Set by the main side and taken by decodeStep, so that the codec is rewound on the decoding
    // thread alone.
    std::atomic<bool> m_rewindRequested{false};

    // The clock shared by both sides: start time, elapsed time, whether timing started, and how
    // many times the movie went back to its start (the main side recreates its stream after each).
    mutable std::mutex m_timeLock;
    double m_startTime = 0.0;
    float m_elapsed = 0.0f;
    bool m_timingStarted = false;
    // update compares this with the count it saw when it made its sound stream; a difference means
    // the queue was emptied under that stream.
    uint32_t m_restarts = 0;

    // Guards the decoder's picture between decoding and uploadFrame.
    std::mutex m_pictureLock;
    // Guards the PCM queue between this thread and the sound service's stream.
    thread::Mutex* m_pcmLock = nullptr;
    std::unique_ptr<MemoryStream> m_pcmQueue;

    thread::ThreadLife m_life;
    // Which of the owner and the thread is done with this object; under the hand-over lock.
    std::mutex m_handOverLock;
    bool m_ownerGone = false;
    bool m_runEnded = false;

private:
    bool readHeaders();
    bool readMoreHeaders();
    int32_t readIntoSync();
    void queuePages();
    // One decode step: false when it is caught up and waits for more time.
    bool decodeStep();
    void decodeAudio();
    void decodeVideo();
    void handAudioOver();
    void rewindHere();

    // Decoding thread only.
    bool m_frameReady = false;
    int64_t m_granule = -1;
    double m_nextFrameTime = 0.0;
    // Bytes, while m_pcm holds 16-bit samples: the next free sample is at half this value.
    int32_t m_pcmHeld = 0;
    bool m_audioFull = false;
    std::vector<int16_t> m_pcm;
    int64_t m_audioSamplePosition = 0;
    // Counted here rather than from the stream's granule positions, which a damaged file can set.
    int64_t m_audioFramesDecoded = 0;
    // Tells a movie that ended from one that yields nothing, which would otherwise rewind for
    // ever.
    bool m_producedSinceRewind = false;
    bool m_exhausted = false;

    InputStream* m_file = nullptr;
    std::unique_ptr<AsyncInputStream> m_readAhead;

    std::mutex m_wakeLock;
    std::condition_variable m_wakeCondition;
    // m_wakeSerial counts the calls of wake, and m_idleSerial is the count the thread had seen
    // before the last pass that ran out of work. Together they tell whether a given wake has been
    // dealt with.
    uint64_t m_wakeSerial = 0;
    int64_t m_idleSerial = -1;
};

// Takes over the stream from the moment it is not null: on each failure below, the Decoding
// object, or the video that owns it, is deleted and the stream with it.
VideoTheora* VideoTheora::create(InputStream* stream, const Settings& settings)
{
    if (stream == nullptr)
        return nullptr;
    Clock clock = settings.m_clock ? settings.m_clock : Clock([] { return kz::time::getMilliseconds(); });
    auto* decoding = new Decoding(stream, std::move(clock));
    if (!decoding->open()) {
        delete decoding;
        return nullptr;
    }
    auto* video = new VideoTheora(decoding, settings);
    video->createTextures();
    decoding->m_life.clearStop();
    video->m_thread = thread::startOwnedThread(decoding, String("VIDEOTHEORA"));
    if (!video->m_thread) {
        KZ_LOG_ERROR("The movie's decoding thread did not start\n");
        delete video;
        return nullptr;
    }
    return video;
}

VideoTheora::VideoTheora(Decoding* decoding, const Settings& settings)
    : m_decoding(decoding), m_stopDeadlineMs(settings.m_stopDeadlineMs), m_textureManager(settings.m_textures)
{
    if (m_textureManager == nullptr)
        m_textureManager = getService<graphics::TextureManager>();
    char name[48];
    // The object's address gives each living movie a sound name of its own. Six letters and at
    // most 20 digits fit the buffer.
    std::snprintf(name, sizeof(name), "vorbis%" PRIuPTR, reinterpret_cast<uintptr_t>(this));
    m_streamHandle = HashKey(name, true).getHash();
}

VideoTheora::~VideoTheora()
{
    m_playing = false;
    // The sound service's stream reads the PCM queue: it goes first, whoever frees the queue.
    stopAudioStream();
    releaseTextures();
    Decoding* decoding = m_decoding;
    // stop wakes the thread and waits up to the deadline. If the thread is still running then,
    // deleting the object would pull the codec from under it, so letGo leaves the deletion to
    // whichever side finishes last. The lambda holds the Decoding pointer and not this, which is
    // about to end.
    if (m_thread && !decoding->m_life.stop(m_thread, [decoding] { decoding->wake(); }, m_stopDeadlineMs))
        decoding->letGo(decoding->m_ownerGone);
    else
        delete decoding;
    m_thread.reset();
}

void VideoTheora::stopAudioStream()
{
    if (!m_audioStreamCreated)
        return;
    // Without an active sound system there is no stream to stop, and only the flag is cleared.
    if (soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem())
        sound->stopSound(m_streamHandle);
    m_audioStreamCreated = false;
}

void VideoTheora::Decoding::letGo(bool& side)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_handOverLock);
        side = true;
        last = m_ownerGone && m_runEnded;
    }
    // Deletes only after the guard's scope has ended, as the lock is a member of the object.
    // Nobody may touch the object after letGo unless the other side is still to come.
    if (last)
        delete this;
}

double VideoTheora::Decoding::now() const { return static_cast<double>(m_clock()) / 1000.0; }

// Moves up to kReadBytes from the read-ahead into the Ogg page finder. The end of the file, a
// failed read and a failed allocation all give 0, so callers treat each of them as the end.
int32_t VideoTheora::Decoding::readIntoSync()
{
    char* buffer = ogg_sync_buffer(&m_codec->m_sync, kReadBytes);
    if (buffer == nullptr)
        return 0;
    const int got = m_readAhead->read(buffer, kReadBytes);
    ogg_sync_wrote(&m_codec->m_sync, got > 0 ? got : 0);
    return got > 0 ? got : 0;
}

// Sorts the complete pages into the two streams. An unfinished page stays in the sync state until
// the next read completes it.
void VideoTheora::Decoding::queuePages()
{
    Codec& c = *m_codec;
    while (ogg_sync_pageout(&c.m_sync, &c.m_page) > 0) {
        // Each stream takes only the pages of its own serial number.
        if (m_theoraHeaders != 0)
            ogg_stream_pagein(&c.m_theoraStream, &c.m_page);
        if (m_vorbisHeaders != 0)
            ogg_stream_pagein(&c.m_vorbisStream, &c.m_page);
    }
}

// Finds the streams by their opening pages, which Ogg puts ahead of all other pages. Each opening
// packet is offered to Theora and then to Vorbis; the first stream of each kind is kept, and
// others are ignored.
bool VideoTheora::Decoding::readHeaders()
{
    Codec& c = *m_codec;
    bool detecting = true;
    while (detecting && readIntoSync() > 0) {
        while (ogg_sync_pageout(&c.m_sync, &c.m_page) > 0) {
            if (!ogg_page_bos(&c.m_page)) {
                // The page that ends the search already belongs to a stream and may carry its
                // second header, so it is passed on and not lost.
                if (m_theoraHeaders != 0)
                    ogg_stream_pagein(&c.m_theoraStream, &c.m_page);
                if (m_vorbisHeaders != 0)
                    ogg_stream_pagein(&c.m_vorbisStream, &c.m_page);
                detecting = false;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&c.m_page));
            ogg_stream_pagein(&test, &c.m_page);
            if (ogg_stream_packetout(&test, &c.m_packet) != 1) {
                ogg_stream_clear(&test);
                continue;
            }
            if (m_theoraHeaders == 0 && th_decode_headerin(&c.m_theoraInfo, &c.m_theoraComment, &c.m_setup, &c.m_packet) > 0) {
                // The plain copy moves the buffers of the test stream into the codec, so the test
                // stream is not cleared here. Only the branches that keep nothing clear it.
                c.m_theoraStream = test;
                c.m_hasTheoraStream = true;
                m_theoraHeaders = 1;
            } else if (m_vorbisHeaders == 0 && vorbis_synthesis_headerin(&c.m_vorbisInfo, &c.m_vorbisComment, &c.m_packet) == 0) {
                c.m_vorbisStream = test;
                c.m_hasVorbisStream = true;
                m_vorbisHeaders = 1;
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
    if (m_theoraHeaders == 0 && m_vorbisHeaders == 0) {
        KZ_LOG_WARNING("Movie without a Theora or Vorbis stream\n");
        return false;
    }
    return readMoreHeaders();
}

// Both formats start with three header packets. The loop takes the packets that are queued, then a
// page already in memory, and reads from the file only when there is none. It stops right after
// the last header, so the data packets behind it stay queued for decoding.
bool VideoTheora::Decoding::readMoreHeaders()
{
    Codec& c = *m_codec;
    while ((m_theoraHeaders != 0 && m_theoraHeaders < 3) || (m_vorbisHeaders != 0 && m_vorbisHeaders < 3)) {
        while (m_theoraHeaders != 0 && m_theoraHeaders < 3) {
            const int got = ogg_stream_packetout(&c.m_theoraStream, &c.m_packet);
            if (got == 0)
                break;
            // A hole, a corrupt header or a data packet before the third header.
            if (got < 0 || th_decode_headerin(&c.m_theoraInfo, &c.m_theoraComment, &c.m_setup, &c.m_packet) <= 0) {
                KZ_LOG_WARNING("Movie's video header %d is damaged or missing\n", m_theoraHeaders + 1);
                return false;
            }
            ++m_theoraHeaders;
        }
        while (m_vorbisHeaders != 0 && m_vorbisHeaders < 3) {
            const int got = ogg_stream_packetout(&c.m_vorbisStream, &c.m_packet);
            if (got == 0)
                break;
            if (got < 0 || vorbis_synthesis_headerin(&c.m_vorbisInfo, &c.m_vorbisComment, &c.m_packet) != 0) {
                KZ_LOG_WARNING("Movie's audio header %d is damaged or missing\n", m_vorbisHeaders + 1);
                return false;
            }
            ++m_vorbisHeaders;
        }
        const bool done = (m_theoraHeaders == 0 || m_theoraHeaders == 3) && (m_vorbisHeaders == 0 || m_vorbisHeaders == 3);
        if (done)
            break;
        if (ogg_sync_pageout(&c.m_sync, &c.m_page) > 0) {
            // The page goes to both streams; libogg refuses one with a foreign serial number.
            if (m_theoraHeaders != 0)
                ogg_stream_pagein(&c.m_theoraStream, &c.m_page);
            if (m_vorbisHeaders != 0)
                ogg_stream_pagein(&c.m_vorbisStream, &c.m_page);
        } else if (readIntoSync() == 0) {
            KZ_LOG_WARNING("Movie ends inside its headers\n");
            return false;
        }
    }
    return true;
}

bool VideoTheora::Decoding::open()
{
    m_pcmLock = thread::Mutex::create(thread::Mutex::TypeRecursive);
    m_file->setReadPosition(0);
    // From here on reads go through the read-ahead and not through m_file directly.
    m_readAhead = std::make_unique<AsyncInputStream>(m_file, kReadAheadBlocks, kReadBytes);
    if (!readHeaders())
        return false;
    Codec& c = *m_codec;
    if (m_theoraHeaders != 0) {
        const th_info& info = c.m_theoraInfo;
        // Theora pads its frame to multiples of 16, so the frame may exceed the picture limit by
        // up to 16: a picture 1080 high sits in a frame of 1088. A zero in the frame rate would
        // later be a divisor.
        if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > kMaxSide || info.pic_height > kMaxSide ||
            info.frame_width > kMaxSide + 16 || info.frame_height > kMaxSide + 16 || info.fps_numerator == 0 ||
            info.fps_denominator == 0) {
            KZ_LOG_WARNING("Movie picture %ux%u at %u/%u frames a second is not played\n", info.pic_width, info.pic_height,
                           info.fps_numerator, info.fps_denominator);
            return false;
        }
        c.m_decoder = th_decode_alloc(&c.m_theoraInfo, c.m_setup);
        if (c.m_decoder == nullptr)
            return false;
        m_width = static_cast<int32_t>(info.pic_width);
        m_height = static_cast<int32_t>(info.pic_height);
    }
    // The setup data is needed only to create the decoder. The pointer is cleared because the
    // destructor frees it again.
    th_setup_free(c.m_setup);
    c.m_setup = nullptr;
    m_pcm.assign(kAudioBlockBytes, 0);
    if (m_vorbisHeaders != 0) {
        if (vorbis_synthesis_init(&c.m_dsp, &c.m_vorbisInfo) != 0)
            return false;
        vorbis_block_init(&c.m_dsp, &c.m_block);
        c.m_hasSynthesis = true;
    }
    // Pages read along with the headers are still in the sync state. decodeStep sorts pages only
    // after a read that brought data, so in a file read whole by now they would never reach the
    // streams.
    queuePages();
    m_pcmQueue = std::make_unique<MemoryStream>();
    m_startTime = now();
    return true;
}

// Makes three sets of three planes, Y, Cb and Cr, with plane p of set s at index 3 * s + p. A
// 640x360 picture gets one 640x360 and two 320x180 textures in each set.
void VideoTheora::createTextures()
{
    graphics::TextureManager* manager = m_textureManager;
    if (manager == nullptr)
        return;
    // A movie without video still gives the host three textures to draw: black ones.
    const int32_t pictureWidth = m_decoding->m_width > 0 ? m_decoding->m_width : 2;
    const int32_t pictureHeight = m_decoding->m_height > 0 ? m_decoding->m_height : 2;
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t plane = i % 3;
        const int32_t width = plane == 0 ? pictureWidth : pictureWidth / 2;
        const int32_t height = plane == 0 ? pictureHeight : pictureHeight / 2;
        m_textures[i] = Ref<graphics::Texture>::adopt(
            manager->createTexture(width, height, kPlaneFormat, kPlaneStorage, kPlaneFlags));
        graphics::Texture* texture = m_textures[i].get();
        if (texture == nullptr)
            continue;
        texture->waitForData(true);
        graphics::TextureData* data = texture->getData();
        if (data == nullptr)
            continue;
        uint32_t pitch = 0;
        uint8_t* pixels = data->lockLevel(0, &pitch, 0);
        // Luma 0 with chroma near the middle of its range shows as black; zero chroma would show
        // as green.
        if (pixels != nullptr)
            std::memset(pixels, plane == 0 ? 0 : 127, static_cast<size_t>(pitch) * texture->getHeight());
        data->unlockLevel(0);
    }
}

void VideoTheora::releaseTextures()
{
    for (Ref<graphics::Texture>& texture : m_textures)
        texture.reset();
}

graphics::Texture* VideoTheora::getTexture(int32_t set, int32_t plane) const
{
    // Indices outside the three sets and three planes give null and never reach the array.
    if (set < 0 || set > 2 || plane < 0 || plane > 2)
        return nullptr;
    return m_textures[3 * set + plane].get();
}

// The header counts do not change after open, which is over before the thread starts, so the main
// side reads them without a lock.
bool VideoTheora::hasVideo() const { return m_decoding->m_theoraHeaders != 0; }

bool VideoTheora::hasAudio() const { return m_decoding->m_vorbisHeaders != 0; }

int32_t VideoTheora::getAudioChannels() const { return hasAudio() ? m_decoding->m_codec->m_vorbisInfo.channels : 0; }

int32_t VideoTheora::getAudioRate() const { return m_decoding->getAudioRate(); }

int64_t VideoTheora::getDecodedFrames() const { return m_decoding->m_decodedFrames.load(); }

int64_t VideoTheora::getCurrentFrame() const { return m_decoding->m_currentFrame.load(); }

int32_t VideoTheora::getRewindCount() const { return m_decoding->m_rewinds.load(); }

int32_t VideoTheora::getQueuedAudioBytes() const
{
    thread::LockGuard lock(m_decoding->m_pcmLock);
    return m_decoding->m_pcmQueue->getRemaining();
}

bool VideoTheora::isTimingStarted() const
{
    std::lock_guard<std::mutex> lock(m_decoding->m_timeLock);
    return m_decoding->m_timingStarted;
}

float VideoTheora::getElapsed() const
{
    std::lock_guard<std::mutex> lock(m_decoding->m_timeLock);
    return m_decoding->m_elapsed;
}

bool VideoTheora::waitUntilIdle(uint32_t milliseconds) { return m_decoding->waitUntilIdle(milliseconds); }

void VideoTheora::Decoding::wake()
{
    {
        // Counted under the lock, so a wake that comes while the thread is still decoding is seen
        // when it is about to sleep.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        ++m_wakeSerial;
    }
    m_wakeCondition.notify_all();
}

bool VideoTheora::Decoding::waitUntilIdle(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // Waits until a pass that began after the latest wake has run out of work. An earlier idle
    // moment does not count, as it may not have seen what the wake was for. False means the time
    // ran out.
    const auto target = static_cast<int64_t>(m_wakeSerial);
    return m_wakeCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_idleSerial >= target; });
}

void VideoTheora::play()
{
    // Only the change from paused to playing wakes the thread; a second play does nothing.
    if (!m_playing.exchange(true))
        m_decoding->wake();
}

// While this is false, update leaves the elapsed time where it is. The decoding thread paces
// itself by that time, so it soon runs out of work and sleeps.
void VideoTheora::pause() { m_playing = false; }

void VideoTheora::rewind()
{
    // The sound stream stops at once, while the rewind itself waits for the decoding thread.
    // update makes a new stream when timing runs.
    stopAudioStream();
    m_decoding->m_rewindRequested = true;
    m_decoding->wake();
}

void VideoTheora::update(float)
{
    if (m_playing) {
        bool timing = false;
        uint32_t restarts = 0;
        {
            Decoding& d = *m_decoding;
            // The timing flag and the restart count are read under one lock, so they belong to the
            // same run of the movie. The sound service is called after the lock is released.
            std::lock_guard<std::mutex> lock(d.m_timeLock);
            if (d.m_timingStarted)
                d.m_elapsed = static_cast<float>(d.now() - d.m_startTime);
            timing = d.m_timingStarted;
            restarts = d.m_restarts;
        }
        soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem();
        // The movie went back to its start since its stream was made: the stream's data is gone.
        if (m_audioStreamCreated && m_streamRestart != restarts) {
            if (sound != nullptr)
                sound->stopSound(m_streamHandle);
            m_audioStreamCreated = false;
        }
        // The stream waits for timing, which starts only when a first block of sound is ready, so
        // it does not begin on an empty queue.
        if (timing && !m_audioStreamCreated && hasAudio()) {
            if (sound != nullptr && sound->loadSound(m_streamHandle, kStereoLayout, getAudioRate(), kStreamSamples,
                                                     m_decoding->m_pcmQueue.get(), m_decoding->m_pcmLock))
                sound->playSound(m_streamHandle);
            // Set even when the sound could not be loaded or there is no sound system, so update
            // does not try again on every frame; the next restart gives another chance.
            m_audioStreamCreated = true;
            m_streamRestart = restarts;
        }
    }
    // Done while paused as well, so that the first picture and pending rewinds do not wait for
    // play.
    m_decoding->wake();
}

void VideoTheora::uploadFrame()
{
    Codec& c = *m_decoding->m_codec;
    if (c.m_decoder != nullptr) {
        // The planes from th_decode_ycbcr_out point into the decoder's own memory, so the lock is
        // held until the copy is finished; decoding the next packet would change the pixels
        // meanwhile.
        std::lock_guard<std::mutex> lock(m_decoding->m_pictureLock);
        th_ycbcr_buffer planes;
        if (m_decoding->m_currentFrame.load() >= 0 && th_decode_ycbcr_out(c.m_decoder, planes) == 0) {
            const th_info& info = c.m_theoraInfo;
            for (int32_t i = 0; i < 3; ++i) {
                graphics::Texture* texture = m_textures[3 * m_writeSet + i].get();
                graphics::TextureData* data = texture != nullptr ? texture->getData() : nullptr;
                if (data == nullptr)
                    continue;
                const bool chroma = i != 0;
                // The visible picture starts at an offset inside the padded frame, and chroma
                // offsets shrink with the chroma planes. For an offset of 8, 4 the chroma starts
                // at 4, 2 in 4:2:0, at 4, 4 in 4:2:2 and at 8, 4 in 4:4:4.
                const int32_t x0 = static_cast<int32_t>(chroma && info.pixel_fmt != TH_PF_444 ? info.pic_x / 2 : info.pic_x);
                const int32_t y0 = static_cast<int32_t>(chroma && info.pixel_fmt == TH_PF_420 ? info.pic_y / 2 : info.pic_y);
                uint32_t pitch = 0;
                uint8_t* pixels = data->lockLevel(0, &pitch, 0);
                if (pixels != nullptr) {
                    // Clipped to the texture as well as to what the plane holds past the offset,
                    // so neither side is overrun. A negative result copies nothing.
                    const int32_t rows = std::min(texture->getHeight(), planes[i].height - y0);
                    const int32_t bytes = std::min({texture->getWidth(), planes[i].width - x0, static_cast<int32_t>(pitch)});
                    for (int32_t row = 0; row < rows && bytes > 0; ++row)
                        std::memcpy(pixels + static_cast<size_t>(row) * pitch,
                                    planes[i].data + static_cast<ptrdiff_t>(row + y0) * planes[i].stride + x0, static_cast<size_t>(bytes));
                }
                data->unlockLevel(0);
            }
        }
    }
    // The set just written becomes the one to draw, and writing moves on 0, 1, 2, 0. A set is
    // therefore written again only after two other uploads, which leaves time for drawing that
    // still uses it.
    m_displaySet = m_writeSet;
    m_writeSet = (m_writeSet + 1) % 3;
}

int32_t VideoTheora::Decoding::run()
{
    while (!m_life.isStopRequested()) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_wakeLock);
            // Read before the step, not after it. If a wake raises the count from 5 to 6 during
            // the step, the thread records itself idle for 5, finds 6 at the wait and goes round
            // again at once, so the wake is not lost.
            seen = m_wakeSerial;
        }
        if (decodeStep())
            continue;
        std::unique_lock<std::mutex> lock(m_wakeLock);
        m_idleSerial = static_cast<int64_t>(seen);
        // Wakes those in waitUntilIdle, who share this condition with the thread.
        m_wakeCondition.notify_all();
        m_wakeCondition.wait(lock, [&] { return m_wakeSerial != seen || m_life.isStopRequested(); });
    }
    // Deletes this object when the owner gave up waiting and left it to the thread.
    letGo(m_runEnded);
    return 0;
}

// Fills one block of output: decoded samples are taken first, and a new packet is decoded only
// when none are left. It ends when the block is full or the queued packets run out.
void VideoTheora::Decoding::decodeAudio()
{
    Codec& c = *m_codec;
    while (m_vorbisHeaders != 0 && !m_audioFull) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&c.m_dsp, &pcm);
        if (ready > 0) {
            // Frames that still fit: 96 free bytes make 24. The block counts as full only when met
            // exactly, so kAudioBlockBytes has to be a multiple of 4; otherwise this would reach 0
            // with the block not full and the loop would not end.
            const int32_t fit = (kAudioBlockBytes - m_pcmHeld) / 2 / kOutChannels;
            const int32_t used = std::min(ready, fit);
            const int32_t channels = c.m_vorbisInfo.channels;
            int16_t* out = m_pcm.data() + m_pcmHeld / 2;
            // Mono is heard on both sides; of more channels, the first two.
            for (int32_t i = 0; i < used; ++i)
                for (int32_t channel = 0; channel < kOutChannels; ++channel)
                    *out++ = toSample(pcm[std::min(channel, channels - 1)][i]);
            // Only the frames used are given back; the rest stay in libvorbis for the next block.
            vorbis_synthesis_read(&c.m_dsp, used);
            m_pcmHeld += used * kOutChannels * 2;
            if (m_pcmHeld == kAudioBlockBytes)
                m_audioFull = true;
            m_audioSamplePosition = c.m_dsp.granulepos >= 0 ? c.m_dsp.granulepos - ready + used : m_audioSamplePosition + used;
            m_audioFramesDecoded += used;
            continue;
        }
        const int got = ogg_stream_packetout(&c.m_vorbisStream, &c.m_packet);
        if (got == 0)
            break;
        // Holes and packets that do not decode are passed over, among them the headers that come
        // again after a rewind.
        if (got > 0 && vorbis_synthesis(&c.m_block, &c.m_packet) == 0)
            vorbis_synthesis_blockin(&c.m_dsp, &c.m_block);
    }
}

// Decodes packets until one gives a picture or the queue is empty. Damaged packets are skipped
// without counting as a frame.
void VideoTheora::Decoding::decodeVideo()
{
    Codec& c = *m_codec;
    while (m_theoraHeaders != 0 && !m_frameReady) {
        const int got = ogg_stream_packetout(&c.m_theoraStream, &c.m_packet);
        if (got == 0)
            break;
        if (got < 0)
            continue;
        ogg_int64_t granule = -1;
        int result = 0;
        {
            // Covers the decoder and the frame number together, so uploadFrame never sees a
            // picture half replaced.
            std::lock_guard<std::mutex> lock(m_pictureLock);
            if (c.m_packet.granulepos >= 0)
                th_decode_ctl(c.m_decoder, TH_DECCTL_SET_GRANPOS, &c.m_packet.granulepos, sizeof(c.m_packet.granulepos));
            result = th_decode_packetin(c.m_decoder, &c.m_packet, &granule);
            // A duplicate frame leaves the picture as it was but still takes up its time, so it
            // counts like any other.
            if (result == 0 || result == TH_DUPFRAME)
                m_currentFrame = th_granule_frame(c.m_decoder, granule);
        }
        if (result != 0 && result != TH_DUPFRAME)
            continue;
        const double time = th_granule_time(c.m_decoder, granule);
        const double duration = static_cast<double>(c.m_theoraInfo.fps_denominator) / c.m_theoraInfo.fps_numerator;
        m_nextFrameTime = std::isfinite(time) ? time : m_nextFrameTime + duration;
        m_granule = granule;
        ++m_decodedFrames;
        m_frameReady = true;
        m_producedSinceRewind = true;
    }
}

void VideoTheora::Decoding::handAudioOver()
{
    // A partly filled block stays here until it is full or the file ends.
    if (!m_audioFull)
        return;
    {
        thread::LockGuard lock(m_pcmLock);
        m_pcmQueue->write(m_pcm.data(), m_pcmHeld);
    }
    m_pcmHeld = 0;
    m_audioFull = false;
}

// Brings every part back to the start, on the decoding thread only. The three locks are taken one
// after another and never two at once. Resetting the Ogg streams drops their packets but keeps
// their serial numbers, so the pages read again still find their stream.
void VideoTheora::Decoding::rewindHere()
{
    Codec& c = *m_codec;
    m_readAhead->setReadPosition(0);
    ogg_sync_reset(&c.m_sync);
    // The headers come again and are skipped as packets that do not decode.
    if (m_theoraHeaders != 0)
        ogg_stream_reset(&c.m_theoraStream);
    if (m_vorbisHeaders != 0)
        ogg_stream_reset(&c.m_vorbisStream);
    {
        thread::LockGuard lock(m_pcmLock);
        m_pcmQueue->reset();
    }
    m_audioFull = false;
    m_frameReady = false;
    m_pcmHeld = 0;
    m_audioSamplePosition = 0;
    m_audioFramesDecoded = 0;
    m_granule = 0;
    m_nextFrameTime = 0.0;
    {
        std::lock_guard<std::mutex> lock(m_timeLock);
        // Stops the clock until the first picture and block are ready again; the raised restart
        // count makes update replace its sound stream.
        m_timingStarted = false;
        m_startTime = now();
        m_elapsed = 0.0f;
        ++m_restarts;
    }
    if (c.m_decoder != nullptr) {
        std::lock_guard<std::mutex> lock(m_pictureLock);
        // The decoder counts its frames from the last position it was given, so without this the
        // times would run on from the old place.
        ogg_int64_t zero = 0;
        th_decode_ctl(c.m_decoder, TH_DECCTL_SET_GRANPOS, &zero, sizeof(zero));
    }
    if (c.m_hasSynthesis)
        vorbis_synthesis_restart(&c.m_dsp);
    m_producedSinceRewind = false;
    ++m_rewinds;
}

// Decodes, reads and hands over in turns until it is far enough ahead of the elapsed time, which
// gives false. True means that it broke off for a stop or a rewind, and run calls it again or
// ends.
bool VideoTheora::Decoding::decodeStep()
{
    if (m_rewindRequested.exchange(false))
        rewindHere();
    // Checked after the rewind request, so the thread still answers requests but decodes no more.
    if (m_exhausted)
        return false;
    const bool video = m_theoraHeaders != 0;
    const bool audio = m_vorbisHeaders != 0;
    const double frame = video ? static_cast<double>(m_codec->m_theoraInfo.fps_denominator) / m_codec->m_theoraInfo.fps_numerator : 0.0;
    while (!m_life.isStopRequested() && !m_rewindRequested.load()) {
        double elapsed = 0.0;
        bool timing = false;
        {
            std::lock_guard<std::mutex> lock(m_timeLock);
            elapsed = m_elapsed;
            timing = m_timingStarted;
        }
        // Video sets the pace when there is any: at 25 frames a second a frame lasts 0.04, so with
        // a picture time of 2.0 this waits until 1.96 has elapsed. Sound alone is measured by
        // frames decoded over the rate and may run kAudioLeadSeconds ahead, but only once timing
        // runs, as the first block has to be filled before that.
        if (video ? m_nextFrameTime > elapsed + frame
                  : timing && static_cast<double>(m_audioFramesDecoded) / getAudioRate() > elapsed + kAudioLeadSeconds)
            return false;
        decodeAudio();
        decodeVideo();
        if (!m_frameReady || !m_audioFull) {
            if (readIntoSync() > 0) {
                queuePages();
            } else if (audio && !m_audioFull && (m_frameReady || m_pcmHeld > 0)) {
                // The end of the file: what audio is held is the last block.
                m_audioFull = true;
            } else if (!m_frameReady && (!m_audioFull || video)) {
                // A pass that showed nothing would only come round again.
                if (!m_producedSinceRewind) {
                    KZ_LOG_WARNING("Movie has nothing to play: decoding stops\n");
                    m_exhausted = true;
                    return false;
                }
                // The movie starts again once what it decoded has played, so that a short one does
                // not go round without pause.
                const double end = video ? m_nextFrameTime : static_cast<double>(m_audioFramesDecoded) / getAudioRate();
                if (!timing || elapsed <= 0.0 || elapsed < end)
                    return false;
                // Also empties the PCM queue, which is why the movie's end time had to pass first.
                rewindHere();
                continue;
            }
        }
        // The clock starts only when each stream the movie has is ready with its first piece, so
        // picture and sound begin at the same moment. Until then both are held back.
        if (!timing && (!video || m_frameReady) && (!audio || m_audioFull)) {
            std::lock_guard<std::mutex> lock(m_timeLock);
            m_timingStarted = timing = true;
            m_startTime = now();
            m_producedSinceRewind = true;
        }
        if (timing) {
            handAudioOver();
            // Frees the way for the next picture; the one just decoded stays in the decoder for
            // uploadFrame.
            m_frameReady = false;
        }
    }
    return true;
}

} // namespace kz
