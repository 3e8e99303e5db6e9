#pragma once

#include "Source/UserInterface/tDialogHandler.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class Editor;
class Track;
namespace kz::graphics::engine {
class Camera;
}
struct DrivingLineControlPoint;

// Free camera, placing, selecting and transforming objects. The main thread's frame reads the pad,
// the keyboard, the mouse and the menus' UI commands and carries out the editing actions of the
// editor's mode; the logic tick picks what lies under the cursor, steers the cursor and the camera
// or manipulates the selection, and keeps the highlights. While it is current it is the track's
// load listener, and it is the listener of the one dialog it opens (the object picker's error),
// which suspends the editor's input until it is answered.
class EditorStateMain : public EditorState, public ITrackLoadListener, public DialogHandler::DialogResultListener {
public:
    // ---- Game controls read by number ----
    // The pad: sticks, analog triggers and the shoulders that scale fast.
    static constexpr uint32_t kLeftShoulder = 10;
    static constexpr uint32_t kRightShoulder = 11;
    static constexpr uint32_t kLeftStickX = 16;
    static constexpr uint32_t kLeftStickY = 17;
    static constexpr uint32_t kRightStickX = 18;
    static constexpr uint32_t kRightStickY = 19;
    static constexpr uint32_t kLeftTriggerAxis = 20;
    static constexpr uint32_t kRightTriggerAxis = 21;
    // Keyboard and mouse.
    static constexpr uint32_t kMouseLeft = 27;
    static constexpr uint32_t kMouseMiddle = 28;
    static constexpr uint32_t kMouseRight = 29;
    static constexpr uint32_t kWheelForward = 30;
    static constexpr uint32_t kWheelBack = 31;
    static constexpr uint32_t kKeyE = 33;
    static constexpr uint32_t kKeyQ = 34;
    static constexpr uint32_t kKeyA = 35;
    static constexpr uint32_t kKeyD = 36;
    static constexpr uint32_t kKeyW = 37;
    static constexpr uint32_t kKeyS = 38;
    static constexpr uint32_t kKeyShift = 39;
    static constexpr uint32_t kKeyTab = 40;
    static constexpr uint32_t kKeyB = 41;
    static constexpr uint32_t kKeyN = 43;
    static constexpr uint32_t kKeySpace = 45;
    static constexpr uint32_t kKeyComma = 46;
    static constexpr uint32_t kKeyFullStop = 47;
    static constexpr uint32_t kKeyX = 49;
    static constexpr uint32_t kKeyC = 50;
    static constexpr uint32_t kKeyV = 51;
    static constexpr uint32_t kKeyCtrl = 52;
    // Undo and redo with Ctrl: Z undoes, Y or Shift+Z redoes.
    static constexpr uint32_t kKeyZ = 32;
    static constexpr uint32_t kKeyY = 53;

    // ---- The input plumbing ----
    static constexpr int32_t kStickDeadZone = 8689;
    static constexpr int32_t kTriggerDeadZone = 30;
    static constexpr float kVelocityDecay = 0.95f;
    static constexpr float kReleaseDecay = 0.7f;
    static constexpr float kSnapThreshold = 1000.0f;
    static constexpr uint32_t kLongHoldFrames = 60;
    static constexpr uint32_t kDoubleClickFrames = 30;
    static constexpr uint32_t kMouseModeDelay = 30;
    // The menus' space, in which the cursor is sent.
    static constexpr float kMenuWidth = 1280.0f;
    static constexpr float kMenuHeight = 720.0f;
    // A tap of the multi-select button: released fewer frames than this after the grab began.
    static constexpr uint32_t kTapFrames = 20;

    EditorStateMain();
    ~EditorStateMain() override = default;

    int32_t getType() const override { return TypeMain; }
    void reset() override;
    void onEnter() override;
    void prepareTick() override;
    void tick() override;
    void onExit() override;

    void notifyPreTrackLoad() override;
    void notifyPostTrackLoad() override;
    void notifyTrackLoadResult(int32_t result, bool contentRead) override;
    void notifyTrackSaveResult(int32_t) override {}

    // The object picker's error dialog was answered: the editor takes input again.
    void onDialogResult(uint32_t userValue, int32_t choice) override;

    // The driving-line point after (forward) or before the current one; past the ends it wraps to
    // the second point going forward and to the one before the last going back. Null with fewer
    // than two points. The current point is only compared, never read.
    static const DrivingLineControlPoint* stepSplinePoint(const DrivingLine::PointList& points,
                                                          const DrivingLineControlPoint* current, bool forward);
    // The cursor in the menus' 1280 x 720 space for a cursor on a display of the size.
    static kz::Vector2<float> cursorInMenuSpace(const kz::Vector2<float>& cursor, float displayWidth,
                                                float displayHeight);

    // ---- Camera and cursor control (tEditorStateMainCamera.cpp) ----
    // The keyboard's fly speed is kept within these.
    static constexpr float kMinFlySpeed = 0.1f;
    static constexpr float kMaxFlySpeed = 3.0f;
    // The edge bands of the screen in which the pad's cursor moves the view.
    static constexpr float kBandWidth = 320.0f;
    static constexpr float kBandHeight = 180.0f;
    // 5 to the power (sensitivity - 50) x 0.02: 0.2 at 0, 1 at 50, 5 at 100.
    static float speedFactor(int32_t sensitivity);
    // The right trigger's boost of the look speed, 1 to 2.
    static float lookBoost(int32_t rightTrigger);
    // The pad's camera move per stick unit: the right trigger speeds it up, the left slows it.
    static float moveFactor(int32_t rightTrigger, int32_t leftTrigger);
    // What the pad asks of the camera in a tick: a turn (first person, type 0) and a move in the
    // camera's frame (type 0) or in its heading frame (type 1). Other types ask nothing.
    struct PadCameraSteer {
        float yaw = 0.0f;
        float pitch = 0.0f;
        kz::Vector3<float> move;
    };
    static PadCameraSteer padCameraSteer(int32_t cameraType, const kz::Vector2<float>& cursor,
                                         const kz::Vector2<float>& look, const kz::Vector2<float>& move,
                                         int32_t rightTrigger, int32_t leftTrigger, float displayWidth,
                                         float displayHeight);
    // How far the pivot lies outside the band the selection camera keeps it in: (x, y) in
    // normalised screen units beyond +-0.6, z along the view closer than 2 or farther than the
    // radius + 30. All zero when the pivot is in bounds.
    static kz::Vector3<float> boundsCorrection(const kz::graphics::engine::Camera& camera,
                                               const kz::Vector3<float>& pivot, float radius);
    // One step of the turn towards the selection: the new orientation (at most 6 degrees of yaw and
    // of pitch from the camera's, no roll), the camera's move in world axes, and whether the turn
    // has arrived.
    struct FocusStep {
        kz::Quaternion<float> orientation;
        kz::Vector3<float> move;
        bool arrived = false;
    };
    static constexpr float kFocusTurnStep = 0.10471976f;
    static constexpr float kFocusArrival = 0.010471975f;
    static constexpr float kFocusLeastRadius = 4.242f;
    static FocusStep focusStep(const kz::Vector3<float>& cameraPosition, const kz::Quaternion<float>& cameraRotation,
                               const kz::Vector3<float>& pivot, float radius, bool focusing);

    // ---- Gizmo and manipulation (tEditorStateMainGizmo.cpp) ----
    // The screen direction (x right, y up) of a world axis seen by a camera of the rotation,
    // normalised; left as it is when it has no length.
    static kz::Vector2<float> axisScreenDirection(const kz::Quaternion<float>& cameraRotation,
                                                  const kz::Vector3<float>& axis);

    // ---- What the frame keeps (read by the tests and by the camera and gizmo steps) ----
    const kz::Vector2<float>& getLookVelocity() const { return m_lookVelocity; }
    const kz::Vector2<float>& getMoveVelocity() const { return m_moveVelocity; }
    int32_t getLeftTrigger() const { return m_leftTrigger; }
    int32_t getRightTrigger() const { return m_rightTrigger; }
    int32_t getMouseX() const { return m_mouseX; }
    int32_t getMouseY() const { return m_mouseY; }
    bool hasMouseMoved() const { return m_mouseMoved; }
    // The left button's frame: pressed, held, dragging, long held, clicked, released, drag ended,
    // double clicked, a press tracked.
    struct Button {
        bool pressed;
        bool held;
        bool dragging;
        bool longHeld;
        bool clicked;
        bool released;
        bool dragEnded;
        bool doubleClicked;
        bool pressActive;
    };
    Button getButton() const;
    uint32_t getHoldFrames() const { return m_holdFrames; }
    bool isMouseUiActive() const { return m_mouseUiActive; }
    uint32_t getMouseUiCountdown() const { return m_mouseUiCountdown; }
    int32_t getAreaShape() const { return m_areaShape; }
    bool isFocusingSelection() const { return m_focusSelection; }
    void setFocusingSelection(bool focusing) { m_focusSelection = focusing; }
    const kz::Vector3<float>& getFlyVelocity() const { return m_flyVelocity; }
    float getFlySpeed() const { return m_flySpeed; }
    void setFlySpeed(float speed) { m_flySpeed = speed; }
    const kz::Vector3<float>& getGizmoDelta() const { return m_gizmoDelta; }
    bool isManipulationSettled() const { return m_manipulationSettled; }
    bool isPivotClickArmed() const { return m_pivotClickArmed; }
    // The running drag: along the active axis, free, of the user pivot.
    bool isDraggingAxis() const { return m_dragAxis; }
    bool isDraggingFree() const { return m_dragFree; }
    bool isDraggingPivot() const { return m_dragPivot; }
    const DrivingLineControlPoint* getCurrentSplinePoint() const { return m_currentSplinePoint; }

private:
    // ---- Frame steps (tEditorStateMainInput.cpp) ----
    void copyUiCommands(Editor& editor);
    void readSticks();
    void readMousePosition();
    void trackLeftButton(const Editor& editor);
    void switchMouseMode(Editor& editor);
    void sendCursorToMenus(const Editor& editor) const;
    // The object under the cursor, by a ray from the render view's camera through the cursor.
    void pickUnderCursor(Editor& editor, float reach, bool terrain, bool filter);
    // The same through another screen point; the object hit (null for none), where and along what.
    static kz::BaseObject* pickAt(const kz::Vector2<float>& point, float reach, bool terrain, bool filter,
                                  kz::BaseObject*& part, kz::Vector3<float>& hitPoint, kz::Vector3<float>& direction);

    // ---- Camera and cursor (tEditorStateMainCamera.cpp) ----
    // prepareTick: the keyboard's camera velocity of the frame.
    void updateFlyVelocity(Editor& editor);
    // The tick's cursor and camera in modes 0, 1, 3, 5 and 6.
    void steerCursorAndCamera(Editor& editor);
    // One step of the camera's turn towards the selection.
    void turnTowardsSelection(Editor& editor);
    // The cursor by the right stick, or by the mouse.
    void steerCursor(Editor& editor);
    // The pad's camera in modes 0, 1, 3, 5 and 6.
    void steerPadCamera(Editor& editor);
    // The mouse's buttons on the camera: both pan it in its heading frame, the right one alone
    // turns it (or rolls it about its view by the sideways movement). True when it moved.
    bool steerCameraByMouse(Editor& editor, bool rolls);
    // The keyboard's velocity: in the camera's frame forward and sideways, in the world's upwards.
    void flyCamera(Editor& editor);
    // The camera of the selection mode: following the pivot by the pad, or by keyboard and mouse.
    void steerSelectionCameraPad(Editor& editor);
    void steerSelectionCameraMouse(Editor& editor);
    // Looking through a camera object: the object takes the editor camera's place, the view its look.
    static void previewFollowsCamera(Editor& editor, bool takeLook);
    // The length of a stick velocity is not zero.
    bool sticksMoved() const;

    // ---- Gizmo and manipulation (tEditorStateMainGizmo.cpp) ----
    // prepareTick: the frame's mouse movement along the gizmo's three axes.
    void updateGizmoDelta(Editor& editor);
    // prepareTick in selection mode: the handle under the mouse, the start and end of a drag.
    void hoverAndStartDrag(Editor& editor);
    // The tick in selection mode: with the mouse or with the pad, then the settling.
    void manipulateSelection(Editor& editor);
    // Each true when it changed the selection.
    bool runMouseDrags(Editor& editor);
    bool dragMove(Editor& editor);
    bool dragTurn(Editor& editor);
    bool dragScale(Editor& editor, bool decal);
    bool runPadManipulations(Editor& editor, bool withKeys);
    bool stickMove(Editor& editor, bool bothSticks);
    void settleManipulation(Editor& editor, bool changed, bool withMouse);
    // |camera - pivot| / 30 + 1: manipulations grow with the distance to the selection.
    static float distanceFactor(Editor& editor);
    // The selection is all camera objects and the editor looks through one: turns roll the view.
    static bool turnsRollTheView(Editor& editor);

    // ---- Actions (tEditorStateMainActions.cpp) ----
    void runModeHandler(Editor& editor);
    void handleFree(Editor& editor);
    void handleGrab(Editor& editor);
    void handleSelection(Editor& editor);
    bool handleSelectionKeyboardMouse(Editor& editor);
    void handleObjectPicker(Editor& editor);
    void handleNewTrackStart(Editor& editor);
    void handleScreenshot(Editor& editor);
    void toggleSimulation(Editor& editor, bool withSound);
    // The simulation switch, the camera's reset and its type, the first that is asked for; false
    // when none is.
    bool runViewToggles(Editor& editor, bool withSounds);
    // The end of a grab by a tap: the previous driving-line point, or the selection turned by the
    // rotation step; with keyboard and mouse the camera turns to the point and a turn drops the
    // mouse tools.
    void tapMultiselect(Editor& editor, bool keyboardMouse);
    static Track* currentTrack();
    void deleteSelection(Editor& editor);
    void switchState(Editor& editor, int32_t type);
    void zeroSticks();
    static void playSound(const char* name);

    // ---- Mouse area drag, filters, common keyboard-and-mouse actions, UI commands
    //      (tEditorStateMainCommands.cpp) ----
    void runAreaDragAndFilters(Editor& editor);
    void runAreaDrag(Editor& editor);
    void runFilterCommands(Editor& editor);
    void runCommonActions(Editor& editor);
    // The first tool, space or view choice of the frame; false when none was made.
    bool runToolChoices(Editor& editor);
    void stepSpline(Editor& editor, bool forward);
    void placeAreaSelector(Editor& editor, const kz::Vector3<float>* at);
    // A command of this frame's copy.
    bool received(const char* command) const;
    // An action of the help page, and one whose bound control was pressed, held or released for
    // the active player; the entry forms do not look at the page.
    static bool onPage(const Editor& editor, int32_t action);
    static bool pressed(const Editor& editor, int32_t action);
    static bool held(const Editor& editor, int32_t action);
    static bool entryPressed(const Editor& editor, int32_t action);
    static bool entryReleased(const Editor& editor, int32_t action);
    static bool controlPressed(uint32_t control);
    static bool controlHeld(uint32_t control);
    static bool controlReleased(uint32_t control);
    static int32_t controlValue(uint32_t control);
    // Ctrl+Z (without Shift) pressed this frame, and Ctrl+Y or Ctrl+Shift+Z; with the keyboard
    // and mouse only.
    static bool undoKeyPressed(const Editor& editor);
    static bool redoKeyPressed(const Editor& editor);
    bool plainClick() const { return m_clicked && !m_dragEnded; }
    bool selectionDragRuns() const { return m_dragAxis || m_dragFree || m_dragPivot; }

    kz::Vector2<float> m_lookVelocity;
    kz::Vector2<float> m_moveVelocity;
    int32_t m_rightTrigger = 0;
    int32_t m_leftTrigger = 0;
    bool m_manipulationSettled = false;
    int32_t m_prevMouseX = 0;
    int32_t m_prevMouseY = 0;
    int32_t m_mouseX = 0;
    int32_t m_mouseY = 0;
    bool m_mouseMoved = false;
    kz::Vector3<float> m_flyVelocity;
    float m_flySpeed = 1.0f;
    kz::Vector3<float> m_gizmoDelta;
    uint32_t m_holdFrames = 0;
    uint32_t m_doubleClickFrames = 0;
    bool m_pressed = false;
    bool m_held = false;
    bool m_dragging = false;
    bool m_longHeld = false;
    bool m_clicked = false;
    bool m_released = false;
    bool m_dragEnded = false;
    bool m_doubleClicked = false;
    bool m_pressActive = false;
    int32_t m_dragStartX = 0;
    int32_t m_dragStartY = 0;
    bool m_dragAxis = false;
    bool m_dragFree = false;
    bool m_dragPivot = false;
    int32_t m_rotateAnchorX = 0;
    kz::DynamicArray<kz::String> m_uiCommands{2};
    bool m_mouseUiActive = true;
    uint32_t m_mouseUiCountdown = kMouseModeDelay;
    bool m_pivotClickArmed = false;
    // Ctrl held, and pressed, in this frame (the stepped turn reads them in the tick).
    bool m_ctrlHeld = false;
    bool m_ctrlPressed = false;
    bool m_focusSelection = false;
    int32_t m_areaShape = 1;
    const DrivingLineControlPoint* m_currentSplinePoint = nullptr;
};
