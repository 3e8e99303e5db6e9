/*
 * Turns a WebM file into plain structs, decodes one track of it at a time, and measures the
 * result. readWebm feeds the file through WebmCollector, whose callbacks fill a WebmFile in stored
 * order; decodeVp8 and decodeVorbis then take that struct and pick out their track's blocks by
 * number. Their pictures and samples go on to rgbOf, psnr and toneFrequency, which know nothing of
 * WebM. Failures come back as flags, zeros, or empty or shortened results, so a caller has to look
 * at those before trusting a measurement.
 */
#pragma once
// Reads a WebM file with the independent parser and decodes its VP8 frames and Vorbis packets with
// the reference decoders, for tests of what the capture writes.
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <vorbis/codec.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zvtest {

struct WebmBlock {
    // The number written in the file, matched against WebmTrack::number; it is not an index into
    // WebmFile::tracks.
    uint64_t track = 0;
    int64_t timecode = 0; // ms, absolute
    bool key = false;
    // The payload without the block header, filled by OnFrame after the block has been stored.
    std::vector<uint8_t> data;
};

struct WebmTrack {
    uint64_t number = 0;
    std::string codec;
    uint64_t width = 0;
    uint64_t height = 0;
    // Nanoseconds per frame, as Matroska defines it, whatever the timecode scale.
    uint64_t defaultDuration = 0;
    double rate = 0;
    uint64_t channels = 0;
    std::vector<uint8_t> codecPrivate;
};

struct WebmFile {
    // True when the parser got through the whole file. When false, the other fields may still hold
    // what was read before the failure.
    bool parsed = false;
    std::string docType;
    std::string muxingApp;
    std::string writingApp;
    // Nanoseconds per timecode tick. Block timecodes are stored unscaled, so they are milliseconds
    // when this is 1000000.
    uint64_t timecodeScale = 0;
    // Counted in timecode ticks, not seconds: 2000 at a scale of 1000000 is two seconds.
    double duration = 0;
    int cuePoints = 0;
    std::vector<WebmTrack> tracks;
    std::vector<WebmBlock> blocks;

    // Null when no track has the number. The pointer goes into tracks, so it holds while this
    // object lives and the vector is unchanged.
    const WebmTrack* track(uint64_t number) const
    {
        for (const WebmTrack& t : tracks)
            if (t.number == number)
                return &t;
        return nullptr;
    }
    // Keeps the file's order, which the decoders depend on. The pointers go into blocks, so don't
    // call this on a temporary WebmFile and keep the result.
    std::vector<const WebmBlock*> blocksOf(uint64_t number) const
    {
        std::vector<const WebmBlock*> out;
        for (const WebmBlock& b : blocks)
            if (b.track == number)
                out.push_back(&b);
        return out;
    }
};

// Gathers the parser's callbacks into a WebmFile held by reference, which has to outlive the
// collector. Returning kOkCompleted lets the parser go on; the Begin callbacks also ask for kRead,
// so that the blocks and frames inside are delivered and not skipped.
class WebmCollector : public webm::Callback {
public:
    explicit WebmCollector(WebmFile& file) : m_file(file) {}
    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override
    {
        m_file.docType = ebml.doc_type.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        m_file.muxingApp = info.muxing_app.value();
        m_file.writingApp = info.writing_app.value();
        m_file.timecodeScale = info.timecode_scale.value();
        m_file.duration = info.duration.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        WebmTrack t;
        t.number = entry.track_number.value();
        t.codec = entry.codec_id.value();
        t.defaultDuration = entry.default_duration.value();
        t.codecPrivate = entry.codec_private.value();
        // A track without video settings keeps width and height 0, and one without audio settings
        // keeps rate and channels 0.
        if (entry.video.is_present()) {
            t.width = entry.video.value().pixel_width.value();
            t.height = entry.video.value().pixel_height.value();
        }
        if (entry.audio.is_present()) {
            t.rate = entry.audio.value().sampling_frequency.value();
            t.channels = entry.audio.value().channels.value();
        }
        m_file.tracks.push_back(t);
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint&) override
    {
        ++m_file.cuePoints;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override
    {
        // Kept for the blocks that follow, whose own timecodes are relative to their cluster.
        m_clusterTime = static_cast<int64_t>(cluster.timecode.value());
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block, webm::Action* action) override
    {
        WebmBlock b;
        b.track = block.track_number;
        // In a cluster at 5000, a block at 33 gets 5033. The block's offset is signed, so the sum
        // can also fall before the cluster's time.
        b.timecode = m_clusterTime + block.timecode;
        b.key = block.is_key_frame;
        // Stored before its data is read: OnFrame appends to the last block in the list.
        m_file.blocks.push_back(b);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    // Appends to the block OnSimpleBlockBegin stored last, so it needs that call first. Several
    // laced frames in one block end up joined in its data without boundaries.
    webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader, uint64_t* remaining) override
    {
        std::vector<uint8_t>& data = m_file.blocks.back().data;
        // A read may deliver less than asked. The buffer grows by what is missing and is cut back
        // to what came: with 1000 bytes missing and 600 read, it keeps 600 and the next pass asks
        // for 400.
        while (*remaining > 0) {
            const size_t offset = data.size();
            data.resize(offset + *remaining);
            uint64_t read = 0;
            const webm::Status status = reader->Read(static_cast<size_t>(*remaining), data.data() + offset, &read);
            data.resize(offset + read);
            *remaining -= read;
            // A partial read is progress, so the loop goes on. Other statuses go back to the
            // parser, after the count and buffer have been brought in line with what was read.
            if (!status.completed_ok() && status.code != webm::Status::kOkPartial)
                return status;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }

private:
    WebmFile& m_file;
    int64_t m_clusterTime = 0;
};

// A file that can't be opened gives an empty WebmFile with parsed false, the same flag as a broken
// one.
inline WebmFile readWebm(const std::string& path)
{
    WebmFile file;
    FILE* handle = std::fopen(path.c_str(), "rb");
    if (handle == nullptr)
        return file;
    // The reader takes ownership of the handle and closes it, so there is no fclose here.
    webm::FileReader reader(handle);
    WebmCollector collector(file);
    webm::WebmParser parser;
    file.parsed = parser.Feed(&collector, &reader).completed_ok();
    return file;
}

// One decoded picture, planes tightly packed.
struct I420Picture {
    int width = 0;
    int height = 0;
    // The chroma planes are half the size in both directions, rounded up.
    std::vector<uint8_t> y, u, v;
};

// Decodes in file order, since a VP8 frame may build on earlier ones. It stops at the first block
// the decoder refuses and returns the pictures made before it, so compare their count with the
// number of blocks.
inline std::vector<I420Picture> decodeVp8(const WebmFile& file, uint64_t track = 1)
{
    std::vector<I420Picture> pictures;
    vpx_codec_ctx_t codec;
    if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return pictures;
    for (const WebmBlock* block : file.blocksOf(track)) {
        if (vpx_codec_decode(&codec, block->data.data(), static_cast<unsigned>(block->data.size()), nullptr, 0) != VPX_CODEC_OK)
            break;
        // A null iterator starts the list of pictures afresh for this block.
        vpx_codec_iter_t iterator = nullptr;
        while (vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator)) {
            I420Picture p;
            p.width = static_cast<int>(image->d_w);
            p.height = static_cast<int>(image->d_h);
            for (int plane = 0; plane < 3; ++plane) {
                // Odd sizes round up: a width of 321 has 161 chroma samples per row.
                const int w = plane == 0 ? p.width : (p.width + 1) / 2;
                const int h = plane == 0 ? p.height : (p.height + 1) / 2;
                std::vector<uint8_t>& out = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
                // Copied row by row because the decoder's stride may exceed the visible width, and
                // because its image doesn't outlast the next decode call.
                for (int row = 0; row < h; ++row)
                    out.insert(out.end(), image->planes[plane] + row * image->stride[plane], image->planes[plane] + row * image->stride[plane] + w);
            }
            pictures.push_back(std::move(p));
        }
    }
    vpx_codec_destroy(&codec);
    return pictures;
}

// The picture as 8-bit RGB (BT.601, limited range), for a person to look at.
inline std::vector<uint8_t> rgbOf(const I420Picture& p)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(p.width) * p.height * 3);
    const auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Four neighbouring pixels share one chroma sample. With a width of 321, the pixel at
            // x 5, y 3 uses 1 * 161 + 2 = 163.
            const size_t c = size_t(y / 2) * size_t((p.width + 1) / 2) + size_t(x / 2);
            // Limited-range luma runs from 16 to 235: 16 becomes 0 and 235 about 254.9, which
            // rounds to 255.
            const double l = 1.164 * (p.y[size_t(y) * p.width + x] - 16.0);
            const double u = p.u[c] - 128.0, v = p.v[c] - 128.0;
            rgb.push_back(clamp(l + 1.596 * v));
            rgb.push_back(clamp(l - 0.392 * u - 0.813 * v));
            rgb.push_back(clamp(l + 2.017 * u));
        }
    }
    return rgb;
}

// In decibels, higher meaning closer. Buffers of unequal size or without data give 0, and
// identical ones 99 in place of infinity. A difference of 5 in every byte has a mean square of 25
// and gives about 34.2.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The three Vorbis headers of a track's codec private data (2, two laced lengths, the headers),
// checked by libvorbis; then every block of the track decoded. Channel 0's samples; empty when
// the headers are refused.
struct VorbisDecoded {
    bool headersAccepted = false;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

inline VorbisDecoded decodeVorbis(const WebmFile& file, uint64_t track = 2)
{
    VorbisDecoded out;
    const WebmTrack* t = file.track(track);
    // The first byte is the number of headers less one, so three headers are stored as 2.
    if (t == nullptr || t->codecPrivate.size() < 3 || t->codecPrivate[0] != 2)
        return out;
    const std::vector<uint8_t>& cp = t->codecPrivate;
    size_t at = 1;
    long lengths[3] = {0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        // A length is a run of 255s closed by a smaller byte, which is added too: 300 is stored as
        // 255, 45 and 255 as 255, 0.
        while (at < cp.size() && cp[at] == 255)
            lengths[i] += cp[at++];
        if (at >= cp.size())
            return out;
        lengths[i] += cp[at++];
    }
    if (at + size_t(lengths[0] + lengths[1]) > cp.size())
        return out;
    // The last header has no stored length; it takes what the other two leave. The check above
    // keeps this from going negative.
    lengths[2] = static_cast<long>(cp.size() - at) - lengths[0] - lengths[1];
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(cp.data() + at);
        packet.bytes = lengths[i];
        // libvorbis refuses the identification header unless it is marked as the beginning of the
        // stream.
        packet.b_o_s = i == 0;
        packet.packetno = i;
        ok = vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
        at += size_t(lengths[i]);
    }
    out.headersAccepted = ok;
    if (ok) {
        out.rate = static_cast<int>(info.rate);
        out.channels = info.channels;
        vorbis_dsp_state dsp;
        vorbis_block block;
        // The synthesis state is built from info, so it can be set up only after the three headers
        // are accepted, and is cleared before info is.
        vorbis_synthesis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        // The headers were packets 0 to 2.
        int64_t number = 3;
        for (const WebmBlock* b : file.blocksOf(track)) {
            ogg_packet packet{};
            packet.packet = const_cast<unsigned char*>(b->data.data());
            packet.bytes = static_cast<long>(b->data.size());
            packet.packetno = number++;
            // A packet that libvorbis refuses adds no samples and the loop carries on, so damage
            // shows as a shorter result.
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            float** pcm = nullptr;
            int frames = 0;
            // Drains what is ready before the next packet. The read call marks the frames as
            // consumed; without it the same ones would be offered forever. The first audio packet
            // yields none, as Vorbis overlaps neighbouring blocks.
            while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
                out.samples.insert(out.samples.end(), pcm[0], pcm[0] + frames);
                vorbis_synthesis_read(&dsp, frames);
            }
        }
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The frequency of a steady tone from its rising zero crossings (interpolated), skipping `skip`
// samples at the start.
inline double toneFrequency(const std::vector<float>& samples, int rate, size_t skip)
{
    // Crossing times are never negative, so -1 means none found yet.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = skip + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Places the crossing on the straight line between the two samples: from -0.2 to 0.6
            // it lies 0.25 of a sample after the first.
            const double t = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // A number of crossings spans one period fewer: 101 crossings over 4800 samples at 48000 Hz
    // are 100 periods, so 1000 Hz. With fewer than two there is no period to measure and the
    // result is 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * double(rate) / (last - first);
}

} // namespace zvtest
