// Whole-track work of the editor: entering the editor, loading a track, beginning work on a loaded
// or a new track, going on after a test drive, saving, and the screenshot kept aside.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/kzTexture.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdio>
#include <string>
#include <utility>

namespace editor_tracks {

using Vec3 = kz::Vector3<float>;

// The reset of a fresh start in the editor: paused, no countdown.
constexpr uint32_t kEditorStartReset = 0x20;
constexpr int32_t kEditorView = 2;
// What work on a track asks of the next frame: camera type, simulation state, snapshot, complexity.
constexpr uint32_t kTrackStartFlags =
    Editor::PendingCameraType | Editor::PendingSimulation | Editor::PendingSnapshot | Editor::PendingComplexity;
// What a load or a save asks of it: the snapshot bit and the complexity sent again.
constexpr uint32_t kTrackChangedFlags = Editor::PendingSnapshot | Editor::PendingComplexity;
constexpr float kFollowFactor = 0.18f;
constexpr float kFieldOfView = 0.99483770f;
// How far the first view stands back from default camera 0's eye.
constexpr float kStandBack = 5.0f;
constexpr float kSupercrossWarningSeconds = 3.0f;
// Written to m_lastTooltipId by resetForTrack and initTrack, so no tooltip counts as the last one
// shown when work on a track begins.
constexpr uint32_t kNoTooltip = 0x7FFFF;
// The four view values of editing and of the object browser (focus distance first).
constexpr float kEditingFocus = 12.0f;
constexpr float kBrowserFocus = 25.0f;

// May be null. The helpers below pass that on as a null of their own, so their callers test one
// pointer and not the whole chain.
GameBase* game()
{
    return GameBase::getInstance();
}

TrackRenderer* renderer()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pTrackRenderer : nullptr;
}

GameCameraController* gameCamera()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pCameraController : nullptr;
}

UserTrackManager* userTracks()
{
    GameBase* base = game();
    return base != nullptr ? base->m_pUserTrackManager : nullptr;
}

void snapGameCamera()
{
    if (GameCameraController* camera = gameCamera())
        camera->snap();
}

void setFollowFactors()
{
    if (GameCameraController* camera = gameCamera()) {
        camera->setPositionRate(kFollowFactor);
        camera->setTargetRate(kFollowFactor);
    }
}

} // namespace editor_tracks

// An empty result is a signal, not an error: the id belongs to a user track, which loadTrack then
// reads through the UserTrackManager. The two reserved ids are tested first, so they give their
// files whatever example says.
kz::String Editor::trackFilePath(uint16_t id, bool example)
{
    kz::String path("tracks/");
    if (id == kEmptyTrackId) {
        path += "track_empty.trk";
        return path;
    }
    if (id == kLastUndoTrackId) {
        path += "lastUndo.trk";
        return path;
    }
    if (!example)
        return kz::String();
    // The longest name, "track65535.trk", takes 14 characters and its terminator, so 32 bytes hold
    // every uint16_t id.
    char name[32];
    std::snprintf(name, sizeof(name), "track%u.trk", static_cast<unsigned>(id));
    path += name;
    return path;
}

kz::String Editor::exampleDescriptionKey(uint16_t id)
{
    char key[48];
    // The number is padded to two digits, not cut to them: id 7 ends in "_07" and id 123 in
    // "_123".
    std::snprintf(key, sizeof(key), "TRACK_LONG_DESCRIPTION_%02u", static_cast<unsigned>(id));
    return kz::String(key);
}

void Editor::enterEditor()
{
    Track* world = track();
    // 1-2.
    if (world != nullptr)
        world->disableGhost();
    m_camera->setPosition(editor_tracks::Vec3(1.0f, 1.0f, 1.0f));
    // The favourite saves and the clipboard write the selection through the track's loader.
    groupLoader();
    // 3.
    m_state = editorStates[EditorState::TypeMenu];
    if (EditorState* menu = m_state.load())
        menu->onEnter();
    // 4-5.
    m_firstEntry = true;
    // m_firstEntry has to be true before this load, because listeners run inside it and
    // initNewTrack reads the flag to decide whether to draw a view and light.
    loadTrack(kEmptyTrackId, false);
    // 6-7.
    applyProfileOptions();
    if (m_cameraType != 0) {
        m_cameraType = 0;
        addPendingFlags(PendingCameraType);
    }
}

void Editor::loadTrack(uint16_t id, bool example)
{
    // 1.
    const int16_t slot = static_cast<int16_t>(id);
    // Both members are set before the load so that listeners see which track is coming. They also
    // serve as a mark: if a nested loadTrack changes them, the comparison further down notices and
    // this outer call stops, leaving the nested call's track id, description and modified state
    // alone.
    m_pendingTrackSlot = slot;
    m_exampleTrack = example;
    // 2. The listeners hear the result inside the load.
    Track* world = track();
    const kz::String path = trackFilePath(id, example);
    TrackLoader* loader = world != nullptr ? world->getTrackLoader() : nullptr;
    if (loader != nullptr)
        loader->setUserTrackLoad(path.isEmpty());
    // A path means a track file read here; an empty path means a user track read by the store. A
    // store that is absent or fails is only logged, and the steps below still run unless the
    // pending slot has changed.
    if (world != nullptr && !path.isEmpty()) {
        // The empty track is read without the checking pass.
        world->loadFile(path, id != kEmptyTrackId);
    } else if (world != nullptr) {
        UserTrackManager* store = editor_tracks::userTracks();
        if (store == nullptr || !store->loadUserTrackSynch(id))
            KZ_LOG_INFO("User track %u was not loaded\n", static_cast<unsigned>(id));
    }
    // A failed load of read content has already loaded the empty track in its place.
    if (m_pendingTrackSlot != slot || m_exampleTrack != example)
        return;
    // 3-4.
    addPendingFlags(editor_tracks::kTrackChangedFlags);
    if (world != nullptr)
        world->setEditorTrack(id);
    // 5. An example track counts as not saved.
    if (example && world != nullptr)
        world->getSettings().setDescription(TrackSettings::localize(exampleDescriptionKey(id)));
    setModified(example);
    // 6.
    checkAndWarnAboutLowStorage(id != kEmptyTrackId);
}

void Editor::releaseTestDrive()
{
    if (GameBase* base = editor_tracks::game())
        base->unregisterGameplayControls();
    if (auto* physics = kz::getService<kz::BulletWorld>())
        physics->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
}

// Brings the editor's own state back to a clean start for initTrack and initNewTrack, which reset
// the world first. It empties the undo history, so a caller that wants a base to return to must
// call createUndo afterwards, as initTrack does.
void Editor::resetForTrack()
{
    Track* world = track();
    // 1-2.
    m_frameCounter = 0;
    m_performanceSample = frameClock();
    if (Bike* bike = world != nullptr ? world->getLocalBike(0) : nullptr)
        bike->setDrivingLine(0);
    // 3-4.
    m_pendingFlags = 0;
    m_copyLimitHit = false;
    m_screenshot.reset();
    m_previousScreenshot.reset();
    // 5.
    m_cameraViewCheck = false;
    m_pickingSnapObject = false;
    m_pickingCharacter = false;
    resetSnapping();
    // 6.
    for (EditorState* state : editorStates) {
        if (state != nullptr)
            state->reset();
    }
    // 7. A test drive that is current lets go of what it holds before the Menu state stands in.
    m_debugKeysEnabled = true;
    m_debugIconsVisible = false;
    m_heldBackObjects.clear();
    // The test must come before m_state is replaced, or the gameplay controls would stay
    // registered and the suspended-body-creation flag would stay set in the physics world.
    if (isTestDriving())
        releaseTestDrive();
    // The state is only assigned; unlike enterEditor, this path does not call onEnter on it.
    m_state = editorStates[EditorState::TypeMenu];
    // 8-9.
    m_selection.clear();
    setMode(ModeFree);
    m_placementPending = false;
    m_freshCopy = false;
    m_activeAxis = 0;
    float width = 0.0f;
    float height = 0.0f;
    // Width and height start at zero, so the cursor centring has defined values even if the call
    // leaves them alone.
    GameUtils::getDisplaySize(width, height);
    centreCursor(width, height);
    // 10-11.
    clearSnapshots();
    m_stashedSelection.clear();
    m_testDriveCheckpoint = 0;
    setSimulation(false, false, false);
    // 12.
    m_hoveredObject = nullptr;
    m_hoveredPart = nullptr;
    m_testDriveFlag = false;
    m_inputSuspended = false;
    // 13.
    TrackRenderer* view = editor_tracks::renderer();
    // Aspect and clip distances follow the renderer's main camera. With no renderer or main camera
    // the editor camera keeps what it had, while up vector and field of view are set in either
    // case.
    if (kz::graphics::engine::Camera* main = view != nullptr ? view->getMainCamera() : nullptr) {
        m_camera->setAspectFactor(main->getAspectFactor());
        m_camera->setNear(main->getNear());
        m_camera->setFar(main->getFar());
    }
    m_camera->setUpVector(editor_tracks::Vec3(0.0f, 1.0f, 0.0f));
    m_camera->setFieldOfView(editor_tracks::kFieldOfView);
    // 14-16.
    prepareTick();
    editor_tracks::snapGameCamera();
    editor_tracks::setFollowFactors();
    addPendingFlags(editor_tracks::kTrackStartFlags);
    // 17.
    m_hoverGroup.clear();
    m_grabFrame = 0;
    m_cursorActivityFrame = 0;
    m_lastTooltipId = static_cast<int32_t>(editor_tracks::kNoTooltip);
    // 18.
    if (view != nullptr) {
        // The track's environment is applied before the blend is set to 1 and the refresh is asked
        // for, so both work on the new track's values.
        view->applyTrackEnvironment();
        view->blendEnvironment(1.0f);
        view->requestEnvironmentRefresh();
    }
}

// Switches between the views of editing and of the object browser. The browser returns early, so
// the post effect is set only when going to editing.
void Editor::applyEditorView(bool browser)
{
    TrackRenderer* view = editor_tracks::renderer();
    if (view != nullptr)
        view->setSelectorPreview(browser);
    setDepthOfField(browser ? editor_tracks::kBrowserFocus : editor_tracks::kEditingFocus, 1.0f, 0.0f, 1.0f);
    if (browser || view == nullptr)
        return;
    Track* world = track();
    CameraObjectManager* cameras = world != nullptr ? world->getCameraObjectManager() : nullptr;
    const CameraObjectDefault* first = cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
    // Without a default camera the tint is white, which leaves colours unchanged when multiplied
    // in.
    const kz::Color tint = first != nullptr ? first->getColorTint() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    const float colour[3] = {tint.r, tint.g, tint.b};
    view->setPostEffect(CameraObject::getDefaultPostEffectMaterial(), colour, false);
}

// Picks the first view of a loaded track in falling order of preference: the user default camera,
// default camera 0, the first camera preset, and last the camera's present place looking along +z.
// The standing back and the clamp to the world limits apply only when default camera 0 exists.
void Editor::placeEditorCameraForTrack(Track& world)
{
    editor_tracks::Vec3 eye = m_camera->getPosition();
    editor_tracks::Vec3 target = eye + editor_tracks::Vec3(0.0f, 0.0f, 1.0f);
    if (m_cameraPresetPositions.getCount() > 0) {
        eye = m_cameraPresetPositions[0];
        target = m_cameraPresetTargets[0];
    }
    CameraObjectManager* cameras = world.getCameraObjectManager();
    CameraObjectDefault* first = cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
    if (first != nullptr) {
        CameraObject* user = cameras->getUserDefaultCamera();
        const CameraObject* from = user != nullptr ? user : first;
        from->getPosition(eye, false);
        // The eye is raised before the direction to the target is worked out, so the step back
        // below follows the line from the raised eye.
        eye.y += 1.0f;
        from->getTarget(target, false);
        // Only default camera 0 can have its target replaced, and only when it has no target
        // object or its target type is 0. A user default camera keeps its own target.
        if (user == nullptr && (first->getTargetObject() == nullptr || first->getTargetType() == 0)) {
            const int32_t focusMode = world.getCameraFocusMode();
            Bike* bike = world.getLocalBike(0);
            // The focus object wins when the focus mode is neither 0 nor 1 and an object is set;
            // otherwise the bike's body is looked at. With neither, the camera's own target stays.
            if (focusMode != 0 && focusMode != 1 && world.getFocusObject() != nullptr)
                target = world.getFocusObject()->getPosition();
            else if (bike != nullptr)
                target = bike->getBikeBodyPosition();
        }
        editor_tracks::Vec3 toTarget = target - eye;
        // The eye moves kStandBack away from the target along the line of sight. With eye (0,1,0)
        // and target (0,1,10) the length is 10, the factor 0.5, and the eye ends at (0,1,-5). The
        // test for a length above zero keeps an eye that sits on its target from causing a
        // division by zero.
        const float length = toTarget.getLength();
        if (length > 0.0f)
            eye -= toTarget * (editor_tracks::kStandBack / length);
        // Clamped last, because stepping back can carry the eye over the edge of the world.
        world.clampToWorldLimits(eye, false, 0.0f, 0.0f);
    }
    m_camera->setPosition(eye);
    m_camera->lookAt(target);
}

// Begins work on a loaded track. The order matters: the world is reset, then the editor state,
// then bike, connections and cameras are put in place, and only then does createUndo write the
// snapshot that becomes the oldest step undo can reach.
void Editor::initTrack()
{
    // 1-2.
    KZ_LOG_INFO("Resetting track from editor %s:%u!\n", "Editor::initTrack", static_cast<unsigned>(__LINE__));
    Track* world = track();
    if (world != nullptr)
        world->resetToStart(editor_tracks::kEditorStartReset);
    resetForTrack();
    // 3-5.
    m_testDriveCheckpoint = 0;
    moveBikeToCheckpoint(false);
    if (world != nullptr) {
        if (PhysicsConnectionManager* connections = world->getPhysicsConnectionManager())
            connections->resetAll(false);
        if (CameraObjectManager* cameras = world->getCameraObjectManager()) {
            for (int32_t index = 0; index < 2; ++index) {
                if (CameraObjectDefault* camera = cameras->getDefaultCamera(index)) {
                    // The computed reference is dropped. Both default cameras are worked out here,
                    // ahead of placeEditorCameraForTrack, which reads camera 0.
                    CameraObjectDefault::Reference reference;
                    camera->computeView(reference, false, false);
                }
            }
        }
        // 6.
        placeEditorCameraForTrack(*world);
    }
    // 7-8.
    prepareTick();
    editor_tracks::snapGameCamera();
    applyEditorView(false);
    // 9-10.
    createUndo();
    m_stashedSelection.clear();
    // Must follow createUndo, which marks the track as modified whenever it takes a snapshot; the
    // other way round a track just loaded would count as changed.
    setModified(false);
    m_lastTooltipId = static_cast<int32_t>(editor_tracks::kNoTooltip);
    // 11.
    if (world != nullptr && world->getSettings().getGameMode() == Track::kGameModeSupercross &&
        hasObjectsNotAllowedInSupercross())
        FlashCallBacks::editorWarningMessage(
            TrackSettings::localize("EDITOR_UI_WARNING_DISALLOWED_OBJECTS_IN_SUPERCROSS"),
            editor_tracks::kSupercrossWarningSeconds, false);
}

// Begins work on a new track. Unlike initTrack it takes no undo snapshot and does not derive the
// view from the track's cameras, so the history is empty when it returns.
void Editor::initNewTrack()
{
    // 1-2.
    KZ_LOG_INFO("Resetting track from editor %s:%u!\n", "Editor::initNewTrack", static_cast<unsigned>(__LINE__));
    Track* world = track();
    if (world != nullptr)
        world->resetToStart(editor_tracks::kEditorStartReset);
    resetForTrack();
    // 3. Only the first new track of an editor visit draws its view and light.
    if (m_firstEntry) {
        kz::Random random(static_cast<uint32_t>(kz::time::getMilliseconds()));
        const int32_t presets = m_cameraPresetPositions.getCount();
        if (presets > 0) {
            m_cameraPresetIndex = static_cast<int32_t>(random.nextInt(static_cast<uint32_t>(presets)));
            m_camera->setPosition(m_cameraPresetPositions[m_cameraPresetIndex]);
            m_camera->lookAt(m_cameraPresetTargets[m_cameraPresetIndex]);
        }
        m_sunLongitude = static_cast<int32_t>(random.nextInt(359));
        const int32_t times = m_timeOfDayPresets.getCount();
        if (times > 0) {
            const int32_t drawn = static_cast<int32_t>(random.nextInt(static_cast<uint32_t>(times)));
            // The draw is held to the middle of the preset list. With 9 presets low is 3 and high
            // is 6: a draw of 0 becomes 3, 5 stays, and 8 becomes 6. The two ends therefore come
            // up more often than the values between them.
            const int32_t low = times / 3;
            const int32_t high = times - times / 3;
            m_timeOfDayIndex = drawn < low ? low : (drawn > high ? high : drawn);
        }
        // Later new tracks reuse the longitude and time of day kept in the members, until
        // enterEditor sets the flag again.
        m_firstEntry = false;
    }
    // 4-5.
    prepareTick();
    editor_tracks::snapGameCamera();
    applyEditorView(false);
    // 6.
    if (world != nullptr) {
        TrackSettings& settings = world->getSettings();
        // Written on every call, not just the first, because each new track has settings of its
        // own that need the kept light.
        settings.setLongitude(static_cast<uint16_t>(m_sunLongitude));
        // The index is checked against the list because it may be out of range, for instance when
        // the preset list is empty; the settings then keep their own time of day. The weather
        // below is guarded the same way.
        if (m_timeOfDayIndex >= 0 && m_timeOfDayIndex < m_timeOfDayPresets.getCount())
            settings.applyTimeOfDayPreset(static_cast<uint16_t>(m_timeOfDayPresets[m_timeOfDayIndex]));
        if (m_weatherIndex >= 0 && m_weatherIndex < m_weatherPresets.getCount())
            settings.applyWeatherPreset(static_cast<uint16_t>(m_weatherPresets[m_weatherIndex]));
    }
    if (TrackRenderer* view = editor_tracks::renderer())
        view->requestEnvironmentRefresh();
    // 7.
    m_stashedSelection.clear();
}

// Returns to editing after a test drive without resetForTrack, so the undo snapshots, the
// screenshots and the pending flags already set are not cleared here.
void Editor::initFromTestDrive()
{
    // 1-2.
    m_frameCounter = 0;
    m_performanceSample = frameClock();
    KZ_LOG_INFO("Resetting track from editor %s:%u!\n", "Editor::initFromTestDrive", static_cast<unsigned>(__LINE__));
    // 3-4.
    if (Track* world = track()) {
        // The world goes back to the checkpoint the test drive used, not to the start as in
        // initTrack.
        world->reset(editor_tracks::kEditorStartReset, testDriveCheckpoint());
        setTrackViewMode(editor_tracks::kEditorView);
    }
    // 5. Editing goes on from where the test drive's camera was.
    editor_tracks::setFollowFactors();
    if (GameCameraController* camera = editor_tracks::gameCamera()) {
        m_camera->setPosition(camera->getPosition());
        m_camera->lookAt(camera->getTarget());
    }
    // 6-8.
    prepareTick();
    applyEditorView(false);
    setSimulation(false, false, false);
    setMode(ModeFree);
    addPendingFlags(editor_tracks::kTrackStartFlags);
    m_stashedSelection.clear();
}

// Steps 1 to 5 of both saves. A store busy with another job refuses at once, before anything is
// written: that job still reads the pending-save record and the loader's buffer, and the store's
// list reads empty while it runs. Otherwise the record is cleared and the highlight colours are
// taken off (kept for onTrackSaveFinished) before the count and the buffer are checked.
int32_t Editor::prepareTrackSave(bool countTracks)
{
    UserTrackManager* store = editor_tracks::userTracks();
    if (store != nullptr && store->getOperation() != UserTrackManager::OperationNone)
        return SaveStoreBusy;
    if (store != nullptr)
        store->getSaveInfo().clear();
    m_restoreMeshes.clear();
    m_restoreColors.clear();
    // Fills the two lists just emptied with what it takes off, so that reapplyColors can put it
    // back. It must run before writeTrackForSave, or the highlight colours would be written into
    // the track.
    restoreBaseColors(m_restoreMeshes, m_restoreColors);
    // Only a new save adds to the count, so overwriting still works when the list is full.
    if (countTracks && store != nullptr && store->getUserTrackCount() >= kMaxUserTracks)
        return SaveTooManyTracks;
    return writeTrackForSave();
}

// Steps 4 and 5: the track written into the loader's buffer and its size checked against the
// storage.
int32_t Editor::writeTrackForSave()
{
    Track* world = track();
    TrackLoader* loader = world != nullptr ? world->getTrackLoader() : nullptr;
    // A true result from saveTrackToMemory means the track was not written. A missing loader gives
    // the same result code.
    if (loader == nullptr || loader->saveTrackToMemory())
        return SaveTooLarge;
    const int32_t written = loader->getTrackBufferLength();
    // The sum is made in 64 bits, so adding the estimate to a large buffer length cannot overflow.
    const int64_t size = static_cast<int64_t>(written) + kContainerEstimate;
    const bool room = storageHasRoomFor(size);
    KZ_LOG_INFO("Save sizes %d estimated %d\n", static_cast<int>(written), static_cast<int>(size));
    return room ? SaveOk : SaveNoRoom;
}

// The job is asked for; a store busy with another job would never report, so the result is told
// at once instead.
int32_t Editor::startSaveJob(int32_t result, const std::function<bool(UserTrackManager&)>& start)
{
    // A refusal from prepareTrackSave passes straight through: start is not called and no saving
    // message is shown.
    if (result != SaveOk)
        return result;
    UserTrackManager* store = editor_tracks::userTracks();
    if (store == nullptr || !start(*store))
        return SaveStoreBusy;
    FlashCallBacks::startEditorSaving();
    return SaveOk;
}

// Makes a storable name: control bytes are dropped, the rest is cut to kTrackNameLength
// characters, and then outer spaces are trimmed. Leading spaces use up the limit, since trimming
// comes last: with a limit of 5, three spaces and "abcd" give "ab". A name of spaces alone comes
// back empty.
kz::String Editor::trackNameOf(const kz::String& typed)
{
    std::string kept;
    int32_t characters = 0;
    for (const char* at = typed.getData(); *at != 0 && characters <= kTrackNameLength; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        // A character starts at every byte that is not a continuation byte.
        if ((byte & 0xC0) != 0x80)
            ++characters;
        // The first byte of a character over the limit is left out and also ends the loop, so none
        // of its continuation bytes follow and the name is not cut inside a character.
        if (characters <= kTrackNameLength)
            kept.push_back(static_cast<char>(byte));
    }
    const size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return kz::String();
    const size_t last = kept.find_last_not_of(' ');
    return kz::String(kept.substr(first, last - first + 1).c_str());
}

void Editor::initSaveTrackNew(const kz::String& typed)
{
    const kz::String name = trackNameOf(typed);
    // Checked before prepareTrackSave, so an empty name neither clears the pending-save record nor
    // writes the track.
    if (name.isEmpty()) {
        KZ_LOG_WARNING("A new track was not saved: its name is empty\n");
        onTrackSaveFinished(true, SaveNameEmpty, kEmptyTrackId);
        return;
    }
    int32_t result = prepareTrackSave(true);
    // The lambda may hold name by reference because startSaveJob calls it before returning and
    // does not keep it.
    result = startSaveJob(result, [&name](UserTrackManager& tracks) { return tracks.startSaveNew(name); });
    if (result != SaveOk)
        onTrackSaveFinished(true, result, kEmptyTrackId);
    moveBikeToCheckpoint(false);
}

void Editor::initSaveTrackOverwrite(uint16_t id)
{
    int32_t result = prepareTrackSave(false);
    result = startSaveJob(result, [id](UserTrackManager& tracks) { return tracks.startSaveOver(id); });
    // A job that did not start is reported from here with the reason. When it did start, nothing
    // is reported yet, and the colours stay off until onTrackSaveFinished runs.
    if (result != SaveOk)
        onTrackSaveFinished(false, result, id);
    moveBikeToCheckpoint(false);
}

// The common end of both saves, also called directly for refusals. The colours come back and the
// listeners are told whatever the result; only the modified mark and the storage check depend on
// success.
void Editor::onTrackSaveFinished(bool, int32_t result, uint16_t id)
{
    // 1-2.
    m_pendingTrackSlot = static_cast<int16_t>(id);
    if (Track* world = track())
        world->notifyLoadListeners(result);
    // 3-4. Only a save that succeeded leaves nothing unsaved.
    reapplyColors();
    // Emptied only after reapplyColors has used them, so the same colours are not put back a
    // second time by a later call.
    m_restoreMeshes.clear();
    m_restoreColors.clear();
    addPendingFlags(editor_tracks::kTrackChangedFlags);
    if (result == SaveOk)
        setModified(false);
    // 5.
    if (result == SaveOk)
        checkAndWarnAboutLowStorage(true);
}

// Moves the screenshot between its two places. The first call with true sets the current one
// aside; another call with true brings it back and leaves the flag set. A call with false clears
// the flag and drops the one set aside, while the current screenshot stays.
void Editor::setKeepPrevScreenshot(bool keep)
{
    // Leaving the screenshot mode while keeping: the screenshot from before comes back.
    if (m_keepPrevScreenshot && keep) {
        m_screenshot.reset();
        m_screenshot = std::move(m_previousScreenshot);
        return;
    }
    m_keepPrevScreenshot = keep;
    if (keep && m_screenshot != nullptr) {
        m_previousScreenshot.reset();
        m_previousScreenshot = std::move(m_screenshot);
    } else if (!keep) {
        m_previousScreenshot.reset();
    }
}
