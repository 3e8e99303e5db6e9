// The main editing state: its lifecycle, the track's load notices, the dialog answer, and the order
// of the work of a frame (main thread) and of a logic tick.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace editor_state_main {

// The render view's depth of field while editing, when no camera object applies: focus distance,
// focus scale, near blur, far blur.
constexpr float kEditingDepthOfField[4] = {12.0f, 1.0f, 0.0f, 1.0f};
// The picks of the logic tick: reach, terrain, the ray filter.
constexpr float kEditingReach = 90.0f;
// Farther than kEditingReach, since the start phase also picks terrain: tick() passes true for it
// there and false in the editing modes.
constexpr float kStartPhaseReach = 500.0f;

} // namespace editor_state_main

EditorStateMain::EditorStateMain() = default;

// Resets sticks, triggers, mouse position, fly speed, mouse tools flag and area shape. The button
// flags, the drag flags, the command copy and the current driving-line point keep their values, so
// a caller must not count on those being cleared here.
void EditorStateMain::reset()
{
    m_lookVelocity = kz::Vector2<float>();
    m_moveVelocity = kz::Vector2<float>();
    m_rightTrigger = 0;
    m_leftTrigger = 0;
    m_prevMouseX = 0;
    m_prevMouseY = 0;
    m_mouseX = 0;
    m_mouseY = 0;
    m_mouseMoved = false;
    m_flySpeed = 1.0f;
    m_mouseUiActive = true;
    m_areaShape = 1;
}

// Editor, game base, renderer and track may each be missing, so every step tests what it uses. The
// load listener and the control registrations made here are taken back in onExit, so the two
// methods have to change together.
void EditorStateMain::onEnter()
{
    using namespace editor_state_main;
    Editor* editor = Editor::current();
    GameBase* base = GameBase::getInstance();
    // 1.
    if (auto* mapper = kz::getService<kz::controls::GameControlMapper>()) {
        // Presses and releases left over from the previous state are dropped; otherwise the button
        // that led here could also trigger an action in this state's first frame.
        mapper->clearPressed();
        mapper->clearReleased();
    }
    // 2.
    TrackRenderer* renderer = base != nullptr ? base->m_pTrackRenderer : nullptr;
    if (renderer != nullptr)
        renderer->setDepthOfFieldOn(false);
    if (editor != nullptr)
        editor->setDepthOfField(kEditingDepthOfField[0], kEditingDepthOfField[1], kEditingDepthOfField[2],
                                kEditingDepthOfField[3]);
    // 3.
    if (Track* world = currentTrack())
        world->addLoadListener(this);
    // 4.
    if (base != nullptr)
        base->registerPadControls();
    // The steps below all need the editor. Without one, only the load listener and the pad
    // controls are set up.
    if (editor == nullptr)
        return;
    if (editor->isKeyboardMouse()) {
        // 5.
        m_focusSelection = false;
        if (base != nullptr)
            base->registerEditorControls();
        editor->useKeyboardMouseButtonInfos();
        // m_mouseUiActive outlives a visit to another state, so the mouse tools, the gizmo handles
        // and the toolbar switching come back as the user left them, until reset() turns the flag
        // on again.
        editor->assignMouseTools(m_mouseUiActive);
        editor->assignGizmoHandles(m_mouseUiActive);
        FlashCallBacks::setEditorAutoSwitchToToolbar(m_mouseUiActive);
        FlashCallBacks::refreshFilters(static_cast<int32_t>(editor->getFilterFlags()), m_areaShape);
        if (editor->getMode() != Editor::ModeNewTrackStart)
            FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarEditing);
    } else {
        // 6.
        editor->useGamePadButtonInfos();
        editor->assignMouseTools(false);
        editor->assignGizmoHandles(false);
    }
    // 7.
    editor->setPivotMode(0);
    editor->applyPivotMode();
}

void EditorStateMain::onExit()
{
    using namespace editor_state_main;
    // Taken off first, so that the track does not go on calling a state that is no longer current.
    if (Track* world = currentTrack())
        world->removeLoadListener(this);
    GameBase* base = GameBase::getInstance();
    if (base == nullptr)
        return;
    base->unregisterPadControls();
    const Editor* editor = Editor::current();
    if (editor != nullptr && editor->isKeyboardMouse())
        base->unregisterEditorControls();
}

void EditorStateMain::notifyPreTrackLoad()
{
    if (Editor* editor = Editor::current())
        editor->prepareForTrackLoad();
}

void EditorStateMain::notifyPostTrackLoad()
{
    if (Editor* editor = Editor::current())
        editor->resetAfterLoad();
}

// Acts only on a load whose content was read and gave a result other than 0; a result of 0, or a
// file whose content was never read, changes nothing here.
void EditorStateMain::notifyTrackLoadResult(int32_t result, bool contentRead)
{
    Editor* editor = Editor::current();
    if (editor == nullptr || !contentRead || result == 0)
        return;
    // The file was opened but its content failed: the empty track takes its place, and the
    // editor goes back to its menu. The empty track's own failure is not loaded again (it would
    // fail again without end).
    if (static_cast<uint16_t>(editor->getPendingTrackSlot()) != Editor::kEmptyTrackId)
        editor->loadTrack(Editor::kEmptyTrackId, false);
    // Reached for the empty track's own failure too: that one is not loaded again, but the editor
    // still ends up in its menu.
    editor->setState(editorStates[TypeMenu]);
}

// Both arguments are ignored because the dialog has a single button: whatever the answer, it lifts
// the suspension that handleObjectPicker set before showing the dialog.
void EditorStateMain::onDialogResult(uint32_t, int32_t)
{
    if (Editor* editor = Editor::current())
        editor->setInputSuspended(false);
}

// Gathers the frame's input first and acts on it afterwards: the command copy serves received(),
// the button flags serve plainClick(), and the velocities and gizmo delta are kept in members for
// the steps that steer and manipulate.
void EditorStateMain::prepareTick()
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return;
    // 1. The frame's commands are lost with it.
    if (editor->isInputSuspended()) {
        // Both the editor's queue and this state's copy are emptied, so that a command sent while
        // a dialog is open does not fire once the dialog closes.
        editor->clearUiCommands();
        m_uiCommands.clear();
        return;
    }
    // 2.
    copyUiCommands(*editor);
    editor->prepareTick();
    // 3.
    readSticks();
    const bool keyboardMouse = editor->isKeyboardMouse();
    // 4.
    if (keyboardMouse) {
        readMousePosition();
        updateFlyVelocity(*editor);
        trackLeftButton(*editor);
        updateGizmoDelta(*editor);
        switchMouseMode(*editor);
    }
    // 5.
    const int32_t mode = editor->getMode();
    // While the editor looks through a camera object, the area drag, the filters and the common
    // actions are left out. A plain click outside the toolbar closes the object mover instead, and
    // the mode's handler below still runs.
    if (keyboardMouse && editor->isCameraViewCheck()) {
        if (plainClick() && !m_dragging && !editor->isToolbarFocused())
            FlashCallBacks::closeObjectMover();
    } else if (keyboardMouse && mode >= Editor::ModeFree && mode <= Editor::ModeSelection) {
        // The range test before this relies on the order of the mode values from ModeFree to
        // ModeSelection. runModeHandler reads the mode anew, so a mode changed by these two steps
        // is handled by its new handler in the same frame.
        runAreaDragAndFilters(*editor);
        runCommonActions(*editor);
    }
    // 6. A switch to another state ends the frame at once.
    if (editor->getState() == this)
        runModeHandler(*editor);
    // 7.
    if (editor->getState() == this)
        sendCursorToMenus(*editor);
    // Commands that no handler took are dropped with the frame.
    m_uiCommands.clear();
}

// Leaves the hovered object and part in the editor, where the mode handlers of prepareTick find
// them through hoverUnderCursor. The mode is read once after the editor's own tick, so picking and
// highlighting go by the same mode.
void EditorStateMain::tick()
{
    using namespace editor_state_main;
    Editor* editor = Editor::current();
    // 1.
    if (editor == nullptr || editor->isInputSuspended())
        return;
    // 2.
    editor->tick();
    // 3.
    const int32_t mode = editor->getMode();
    switch (mode) {
    case Editor::ModeFree:
    case Editor::ModeGrab:
    case Editor::ModeObjectPicker:
        pickUnderCursor(*editor, kEditingReach, false, true);
        steerCursorAndCamera(*editor);
        break;
    case Editor::ModeSelection:
        manipulateSelection(*editor);
        break;
    case Editor::ModeNewTrackStart: {
        editor->setHovered(nullptr, nullptr);
        kz::BaseObject* part = nullptr;
        kz::Vector3<float> hitPoint;
        kz::Vector3<float> direction;
        kz::BaseObject* hit = pickAt(kz::Vector2<float>(editor->getCursor().x, editor->getCursor().y), kStartPhaseReach,
                                     true, false, part, hitPoint, direction);
        editor->setHovered(hit, part);
        // Without a hit there is no point or direction to use, so the driving line's cursor is not
        // updated, while the hovered object has already been set to null.
        if (hit != nullptr)
            editor->updateDrivingLineCursor(direction, hitPoint, hit);
        steerCursorAndCamera(*editor);
        break;
    }
    case Editor::ModeScreenshot:
        steerCursorAndCamera(*editor);
        break;
    default:
        break;
    }
    // 4.
    if (mode != Editor::ModeNewTrackStart && mode != Editor::ModeScreenshot)
        editor->updateHighlights(Editor::kHighlightBlend, true, true);
    // 5.
    editor->commitGroupChanges();
}
