/*
 * Holds the editor's working data and carries it through changes of state and mode. setState swaps
 * the current state object and runs its exit and entry, while setMode sets up cursor, help page,
 * toolbar and controls for one way of working. The selection and picker groups are emptied by some
 * mode changes, so it matters whether a group is filled before or after setMode. Camera type and
 * cursor kind are only noted here, with pending flags. The test-drive checkpoint is the index by
 * which moveBikeToCheckpoint puts the bike back on the track.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace editor_object {

// The placement light: a directed light of radius 100 shining along +z with a quarter-turn cone.
constexpr float kPlacementLightRadius = 100.0f;
constexpr int32_t kPlacementLightKind = 2;
constexpr float kPlacementLightOuterAngle = 1.5707964f;

// Track view modes.
constexpr int32_t kPlayView = 1;
constexpr int32_t kEditorView = 2;
constexpr int32_t kDebugIconView = 4;
// The reset flag of a fresh start in the editor: paused, no countdown.
constexpr uint32_t kEditorStartReset = 32;

// Help pages by mode; the colour picker shows none.
constexpr int32_t kNoPage = -1;
// Indexed by the mode's value, so a new mode needs its entry here at the matching place.
constexpr int32_t kPageOfMode[] = {0, 1, 2, 3, kNoPage, 4, 6};

} // namespace editor_object

Editor::Editor()
{
    // Set directly, without onEnter. The states must have been created by then, or the editor
    // starts with no state.
    m_state = editorStates[EditorState::TypeMenu];
    m_placementLight = kz::makeRef<kz::graphics::engine::LightObject>();
    m_camera = kz::makeRef<kz::graphics::engine::Camera>();
    setUpPlacementLight();
    buildButtonInfos();
    m_highlightColors[0] = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    m_highlightColors[1] = kz::Color(1.3f, 1.3f, 0.6f, 1.0f);
    m_highlightColors[2] = kz::Color(2.0f, 2.0f, 2.0f, 2.0f);
    m_highlightColors[3] = kz::Color(1.0f, 1.0f, 4.0f, 1.0f);
    m_highlightColors[4] = kz::Color(2.0f, 1.0f, 1.0f, 1.0f);
    m_highlightColors[5] = kz::Color(0.5f, 0.5f, 0.5f, 1.0f);
}

Editor::~Editor()
{
    // The loader outlives the editor: its group saves must not write a selection that is gone.
    Track* world = track();
    TrackLoader* loader = world != nullptr ? world->getTrackLoader() : nullptr;
    // Cleared only while the loader still points at this selection; one set by another owner
    // stays.
    if (loader != nullptr && loader->getSelection() == &m_selection)
        loader->setSelection(nullptr);
    // Has to run while the light still exists, as it is released at the end.
    if (world != nullptr)
        hidePlacementLight(*world);
    dropHighlightRecords();
    for (ButtonInfo*& info : m_buttonInfos) {
        delete info;
        info = nullptr;
    }
    for (kz::MemoryStream* snapshot : m_snapshots)
        delete snapshot;
    m_snapshots.clear();
    m_screenshot.reset();
    m_previousScreenshot.reset();
    delete m_areaVolumes;
    m_camera.reset();
    m_placementLight.reset();
}

// The light resource and the library record of the light come with the editor's drawing.
void Editor::setUpPlacementLight()
{
    m_placementLight->setRange(editor_object::kPlacementLightRadius);
    m_placementLight->setColor(0, kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
    m_placementLight->m_intensity = 1.0f;
    m_placementLight->setLightType(editor_object::kPlacementLightKind);
    m_placementLight->setParameter(0, 0.0f);
    m_placementLight->setParameter(1, editor_object::kPlacementLightOuterAngle);
    m_placementLight->setDirection(kz::Vector3<float>(0.0f, 0.0f, 1.0f));
}

Editor* Editor::current()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pEditor : nullptr;
}

Track* Editor::track()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// ---- States and modes ----

void Editor::setState(EditorState* next)
{
    EditorState* previous = m_state.load();
    if (next == previous)
        return;
    if (previous != nullptr)
        previous->onExit();
    // onExit runs while the old state is still current and onEnter once the new one is, so
    // getStateType answers accordingly inside them. Setting the current state again does nothing,
    // not even a fresh entry.
    m_state = next;
    if (next != nullptr)
        next->onEnter();
}

int32_t Editor::getStateType() const
{
    const EditorState* state = m_state.load();
    return state != nullptr ? state->getType() : -1;
}

bool Editor::isTestDriving() const
{
    return getStateType() == EditorState::TypeTestDrive;
}

void Editor::leaveEditor()
{
    // 1-4.
    setSimulation(false, false, false);
    m_selection.removeAreaSelectors();
    m_selection.clear();
    m_placementPending = false;
    m_placementGroup.clear();
    m_areaSelection.clear();
    clearHighlights(false);
    clearSnapshots();
    // 5.
    for (int32_t type = EditorState::TypeMain; type <= EditorState::TypeMenu; ++type) {
        // The states from TypeMain to TypeMenu get onExit whether entered or not, so their exits
        // have to cope with a state that was not current. m_state is left unchanged.
        if (editorStates[type] != nullptr)
            editorStates[type]->onExit();
    }
}

// The requested mode and m_mode can differ. The toolbar kind and the picker controls go by the
// request, the switch below by m_mode. Asking for ModeSelection with nothing selected while in
// ModeFree runs the ModeFree case, and the closing refresh is left out because m_mode equals the
// old mode.
void Editor::setMode(int32_t mode)
{
    // 1-2.
    const int32_t oldMode = m_mode;
    m_mode = mode;
    // The picker group survives only a change to the picker mode, so it can be filled before
    // setMode is called.
    if (mode != ModeObjectPicker)
        m_pickerGroup.clear();
    // 3. With the requested mode, before an empty selection turns 2 into 0.
    if (oldMode == ModeNewTrackStart && mode != ModeNewTrackStart)
        FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarEditing);
    if (mode == ModeNewTrackStart)
        FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarNewTrack);
    if (mode == ModeScreenshot)
        FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarScreenshot);
    // 4. In the picker Esc confirms; it goes back to the menu key only into the main state.
    if (GameBase* game = GameBase::getInstance()) {
        if (mode == ModeObjectPicker)
            game->enterObjectPickerControls();
        else if (oldMode == ModeObjectPicker)
            game->leaveObjectPickerControls(m_state.load() != nullptr &&
                                            m_state.load() == editorStates[EditorState::TypeMain]);
    }
    // 5-7.
    if (mode == ModeSelection && m_selection.getCount() == 0)
        m_mode = ModeFree;
    m_hoveredObject = nullptr;
    m_hoveredPart = nullptr;
    const bool modifier = isModifierHeld();
    // 8.
    switch (m_mode) {
    case ModeFree:
        setCursorKind(CursorFree);
        showHelpPage(editor_object::kPageOfMode[ModeFree]);
        m_selection.clear();
        // While the simulation is enabled the world is left alone; otherwise it is reset, paused,
        // at the test-drive checkpoint.
        if (!m_simulationEnabled)
            moveBikeToCheckpoint(false);
        m_freshCopy = false;
        m_placementPending = false;
        break;
    case ModeGrab:
        setCursorKind(CursorGrab);
        if (m_selection.getCount() > 0)
            moveCursorToSelection();
        showHelpPage(editor_object::kPageOfMode[ModeGrab]);
        if (m_selection.getCount() > 0)
            m_grabFrame = m_frameCounter;
        m_cursorActivityFrame = m_frameCounter;
        break;
    case ModeSelection:
        setCursorKind(modifier ? currentSelectionCursorKind() : CursorSelection);
        // The simulation is switched off before the gizmo is set up on the selection.
        setSimulation(false, false, false);
        if (getStateType() != EditorState::TypeObjectProperties)
            showHelpPage(editor_object::kPageOfMode[ModeSelection]);
        m_hoverGroup.clear();
        updateGizmoMode();
        applyPivotMode();
        refreshToolbar();
        break;
    case ModeObjectPicker:
        setCursorKind(CursorPicker);
        showHelpPage(editor_object::kPageOfMode[ModeObjectPicker]);
        break;
    case ModeNewTrackStart:
        setCursorKind(CursorNewTrack);
        showHelpPage(editor_object::kPageOfMode[ModeNewTrackStart]);
        break;
    case ModeScreenshot:
        // Set first because moveBikeToCheckpoint reads this index; the checkpoint chosen before is
        // not kept.
        m_testDriveCheckpoint = 0;
        moveBikeToCheckpoint(false);
        setTrackViewMode(editor_object::kPlayView);
        clearHighlights(false);
        setCursorKind(CursorFree);
        showHelpPage(editor_object::kPageOfMode[ModeScreenshot]);
        break;
    default:
        break;
    }
    // 9.
    if (m_mode != oldMode)
        refreshToolbar();
}

bool Editor::isModifierHeld() const
{
    const auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    const uint32_t controller = GameUtils::getActivePlayer();
    // Without a mapper or an active player the modifier counts as released.
    if (mapper == nullptr || controller == GameUtils::kNoActivePlayer)
        return false;
    return mapper->getValue(controller, kModifierControl) != 0;
}

// Classes 2 and 22 ask for the mouse-tool cursor, which wins over the curve cursor of class 3, but
// only with mouseTools on. For classes 3 and 22 the result is CursorMouseTool with it on and
// CursorCurve with it off. An empty list gives CursorSelection.
int32_t Editor::selectionCursorKind(const kz::DynamicArray<int32_t>& sharedClasses, bool mouseTools)
{
    bool mouseToolClass = false;
    bool curveClass = false;
    for (int32_t propertyClass : sharedClasses) {
        mouseToolClass = mouseToolClass || propertyClass == 2 || propertyClass == 22;
        curveClass = curveClass || propertyClass == 3;
    }
    if (mouseToolClass && mouseTools)
        return CursorMouseTool;
    return curveClass ? CursorCurve : CursorSelection;
}

int32_t Editor::currentSelectionCursorKind() const
{
    kz::DynamicArray<int32_t> classes(2);
    collectSharedPropertyClasses(classes);
    return selectionCursorKind(classes, m_mouseTools);
}

void Editor::resetAfterLoad()
{
    m_frameCounter = 0;
    m_performanceSample = frameClock();
    setTrackViewMode(editor_object::kEditorView);
    if (Track* world = track())
        world->resetToStart(editor_object::kEditorStartReset);
    m_hoverGroup.clear();
    // Comes after the start reset and resets the world once more, this time paused at the
    // test-drive checkpoint.
    moveBikeToCheckpoint(false);
    m_stashedSelection.clear();
}

// ---- Selection and groups ----

void Editor::selectObject(kz::BaseObject* object)
{
    m_selection.clear();
    m_selection.addObject(object);
    beginSelectionTransform();
    // Comes last, because setMode falls back to ModeFree while the selection is empty.
    setMode(ModeSelection);
}

void Editor::selectGroup(ObjectGroup& group)
{
    m_selection.clear();
    toggleSelection(group);
    beginSelectionTransform();
    setMode(ModeSelection);
}

void Editor::commitGroupChanges()
{
    applyMemberChanges(m_selection);
    applyMemberChanges(m_placementGroup);
}

void Editor::saveSelection()
{
    m_savedSelection.clear();
    m_savedOrder.clear();
    for (int index = 0; index < m_selection.getCount(); ++index) {
        // The map gives a quick lookup by object; the array keeps the members' order, which a hash
        // map does not promise.
        m_savedSelection.insert(m_selection.getMember(index), 1);
        m_savedOrder.pushBack(m_selection.getMember(index));
    }
}

// Takes out the whole glue group, not just the object: removeObject is called for each of its
// members. The object may be a member or the group's parent; without a group nothing happens.
void Editor::detachGlueGroup(kz::BaseObject* object)
{
    Track* world = track();
    GlueGroupManager* glue = world != nullptr ? world->getGlueGroupManager() : nullptr;
    if (glue == nullptr || object == nullptr)
        return;
    GlueGroup* group = glue->findGroup(object);
    if (group == nullptr)
        group = glue->findGroupOfParent(object);
    if (group == nullptr)
        return;
    // Removing a member changes the group's list: take the list first.
    kz::DynamicArray<kz::BaseObject*> members(2);
    for (int32_t index = 0; index < group->getMemberCount(); ++index)
        members.pushBack(group->getMember(index));
    for (kz::BaseObject* member : members)
        world->removeObject(member, true, false);
}

// ---- Object picker ----

void Editor::startObjectPicking(const kz::DynamicArray<kz::BaseObject*>& objects, int32_t propertyId)
{
    // Only fills the group and notes the property; switching to the picker mode is left to the
    // caller.
    m_pickerGroup.clear();
    for (kz::BaseObject* object : objects)
        m_pickerGroup.addObject(object);
    m_pickerPropertyId = propertyId;
}

void Editor::resetPickerGroup()
{
    m_pickerGroup.clear();
    // The interface is sent the group after it was emptied, so that its list empties too.
    FlashCallBacks::updateObjectPickerObjects(m_pickerGroup);
}

// ---- Test drive ----

void Editor::moveBikeToCheckpoint(bool keepTrack)
{
    Track* world = track();
    if (world == nullptr)
        return;
    const kz::List<Checkpoint*>& checkpoints = world->getCheckpoints();
    const int32_t count = checkpoints.getCount();
    if (count == 0)
        return;
    // An index past the end is pulled back to the last checkpoint and stored: with 4 checkpoints,
    // 6 becomes 3. Unlike the start of a test drive, editing may stand at the finish.
    if (m_testDriveCheckpoint >= count)
        m_testDriveCheckpoint = count - 1;
    Checkpoint* checkpoint = nullptr;
    int32_t index = 0;
    for (Checkpoint* candidate : checkpoints) {
        // Compares before counting on, so index 2 stops at the third entry. A negative index
        // matches none, and the bike stays where it is.
        if (index++ == m_testDriveCheckpoint) {
            checkpoint = candidate;
            break;
        }
    }
    if (checkpoint == nullptr)
        return;
    // With keepTrack only the bike is moved. Otherwise the world is reset first and the bike
    // placed after it, so that the placement has the last word.
    if (!keepTrack)
        world->reset(Track::ResetPaused, checkpoint);
    if (Bike* bike = world->getLocalBike(0))
        bike->placeAtCheckpoint(*checkpoint);
}

// ---- Camera, cursor, view ----

void Editor::setCameraType(int32_t type)
{
    // The type already in use raises no pending flag, so nothing is applied again for it.
    if (type == m_cameraType)
        return;
    m_cameraType = type;
    addPendingFlags(PendingCameraType);
}

void Editor::toggleCameraType()
{
    // Any type other than 0 turns into 0.
    m_cameraType = m_cameraType == 0 ? 1 : 0;
    addPendingFlags(PendingCameraType);
}

void Editor::setCursorKind(int32_t kind)
{
    m_cursor.kind = kind;
    // Unlike setCameraType, this raises the flag even when the kind has not changed.
    addPendingFlags(PendingCursorKind);
}

void Editor::centreCursor(float displayWidth, float displayHeight)
{
    m_cursor.centre(displayWidth, displayHeight);
    setCursorKind(CursorFree);
    m_cursorActivityFrame = m_frameCounter;
}

void Editor::setDebugIconVisible(bool visible)
{
    m_debugIconsVisible = visible;
    // Hiding the icons gives the play view, not the editor view; the latter has to be set through
    // setTrackViewMode.
    setTrackViewMode(visible ? editor_object::kDebugIconView : editor_object::kPlayView);
}

void Editor::setTrackViewMode(int32_t mode)
{
    if (Track* world = track())
        world->applyVisibilityMode(mode);
}

// The next drawn frame is grabbed without the menus; the frame's screenshot step takes it.
void Editor::requestScreenshot()
{
    if (GameBase* game = GameBase::getInstance())
        game->requestScreenshot();
    m_screenshotRequested = true;
}

// The editor's steps that other parts of the editor carry out. Until each is part of the game
// the step does what the editor needs while it is absent, as its comment says.

// The editing capabilities the selection's members share.
void Editor::collectSharedPropertyClasses(kz::DynamicArray<int32_t>& classes) const
{
    m_selection.getSharedCapabilities(classes);
}

// A new selection's gizmo starts on the selection's pivot and orientation, then the pivot mode
// places it (the nearest member, the user point kept within the radius, the first member's turn).
void Editor::beginSelectionTransform()
{
    m_selection.resetGizmoToGroup();
    // Must follow the gizmo reset, which would otherwise undo the pivot mode's placement.
    applyPivotMode();
}

// The Logic thread's commit: the staged changes travel to the main thread's first row.
void Editor::applyMemberChanges(ObjectGroup& group)
{
    group.commitMemberTransforms(true);
}
