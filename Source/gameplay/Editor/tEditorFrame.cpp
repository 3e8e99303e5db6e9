// The editor's fixed work of every frame on the main thread: the markers kept in step with the
// edited objects, the limit and performance warnings, the default cameras' look on the editor
// view, and a requested frame capture turned into the track's screenshot. The same limits decide
// whether objects may be added.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/sw/kzTextureResampling.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace editor_frame {

// Track size: compared in floating point against the near and no-room limits, as an integer
// against the reached limit.
constexpr float kSizeNearLimit = 72000.0f;
constexpr int32_t kSizeLimit = 80000;
constexpr float kSizeNoRoom = 88000.0f;
// The near limit is compared as a float and the reached limit as an integer, so 9,500,000 gives
// the near warning and 10,000,001 the reached one.
constexpr float kComplexityNearLimit = 9.0e6f;
constexpr int32_t kComplexityLimit = 10000000;
// Microseconds between performance samples beyond which the editor counts as too slow.
constexpr uint32_t kSlowFrameSpan = 6000000;
// The slow-frame warning stays silent up to and including frame 240. The check in canAddObjects
// has no such quiet time.
constexpr uint32_t kPerformanceQuietFrames = 240;
// A sample every 60 frames against a span of 6,000,000 microseconds means the editor counts as
// slow when frames average more than 100 ms, which is below ten frames a second.
constexpr uint32_t kPerformanceSampleEvery = 60;
// The too-short and too-curved messages wait until the frame counter has passed this value; the
// too-long message does not.
constexpr uint32_t kLineCheckQuietFrames = 300;
constexpr int32_t kMinLinePointsChecked = 4;
// Compared with "greater than": with 22 checkpoints one more may be added, with 23 it is refused.
constexpr int32_t kMaxCheckpointsForMore = 22;
constexpr float kLimitWarningSeconds = 3.0f;
// The line check repeats its message on each tick while the error lasts, so one message can be
// this brief.
constexpr float kLineErrorSeconds = 0.2f;
// The editor view's field of view without a default camera: 57 degrees.
constexpr float kDefaultFieldOfView = 0.9948377f;
constexpr int32_t kScreenshotHelpPage = 6;

// Screenshot compression: the first strength, the one tried when the first result is very small,
// the size it must fit and the number of attempts.
constexpr int32_t kScreenshotStrength = 32;
constexpr int32_t kScreenshotSmallStrength = 16;
constexpr int32_t kScreenshotTooSmall = 5000;
// This is the acceptance limit, while the step size below is measured from 25000. A result of
// 24,997 bytes is therefore refused and gives a negative overshoot, which selects the small step.
constexpr int32_t kScreenshotMaxSize = 24996;
constexpr int32_t kScreenshotStepBase = 25000;
constexpr int32_t kScreenshotBigStep = 5000;
// Bounds the loop, because an image may stay above the size limit at all the strengths tried.
constexpr int32_t kScreenshotAttempts = 49;

void warn(const char* id, float seconds)
{
    FlashCallBacks::editorWarningMessage(GameModeRace::localize(id), seconds, false);
}

bool isCheckpointType(uint32_t objectId)
{
    return objectId == Track::kTypeCheckpointStart || objectId == Track::kTypeCheckpointMiddle ||
           objectId == Track::kTypeCheckpointFinish;
}

int32_t controlPointCount(Track& track)
{
    return track.getDrivingLines().getMasterPoints().getCount();
}

// The bytes of a converted screenshot's first level; 0 without data.
int32_t compressedSize(const kz::graphics::Texture* texture)
{
    if (texture == nullptr)
        return 0;
    // Only texture data held in software form knows its level size; other data makes the cast fail
    // and counts as 0 bytes.
    const auto* data = dynamic_cast<const kz::graphics::TextureDataSW*>(texture->getData());
    return data != nullptr ? static_cast<int32_t>(data->getLevelSize(0)) : 0;
}

} // namespace editor_frame

uint32_t Editor::frameClock() const
{
    // A clock set on the editor replaces the system one. The reading is 32 bits of microseconds
    // and wraps after about 71.6 minutes, so it serves for short spans and not as an absolute
    // time.
    return m_frameClock ? m_frameClock() : kz::time::getMicroseconds32();
}

// Three independent gates: snapshot size, track complexity and the age of the last performance
// sample. The values are read afresh at each call, so the answer can change between two ticks.
bool Editor::canAddObjects() const
{
    // This uses the no-room limit and not the reached limit: at 85,000 the size warning already
    // shows, yet objects may still be added.
    if (static_cast<float>(getCurrentSnapshotSize()) > editor_frame::kSizeNoRoom)
        return false;
    Track* world = track();
    // Without a track the complexity gate is skipped rather than failed. A complexity of exactly
    // 10,000,000 still passes.
    if (world != nullptr && world->getComplexity() > editor_frame::kComplexityLimit)
        return false;
    // prepareTick renews the sample every 60 frames. If it is more than six seconds old the editor
    // is too slow to take more objects; exactly six seconds still passes.
    return frameClock() - m_performanceSample <= editor_frame::kSlowFrameSpan;
}

// Applies the general gates first and then the checkpoint count, which concerns the three
// checkpoint types alone. Other object types are not held back by a track full of checkpoints.
bool Editor::canAddObject(uint32_t objectId) const
{
    if (!canAddObjects())
        return false;
    Track* world = track();
    if (world != nullptr && editor_frame::isCheckpointType(objectId) &&
        world->getCheckpoints().getCount() > editor_frame::kMaxCheckpointsForMore)
        return false;
    return true;
}

bool Editor::copyToClipboard()
{
    // Going through groupLoader matters: it points the loader at this editor's selection, which is
    // what copyObjectGroup then works on. A missing track or loader is reported as a failed copy.
    TrackLoader* loader = groupLoader();
    return loader != nullptr && loader->copyObjectGroup() == TrackLoader::kOk;
}

TrackLoader* Editor::groupLoader()
{
    Track* world = track();
    TrackLoader* loader = world != nullptr ? world->getTrackLoader() : nullptr;
    // The loader gets the address of the editor's own selection, not a snapshot of it, and gets it
    // again on each call. Code that needs the loader for group work should fetch it here. The
    // result is null without a track or loader.
    if (loader != nullptr)
        loader->setSelection(&m_selection);
    return loader;
}

void Editor::prepareTick()
{
    // The track is fetched once for the tick. The camera, the selection, the placement group and
    // the pending flags are handled even when it is null; the steps after that need it.
    Track* world = track();
    // 1-3.
    m_receivedUiCommands.clear();
    updateCamera();
    m_selection.refresh();
    m_placementGroup.refresh();
    // 4.
    applyPendingFlags(false);
    if (world == nullptr)
        return;
    // 5.
    if (!world->isPaused())
        updateEditorIcons(false);
    // 6.
    updateManagerVisuals(*world);
    // 7-10.
    checkDrivingLine(*world);
    // Runs on frames 2, 6, 10 and so on. Multiples of 60 are also multiples of 4, so this check
    // never falls on the frame that takes the performance sample.
    if (m_frameCounter % 4 == 2)
        checkLimits(*world);
    // One clock reading serves both the comparison and the new sample, so no time is lost between
    // them.
    const uint32_t now = frameClock();
    // Must come before the sample is renewed. On frame 300 the difference covers the 60 frames
    // since 240; renewing first would make it zero just when it is longest.
    if (m_frameCounter > editor_frame::kPerformanceQuietFrames && now - m_performanceSample > editor_frame::kSlowFrameSpan)
        editor_frame::warn("EDITOR_UI_WARNING_LOW_PERFORMANCE", editor_frame::kLimitWarningSeconds);
    if (m_frameCounter % editor_frame::kPerformanceSampleEvery == 0)
        m_performanceSample = now;
    // 11-12.
    updateDefaultCameras(false);
    // This runs during a camera preview too and then writes the default post effect and field of
    // view. The preview step has to follow it, or the previewed camera's values would be
    // overwritten on each tick.
    applyDefaultCameraLook(*world);
    // 13.
    if (m_cameraViewCheck && m_camera != nullptr)
        m_selection.previewCamera(*m_camera);
    // 14.
    if (PhysicsActivationObject* activation = world->getPhysicsActivation())
        activation->updatePosition(false);
    // 15-16.
    if (m_screenshotRequested)
        takeScreenshot();
    // Comes last and depends on key changes of this frame, so it needs to run once per tick to
    // catch both the press and the release.
    updateModifierCursor();
}

void Editor::updateManagerVisuals(Track& world)
{
    // The managers are looked up one by one and a missing one is skipped, so a track with only
    // some of them still updates those.
    if (PhysicsActivationObject* activation = world.getPhysicsActivation())
        activation->refreshEditorDisplay();
    if (AreaClearManager* clears = world.getAreaClearManager())
        clears->updateVisualization();
    if (AreaForceManager* forces = world.getAreaForceManager())
        forces->updateVisualization();
    if (AreaConditionManager* conditions = world.getAreaConditionManager())
        conditions->updateVisualization();
}

void Editor::checkDrivingLine(Track& world)
{
    DrivingLineSet& lines = world.getDrivingLines();
    // Lines with fewer than four control points are left unjudged, so a track just begun shows no
    // line errors.
    if (editor_frame::controlPointCount(world) < editor_frame::kMinLinePointsChecked)
        return;
    // At most one message is given per tick, in the order too long, too short, too curved. A
    // too-short line before frame 301 falls through to the curve test, which waits for the same
    // frame and so stays silent as well.
    const int32_t error = lines.getLaneStatus();
    const bool settled = m_frameCounter > editor_frame::kLineCheckQuietFrames;
    if (error == DrivingLine::StatusTooLong)
        editor_frame::warn("EDITOR_ERROR_DRIVING_LINE_TOO_LONG", editor_frame::kLineErrorSeconds);
    else if (error == DrivingLine::StatusTooShort && settled)
        editor_frame::warn("EDITOR_ERROR_DRIVING_LINE_TOO_SHORT", editor_frame::kLineErrorSeconds);
    else if (!lines.allLanesSmooth() && settled)
        editor_frame::warn("EDITOR_ERROR_DRIVING_LINE_TOO_CURVED", editor_frame::kLineErrorSeconds);
}

void Editor::checkLimits(Track& world)
{
    // Size, complexity and lights are judged separately, so one pass can give three warnings.
    // Within size and complexity the reached message replaces the near one.
    const int32_t size = getCurrentSnapshotSize();
    // The reached message also needs at least one snapshot. With a size of 81,000 and no snapshot,
    // the branch below gives the near-limit message instead.
    if (m_snapshots.getCount() > 0 && size > editor_frame::kSizeLimit)
        editor_frame::warn("EDITOR_UI_WARNING_FILE_SIZE_REACHED_LIMIT", editor_frame::kLimitWarningSeconds);
    else if (static_cast<float>(size) > editor_frame::kSizeNearLimit)
        editor_frame::warn("EDITOR_UI_WARNING_FILE_SIZE_NEAR_LIMIT", editor_frame::kLimitWarningSeconds);
    const int32_t complexity = world.getComplexity();
    if (complexity > editor_frame::kComplexityLimit)
        editor_frame::warn("EDITOR_UI_WARNING_OBJECT_COUNT_REACHED_LIMIT", editor_frame::kLimitWarningSeconds);
    else if (static_cast<float>(complexity) > editor_frame::kComplexityNearLimit)
        editor_frame::warn("EDITOR_UI_WARNING_OBJECT_COUNT_NEAR_LIMIT", editor_frame::kLimitWarningSeconds);
    if (world.lightListFull())
        editor_frame::warn("EDITOR_UI_WARNING_LIGHTS_REACHED_LIMIT", editor_frame::kLimitWarningSeconds);
}

// Recomputes the views of the two default cameras. The unforced call made on each tick leaves a
// camera alone while its scene or target object is selected, so it does not work against the
// user's edit; a forced call includes those cameras.
void Editor::updateDefaultCameras(bool force)
{
    Track* world = track();
    CameraObjectManager* cameras = world != nullptr ? world->getCameraObjectManager() : nullptr;
    if (cameras == nullptr)
        return;
    // Either camera may be missing or skipped without affecting the other, hence the continue
    // statements.
    for (int32_t index = 0; index < 2; ++index) {
        CameraObjectDefault* camera = cameras->getDefaultCamera(index);
        if (camera == nullptr)
            continue;
        // 1.
        if (!force && (m_selection.contains(camera->getSceneObject()) || m_selection.contains(camera->getTargetObject())))
            continue;
        // 2-3.
        CameraObjectDefault::Reference reference;
        camera->computeView(reference, false, false);
        // The second pass differs in its last argument and is made for a camera without a relative
        // object while followsUnsetReference holds. It comes after the normal pass, so its effect
        // on the camera is the one that stays.
        if (camera->getRelativeObject() == nullptr && followsUnsetReference(*world)) {
            CameraObjectDefault::Reference again;
            camera->computeView(again, false, true);
        }
        // 4.
        if (force) {
            // A forced call may have recomputed a camera whose objects are selected. The selection
            // therefore stores their transforms again, after the view is computed, so that it does
            // not keep the earlier ones.
            if (camera->getSceneObject() != nullptr && m_selection.contains(camera->getSceneObject()))
                m_selection.storeMemberTransform(camera->getSceneObject());
            if (camera->getTargetObject() != nullptr && m_selection.contains(camera->getTargetObject()))
                m_selection.storeMemberTransform(camera->getTargetObject());
        }
    }
}

// The physics activation follows the rider, or a custom object that is not set, and the first
// local bike has flag 0x1 clear or flag 0x80 set.
bool Editor::followsUnsetReference(Track& world)
{
    const PhysicsActivationObject* activation = world.getPhysicsActivation();
    if (activation == nullptr)
        return false;
    const int32_t follow = activation->getFollowMode();
    // A custom object counts as unset only while its pointer is null; once one is chosen, the
    // answer is false whatever the bike's flags are.
    const bool unset = follow == PhysicsActivationObject::FollowGameCharacter ||
                       (follow == PhysicsActivationObject::FollowCustomObject && activation->getCustomObject() == nullptr);
    // Without a local bike the result is false. With one, flag 0x01 set and flag 0x80 clear also
    // gives false; the other three combinations let the follow mode decide.
    Bike* bike = world.getLocalBike(0);
    return unset && bike != nullptr && (!bike->hasFlag(0x01) || bike->hasFlag(0x80));
}

// Chooses one look per tick and writes it to the renderer, its main camera and the editor camera.
// Both branches set the same properties, so nothing of an enabled camera's look stays behind once
// it is disabled. A property added to one branch needs its counterpart in the other.
void Editor::applyDefaultCameraLook(Track& world)
{
    TrackRenderer* renderer = world.getRenderer();
    CameraObjectManager* cameras = world.getCameraObjectManager();
    kz::graphics::engine::Camera* view = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    CameraObjectDefault* look = nullptr;
    // The first enabled camera wins, so index 0 goes before index 1. During a camera preview the
    // loop body is not entered and the default look below applies.
    for (int32_t index = 0; index < 2 && look == nullptr && cameras != nullptr && !m_cameraViewCheck; ++index) {
        CameraObjectDefault* camera = cameras->getDefaultCamera(index);
        if (camera != nullptr && camera->isEnabled())
            look = camera;
    }
    if (look != nullptr) {
        const kz::Color& colour = look->getColorTint();
        const float exposure = look->getExposure();
        // Exposure is folded into the tint and not clamped: a colour of 1.0, 0.8, 0.5 with
        // exposure 2 is sent as 2.0, 1.6, 1.0.
        const float tint[3] = {colour.r * exposure, colour.g * exposure, colour.b * exposure};
        // Depth of field needs its switch and at least one blur above zero; with both blurs at
        // zero it is turned off in the post effect.
        const bool depthOfField = look->isDofEnabled() && (look->getDofNearBlur() > 0.0f || look->getDofFarBlur() > 0.0f);
        if (renderer != nullptr)
            renderer->setPostEffect(CameraObject::getPostEffectMaterial(look->getPostEffect()), tint, depthOfField);
        if (view != nullptr) {
            // The focus values are written even when depth of field is off, so they match the
            // camera as soon as it is switched on.
            view->m_focusDistance = look->getTargetDistance();
            view->m_focusScale = 0.0f;
            view->m_nearBlur = look->getDofNearBlur();
            view->m_farBlur = look->getDofFarBlur();
        }
        if (m_camera != nullptr)
            m_camera->setFieldOfView(look->getFov());
        return;
    }
    // Reached when no default camera is enabled or a preview runs. Camera 0 still supplies tint
    // and exposure here although it may be disabled; without it the tint stays white.
    CameraObjectDefault* global = cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
    float tint[3] = {1.0f, 1.0f, 1.0f};
    if (global != nullptr) {
        const kz::Color& colour = global->getColorTint();
        const float exposure = global->getExposure();
        tint[0] = colour.r * exposure;
        tint[1] = colour.g * exposure;
        tint[2] = colour.b * exposure;
    }
    if (renderer != nullptr)
        renderer->setPostEffect(CameraObject::getDefaultPostEffectMaterial(), tint, false);
    if (view != nullptr) {
        // These are the same four focus values, in the same order, that the editor restores on
        // leaving a camera preview. Change both places together.
        view->m_focusDistance = 12.0f;
        view->m_focusScale = 1.0f;
        view->m_nearBlur = 0.0f;
        view->m_farBlur = 1.0f;
    }
    if (m_camera != nullptr)
        m_camera->setFieldOfView(editor_frame::kDefaultFieldOfView);
}

kz::graphics::Texture* Editor::encodeScreenshot(kz::graphics::Texture& image, int32_t strength)
{
    // An encoder set on the editor replaces the JPEG converter entirely. The caller adopts the
    // returned texture, so either path has to hand over a reference of its own; null is accepted.
    if (m_screenshotEncoder)
        return m_screenshotEncoder(image, strength);
    kz::graphics::TextureConverter converter;
    converter.setJpegStrength(strength);
    return converter.convert(image, kz::graphics::TextureConverter::kJpegFormat, false);
}

// A request without a grabbed frame keeps the screenshot there was.
void Editor::takeScreenshot()
{
    GameBase* game = GameBase::getInstance();
    // A frame source set on the editor goes before the game's own grab. The result is adopted, so
    // this function releases it.
    auto grabbed = kz::Ref<kz::graphics::Texture>::adopt(m_frameSource     ? m_frameSource()
                                                         : game != nullptr ? game->takeScreenshot()
                                                                           : nullptr);
    // Cleared before the result is tested, so a failed grab is not tried again on each following
    // tick.
    m_screenshotRequested = false;
    if (!grabbed) {
        KZ_LOG_WARNING("Screenshot requested without a grabbed frame; the previous one stays\n");
        return;
    }
    // Has to be read before the reset below, which would make each screenshot look like the first
    // one.
    const bool first = m_screenshot == nullptr;
    // From here the old screenshot is gone, so a failure while resizing leaves the editor without
    // one.
    m_screenshot.reset();
    // The image is halved twice and then trimmed to multiples of four: 1920 x 1080 becomes 960 x
    // 540, then 480 x 270, and finally 480 x 268. A failed step yields null, which passes down the
    // chain and keeps the encoding loop from running.
    auto half = kz::Ref<kz::graphics::Texture>::adopt(
        kz::graphics::resizeTexture(*grabbed, grabbed->getWidth() / 2, grabbed->getHeight() / 2));
    // Larger images are let go as soon as the next size exists, so they are not all held during
    // the encoding.
    grabbed.reset();
    auto quarter = kz::Ref<kz::graphics::Texture>::adopt(
        half ? kz::graphics::resizeTexture(*half, half->getWidth() / 2, half->getHeight() / 2) : nullptr);
    half.reset();
    auto image = kz::Ref<kz::graphics::Texture>::adopt(
        quarter ? kz::graphics::resizeTexture(*quarter, quarter->getWidth() / 4 * 4, quarter->getHeight() / 4 * 4)
                : nullptr);
    quarter.reset();
    bool fits = false;
    int32_t strength = editor_frame::kScreenshotStrength;
    // Raises the strength until the result fits. With sizes of 40,000, then 27,000, then 24,000
    // bytes, the strengths used are 32, 36 and 38, and the third result is kept.
    for (int32_t attempt = 0; image && attempt < editor_frame::kScreenshotAttempts; ++attempt) {
        m_screenshot.reset();
        m_screenshot = kz::Ref<kz::graphics::Texture>::adopt(encodeScreenshot(*image, strength));
        const int32_t size = editor_frame::compressedSize(m_screenshot.get());
        KZ_LOG_INFO("Screenshot size: %d, dimensions: %d x %d \n", size, image->getWidth(), image->getHeight());
        KZ_LOG_INFO("Compressed Size (q: %d) %d\n", strength, size);
        // Only the first attempt can be too small. A first result of 3,000 bytes is encoded again
        // at 16, and that second result is taken if it fits, even when it is still under 5,000.
        if (attempt == 0 && size < editor_frame::kScreenshotTooSmall) {
            strength = editor_frame::kScreenshotSmallStrength;
        } else if (size <= editor_frame::kScreenshotMaxSize) {
            fits = true;
            break;
        } else {
            // The step is 4 from 30,001 bytes upwards and 2 below that, so strength rises faster
            // while the result is far too large.
            strength += size - editor_frame::kScreenshotStepBase > editor_frame::kScreenshotBigStep ? 4 : 2;
        }
    }
    image.reset();
    // The last encoded image stays in m_screenshot even when it did not fit; this flag is how the
    // menus learn the difference.
    FlashCallBacks::editorScreenshotTaken(fits);
    // The help page follows only when there was no screenshot before this one.
    if (first)
        showHelpPage(editor_frame::kScreenshotHelpPage);
}

void Editor::updateModifierCursor()
{
    const auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    const uint32_t controller = GameUtils::getActivePlayer();
    if (mapper == nullptr || controller == GameUtils::kNoActivePlayer || m_mode != ModeSelection)
        return;
    // Acts on the press and the release, not on the held state, so a cursor kind set elsewhere
    // while the key is down is not overwritten on each tick.
    if (mapper->wasPressed(controller, kModifierControl))
        setCursorKind(currentSelectionCursorKind());
    else if (mapper->wasReleased(controller, kModifierControl))
        setCursorKind(CursorSelection);
}
