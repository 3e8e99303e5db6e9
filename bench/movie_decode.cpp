// A 1280 x 720 movie of 24 frames: the movie player's decoding thread stepped one frame at a time by
// the main side's update, with uploadFrame copying each picture into its plane textures, beside the
// codec library decoding the same packets alone (packet in, Y'CbCr picture out). Prints the player's
// time as a multiple of the library's, twice: with the decoding thread free to run on any core, and
// with both threads kept on one core. The bench waits for every frame, which a game overlaps with its
// own frame; on two cores each frame then pays the decoding thread's wake-up and its pictures and
// reference frames moving between the two cores' caches, on one core neither.

#include "kz/base/kzMemoryStream.h"
#include "kz/video/kzVideoTheora.h"
#include "tests/support/OggMovieWriter.h"
#include "tests/support/SoftwareTextureManager.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 24;
constexpr int kFps = 24;

const std::string& movie()
{
    static const std::string bytes = [] {
        zvtest::OggMovieSpec spec;
        spec.m_width = 1280;
        spec.m_height = 720;
        spec.m_fps = kFps;
        spec.m_frames = kFrames;
        spec.m_channels = 0;
        spec.m_quality = 48;
        return zvtest::writeOggMovie(spec);
    }();
    return bytes;
}

// The movie's Theora packets, headers first, copied out of the pages.
struct Packets {
    std::vector<std::vector<unsigned char>> m_data;
    std::vector<ogg_packet> m_packets;
};

const Packets& packets()
{
    static const Packets all = [] {
        Packets out;
        ogg_sync_state sync;
        ogg_stream_state stream;
        ogg_sync_init(&sync);
        bool started = false;
        const std::string& bytes = movie();
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
        ogg_page page;
        ogg_packet packet;
        while (ogg_sync_pageout(&sync, &page) > 0) {
            if (!started) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                started = true;
            }
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) > 0) {
                out.m_data.emplace_back(packet.packet, packet.packet + packet.bytes);
                out.m_packets.push_back(packet);
            }
        }
        for (size_t i = 0; i < out.m_packets.size(); ++i)
            out.m_packets[i].packet = out.m_data[i].data();
        if (started)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
        return out;
    }();
    return all;
}

void libraryDecode(benchmark::State& state)
{
    const Packets& all = packets();
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    size_t first = 0;
    while (first < all.m_packets.size()) {
        ogg_packet header = all.m_packets[first];
        if (th_decode_headerin(&info, &comment, &setup, &header) <= 0)
            break;
        ++first;
    }
    th_dec_ctx* decoder = th_decode_alloc(&info, setup);
    th_setup_free(setup);
    int64_t sum = 0;
    for (auto _ : state) {
        ogg_int64_t zero = 0;
        th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &zero, sizeof(zero));
        for (size_t i = first; i < all.m_packets.size(); ++i) {
            ogg_packet packet = all.m_packets[i];
            ogg_int64_t granule = 0;
            th_decode_packetin(decoder, &packet, &granule);
            th_ycbcr_buffer picture;
            th_decode_ycbcr_out(decoder, picture);
            sum += picture[0].data[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    th_decode_free(decoder);
    th_comment_clear(&comment);
    th_info_clear(&info);
}

// Keeps the calling thread, and the threads it starts, on the core it runs on; restores on leaving.
class OneCore {
public:
    OneCore()
    {
        m_kept = sched_getaffinity(0, sizeof(m_previous), &m_previous) == 0;
        const int core = sched_getcpu();
        if (!m_kept || core < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        m_kept = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneCore()
    {
        if (m_kept)
            sched_setaffinity(0, sizeof(m_previous), &m_previous);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_previous;
    bool m_kept = false;
};

void playerDecode(benchmark::State& state)
{
    std::unique_ptr<OneCore> oneCore(state.range(0) != 0 ? new OneCore : nullptr);
    zvtest::SoftwareTextureManager textures;
    std::atomic<uint64_t> now{1000};
    kz::VideoTheora::Settings settings;
    settings.m_textures = &textures;
    settings.m_clock = [&now] { return now.load(); };
    const std::string& bytes = movie();
    auto* copy = new unsigned char[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    std::unique_ptr<kz::VideoTheora> video(
        kz::VideoTheora::create(new kz::MemoryStream(copy, static_cast<int>(bytes.size()), 0), settings));
    if (!video) {
        state.SkipWithError("movie not opened");
        return;
    }
    video->play();
    for (auto _ : state) {
        video->rewind();
        video->waitUntilIdle(60000);
        // Each tick is one frame's time: the thread decodes the next frame, and it is uploaded.
        for (int frame = 0; frame + 1 < kFrames; ++frame) {
            now += 1000 / kFps + 1;
            video->update(0.0f);
            video->waitUntilIdle(60000);
            video->uploadFrame();
        }
    }
    benchmark::DoNotOptimize(video->getDecodedFrames());
}

BENCHMARK(libraryDecode)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));
BENCHMARK(playerDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"A 1280 x 720 movie through the player against the codec library alone",
                        Clock::Real,
                        {{"player decode step and upload", "playerDecode/0", "libraryDecode", TimeOf},
                         {"the same, both threads on one core", "playerDecode/1", "libraryDecode", TimeOf}}};
    // The movie is encoded and its packets parsed before timing starts.
    return zvBenchMain(argc, argv, ratios, {[] { return !packets().m_packets.empty(); }});
}
