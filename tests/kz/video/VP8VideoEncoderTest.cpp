#include "kz/video/kzVP8VideoEncoder.h"

#include "kz/file/kzFileManager.h"
#include "kz/file/kzMemoryFile.h"
#include "kz/graphics/kzTexture.h"
#include "kz/video/kzYUV420VideoFrame.h"
#include "platform/sound/soundScriptedCapture.h"
#include "tests/kz/file/FileTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoftwareTextures.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/WebmFileCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kz::VP8VideoEncoder;
using platform::sound::ScriptedCaptureSource;

constexpr int kAudioRate = 48000;

// A picture made in the test: soft moving waves in Y, slow ramps in U and V.
struct Pattern {
    static uint8_t y(int x, int row, int k) { return uint8_t(128 + 70 * std::sin(x / 23.0 + k / 4.0) * std::cos(row / 17.0 - k / 6.0)); }
    static uint8_t u(int x, int, int k) { return uint8_t(100 + (x + k) % 60); }
    static uint8_t v(int, int row, int k) { return uint8_t(150 - (row + k) % 50); }

    static zvtest::I420Picture picture(int width, int height, int k)
    {
        zvtest::I420Picture p;
        p.width = width;
        p.height = height;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                p.y.push_back(y(x, row, k));
        for (int row = 0; row < height / 2; ++row)
            for (int x = 0; x < width / 2; ++x) {
                p.u.push_back(u(x, row, k));
                p.v.push_back(v(x, row, k));
            }
        return p;
    }
};

class PatternFrame : public kz::VideoEncoder::VideoFrame {
public:
    PatternFrame(int width, int height, int k) : m_width(width), m_height(height), m_k(k) {}
    int32_t getWidth() override { return m_width; }
    int32_t getHeight() override { return m_height; }
    int32_t convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v) override
    {
        const zvtest::I420Picture p = Pattern::picture(m_width, m_height, m_k);
        std::memcpy(y, p.y.data(), p.y.size());
        std::memcpy(u, p.u.data(), p.u.size());
        std::memcpy(v, p.v.data(), p.v.size());
        return 0;
    }

private:
    int m_width, m_height, m_k;
};

// A recording's file in memory whose writes the test can hold: a write that comes while it is held
// waits until the test lets go.
class HeldFile : public kz::file::MemoryFile {
public:
    explicit HeldFile(kz::file::FileManager* files) : MemoryFile(nullptr, 0, 1 << 22, kz::file::FILE_MODE_WRITE, files)
    {
    }
    uint32_t write(const void* buffer, uint32_t size) override
    {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_holding) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(hold, [&] { return !m_holding; });
            }
        }
        return MemoryFile::write(buffer, size);
    }
    void hold()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_holding = true;
    }
    bool heldWithin(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_held; });
    }
    void letGo()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_holding = false;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_held = false;
};

// Opens every file as a held file in memory; the file belongs to whoever opened it.
class HeldFiles : public filetest::StubFileManager {
public:
    kz::file::File* openFile(const kz::String&, uint32_t, bool) override { return m_file = new HeldFile(this); }
    HeldFile* m_file = nullptr;
};

// A file manager, a scratch folder and the scripted sound source for each test.
class VP8EncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        m_previous = platform::sound::setCaptureSource(&m_sound);
    }
    void TearDown() override { platform::sound::setCaptureSource(m_previous); }

    std::string path(const std::string& name) const { return m_folder / name; }

    // Pushes and encodes `count` frames at 30 per second, queueing one frame of tone before each.
    void record(VP8VideoEncoder& encoder, int width, int height, int count)
    {
        for (int k = 0; k < count; ++k) {
            PatternFrame frame(width, height, k);
            ASSERT_EQ(encoder.pushFrame(&frame, 0, int64_t(k) * 33333, 33333), 0);
            m_sound.queueTone(440.0, kAudioRate / 30);
            encoder.encodePending();
        }
    }

    std::unique_ptr<kz::file::FileManager> m_files;
    zvtest::ScratchFolder m_folder{"vp8"};
    ScriptedCaptureSource m_sound;
    platform::sound::CaptureSource* m_previous = nullptr;
};

TEST_F(VP8EncoderTest, OpenCodes)
{
    m_folder.write("plain.txt", "x");
    const struct {
        const char* name;
        std::string file;
        int width, height;
        int code;
    } cases[] = {
        {"1279 wide", path("a.webm"), 1279, 720, -3},
        {"8 x 8", path("b.webm"), 8, 8, -3},
        {"unwritable path", path("plain.txt/c.webm"), 320, 180, -2},
        {"with audio", path("d.webm"), 320, 180, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VP8VideoEncoder encoder;
        EXPECT_EQ(encoder.open(c.file.c_str(), c.width, c.height, 1, 30.0f), c.code);
        EXPECT_EQ(encoder.isOpen(), c.code >= 0);
        // A failed open closed what it opened: the encoder opens again.
        if (c.code < 0) {
            EXPECT_EQ(encoder.getState(), VP8VideoEncoder::Closed);
        }
    }
    VP8VideoEncoder twice;
    ASSERT_EQ(twice.open(path("e.webm").c_str(), 64, 64, 2, 30.0f), 0);
    EXPECT_EQ(twice.open(path("f.webm").c_str(), 64, 64, 2, 30.0f), -1);

    m_sound.failStep(ScriptedCaptureSource::StepMonitor);
    VP8VideoEncoder silent;
    EXPECT_EQ(silent.open(path("g.webm").c_str(), 64, 64, 3, 30.0f), 1);
    EXPECT_EQ(silent.pushFrame(nullptr, 0, 0, 0), 0);
    const zvtest::WebmFile file = zvtest::readWebm(path("g.webm"));
    ASSERT_TRUE(file.parsed);
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].codec, "V_VP8");
}

TEST_F(VP8EncoderTest, TimeBaseFromTheFrameRate)
{
    const struct {
        float rate;
        int num, den;
    } cases[] = {{23.976f, 1001, 24000}, {24.0f, 1, 24}, {29.97f, 1001, 30000}, {30.0f, 1, 30}, {15.0f, 1, 15},
                 {60.0f, 1, 60},         {25.0f, 1001, 24000}, {29.975f, 1001, 30000}};
    for (const auto& c : cases) {
        int num = 0, den = 0;
        VP8VideoEncoder::timeBaseOf(c.rate, num, den);
        EXPECT_EQ(num, c.num) << c.rate;
        EXPECT_EQ(den, c.den) << c.rate;
    }
    // Microseconds become ticks of the time base: one frame is one tick.
    const struct {
        int64_t microseconds;
        int num, den;
        int64_t ticks;
    } ticks[] = {{33333, 1, 30, 1}, {1000000, 1, 30, 30}, {33367, 1001, 30000, 1}, {2002000, 1001, 30000, 60},
                 {41708, 1001, 24000, 1}, {0, 1, 60, 0}};
    for (const auto& t : ticks)
        EXPECT_EQ(VP8VideoEncoder::encoderTicks(t.microseconds, t.num, t.den), t.ticks) << t.microseconds;
    // The track's frame rate (its default frame duration) follows the time base.
    VP8VideoEncoder encoder;
    ASSERT_EQ(encoder.open(path("ntsc.webm").c_str(), 64, 64, 1, 29.97f), 0);
    encoder.close();
    const zvtest::WebmFile file = zvtest::readWebm(path("ntsc.webm"));
    ASSERT_TRUE(file.parsed);
    ASSERT_NE(file.track(1), nullptr);
    EXPECT_NEAR(1e9 / double(file.track(1)->defaultDuration), 29.97, 0.001);
}

TEST_F(VP8EncoderTest, NinthFrameIntoAFullRingIsDroppedAndTheVideoKeepsItsLength)
{
    VP8VideoEncoder encoder;
    ASSERT_EQ(encoder.open(path("nine.webm").c_str(), 64, 48, 1, 30.0f), 0);
    for (int k = 0; k < 9; ++k) {
        PatternFrame frame(64, 48, k);
        EXPECT_EQ(encoder.pushFrame(&frame, 0, int64_t(k) * 33333, 33333), k < 8 ? 0 : -2) << k;
    }
    int encoded = 0;
    while (encoder.hasPendingFrames()) {
        encoder.encodePending();
        ++encoded;
    }
    EXPECT_EQ(encoded, 8);
    EXPECT_EQ(encoder.getFramesDropped(), 1u);
    EXPECT_EQ(encoder.pushFrame(nullptr, 0, 0, 0), 0);
    EXPECT_FALSE(encoder.isOpen());

    const zvtest::WebmFile file = zvtest::readWebm(path("nine.webm"));
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(file.blocksOf(1).size(), 8u);
    EXPECT_GE(file.duration, 9 * 33.333 - 0.01);
    // The frames that were encoded are the first eight, intact.
    const std::vector<zvtest::I420Picture> pictures = zvtest::decodeVp8(file);
    ASSERT_EQ(pictures.size(), 8u);
    EXPECT_GE(zvtest::psnr(pictures[7].y, Pattern::picture(64, 48, 7).y), 30.0);
}

// The drawing thread pushes while the recording's own thread encodes, as in the game: every frame
// is either encoded, in the order pushed, or counted as dropped, and the video keeps its length.
TEST_F(VP8EncoderTest, FramesPushedWhileAnotherThreadEncodesAreEachEncodedOrDropped)
{
    constexpr int kFrames = 40;
    VP8VideoEncoder encoder;
    ASSERT_EQ(encoder.open(path("threads.webm").c_str(), 64, 48, 1, 30.0f), 0);
    std::mutex lock;
    std::condition_variable pushed;
    int pushes = 0;
    bool finished = false;
    std::thread encoding([&] {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                pushed.wait(hold, [&] { return pushes > seen || finished; });
                if (pushes == seen && finished)
                    break;
                seen = pushes;
            }
            while (encoder.hasPendingFrames())
                encoder.encodePending();
        }
        while (encoder.hasPendingFrames())
            encoder.encodePending();
    });
    int dropped = 0;
    for (int k = 0; k < kFrames; ++k) {
        PatternFrame frame(64, 48, k);
        const int32_t result = encoder.pushFrame(&frame, 0, int64_t(k) * 33333, 33333);
        EXPECT_TRUE(result == 0 || result == -2) << k << ": " << result;
        dropped += result == -2 ? 1 : 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            ++pushes;
        }
        pushed.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    pushed.notify_one();
    encoding.join();
    EXPECT_EQ(encoder.getFramesDropped(), uint64_t(dropped));
    EXPECT_EQ(encoder.pushFrame(nullptr, 0, 0, 0), 0);

    const zvtest::WebmFile file = zvtest::readWebm(path("threads.webm"));
    ASSERT_TRUE(file.parsed);
    const auto blocks = file.blocksOf(1);
    EXPECT_EQ(blocks.size(), size_t(kFrames - dropped));
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GT(blocks[i]->timecode, blocks[i - 1]->timecode);
    EXPECT_GE(file.duration, kFrames * 33.333 - 0.01);
}

// The encode runs outside the ring lock: while the recording's thread is held inside an encode
// (in the write of the frame it encoded), the drawing thread's pushes go into the ring at once,
// into its seven free slots, and the next is dropped instead of waiting for the encode.
TEST_F(VP8EncoderTest, PushesGoIntoTheRingWhileAnEncodeIsHeld)
{
    HeldFiles files;
    kz::file::FileManager* previous = kz::file::g_fileManager;
    kz::file::g_fileManager = &files;
    VP8VideoEncoder encoder;
    const int32_t opened = encoder.open("held.webm", 64, 48, 1, 30.0f);
    kz::file::g_fileManager = previous;
    ASSERT_TRUE(opened == 0 || opened == 1) << opened;
    ASSERT_NE(files.m_file, nullptr);
    PatternFrame first(64, 48, 0);
    ASSERT_EQ(encoder.pushFrame(&first, 0, 0, 33333), 0);

    files.m_file->hold();
    std::thread encoding([&] { encoder.encodePending(); });
    const bool held = files.m_file->heldWithin(std::chrono::seconds(10));
    // On a thread of their own, so that a push waiting for the encode fails the test, not hangs it.
    std::future<std::vector<int32_t>> pushes = std::async(std::launch::async, [&] {
        std::vector<int32_t> results;
        for (int k = 1; k <= VP8VideoEncoder::kRingSlots; ++k) {
            PatternFrame frame(64, 48, k);
            results.push_back(encoder.pushFrame(&frame, 0, int64_t(k) * 33333, 33333));
        }
        return results;
    });
    const bool pushed = held && pushes.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    files.m_file->letGo();
    encoding.join();
    ASSERT_TRUE(held) << "the encode wrote nothing";
    ASSERT_TRUE(pushed) << "a push waited for the encode";
    EXPECT_EQ(pushes.get(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, -2}));
    EXPECT_EQ(encoder.getFramesDropped(), 1u);
    while (encoder.hasPendingFrames())
        encoder.encodePending();
    EXPECT_EQ(encoder.pushFrame(nullptr, 0, 0, 0), 0);
}

TEST_F(VP8EncoderTest, ClosingWithoutFramesGivesAFileTheParserAccepts)
{
    VP8VideoEncoder encoder;
    ASSERT_EQ(encoder.open(path("empty.webm").c_str(), 320, 180, 2, 30.0f), 0);
    EXPECT_FALSE(encoder.hasPendingFrames());
    EXPECT_EQ(encoder.close(), 0);
    const zvtest::WebmFile file = zvtest::readWebm(path("empty.webm"));
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(file.docType, "webm");
    EXPECT_EQ(file.tracks.size(), 2u);
    EXPECT_TRUE(file.blocksOf(1).empty());
    // Pushing after the close is refused.
    PatternFrame frame(320, 180, 0);
    EXPECT_EQ(encoder.pushFrame(&frame, 0, 0, 33333), -1);
}

TEST_F(VP8EncoderTest, RecordingReadsBackWithTheParserAndTheReferenceDecoders)
{
    constexpr int kWidth = 320, kHeight = 180, kFrames = 30;
    {
        VP8VideoEncoder encoder;
        ASSERT_EQ(encoder.open(path("rec.webm").c_str(), kWidth, kHeight, 1, 30.0f), 0);
        PatternFrame wrongSize(kWidth + 2, kHeight, 0);
        EXPECT_EQ(encoder.pushFrame(&wrongSize, 0, 0, 33333), -3);
        record(encoder, kWidth, kHeight, kFrames);
        // The destructor closes.
    }
    EXPECT_FALSE(m_sound.isOpen());
    const zvtest::WebmFile file = zvtest::readWebm(path("rec.webm"));
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(file.docType, "webm");
    EXPECT_EQ(file.muxingApp, "Zorvna_PC_1_0");
    EXPECT_EQ(file.writingApp, "Zorvna_PC_1_0");
    EXPECT_EQ(file.timecodeScale, 1000000u);
    EXPECT_EQ(file.cuePoints, 0);
    EXPECT_NEAR(file.duration, kFrames * 33.333, 1.0);

    const zvtest::WebmTrack* video = file.track(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "V_VP8");
    EXPECT_EQ(video->width, uint64_t(kWidth));
    EXPECT_EQ(video->height, uint64_t(kHeight));
    const zvtest::WebmTrack* audio = file.track(2);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "A_VORBIS");
    EXPECT_EQ(audio->rate, double(kAudioRate));
    EXPECT_EQ(audio->channels, 2u);

    const auto videoBlocks = file.blocksOf(1);
    ASSERT_EQ(videoBlocks.size(), size_t(kFrames));
    EXPECT_TRUE(videoBlocks[0]->key);
    for (size_t i = 1; i < videoBlocks.size(); ++i)
        EXPECT_GT(videoBlocks[i]->timecode, videoBlocks[i - 1]->timecode);
    const auto audioBlocks = file.blocksOf(2);
    ASSERT_FALSE(audioBlocks.empty());
    // The first drain only primes the capture: sound starts with the second frame's drain, and
    // Vorbis gives its first packet once it holds a whole block (the drain after the second or
    // third frame).
    EXPECT_GE(audioBlocks[0]->timecode, videoBlocks[1]->timecode);
    EXPECT_LE(audioBlocks[0]->timecode, videoBlocks[2]->timecode);
    for (size_t i = 1; i < audioBlocks.size(); ++i)
        EXPECT_GE(audioBlocks[i]->timecode, audioBlocks[i - 1]->timecode);

    const std::vector<zvtest::I420Picture> pictures = zvtest::decodeVp8(file);
    ASSERT_EQ(pictures.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        const zvtest::I420Picture expected = Pattern::picture(kWidth, kHeight, k);
        EXPECT_GE(zvtest::psnr(pictures[k].y, expected.y), 30.0) << k;
        EXPECT_GE(zvtest::psnr(pictures[k].u, expected.u), 30.0) << k;
    }

    // One decoded frame beside the pictures the other tests leave, for a person to look at.
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("capture_frame15_320x180.png"), kWidth, kHeight, zvtest::rgbOf(pictures[15])));

    const zvtest::VorbisDecoded sound = zvtest::decodeVorbis(file);
    ASSERT_TRUE(sound.headersAccepted);
    EXPECT_EQ(sound.rate, kAudioRate);
    ASSERT_GT(sound.samples.size(), size_t(kAudioRate / 2));
    EXPECT_NEAR(zvtest::toneFrequency(sound.samples, sound.rate, 4096), 440.0, 4.4);
    // Every frame's packet but the first (the priming read) is in the file; the decoder may give
    // the rest of the last block beyond it, never a whole packet more.
    const size_t packetFrames = kAudioRate / 30;
    EXPECT_GE(sound.samples.size(), (kFrames - 1) * packetFrames);
    EXPECT_LT(sound.samples.size(), kFrames * packetFrames);
}

TEST_F(VP8EncoderTest, YUV420FrameCopiesTwoLumaRowsPerTexelRow)
{
    // 8 x 4 pixels: chroma 4 x 2 texels; the Y texture carries 8 bytes (two luma rows) per texel row.
    zvtest::HeldTexture y(zvtest::makeSoftwareTexture(4, 2, 2));
    zvtest::HeldTexture u(zvtest::makeSoftwareTexture(4, 2, 26));
    zvtest::HeldTexture v(zvtest::makeSoftwareTexture(4, 2, 26));
    for (int i = 0; i < 32; ++i)
        zvtest::levelPixels(*y, 0)[i] = uint8_t(i);
    for (int i = 0; i < 8; ++i) {
        zvtest::levelPixels(*u, 0)[i] = uint8_t(100 + i);
        zvtest::levelPixels(*v, 0)[i] = uint8_t(200 + i);
    }
    kz::YUV420VideoFrame frame(y.get(), u.get(), v.get());
    EXPECT_EQ(frame.getWidth(), 8);
    EXPECT_EQ(frame.getHeight(), 4);
    uint8_t outY[32] = {}, outU[8] = {}, outV[8] = {};
    ASSERT_EQ(frame.convertToYUV420(outY, outU, outV), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(outY[i], i);
    // U and V rows are width / 2 = 4 bytes: the texture's first 4 of each row.
    EXPECT_EQ(outU[0], 100);
    EXPECT_EQ(outU[4], 104);
    EXPECT_EQ(outV[7], 207);

    kz::YUV420VideoFrame missing(y.get(), nullptr, v.get());
    EXPECT_EQ(missing.convertToYUV420(outY, outU, outV), -1);
    kz::YUV420VideoFrame noV(y.get(), u.get(), nullptr);
    EXPECT_EQ(noV.getWidth(), 0);
    EXPECT_EQ(noV.getHeight(), 0);
}

} // namespace
