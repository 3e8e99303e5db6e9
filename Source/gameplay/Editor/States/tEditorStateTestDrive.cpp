// The editor's test drive: the edited track ridden inside the editor game state, and editing
// taken up again where the ride ended.
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzTime.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace editor_test_drive {

// Track view modes of a ride: with the debug icons, and as in the game.
constexpr int32_t kIconView = 4;
constexpr int32_t kPlayView = 1;

GameBase* game()
{
    return GameBase::getInstance();
}

Track* track()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pTrack : nullptr;
}

Checkpoint* checkpointAt(Track& world, int32_t position)
{
    // A position without a node gives null, and the reset in onEnter is then handed a null
    // checkpoint.
    kz::List<Checkpoint*>::Node* node = world.getCheckpointNodeAt(position);
    return node != nullptr ? node->m_value : nullptr;
}

} // namespace editor_test_drive

namespace etd = editor_test_drive;

// The last index a ride may start from is count - 2, since the finish sits at count - 1: with 5
// checkpoints an index of 4 becomes 3. The lower bound is applied last, because a list of one or
// none makes that limit negative: count 1 gives -1, which then becomes 0.
int32_t EditorStateTestDrive::clampToStartCheckpoints(int32_t index, int32_t count)
{
    const int32_t last = count - 2;
    if (index > last)
        index = last;
    return index < 0 ? 0 : index;
}

// Takes the time from the injected source, else from the main loop's frame start, else from the
// engine clock. The 32-bit microsecond count wraps after about 71 minutes, so two times may only
// be compared by unsigned subtraction.
uint32_t EditorStateTestDrive::frameTime() const
{
    if (m_frameTimeSource)
        return m_frameTimeSource();
    if (GameBase* base = etd::game())
        return static_cast<uint32_t>(base->logicClock().frameStart());
    return kz::time::getMicroseconds32();
}

bool EditorStateTestDrive::controlPressed(uint32_t control) const
{
    // The registered mapper is preferred and the global one is the fallback. Without an active
    // player the answer is false and the mapper is not asked.
    const auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    if (mapper == nullptr)
        mapper = kz::controls::GameControlMapper::getGlobal();
    const uint32_t player = GameUtils::getActivePlayer();
    return mapper != nullptr && player != GameUtils::kNoActivePlayer && mapper->wasPressed(player, control);
}

// States 0 (none), 1 (initialised) and 8 (finished) are a race that does not run.
bool EditorStateTestDrive::raceRunning(const Track& world)
{
    const Track::State state = world.getState();
    return state != Track::StateNone && state != Track::StateInited && state != Track::StateRaceFinished;
}

void EditorStateTestDrive::selectDefaultCamera(Track& world) const
{
    if (CameraObjectManager* cameras = world.getCameraObjectManager())
        cameras->setActiveDefaultCamera(m_cameraIndex);
}

void EditorStateTestDrive::reset()
{
    m_cameraIndex = 0;
    // Work begins on a track: a ride still current is released by the editor, not by onExit.
    m_riding = false;
}

void EditorStateTestDrive::onEnter()
{
    Editor* editor = Editor::current();
    Track* world = etd::track();
    GameBase* base = etd::game();
    if (editor == nullptr || world == nullptr)
        return;
    // Set only once the editor and the track are known to exist; onExit does nothing unless this
    // is true.
    m_riding = true;
    // 1.
    m_lowPerformance = false;
    m_wasLowPerformance = false;
    // The stall timer starts with the ride, as a time left from an earlier ride could set off the
    // warning at once.
    m_progressTime = frameTime();
    // 2-3.
    editor->getSelection().removeAreaSelectors();
    editor->getSelection().clear();
    editor->getStashedSelection().clear();
    editor->dropSelection();
    editor->getSelection().refresh();
    float width = 0.0f;
    float height = 0.0f;
    GameUtils::getDisplaySize(width, height);
    editor->centreCursor(width, height);
    // Free mode clears the selection and, unless the simulation is on, resets the world at the
    // stored test-drive checkpoint. It therefore comes before the resets below, which decide where
    // the ride begins.
    editor->setMode(Editor::ModeFree);
    // 4.
    world->refreshCheckpoints(false);
    // 5. A supercross full run starts on a lane drawn as the game draws it.
    const bool supercross = world->getGameMode() == Track::kGameModeSupercross;
    if (m_fullRun && supercross) {
        kz::Random random(static_cast<uint32_t>(kz::time::getMilliseconds()));
        if (Bike* bike = world->getLocalBike(0))
            bike->setDrivingLine(static_cast<int32_t>(random.nextInt(kSupercrossLanes)));
    }
    // 6.
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->restart(false);
    if (auto* mapper = kz::getService<kz::controls::GameControlMapper>()) {
        mapper->clearPressed();
        mapper->clearReleased();
    }
    if (base != nullptr && base->m_pUserInputRecorder != nullptr)
        base->m_pUserInputRecorder->startRecording();
    // 7-8.
    KZ_LOG_INFO("Resetting track from editor %s:%u!\n", "EditorStateTestDrive::onEnter",
                static_cast<unsigned>(__LINE__));
    // A ride from a later checkpoint is reset at the first one too; the second reset below then
    // moves it on.
    world->resetInternal(0, etd::checkpointAt(*world, 0));
    // 9. The finish is never a start.
    const int32_t start = clampToStartCheckpoints(editor->getTestDriveCheckpoint(), world->getCheckpoints().getCount());
    // The clamped index is written back to the editor: with 4 checkpoints a stored 3 becomes 2. A
    // full run stores it as well but stays at the first checkpoint.
    editor->setTestDriveCheckpoint(start);
    if (start > 0 && !m_fullRun) {
        KZ_LOG_INFO("Resetting track from editor %s:%u!\n", "EditorStateTestDrive::onEnter",
                    static_cast<unsigned>(__LINE__));
        world->resetInternal(kStartCheckpointReset, etd::checkpointAt(*world, start));
    }
    // 10-11.
    world->applyVisibilityMode(editor->isDebugIconVisible() ? etd::kIconView : etd::kPlayView);
    editor->clearHighlights(false);
    // 12.
    world->recomputeComplexity();
    if (base != nullptr)
        base->stopMusic();
    world->clearFollowTarget();
    // 13.
    if (!supercross)
        m_cameraIndex = 0;
    // In supercross the index chosen in an earlier ride still applies here; other modes have just
    // been put back to camera 0.
    selectDefaultCamera(*world);
    // 14-15.
    if (m_fullRun)
        editor->setDebugIconVisible(false);
    if (base != nullptr)
        base->registerGameplayControls();
}

// A stall timer: m_progressTime is renewed when the tick count is seen at a multiple of
// kProgressTicks, and the ride lags once more than 6 seconds pass without that. Say tick 120 is
// seen at 10 s: if the race has only reached tick 150 at 16.1 s, the warning is shown.
void EditorStateTestDrive::checkPerformance(Track& world)
{
    const uint32_t now = frameTime();
    const uint32_t ticks = world.getRaceTicks();
    // Unsigned subtraction gives the right span even when the 32-bit clock has wrapped in between.
    // Tick 0 is left out, since the race has not advanced yet.
    if (ticks > 0 && now - m_progressTime > kLowPerformanceSpan) {
        m_lowPerformance = true;
        // Stays set until the next onEnter, whereas m_lowPerformance is judged again on each call.
        m_wasLowPerformance = true;
        FlashCallBacks::editorWarningMessage(TrackSettings::localize(kz::String("EDITOR_UI_WARNING_LOW_PERFORMANCE")),
                                             kLowPerformanceWarningSeconds, false);
    } else {
        m_lowPerformance = false;
    }
    // Renewed after the check, so the span is measured from the previous mark. A paused or stopped
    // race renews it on each call, which keeps that time from counting as lag.
    if (ticks % kProgressTicks == 0 || world.isPaused() || !raceRunning(world))
        m_progressTime = now;
}

void EditorStateTestDrive::prepareTick()
{
    Editor* editor = Editor::current();
    Track* world = etd::track();
    if (editor == nullptr || world == nullptr)
        return;
    // 1.
    if (editor->isDebugIconVisible() && !m_fullRun)
        editor->updateEditorIcons(true);
    // 2-3.
    checkPerformance(*world);
    // 4.
    const bool debugKeys = editor->isDebugKeysEnabled() && !world->isPaused();
    const int32_t lines = world->getDrivingLines().getLineCount();
    if (debugKeys && !m_fullRun && lines != 1 && raceRunning(*world) && controlPressed(kControlNextDrivingLine)) {
        if (Bike* bike = world->getLocalBike(0))
            bike->rotateDrivingLine(static_cast<uint32_t>(lines));
    }
    // 5.
    if (debugKeys && world->getGameMode() == Track::kGameModeSupercross && controlPressed(kControlNextCamera)) {
        m_cameraIndex = (m_cameraIndex + 1) % 2;
        selectDefaultCamera(*world);
    }
}

void EditorStateTestDrive::tick()
{
    Editor* editor = Editor::current();
    Track* world = etd::track();
    if (editor == nullptr || world == nullptr || world->isPaused() || !raceRunning(*world) || m_fullRun ||
        !editor->isDebugKeysEnabled())
        return;
    // 1.
    int32_t step = 0;
    if (controlPressed(kControlPreviousCheckpoint))
        step = -1;
    else if (controlPressed(kControlNextCheckpoint))
        step = 1;
    Bike* bike = world->getLocalBike(0);
    if (step == 0 || bike == nullptr)
        return;
    // 2-3.
    const int32_t target =
        clampToStartCheckpoints(world->firstBikeCheckpointPosition() + step, world->getCheckpoints().getCount());
    // The step counts from the checkpoint the bike is at, and the clamp keeps the finish out of
    // reach: with 5 checkpoints, a bike at 3 stepping forward gets 4, clamped to 3, and is reset
    // at 3 again.
    editor->setTestDriveCheckpoint(target);
    bike->startReset(false, kCheckpointJumpReset, world->getCheckpointNodeAt(target), false);
}

void EditorStateTestDrive::onExit()
{
    Editor* editor = Editor::current();
    Track* world = etd::track();
    if (!m_riding || editor == nullptr || world == nullptr)
        return;
    // Dropped before the work, so a second exit returns at the check above.
    m_riding = false;
    // 1. A bike on no checkpoint of the list resumes editing at the first one.
    if (!world->getCheckpoints().isEmpty()) {
        // Not clamped to the start checkpoints: a ride that got to the finish resumes editing
        // there, and the next onEnter moves the start back by one.
        const int32_t reached = world->firstBikeCheckpointPosition();
        editor->setTestDriveCheckpoint(reached < 0 ? 0 : reached);
        editor->initFromTestDrive();
    }
    // 2.
    editor->applyEditorMusic();
    // 4. Free objects back without their velocities, then the activation pass over all objects.
    world->resetDynamicObjects(false);
    world->activateObjectsInSphere(true, kz::Vector3<float>(), 0.0f, 0.0f, 0.0f, false, 0.0f, false, 0, false);
    // 3 and 5: body creation no longer held, the riding controls off.
    editor->releaseTestDrive();
}
