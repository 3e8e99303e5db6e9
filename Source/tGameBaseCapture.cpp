// Screen capture: the replay video recorded from the drawn frames, the result thumbnails of a
// ridden track and the screen grabs for the editor's pictures and the social screenshot.
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/tGameBase.h"
#include "Source/tScreenShotCall.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzTime.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVP8VideoEncoder.h"
#include "kz/video/kzYUV420VideoFrame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using kz::graphics::Texture;

// Pixel formats and texture kinds of the capture resources.
constexpr uint32_t kColourFormat = code(kz::graphics::PixelFormat::Bgra8);
// One byte per texel, for the two chroma planes; the luma plane uses the four-byte colour format
// instead.
constexpr uint32_t kPlaneFormat = code(kz::graphics::PixelFormat::R8);
constexpr int32_t kKindCpu = kz::graphics::TextureStorageCpu;
constexpr int32_t kKindGpu = kz::graphics::TextureStorageGpu;
constexpr int32_t kKindTarget = kz::graphics::TextureStorageTarget;
// CPU textures that the device copies into and the program reads.
constexpr uint32_t kStagingFlag = 256;
// The frame interval is this value divided by the asked rate and truncated: 30 frames per second
// gives 33333 microseconds. A rate of 0 or less gives interval 0, with which the time test in
// captureVideoFrame holds no frame back.
constexpr uint64_t kMicrosecondsPerSecond = 1000000;

kz::graphics::Renderer* renderer() { return kz::getService<kz::graphics::Renderer>(); }

// The display's back buffer size; false without a display.
bool screenSize(int32_t& width, int32_t& height)
{
    // On false both outputs are left as they were, so a caller that goes on regardless must have
    // set them beforehand.
    auto* display = kz::getService<kz::graphics::Display>();
    Texture* back = display != nullptr ? display->getBackBuffer() : nullptr;
    if (back == nullptr)
        return false;
    width = back->getWidth();
    height = back->getHeight();
    return true;
}

// A texture through the texture manager, its device data made at once; null without the manager.
kz::Ref<Texture> readyTexture(int32_t width, int32_t height, uint32_t format, int32_t kind, uint32_t flags)
{
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    // adopt takes over the reference that createTexture hands out. The result can be null, so
    // callers test it before use.
    auto texture = kz::Ref<Texture>::adopt(
        textures != nullptr ? textures->createTexture(width, height, format, kind, flags) : nullptr);
    if (texture)
        texture->waitForData(true);
    return texture;
}

// The screen's size texture of format 2 and kind 2 into which the back buffer is copied, made
// again when the screen's size has changed (the old one given back first).
void fitToScreen(kz::Ref<Texture>& source, int32_t width, int32_t height)
{
    // The source must not be null on entry, since its size is read at once. It can be null on
    // return when no new texture could be made, which is why updateCaptureSources tests it a
    // second time.
    if (source->getWidth() == width && source->getHeight() == height)
        return;
    source.reset();
    source = readyTexture(width, height, kColourFormat, kKindGpu, 0);
}

// One quad of a "2dTexCol" pass over the bound targets.
void drawPass(kz::graphics::Renderer& device, kz::graphics::Shader& shader, Texture* input, const float (&values)[8])
{
    // The caller binds the render targets and the viewport first and makes sure that the shader's
    // own renderer exists, as it is dereferenced here without a test. The input and the eight
    // values travel in the record, which is filled before setupPass reads it. The four strip
    // vertices make the two triangles of the quad.
    kz::graphics::Record2dTexCol record;
    record.m_texture = input;
    std::copy(values, values + 8, record.m_values);
    shader.setTechnique(0);
    device.bindShader(&shader);
    shader.getRenderer()->setupPass(&record, 0);
    device.drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
}

} // namespace

// The caller owns the encoder; for a recording it is kept in m_pVideoEncoder until
// releaseVideoCapture deletes it.
kz::VideoEncoder* GameBase::createVideoEncoder()
{
    return new kz::VP8VideoEncoder();
}

// ---- Recording: requests on the Menu row ----

int32_t GameBase::startVideoRecording(const char* path, int32_t width, int32_t height, int32_t quality,
                                      float framesPerSecond, bool overlayOnly)
{
    // 1.
    if (overlayOnly) {
        // No request is published on this path, so the Render row starts nothing and m_recording
        // keeps its state.
        showOverlayForRecording(true);
        return 0;
    }
    // 2. The start waits for the Render row; the request is written before it is published.
    if (m_startRecordingRequested.load(std::memory_order_acquire) != StartNone ||
        m_recording.load(std::memory_order_acquire) != RecordingIdle)
        return -1;
    // These are plain fields shared by two rows. They may be written here because the test above
    // has shown that no start is pending or being applied, so the Render row is not reading them.
    m_recordingRequest.path = path != nullptr ? path : "";
    m_recordingRequest.width = width;
    m_recordingRequest.height = height;
    m_recordingRequest.quality = quality;
    m_recordingRequest.framesPerSecond = framesPerSecond;
    // The release store makes the fields written above visible to the Render row, whose
    // compare-exchange in applyRecordingRequests acquires them. Moved further up, it could let
    // that row start with a half-written path or size.
    m_startRecordingRequested.store(StartWaiting, std::memory_order_release);
    // 7.
    showOverlayForRecording(false);
    return 0;
}

void GameBase::showOverlayForRecording(bool withController)
{
    // The movie pointer is tested only after this call, which is the step that may provide the
    // movie. Without one the recording still goes ahead, and the flag below keeps the warning from
    // being logged again for each later recording.
    showRecordingOverlay();
    if (m_pOverlayMovie == nullptr) {
        if (!m_overlayMissingReported)
            KZ_LOG_WARNING("No recording overlay: the video is recorded without it\n");
        m_overlayMissingReported = true;
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (screenSize(width, height))
        m_pOverlayMovie->setViewport(0, 0, width, height);
    if (withController)
        m_pOverlayMovie->callFunction("SaveReplayOverlay.setUsingX360Controller", gameswf::as_value(m_usingPad != 0));
    m_pOverlayMovie->advance(0.0f);
    // A length of 0 is passed on when there is no input recorder to ask.
    const int32_t length = m_pUserInputRecorder != nullptr ? m_pUserInputRecorder->getRecordLength() : 0;
    const std::vector<gameswf::as_value> arguments = {gameswf::as_value(length),
                                                      gameswf::as_value(m_recordingRequest.path.getData())};
    m_pOverlayMovie->callFunction("instance.setVideoLength", arguments);
}

int32_t GameBase::stopVideoRecording()
{
    // A start the Render row has not taken yet is simply withdrawn. The request is read before the
    // recording, so that a start being applied now is seen in one of the two.
    uint8_t waiting = StartWaiting;
    // When the exchange fails, waiting is overwritten with the value found, so the test below sees
    // the actual state and not StartWaiting. When it succeeds, the Render row can no longer take
    // the request, and no stop needs to be raised.
    if (!m_startRecordingRequested.compare_exchange_strong(waiting, StartNone, std::memory_order_acq_rel)) {
        if (waiting == StartApplying || m_recording.load(std::memory_order_acquire) == RecordingRunning)
            m_stopRecordingRequested.store(1, std::memory_order_release);
    }
    hideRecordingOverlay();
    return 0;
}

// ---- Recording: the Render row ----

void GameBase::applyRecordingRequests()
{
    // Only one side can move the request out of StartWaiting: this exchange or the withdrawal in
    // stopVideoRecording. While it stands at StartApplying, startVideoRecording answers -1, so the
    // request's fields stay unchanged while startRecordingNow reads them. StartNone is stored
    // after m_recording is already running, which leaves no gap in which a second start could be
    // accepted.
    uint8_t waiting = StartWaiting;
    if (m_startRecordingRequested.compare_exchange_strong(waiting, StartApplying, std::memory_order_acq_rel)) {
        startRecordingNow();
        m_startRecordingRequested.store(StartNone, std::memory_order_release);
    }
    // From here on this row captures nothing more; the platform-client row finishes the file.
    if (m_recording.load(std::memory_order_acquire) == RecordingRunning &&
        m_stopRecordingRequested.exchange(0, std::memory_order_acq_rel) != 0)
        m_recording.store(RecordingStopped, std::memory_order_release);
}

// Runs while m_recording is idle, when the platform-client row leaves the video members alone.
// They can therefore be replaced without a lock until the last store hands them over.
void GameBase::startRecordingNow()
{
    const RecordingRequest& request = m_recordingRequest;
    // 3.
    releaseVideoCapture();
    // 4.
    m_frameInterval = request.framesPerSecond > 0.0f
                          ? uint64_t(float(kMicrosecondsPerSecond) / request.framesPerSecond)
                          : 0;
    // 5.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // Without a display the source stays null, and captureVideoFrame then returns before it draws.
    if (screenSize(screenWidth, screenHeight))
        m_pVideoCaptureSource = readyTexture(screenWidth, screenHeight, kColourFormat, kKindGpu, 0);
    // One texel of the half-size targets stands for a block of 2 by 2 pixels. The first target's
    // four bytes have room for the block's four luma values, the other two hold one chroma byte
    // each. Asked for 1281 by 721, the targets are 640 by 360 and the frame is 1280 by 720.
    const int32_t planeWidth = request.width / 2;
    const int32_t planeHeight = request.height / 2;
    const uint32_t formats[3] = {kColourFormat, kPlaneFormat, kPlaneFormat};
    for (int plane = 0; plane < 3; ++plane)
        m_pConversionTargets[plane] = readyTexture(planeWidth, planeHeight, formats[plane], kKindTarget, 0);
    // Each staging copy has the size and format of the target with the same index, because
    // captureVideoFrame copies them one to one.
    for (int plane = 0; plane < 3; ++plane)
        m_pStagingCopies[plane] = readyTexture(planeWidth, planeHeight, formats[plane], kKindCpu, kStagingFlag);
    // 6. The frame is twice the Y target's size: the asked size rounded down to even numbers.
    m_pVideoFrame =
        new kz::YUV420VideoFrame(m_pStagingCopies[0].get(), m_pStagingCopies[1].get(), m_pStagingCopies[2].get());
    m_pVideoEncoder = createVideoEncoder();
    // Only the upper end is limited; a lower value reaches the encoder as it was asked for.
    const int32_t quality = std::min(request.quality, kHighestRecordingQuality);
    const int32_t opened = m_pVideoEncoder->open(request.path.getData(), m_pVideoFrame->getWidth(),
                                                 m_pVideoFrame->getHeight(), quality, request.framesPerSecond);
    if (opened < 0)
        KZ_LOG_ERROR("The video \"%s\" could not be opened (%d)\n", request.path.getData(), opened);
    // 8.
    m_recordingStart = kz::time::getMicroseconds();
    // Equal start and last times mean that no frame has been captured yet; captureVideoFrame
    // relies on this for the first duration.
    m_lastCapturedFrame = m_recordingStart;
    m_stopRecordingRequested.store(0, std::memory_order_release);
    // This must stay the last step: the release store publishes the textures, frame and encoder
    // made above to the platform-client row, which begins to use them once it reads this state.
    m_recording.store(RecordingRunning, std::memory_order_release);
}

void GameBase::captureFrames()
{
    // The order matters. A start applied here has its source texture before the next call fills
    // it, and the back buffer is copied before the video and thumbnail passes bind targets of
    // their own and draw from those copies.
    applyRecordingRequests();
    updateCaptureSources();
    captureVideoFrame();
    captureThumbnail();
    if (m_pScreenShotCall != nullptr)
        m_pScreenShotCall->process();
}

void GameBase::updateCaptureSources()
{
    // Once this row has seen the stop, the video's resources belong to the platform-client row,
    // which may be releasing them in this very frame.
    kz::Ref<Texture>* video =
        m_recording.load(std::memory_order_acquire) == RecordingRunning ? &m_pVideoCaptureSource : nullptr;
    // With neither a running video nor a thumbnail source there is nothing to fill, so the bound
    // targets are left alone.
    if ((video == nullptr || !*video) && !m_pThumbnailSource)
        return;
    kz::graphics::Renderer* device = renderer();
    int32_t width = 0;
    int32_t height = 0;
    if (device == nullptr || !screenSize(width, height))
        return;
    // Render target 0 is the back buffer with the frame as shown.
    bindBackBuffer();
    // Both sources receive the same back buffer, each in its own texture, so either capture can be
    // stopped without touching the other. The video entry is null unless a recording is running.
    for (kz::Ref<Texture>* source : {video, &m_pThumbnailSource}) {
        if (source == nullptr || !*source)
            continue;
        fitToScreen(*source, width, height);
        if (*source)
            device->copyFromTarget(source->get(), 0, 0, 0, 0);
    }
}

void GameBase::captureVideoFrame()
{
    // 1.
    if (m_recording.load(std::memory_order_acquire) != RecordingRunning || isStopRecordingRequested())
        return;
    // 2.
    const uint64_t now = kz::time::getMicroseconds();
    kz::graphics::Renderer* device = renderer();
    // With an interval of 33333 and a screen drawn every 16667 microseconds, the first frame after
    // a capture is skipped and the second, at 33334, is taken. The last time moves only when a
    // frame is really pushed, so a frame given up for a missing resource is tried again on the
    // next call.
    if (now - m_lastCapturedFrame < m_frameInterval || device == nullptr || !m_pVideoCaptureSource ||
        !m_pCaptureShader || m_pCaptureShader->getRenderer() == nullptr || m_pVideoEncoder == nullptr)
        return;
    for (int plane = 0; plane < 3; ++plane)
        if (!m_pConversionTargets[plane] || !m_pStagingCopies[plane])
            return;
    // 3.
    Texture* const luma = m_pConversionTargets[0].get();
    // The order is the plane order used throughout: the index of a target here is also the index
    // of its staging copy and of its format in startRecordingNow.
    Texture* targets[3] = {luma, m_pConversionTargets[1].get(), m_pConversionTargets[2].get()};
    device->setRenderTargets(3, targets, nullptr);
    // One viewport serves all three targets, since they were made with the same size.
    device->setViewport({0, 0, luma->getWidth(), luma->getHeight()});
    // The shader gets the source size in the fifth and sixth value and the target size in the last
    // two, so it can follow a source that fitToScreen has remade during the recording.
    const float values[8] = {0.0f, 0.0f, 0.0f, 0.0f, float(m_pVideoCaptureSource->getWidth()),
                             float(m_pVideoCaptureSource->getHeight()), float(luma->getWidth()),
                             float(luma->getHeight())};
    drawPass(*device, *m_pCaptureShader, m_pVideoCaptureSource.get(), values);
    // 4.
    for (uint32_t plane = 0; plane < 3; ++plane)
        device->copyFromTarget(m_pStagingCopies[plane].get(), plane, 0, 0, 0);
    // 5.
    const int64_t timestamp = int64_t(now - m_recordingStart);
    // A frame's duration is the time since the previous one, for example 33334. The first frame
    // has no predecessor and gets 1 instead.
    const int32_t duration = m_lastCapturedFrame == m_recordingStart ? 1 : int32_t(now - m_lastCapturedFrame);
    m_pVideoEncoder->pushFrame(m_pVideoFrame, 0, timestamp, duration);
    // 6.
    m_lastCapturedFrame = now;
}

// ---- Recording: the platform-client row ----

int32_t GameBase::pollVideoRecording()
{
    // Meant to be called again and again: while the recording runs, each call encodes at most one
    // batch through encodePending and returns its result, and the first call that sees the stop
    // finishes the file.
    const uint8_t state = m_recording.load(std::memory_order_acquire);
    if (state == RecordingStopped) {
        finishVideoRecording();
        return 0;
    }
    if (state == RecordingRunning && m_pVideoEncoder != nullptr && m_pVideoEncoder->hasPendingFrames())
        return m_pVideoEncoder->encodePending();
    return 0;
}

int32_t GameBase::finishVideoRecording()
{
    if (m_recording.load(std::memory_order_acquire) == RecordingIdle)
        return -1;
    // A failed encode ends the draining; frames that stay pending would otherwise keep this loop
    // turning without end.
    if (m_pVideoEncoder != nullptr) {
        // The frames still waiting go into the file before its end.
        while (m_pVideoEncoder->hasPendingFrames())
            if (m_pVideoEncoder->encodePending() < 0)
                break;
        // The null frame carries no picture and marks the end of the stream, stamped with the time
        // of the last captured frame. It has to come before releaseVideoCapture, which deletes the
        // encoder.
        m_pVideoEncoder->pushFrame(nullptr, 0, int64_t(m_lastCapturedFrame - m_recordingStart), 1);
    }
    releaseVideoCapture();
    m_frameInterval = 0;
    m_stopRecordingRequested.store(0, std::memory_order_release);
    // Idle is stored last because startVideoRecording accepts a new request as soon as it reads
    // it; by then the old resources must be gone.
    m_recording.store(RecordingIdle, std::memory_order_release);
    return 0;
}

// May be called with nothing allocated or twice in a row, since the references are reset and the
// raw pointers set to null after their deletion. The frame and the encoder are owned here. The
// caller must make sure that the other row is not using them.
void GameBase::releaseVideoCapture()
{
    m_pVideoCaptureSource.reset();
    for (kz::Ref<Texture>& target : m_pConversionTargets)
        target.reset();
    // The frame reads the staging copies: it goes before them.
    delete m_pVideoFrame;
    m_pVideoFrame = nullptr;
    for (kz::Ref<Texture>& copy : m_pStagingCopies)
        copy.reset();
    delete m_pVideoEncoder;
    m_pVideoEncoder = nullptr;
}

// ---- Result thumbnails ----

int32_t GameBase::startThumbnailCapture(uint32_t intervalMs)
{
    // Interval 0 is refused because captureThumbnail reads it as "switched off".
    if (intervalMs == 0)
        return -1;
    m_thumbnailInterval = intervalMs;
    m_thumbnailRingIndex = 0;
    // Time 0 stands for "none taken yet", so the first thumbnail is taken without waiting for the
    // interval.
    m_lastThumbnailTime = 0;
    m_thumbnailCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    screenSize(width, height);
    m_pThumbnailSource.reset();
    m_pThumbnailSource = readyTexture(width, height, kColourFormat, kKindGpu, 0);
    m_pReductionTarget.reset();
    m_pReductionTarget = readyTexture(kThumbnailWidth, kThumbnailHeight, kColourFormat, kKindTarget, 0);
    return 0;
}

int32_t GameBase::stopThumbnailCapture()
{
    // The thumbnails and their count are kept, so the pictures can still be read after the capture
    // has stopped.
    m_thumbnailInterval = 0;
    m_thumbnailRingIndex = 0;
    m_lastThumbnailTime = 0;
    m_pThumbnailSource.reset();
    m_pReductionTarget.reset();
    return 0;
}

kz::graphics::Texture* GameBase::getThumbnail(uint32_t index) const
{
    // The index is a place in the ring and not an age: after 33 captures place 0 holds the newest
    // picture and place 1 the oldest. The pointer stays owned by the ring.
    return index < kThumbnailCount ? m_thumbnails[index].get() : nullptr;
}

void GameBase::captureThumbnail()
{
    if (m_thumbnailInterval == 0)
        return;
    const uint32_t now = kz::time::getMilliseconds32();
    // The unsigned difference stays right when the 32-bit clock wraps: from 4294967290 to 10 it
    // gives 16 milliseconds.
    if (m_lastThumbnailTime != 0 && now - m_lastThumbnailTime < m_thumbnailInterval)
        return;
    // The time is noted before the resources are tested, so an attempt that fails also waits a
    // whole interval before the next.
    m_lastThumbnailTime = now;
    kz::graphics::Renderer* device = renderer();
    if (device == nullptr || !m_pThumbnailSource || !m_pReductionTarget || !m_pStretchShader ||
        m_pStretchShader->getRenderer() == nullptr)
        return;
    Texture* target = m_pReductionTarget.get();
    device->setRenderTargets(1, &target, nullptr);
    device->setViewport({0, 0, kThumbnailWidth, kThumbnailHeight});
    // A corner at -1, -1 with an extent of 2, 2 reaches to 1, 1, which is the whole of clip space
    // and so the whole target.
    const float wholeTarget[8] = {0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f, 2.0f, 2.0f};
    drawPass(*device, *m_pStretchShader, m_pThumbnailSource.get(), wholeTarget);
    if (m_thumbnails[m_thumbnailRingIndex])
        device->copyFromTarget(m_thumbnails[m_thumbnailRingIndex].get(), 0, 0, 0, 0);
    // After place 31 the ring goes back to 0 and overwrites the oldest picture, while the count
    // stops at its maximum.
    m_thumbnailRingIndex = (m_thumbnailRingIndex + 1) % kThumbnailCount;
    if (m_thumbnailCount < kThumbnailCount)
        ++m_thumbnailCount;
}

// ---- Screen grabs ----

void GameBase::grabScreen(bool withMenus)
{
    // Without menus only when no grab with them is asked for in the same frame.
    if (withMenus) {
        // Reading and clearing in one step serves a request once, and one that arrives just
        // afterwards is kept for the next call.
        if (m_grabWithMenusRequested.exchange(0, std::memory_order_acq_rel) != 0)
            grabScreenshot();
    } else if (m_grabWithMenusRequested.load(std::memory_order_acquire) == 0) {
        if (m_grabWithoutMenusRequested.exchange(0, std::memory_order_acq_rel) != 0)
            grabScreenshot();
    } else {
        // The request without menus is dropped here, because both kinds fill the same
        // m_pScreenshotTexture and the grab with menus takes precedence.
        m_grabWithoutMenusRequested.store(0, std::memory_order_release);
    }
}

void GameBase::grabScreenshot()
{
    // The old picture goes first, so after a failed grab takeScreenshot returns null and not an
    // outdated image.
    m_pScreenshotTexture.reset();
    kz::graphics::Renderer* device = renderer();
    int32_t width = 0;
    int32_t height = 0;
    if (device == nullptr || !screenSize(width, height))
        return;
    const kz::Ref<Texture> staging = readyTexture(width, height, kColourFormat, kKindCpu, kStagingFlag);
    if (!staging)
        return;
    bindBackBuffer();
    device->copyFromTarget(staging.get(), 0, 0, 0, 0);
    uint32_t pitch = 0;
    kz::graphics::TextureData* mapped = staging->getData();
    const uint8_t* rows = mapped != nullptr ? mapped->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead) : nullptr;
    if (rows != nullptr) {
        auto* picture = new Texture(kKindCpu, "", width, height, kColourFormat, nullptr, 0, 1);
        // The result is not stored because the constructor attaches the new data to the picture,
        // from which getData fetches it below.
        new kz::graphics::TextureDataSWRaw(*picture);
        // The device keeps red in a format-2 texel's first byte, the program's own pictures keep
        // blue there: the two are exchanged on the way.
        uint8_t* out = picture->getData()->getLevel0()->m_pixels;
        // The two sides advance differently: the mapped rows by the device's pitch, which may
        // include padding after the last texel, and the output by exactly four bytes per texel.
        for (int32_t y = 0; y < height; ++y, rows += pitch) {
            for (int32_t x = 0; x < width; ++x, out += 4) {
                // For example the bytes 10, 20, 30, 255 become 30, 20, 10, 255; green and alpha
                // keep their places.
                out[0] = rows[4 * x + 2];
                out[1] = rows[4 * x + 1];
                out[2] = rows[4 * x];
                out[3] = rows[4 * x + 3];
            }
        }
        mapped->unlockLevel(0);
        m_pScreenshotTexture = kz::Ref<Texture>::adopt(picture);
    }
}

kz::graphics::Texture* GameBase::takeScreenshot()
{
    // The caller takes over the reference and must release it. A second call without a new grab in
    // between returns null.
    return m_pScreenshotTexture.detach();
}

// ---- Start-up and the end ----

// The two capture shaders and the 32 thumbnail textures.
void GameBase::prepareCaptureResources()
{
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    // Only what is still missing is fetched, so calling this again fills gaps and leaves existing
    // shaders and thumbnails in place.
    if (materials != nullptr && !m_pCaptureShader)
        m_pCaptureShader = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kCaptureShader)));
    if (materials != nullptr && !m_pStretchShader)
        m_pStretchShader = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kStretchShader)));
    for (kz::Ref<Texture>& thumbnail : m_thumbnails)
        if (!thumbnail)
            thumbnail = readyTexture(kThumbnailWidth, kThumbnailHeight, kColourFormat, kKindCpu, 0);
}

// Needs no earlier prepareCaptureResources: deleting null and resetting an empty reference do
// nothing.
void GameBase::releaseCaptureResources()
{
    delete m_pScreenShotCall;
    m_pScreenShotCall = nullptr;
    releaseVideoCapture();
    m_pCaptureShader.reset();
    m_pStretchShader.reset();
    m_pThumbnailSource.reset();
    m_pReductionTarget.reset();
    for (kz::Ref<Texture>& thumbnail : m_thumbnails)
        thumbnail.reset();
    m_pScreenshotTexture.reset();
}
