// The main editing state's input plumbing: the menus' UI commands of the frame, the sticks and
// triggers with their dead zones and decay, the mouse position, the left button's presses, holds,
// drags and clicks, the switch of the menus between mouse and pad, the cursor sent to the menus,
// and the pick under the cursor.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace editor_state_main_input {

using Vec2 = kz::Vector2<float>;

// One stick into its velocity: a deflection adds to it, a centred stick lets it die away faster
// and snaps it to rest once both components are small; the decay applies every frame.
void integrateStick(Vec2& velocity, const GameUtils::ControlPair& reading, bool invertY)
{
    // Both branches end in the common decay below, so a released stick is damped twice in a frame,
    // by kReleaseDecay and then by kVelocityDecay. A deflected one is damped once, after its
    // reading has been added. With a decay factor k between zero and one, a steady reading d
    // therefore settles at d * k / (1 - k) instead of growing without bound.
    if (reading.first != 0 || reading.second != 0) {
        velocity.x += static_cast<float>(reading.first);
        velocity.y += invertY ? -static_cast<float>(reading.second) : static_cast<float>(reading.second);
    } else {
        velocity.x *= EditorStateMain::kReleaseDecay;
        velocity.y *= EditorStateMain::kReleaseDecay;
        const float snap = EditorStateMain::kSnapThreshold;
        // The snap needs both components strictly inside the threshold. While one axis is still
        // fast, the other keeps its small remainder, so a diagonal glide dies out along its own
        // direction instead of bending onto one axis.
        if (velocity.x > -snap && velocity.x < snap && velocity.y > -snap && velocity.y < snap)
            velocity = Vec2();
    }
    velocity.x *= EditorStateMain::kVelocityDecay;
    velocity.y *= EditorStateMain::kVelocityDecay;
}

// The camera the picture is drawn from and its viewport; the editor's own camera and the display
// without a track renderer.
const kz::graphics::engine::Camera* renderView(Vec2& viewport)
{
    // The display size is only the starting value. It is replaced together with the camera below,
    // because a pick is right only when the camera and the viewport describe the same picture. The
    // result may be null, which pickAt checks.
    GameUtils::getDisplaySize(viewport.x, viewport.y);
    GameBase* game = GameBase::getInstance();
    const TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
    const kz::graphics::engine::SceneRendererDeferredX* frame =
        renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
    if (frame != nullptr && renderer->getMainCamera() != nullptr) {
        viewport = Vec2(static_cast<float>(frame->getScreenWidth()), static_cast<float>(frame->getScreenHeight()));
        return renderer->getMainCamera();
    }
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getCamera() : nullptr;
}

} // namespace editor_state_main_input

// Takes the frame's commands as this state's own list, replacing those of the frame before.
// Reserving up to the source's capacity, which is at least its count, keeps the pushes below from
// growing the list one by one.
void EditorStateMain::copyUiCommands(Editor& editor)
{
    const kz::DynamicArray<kz::String>& commands = editor.getReceivedUiCommands();
    m_uiCommands.clear();
    if (m_uiCommands.getCapacity() < commands.getCapacity())
        m_uiCommands.reserve(commands.getCapacity());
    for (const kz::String& command : commands)
        m_uiCommands.pushBack(command);
}

void EditorStateMain::readSticks()
{
    using namespace editor_state_main_input;
    // The look stick has its vertical axis inverted and the move stick does not. Both velocities
    // carry over from frame to frame, so this has to run once per frame; a second call would add
    // the readings and apply the decay again.
    integrateStick(m_lookVelocity, GameUtils::getControlPair(kRightStickX, kRightStickY, kStickDeadZone), true);
    integrateStick(m_moveVelocity, GameUtils::getControlPair(kLeftStickX, kLeftStickY, kStickDeadZone), false);
    const GameUtils::ControlPair triggers =
        GameUtils::getControlPair(kLeftTriggerAxis, kRightTriggerAxis, kTriggerDeadZone);
    // The triggers are stored as read, without velocity or decay, so they drop to zero in the same
    // frame as the reading does.
    m_leftTrigger = triggers.first;
    m_rightTrigger = triggers.second;
}

void EditorStateMain::readMousePosition()
{
    // The old position is saved before the mapper is looked up. Without a mapper both positions
    // are then equal and the frame counts as one without movement, rather than repeating the last
    // delta.
    m_prevMouseX = m_mouseX;
    m_prevMouseY = m_mouseY;
    if (const auto* mapper = kz::getService<kz::controls::GameControlMapper>()) {
        m_mouseX = mapper->getPointerState().m_x;
        m_mouseY = mapper->getPointerState().m_y;
    }
    // The squares are taken in 64 bits. A delta of 50000 squares to 2500000000, which is past the
    // signed 32-bit limit of 2147483647.
    const int64_t dx = m_mouseX - m_prevMouseX;
    const int64_t dy = m_mouseY - m_prevMouseY;
    m_mouseMoved = dx * dx + dy * dy > 0;
}

// Turns the raw button into one-frame events and lasting states. It uses the position and
// m_mouseMoved of the current frame, so readMousePosition has to run first. The steps are ordered
// so that a press and a release arriving in one frame still give both m_pressed and m_clicked.
void EditorStateMain::trackLeftButton(const Editor& editor)
{
    // 1.
    m_clicked = false;
    // These flags describe a single frame and are built anew below. m_released, m_dragging,
    // m_pressActive and the two frame counters are left alone because they span frames.
    m_dragEnded = false;
    m_longHeld = false;
    m_pressed = false;
    m_doubleClicked = false;
    m_held = false;
    // The window shrinks before the press is tested, so a window of 10 set in frame 0 is 1 in
    // frame 9 and 0 in frame 10: a second press counts up to frame 9. Movement closes the window
    // at once, so the two presses must come without the mouse moving between them.
    if (m_doubleClickFrames > 0)
        --m_doubleClickFrames;
    if (m_mouseMoved)
        m_doubleClickFrames = 0;
    // 2. A press on the menus' toolbar is the menus'.
    if (controlPressed(kMouseLeft)) {
        m_released = false;
        // The toolbar is asked about at the moment of the press and not again. A press begun in
        // the scene stays active when the pointer moves over the toolbar, and one begun on the
        // toolbar gives no hold, drag or click later.
        if (!editor.isToolbarFocused())
            m_pressActive = true;
        if (m_pressActive) {
            m_holdFrames = 0;
            // A double click uses up the window instead of opening a new one. Of four quick
            // presses, the second and the fourth are double clicks, not the third.
            if (m_doubleClickFrames > 0) {
                m_doubleClicked = true;
                m_doubleClickFrames = 0;
            } else {
                m_doubleClickFrames = kDoubleClickFrames;
            }
            m_pressed = true;
        }
    }
    // 3.
    if (m_pressActive && controlHeld(kMouseLeft)) {
        m_held = true;
        // The drag starts in the first held frame with movement, and its start point is the
        // position after that movement, not the point of the press.
        if (m_mouseMoved && !m_dragging) {
            m_dragging = true;
            m_dragStartX = m_mouseX;
            m_dragStartY = m_mouseY;
        }
        // Dragging does not stop the hold counter, so a press can be a drag and a long hold at
        // once. m_longHeld is set again in every held frame from the kLongHoldFrames-th on.
        ++m_holdFrames;
        if (m_holdFrames >= kLongHoldFrames)
            m_longHeld = true;
    }
    // 4.
    if (m_pressActive && controlReleased(kMouseLeft)) {
        // The end of a drag sets m_clicked too; m_dragEnded tells the two apart. m_held is cleared
        // again here because step 3 may have set it in this same frame.
        m_clicked = true;
        m_released = true;
        m_holdFrames = 0;
        if (m_dragging) {
            m_dragging = false;
            m_dragEnded = true;
        }
        m_held = false;
        m_pressActive = false;
    }
}

// Needs this frame's m_mouseMoved and m_held, so it belongs after readMousePosition and
// trackLeftButton. The flag, the menus' switch and the gizmo handles change together in both
// directions.
void EditorStateMain::switchMouseMode(Editor& editor)
{
    const GameBase* game = GameBase::getInstance();
    const bool padInUse = game != nullptr && game->m_usingPad != 0;
    if (m_mouseUiActive) {
        if (!padInUse)
            return;
        m_mouseUiCountdown = kMouseModeDelay;
        m_mouseUiActive = false;
        FlashCallBacks::setEditorAutoSwitchToToolbar(false);
        editor.assignGizmoHandles(false);
        return;
    }
    bool switchOn = false;
    if (m_mouseMoved) {
        // The countdown makes a nudge of the mouse too little to switch. With a delay of 3, the
        // third moving frame switches; a still frame with no button held puts it back to 3. A
        // button held without movement switches at once.
        if (m_mouseUiCountdown > 0)
            --m_mouseUiCountdown;
        switchOn = m_mouseUiCountdown == 0;
    } else if (m_held) {
        switchOn = true;
    } else {
        m_mouseUiCountdown = kMouseModeDelay;
    }
    if (!switchOn)
        return;
    m_mouseUiActive = true;
    FlashCallBacks::setEditorAutoSwitchToToolbar(true);
    editor.assignGizmoHandles(true);
}

kz::Vector2<float> EditorStateMain::cursorInMenuSpace(const kz::Vector2<float>& cursor, float displayWidth,
                                                      float displayHeight)
{
    if (displayWidth <= 0.0f || displayHeight <= 0.0f)
        return cursor;
    // Taking the larger ratio makes the scaled display cover the whole menu space, with the excess
    // split evenly on both sides. For a 1280 x 720 space and a 1024 x 768 display the scale is
    // 1.25 and the offsets are 0 and -120, so the display's centre (512, 384) lands on (640, 360).
    const float scale = std::max(kMenuWidth / displayWidth, kMenuHeight / displayHeight);
    const float offsetX = (kMenuWidth - displayWidth * scale) * 0.5f;
    const float offsetY = (kMenuHeight - displayHeight * scale) * 0.5f;
    return kz::Vector2<float>(cursor.x * scale + offsetX, cursor.y * scale + offsetY);
}

void EditorStateMain::sendCursorToMenus(const Editor& editor) const
{
    float width = 0.0f;
    float height = 0.0f;
    GameUtils::getDisplaySize(width, height);
    const kz::Vector2<float> at =
        cursorInMenuSpace(kz::Vector2<float>(editor.getCursor().x, editor.getCursor().y), width, height);
    FlashCallBacks::setEditorCursorPos(at.x, at.y);
}

// Without a track or a camera this returns before the ray is cast and leaves part, hitPoint and
// direction as the caller passed them, so the caller has to initialise what it reads afterwards.
kz::BaseObject* EditorStateMain::pickAt(const kz::Vector2<float>& point, float reach, bool terrain, bool filter,
                                        kz::BaseObject*& part, kz::Vector3<float>& hitPoint,
                                        kz::Vector3<float>& direction)
{
    GameBase* game = GameBase::getInstance();
    Track* world = game != nullptr ? game->m_pTrack : nullptr;
    kz::Vector2<float> viewport;
    const kz::graphics::engine::Camera* camera = editor_state_main_input::renderView(viewport);
    if (world == nullptr || camera == nullptr)
        return nullptr;
    return world->pickObjectAtScreenPoint(*camera, point, viewport, reach, part, hitPoint, direction, terrain, filter);
}

void EditorStateMain::pickUnderCursor(Editor& editor, float reach, bool terrain, bool filter)
{
    // The hovered part starts empty; the ray writes the part it hit.
    kz::BaseObject* part = nullptr;
    kz::Vector3<float> hitPoint;
    kz::Vector3<float> direction;
    kz::BaseObject* hit = pickAt(kz::Vector2<float>(editor.getCursor().x, editor.getCursor().y), reach, terrain, filter,
                                 part, hitPoint, direction);
    // The editor is told about a miss as well, with a null object, so the hovered object of an
    // earlier frame does not linger. The hit point and the direction are not used here.
    editor.setHovered(hit, part);
}

// ---- Control queries for the active player ----

bool EditorStateMain::controlPressed(uint32_t control)
{
    const uint32_t controls[] = {control};
    return GameUtils::anyControlPressed(controls);
}

bool EditorStateMain::controlHeld(uint32_t control)
{
    const uint32_t controls[] = {control};
    return GameUtils::anyControlActive(controls);
}

bool EditorStateMain::controlReleased(uint32_t control)
{
    const uint32_t controls[] = {control};
    return GameUtils::anyControlReleased(controls);
}

// Zero stands for a control at rest as well as for no active player or no mapper; callers cannot
// tell these apart.
int32_t EditorStateMain::controlValue(uint32_t control)
{
    const uint32_t player = GameUtils::getActivePlayer();
    const auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    if (player == GameUtils::kNoActivePlayer || mapper == nullptr)
        return 0;
    return mapper->getValue(player, control);
}

EditorStateMain::Button EditorStateMain::getButton() const
{
    // The values are matched to the fields of Button by position. They are all flags, so a changed
    // order would still compile and silently swap meanings.
    return Button{m_pressed,  m_held,      m_dragging,      m_longHeld,   m_clicked,
                  m_released, m_dragEnded, m_doubleClicked, m_pressActive};
}
