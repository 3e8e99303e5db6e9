/*
 * Turns interleaved 16-bit samples into a complete Ogg Vorbis stream held in memory. The encoder
 * state is set up first and the three header packets go out on pages of their own. The samples
 * then pass in chunks through analysis and bitrate management, which yield packets, and the Ogg
 * stream gathers those into pages that are appended to the result. A write of zero frames tells
 * the encoder that the input has ended, which lets it release its last packets.
 */
#include "tools/soundgen/VorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdlib>

namespace soundgen {

namespace {

void appendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    // The page points into the stream's own storage, so its bytes are copied before the next call
    // on that stream.
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> encodeVorbis(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    std::vector<uint8_t> out;
    // Samples that do not fill whole frames are refused here, before there is any encoder state to
    // clear.
    if (channels < 1 || channels > 2 || samples.size() % static_cast<size_t>(channels) != 0)
        return out;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number: every build writes the same bytes.
    ogg_stream_init(&stream, 0x5A56);
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing, rather than waiting for full pages, makes the audio start on a fresh page, as Ogg
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);

    constexpr int kChunk = 1024;
    size_t at = 0;
    bool ended = false;
    while (!ended) {
        // With 2500 frames the counts run 1024, 1024, 452 and then 0, the last being the end
        // signal.
        const int count = static_cast<int>(std::min<size_t>(kChunk, frames - at));
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i)
                for (int32_t channel = 0; channel < channels; ++channel)
                    buffer[channel][i] =
                        samples[(at + static_cast<size_t>(i)) * static_cast<size_t>(channels) + channel] / 32768.0f;
            vorbis_analysis_wrote(&dsp, count);
            at += static_cast<size_t>(count);
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                    if (ogg_page_eos(&page) != 0)
                        ended = true;
                }
            }
        }
        // Leaves the loop even if no page carried the end mark, so the end is signalled just once.
        if (count == 0 && !ended) {
            while (ogg_stream_flush(&stream, &page) != 0)
                appendPage(out, page);
            ended = true;
        }
    }
    // The block and the analysis state refer to what was set up before them, so clearing runs
    // backwards and the info goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace soundgen
