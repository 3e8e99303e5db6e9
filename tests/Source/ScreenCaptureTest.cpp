// The game's screen capture on the OpenGL device (headless): recordings started and stopped through
// the frame's rows with an encoder that writes down what it is given, the result thumbnails, and
// the screenshot grabbed from the back buffer and written as a JPEG picture file, on an injected
// clock. The shaders come from the build's data pack as the game loads them.

#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/tGameBase.h"
#include "Source/tScreenShotCall.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/video/kzVideoEncoder.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/FakeClock.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WebmFileCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace screen_capture_test {

using kz::graphics::Texture;

// What the recording's encoder was asked.
struct EncoderLog {
    int32_t opens = 0;
    std::string path;
    int32_t width = 0, height = 0, quality = 0;
    float frameRate = 0.0f;
    // Time stamp and duration of each frame; the end of the stream comes as a frame of -1 x -1.
    struct Push {
        int64_t timestamp;
        int32_t duration;
        int32_t width;
        int32_t height;
    };
    std::vector<Push> pushes;
    int32_t deleted = 0;
};

class LoggingEncoder : public kz::VideoEncoder {
public:
    explicit LoggingEncoder(EncoderLog& log) : m_log(log) {}
    ~LoggingEncoder() override { ++m_log.deleted; }
    bool isOpen() override { return m_log.opens > 0; }
    int32_t open(const char* path, int32_t width, int32_t height, int32_t quality, float frameRate) override
    {
        ++m_log.opens;
        m_log.path = path;
        m_log.width = width;
        m_log.height = height;
        m_log.quality = quality;
        m_log.frameRate = frameRate;
        return 0;
    }
    int32_t pushFrame(VideoFrame* frame, int32_t, int64_t timestamp, int32_t duration) override
    {
        m_log.pushes.push_back({timestamp, duration, frame != nullptr ? frame->getWidth() : -1,
                                frame != nullptr ? frame->getHeight() : -1});
        return 0;
    }
    int32_t encodePending() override { return 0; }
    bool hasPendingFrames() override { return false; }

private:
    EncoderLog& m_log;
};

class CaptureGame : public GameBase {
public:
    explicit CaptureGame(EncoderLog& log) : m_log(log) {}
    // The game's own encoder, which writes the video file, instead of the logging one.
    void useGameEncoder() { m_gameEncoder = true; }

protected:
    kz::VideoEncoder* createVideoEncoder() override
    {
        return m_gameEncoder ? GameBase::createVideoEncoder() : new LoggingEncoder(m_log);
    }

private:
    EncoderLog& m_log;
    bool m_gameEncoder = false;
};

// A recorder holding a finished recording of the given length in ticks.
class RecordOfLength : public UserInputRecorder {
public:
    explicit RecordOfLength(int32_t ticks) : UserInputRecorder(0) { setRecordLength(ticks); }
};

// Draws the screen in one colour, as a state's drawing does.
class ColourState : public zvtest::IdleGameState {
public:
    explicit ColourState(kz::graphics::Colour8& colour) : IdleGameState(TypePlay), m_colour(colour) {}
    void tickRender() override
    {
        if (auto* renderer = kz::getService<kz::graphics::Renderer>())
            renderer->clear(kz::graphics::ClearColour, m_colour, 1.0f, 0);
    }

private:
    kz::graphics::Colour8& m_colour;
};

// The textures the capture asks the texture manager for, made on the device at once.
class DeviceTextures : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags);
    }
};

// A picture of the program's own format 2 (blue, green, red, alpha) in one colour.
Texture* flatPicture(int32_t width, int32_t height, kz::graphics::Colour8 colour)
{
    auto* picture = new Texture(kz::graphics::TextureStorageCpu, "", width, height, 2, nullptr, 0, 1);
    new kz::graphics::TextureDataSWRaw(*picture);
    uint8_t* pixels = picture->getData()->getLevel0()->m_pixels;
    for (int32_t i = 0; i < width * height; ++i) {
        pixels[4 * i] = colour.b;
        pixels[4 * i + 1] = colour.g;
        pixels[4 * i + 2] = colour.r;
        pixels[4 * i + 3] = 255;
    }
    return picture;
}

// "width height red green blue" of a picture file's middle pixel as an independent decoder reads
// it, or the error.
std::string decodedPicture(const std::string& path)
{
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "im.load(); w, h = im.size; p = im.convert('RGB').getpixel((w // 2, h // 2)); "
                                "print(im.format, w, h, *p)\" '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "no python";
    std::string output;
    char chunk[256];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
        output.append(chunk, read);
    pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The game object over the OpenGL device at the fixture's 800 x 600 display, with the data pack's
// capture shaders and the thumbnails loaded as init loads them, the documents folder in a scratch
// folder and the engine clock in the test's hand.
class ScreenCaptureGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        zvtest::EngineWorldParts parts;
        parts.textures = &m_textures;
        parts.files = zvtest::EngineWorldParts::Files::Packed;
        parts.pack = ZV_DATA_PAK;
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));

        m_game = new CaptureGame(m_log);
        GameBase::setInstance(m_game);
        m_game->prepareCaptureResources();
        m_game->switchState(new ColourState(m_colour));
    }
    void TearDown() override
    {
        delete m_game;
        GameBase::setInstance(nullptr);
        EngineWorld::TearDown();
    }

    // One drawn frame as the main loop runs it: between frames, the Menu and Render rows, then the
    // platform-client row.
    void frame()
    {
        m_game->prepareTick(false);
        m_game->menuUpdate();
        m_game->renderUpdate();
        m_game->pollVideoRecording();
    }

    // The bytes of a device texture read back.
    std::vector<uint8_t> readBack(Texture* texture, size_t bytes)
    {
        Texture* copy = m_renderer->readBackTexture(texture);
        std::vector<uint8_t> texels;
        if (copy != nullptr && copy->getData() != nullptr && copy->getData()->getLevel0() != nullptr)
            texels.assign(copy->getData()->getLevel0()->m_pixels, copy->getData()->getLevel0()->m_pixels + bytes);
        if (copy != nullptr)
            copy->release();
        return texels;
    }

    zvtest::DocumentsOverride m_documents{"capture"};
    zvtest::FakeClock m_clock{5000};
    DeviceTextures m_textures;
    EncoderLog m_log;
    kz::graphics::Colour8 m_colour{200, 100, 50, 255};
    CaptureGame* m_game = nullptr;
};

TEST_F(ScreenCaptureGL, RecordingOpensTheEncoderAtTheAskedSizeAndTimesItsFrames)
{
    const struct {
        int32_t width, height, quality;
        int32_t planeWidth, planeHeight, videoWidth, videoHeight, encoderQuality;
    } cases[] = {
        {1280, 720, 5, 640, 360, 1280, 720, 2},
        {1281, 720, 1, 640, 360, 1280, 720, 1},
        {320, 181, 2, 160, 90, 320, 180, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        m_log = EncoderLog();
        const std::string path = m_documents.path() + "/replay.webm";
        ASSERT_EQ(m_game->startVideoRecording(path.c_str(), c.width, c.height, c.quality, 30.0f, false), 0);
        // Asked again before and after the Render row has taken it.
        EXPECT_EQ(m_game->startVideoRecording(path.c_str(), c.width, c.height, c.quality, 30.0f, false), -1);
        EXPECT_EQ(m_log.opens, 0);
        frame();
        EXPECT_EQ(m_game->startVideoRecording(path.c_str(), c.width, c.height, c.quality, 30.0f, false), -1);
        ASSERT_EQ(m_game->getRecordingState(), GameBase::RecordingRunning);
        EXPECT_EQ(m_log.opens, 1);
        EXPECT_EQ(m_log.path, path);
        EXPECT_EQ(m_log.width, c.videoWidth);
        EXPECT_EQ(m_log.height, c.videoHeight);
        EXPECT_EQ(m_log.quality, c.encoderQuality);
        EXPECT_EQ(m_log.frameRate, 30.0f);
        EXPECT_EQ(m_game->getFrameInterval(), 33333u);
        const uint32_t formats[3] = {2, 35, 35};
        for (int plane = 0; plane < 3; ++plane) {
            Texture* target = m_game->getConversionTarget(plane);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->getWidth(), c.planeWidth);
            EXPECT_EQ(target->getHeight(), c.planeHeight);
            EXPECT_EQ(target->getFormat(), formats[plane]);
            EXPECT_EQ(target->getStorage(), kz::graphics::TextureStorageTarget);
        }
        ASSERT_NE(m_game->getVideoCaptureSource(), nullptr);
        EXPECT_EQ(m_game->getVideoCaptureSource()->getWidth(), 800);

        // Frames come an interval apart at most once a frame: the first one lasts 1 us, one
        // 40 ms later 40000 us, one 10 ms after that is too soon.
        m_clock.advance(20);
        frame();
        m_clock.advance(20);
        frame();
        m_clock.advance(40);
        frame();
        m_clock.advance(10);
        frame();
        ASSERT_EQ(m_log.pushes.size(), 2u);
        EXPECT_EQ(m_log.pushes[0].timestamp, 40000);
        EXPECT_EQ(m_log.pushes[0].duration, 1);
        EXPECT_EQ(m_log.pushes[1].timestamp, 80000);
        EXPECT_EQ(m_log.pushes[1].duration, 40000);
        EXPECT_EQ(m_log.pushes[1].width, c.videoWidth);
        EXPECT_EQ(m_log.pushes[1].height, c.videoHeight);

        // Stopped on the Menu row: no frame more, the file finished by the platform-client row.
        EXPECT_EQ(m_game->stopVideoRecording(), 0);
        m_clock.advance(100);
        frame();
        EXPECT_EQ(m_game->getRecordingState(), GameBase::RecordingIdle);
        ASSERT_EQ(m_log.pushes.size(), 3u);
        EXPECT_EQ(m_log.pushes[2].width, -1);
        EXPECT_EQ(m_log.pushes[2].timestamp, 80000);
        EXPECT_EQ(m_log.pushes[2].duration, 1);
        EXPECT_EQ(m_log.deleted, 1);
        EXPECT_EQ(m_game->getVideoEncoder(), nullptr);
        EXPECT_EQ(m_game->getConversionTarget(0), nullptr);
        EXPECT_EQ(m_game->getVideoCaptureSource(), nullptr);
        EXPECT_EQ(m_game->finishVideoRecording(), -1);
    }
}

TEST_F(ScreenCaptureGL, AStartWithdrawnBeforeTheRenderRowTakesItRecordsNothing)
{
    ASSERT_EQ(m_game->startVideoRecording("unused.webm", 320, 180, 1, 30.0f, false), 0);
    EXPECT_EQ(m_game->stopVideoRecording(), 0);
    frame();
    EXPECT_EQ(m_log.opens, 0);
    EXPECT_EQ(m_game->getRecordingState(), GameBase::RecordingIdle);
    // A stop with nothing recording is not kept for the next recording.
    ASSERT_EQ(m_game->startVideoRecording("unused.webm", 320, 180, 1, 30.0f, false), 0);
    frame();
    frame();
    EXPECT_EQ(m_game->getRecordingState(), GameBase::RecordingRunning);
    // The overlay-only call shows the overlay on its own host and records nothing more; the stop
    // takes the overlay and its host away.
    zvtest::LogCapture log;
    EXPECT_EQ(m_game->startVideoRecording("", 0, 0, 0, 0.0f, true), 0);
    EXPECT_NE(m_game->m_pOverlayHost, nullptr);
    EXPECT_NE(m_game->m_pOverlayHost, m_game->m_pMenuManager);
    EXPECT_EQ(m_log.opens, 1);
    EXPECT_EQ(m_game->stopVideoRecording(), 0);
    EXPECT_EQ(m_game->m_pOverlayHost, nullptr);
    EXPECT_EQ(m_game->getOverlayMovie(), nullptr);
}

// The share page's replay render of a recording (its length stands for a test drive's recording):
// "requestReplayRender" answers the recording's ticks and records the frames drawn while the
// recording plays, one a tick of the main loop, at the asked rate; "requestRenderVideoCancel"
// ends it and the file is finished. The independent reader decodes as many pictures as the ticks
// give at that rate, of the asked size, in the colours drawn.
TEST_F(ScreenCaptureGL, TheSharePagesReplayRenderWritesAsManyPicturesAsTheRecordingsTicksGive)
{
    constexpr int32_t kTicks = 90;
    constexpr int32_t kTicksPerSecond = 60;
    constexpr int32_t kRate = 30;
    m_game->useGameEncoder();
    RecordOfLength recording(kTicks);
    m_game->m_pUserInputRecorder = &recording;
    const std::string path = m_documents.path() + "/replay_render.webm";
    using V = gameswf::as_value;
    const V ticks = zvtest::callNative(kEditorSharingNatives, kEditorSharingNativeCount, "requestReplayRender",
                                       {V(320), V(180), V(kRate), V(1), V(path), V(false)});
    EXPECT_EQ(ticks.to_number(), double(kTicks));
    // The main loop's ticks on the clock: tick t ends t * 1000000 / 60 microseconds after the start.
    frame();
    ASSERT_EQ(m_game->getRecordingState(), GameBase::RecordingRunning);
    uint64_t elapsed = 0;
    for (int32_t tick = 1; tick <= kTicks; ++tick) {
        const uint64_t end = uint64_t(tick) * 1000000u / kTicksPerSecond;
        m_clock.advanceMicroseconds(end - elapsed);
        elapsed = end;
        // The first half of the recording in one colour, the second in another.
        m_colour =
            tick <= kTicks / 2 ? kz::graphics::Colour8{200, 100, 50, 255} : kz::graphics::Colour8{40, 90, 220, 255};
        frame();
    }
    EXPECT_TRUE(
        zvtest::callNative(kEditorSharingNatives, kEditorSharingNativeCount, "requestRenderVideoCancel", {}).to_bool());
    frame();
    EXPECT_EQ(m_game->getRecordingState(), GameBase::RecordingIdle);
    EXPECT_EQ(m_game->getVideoEncoder(), nullptr);
    m_game->m_pUserInputRecorder = nullptr;

    const zvtest::WebmFile file = zvtest::readWebm(path);
    ASSERT_TRUE(file.parsed) << path;
    ASSERT_FALSE(file.tracks.empty());
    EXPECT_EQ(file.tracks[0].codec, "V_VP8");
    EXPECT_EQ(file.tracks[0].width, 320u);
    EXPECT_EQ(file.tracks[0].height, 180u);
    const std::vector<zvtest::I420Picture> pictures = zvtest::decodeVp8(file);
    EXPECT_EQ(pictures.size(), size_t(kTicks * kRate / kTicksPerSecond));
    ASSERT_FALSE(pictures.empty());
    const auto middle = [](const zvtest::I420Picture& picture) {
        const std::vector<uint8_t> rgb = zvtest::rgbOf(picture);
        const size_t at = (size_t(picture.height / 2) * size_t(picture.width) + size_t(picture.width / 2)) * 3;
        return std::vector<int>{rgb[at], rgb[at + 1], rgb[at + 2]};
    };
    const std::vector<int> first = middle(pictures.front());
    const std::vector<int> last = middle(pictures.back());
    EXPECT_NEAR(first[0], 200, 12);
    EXPECT_NEAR(first[2], 50, 12);
    EXPECT_NEAR(last[0], 40, 12);
    EXPECT_NEAR(last[2], 220, 12);
}

// The platform-client row runs beside the Render row and releases the video's resources at the
// first poll that sees the stop: from the frame that applies the stop on, the Render row must not
// write into them any more.
TEST_F(ScreenCaptureGL, AfterTheStopTheRenderRowLeavesTheVideoResourcesAlone)
{
    ASSERT_EQ(m_game->startVideoRecording("unused.webm", 320, 180, 1, 30.0f, false), 0);
    frame();
    ASSERT_EQ(m_game->getRecordingState(), GameBase::RecordingRunning);
    Texture* source = m_game->getVideoCaptureSource();
    ASSERT_NE(source, nullptr);
    const size_t middle = (300 * 800 + 400) * 4;
    ASSERT_EQ(readBack(source, 800 * 600 * 4).size(), size_t(800 * 600 * 4));
    EXPECT_NEAR(readBack(source, 800 * 600 * 4)[middle], 200, 2);

    EXPECT_EQ(m_game->stopVideoRecording(), 0);
    m_colour = {10, 20, 30, 255};
    // The Render row's part of the frame alone, as when it runs ahead of the platform-client row.
    m_game->prepareTick(false);
    m_game->menuUpdate();
    m_game->renderUpdate();
    ASSERT_EQ(m_game->getRecordingState(), GameBase::RecordingStopped);
    ASSERT_EQ(m_game->getVideoCaptureSource(), source);
    EXPECT_NEAR(readBack(source, 800 * 600 * 4)[middle], 200, 2);
    m_game->pollVideoRecording();
    EXPECT_EQ(m_game->getRecordingState(), GameBase::RecordingIdle);
    EXPECT_EQ(m_game->getVideoCaptureSource(), nullptr);
}

TEST_F(ScreenCaptureGL, ThumbnailsFillTheRingOfThirtyTwoAndStayAfterTheStop)
{
    EXPECT_EQ(m_game->startThumbnailCapture(0), -1);
    ASSERT_EQ(m_game->startThumbnailCapture(1000), 0);
    for (int interval = 0; interval < 40; ++interval) {
        frame();
        // A frame within the interval takes none.
        m_clock.advance(500);
        frame();
        m_clock.advance(500);
    }
    EXPECT_EQ(m_game->getThumbnailCount(), 32u);
    EXPECT_EQ(m_game->getThumbnailRingIndex(), 8u);
    EXPECT_EQ(m_game->getThumbnail(32), nullptr);
    // The last one shows the screen's colour at 240 x 150.
    Texture* last = m_game->getThumbnail(7);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getWidth(), 240);
    EXPECT_EQ(last->getHeight(), 150);
    const std::vector<uint8_t> texels = readBack(last, 240 * 150 * 4);
    ASSERT_EQ(texels.size(), size_t(240 * 150 * 4));
    const size_t middle = (75 * 240 + 120) * 4;
    EXPECT_NEAR(texels[middle], 200, 2);
    EXPECT_NEAR(texels[middle + 1], 100, 2);
    EXPECT_NEAR(texels[middle + 2], 50, 2);

    EXPECT_EQ(m_game->stopThumbnailCapture(), 0);
    m_clock.advance(1000);
    frame();
    EXPECT_EQ(m_game->getThumbnailCount(), 32u);
    EXPECT_EQ(m_game->getThumbnailRingIndex(), 0u);
    ASSERT_EQ(m_game->startThumbnailCapture(1000), 0);
    EXPECT_EQ(m_game->getThumbnailCount(), 0u);
}

TEST_F(ScreenCaptureGL, TheScreenshotIsGrabbedWithItsColoursAndWrittenAsAPictureFile)
{
    ScreenShotCall* call = m_game->m_pScreenShotCall;
    ASSERT_NE(call, nullptr);
    kz::String path;
    ASSERT_EQ(call->request(0, 0, 1, 1, 0), 0);
    EXPECT_EQ(call->request(0, 0, 1, 1, 0), -1);
    EXPECT_EQ(call->getResult(path), 0);
    frame();
    ASSERT_EQ(call->getResult(path), 1);
    EXPECT_EQ(std::string(path.getData()),
              m_documents.path() + "/Halvorn/Zorvan Quellion Brimmel Edition/Screenshot/screeshot.jpg");
    // The 800 x 600 screen at 720 x 540; the colour as drawn.
    const std::string decoded = decodedPicture(path.getData());
    int width = 0, height = 0, red = 0, green = 0, blue = 0;
    char format[16] = {};
    ASSERT_EQ(std::sscanf(decoded.c_str(), "%15s %d %d %d %d %d", format, &width, &height, &red, &green, &blue), 6)
        << decoded;
    EXPECT_STREQ(format, "JPEG");
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 540);
    EXPECT_NEAR(red, 200, 4);
    EXPECT_NEAR(green, 100, 4);
    EXPECT_NEAR(blue, 50, 4);
    // The path is handed out once.
    EXPECT_EQ(call->getResult(path), 1);
    EXPECT_TRUE(path.isEmpty());

    // The editor's request grabs the next drawn frame without the menus, handed over once, in the
    // program's format 2.
    Editor editor;
    editor.requestScreenshot();
    EXPECT_TRUE(editor.isScreenshotRequested());
    EXPECT_EQ(m_game->takeScreenshot(), nullptr);
    frame();
    Texture* grabbed = m_game->takeScreenshot();
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(m_game->takeScreenshot(), nullptr);
    EXPECT_EQ(grabbed->getWidth(), 800);
    EXPECT_EQ(grabbed->getFormat(), 2u);
    const uint8_t* pixel = grabbed->getData()->getLevel0()->m_pixels + (300 * 800 + 400) * 4;
    EXPECT_EQ(pixel[0], 50);
    EXPECT_EQ(pixel[1], 100);
    EXPECT_EQ(pixel[2], 200);
    grabbed->release();
}

// The picture files of pictures made in the test, without the device.
class ScreenShotFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        m_files = kz::file::createFileManager();
        kz::file::g_fileManager = m_files;
    }
    void TearDown() override
    {
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
};

TEST_F(ScreenShotFiles, LongerSidesAreScaledTo720AndTheFileDecodesAtThatSize)
{
    zvtest::DocumentsOverride documents("screenshot");
    const struct {
        int32_t width, height, shownWidth, shownHeight;
    } cases[] = {{1920, 1080, 720, 405}, {1080, 1920, 405, 720}, {700, 700, 700, 700}, {1000, 1000, 720, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ScreenShotCall call(nullptr);
        Texture* picture = flatPicture(c.width, c.height, {30, 160, 220, 255});
        call.writePicture(*picture);
        picture->release();
        ASSERT_EQ(call.getStatus(), ScreenShotCall::kStatusOk);
        kz::String path;
        ASSERT_EQ(call.getResult(path), 1);
        int width = 0, height = 0, red = 0, green = 0, blue = 0;
        char format[16] = {};
        const std::string decoded = decodedPicture(path.getData());
        ASSERT_EQ(std::sscanf(decoded.c_str(), "%15s %d %d %d %d %d", format, &width, &height, &red, &green, &blue), 6)
            << decoded;
        EXPECT_EQ(width, c.shownWidth);
        EXPECT_EQ(height, c.shownHeight);
        EXPECT_NEAR(red, 30, 4);
        EXPECT_NEAR(green, 160, 4);
        EXPECT_NEAR(blue, 220, 4);
    }
}

TEST_F(ScreenShotFiles, FailuresAreReportedThroughTheResult)
{
    kz::String path("left over");
    {
        // A picture without pixels does not convert.
        zvtest::DocumentsOverride documents("screenshot");
        ScreenShotCall call(nullptr);
        auto* empty = new Texture(kz::graphics::TextureStorageCpu, "", 64, 64, 2, nullptr, 0, 1);
        zvtest::LogCapture log;
        call.writePicture(*empty);
        empty->release();
        EXPECT_EQ(call.getResult(path), ScreenShotCall::kStatusConversionFailed);
        EXPECT_TRUE(path.isEmpty());
    }
    {
        // A documents folder under a plain file cannot hold the picture folder.
        zvtest::DocumentsOverride documents("screenshot");
        const std::string blocker = documents.write("plain", "x");
        setenv("ZORVAN_DOCUMENTS", (blocker + "/documents").c_str(), 1);
        ScreenShotCall call(nullptr);
        Texture* picture = flatPicture(64, 64, {1, 2, 3, 255});
        zvtest::LogCapture log;
        call.writePicture(*picture);
        picture->release();
        path = "left over";
        EXPECT_EQ(call.getResult(path), ScreenShotCall::kStatusFileFailed);
        EXPECT_TRUE(path.isEmpty());
    }
}

} // namespace screen_capture_test
