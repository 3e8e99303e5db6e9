// The object browser over the editor: the preview spins until the player turns it with the stick
// or drags it with the pointer inside the preview area.
#include "Source/gameplay/Editor/States/tEditorStateObjectSelector.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

namespace editor_state_selector {

// The pointer's select button and the stick that turns the preview.
constexpr uint32_t kPointerSelect = 27;
constexpr uint32_t kTurnX = 18;
constexpr uint32_t kTurnY = 19;
// The dead zone and the turn factor work on raw stick readings: a reading of 10000 is past the
// dead zone and turns the preview by 10000 * 0.000002 = 0.02 per tick.
constexpr int kStickDeadZone = 8689;
constexpr float kStickTurn = 0.000002f;
// Pointer travel in menu units that makes a turn of 1.0, so a drag across the 400 units of the
// area's width turns the preview by about 1.33.
constexpr float kDragTurn = 300.0f;
// The menus' space and the preview area in it.
constexpr float kMenuWidth = 1280.0f;
constexpr float kMenuHeight = 720.0f;
constexpr float kAreaLeft = 570.0f;
constexpr float kAreaRight = 970.0f;
constexpr float kAreaTop = 220.0f;
constexpr float kAreaBottom = 500.0f;

TrackRenderer* renderer()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackRenderer : nullptr;
}

} // namespace editor_state_selector

// The area is scaled to the display on each axis separately, and the pointer stays in display
// pixels. At 1920 x 1080 both factors are 1.5, so the area runs from 855 to 1455 across and from
// 330 to 750 down.
bool EditorStateObjectSelector::isInPreviewArea(int32_t x, int32_t y, float displayWidth, float displayHeight)
{
    using namespace editor_state_selector;
    const float sx = displayWidth / kMenuWidth;
    const float sy = displayHeight / kMenuHeight;
    const float px = static_cast<float>(x);
    const float py = static_cast<float>(y);
    return px >= kAreaLeft * sx && px <= kAreaRight * sx && py >= kAreaTop * sy && py <= kAreaBottom * sy;
}

void EditorStateObjectSelector::reset()
{
    m_rotating = false;
    m_dragArmed = false;
}

void EditorStateObjectSelector::onEnter()
{
    Editor* editor = Editor::current();
    if (editor != nullptr)
        editor->setSimulation(false, false, false);
    FlashCallBacks::showObjectSelector();
    if (editor != nullptr)
        editor->applyEditorView(true);
    // Every opening of the browser starts with the preview spinning by itself again, whatever the
    // player did on the last visit.
    m_rotating = false;
    m_dragging = false;
    if (editor != nullptr)
        editor->clearHighlights(false);
    editor_states::registerEditorControls();
}

// Collects the pointer's movement and the drag state that tick turns into rotation. It has to run
// once before each tick: a second call would overwrite the previous position and lose part of the
// movement.
void EditorStateObjectSelector::prepareTick()
{
    using namespace editor_state_selector;
    Editor* editor = Editor::current();
    if (editor != nullptr)
        editor->prepareTick();
    const auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    if (mapper != nullptr) {
        const kz::controls::GameControlMapper::PointerState& pointer = mapper->getPointerState();
        m_previousPointer[0] = m_pointer[0];
        m_previousPointer[1] = m_pointer[1];
        m_pointer[0] = pointer.m_x;
        m_pointer[1] = pointer.m_y;
        const uint32_t controller = GameUtils::getActivePlayer();
        // Without an active player there is nobody whose button could be asked about, but the
        // positions above have already moved on, so the first drag afterwards does not begin with
        // a jump.
        if (controller != GameUtils::kNoActivePlayer) {
            float width = 0.0f;
            float height = 0.0f;
            GameUtils::getDisplaySize(width, height);
            // The area matters only for the press. Once armed, the drag goes on when the pointer
            // leaves the area, and a press begun outside does not become a drag by moving in.
            if (mapper->wasPressed(controller, kPointerSelect) &&
                isInPreviewArea(m_pointer[0], m_pointer[1], width, height))
                m_dragArmed = true;
            const bool moved = m_pointer[0] != m_previousPointer[0] || m_pointer[1] != m_previousPointer[1];
            // Arming and dragging are separate so that a plain click in the area, without
            // movement, does not stop the spin.
            if (mapper->getValue(controller, kPointerSelect) != 0 && m_dragArmed && moved)
                m_dragging = true;
            // The release is handled last, so a press and release within one frame leave nothing
            // armed.
            if (mapper->wasReleased(controller, kPointerSelect)) {
                m_dragging = false;
                m_dragArmed = false;
            }
        }
    }
    GameBase* game = GameBase::getInstance();
    if (Track* world = game != nullptr ? game->m_pTrack : nullptr)
        world->stepSceneAnimations(false, false);
}

void EditorStateObjectSelector::tick()
{
    using namespace editor_state_selector;
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return;
    editor->tick();
    const GameUtils::ControlPair stick = GameUtils::getControlPair(kTurnX, kTurnY, kStickDeadZone);
    // This is a latch: letting go of the stick or the button does not clear it, so the preview
    // keeps the angle the player gave it instead of starting to spin again.
    if (stick.first != 0 || stick.second != 0 || m_dragging)
        m_rotating = true;
    if (m_rotating) {
        // Stick and drag are applied as separate turns and add up within a tick. With the stick at
        // rest this call turns by zero. The stick's vertical axis is negated and the drag's is
        // not.
        editor->rotatePreview(static_cast<float>(stick.first) * kStickTurn,
                              -static_cast<float>(stick.second) * kStickTurn);
        if (m_dragging) {
            float width = 0.0f;
            float height = 0.0f;
            GameUtils::getDisplaySize(width, height);
            // Pixels become menu units first, so the same sweep across the screen turns the
            // preview equally at any resolution. On a display 1920 wide, 45 pixels are 30 units
            // and a turn of 0.1.
            const float dx = static_cast<float>(m_pointer[0] - m_previousPointer[0]) * kMenuWidth / width;
            const float dy = static_cast<float>(m_pointer[1] - m_previousPointer[1]) * kMenuHeight / height;
            editor->rotatePreview(dx / kDragTurn, dy / kDragTurn);
        }
    } else {
        editor->spinPreview();
    }
    editor_states::completeTextEntry();
    editor->commitGroupChanges();
}

void EditorStateObjectSelector::onExit()
{
    // Only the view's restoration depends on the renderer. The controls are unregistered outside
    // this block because onEnter registers them without any condition.
    if (TrackRenderer* view = editor_state_selector::renderer()) {
        view->setSelectorPreview(false);
        view->applyTrackEnvironment();
        view->requestEnvironmentRefresh();
    }
    editor_states::unregisterEditorControls();
}

void EditorStateObjectSelector::onTextEntered()
{
    // The text itself is not read here; the shared helper is told only that the entry was
    // confirmed, or, in onTextCancelled, that it was not.
    editor_states::sendKeyboardResult(true);
}

void EditorStateObjectSelector::onTextCancelled()
{
    editor_states::sendKeyboardResult(false);
}
