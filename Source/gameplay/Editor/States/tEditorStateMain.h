#pragma once

#include "Source/UserInterface/tDialogHandler.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class Editor;
class Track;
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

    // ---- Steps of the camera, cursor and gizmo control: they move nothing yet ----
    void updateFlyVelocity(Editor& editor);
    void updateGizmoDelta(Editor& editor);
    void hoverAndStartDrag(Editor& editor);
    void steerCursorAndCamera(Editor& editor);
    void manipulateSelection(Editor& editor);
    void turnTowardsSelection(Editor& editor);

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
    bool m_focusSelection = false;
    int32_t m_areaShape = 1;
    const DrivingLineControlPoint* m_currentSplinePoint = nullptr;
};
