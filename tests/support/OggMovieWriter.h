/*
 * Builds a complete Ogg file in memory and returns its bytes as a string, from a spec that chooses
 * the streams and an optional fault. Packets go from an encoder into that stream's
 * ogg_stream_state, and flush() turns what is queued there into pages that appendPage() adds to
 * the output. Headers of both streams come first, then each video frame is followed by the audio
 * up to that frame's end. Both encoders keep state between calls, so frames and samples must be
 * fed in time order.
 */
#pragma once

// Ogg movies for the movie tests, the fuzz seeds and the benchmark, made with the codec libraries'
// encoders: a Theora stream of known gradients and/or a Vorbis sine tone, and two broken kinds.

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace zvtest {

// m_video and m_channels switch their streams independently; with both off the result is an empty
// string. Both faults touch video packets only, so they change nothing in an audio-only movie.
struct OggMovieSpec {
    enum class Fault { None, CorruptHeader, DataBeforeHeaders };

    bool m_video = true;
    int m_width = 64;
    int m_height = 48;
    int m_fps = 12;
    int m_frames = 24;
    // No audio for 0 channels.
    int m_channels = 2;
    int m_rate = 44100;
    double m_tone = 440.0;
    // The audio's length when there is no video.
    double m_audioSeconds = 2.0;
    int m_quality = 63;
    Fault m_fault = Fault::None;
};

// The source value of a plane's texel (0 Y, 1 Cb, 2 Cr) in frame `frame`: smooth gradients that move
// from frame to frame.
inline uint8_t moviePlaneValue(int plane, int x, int y, int frame)
{
    // Kept in int because the sums can leave the byte range: plane 2 at y = 100 in frame 50 gives
    // 192 - 100 - 100 = -8, clamped to 0. The default spec stays inside it, with luma peaking at
    // 16 + 126 + 47 + 46 = 235.
    int value = 0;
    if (plane == 0)
        value = 16 + 2 * x + y + 2 * frame;
    else if (plane == 1)
        value = 64 + x + frame;
    else
        value = 192 - y - 2 * frame;
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

namespace oggmovie {

// The page only points into the stream's own buffers, so its bytes are copied before the next
// libogg call on that stream.
inline void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Forces out even a part-filled page, so the next packet starts a new one. Does nothing when no
// packet is queued.
inline void flush(std::string& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
}

} // namespace oggmovie

// The whole movie file.
inline std::string writeOggMovie(const OggMovieSpec& spec)
{
    using oggmovie::appendPage;
    using oggmovie::flush;
    std::string out;
    const bool audio = spec.m_channels > 0;
    ogg_stream_state videoStream;
    ogg_stream_state audioStream;
    // The serial numbers must differ, since they are how a reader tells the streams' pages apart.
    // Both streams are set up even when unused, so the clean-up can clear them unconditionally.
    ogg_stream_init(&videoStream, 0x1001);
    ogg_stream_init(&audioStream, 0x2002);
    ogg_packet packet;

    th_info info;
    th_info_init(&info);
    th_enc_ctx* encoder = nullptr;
    std::vector<ogg_packet> videoHeaders;
    std::vector<std::string> videoHeaderBytes;
    if (spec.m_video) {
        // Theora codes whole 16 x 16 macroblocks, so the frame is rounded up and the picture size
        // kept apart: a width of 50 gives (50 + 15) & ~15 = 64, while 64 stays 64.
        info.frame_width = static_cast<uint32_t>((spec.m_width + 15) & ~15);
        info.frame_height = static_cast<uint32_t>((spec.m_height + 15) & ~15);
        info.pic_width = static_cast<uint32_t>(spec.m_width);
        info.pic_height = static_cast<uint32_t>(spec.m_height);
        info.pic_x = 0;
        info.pic_y = 0;
        info.fps_numerator = static_cast<uint32_t>(spec.m_fps);
        info.fps_denominator = 1;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        info.colorspace = TH_CS_UNSPECIFIED;
        info.pixel_fmt = TH_PF_420;
        // No target bitrate, so the quality setting governs the encoding.
        info.target_bitrate = 0;
        info.quality = spec.m_quality;
        info.keyframe_granule_shift = 6;
        encoder = th_encode_alloc(&info);
        th_comment comment;
        th_comment_init(&comment);
        while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
            // The encoder owns the packet's memory and may reuse it on the next call, so the bytes
            // are saved here; the pointer in the stored ogg_packet is not used again.
            videoHeaderBytes.emplace_back(reinterpret_cast<const char*>(packet.packet), static_cast<size_t>(packet.bytes));
            videoHeaders.push_back(packet);
        }
        th_comment_clear(&comment);
    }

    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_info_init(&vorbisInfo);
    vorbis_comment_init(&vorbisComment);
    ogg_packet audioHeaders[3];
    if (audio) {
        vorbis_encode_init_vbr(&vorbisInfo, spec.m_channels, spec.m_rate, 0.5f);
        vorbis_analysis_init(&dsp, &vorbisInfo);
        vorbis_block_init(&dsp, &block);
        vorbis_analysis_headerout(&dsp, &vorbisComment, &audioHeaders[0], &audioHeaders[1], &audioHeaders[2]);
    }

    // Headers: each stream's first packet on its own beginning page, then the others.
    auto videoHeader = [&](size_t i) {
        // Combines the saved packet fields with a local copy of the bytes. The copy may die on
        // return because ogg_stream_packetin copies the data.
        ogg_packet header = videoHeaders[i];
        std::string bytes = videoHeaderBytes[i];
        if (spec.m_fault == OggMovieSpec::Fault::CorruptHeader && i == 2) {
            // The setup header's tables cut short after its signature.
            bytes.resize(std::min<size_t>(bytes.size(), 24));
            // The first 7 bytes, the packet type and "theora", survive, so the packet is still
            // recognised as the setup header; up to 17 bytes after them are overwritten.
            for (size_t b = 7; b < bytes.size(); ++b)
                bytes[b] = static_cast<char>(0xA5);
        }
        header.packet = reinterpret_cast<unsigned char*>(bytes.data());
        header.bytes = static_cast<long>(bytes.size());
        ogg_stream_packetin(&videoStream, &header);
    };
    if (spec.m_video) {
        // Ogg wants the beginning pages of all streams before any other page, so the remaining
        // headers wait until both first packets are out.
        videoHeader(0);
        flush(out, videoStream);
    }
    if (audio) {
        ogg_stream_packetin(&audioStream, &audioHeaders[0]);
        flush(out, audioStream);
    }
    if (spec.m_video) {
        if (spec.m_fault == OggMovieSpec::Fault::DataBeforeHeaders) {
            // Theora header packets have the top bit of their first byte set; 0x00 has it clear,
            // so this one reads as video data ahead of the comment and setup headers.
            unsigned char data[4] = {0x00, 0x12, 0x34, 0x56};
            ogg_packet early{};
            early.packet = data;
            early.bytes = sizeof(data);
            early.packetno = 1;
            ogg_stream_packetin(&videoStream, &early);
            flush(out, videoStream);
        }
        for (size_t i = 1; i < videoHeaders.size(); ++i)
            videoHeader(i);
        flush(out, videoStream);
    }
    if (audio) {
        ogg_stream_packetin(&audioStream, &audioHeaders[1]);
        ogg_stream_packetin(&audioStream, &audioHeaders[2]);
        // Ends the header page, as Vorbis audio data must begin on a fresh one.
        flush(out, audioStream);
    }

    // With video the audio lasts as long as the frames: 24 / 12 = 2 seconds, or 88200 samples at
    // 44100 Hz.
    const double seconds = spec.m_video ? static_cast<double>(spec.m_frames) / spec.m_fps : spec.m_audioSeconds;
    const auto totalSamples = static_cast<int64_t>(seconds * spec.m_rate);
    int64_t samplesWritten = 0;
    // Encodes the tone from where the previous call stopped up to `until` seconds, then writes out
    // the packets that are ready. At 12 frames a second each call adds about 3675 samples, in
    // blocks of at most 1024.
    auto writeAudioUntil = [&](double until, bool last) {
        if (!audio)
            return;
        const int64_t target = std::min<int64_t>(totalSamples, static_cast<int64_t>(until * spec.m_rate));
        while (samplesWritten < target) {
            const int count = static_cast<int>(std::min<int64_t>(1024, target - samplesWritten));
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i) {
                // Time comes from the running sample count, so the sine has no phase jump between
                // blocks or calls.
                const double t = static_cast<double>(samplesWritten + i) / spec.m_rate;
                const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * spec.m_tone * t));
                for (int c = 0; c < spec.m_channels; ++c)
                    buffer[c][i] = value;
            }
            vorbis_analysis_wrote(&dsp, count);
            samplesWritten += count;
        }
        // A count of 0 tells the encoder that the input has ended, so it releases its tail and
        // marks the last packet; no samples may follow.
        if (last)
            vorbis_analysis_wrote(&dsp, 0);
        // The encoder holds samples back until it has a full block, so a call's last samples may
        // come out only in a later call.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
                ogg_stream_packetin(&audioStream, &packet);
        }
        flush(out, audioStream);
    };

    if (spec.m_video) {
        // The planes cover the padded frame, not just the picture, because the encoder is given
        // whole frames.
        const int fw = static_cast<int>(info.frame_width);
        const int fh = static_cast<int>(info.frame_height);
        std::vector<uint8_t> planes[3];
        for (int frame = 0; frame < spec.m_frames; ++frame) {
            th_ycbcr_buffer buffer;
            for (int p = 0; p < 3; ++p) {
                // 4:2:0 chroma has half the size both ways: 32 x 24 for a 64 x 48 frame.
                const int w = p == 0 ? fw : fw / 2;
                const int h = p == 0 ? fh : fh / 2;
                planes[p].assign(static_cast<size_t>(w) * h, 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        planes[p][static_cast<size_t>(y) * w + x] = moviePlaneValue(p, x, y, frame);
                buffer[p].width = w;
                buffer[p].height = h;
                buffer[p].stride = w;
                buffer[p].data = planes[p].data();
            }
            th_encode_ycbcr_in(encoder, buffer);
            const bool last = frame + 1 == spec.m_frames;
            // The flag on the final frame makes the encoder mark its last packet as the end of the
            // stream.
            while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
                ogg_stream_packetin(&videoStream, &packet);
            flush(out, videoStream);
            // Audio follows its frame's page, which keeps the streams interleaved by time. On the
            // last frame `until` equals `seconds`, so all the samples get written.
            writeAudioUntil(static_cast<double>(frame + 1) / spec.m_fps, last);
        }
    } else {
        writeAudioUntil(seconds, true);
    }

    if (encoder != nullptr)
        th_encode_free(encoder);
    th_info_clear(&info);
    // The block and dsp were set up only with audio. They go before vorbisInfo, which the dsp
    // state refers to.
    if (audio) {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
    ogg_stream_clear(&videoStream);
    ogg_stream_clear(&audioStream);
    return out;
}

} // namespace zvtest
