// The main editing state fed as the game feeds it: pad, keyboard and mouse events posted through
// the event manager into the control mapper with the editor's layouts, the menus' UI commands
// through the editor's list, and the object picker's error dialog through the contract movie.

#include "tests/Source/gameplay/Editor/EditorInGame.h"

namespace editor_state_main_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;

// Posts one axis value per case, runs a frame and reads both velocities, so a failure on one stick
// also shows whether it leaked into the other. The later blocks cover summing over frames, the
// decay after release and the state without a player.
TEST_F(MainState, SticksReadThroughTheirDeadZoneAndDecayToASnappedRest)
{
    enter(false);
    // The value is the raw axis position, and look and move are the velocities after one frame. A
    // reading is the distance past 8689 times the velocity decay: 8690 gives 1 x 0.95, and -9189
    // on the left stick gives -500 x 0.95 = -475.
    struct Case {
        const char* name;
        uint32_t control;
        int32_t value;
        kz::Vector2<float> look;
        kz::Vector2<float> move;
    };
    const float once = EditorStateMain::kVelocityDecay;
    const std::vector<Case> cases = {
        {"inside the dead zone", Pad::ControlRightStickX, 8689, {0, 0}, {0, 0}},
        {"one past it", Pad::ControlRightStickX, 8690, {once, 0}, {0, 0}},
        {"one past it backwards", Pad::ControlRightStickX, -8690, {-once, 0}, {0, 0}},
        {"the right stick's y turns over", Pad::ControlRightStickY, 8690, {0, -once}, {0, 0}},
        {"the left stick's does not", Pad::ControlLeftStickY, 8690, {0, 0}, {0, once}},
        {"the left stick's x", Pad::ControlLeftStickX, -8689 - 500, {0, 0}, {-500 * once, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Velocities carry over from frame to frame, so a case has to start from rest for its
        // single-frame numbers to hold.
        main().reset();
        padAxis(c.control, c.value);
        frame();
        // Centring is posted after the measured frame and leaves the velocities read below
        // untouched. Without it the axis would still be deflected when the next case tries another
        // control.
        padAxis(c.control, 0);
        EXPECT_FLOAT_EQ(main().getLookVelocity().x, c.look.x);
        EXPECT_FLOAT_EQ(main().getLookVelocity().y, c.look.y);
        EXPECT_FLOAT_EQ(main().getMoveVelocity().x, c.move.x);
        EXPECT_FLOAT_EQ(main().getMoveVelocity().y, c.move.y);
    }

    // Held for two frames it adds up; centred it dies away by 0.7 x 0.95 a frame until both
    // components lie within 1000, then it is at rest at once.
    main().reset();
    // 2000 past the dead zone: the first frame gives 2000 x 0.95 = 1900, the second (1900 + 2000)
    // x 0.95 = 3705. The new reading is added before the decay is applied.
    padAxis(Pad::ControlRightStickX, 8689 + 2000);
    frames(2);
    EXPECT_FLOAT_EQ(main().getLookVelocity().x, (2000 * once + 2000) * once);
    padAxis(Pad::ControlRightStickX, 0);
    float expected = (2000 * once + 2000) * once;
    int frameCount = 0;
    // The bound of 10 ends the loop even if the constants are changed so that the value no longer
    // reaches zero; the count check after it then fails.
    while (expected != 0.0f && frameCount < 10) {
        expected *= EditorStateMain::kReleaseDecay;
        // The snap is tested between the two factors. In the third frame 1638 x 0.7 = 1147 is
        // still above the threshold and goes on to 1090; in the fourth 1090 x 0.7 = 763 is below
        // it and becomes exactly zero.
        expected = std::fabs(expected) < EditorStateMain::kSnapThreshold ? 0.0f : expected * once;
        frame();
        ++frameCount;
        EXPECT_FLOAT_EQ(main().getLookVelocity().x, expected) << "frame " << frameCount;
    }
    // 3705 dies away through 2464, 1638 and 1090, then 763 after the release decay snaps to rest.
    EXPECT_EQ(frameCount, 4);

    // Without an active player the sticks read nothing.
    main().reset();
    // The value posted next is far past the dead zone, so a zero velocity can only come from the
    // missing player.
    m_player = GameUtils::kNoActivePlayer;
    padAxis(Pad::ControlRightStickX, 30000);
    frame();
    EXPECT_EQ(main().getLookVelocity().x, 0.0f);
}

// Both triggers are given the same value in a frame and must read it less 30, clamped at zero: 29
// gives 0 and not -1, 31 gives 1, and the full 255 gives 225.
TEST_F(MainState, TriggersReadLessTheirDeadZone)
{
    enter(false);
    struct Case {
        int32_t value;
        int32_t read;
    };
    // The 0 at the end also puts both axes back to rest.
    for (const Case& c : std::vector<Case>{{29, 0}, {30, 0}, {31, 1}, {255, 225}, {0, 0}}) {
        SCOPED_TRACE(c.value);
        padAxis(Pad::ControlLeftTriggerAxis, c.value);
        padAxis(Pad::ControlRightTriggerAxis, c.value);
        frame();
        EXPECT_EQ(main().getLeftTrigger(), c.read);
        EXPECT_EQ(main().getRightTrigger(), c.read);
    }
}

// Plays scripted mouse input frame by frame and compares the whole button state as one string, so
// a flag that is on when it should be off fails as well as a missing one. The long hold, the
// double click window and the toolbar are checked separately because they depend on frame counts
// or on focus.
TEST_F(MainState, TheLeftButtonsPressesHoldsDragsAndClicks)
{
    enter(true);
    using Button = EditorStateMain::Button;
    // What a frame shows, in the order of Button's fields.
    const auto flags = [this] {
        // A dot stands for a flag that is off. The order of the list below has to match the column
        // header over the expected strings.
        const Button b = main().getButton();
        std::string out;
        for (bool on : {b.pressed, b.held, b.dragging, b.longHeld, b.clicked, b.released, b.dragEnded, b.doubleClicked,
                        b.pressActive})
            out += on ? '1' : '.';
        return out;
    };
    //                        pressed held dragging longHeld clicked released dragEnded double active
    const std::string kPress = "11......1";
    const std::string kHold = ".1......1";
    // A release shows clicked and released together. The idle string below keeps only released,
    // which is therefore a state that lasts while the button is up and not a one-frame event.
    const std::string kClick = "....11...";
    const std::string kIdle = ".....1...";

    // The input is posted first, then one frame runs and the string is compared with what that
    // frame shows. Two events posted by one step therefore land in the same frame.
    struct Step {
        std::function<void()> input;
        std::string shows;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto press = [this] { mouseButton(true); };
    const auto release = [this] { mouseButton(false); };
    const auto nothing = [] {};
    // Worth noting in the table: the release that ends a drag still shows clicked beside
    // dragEnded, and a press and release within one frame show pressed and clicked but never held.
    // The coordinates in the move steps are worked out when the step runs, not when the table is
    // built.
    const std::vector<Case> cases = {
        {"a press, held, released", {{press, kPress}, {nothing, kHold}, {release, kClick}, {nothing, kIdle}}},
        {"a drag: moved while held, then released",
         {{press, kPress},
          {[this] { mouseTo(m_x + 5, m_y); }, ".11.....1"},
          {[this] { mouseTo(m_x + 5, m_y); }, ".11.....1"},
          {release, "....111.."}}},
        {"a press and release in one frame", {{[&] { press(), release(); }, "1...11..."}}},
        {"two presses within the window: a double click",
         {{press, kPress}, {release, kClick}, {nothing, kIdle}, {press, "11.....11"}, {release, kClick}}},
        {"a move between the presses cancels it",
         {{press, kPress},
          {release, kClick},
          {[this] { mouseTo(m_x + 1, m_y); }, kIdle},
          {press, kPress},
          {release, kClick}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the double click window of the previous case run out; otherwise the first press
        // here could show as the second half of a double click.
        frames(EditorStateMain::kDoubleClickFrames + 1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].input();
            frame();
            EXPECT_EQ(flags(), c.steps[i].shows) << "frame " << i;
        }
        // Leaves the button up whatever the last step did, so that the next case begins with a
        // fresh press.
        mouseButton(false);
        frame();
    }

    // A press is long held from its 60th frame on.
    frames(EditorStateMain::kDoubleClickFrames + 1);
    mouseButton(true);
    // Runs the frames 1 to 59 of the hold and stops at the first one that reports a long hold too
    // early. The frame after the loop is the 60th.
    for (uint32_t held = 1; held < EditorStateMain::kLongHoldFrames; ++held) {
        frame();
        ASSERT_FALSE(main().getButton().longHeld) << held;
    }
    frame();
    EXPECT_TRUE(main().getButton().longHeld);
    EXPECT_EQ(main().getHoldFrames(), EditorStateMain::kLongHoldFrames);
    mouseButton(false);
    frame();

    // The second press of a double click comes after the window closed: a press again.
    mouseButton(true);
    mouseButton(false);
    frame();
    // The click took one frame and the window's frames follow it, so the next press comes
    // kDoubleClickFrames + 1 frames after the first one. The expected string has the double click
    // flag off.
    frames(EditorStateMain::kDoubleClickFrames);
    mouseButton(true);
    frame();
    EXPECT_EQ(flags(), kPress);
    mouseButton(false);
    frame();

    // A press on the menus' toolbar is theirs until the button goes up and down again off it.
    frames(EditorStateMain::kDoubleClickFrames + 1);
    // Focus is set before the press is posted, so the frame that sees the button go down already
    // counts it as the toolbar's.
    m_editor->setToolbarFocused(true);
    mouseButton(true);
    frame();
    EXPECT_EQ(flags(), ".........");
    // Taking the focus away with the button still down must not turn the hold into a press on the
    // scene: who owns the press is settled when it begins.
    m_editor->setToolbarFocused(false);
    frame();
    EXPECT_EQ(flags(), ".........") << "the press began on the toolbar";
    mouseButton(false);
    frame();
    // Even the released flag stays off in this frame, although an idle button otherwise shows it.
    // Code that waits for a release sees nothing of a press that belonged to the toolbar.
    EXPECT_EQ(flags(), ".........") << "nor does its release click";
    mouseButton(true);
    frame();
    EXPECT_EQ(flags(), kPress);
}

// Going over to the pad takes one frame, while going back needs either an unbroken run of mouse
// movement or a held button. The gizmo handles are checked along with the mode because they appear
// and vanish with it.
TEST_F(MainState, TheMenusSwitchToThePadAtOnceAndBackAfterThirtyFramesOfMouse)
{
    enter(true);
    ASSERT_TRUE(main().isMouseUiActive());
    EXPECT_TRUE(m_editor->hasGizmoHandles());
    EXPECT_TRUE(m_editor->hasMouseTools());

    // The game's flag is set directly, without a pad event, so that only the editor's reaction to
    // it is under test.
    m_game->game->m_usingPad = 1;
    frame();
    EXPECT_FALSE(main().isMouseUiActive());
    EXPECT_FALSE(m_editor->hasGizmoHandles());
    m_game->game->m_usingPad = 0;

    // Thirty frames of continuous movement; a still frame starts the count again.
    for (uint32_t i = 1; i < EditorStateMain::kMouseModeDelay; ++i) {
        mouseTo(m_x + 1, m_y);
        frame();
    }
    EXPECT_FALSE(main().isMouseUiActive());
    // 29 moving frames have brought the countdown from 30 to 1. The next frame has no movement and
    // sets it back to 30 where one more move would have finished it.
    EXPECT_EQ(main().getMouseUiCountdown(), 1u);
    frame();
    EXPECT_EQ(main().getMouseUiCountdown(), EditorStateMain::kMouseModeDelay);
    // After the reset another 29 moves are again not enough, which shows that the earlier ones are
    // not carried over. The single move after the loop is the 30th.
    for (uint32_t i = 1; i < EditorStateMain::kMouseModeDelay; ++i) {
        mouseTo(m_x + 1, m_y);
        frame();
    }
    EXPECT_FALSE(main().isMouseUiActive());
    mouseTo(m_x + 1, m_y);
    frame();
    EXPECT_TRUE(main().isMouseUiActive());
    EXPECT_TRUE(m_editor->hasGizmoHandles());

    // Holding the button switches back at once.
    m_game->game->m_usingPad = 1;
    frame();
    m_game->game->m_usingPad = 0;
    ASSERT_FALSE(main().isMouseUiActive());
    // There is no movement in this frame, so the switch comes from the button alone and skips the
    // countdown.
    mouseButton(true);
    frame();
    EXPECT_TRUE(main().isMouseUiActive());
    mouseButton(false);
    frame();
}

// Each case: the scheme and the editor as the case sets it up, the commands and controls of one
// frame, and what the editor shows after it.
TEST_F(MainState, UiCommandsAndPressedActionsByMode)
{
    // A case runs as enter, setUp, input, one frame, check. What input posts is handled together
    // in that single frame, which is how the cases test which of several inputs is handled first.
    struct Case {
        const char* name;
        bool keyboardMouse;
        std::function<void()> setUp;
        std::function<void()> input;
        std::function<void()> check;
    };
    // Shared by the cases through reference captures: setUp fills them and the check of the same
    // case reads them. The objects belong to that case, so a new case has to set the ones it uses.
    BaseObject* crateA = nullptr;
    BaseObject* first = nullptr;
    BaseObject* second = nullptr;
    Vec3 rotatedBefore;
    const std::vector<Case> cases = {
        {"mode 0: Redo with nothing to redo does nothing and plays nothing", true,
         [this] { m_editor->setMode(Editor::ModeFree); }, [this] { command("Redo"); },
         [this] {
             EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
             EXPECT_EQ(sounded("ZorvanKvq/Menu/MenuNote_A"), 0);
         }},
        {"mode 0: Undo with a step to undo acts", true,
         [this] {
             EditorTestAccess::pushSnapshotOfSize(*m_editor, 8);
             EditorTestAccess::pushSnapshotOfSize(*m_editor, 8);
             m_editor->setMode(Editor::ModeFree);
         },
         [this] { command("Undo"); }, [this] { EXPECT_EQ(sounded("ZorvanKvq/Menu/MenuNote_B"), 1); }},
        {"Tab, B and N are ignored with Ctrl", true, [&] { crateA = selectedCrate(); },
         [this] {
             // Ctrl goes down before the taps are posted, so it is already held when Tab, B and N
             // are handled.
             keyEvent(kKeyCtrl, true);
             tapKey(kKeyTab);
             tapKey(key('B'));
             tapKey(key('N'));
         },
         [this] {
             // Ctrl is let go in the check, after the measured frame, so that the next case does
             // not begin with it held.
             keyEvent(kKeyCtrl, false);
             EXPECT_TRUE(m_editor->hasMouseTools());
             // Space 2 and pivot mode 0 are the values before any key has acted. The two cases
             // after this one show the changes: Tab takes the space to 1 and N takes the pivot
             // mode to 1.
             EXPECT_EQ(m_editor->getGizmoSpace(), 2);
             EXPECT_EQ(m_editor->getPivotMode(), 0);
         }},
        {"without Ctrl Tab switches the mouse tools", true, [&] { crateA = selectedCrate(); },
         [this] { tapKey(kKeyTab); },
         [this] {
             EXPECT_FALSE(m_editor->hasMouseTools());
             EXPECT_EQ(m_editor->getGizmoSpace(), 1);
         }},
        {"without Ctrl N steps the pivot mode", true, [&] { crateA = selectedCrate(); }, [this] { tapKey(key('N')); },
         [this] { EXPECT_EQ(m_editor->getPivotMode(), 1); }},
        {"two filter commands in a frame both act, a shape toggle twice once", true,
         [this] { m_editor->setFilterFlags(0); },
         [this] {
             command("Filter_Tools");
             command("Filter_Foliage");
             command("Filter_ToggleShape");
             command("Filter_ToggleShape");
         },
         [this] {
             // Both bits are set in one frame: Filter_Tools is 0x80, as the test of the suspended
             // input shows on its own, which leaves 0x02 for Filter_Foliage.
             EXPECT_EQ(m_editor->getFilterFlags(), 0x82u);
             EXPECT_EQ(main().getAreaShape(), 2);
         }},
        {"LockDriveline is taken and ends the selection's handling", true, [&] { crateA = selectedCrate(); },
         [this] {
             // The command and the cut fall into the same frame. The command is handled first and
             // ends the handling, so the crate stays; the next case sends the same keys without it
             // and the crate is cut.
             command("LockDriveline");
             keyEvent(kKeyCtrl, true);
             tapKey(key('X'));
         },
         [&] {
             keyEvent(kKeyCtrl, false);
             EXPECT_TRUE(inTrack(crateA)) << "not cut";
             EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
         }},
        {"without it Ctrl X cuts the selection", true, [&] { crateA = selectedCrate(); },
         [this] {
             keyEvent(kKeyCtrl, true);
             tapKey(key('X'));
         },
         [&] {
             keyEvent(kKeyCtrl, false);
             EXPECT_FALSE(inTrack(crateA));
             EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
         }},
        {"Delete keeps the last two checkpoints and still sounds", true,
         [&] {
             // The track's two checkpoints are both selected, so carrying out the delete would
             // leave none. The objects stay, yet the selection still ends and the delete sound
             // still plays once.
             first = checkpoint(Vec3(0, 0, 0));
             second = checkpoint(Vec3(10, 0, 0));
             m_editor->selectObject(first);
             // A fatal assertion inside a lambda leaves only the lambda. The loop below has to
             // look for the failure itself before it goes on.
             ASSERT_TRUE(m_editor->getSelection().addObject(second));
         },
         [this] { tapKey(kKeyDelete); },
         [&] {
             EXPECT_TRUE(inTrack(first));
             EXPECT_TRUE(inTrack(second));
             EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
             EXPECT_EQ(sounded("ZorvanKvq/UI_Editor/EditorItemDelete"), 1);
         }},
        {"mode 6: USE_SCREENSHOT ends the handling before the ScreenShot command", true,
         [this] {
             m_editor->setMode(Editor::ModeScreenshot);
             EditorTestAccess::install(*m_editor, {Editor::ActionTakeScreenshot, Editor::ActionUseScreenshot});
         },
         [this] {
             // Press and release are posted in one frame together with the menu command. The pad
             // action is handled first and ends the handling, so the command does not get to
             // request a screenshot.
             padButton(Pad::ControlA, true);
             padButton(Pad::ControlA, false);
             command("ScreenShot");
         },
         [this] { EXPECT_FALSE(m_editor->isScreenshotRequested()); }},
        {"mode 6: without it the command takes the screenshot", true,
         [this] {
             m_editor->setMode(Editor::ModeScreenshot);
             EditorTestAccess::install(*m_editor, {Editor::ActionTakeScreenshot, Editor::ActionUseScreenshot});
         },
         [this] { command("ScreenShot"); }, [this] { EXPECT_TRUE(m_editor->isScreenshotRequested()); }},
        {"mode 1 with keyboard and mouse: the handler's release keeps the grab", true,
         [&] {
             // This case and the next send the same tap of the shoulder button in a grab. Here the
             // camera view holds the common actions back, so only the mode's own handler sees the
             // release and the grab stays; in the next case the common actions run and end it.
             crateA = selectedCrate();
             m_editor->setMode(Editor::ModeGrab);
             // While a camera object's view shows the common actions do not run.
             m_editor->startCameraViewCheck(true);
         },
         [this] {
             padButton(Pad::ControlLeftShoulder, true);
             padButton(Pad::ControlLeftShoulder, false);
         },
         [this] {
             m_editor->startCameraViewCheck(false);
             EXPECT_EQ(m_editor->getMode(), Editor::ModeGrab);
         }},
        {"mode 1 with keyboard and mouse: the common actions' release ends it", true,
         [&] {
             crateA = selectedCrate();
             m_editor->setMode(Editor::ModeGrab);
         },
         [this] {
             padButton(Pad::ControlLeftShoulder, true);
             padButton(Pad::ControlLeftShoulder, false);
         },
         [this] { EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection); }},
        {"a pad tap of the multi-select button turns the selection by the rotation step", false,
         [&] {
             crateA = selectedCrate();
             // Held for one frame, the button starts a grab. Let go right after, it counts as a
             // tap, which ends the grab and turns the selection.
             padButton(Pad::ControlLeftShoulder, true);
             frame();
             ASSERT_EQ(m_editor->getMode(), Editor::ModeGrab);
             rotatedBefore = crateA->getRotation().toEuler();
         },
         [this] { padButton(Pad::ControlLeftShoulder, false); },
         [&] {
             EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
             // The turn is committed to the members before the crate's own rotation is read.
             m_editor->getSelection().commitMemberTransforms(false);
             const Vec3 turned = crateA->getRotation().toEuler();
             // The step is a quarter turn, about 1.5708 radians. Only its size is compared, so the
             // direction of the turn is left open.
             EXPECT_NEAR(std::fabs(turned.x - rotatedBefore.x), 3.14159265f / 2, 1e-4f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(c.keyboardMouse);
        c.setUp();
        // Ends the whole test, since the later cases share this editor and would start from a
        // half-built setup.
        if (HasFatalFailure())
            return;
        c.input();
        frame();
        c.check();
        // Back to a clean editor for the next case.
        m_editor->setState(editorStates[EditorState::TypeMenu]);
        m_editor->getSelection().clear();
        m_editor->clearSnapshots();
        m_editor->setHovered(nullptr, nullptr);
        m_editor->setMode(Editor::ModeFree);
        // A camera object's view leaves its axis (the third) active.
        m_editor->setActiveAxis(0);
        // Takes in the events the check posted, such as the release of Ctrl, before the next case
        // enters the state.
        frame();
    }
}

// A command that arrives during the suspension is dropped, not kept for later. The frame after
// resuming would act on it if it were still waiting, and sending it again at the end shows that
// the command itself works.
TEST_F(MainState, CommandsSentWhileTheInputIsSuspendedAreNeverActedOn)
{
    enter(true);
    m_editor->setFilterFlags(0);
    m_editor->setInputSuspended(true);
    command("Filter_Tools");
    frame();
    m_editor->setInputSuspended(false);
    frame();
    EXPECT_EQ(m_editor->getFilterFlags(), 0u);
    command("Filter_Tools");
    frame();
    EXPECT_EQ(m_editor->getFilterFlags(), 0x80u);
}

// Looks into the mapper's binding lists rather than sending input. The keyboard scheme binds
// keyboard and pad alike, the pad scheme only the pad, so the C key has to be gone after leaving
// and stay gone when the pad scheme is entered.
TEST_F(MainState, LeavingRemovesTheMappingsOfItsScheme)
{
    const auto bound = [this](uint32_t control, const DeviceInfo& device, uint32_t deviceControl) {
        const auto& bindings = m_mapper.getBindings(control);
        // Bindings are stored as one number made from the device and its control, so the wanted
        // one is built the same way and searched for.
        const uint32_t wanted = kz::controls::GameControlMapper::bindingKey(device.getId(), deviceControl);
        return std::find(bindings.begin(), bindings.end(), wanted) != bindings.end();
    };
    const auto keyboardBound = [&] { return bound(EditorStateMain::kKeyC, m_keyboard, key('C')); };
    const auto padBound = [&] { return bound(GameControlA, m_pad, Pad::ControlA); };
    enter(true);
    EXPECT_TRUE(keyboardBound());
    EXPECT_TRUE(padBound());
    m_editor->setState(editorStates[EditorState::TypeMenu]);
    EXPECT_FALSE(keyboardBound());
    enter(false);
    EXPECT_FALSE(keyboardBound());
    EXPECT_TRUE(padBound());
}

// The second argument tells whether the file's content had been read, and it decides the outcome:
// a failure before that leaves the editor where it is, a failure after it sends the editor to the
// menu.
TEST_F(MainState, AFailedLoadOfReadContentGoesBackToTheMenuWithTheEmptyTrack)
{
    zvtest::LogCapture quiet;
    enter(true);
    // The file did not open: nothing was cleared, the state stays.
    main().notifyTrackLoadResult(3, false);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMain);
    // A success changes nothing either.
    main().notifyTrackLoadResult(0, true);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMain);
    // Read but failed: the empty track is asked for and the editor's menu follows.
    m_editor->loadTrack(7, false);
    main().notifyTrackLoadResult(3, true);
    // Slot 7 was asked for just before the failure, so finding the empty track here shows that the
    // failure replaced the request.
    EXPECT_EQ(static_cast<uint16_t>(m_editor->getPendingTrackSlot()), Editor::kEmptyTrackId);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
    // The empty track's own failure is not loaded again (it would fail again without end).
    enter(true);
    main().notifyTrackLoadResult(3, true);
    EXPECT_EQ(m_editor->getStateType(), EditorState::TypeMenu);
}

// The points of a line: the two end points without objects around user points with objects.
struct LinePoints {
    // With 5 points, 0 and 4 have no object and 1 to 3 have one. A line of a single point gets an
    // object, because with fewer than two points there are no ends to leave bare.
    explicit LinePoints(int count)
    {
        for (int i = 0; i < count; ++i) {
            DrivingLineControlPoint point;
            if (count < 2 || (i != 0 && i != count - 1)) {
                // The fixture holds the reference it gets from creating the object and gives it
                // back in the destructor.
                objects.push_back(new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY));
                point.object = objects.back();
            }
            list.pushBack(point);
        }
    }
    ~LinePoints()
    {
        for (BaseObject* object : objects)
            object->release();
    }
    // A copy would hold the same raw pointers, and its destructor would release the objects a
    // second time.
    LinePoints(const LinePoints&) = delete;
    LinePoints& operator=(const LinePoints&) = delete;
    // A negative index means no point and gives null. Other indices must be below the number of
    // points, since the walk does not look for the end of the list.
    const DrivingLineControlPoint* at(int index) const
    {
        if (index < 0)
            return nullptr;
        const DrivingLine::PointNode* node = list.getHead();
        for (int i = 0; i < index; ++i)
            node = node->m_next;
        return &node->m_value;
    }
    // Compares addresses and not values, so it tells points with equal content apart. Null matches
    // no node and gives -1, the table's sign for no point.
    int indexOf(const DrivingLineControlPoint* point) const
    {
        int i = 0;
        for (const DrivingLine::PointNode* node = list.getHead(); node != nullptr; node = node->m_next, ++i)
            if (&node->m_value == point)
                return i;
        return -1;
    }
    std::vector<BaseObject*> objects;
    DrivingLine::PointList list;
};

// A step lands on points with objects and skips the bare ends: with 5 points, forward from 3 gives
// 1 and back from 1 gives 3. With only the two ends, forward gives 1 and back gives 0 wherever it
// starts, and a line of fewer than two points gives nothing.
TEST(EditorStateMainSpline, StepsWrapPastTheEndPoints)
{
    struct Case {
        int points;
        int from;
        bool forward;
        int to;
    };
    // -1: no current point (or none chosen).
    const std::vector<Case> cases = {
        {0, -1, true, -1}, {0, -1, false, -1}, {1, -1, true, -1}, {1, 0, false, -1}, {2, -1, true, 1},
        {2, 0, true, 1},   {2, 1, true, 1},    {2, -1, false, 0}, {2, 1, false, 0},  {2, 0, false, 0},
        {5, -1, true, 1},  {5, 1, true, 2},    {5, 2, true, 3},   {5, 3, true, 1},   {5, 4, true, 1},
        {5, -1, false, 3}, {5, 3, false, 2},   {5, 2, false, 1},  {5, 1, false, 3},  {5, 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points from " << c.from << (c.forward ? " on" : " back"));
        const LinePoints line(c.points);
        // Keeps the index within what at() can walk; -1 passes through it and becomes null.
        const DrivingLineControlPoint* outside = c.from >= c.points ? nullptr : line.at(c.from);
        EXPECT_EQ(line.indexOf(EditorStateMain::stepSplinePoint(line.list, outside, c.forward)), c.to);
    }
}

// The cursor is scaled by 1280 over the frame's width, and the height that then differs from 720
// is split evenly above and below. At 800 x 600 the scale is 1.6 and the scaled height 960, so a
// cursor at (100, 0) lands at (160, 0 - 120).
TEST(EditorStateMainCursor, TheMenusGetTheCursorInTheirSpace)
{
    struct Case {
        float width;
        float height;
        kz::Vector2<float> cursor;
        kz::Vector2<float> sent;
    };
    for (const Case& c : std::vector<Case>{{1280, 720, {100, 50}, {100, 50}},
                                           {320, 180, {160, 90}, {640, 360}},
                                           {1024, 768, {512, 384}, {640, 360}},
                                           {800, 600, {100, 0}, {160, -120}}}) {
        const kz::Vector2<float> sent = EditorStateMain::cursorInMenuSpace(c.cursor, c.width, c.height);
        EXPECT_NEAR(sent.x, c.sent.x, 1e-3f) << c.width;
        EXPECT_NEAR(sent.y, c.sent.y, 1e-3f) << c.width;
    }
}

// The main state's picker with the contract movie as the game's menus: a pick that would close a
// data-source cycle opens the error dialog, which suspends the editor until the menus answer.
class MainStatePicker : public MainState {
protected:
    void SetUp() override
    {
        MainState::SetUp();
        // A fatal failure in the base's setup returns only from that function, so it has to be
        // checked here before the game is used.
        if (HasFatalFailure())
            return;
        GameBase& game = *m_game->game;
        // The contract movie is stored under the name the load below asks for, in a scratch folder
        // that becomes the file manager's working directory. The file manager is registered as the
        // service before the load.
        m_scratch.write("GameEntry.swf", zvtest::readWholeFile(ZV_CONTRACT_MOVIE));
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        game.m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(game.m_pMenuManager);
        // The movie's native functions are registered before it is loaded and called.
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        game.m_pMenuMovie = game.m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(game.m_pMenuMovie, nullptr);
        // The trace target is set before the first call into the movie, so that what this call
        // traces is recorded too.
        zvtest::g_contractTrace = &m_trace;
        game.m_pMenuMovie->callFunction("Contract.ready");
        game.m_pDialogHandler = new DialogHandler();
    }
    void TearDown() override
    {
        // The global points at a member of this fixture, so it is cleared first. The game is then
        // torn down while the file service is still registered.
        zvtest::g_contractTrace = nullptr;
        MainState::TearDown();
        kz::unregisterService(kz::ServiceFileManager);
    }

    // Members are destroyed in reverse order, so the file manager goes before the folder it works
    // in.
    zvtest::ScratchFolder m_scratch{"editor-main-picker"};
    std::unique_ptr<kz::file::FileManager> m_files;
    std::vector<std::string> m_trace;
};

TEST_F(MainStatePicker, ACyclicPickShowsTheErrorDialogAndItsAnswerResumesTheInput)
{
    BaseObject* selected = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    BaseObject* fed = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    // The selected source already has a binding to the other object. Picking that object as the
    // selected one's input would close the circle.
    m_triggers->findDataSource(selected)->addBinding(fed, OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    enter(true);
    ASSERT_TRUE(m_editor->getSelection().addObject(selected));
    m_editor->setPickerPropertyId(OBJECT_PROPERTY_ID_VARIABLE_VALUE);
    m_editor->setMode(Editor::ModeObjectPicker);
    m_editor->setHovered(fed, fed);
    zvtest::LogCapture quiet;
    // A plain click on it.
    mouseButton(true);
    mouseButton(false);
    frame();
    EXPECT_TRUE(m_editor->isInputSuspended());
    EXPECT_FALSE(m_editor->getPickerGroup().contains(fed));
    // The dialog's call into the menus is waiting in the queue; it has to run before the trace is
    // compared with the golden file.
    m_game->queue().processAll();
    zvtest::expectGolden("editorPickerError", m_trace);

    // Suspended: the frame does nothing; a click on a pick the picker accepts is lost.
    BaseObject* free = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    // This object has no bindings, so nothing but the suspension can keep the click from picking
    // it. The same click is repeated after the answer and then succeeds.
    m_editor->setHovered(free, free);
    mouseButton(true);
    mouseButton(false);
    frame();
    EXPECT_FALSE(m_editor->getPickerGroup().contains(free));

    // The menus' answer, on their thread, lets the editor take input from the next frame.
    m_game->game->m_pDialogHandler->dialogReturn(1, 0);
    // The suspension ends with the answer itself; no frame has run in between.
    EXPECT_FALSE(m_editor->isInputSuspended());
    mouseButton(true);
    mouseButton(false);
    frame();
    EXPECT_FALSE(m_editor->isInputSuspended());
    EXPECT_TRUE(m_editor->getPickerGroup().contains(free));
}

// Walks one crate through hover, selection, copy, paste, delete, undo and the way back to the menu
// in the running game. Object counts, highlight colours in the grabbed pictures and the bytes of
// the saved track are compared with what was recorded at the start.
TEST_F(EditorMainInGame, ACrateClickedCopiedPastedDeletedAndUndoneWithKeysAndTheMouse)
{
    openSampleTrack();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    const std::vector<kz::BaseObject*> crates = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_FALSE(crates.empty());
    kz::BaseObject* crate = crates.front();
    const int objectsBefore = track.getObjects().getCount();
    const size_t cratesBefore = crates.size();
    // Undo reloads the track: the crates are compared by where they stand.
    std::vector<Vec3> crateSpots;
    for (kz::BaseObject* each : crates)
        crateSpots.push_back(each->getPosition());
    // Taken before anything is edited, as the reference for the comparison at the end.
    const zvtest::TrackBytes savedBefore = savedBody(editor, track);

    lookAtThroughCursor(*crate, 8.0f);
    const kz::graphics::engine::Camera& shown = *game().m_pTrackRenderer->getMainCamera();
    const auto hoveredRoot = [&editor] {
        kz::BaseObject* hovered = editor.getHoveredObject();
        return hovered != nullptr ? GameUtils::getTrackObjectRoot(hovered) : nullptr;
    };
    ASSERT_EQ(hoveredRoot(), crate) << "the cursor stands over the crate";
    // The cursor's place over the crate is kept, because the mouse leaves it twice for the
    // pictures and has to come back to the same spot.
    const int32_t overX = m_input.x();
    const int32_t overY = m_input.y();
    std::pair<int, int> pixel{-1, -1};
    Vec3 seen;
    ASSERT_TRUE(zvtest::projectBoxCentre(shown, *crate, kFrameWidth, kFrameHeight, pixel, seen));
    // The pictures are compared around the crate's pivot; the camera stands still from here on.
    const auto grabWritten = [this](const char* name) {
        const std::vector<uint8_t> picture = grab();
        EXPECT_EQ(picture.size(), size_t(kFrameWidth) * kFrameHeight * 3);
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name), kFrameWidth, kFrameHeight, picture));
        return picture;
    };
    // The mouse off the crate, near the top of the frame: nothing is highlighted.
    const auto moveOff = [&] {
        m_input.moveTo(overX, 8);
        runFrames(kSettleFrames);
        EXPECT_NE(hoveredRoot(), crate);
    };
    // The plain picture is the baseline for the other two, so it has to be taken while the crate
    // is neither hovered nor selected.
    moveOff();
    const std::vector<uint8_t> plain = grabWritten("editor_main_state_plain.png");
    m_input.moveTo(overX, overY);
    runFrames(kSettleFrames);
    ASSERT_EQ(hoveredRoot(), crate);
    const std::vector<uint8_t> hoveredFrame = grabWritten("editor_main_state_hovered.png");
    ASSERT_EQ(plain.size(), hoveredFrame.size());

    // A click selects it; the mouse moves off again, so that the crate shows the selection's
    // highlight rather than the hover's.
    m_input.button(true);
    // Button down and up get a frame of their own, so the editor sees a press first and then the
    // release that makes the click.
    runFrames(1);
    m_input.button(false);
    runFrames(kSettleFrames);
    EXPECT_EQ(editor.getMode(), Editor::ModeSelection);
    ASSERT_EQ(editor.getSelection().getCount(), 1);
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore);
    moveOff();
    const std::vector<uint8_t> selected = grabWritten("editor_main_state_selected.png");
    ASSERT_EQ(selected.size(), plain.size());
    // Off the cursor the crate shows the tint of a dynamic object near the camera (its red
    // doubled); the hover's yellow takes a good part of its blue away, keeping the green; the
    // selection doubles all three (red as before). The handles are the axes' pure red and blue
    // (the green one lies on green ground), which neither the track nor the crate shows.
    const auto rgbAt = [](const std::vector<uint8_t>& picture, int x, int y) {
        // Pictures are rows of three bytes per pixel from the top left. The multiplication is done
        // in size_t, as the index into the vector is.
        const size_t at = (size_t(y) * kFrameWidth + size_t(x)) * 3;
        return std::array<int, 3>{picture[at], picture[at + 1], picture[at + 2]};
    };
    // Pure red or pure blue: one channel at 100 or more and the other two below 40.
    const auto axisColoured = [](const std::array<int, 3>& c) {
        return (c[0] >= 100 && c[1] < 40 && c[2] < 40) || (c[2] >= 100 && c[0] < 40 && c[1] < 40);
    };
    int yellower = 0;
    int lighter = 0;
    int handles = 0;
    // The window reaches 30 pixels left, 60 right, 45 up and 20 down from the pivot, at most 90 x
    // 65 pixels, and is clipped so that the reads stay inside the picture.
    for (int y = std::max(0, pixel.second - 45); y < std::min(kFrameHeight, pixel.second + 20); ++y)
        for (int x = std::max(0, pixel.first - 30); x < std::min(kFrameWidth, pixel.first + 60); ++x) {
            const std::array<int, 3> before = rgbAt(plain, x, y);
            const std::array<int, 3> over = rgbAt(hoveredFrame, x, y);
            const std::array<int, 3> after = rgbAt(selected, x, y);
            // Blue has to fall to 70 percent or less while green does not drop: 100 before needs
            // 70 or less after. Pixels with blue below 20 are left out, since a change of a few
            // steps there would already pass as a large fraction.
            yellower += over[1] >= before[1] && before[2] >= 20 && over[2] * 10 <= before[2] * 7 ? 1 : 0;
            // Green and blue must both rise by at least 20; red may fall by up to 5, which leaves
            // room for small differences between frames.
            lighter += after[0] + 5 >= before[0] && after[1] >= before[1] + 20 && after[2] >= before[2] + 20 ? 1 : 0;
            // Pixels that already had an axis colour in the plain picture are not counted as
            // handles.
            handles += axisColoured(after) && !axisColoured(before) ? 1 : 0;
        }
    std::printf("[ editor main state ] the crate's pivot at pixel (%d, %d): hovered %d pixels yellower, selected %d "
                "pixels lighter, %d in the handles' colours\n",
                pixel.first, pixel.second, yellower, lighter, handles);
    EXPECT_GE(yellower, 150) << "the hovered crate is tinted";
    EXPECT_GE(lighter, 150) << "the selected crate is highlighted";
    EXPECT_GE(handles, 100) << "the transform handles are drawn at the crate";
    // The mouse back over the crate, where the keys below find it.
    m_input.moveTo(overX, overY);
    runFrames(kSettleFrames);

    // Ctrl+C, then Ctrl+V pastes a copy.
    pressKey(key('C'), true);
    // Copying alone must not add an object; only the paste raises the count.
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore);
    pressKey(key('V'), true);
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore + 1);
    EXPECT_EQ(zvtest::objectsOfEntry(track, kSampleCrate).size(), cratesBefore + 1);
    EXPECT_EQ(editor.getMode(), Editor::ModeSelection);
    // Delete removes it.
    pressKey(kKeyDelete);
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore);
    EXPECT_EQ(editor.getMode(), Editor::ModeFree);
    // The menus' "Undo" brings it back.
    editor.queueUICommand(kz::String("Undo"));
    runFrames(kSettleFrames);
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore + 1);
    // The crates are looked up again because the undo has reloaded the track; the pointers
    // gathered before it no longer stand for the objects in the track.
    const std::vector<kz::BaseObject*> cratesAfter = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_EQ(cratesAfter.size(), cratesBefore + 1);

    // Escape: the editor's toolbar asks for its menu by the control's name, as the menus do.
    m_input.key(kKeyEsc, true);
    // One frame with the key down, so that the control reads as active when it is asked for by
    // name below. The key is let go only after the menu has been queued.
    runFrames(1);
    const GameControlNames names;
    const kz::controls::MenuControls controls(names.getTable(), GameControlNames::getNamedCount());
    kz::StaticString<32> state;
    EXPECT_STREQ(controls.getControlState(state, "PCEDITOR_OPEN_MENU").getData(), "1");
    // Opening the menu goes through the delayed operation queue, so the state has changed only
    // after the frames that follow.
    game().m_pDelayedOperationQueue->queueOperation(new ShowEditorMenu(), 0, 0);
    m_input.key(kKeyEsc, false);
    runFrames(kSettleFrames);
    EXPECT_EQ(editor.getStateType(), EditorState::TypeMenu);
    EXPECT_EQ(track.getObjects().getCount(), objectsBefore + 1);

    // The track saves as before but for the pasted copy: the crate that stands where none stood.
    kz::BaseObject* copy = nullptr;
    // A crate counts as an old one if it stands within 0.001 of a recorded spot. The paste set the
    // copy down elsewhere, so it is the one left without a match.
    for (kz::BaseObject* candidate : cratesAfter) {
        bool stoodThere = false;
        for (const Vec3& spot : crateSpots)
            stoodThere = stoodThere || (candidate->getPosition() - spot).getLength() < 1e-3f;
        if (!stoodThere)
            copy = candidate;
    }
    ASSERT_NE(copy, nullptr);
    // With the copy gone the track has to save to the same bytes as at the start, which also shows
    // that the delete, the undo and its reload left nothing else changed.
    track.removeObject(copy, true, false);
    EXPECT_TRUE(savedBody(editor, track) == savedBefore) << "the saved track differs beyond the copy";
}

} // namespace editor_state_main_test
