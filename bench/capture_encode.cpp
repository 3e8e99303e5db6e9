// 120 frames of 1280 x 720 recorded at the realtime deadline through the capture encoder (the
// frame ring, VP8 and the WebM writer onto disk), beside libvpx encoding the same frames with the
// same configuration alone. Prints the capture's time as a multiple of the bare encoder's
// (target: at most 1.15x).

#include "kz/file/kzFileManager.h"
#include "kz/video/kzVP8VideoEncoder.h"
#include "platform/sound/soundScriptedCapture.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Encodes the same prepared pictures in two ways and compares the time: through the game's video
// encoder into a file, and through libvpx directly with the packets only counted. The set-up hook
// draws the pictures, picks the output path, creates the file manager and installs the scripted
// sound source, all before timing starts. Both benchmarks open and close their encoder inside the
// timed loop, so those costs count on both sides. The tear-down hook undoes the set-up.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 120;
// One thirtieth of a second, rounded down, matching the 30 frames per second given to open().
// Being 64-bit, it also makes the time stamp product 64-bit; the last frame starts at 119 * 33333
// = 3966627.
constexpr int64_t kFrameMicroseconds = 33333;

struct Picture {
    std::vector<uint8_t> y, u, v;
};

struct Fixture {
    std::vector<Picture> pictures;
    std::filesystem::path file;
    kz::file::FileManager* files = nullptr;
    // Kept in the static fixture because setCaptureSource() is given its address, which must stay
    // valid through all the runs.
    platform::sound::ScriptedCaptureSource sound;
};

Fixture& fixture()
{
    static Fixture value;
    return value;
}

// Moving soft waves, like a camera pan over a scene.
Picture makePicture(int k)
{
    Picture p;
    p.y.resize(size_t(kWidth) * kHeight);
    // Chroma is halved in both directions: 640 x 360 = 230400 bytes per plane, against 921600 for
    // luma.
    p.u.resize(size_t(kWidth / 2) * (kHeight / 2));
    p.v.resize(p.u.size());
    // Luma stays within 58 to 198, so the cast never wraps. From one frame to the next the pattern
    // moves 6 pixels left and 2 down, giving the encoder motion to search for.
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x)
            p.y[size_t(row) * kWidth + x] = uint8_t(128 + 70 * std::sin((x + 6 * k) / 37.0) * std::cos((row - 2 * k) / 29.0));
    for (int row = 0; row < kHeight / 2; ++row)
        for (int x = 0; x < kWidth / 2; ++x) {
            // The remainders keep u within 110 to 149 and v within 111 to 140.
            p.u[size_t(row) * (kWidth / 2) + x] = uint8_t(110 + (x + k) % 40);
            p.v[size_t(row) * (kWidth / 2) + x] = uint8_t(140 - (row + k) % 30);
        }
    return p;
}

// Lends a prepared picture to the encoder. It holds only a reference, so the picture must outlive
// it; the fixture's vector is not changed while the benchmarks run.
class PictureFrame : public kz::VideoEncoder::VideoFrame {
public:
    explicit PictureFrame(const Picture& picture) : m_picture(picture) {}
    int32_t getWidth() override { return kWidth; }
    int32_t getHeight() override { return kHeight; }
    // Copies whole planes without regard to a row stride, so the three targets must be tightly
    // packed. The bare encoder makes the same three copies, so the copying weighs on both sides.
    int32_t convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v) override
    {
        std::memcpy(y, m_picture.y.data(), m_picture.y.size());
        std::memcpy(u, m_picture.u.data(), m_picture.u.size());
        std::memcpy(v, m_picture.v.data(), m_picture.v.size());
        return 0;
    }

private:
    const Picture& m_picture;
};

void captureEncoder(benchmark::State& state)
{
    for (auto _ : state) {
        kz::VP8VideoEncoder encoder;
        // A negative result means failure. The return leaves the loop at once, as nothing could be
        // encoded.
        if (encoder.open(fixture().file.c_str(), kWidth, kHeight, 1, 30.0f) < 0) {
            state.SkipWithError("the encoder did not open");
            return;
        }
        for (int k = 0; k < kFrames; ++k) {
            PictureFrame frame(fixture().pictures[size_t(k)]);
            encoder.pushFrame(&frame, 0, k * kFrameMicroseconds, kFrameMicroseconds);
            // Called after each push, so frames are worked off one by one instead of piling up in
            // the ring.
            encoder.encodePending();
        }
        // The null frame follows the last picture inside the timed loop, so any work it causes is
        // measured, as is the encoder's destruction at the end of the pass.
        encoder.pushFrame(nullptr, 0, 0, 0);
    }
}

void bareEncoder(benchmark::State& state)
{
    for (auto _ : state) {
        vpx_codec_enc_cfg_t config;
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
        // Scales the default bitrate by picture area, and must come before g_w and g_h are
        // overwritten, as it divides by the default size. If the default were 256 at 320 x 240, 12
        // times the area would give 3072. Multiplying first, in 64 bits, keeps the precision
        // without overflow.
        config.rc_target_bitrate = unsigned(uint64_t(kWidth) * kHeight * config.rc_target_bitrate / config.g_w / config.g_h);
        config.g_w = kWidth;
        config.g_h = kHeight;
        // With a time base of 1/30 second, the frame index k serves directly as the time stamp and
        // each frame lasts 1 unit.
        config.g_timebase.num = 1;
        config.g_timebase.den = 30;
        vpx_codec_ctx_t codec;
        vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0);
        // Alignment 1 leaves the rows unpadded at this width, which is what lets each plane below
        // be filled by a single memcpy.
        vpx_image_t* image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, kWidth, kHeight, 1);
        size_t bytes = 0;
        for (int k = 0; k < kFrames; ++k) {
            const Picture& p = fixture().pictures[size_t(k)];
            std::memcpy(image->planes[0], p.y.data(), p.y.size());
            std::memcpy(image->planes[1], p.u.data(), p.u.size());
            std::memcpy(image->planes[2], p.v.data(), p.v.size());
            vpx_codec_encode(&codec, image, k, 1, 0, VPX_DL_REALTIME);
            // Must start from null after each encode call; libvpx then hands out that call's
            // packets until it returns null. Only frame packets carry compressed picture data, so
            // others are not counted.
            vpx_codec_iter_t iterator = nullptr;
            while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iterator))
                if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                    bytes += packet->data.frame.sz;
        }
        // A null image tells libvpx that no more frames follow and flushes the encoder.
        vpx_codec_encode(&codec, nullptr, kFrames, 1, 0, VPX_DL_REALTIME);
        vpx_img_free(image);
        vpx_codec_destroy(&codec);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(bareEncoder)->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3));
BENCHMARK(captureEncoder)->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(3));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"120 frames of 1280 x 720 through the capture encoder against libvpx alone", Clock::Real,
                        {{"capture encoder (ring, VP8, WebM file), time", "captureEncoder", "bareEncoder", TimeOf, atMost(1.15)}}};
    Hooks hooks;
    // Drawing the pictures here keeps the sine and cosine work out of the measured time. The 120
    // of them take 120 * 1382400 = 165888000 bytes.
    hooks.m_setUp = [] {
        Fixture& f = fixture();
        for (int k = 0; k < kFrames; ++k)
            f.pictures.push_back(makePicture(k));
        // The process id keeps two runs at the same time from writing to the same file.
        f.file = std::filesystem::temp_directory_path() / ("zv_capture_" + std::to_string(::getpid()) + ".webm");
        f.files = kz::file::createFileManager();
        // The video alone: the bare encoder has no sound either.
        f.sound.failStep(platform::sound::ScriptedCaptureSource::StepMonitor);
        platform::sound::setCaptureSource(&f.sound);
        return true;
    };
    hooks.m_tearDown = [] {
        Fixture& f = fixture();
        // Takes the fixture's sound source out of use before the rest is cleaned up, so no pointer
        // to it stays installed.
        platform::sound::setCaptureSource(nullptr);
        std::filesystem::remove(f.file);
        delete f.files;
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
