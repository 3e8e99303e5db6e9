#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tButtonInfo.h"
#include "Source/gameplay/Editor/tEditorCursor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class Checkpoint;
struct DrivingLineControlPoint;
class EditorState;
class ForceObjectManager;
class ForceObjectRecord;
class Track;
class TrackLoader;
class UserTrackManager;
// A highlighted part's record (its colours and fade); the highlighting code defines it.
struct EditorHighlight;

namespace kz {
class BaseObject;
class DBNode;
class MemoryStream;
struct ObjectList;
class OutputStream;
namespace graphics {
class Texture;
namespace engine {
class Camera;
class LightObject;
class MeshObject;
} // namespace engine
} // namespace graphics
} // namespace kz

// Everything the track editor knows between frames: the selection and the other object groups,
// the current editor state, the mode, the camera, the cursor, the undo snapshots, the help-bar
// entries, the options and the pending-update word through which editing operations ask for
// menu and track refreshes. GameBase owns the one instance. No lock: the state-changing
// operations run on the main thread; the Logic thread only commits group changes and drives the
// gizmo, and the Menu thread only reads.
class Editor {
public:
    enum Mode : int32_t {
        ModeFree = 0,
        ModeGrab = 1,
        ModeSelection = 2,
        ModeObjectPicker = 3,
        ModeColourPicker = 4,
        ModeNewTrackStart = 5,
        ModeScreenshot = 6,
    };

    // Bits of the pending-update word, carried out once at the start of the next editor frame.
    enum PendingFlags : uint32_t {
        PendingCheckpointOrder = 0x1,
        PendingDrivingLine = 0x2,
        PendingCursorKind = 0x4,
        PendingButtonInfo = 0x8,
        PendingCameraType = 0x10,
        PendingSimulation = 0x20,
        PendingSnapshot = 0x40,
        PendingCheckpointPlacement = 0x80,
        PendingAreaClear = 0x100,
        PendingDecals = 0x200,
        PendingComplexity = 0x400,
        PendingGroupFull = 0x800,
    };

    // Cursor kinds the menus draw.
    enum CursorKind : int32_t {
        CursorSelection = 0,
        CursorFree = 1,
        CursorGrab = 2,
        CursorPicker = 3,
        CursorNewTrack = 4,
        CursorMouseTool = 5,
        CursorCurve = 6,
    };

    // The editor's actions, by the number of their help-bar entry. 17 and 18 are the two curve
    // adjustments, named by their pad controls; they share one label.
    enum Action : int32_t {
        ActionSelect = 0,
        ActionNewObject = 1,
        ActionMove = 2,
        ActionRotate = 3,
        ActionChangeAxis = 4,
        ActionResetRotateN = 5,
        ActionRotateNDegrees = 6,
        ActionScale = 7,
        ActionScaleFast = 8,
        ActionScaleUniformDecal = 9,
        ActionScaleNonUniformDecal = 10,
        ActionAdjustHeight = 11,
        ActionResetObject = 12,
        ActionResetScale = 13,
        ActionResetHeight = 14,
        ActionPivotToCenter = 15,
        ActionPivotToObject = 16,
        ActionAdjustCurveTriggers = 17,
        ActionAdjustCurveShoulders = 18,
        ActionResetCurve = 19,
        ActionPrevSp = 20,
        ActionNextSp = 21,
        ActionChangeDecalMode = 22,
        ActionChangeAreaSelectorMode = 23,
        ActionMultiselect = 24,
        ActionObjectProperties = 25,
        ActionPlaceStartPoint = 26,
        ActionPlaceEndPoint = 27,
        ActionPlacePathPoint = 28,
        ActionTakeScreenshot = 29,
        ActionUseScreenshot = 30,
        ActionAppend = 31,
        ActionRemoveFromAreaSelection = 32,
        ActionAddRemoveFromSelection = 33,
        ActionPickSnappingObject = 34,
        ActionPickGameCharacter = 35,
        ActionResetSnappingToWorld = 36,
        ActionRemoveAllFromSelection = 37,
        ActionPlace = 38,
        ActionDelete = 39,
        ActionCopy = 40,
        ActionBack = 41,
        ActionConfirm = 42,
        ActionUndo = 43,
        ActionRedo = 44,
        ActionExtendSeed = 45,
        ActionDeleteSeed = 46,
        ActionNextStartLocation = 47,
        ActionPrevStartLocation = 48,
        ActionRandomTimeofday = 49,
        ActionRandomWeather = 50,
        ActionRandomLongitude = 51,
        ActionPhysicalMovementToggle = 52,
        ActionSimulatePhysicsToggle = 53,
        ActionCameraSpeedAdjust = 54,
        ActionResetCamera = 55,
        ActionCameraMode = 56,
        ActionEditorMenu = 57,
        ActionPcFocusOnSelection = 58,
    };

    // Actions 0 to 58, each with one help-bar entry.
    static constexpr int32_t kActionCount = 59;
    // Game controls: the modifier (Ctrl) read on a mode change.
    static constexpr uint32_t kModifierControl = 52;
    static constexpr int32_t kHighlightKinds = 6;
    // The bike a test drive uses unless the menus choose another.
    static constexpr int32_t kDefaultTestDriveBike = 2;

    Editor();
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // GameBase's editor; null before start-up made it and after shutdown.
    static Editor* current();

    // ---- States and modes ----
    // Nothing when next is current; otherwise the current state's onExit, then next's onEnter.
    void setState(EditorState* next);
    EditorState* getState() const { return m_state; }
    // The type of the current state; -1 when there is none.
    int32_t getStateType() const;
    bool isTestDriving() const;
    void setMode(int32_t mode);
    int32_t getMode() const { return m_mode; }
    int32_t getPreviousMode() const { return m_previousMode; }
    void rememberMode() { m_previousMode = m_mode; }
    // The editor game state starts: the Menu state is made current and entered, without an exit
    // of the state that was current before.
    void enterEditor();
    // The editor game state ends: states 0 to 3 are exited (the test drive only by the caller,
    // when it is current).
    void leaveEditor();
    // After every successful load while the main state listens: the editor starts afresh on the
    // new content.
    void resetAfterLoad();

    // ---- What the menus ask on the Menu thread (tEditorMenuStatus.cpp) ----
    // Main thread, once a frame of the editor game state: the track's answers the menus read
    // without a lock (the driving lines' status and smoothness, several controllers).
    void publishTrackStatus();
    // The driving lines' DrivingLine status (the first lane in use that is not usable), their
    // smoothness and whether the track's logic reads other controllers than the first, as last
    // published.
    int32_t getPublishedLineStatus() const { return m_publishedLineStatus.load(); }
    bool arePublishedLinesSmooth() const { return m_publishedLinesSmooth.load(); }
    bool isPublishedMultiController() const { return m_publishedMultiController.load(); }

    // ---- Selection and groups ----
    void selectObject(kz::BaseObject* object);
    void selectGroup(ObjectGroup& group);
    // Logic thread: the pending member changes of the selection, then of the placement group.
    void commitGroupChanges();
    void saveSelection();
    ObjectGroupSelection& getSelection() { return m_selection; }
    ObjectGroup& getPlacementGroup() { return m_placementGroup; }
    ObjectGroup& getHoverGroup() { return m_hoverGroup; }
    ObjectGroup& getStashedSelection() { return m_stashedSelection; }
    const kz::HashMap<kz::BaseObject*, uint8_t>& getSavedSelection() const { return m_savedSelection; }
    void clearHoverGroup() { m_hoverGroup.clear(); }
    // The main state's pick: the object under the cursor and the part of it that was hit.
    void setHovered(kz::BaseObject* object, kz::BaseObject* part)
    {
        m_hoveredObject = object;
        m_hoveredPart = part;
    }
    kz::BaseObject* getHoveredObject() const { return m_hoveredObject; }
    kz::BaseObject* getHoveredPart() const { return m_hoveredPart; }
    // Removes from the track every object of the glue group that the object keys or belongs to.
    void detachGlueGroup(kz::BaseObject* object);

    // ---- Object picker ----
    void startObjectPicking(const kz::DynamicArray<kz::BaseObject*>& objects, int32_t propertyId);
    void resetPickerGroup();
    void clearPickerGroup() { m_pickerGroup.clear(); }
    ObjectGroup& getPickerGroup() { return m_pickerGroup; }
    int32_t getPickerPropertyId() const { return m_pickerPropertyId; }
    // The menus' picker kinds 2 (snapping object) and 3 (game character); both cleared on exit.
    void setPickingSnapObject(bool picking) { m_pickingSnapObject = picking; }
    void setPickingCharacter(bool picking) { m_pickingCharacter = picking; }
    bool isPickingSnapObject() const { return m_pickingSnapObject; }
    bool isPickingCharacter() const { return m_pickingCharacter; }
    // The sheet's object mover (moving whole buildings or looking through a camera object) runs.
    void setObjectMoverActive(bool active) { m_objectMoverActive = active; }
    bool isObjectMoverActive() const { return m_objectMoverActive; }

    // ---- Test drive ----
    // Puts the first local bike at the test-drive checkpoint (lowered to the last one), resetting
    // the track there unless keepTrack is set. Nothing on a track without checkpoints.
    void moveBikeToCheckpoint(bool keepTrack);
    void setTestDriveCheckpoint(int32_t index) { m_testDriveCheckpoint = index; }
    int32_t getTestDriveCheckpoint() const { return m_testDriveCheckpoint; }
    void setTestDriveBikeId(int32_t bikeId) { m_testDriveBikeId = bikeId; }
    int32_t getTestDriveBikeId() const { return m_testDriveBikeId; }
    void setTestDriveFlag(bool flag) { m_testDriveFlag = flag; }
    bool getTestDriveFlag() const { return m_testDriveFlag; }
    // What a test drive holds while it runs: body creation no longer held back (bit 0x2 of the
    // physics world's flags) and the riding controls off. The test drive's exit ends with it;
    // work begun on a track while the test drive is current calls it instead of that exit.
    void releaseTestDrive();

    // ---- Camera, cursor, view ----
    void setCameraType(int32_t type);
    void toggleCameraType();
    int32_t getCameraType() const { return m_cameraType; }
    kz::graphics::engine::Camera* getCamera() const { return m_camera.get(); }
    kz::graphics::engine::LightObject* getPlacementLight() const { return m_placementLight.get(); }
    const EditorCursor& getCursor() const { return m_cursor; }
    // Raises PendingCursorKind.
    void setCursorKind(int32_t kind);
    // The cursor to the display's centre, less the margin, with the free kind.
    void centreCursor(float displayWidth, float displayHeight);
    void setDebugIconVisible(bool visible);
    bool isDebugIconVisible() const { return m_debugIconsVisible; }
    bool isCameraViewCheck() const { return m_cameraViewCheck; }
    void requestScreenshot();
    bool isScreenshotRequested() const { return m_screenshotRequested; }
    kz::graphics::Texture* getScreenshot() const { return m_screenshot.get(); }
    // The screenshot made of the frame the game grabbed, as the editor's frame does once one is
    // requested; without a grabbed frame the previous screenshot stays.
    void takeScreenshot();
    // The track renderer's once-a-frame call; nothing to do.
    void onRender() {}

    // ---- Pending-update word ----
    void addPendingFlags(uint32_t flags) { m_pendingFlags |= flags; }
    uint32_t getPendingFlags() const { return m_pendingFlags; }
    void clearPendingFlags() { m_pendingFlags = 0; }
    void removePendingFlags(uint32_t flags) { m_pendingFlags &= ~flags; }

    // ---- Help bar ----
    // Installs the page's entries in ascending action order and raises PendingButtonInfo.
    void showHelpPage(int32_t page);
    int32_t getHelpPage() const { return m_helpPage; }
    void useKeyboardMouseButtonInfos();
    void useGamePadButtonInfos();
    ButtonInfo* const* getButtonInfos() const { return m_buttonInfos; }
    const kz::OrderedMap<int32_t, ButtonInfo*>& getShownButtonInfos() const { return m_shownButtonInfos; }
    // The cursor kind of a selection whose members share these property classes.
    static int32_t selectionCursorKind(const kz::DynamicArray<int32_t>& sharedClasses, bool mouseTools);

    // ---- Simple members ----
    uint32_t getFrameCounter() const { return m_frameCounter; }
    bool isSimulationEnabled() const { return m_simulationEnabled; }
    void setSimulationEnabled(bool enabled) { m_simulationEnabled = enabled; }
    bool isSimulatingSelectionMove() const { return m_simulationEnabled && m_mode == ModeSelection; }
    void setInputSuspended(bool suspended) { m_inputSuspended = suspended; }
    bool isInputSuspended() const { return m_inputSuspended; }
    int16_t getLoadedTrackSlot() const { return m_loadedTrackSlot; }
    int16_t getPendingTrackSlot() const { return m_pendingTrackSlot; }
    void acceptPendingTrackSlot() { m_loadedTrackSlot = m_pendingTrackSlot; }
    const kz::HashMap<kz::BaseObject*, EditorHighlight*>& getHighlightMap() const { return m_highlightMap; }
    const kz::Color& getHighlightColor(int32_t kind) const { return m_highlightColors[kind]; }
    // The terrain-stamp tool mode (0, 1, 2).
    int32_t getDecalMode() const { return m_decalMode; }
    // Stores the mode and enters the selection mode, whose help page and cursor show it.
    void setDecalMode(int32_t mode);
    // The next of the three modes, then the selection mode.
    void cycleDecalMode();
    void setAreaSelectorMode(bool on) { m_areaSelectorMode = on; }
    // Inverts the area-selector mode, then the selection mode.
    void toggleAreaSelectorMode();
    bool getAreaSelectorMode() const { return m_areaSelectorMode; }
    // The area selector's filter word: bit n set leaves the objects of filter n out of area selection.
    uint32_t areaSelectorFilters() const { return m_areaSelectorFilters; }
    void setAreaSelectorFilters(uint32_t filters) { m_areaSelectorFilters = filters; }
    void setDebugKeysEnabled(bool enabled) { m_debugKeysEnabled = enabled; }
    bool isDebugKeysEnabled() const { return m_debugKeysEnabled; }
    // The menus' setEditorMode: 0 the basic editor, above 0 the pro editor.
    void setEditorKind(int32_t kind, bool keyboardMouse)
    {
        m_editorKind = kind;
        m_keyboardMouse = keyboardMouse;
    }
    int32_t getEditorKind() const { return m_editorKind; }
    bool isKeyboardMouse() const { return m_keyboardMouse; }
    void setCopyLimitHit(bool hit) { m_copyLimitHit = hit; }
    bool isCopyLimitHit() const { return m_copyLimitHit; }
    bool hasMouseTools() const { return m_mouseTools; }
    int32_t getGizmoSpace() const { return m_gizmoSpace; }
    bool hasGizmoHandles() const { return m_gizmoHandles; }
    int32_t getPivotMode() const { return m_pivotMode; }
    bool isPivotEditing() const { return m_pivotEditing; }
    void setGizmoDragging(bool dragging) { m_gizmoDragging = dragging; }
    bool isGizmoDragging() const { return m_gizmoDragging; }
    // The gizmo axis turns go about: 0 Y, 1 X, 2 Z.
    int32_t getActiveAxis() const { return m_activeAxis; }
    void setActiveAxis(int32_t axis) { m_activeAxis = axis; }
    bool isActiveAxisForced() const { return m_activeAxisForced; }
    // The gizmo settings' values alone, without the rules that setGizmoSpace, setGizmoHandles and
    // setMouseTools apply (the main state's entry sets them for the input scheme).
    void assignGizmoSpace(int32_t space) { m_gizmoSpace = space; }
    void assignGizmoHandles(bool on) { m_gizmoHandles = on; }
    void assignMouseTools(bool on) { m_mouseTools = on; }
    // The pivot mode's value alone, without placing the gizmo (setPivotMode does both).
    void assignPivotMode(int32_t mode) { m_pivotMode = mode; }
    void setPivotEditing(bool editing) { m_pivotEditing = editing; }
    bool isPivotHandleHovered() const { return m_pivotHandleHovered; }
    void setPivotHandleHovered(bool hovered) { m_pivotHandleHovered = hovered; }
    void setToolbarFocused(bool focused) { m_toolbarFocused = focused; }
    bool isToolbarFocused() const { return m_toolbarFocused; }
    bool isFreshCopy() const { return m_freshCopy; }
    void setFreshCopy(bool fresh) { m_freshCopy = fresh; }
    bool isPlacementPending() const { return m_placementPending; }
    uint32_t getGrabFrame() const { return m_grabFrame; }
    uint32_t getCursorActivityFrame() const { return m_cursorActivityFrame; }
    bool isFirstEntry() const { return m_firstEntry; }

    // ---- The editor camera and its presets (tEditorCamera.cpp) ----
    // The track loads a world: its area volumes, camera presets and environment presets.
    void loadWorldData(int32_t world);
    // "editorcamera<world>.xml": one preset per child of the document element with "posX"; a
    // missing file leaves none.
    void loadCameraPresets(int32_t world);
    int32_t getCameraPresetCount() const { return m_cameraPresetPositions.getCount(); }
    int32_t getCameraPresetIndex() const { return m_cameraPresetIndex; }
    // Steps through the presets, wrapping at both ends, and puts the camera there; nothing
    // without presets.
    void stepCameraPreset(int32_t step);
    // Once a frame: the camera against the world's edge (moved back off a hard edge, a warning
    // near any edge), its matrices, the minimap, and the view handed to the game's camera.
    void updateCamera();
    // The three moves keep the camera inside the track's world limits: by a world vector, by a
    // vector in the camera's frame (x right, y up, z forward), by one in its heading frame.
    void moveCamera(const kz::Vector3<float>& offset);
    void moveCameraLocal(const kz::Vector3<float>& offset);
    void moveCameraFlat(const kz::Vector3<float>& offset);
    // Yaw about the world's vertical, pitch about the camera's own x axis, no roll; true when the
    // pitch stopped at its limit.
    bool lookAround(float yaw, float pitch);
    void rollCamera(float angle);
    // Looks across the nearest driving line from its side, pitched down by a sixteenth turn.
    void resetCameraView();
    // The side view across a driving line whose direction is (dx, dz): looking along (-dz, dx), so
    // that the line runs to the right across the view, pitched down by a sixteenth turn, no roll.
    static kz::Quaternion<float> sideViewOrientation(float dx, float dz);
    // Where the placement group's pivot goes so that the group, turned by the orientation, floats
    // in front of the camera.
    kz::Vector3<float> getPreviewPosition(const kz::Quaternion<float>& orientation) const;
    void rotatePreview(float yaw, float pitch);
    void spinPreview();
    // The placement flow's preview offset of the placement group.
    void setPreviewOffset(const kz::Vector3<float>& offset) { m_previewOffset = offset; }
    // The yaw of the camera's orientation (its first Euler angle).
    float getCameraHeading() const;
    static constexpr float kMaxCameraPitch = 1.4707963f;

    // The camera's orientation from its angles: a turn of `heading` about the vertical, then `pitch`
    // about the camera's x axis, then `roll` about its z axis. A camera of heading h and pitch p
    // looks along (sin h cos p, -sin p, cos h cos p).
    static kz::Quaternion<float> cameraOrientation(float heading, float pitch, float roll);

    // ---- Looking through a camera object (tEditorCameraPreview.cpp) ----
    // On: the editor looks through the selection's first member, a camera object (camera type 2,
    // its field of view and look, its meshes hidden, the game camera following at once). Off: the
    // editor's own view again, the camera's roll taken out. Nothing when the preview already is so.
    void startCameraViewCheck(bool on);
    int32_t getCameraTypeBeforePreview() const { return m_cameraTypeBeforePreview; }

    // ---- World labels of the editor's frame (tEditorLabels.cpp) ----
    // One floating text label: who owns it, its text id, where it stands, its size and how far it
    // is raised (in units of the projected size).
    struct OverlayLabel {
        int32_t owner = 0;
        const char* textId = "";
        kz::Vector3<float> position;
        float size = 0.0f;
        float lift = 0.0f;
    };
    static constexpr float kLabelSize = 7.5f;
    static constexpr float kLabelLift = 40.0f;
    static constexpr float kLabelLiftStep = 25.0f;
    static constexpr int32_t kGameCharacterLabelOwner = 0x0756B5B3;
    // Render thread, every editor frame the track renderer draws the managers' visuals: the labels
    // of the skill game's counters shown on objects, stacked per object, and of the game character.
    void showSkillGameLabels();
    // Hands one label of this frame to the menus' overlay.
    void addOverlayText(int32_t owner, const char* textId, const kz::Vector3<float>& position, float size, float lift);
    // Where the frame's labels go instead of the menus' overlay (the tests' recorder); empty for the
    // overlay.
    void setOverlayTextSink(std::function<void(const OverlayLabel&)> sink) { m_overlayTextSink = std::move(sink); }

    // ---- Options and environment presets (tEditorOptions.cpp) ----
    // The seven editor keys of the active profile into the members; nothing without one.
    void applyProfileOptions();
    // "environment_presets<world>.xml": the ids of the time-of-day and weather presets.
    void loadEnvironmentPresets(int32_t world);
    // Wrapping steps through the presets (nothing through an empty list) and the sun longitude.
    void stepTimeOfDay(int32_t step);
    void stepWeather(int32_t step);
    void stepSunLongitude(int32_t step);
    bool areTipsOn() const { return m_tipsOn; }
    bool isMinimapOn() const { return m_minimapOn; }
    bool isMusicOn() const { return m_musicOn; }
    // The editor music plays when its option is on, else the music stops.
    void applyEditorMusic();
    uint8_t getSensitivity() const { return m_sensitivity; }
    uint8_t getRotateDegrees() const { return m_rotateDegrees; }
    float getDrivingLineAlpha() const { return m_drivingLineAlpha; }
    int32_t getTimeOfDayIndex() const { return m_timeOfDayIndex; }
    int32_t getWeatherIndex() const { return m_weatherIndex; }
    int32_t getSunLongitude() const { return m_sunLongitude; }
    const kz::DynamicArray<int32_t>& getTimeOfDayPresets() const { return m_timeOfDayPresets; }
    const kz::DynamicArray<int32_t>& getWeatherPresets() const { return m_weatherPresets; }

    // ---- Gizmo settings, selection moves, cursor, filter (tEditorGizmo.cpp) ----
    void cycleActiveAxis();
    // -1 clears the forced mark; another axis becomes active and forced. Then the gizmo rules.
    void forceActiveAxis(int32_t axis);
    // The rules that tie the gizmo space and axis to the selection, then the axis to the
    // selection.
    void updateGizmoMode();
    void setGizmoSpace(int32_t space);
    void setGizmoHandles(bool on);
    void setMouseTools(bool on);
    void togglePivotEditing();
    // The five toolbar numbers: tool, space, pivot, glue state, object-group state.
    static constexpr int kToolbarWords = 5;
    void getToolbarState(int32_t words[kToolbarWords]) const;
    // Computes the toolbar state and sends it to the menus.
    void refreshToolbar();
    void moveSelectionBy(const kz::Vector3<float>& offset, bool mayMovePivot);
    void translateSelection(const kz::Vector3<float>& offset);
    void rotateSelection(float angle);
    void turnSelection(float angle);
    void adjustSelectionCurves(float delta);
    void resetSelectionCurves();
    // The same on the driving line's last user point, only on a line of at least 5 points.
    void adjustLastCurve(float delta);
    void resetLastCurve();
    // Moves below 0.1 on both axes are ignored; the cursor stays inside the display's margin.
    void moveCursor(const kz::Vector2<float>& delta, float displayWidth, float displayHeight);
    void setCursorPosition(const kz::Vector2<float>& position);
    // Object filter bits (Filter_Checkpoints 0x01 ... Filter_Tools 0x80).
    void setFilterFlags(uint32_t flags) { m_filterFlags = flags; }
    void toggleFilterFlags(uint32_t flags) { m_filterFlags ^= flags; }
    uint32_t getFilterFlags() const { return m_filterFlags; }
    // Whether a set filter bit keeps the object out of picking and area selection; an object
    // without a definition never is.
    bool isFilteredOut(const kz::BaseObject* object) const;

    // ---- Snapping grid (tEditorGizmo.cpp) ----
    // The grid point nearest the point along each snapped axis; the point itself when snapping
    // is off (no axis bit, or a distance that is not above 0).
    kz::Vector3<float> snapToGrid(const kz::Vector3<float>& point) const;
    bool isSnappingOn() const { return m_snappingAxes != 0 && m_snappingDistance > 0.0f; }
    // The grid's axis bits (1, 2, 4) and step in metres, as the options give them; the marker
    // follows the step.
    void setSnapping(uint8_t axes, float distance);
    uint8_t getSnappingAxes() const { return m_snappingAxes; }
    float getSnappingDistance() const { return m_snappingDistance; }
    const kz::Vector3<float>& getSnapOrigin() const { return m_snapOrigin; }
    const kz::Quaternion<float>& getSnapOrientation() const { return m_snapOrientation; }
    void setSnapFrame(const kz::Vector3<float>& origin, const kz::Quaternion<float>& orientation)
    {
        m_snapOrigin = origin;
        m_snapOrientation = orientation;
    }
    kz::BaseObject* getSnapMarker() const { return m_snapMarker; }
    void setSnapMarker(kz::BaseObject* marker) { m_snapMarker = marker; }
    // Grid back to the world: origin 0, no turn, the marker removed from the track.
    void resetSnapping();
    // The marker's materials show the grid: "uvMul" = 4 / distance x 0.1144.
    void updateSnapMarkerScale();

    // ---- Area volumes and location names (tEditorAreaVolumes.cpp) ----
    // One ground rectangle of an area: two (x, z) corners.
    struct AreaRect {
        kz::Vector2<float> a;
        kz::Vector2<float> b;
        bool contains(float x, float z) const;
    };
    struct AreaRects {
        uint32_t id = 0;
        kz::DynamicArray<AreaRect> rects{2};
    };
    // "areavolumes<world>.xml": the world limits into the track and the areas' rectangles.
    void loadAreaVolumes(int32_t world);
    // The localised name of the world's area volume with the id; empty without one.
    kz::String getAreaVolumeName(int32_t id) const;
    // Once a frame: the names of the areas the camera enters go to the menus.
    void updateLocationName();
    const kz::DBNode* getAreaVolumes() const { return m_areaVolumes; }
    const kz::OrderedMap<uint32_t, AreaRects>& getAreaRects() const { return m_tooltipRects; }
    int32_t getCurrentAreaId() const { return m_lastTooltipId; }

    // ---- Selection operations (tEditorSelectionOps.cpp) ----
    // Toggles each member of the group in or out of the selection with the glue rules, then
    // places the gizmo and refreshes the gizmo mode and the toolbar.
    void toggleSelection(const ObjectGroup& group);
    // A new pivot mode (0 group pivot, 1 nearest member, 2 user point within the radius, 3 group
    // pivot with the first member's orientation) is stored and applied; the same mode does nothing.
    void setPivotMode(int32_t mode);
    void applyPivotMode();
    // The selection becomes the members kept by saveSelection.
    void restoreSavedSelection();
    // Removes the selection's members from the track; the last two checkpoints and driving-line
    // points the lines do not know stay.
    void deleteSelection();
    // Abandons the move (members back to their start transforms) or the pending insertion.
    void cancelMove();
    void addToAreaSelection(const ObjectGroup& group);
    void removeFromAreaSelection(const ObjectGroup& group);
    ObjectGroup& getAreaSelection() { return m_areaSelection; }
    // The hover group is not empty and all of it is selected.
    bool isHoverWithinSelection() const;
    void setPlacementPending(bool pending) { m_placementPending = pending; }

    // ---- Object placement (tEditorPlacement.cpp) ----
    // Where a preview comes from; the clipboard is chosen by its own flag.
    enum PlacementKind : uint8_t {
        PlacementLibraryObject = 0,
        PlacementBuiltInGroup = 1,
        PlacementFavourite = 2,
    };
    // Fills the placement group from the source and floats it in front of the camera under the
    // editor light. Without the clipboard an identifier of 0 does nothing (the preview stays).
    void beginPlacement(uint8_t kind, uint32_t identifier, uint32_t variation, bool fromClipboard);
    void beginPlacement(uint8_t kind, uint32_t identifier, uint32_t variation)
    {
        beginPlacement(kind, identifier, variation, false);
    }
    // Every preview object leaves the track, the light the scene; the depth of field goes back.
    void endPlacement();
    // Takes out every member glued to a glue object: the glue object stands for them.
    void removeGluedMembers(ObjectGroup& group);
    // Every colourable part of every preview object takes a colour drawn from its palette.
    void randomizePreviewColors();
    // Whether the last preview came from a group file or a favourite.
    bool isPlacementFromGroup() const { return m_placementFromGroup; }
    bool isPlacementLightInScene() const;
    // The render view's focus distance, focus scale, near blur and far blur, as last set.
    const float* getDepthOfField() const { return m_depthOfField; }
    void setDepthOfField(float focusDistance, float focusScale, float nearBlur, float farBlur);

    // ---- Inserting, copying and dropping (tEditorInsertion.cpp) ----
    // The placement group becomes the selection, r + 4 ahead of the camera and turned along the
    // nearest driving line; kind is the type id of the object added (0 for groups). False when
    // the limits refuse it (the placement then ends).
    bool insertPlacement(uint32_t kind);
    // The selection's members are replaced by copies in the track; false for a fresh copy or when
    // the limits refuse a copy part-way (every copy made is then removed again).
    bool copySelection();
    // The selection is put down: a fresh copy is thrown away, a changed or inserted one recorded.
    void dropSelection();
    void cancelAreaSelector();
    void cutSelectionToClipboard();
    // The clipboard as a new insertion; nothing with an empty clipboard. Always false.
    bool pasteClipboard();
    void extendSeeds();
    void deleteSeeds();
    // Pointer selection of the group the pointed object belongs to.
    void clickGroup(const ObjectGroup& group);

    // ---- New-track start phase (tEditorStartPhase.cpp) ----
    // At the driving-line cursor: step 0 the start point (twice), 1 a path point, 2 the end,
    // which puts the start and finish beside the line's ends and hands over to free editing. An
    // invalid cursor only plays the invalid-move sound.
    void placeDrivingLinePoint(int32_t step);
    // The last path point goes; at the start points alone the layout starts again.
    void removeLastDrivingLinePoint();
    // The yaw of the start and finish objects for a line direction (tx, tz), 0 to 2π.
    static float startObjectYaw(float tx, float tz);
    // Sets (or clears) kDecalPreviewFlag on every decal polygon under the object: a placement
    // preview's decals are drawn as the preview's.
    static constexpr uint32_t kDecalPreviewFlag = 0x800;
    static void setDecalPolygonFlags(kz::BaseObject* object, bool on);

    // ---- Object picking and area selection (tEditorPicking.cpp) ----
    enum PickResult : int32_t { PickHovered = 0, PickRefused = 1, PickCycle = 2, PickTooDeep = 3 };
    // Decides what the hit (a track object and the part of it that was hit) stands for and
    // hovers it; in the object picker the picked property's rule decides.
    int32_t pickObject(kz::BaseObject* root, kz::BaseObject* part, bool expand);
    void setPickerPropertyId(int32_t propertyId) { m_pickerPropertyId = propertyId; }
    // Moves the group's objects in or out of the picker's targets and tells the menus.
    void togglePickedTargets(const ObjectGroup& group);
    // Hovers every object touching the first selected area selector.
    void hoverAreaSelectorContents();
    bool isAllowedInSupercross(kz::BaseObject* object) const;
    bool hasObjectsNotAllowedInSupercross() const;
    // The icon standing for an object, and the object an icon stands for; null when none.
    kz::BaseObject* findIconOf(kz::BaseObject* object) const { return m_objectIcons.findValue(object); }
    kz::BaseObject* findObjectOfIcon(kz::BaseObject* icon) const { return m_iconObjects.findValue(icon); }

    // ---- Object highlighting (tEditorHighlights.cpp) ----
    enum HighlightKind : int32_t {
        HighlightNone = 0,
        HighlightHovered = 1,
        HighlightSelected = 2,
        HighlightPicked = 3,
        HighlightSimulated = 4,
        HighlightNotAllowed = 5,
    };
    // The bit of the last modification a mesh receives when its highlight ends.
    static constexpr uint32_t kHighlightEndedFlag = 0x8000;
    // The per-frame blend of the editor states: a sixth of the way.
    static constexpr float kHighlightBlend = 0.1666666f;
    void highlightObject(kz::BaseObject* object, int32_t kind, uint32_t duration);
    // Moves every record towards its target and drops the ones that faded back; with refresh the
    // frame's highlights are renewed first.
    void updateHighlights(float blend, bool queued, bool refresh);
    void removeHighlight(kz::BaseObject* object, bool queued);
    void clearHighlights(bool queued);
    void resetHighlights();
    // The colours of the object's first recorded mesh; false when none is recorded.
    bool getHighlightColors(kz::BaseObject* object, ObjectColorSet& base, ObjectColorSet& target,
                            int32_t& kind) const;
    // Every highlighted mesh shows its base colours; the colours it showed go to the restore lists.
    void restoreBaseColors(kz::DynamicArray<kz::BaseObject*>& meshes, kz::DynamicArray<ObjectColorSet>& colors);
    void restoreBaseColorsOnly();
    // The colours the restore lists remember go back on their meshes.
    void reapplyColors();
    // Writers of track data bracket their write with these; nested pairs act once.
    void hideHighlightColors();
    void showHighlightColors();
    // The track in its ordinary save form, without highlight colours.
    int32_t writeUndoSnapshot(kz::OutputStream& stream);
    // The track's copy of the object, made while its meshes show their base colours.
    kz::BaseObject* cloneObject(kz::BaseObject* object);
    // The current editor's clone of a track object, or the track's plain copy without an editor.
    static kz::BaseObject* cloneTrackObject(Track& track, kz::BaseObject* object);
    bool collectNearbyObjects(const kz::Vector3<float>& point, float radius, kz::DynamicArray<kz::BaseObject*>& out) const;
    void advanceFrame() { ++m_frameCounter; }
    // A type change rebuilds the object: its highlight is taken off (false when it had none) and
    // put back on the rebuilt meshes with the same kind.
    bool takeHighlight(kz::BaseObject* object);
    void restoreTakenHighlight(kz::BaseObject* object);
    float highlightPulse() const;
    // Objects frozen for a selection simulation: highlighted as simulated.
    void setFrozenObjects(const kz::HashMap<kz::BaseObject*, uint8_t>& frozen) { m_frozenObjects = frozen; }

    // ---- Undo snapshots (tEditorUndo.cpp) ----
    // Drops the redo branch and pushes the track as it is now, keeping at most 21 snapshots; a
    // track that cannot be written pushes nothing and the history stays.
    void createUndo();
    // Reloads the track from the snapshot at count - 1 + offset (0 the newest); the undo position
    // stays. False without snapshots or when the snapshot fails the loader's dry run (the track is
    // then left as it was).
    bool restoreSnapshot(int32_t offset, bool markModified);
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // The size in bytes of the snapshot holding the current state; 0 without one.
    int32_t getCurrentSnapshotSize() const;
    int32_t getSnapshotCount() const { return m_snapshots.getCount(); }
    uint32_t getUndoPosition() const { return m_undoPosition; }
    // The snapshot at the index, oldest first; null outside the stack.
    kz::MemoryStream* getSnapshot(int32_t index) const
    {
        return index >= 0 && index < m_snapshots.getCount() ? m_snapshots[index] : nullptr;
    }
    // Every snapshot deleted, oldest first; the position back to 0.
    void clearSnapshots();
    // False before the first snapshot, whatever the flag says.
    bool isModified() const;
    // Saving clears the flag.
    void setModified(bool modified)
    {
        m_modified = modified;
        publishUndoState();
    }
    // Unless an example track is still as it was loaded.
    bool isUserMadeTrack() const;
    void setExampleTrack(bool example) { m_exampleTrack = example; }
    bool isExampleTrack() const { return m_exampleTrack; }

    // ---- The editor frame, checks and limits (tEditorFrame.cpp) ----
    // The fixed work of every editor frame on the main thread.
    void prepareTick();
    // False while the track is past its size or complexity limit or the editor runs too slowly.
    bool canAddObjects() const;
    // canAddObjects, and no further start, checkpoint or finish on a track of more than 22
    // checkpoints.
    bool canAddObject(uint32_t objectId) const;
    // Places the two default cameras from their behaviours; unless forced, a camera whose objects
    // are selected stays where the user holds it.
    void updateDefaultCameras(bool force);
    // The selection into the loader's clipboard; true when it was written.
    bool copyToClipboard();
    // The track's loader with the selection as the one its group saves write; null without a track.
    TrackLoader* groupLoader();
    // The microsecond clock the performance checks read (the engine's, unless one is set).
    void setFrameClock(std::function<uint32_t()> clock) { m_frameClock = std::move(clock); }
    // What turns the resampled capture into the screenshot at a compression strength (the
    // texture converter's JPEG levels, unless one is set); the result is the caller's.
    using ScreenshotEncoder = std::function<kz::graphics::Texture*(kz::graphics::Texture&, int32_t)>;
    void setScreenshotEncoder(ScreenshotEncoder encoder) { m_screenshotEncoder = std::move(encoder); }
    // Where the grabbed frame comes from (GameBase's grab, unless one is set); the frame is the
    // caller's.
    void setCapturedFrameSource(std::function<kz::graphics::Texture*()> source) { m_frameSource = std::move(source); }
    void setPerformanceSample(uint32_t sample) { m_performanceSample = sample; }
    void setFrameCounter(uint32_t frame) { m_frameCounter = frame; }

    // ---- Editor icons and markers (tEditorIcons.cpp) ----
    // Places every icon on its object; with dynamicOnly only the icons of simulated objects.
    void moveIconsToObjects(bool dynamicOnly);
    // In the editor game state the connections' pivots from their frames, then the icons, then
    // the glue handles.
    void updateEditorIcons(bool dynamicOnly);
    void linkEditorIcon(kz::BaseObject* object, kz::BaseObject* icon);
    // Whether the object is one of the editor's icons.
    bool isEditorIcon(kz::BaseObject* object) const;
    // The pair leaves both maps and the icon leaves the track.
    void unlinkEditorIcon(kz::BaseObject* object);
    // An icon for the object when its definition names one ("editorIconID") and it has none yet;
    // then the icon is placed.
    void createEditorIcons(kz::BaseObject* object);
    // The object's icon, its glued children's icons and, for the snapping marker, the snapping
    // frame follow the object.
    void updateEditorIcon(kz::BaseObject* object);
    // The track's visibility rule on every icon.
    void applyIconVisibility(int32_t modeMask);
    // The snapping grid starts at the object; the marker is made on first use.
    void setSnapOrigin(kz::BaseObject* object);
    // Where the driving line would be extended under the cursor ray (direction, the point and
    // object it hit); the line's last point follows it once the line has four points.
    void updateDrivingLineCursor(const kz::Vector3<float>& direction, const kz::Vector3<float>& hitPoint,
                                 kz::BaseObject* hitObject);
    const kz::Vector3<float>& getDrivingLineCursor() const { return m_drivingLineCursor; }
    bool isDrivingLineCursorValid() const { return m_drivingLineCursorValid; }

    // ---- Storage space (tEditorStorage.cpp) ----
    // Room on the player's storage for a saved track and its screenshot, in bytes.
    static constexpr int64_t kTrackSaveSpace = 80532;
    // After loads and successful saves: when the player's storage has no room for another saved
    // track, the storage warning is shown, or (reinit) kept for the menus' start.
    void checkAndWarnAboutLowStorage(bool reinit);
    // Opens the storage popup.
    void sendStorageSpaceWarning();
    // Free bytes on the player's storage, below 0 when it cannot be told; by default those of the
    // documents folder's file system.
    void setStorageSpaceSource(std::function<int64_t()> source) { m_storageSpaceSource = std::move(source); }

    // ---- Track loading, new tracks and saving (tEditorTracks.cpp) ----
    // Track ids: the empty starting track and the last-undo file; any other id is an example
    // track's number or a user track's running id.
    static constexpr uint16_t kEmptyTrackId = 0xFFFF;
    static constexpr uint16_t kLastUndoTrackId = 0xFD66;
    // The loader's save buffer, the estimate of the user-track container around a saved track,
    // and the user tracks that may exist.
    static constexpr int32_t kSaveBufferSize = 80000;
    static constexpr int32_t kContainerEstimate = 532;
    static constexpr int32_t kMaxUserTracks = 1000;
    enum SaveResult : int32_t {
        SaveOk = 0,
        SaveTooLarge = 1,
        SaveNoRoom = 2,
        SaveJobFailed = 3,
        SaveDeviceRemoved = 4,
        SaveTooManyTracks = 5,
        // The store was busy with another of its jobs.
        SaveStoreBusy = 6,
        // The name held nothing but blanks.
        SaveNameEmpty = 7,
    };
    // The longest name of a track, in characters (the name's text entry takes no more).
    static constexpr int32_t kTrackNameLength = 20;
    // A name from the player as a track keeps it: control characters dropped, blanks cut from
    // both ends, at most kTrackNameLength characters (UTF-8 is cut between characters only).
    static kz::String trackNameOf(const kz::String& typed);
    // The file an id names ("tracks/..."); empty for a user track.
    static kz::String trackFilePath(uint16_t id, bool example);
    // "TRACK_LONG_DESCRIPTION_" and the number in at least two digits.
    static kz::String exampleDescriptionKey(uint16_t id);
    // Reads the track; the result reaches the track's load listeners.
    void loadTrack(uint16_t id, bool example);
    void resetForTrack();
    // Work begins on a loaded track (one undo snapshot) or on a new one (none).
    void initTrack();
    void initNewTrack();
    // Editing goes on after a test drive, from its checkpoint, with the history kept.
    void initFromTestDrive();
    // A name that trackNameOf leaves empty saves nothing and reports SaveNameEmpty.
    void initSaveTrackNew(const kz::String& name);
    void initSaveTrackOverwrite(uint16_t id);
    // The end of every save attempt: the result to the track's listeners, the highlights back.
    void onTrackSaveFinished(bool asNew, int32_t result, uint16_t id);
    // The screenshot mode's start (keep) and end keep or drop the screenshot taken before.
    void setKeepPrevScreenshot(bool keep);
    kz::graphics::Texture* getPreviousScreenshot() const { return m_previousScreenshot.get(); }
    bool isKeepPrevScreenshot() const { return m_keepPrevScreenshot; }
    // The track renderer's view for editing (or, with browser, for the object browser): its
    // depth of field, and the selector preview flag; editing also takes default camera 0's look.
    void applyEditorView(bool browser);

    // ---- Simulation and deferred updates (tEditorSimulation.cpp) ----
    // Carries out the pending bits in their fixed order and clears the word; noReset is handed
    // to the checkpoint operations.
    void applyPendingFlags(bool noReset);
    // Switches the track's physics on or off in the editor. With the selection mode only the
    // selection is simulated (the rest frozen, forces on it muted); selectionMove ends such a run
    // as a move, keepSimulatedPlaces leaves the members where their bodies came to rest.
    void setSimulation(bool on, bool selectionMove, bool keepSimulatedPlaces);
    // Each logic tick: the frame counter, the physics activation around the working point, the
    // location name.
    void tick();
    // The track removes the object: every editor record of it goes.
    void onObjectRemoved(kz::BaseObject* object);
    void prepareForTrackLoad();
    void queueUICommand(const kz::String& command);
    // Commands that no frame will see (the main state drops them while the input is suspended).
    void clearUiCommands() { m_receivedUiCommands.clear(); }
    const kz::DynamicArray<kz::String>& getReceivedUiCommands() const { return m_receivedUiCommands; }
    const kz::HashMap<kz::BaseObject*, uint8_t>& getFrozenObjects() const { return m_frozenObjects; }
    const kz::HashMap<kz::BaseObject*, uint8_t>& getTemporarilySimulated() const { return m_temporarilySimulated; }

private:
    friend struct EditorTestAccess;
    uint32_t frameClock() const;
    void updateManagerVisuals(Track& world);
    void checkDrivingLine(Track& world);
    void checkLimits(Track& world);
    static bool followsUnsetReference(Track& world);
    void applyDefaultCameraLook(Track& world);
    kz::graphics::Texture* encodeScreenshot(kz::graphics::Texture& image, int32_t strength);
    void updateModifierCursor();
    bool iconFollowsSimulation(kz::BaseObject* object) const;
    void placeIconOf(Track& world, kz::BaseObject* object);
    void takeSnapFrameFrom(kz::BaseObject* object);
    void refreshMovedMembers(Track& world, uint32_t flags);
    Checkpoint* testDriveCheckpoint() const;
    void startSimulation(Track& world, Checkpoint* start);
    void stopSimulation(Track& world, Checkpoint* start, bool selectionMove, bool keepSimulatedPlaces);
    void muteForceOf(ForceObjectManager* forces, kz::BaseObject* object);
    bool selectionHoldsAreaSelector() const;
    static Track* track();
    void setUpPlacementLight();
    bool fillPlacementGroup(uint8_t kind, uint32_t identifier, uint32_t variation, bool fromClipboard);
    void showPlacementLight(const kz::Vector3<float>& camera, kz::Vector3<float> toCamera);
    void sendPreviewObjectInfo();
    void hidePlacementLight(Track& world);
    void abortCopy(const kz::DynamicArray<kz::BaseObject*>& copies);
    kz::BaseObject* addLayoutObject(uint32_t type, const kz::Vector3<float>& position,
                                    const kz::Quaternion<float>* rotation);
    void placeLineEndObject(uint32_t type, bool last);
    kz::Vector3<float> linePointHeight(const DrivingLineControlPoint* point) const;
    bool copySeedBlocks();
    void deleteNewestSnapshot();
    // The undo history's answers to the menus: isModified and getCurrentSnapshotSize, stored after
    // every change of the snapshots, the undo position or the modified flag.
    void publishUndoState();
    // The track rebuilt from the snapshot once it passed the loader's dry run.
    bool reloadFromSnapshot(int32_t index);
    void buildButtonInfos();
    void setControls(int32_t action, std::initializer_list<int32_t> controls);
    // showHelpPage's last steps: the actions in ascending order, each once, then the notice.
    void installButtonInfos(kz::DynamicArray<int32_t>& actions);
    bool isModifierHeld() const;
    // Shared by setMode's selection step, the frame and the mouse-tools switch.
    int32_t currentSelectionCursorKind() const;

    // Steps of other editor subsystems; each does what the editor needs while that subsystem is
    // absent.
    void collectSharedPropertyClasses(kz::DynamicArray<int32_t>& classes) const;
    void moveCursorToSelection();
    // index + step, wrapping to 0 past the last of count entries and to the last below 0.
    static int32_t wrapStep(int32_t index, int32_t step, int32_t count);
    void beginSelectionTransform();
    // Frees the highlight records without touching their meshes (the editor goes away).
    void dropHighlightRecords();
    kz::ObjectList* meshScratch() const;
    void applyMemberChanges(ObjectGroup& group);
    void setTrackViewMode(int32_t mode);
    // The free room of the player's storage for that many bytes (the device manager's answer and
    // the free-bytes source); a storage that cannot be told has room.
    bool storageHasRoomFor(int64_t bytes) const;
    // Steps of both saves.
    int32_t prepareTrackSave(bool countTracks);
    int32_t writeTrackForSave();
    int32_t startSaveJob(int32_t result, const std::function<bool(UserTrackManager&)>& start);
    void placeEditorCameraForTrack(Track& world);

    kz::BaseObject* m_hoveredObject = nullptr; // view
    kz::BaseObject* m_hoveredPart = nullptr;   // view
    bool m_keyboardMouse = false;
    bool m_toolbarFocused = false;
    // Highlighted meshes that show their base colours while the track is written, and the
    // colour list each showed.
    kz::DynamicArray<kz::BaseObject*> m_restoreMeshes{2};
    kz::DynamicArray<ObjectColorSet> m_restoreColors{2};
    uint32_t m_frameCounter = 0;
    ObjectGroupSelection m_selection;
    ObjectGroup m_placementGroup;
    // Activated into a scene group of the track while shown, which borrows the editor's reference and
    // hands it back when the light is hidden.
    kz::Ref<kz::graphics::engine::LightObject> m_placementLight;
    // The state, the mode and the flags below that the menus read on the Menu thread are atomics:
    // their writers run on the main thread.
    std::atomic<EditorState*> m_state{nullptr};
    std::atomic<int32_t> m_mode{ModeFree};
    int32_t m_previousMode = ModeFree;
    int32_t m_cameraType = 0;
    kz::Ref<kz::graphics::engine::Camera> m_camera;
    int32_t m_cameraPresetIndex = 0;
    std::atomic<bool> m_simulationEnabled{false};
    bool m_inputSuspended = false;
    bool m_cameraViewCheck = false;
    int32_t m_cameraTypeBeforePreview = 0;
    int32_t m_activeAxis = 0;
    bool m_activeAxisForced = false;
    uint32_t m_undoPosition = 0;
    kz::DynamicArray<kz::MemoryStream*> m_snapshots{2};
    bool m_modified = false;
    // isModified and getCurrentSnapshotSize as last published by the undo history's writers.
    std::atomic<bool> m_publishedModified{false};
    std::atomic<int32_t> m_publishedSnapshotSize{0};
    std::atomic<int32_t> m_publishedLineStatus{0};
    std::atomic<bool> m_publishedLinesSmooth{true};
    std::atomic<bool> m_publishedMultiController{false};
    int32_t m_helpPage = 0;
    EditorCursor m_cursor;
    bool m_placementPending = false;
    bool m_freshCopy = false;
    std::atomic<int16_t> m_loadedTrackSlot{-1};
    int16_t m_pendingTrackSlot = -1;
    uint32_t m_pendingFlags = 0;
    kz::HashMap<kz::BaseObject*, EditorHighlight*> m_highlightMap{1, 1};
    // The depth of hideHighlightColors calls.
    int32_t m_highlightsHidden = 0;
    int32_t m_takenHighlightKind = 0;
    mutable std::unique_ptr<kz::ObjectList> m_meshScratch;
    kz::HashMap<kz::BaseObject*, uint8_t> m_frozenObjects;
    // Selection members a selection simulation switched on; off again when it ends.
    kz::HashMap<kz::BaseObject*, uint8_t> m_temporarilySimulated;
    // The amount each force on a simulated member had before it was muted.
    kz::HashMap<ForceObjectRecord*, float> m_mutedForces;
    // Objects a whole-track simulation keeps off.
    kz::DynamicArray<kz::BaseObject*> m_heldBackObjects{2};
    std::function<uint32_t()> m_frameClock;
    std::function<int64_t()> m_storageSpaceSource;
    std::function<void(const OverlayLabel&)> m_overlayTextSink;
    ScreenshotEncoder m_screenshotEncoder;
    std::function<kz::graphics::Texture*()> m_frameSource;
    ObjectGroup m_areaSelection;
    ButtonInfo* m_buttonInfos[kActionCount] = {};
    kz::OrderedMap<int32_t, ButtonInfo*> m_shownButtonInfos;
    kz::Color m_highlightColors[kHighlightKinds];
    ObjectGroup m_pickerGroup;
    ObjectGroup m_stashedSelection;
    int32_t m_pickerPropertyId = 0;
    ObjectGroup m_hoverGroup;
    kz::Vector3<float> m_drivingLineCursor;
    bool m_drivingLineCursorValid = false;
    uint32_t m_grabFrame = 0;
    uint32_t m_cursorActivityFrame = 0;
    kz::HashMap<kz::BaseObject*, kz::BaseObject*> m_objectIcons;
    kz::HashMap<kz::BaseObject*, kz::BaseObject*> m_iconObjects;
    uint32_t m_filterFlags = 0;
    int32_t m_decalMode = 0;
    bool m_areaSelectorMode = false;
    uint32_t m_areaSelectorFilters = 0;
    std::atomic<bool> m_debugIconsVisible{false};
    std::atomic<bool> m_debugKeysEnabled{false};
    kz::Vector3<float> m_previewOffset;
    bool m_placementFromGroup = false;
    float m_depthOfField[4] = {25.0f, 1.0f, 0.0f, 1.0f};
    std::atomic<int32_t> m_testDriveBikeId{kDefaultTestDriveBike};
    bool m_testDriveFlag = false;
    bool m_screenshotRequested = false;
    kz::Ref<kz::graphics::Texture> m_screenshot;
    bool m_keepPrevScreenshot = false;
    kz::Ref<kz::graphics::Texture> m_previousScreenshot;
    int32_t m_editorKind = 0;
    bool m_objectMoverActive = false;
    kz::DynamicArray<kz::Vector3<float>> m_cameraPresetPositions{2};
    kz::DynamicArray<kz::Vector3<float>> m_cameraPresetTargets{2};
    int32_t m_timeOfDayIndex = 0;
    int32_t m_weatherIndex = 0;
    int32_t m_sunLongitude = 0;
    kz::DynamicArray<int32_t> m_timeOfDayPresets{2};
    kz::DynamicArray<int32_t> m_weatherPresets{2};
    bool m_musicOn = false;
    bool m_tipsOn = true;
    bool m_minimapOn = true;
    uint8_t m_sensitivity = 50;
    uint8_t m_rotateDegrees = 90;
    uint8_t m_snappingAxes = 0;
    float m_snappingDistance = 1.0f;
    kz::Vector3<float> m_snapOrigin;
    kz::Quaternion<float> m_snapOrientation;
    float m_drivingLineAlpha = 0.5f;
    bool m_pickingSnapObject = false;
    bool m_pickingCharacter = false;
    int32_t m_testDriveCheckpoint = 0;
    kz::DBNode* m_areaVolumes = nullptr;
    kz::OrderedMap<uint32_t, AreaRects> m_tooltipRects;
    int32_t m_lastTooltipId = 0;
    bool m_firstEntry = true;
    bool m_exampleTrack = false;
    kz::BaseObject* m_snapMarker = nullptr; // view: the track holds it
    uint32_t m_performanceSample = 0;
    bool m_copyLimitHit = false;
    bool m_mouseTools = false;
    int32_t m_gizmoSpace = 2;
    bool m_gizmoHandles = false;
    int32_t m_pivotMode = 0;
    bool m_pivotEditing = false;
    bool m_pivotHandleHovered = false;
    bool m_gizmoDragging = false;
    kz::DynamicArray<kz::String> m_receivedUiCommands{2};
    // Members of the selection kept by saveSelection.
    kz::HashMap<kz::BaseObject*, uint8_t> m_savedSelection;
    kz::DynamicArray<kz::BaseObject*> m_savedOrder{2};
};
