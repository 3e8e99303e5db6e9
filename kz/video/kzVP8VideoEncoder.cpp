/*
 * Writes a WebM file from pushed pictures and captured sound. pushFrame converts a picture into
 * the next ring slot on the caller's thread; encodePending takes the oldest slot, encodes it with
 * libvpx, writes the packets to the segment and then drains the captured sound through libvorbis.
 * The two sides share the pushed and encoded counters under m_ringLock, and the difference of the
 * counters is the number of waiting frames. open climbs through the states one resource at a time,
 * and close goes back down from whichever state was reached, so a failed open is undone by the
 * same code.
 */
#include "kz/video/kzVP8VideoEncoder.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"
#include "kz/video/kzWebmFileWriter.h"
#include "kz/video/kzWebmSegment.h"
#include "platform/sound/soundAudioLoopbackCapture.h"

#include <vorbis/vorbisenc.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace kz {

namespace {

constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kAudioTrack = 2;
constexpr int64_t kVideoUidSalt = 325416;
constexpr int64_t kAudioUidSalt = 254163;
// One second of buffer, in 100 ns units.
constexpr int64_t kAudioBufferDuration = 10000000;

struct TimeBase {
    float rate;
    int32_t numerator;
    int32_t denominator;
};

constexpr TimeBase kTimeBases[] = {
    {23.976f, 1001, 24000}, {24.0f, 1, 24}, {29.97f, 1001, 30000}, {30.0f, 1, 30}, {15.0f, 1, 15}, {60.0f, 1, 60},
};

// A length in Xiph lacing: a 255 for every full 255, then the rest.
void appendLacedLength(std::vector<uint8_t>& out, long length)
{
    // A length of 30 gives 30, and 600 gives 255, 255, 90. A length of exactly 255 gives 255, 0:
    // the closing byte below 255 marks the end, so it is written even when it is zero.
    for (; length >= 255; length -= 255)
        out.push_back(255);
    out.push_back(static_cast<uint8_t>(length));
}

} // namespace

// Defined here so that the header needs neither libvpx nor libvorbis. codecReady and vorbisReady
// tell close and releaseAudio which library states were set up and have to be torn down.
struct VP8VideoEncoder::Codecs {
    struct Slot {
        vpx_image_t* image = nullptr;
        int64_t timestamp = 0;
        int32_t duration = 0;
    };

    vpx_codec_ctx_t codec{};
    vpx_codec_enc_cfg_t config{};
    bool codecReady = false;
    Slot slots[kRingSlots];
    vorbis_info info{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    vorbis_comment comment{};
    bool vorbisReady = false;
};

VP8VideoEncoder::VP8VideoEncoder() : m_codecs(std::make_unique<Codecs>()), m_ringLock(thread::Mutex::create(thread::Mutex::TypeSpinlock)) {}

VP8VideoEncoder::~VP8VideoEncoder()
{
    close();
    delete m_ringLock;
}

bool VP8VideoEncoder::isOpen() { return m_state == Encoding; }

int64_t VP8VideoEncoder::encoderTicks(int64_t microseconds, int32_t numerator, int32_t denominator)
{
    // One second at 1001/30000 is 1000000 * 30000 / (1001 * 1000000) = 29.97, rounded to tick 30.
    // The product is formed in double, so long recordings do not overflow it.
    const double ticks = static_cast<double>(microseconds) * denominator / (static_cast<double>(numerator) * 1000000.0);
    return std::llround(ticks);
}

void VP8VideoEncoder::timeBaseOf(float frameRate, int32_t& numerator, int32_t& denominator)
{
    // Stays in place for a rate that matches no entry, such as 25.
    numerator = 1001;
    denominator = 24000;
    for (const TimeBase& base : kTimeBases) {
        // The tolerance has to stay below the gap between neighbours: 23.976 and 24 are only 0.024
        // apart.
        if (std::fabs(frameRate - base.rate) < 0.01f) {
            numerator = base.numerator;
            denominator = base.denominator;
            return;
        }
    }
}

int32_t VP8VideoEncoder::failOpen(int32_t code)
{
    close();
    return code;
}

// Each step raises m_state once its resource exists, and each failure after the file is open goes
// through failOpen, which lets close undo just the steps taken.
int32_t VP8VideoEncoder::open(const char* path, int32_t width, int32_t height, int32_t quality, float frameRate)
{
    if (m_state != Closed)
        return -1;
    m_deadline = quality == 1 ? VPX_DL_REALTIME : quality == 2 ? VPX_DL_GOOD_QUALITY : VPX_DL_BEST_QUALITY;

    m_writer = std::make_unique<webm::FileWriter>();
    m_segment = std::make_unique<webm::Segment>();
    // m_state is still Closed here, so close would release nothing; both objects are dropped by
    // hand.
    if (!m_writer->open(path) || !m_segment->init(m_writer.get())) {
        m_writer.reset();
        m_segment.reset();
        return -2;
    }
    m_state = FileOpen;

    // Even sides make the half-size chroma planes come out whole.
    if (width < 16 || height < 16 || (width & 1) != 0 || (height & 1) != 0)
        return failOpen(-3);

    for (Codecs::Slot& slot : m_codecs->slots) {
        // The alignment of 1 keeps the rows next to each other, as convertToYUV420 writes each row
        // right behind the last and knows no stride.
        slot.image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
        slot.timestamp = 0;
        slot.duration = 0;
        if (slot.image == nullptr)
            break;
    }
    // Set even when an allocation failed, so that close frees the images made before it. The slots
    // after the failed one still hold null.
    m_state = ImagesAllocated;
    for (const Codecs::Slot& slot : m_codecs->slots)
        if (slot.image == nullptr)
            return failOpen(-4);
    m_width = width;
    m_height = height;

    vpx_codec_enc_cfg_t& config = m_codecs->config;
    const vpx_codec_err_t configResult = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
    if (configResult != VPX_CODEC_OK) {
        KZ_LOG_ERROR("Failed to get config: %s\n", vpx_codec_err_to_string(configResult));
        return failOpen(-5);
    }
    // Scales the default bit rate by picture area and has to run before g_w and g_h are
    // overwritten. If the defaults were 256 kbit/s for 320x240, a 640x480 picture would get 1024.
    // The 64-bit product keeps large pictures from overflowing.
    config.rc_target_bitrate = static_cast<unsigned>(static_cast<uint64_t>(width) * height * config.rc_target_bitrate / config.g_w / config.g_h);
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    timeBaseOf(frameRate, config.g_timebase.num, config.g_timebase.den);

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    m_segment->setWritingApp(kApplicationName);
    m_segment->addVideoTrack(width, height, kVideoTrack, static_cast<uint64_t>(now + kVideoUidSalt));
    // The frame rate is the time base turned over: 30000 / 1001 gives 29.97.
    m_segment->setFrameRate(kVideoTrack, static_cast<double>(config.g_timebase.den) / config.g_timebase.num);

    if (vpx_codec_enc_init(&m_codecs->codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return failOpen(-6);
    m_codecs->codecReady = true;

    startAudio(quality);

    m_state = Encoding;
    m_framesPushed = 0;
    m_framesEncoded = 0;
    m_framesDropped = 0;
    m_endTime = 0;
    m_audioPrimed = false;
    m_audioFrames = 0;
    // startAudio leaves m_audio null when there is no sound to record; the video is still
    // recorded, and the caller learns it from the 1.
    return m_audio == nullptr ? 1 : 0;
}

// Every way out without audio goes through releaseAudio, so a non-null m_audio afterwards means
// that capture runs, the Vorbis encoder is ready and the audio track exists.
void VP8VideoEncoder::startAudio(int32_t quality)
{
    m_audio = std::make_unique<platform::sound::AudioLoopbackCapture>();
    const platform::sound::MixFormat* format = nullptr;
    if (m_audio->start(kAudioBufferDuration, false) == 0)
        format = m_audio->getMixFormat();
    // The samples are read as 32-bit floats: any other format gives a file without audio.
    if (format == nullptr || format->m_bitsPerSample != 32 || format->m_channels == 0 || format->m_samplesPerSecond == 0) {
        releaseAudio();
        return;
    }
    const float vorbisQuality = quality == 1 ? 0.1f : quality == 2 ? 0.5f : 1.0f;
    Codecs& c = *m_codecs;
    vorbis_info_init(&c.info);
    if (vorbis_encode_init_vbr(&c.info, format->m_channels, static_cast<long>(format->m_samplesPerSecond), vorbisQuality) != 0) {
        // vorbisReady is not set yet, so releaseAudio would leave this state alone.
        vorbis_info_clear(&c.info);
        releaseAudio();
        return;
    }
    vorbis_analysis_init(&c.dsp, &c.info);
    vorbis_comment_init(&c.comment);
    vorbis_comment_add_tag(&c.comment, "ENCODER", kApplicationName);
    vorbis_block_init(&c.dsp, &c.block);
    c.vorbisReady = true;

    ogg_packet headers[3];
    vorbis_analysis_headerout(&c.dsp, &c.comment, &headers[0], &headers[1], &headers[2]);
    // Matroska's private data for Vorbis: the number of header packets less one, the laced lengths
    // of the first two, then all three packets. The third length is not stored, as it is whatever
    // remains.
    std::vector<uint8_t> codecPrivate{2};
    appendLacedLength(codecPrivate, headers[0].bytes);
    appendLacedLength(codecPrivate, headers[1].bytes);
    for (const ogg_packet& header : headers)
        codecPrivate.insert(codecPrivate.end(), header.packet, header.packet + header.bytes);

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    m_segment->addAudioTrack(static_cast<int32_t>(format->m_samplesPerSecond), format->m_channels, kAudioTrack,
                             static_cast<uint64_t>(now + kAudioUidSalt));
    m_segment->setCodecPrivate(kAudioTrack, codecPrivate.data(), codecPrivate.size());
}

void VP8VideoEncoder::releaseAudio()
{
    // libvorbis states are cleared in the reverse order of their setup: the block and the analysis
    // state still refer to the info, which therefore goes last.
    Codecs& c = *m_codecs;
    if (c.vorbisReady) {
        vorbis_comment_clear(&c.comment);
        vorbis_block_clear(&c.block);
        vorbis_dsp_clear(&c.dsp);
        vorbis_info_clear(&c.info);
        c.vorbisReady = false;
    }
    if (m_audio != nullptr)
        m_audio->release();
    m_audio.reset();
}

int32_t VP8VideoEncoder::pushFrame(VideoFrame* frame, int32_t reserved, int64_t timestamp, int32_t duration)
{
    (void)reserved;
    if (m_state != Encoding)
        return -1;
    // Closing results are shifted down by one, so a failed flush (-1) arrives as -2 and a failed
    // destroy (-2) as -3.
    if (frame == nullptr) {
        const int32_t closed = close();
        return closed == 0 ? 0 : closed - 1;
    }
    if (frame->getWidth() != m_width || frame->getHeight() != m_height)
        return -3;
    int32_t result = 0;
    {
        thread::LockGuard lock(m_ringLock);
        // The counters only grow while encoding; their difference is the fill level and their
        // remainder by kRingSlots the slot. With 10 pushed and 2 encoded the ring is full, and
        // frame 9 in slot 1 is the newest.
        if (m_framesPushed - m_framesEncoded >= static_cast<uint64_t>(kRingSlots)) {
            Codecs::Slot& newest = m_codecs->slots[(m_framesPushed - 1) % kRingSlots];
            // A newest frame at 100000 is followed by a dropped one at 133000 lasting 33000: it
            // now lasts 66000, so the picture stands without a gap. In a full ring the newest slot
            // is never the one being encoded.
            newest.duration = static_cast<int32_t>(timestamp + duration - newest.timestamp);
            ++m_framesDropped;
            result = -2;
        } else {
            Codecs::Slot& slot = m_codecs->slots[m_framesPushed % kRingSlots];
            vpx_image_t* image = slot.image;
            // Converted under the lock, so the encoding side cannot count the slot as waiting
            // before its pixels, time and duration are all there.
            frame->convertToYUV420(image->planes[VPX_PLANE_Y], image->planes[VPX_PLANE_U], image->planes[VPX_PLANE_V]);
            slot.timestamp = timestamp;
            slot.duration = duration;
            ++m_framesPushed;
        }
    }
    // Moves on for a dropped frame too, as the file's end is where the last pushed frame would
    // have ended.
    m_endTime = timestamp + duration;
    return result;
}

void VP8VideoEncoder::takeVideoPackets(int64_t timestamp, int32_t duration)
{
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&m_codecs->codec, &iterator)) {
        // libvpx also hands out packets of other kinds, such as statistics, which do not belong in
        // the file.
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        // A rejected frame is left out; the file stays readable.
        m_segment->addFrame(static_cast<const uint8_t*>(packet->data.frame.buf), packet->data.frame.sz, kVideoTrack,
                            static_cast<uint64_t>(timestamp) * 1000, (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0,
                            static_cast<uint64_t>(duration) * 1000);
    }
}

int32_t VP8VideoEncoder::encodePending()
{
    // The oldest waiting slot is the encoder's until it is counted as encoded: pushFrame writes only
    // slots past it, so the encode runs outside the ring lock and a push never waits for one.
    Codecs::Slot slot;
    {
        thread::LockGuard lock(m_ringLock);
        if (m_state != Encoding || m_framesEncoded >= m_framesPushed)
            return 0;
        // Copies the image pointer and the times, not the pixels.
        slot = m_codecs->slots[m_framesEncoded % kRingSlots];
    }
    const vpx_rational_t& base = m_codecs->config.g_timebase;
    const int64_t pts = encoderTicks(slot.timestamp, base.num, base.den);
    const int64_t ticks = encoderTicks(slot.duration, base.num, base.den);
    // libvpx refuses a picture of zero duration, so a frame shorter than half a tick still gets
    // one tick.
    const unsigned long duration = static_cast<unsigned long>(ticks > 0 ? ticks : 1);
    if (vpx_codec_encode(&m_codecs->codec, slot.image, pts, duration, 0, m_deadline) == VPX_CODEC_OK)
        takeVideoPackets(slot.timestamp, slot.duration);
    {
        thread::LockGuard lock(m_ringLock);
        // Counted even when the encode failed: otherwise the slot would never be given back and
        // the same frame would be tried again.
        ++m_framesEncoded;
    }
    if (m_audio != nullptr)
        drainAudio(slot.timestamp);
    return 0;
}

bool VP8VideoEncoder::hasPendingFrames()
{
    thread::LockGuard lock(m_ringLock);
    return m_framesEncoded < m_framesPushed;
}

// Empties the capture after each video frame. The audio packets that come out carry the time of
// that frame, which keeps the two tracks in step in the file.
void VP8VideoEncoder::drainAudio(int64_t timestamp)
{
    if (!m_audioPrimed) {
        // The first read only starts the stream: what waited before the first frame is let go.
        const uint8_t* data = nullptr;
        uint32_t frames = 0;
        if (m_audio->readPacket(data, frames) == 0)
            m_audio->releasePacket();
        m_audioPrimed = true;
        return;
    }
    const int32_t channels = m_audio->getMixFormat()->m_channels;
    for (;;) {
        const uint8_t* data = nullptr;
        uint32_t frames = 0;
        if (m_audio->readPacket(data, frames) != 0 || data == nullptr || frames == 0)
            return;
        float** buffers = vorbis_analysis_buffer(&m_codecs->dsp, static_cast<int>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            for (int32_t c = 0; c < channels; ++c) {
                float sample = 0.0f;
                // The capture interleaves its channels while libvorbis wants one array for each.
                // In stereo, frame 3 of channel 1 lies at byte (3 * 2 + 1) * 4 = 28. Copying by
                // bytes asks no alignment of the data.
                std::memcpy(&sample, data + (static_cast<size_t>(i) * channels + c) * 4, 4);
                buffers[c][i] = sample;
            }
        }
        // The samples are copied by now; after this call the capture may reuse the packet's
        // memory.
        m_audio->releasePacket();
        encodeAudio(frames, timestamp);
        m_audioFrames += frames;
    }
}

void VP8VideoEncoder::encodeAudio(uint32_t frames, int64_t timestamp)
{
    Codecs& c = *m_codecs;
    // A count of 0 tells libvorbis that the sound has ended, which makes it give out its last
    // blocks; close relies on that.
    vorbis_analysis_wrote(&c.dsp, static_cast<int>(frames));
    while (vorbis_analysis_blockout(&c.dsp, &c.block) == 1) {
        ogg_packet packet;
        if (vorbis_analysis(&c.block, &packet) != 0)
            continue;
        m_segment->addFrame(packet.packet, static_cast<uint64_t>(packet.bytes), kAudioTrack, static_cast<uint64_t>(timestamp) * 1000, true);
    }
}

// Walks down from the current state, each block releasing what one step of open made. In the
// Closed state it releases nothing and returns 0, so the destructor can call it at any time.
int32_t VP8VideoEncoder::close()
{
    if (m_state == Encoding) {
        // The last sound has to be written before releaseAudio clears the Vorbis state, and both
        // tracks before finalize ends the segment.
        if (m_codecs->vorbisReady)
            encodeAudio(0, m_endTime);
        releaseAudio();
        const vpx_rational_t& base = m_codecs->config.g_timebase;
        // A null picture asks libvpx to flush; what it still held is fetched by takeVideoPackets
        // before the codec is destroyed.
        if (vpx_codec_encode(&m_codecs->codec, nullptr, encoderTicks(m_endTime, base.num, base.den), 1, 0, m_deadline) != VPX_CODEC_OK)
            return -1;
        takeVideoPackets(m_endTime, 0);
        if (vpx_codec_destroy(&m_codecs->codec) != VPX_CODEC_OK)
            return -2;
        m_codecs->codecReady = false;
        m_state = ImagesAllocated;
    }
    if (m_codecs->codecReady) {
        // Opened, then a later step failed.
        vpx_codec_destroy(&m_codecs->codec);
        m_codecs->codecReady = false;
    }
    if (m_state == ImagesAllocated) {
        for (Codecs::Slot& slot : m_codecs->slots) {
            vpx_img_free(slot.image);
            slot.image = nullptr;
        }
        m_state = FileOpen;
    }
    if (m_state == FileOpen) {
        m_segment->finalize();
        m_writer->close();
        m_writer.reset();
        m_segment.reset();
        m_state = Closed;
        if (m_framesDropped != 0)
            KZ_LOG_WARNING("%llu frames came while the ring was full and were dropped\n", static_cast<unsigned long long>(m_framesDropped));
    }
    m_endTime = 0;
    return 0;
}

} // namespace kz
