// The bundled replay raced by the program in-process on the OpenGL device, headless at 320 x 180,
// recorded as a video for two seconds at 30 frames per second through the game's recording calls,
// stopped and finished by the platform-client row as in the game. The file is read back by the
// independent parser and decoded by the reference decoder; its pictures are compared with the
// frames as they were shown (every picture must be one of them), and one of them is written as a PNG
// for a person to look at.

#include "Source/tGameBase.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVP8VideoEncoder.h"
#include "platform/gfx/gfx.h"

#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ShownFrameWatch.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WebmFileCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace recorded_race_test {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr float kFramesPerSecond = 30.0f;
// Racing frames before the recording starts, and the recording's length in frames of 60 a second.
constexpr uint32_t kStartFrame = 20;
constexpr uint32_t kRecordedFrames = 120;
constexpr uint32_t kFrameBound = 4000;

// Every frame as the swap chain shows it, as RGB; a shown frame that cannot be copied or is not of
// the screen's size is counted, not compared.
class ShownFrames {
public:
    bool watch()
    {
        return m_watch.watch([this](gfx::Texture* buffer0) { take(buffer0); });
    }
    void stop() { m_watch.stop(); }
    void setTaking(bool taking) { m_taking = taking; }
    const std::vector<std::vector<uint8_t>>& frames() const { return m_frames; }
    uint32_t unusable() const { return m_unusable; }

private:
    void take(gfx::Texture* buffer0)
    {
        if (!m_taking)
            return;
        kz::graphics::Texture* image = kz::graphics::FrameDumper::copyShown(*m_watch.renderer(), buffer0);
        if (image == nullptr || image->getWidth() != kWidth || image->getHeight() != kHeight) {
            ++m_unusable;
            if (image != nullptr)
                image->release();
            return;
        }
        const uint8_t* pixels = image->getData()->getLevel0()->m_pixels;
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            rgb.insert(rgb.end(), pixels + 4 * i, pixels + 4 * i + 3);
        m_frames.push_back(std::move(rgb));
        image->release();
    }

    zvtest::ShownFrameWatch m_watch;
    bool m_taking = false;
    uint32_t m_unusable = 0;
    std::vector<std::vector<uint8_t>> m_frames;
};

TEST(RecordedRace, TheRaceIsRecordedToAVideoThatShowsItsFrames)
{
    gfx::Settings settings;
    settings.recordOnly = false;
    gfx::setSettings(settings);
    // The video is the run's own: runs of the suite side by side must not write into one file.
    const zvtest::ScratchFolder videos("recorded_race_video");
    const fs::path video = videos.root() / "recorded_race_320x180.webm";
    ShownFrames shown;
    uint32_t recordingFrames = 0;
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents("recorded_race");
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            const bool started = race.start();
            EXPECT_TRUE(started);
            EXPECT_TRUE(shown.watch());
            GameBase* game = GameBase::getInstance();
            uint32_t racing = 0;
            bool stopped = false;
            for (uint32_t frame = 0; started && frame < kFrameBound; ++frame) {
                // Between frames no row runs: the calls stand for the editor's menu functions.
                if (racing == kStartFrame) {
                    EXPECT_EQ(game->startVideoRecording(video.c_str(), kWidth, kHeight, 2, kFramesPerSecond, false), 0);
                    shown.setTaking(true);
                }
                if (racing == kStartFrame + kRecordedFrames && !stopped) {
                    EXPECT_EQ(game->stopVideoRecording(), 0);
                    shown.setTaking(false);
                    stopped = true;
                }
                if (!race.runFrame())
                    break;
                if (zvtest::PlayedRace::isRacing())
                    ++racing;
                if (game->getRecordingState() != GameBase::RecordingIdle)
                    ++recordingFrames;
                // The platform-client row has finished the file.
                if (stopped && game->getRecordingState() == GameBase::RecordingIdle)
                    break;
            }
            EXPECT_TRUE(stopped);
            EXPECT_EQ(game->getVideoEncoder(), nullptr);
            shown.stop();
            race.finish();
        }
        testing::internal::GetCapturedStdout();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());

    // The file as the independent parser reads it.
    const zvtest::WebmFile file = zvtest::readWebm(video.string());
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(file.docType, "webm");
    EXPECT_EQ(file.muxingApp, kz::VP8VideoEncoder::kApplicationName);
    EXPECT_EQ(file.writingApp, kz::VP8VideoEncoder::kApplicationName);
    EXPECT_EQ(file.cuePoints, 0);
    ASSERT_FALSE(file.tracks.empty());
    EXPECT_EQ(file.tracks[0].number, 1u);
    EXPECT_EQ(file.tracks[0].codec, "V_VP8");
    EXPECT_EQ(file.tracks[0].width, uint64_t(kWidth));
    EXPECT_EQ(file.tracks[0].height, uint64_t(kHeight));
    const std::vector<const zvtest::WebmBlock*> blocks = file.blocksOf(1);
    // Two seconds of 120 drawn frames, a picture at most every second frame (the race's clock moves
    // a whole number of counts a frame, a little under 1/60 s, so mostly every third): the pictures
    // keep the clock's times and span the two seconds.
    EXPECT_GE(blocks.size(), 38u);
    EXPECT_LE(blocks.size(), 61u);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.front()->key);
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GT(blocks[i]->timecode, blocks[i - 1]->timecode) << i;
    EXPECT_NEAR(double(blocks.back()->timecode - blocks.front()->timecode), 1950.0, 80.0);
    EXPECT_NEAR(file.duration, 2000.0, 80.0);

    // The pictures are the race's frames as shown: each decoded picture matches one of them.
    const std::vector<zvtest::I420Picture> pictures = zvtest::decodeVp8(file);
    ASSERT_EQ(pictures.size(), blocks.size());
    ASSERT_FALSE(shown.frames().empty());
    EXPECT_EQ(shown.unusable(), 0u);
    double worst = 99.0;
    size_t worstPicture = 0;
    size_t worstMatch = 0;
    size_t previousMatch = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_EQ(pictures[i].width, kWidth);
        ASSERT_EQ(pictures[i].height, kHeight);
        const std::vector<uint8_t> rgb = zvtest::rgbOf(pictures[i]);
        double best = 0.0;
        size_t match = 0;
        for (size_t f = 0; f < shown.frames().size(); ++f) {
            const double value = zvtest::psnr(rgb, shown.frames()[f]);
            if (value > best) {
                best = value;
                match = f;
            }
        }
        EXPECT_GE(match, previousMatch) << "picture " << i;
        previousMatch = match;
        if (best < worst) {
            worst = best;
            worstPicture = i;
            worstMatch = match;
        }
    }
    std::printf("recorded race: %zu pictures, worst match with a shown frame %.1f dB (picture %zu, shown frame %zu)\n",
                pictures.size(), worst, worstPicture, worstMatch);
    EXPECT_GE(worst, 24.0);
    if (worst < 24.0) {
        // The picture that matches no shown frame, and the shown frame nearest to it, for a person.
        gfxtest::writePng(gfxtest::outputPath("recorded_race_unmatched_picture.png"), kWidth, kHeight,
                          zvtest::rgbOf(pictures[worstPicture]));
        gfxtest::writePng(gfxtest::outputPath("recorded_race_nearest_shown.png"), kWidth, kHeight,
                          shown.frames()[worstMatch]);
    }
    // The race moves: the first and the last picture differ.
    EXPECT_LT(zvtest::psnr(zvtest::rgbOf(pictures.front()), zvtest::rgbOf(pictures.back())), 40.0);
    const zvtest::I420Picture& middle = pictures[pictures.size() / 2];
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("recorded_race_frame.png"), uint32_t(middle.width),
                                  uint32_t(middle.height), zvtest::rgbOf(middle)));
}

} // namespace recorded_race_test
