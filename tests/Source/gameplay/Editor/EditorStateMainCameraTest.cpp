// The main editing state's camera and cursor control: its factors, the pad camera's edge bands and
// the turn towards the selection against the numpy model (main_state_model.py), and the cursor and
// camera fed through the control mapper by pad, keyboard and mouse.

#include "Source/gameplay/Editor/States/tEditorStateMain.h"
#include "tests/Source/gameplay/Editor/MainStateFixture.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace editor_state_main_camera_test {

using namespace editor_main_state_fixture;
using Vec2 = kz::Vector2<float>;
using Quat = kz::Quaternion<float>;

// Relative to the size of the number, never below the absolute 1e-5 for numbers around 1.
void expectClose(double actual, double expected, const std::string& what)
{
    // The tolerance is 1e-5 of the expected value, with 1e-3 as the least size: an expected 40
    // allows 4e-4, an expected 0 allows 1e-8. Without that least size an expected zero would
    // demand an exact match.
    EXPECT_NEAR(actual, expected, 1e-5 * std::max(1e-3, std::fabs(expected))) << what;
}

// Looks up one result line of the model under "name key". A missing line or a wrong number of
// values is recorded as a failure without ending the test, so loops that read several values check
// the size before they index. The reference points into the model and is good only as long as the
// model lives.
const std::vector<double>& answer(const zvtest::ModelAnswers& model, const std::string& name, const std::string& key,
                                  size_t count)
{
    // Static, so that the reference returned for a missing answer outlives the call.
    static const std::vector<double> none;
    const auto found = model.find(name + " " + key);
    EXPECT_NE(found, model.end()) << name << " " << key;
    if (found == model.end())
        return none;
    EXPECT_EQ(found->second.size(), count) << name << " " << key;
    return found->second;
}

// Runs the script once over the whole input text. The tests therefore gather their cases first,
// ask once, and find the answers again by case name.
zvtest::ModelAnswers askModel(const std::string& input)
{
    return zvtest::askPythonModel(ZV_NUMPY_PYTHON, "main_state_model.py", input);
}

// The view direction is the camera's local +z. Normalizing first keeps the result at unit length,
// which the arc cosine of the focus test relies on.
Vec3 forwardOf(const Quat& rotation)
{
    return rotation.getNormalized().rotate(Vec3(0, 0, 1));
}

TEST(EditorStateMainFactors, SpeedMoveFactorAndEdgeBandsAgainstTheModel)
{
    std::ostringstream in;
    // Nine significant digits carry a float through text without loss, so the model works on the
    // same inputs as the code.
    in.precision(9);
    const int sensitivities[] = {0, 25, 50, 75, 100};
    for (int s : sensitivities)
        in << "case speed" << s << "\nop speed " << s << "\nend\n";
    // Trigger pairs, each 0..225 as read past the dead zone.
    const std::pair<int, int> triggers[] = {{0, 0}, {225, 0}, {0, 225}, {225, 225}, {100, 37}, {12, 200}};
    for (const auto& [right, left] : triggers)
        in << "case factors" << right << "_" << left << "\nop factors " << right << " " << left << "\nend\n";
    // One call of padCameraSteer: the camera type, the cursor in pixels, the velocities of both
    // sticks, the two triggers and the display size. The fields are written to the model by
    // position, so their order there must not change.
    struct Band {
        int type;
        Vec2 cursor;
        Vec2 look;
        Vec2 move;
        int right;
        int left;
        float width;
        float height;
    };
    // The cursor in each band and corner, at the centre and just inside, pushed both ways; the
    // sticks' velocities as they build up (about 24079 a frame, tending to 457000).
    std::vector<Band> bands;
    const float sizes[2][2] = {{1280, 720}, {1920, 1080}};
    for (int type = 0; type < 2; ++type) {
        for (const auto& size : sizes) {
            const float w = size[0];
            const float h = size[1];
            // 319 and 320 lie on either side of a one-pixel step, to catch a band edge that is off
            // by one. Twelve cursors, three look velocities, two sizes and two types make 144
            // cases.
            const Vec2 cursors[] = {{0, h / 2},       {319, h / 2}, {320, h / 2}, {w, h / 2},
                                    {w - 319, h / 2}, {w / 2, 0},   {w / 2, 179}, {w / 2, h},
                                    {w / 2, h - 100}, {0, 0},       {w, h},       {w / 2, h / 2}};
            // The first look pushes both axes backwards; the other two push one axis forwards and
            // leave 0.005 on the other, as good as at rest but not exactly zero.
            for (const Vec2& cursor : cursors)
                for (const Vec2& look : {Vec2(-300000, -250000), Vec2(410000, 0.005f), Vec2(0.005f, 120000)})
                    bands.push_back({type, cursor, look, Vec2(200000, -90000), 150, 40, w, h});
        }
    }
    // The index is the case's name, so the loop below must walk the same list in the same order.
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        const float w = b.width;
        const float h = b.height;
        in << "case band" << i << "\nop band " << b.type << " " << b.cursor.x << " " << b.cursor.y << " " << b.look.x
           << " " << b.look.y << " " << b.move.x << " " << b.move.y << " " << b.right << " " << b.left << " " << w
           << " " << h << "\nend\n";
    }
    const zvtest::ModelAnswers model = askModel(in.str());

    for (int s : sensitivities)
        expectClose(EditorStateMain::speedFactor(s), answer(model, "speed" + std::to_string(s), "speed", 1)[0],
                    "speed " + std::to_string(s));
    // Fixed values beside the model, so that code and model can't drift away together: the ends
    // lie a factor of five below and above the middle, 0.2 and 5 around 1.
    EXPECT_FLOAT_EQ(EditorStateMain::speedFactor(0), 0.2f);
    EXPECT_FLOAT_EQ(EditorStateMain::speedFactor(50), 1.0f);
    EXPECT_FLOAT_EQ(EditorStateMain::speedFactor(100), 5.0f);
    for (const auto& [right, left] : triggers) {
        const std::string name = "factors" + std::to_string(right) + "_" + std::to_string(left);
        expectClose(EditorStateMain::moveFactor(right, left), answer(model, name, "move", 1)[0], name + " move");
        expectClose(EditorStateMain::lookBoost(right), answer(model, name, "boost", 1)[0], name + " boost");
    }
    // Counts the cases where the model asks for yaw, pitch or vertical movement. Without it the
    // comparison would also pass if both sides answered zero everywhere. Movement in x and z isn't
    // counted, since the left stick is pushed in each of these cases anyway.
    int turning = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        const float w = b.width;
        const float h = b.height;
        const EditorStateMain::PadCameraSteer steer =
            EditorStateMain::padCameraSteer(b.type, b.cursor, b.look, b.move, b.right, b.left, w, h);
        const std::vector<double>& expected = answer(model, "band" + std::to_string(i), "steer", 5);
        // The failure is already recorded by answer(); going on would index past the end.
        if (expected.size() != 5)
            continue;
        const std::string what = "band " + std::to_string(i) + " type " + std::to_string(b.type);
        expectClose(steer.yaw, expected[0], what + " yaw");
        expectClose(steer.pitch, expected[1], what + " pitch");
        expectClose(steer.move.x, expected[2], what + " x");
        expectClose(steer.move.y, expected[3], what + " y");
        expectClose(steer.move.z, expected[4], what + " z");
        turning += expected[0] != 0.0 || expected[1] != 0.0 || expected[3] != 0.0 ? 1 : 0;
    }
    EXPECT_GT(turning, 20) << "the cases reach into the bands";

    // A centred cursor never turns the first-person view: only the left stick moves it.
    const EditorStateMain::PadCameraSteer centred =
        EditorStateMain::padCameraSteer(0, Vec2(640, 360), Vec2(-400000, 400000), Vec2(0, 0), 225, 0, 1280, 720);
    // Exact zeros: the right stick is pushed far and the right trigger is at its full 225, but
    // with the left stick at rest none of it may reach the view or the position.
    EXPECT_EQ(centred.yaw, 0.0f);
    EXPECT_EQ(centred.pitch, 0.0f);
    EXPECT_EQ(centred.move, Vec3());
}

TEST(EditorStateMainFocus, TheTurnTowardsTheSelectionAgainstTheModel)
{
    // One step of the turn: where the camera stands and looks, in radians, the pivot and radius it
    // should turn to, and whether a focus was asked for.
    struct Case {
        const char* name;
        Vec3 position;
        float heading;
        float pitch;
        Vec3 pivot;
        float radius;
        bool focusing;
    };
    // Positive pitch looks down. In "arrived" the pivot lies atan(3 / 2.65), about 0.847, below
    // the horizontal, so a pitch of 0.845 is nearly on it and 0.83 is not. In "wraps_round" the
    // pivot's heading is about -3.09, which from 3.0 is only 0.19 away across pi but 6.09 the
    // other way.
    const Case cases[] = {
        {"far_behind", Vec3(0, 10, 0), 0.3f, 0.2f, Vec3(-40, 2, -80), 2.0f, false},
        {"far_focusing", Vec3(5, 3, -2), -1.0f, -0.4f, Vec3(30, 0, 40), 6.0f, true},
        {"too_near", Vec3(0, 2, 0), 1.2f, 0.1f, Vec3(1, 1, 2), 3.0f, false},
        {"radius_one", Vec3(0, 5, 0), 0.0f, 0.3f, Vec3(2, 2, 5), 1.0f, false},
        {"radius_4_242", Vec3(0, 5, 0), 0.0f, 0.3f, Vec3(2, 2, 5), 4.242f, false},
        {"in_band_low", Vec3(0, 0, 0), 0.05f, 0.0f, Vec3(0, 0.5f, 5), 2.0f, false},
        // 4 away and 3 above, looking at it within the arrival angle; then 0.018 short of it.
        {"arrived", Vec3(0, 3, 0), 0.005f, 0.845f, Vec3(0, 0, 2.65f), 4.0f, false},
        {"almost", Vec3(0, 3, 0), 0.0f, 0.83f, Vec3(0, 0, 2.65f), 4.0f, false},
        {"wraps_round", Vec3(0, 0, 0), 3.0f, 0.0f, Vec3(-1, 0, -20), 2.0f, false},
    };
    std::ostringstream in;
    in.precision(9);
    for (const Case& c : cases)
        in << "case " << c.name << "\nop focus " << (c.focusing ? 1 : 0) << "\nposition " << c.position.x << " "
           << c.position.y << " " << c.position.z << "\nangles " << c.heading << " " << c.pitch << "\npivot "
           << c.pivot.x << " " << c.pivot.y << " " << c.pivot.z << "\nradius " << c.radius << "\nend\n";
    const zvtest::ModelAnswers model = askModel(in.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorStateMain::FocusStep step = EditorStateMain::focusStep(
            c.position, Editor::cameraOrientation(c.heading, c.pitch, 0.0f), c.pivot, c.radius, c.focusing);
        const std::vector<double>& angles = answer(model, c.name, "focus", 2);
        const std::vector<double>& forward = answer(model, c.name, "forward", 3);
        const std::vector<double>& move = answer(model, c.name, "move", 3);
        const std::vector<double>& arrived = answer(model, c.name, "arrived", 1);
        if (angles.size() != 2 || forward.size() != 3 || move.size() != 3 || arrived.size() != 1)
            continue;
        // Euler angles come as heading, pitch and roll in x, y and z. The remainder takes whole
        // turns out of the heading's difference: 3.19 against -3.09 counts as equal, up to
        // rounding.
        const Vec3 turned = step.orientation.toEuler();
        // The heading comes back within -pi..pi.
        EXPECT_NEAR(std::remainder(turned.x - angles[0], 2.0 * M_PI), 0.0, 1e-5) << "heading";
        expectClose(turned.y, angles[1], "pitch");
        EXPECT_NEAR(turned.z, 0.0f, 1e-6f) << "no roll";
        // The direction is compared as well as the angles, which catches a rotation whose angles
        // read back correctly but which points elsewhere.
        const Vec3 f = forwardOf(step.orientation);
        expectClose(f.x, forward[0], "forward x");
        expectClose(f.y, forward[1], "forward y");
        expectClose(f.z, forward[2], "forward z");
        expectClose(step.move.x, move[0], "move x");
        expectClose(step.move.y, move[1], "move y");
        expectClose(step.move.z, move[2], "move z");
        EXPECT_EQ(step.arrived, arrived[0] != 0.0);
    }
    // Pins the two cases to opposite sides of the arrival limit; otherwise code and model could
    // agree on the same answer for both and the limit would go untested.
    EXPECT_EQ(answer(model, "arrived", "arrived", 1).front(), 1.0);
    EXPECT_EQ(answer(model, "almost", "arrived", 1).front(), 0.0);
    // A radius of 1 counts as 4.242.
    const Quat start = Editor::cameraOrientation(0.0f, 0.3f, 0.0f);
    // Both calls share position, start and pivot and differ only in the radius, so the moves can
    // be compared exactly.
    const EditorStateMain::FocusStep one = EditorStateMain::focusStep(Vec3(0, 5, 0), start, Vec3(2, 2, 5), 1.0f, false);
    const EditorStateMain::FocusStep least =
        EditorStateMain::focusStep(Vec3(0, 5, 0), start, Vec3(2, 2, 5), EditorStateMain::kFocusLeastRadius, false);
    EXPECT_EQ(one.move, least.move);
}

// The state drives the camera: each tick one step of the turn, until it has arrived.
TEST_F(MainState, FocusingTurnsTheCameraOntoTheSelectionAndStops)
{
    enter(true);
    BaseObject* made = selectedCrate(Vec3(12, 1, 30));
    ASSERT_EQ(m_editor->getMode(), Editor::ModeSelection);
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    // The camera starts 7 above the crate's position and turned well away from it, so it has to
    // sink as well as turn.
    camera.setPosition(Vec3(0, 8, 0));
    camera.setRotation(Editor::cameraOrientation(-2.0f, -0.6f, 0.0f));
    frame();
    main().setFocusingSelection(true);
    int ticks = 0;
    // The limit of 2000 ticks makes a turn that doesn't settle fail at the assertion below instead
    // of hanging the test.
    for (; ticks < 2000 && main().isFocusingSelection(); ++ticks) {
        main().tick();
        frame();
    }
    ASSERT_FALSE(main().isFocusingSelection()) << "the turn arrives";
    const Vec3 pivot = m_editor->getSelection().getPivotPosition();
    const Vec3 towards = (pivot - camera.getPosition()).getNormalized();
    // Rounding can lift the dot product of two unit vectors slightly above 1, where acos gives
    // NaN, hence the cap. The angle combines the errors of heading and pitch, so it is allowed
    // twice the arrival step.
    const float off = std::acos(std::min(1.0f, towards.dotProduct(forwardOf(camera.getRotation()))));
    std::printf("[ editor focus ] arrived after %d ticks, %.5f radians off the pivot, %.2f away, %.2f above\n", ticks,
                off, (pivot - camera.getPosition()).getLength(), camera.getPosition().y - pivot.y);
    // Each of heading and pitch within its arrival step.
    EXPECT_LE(off, 2.0f * EditorStateMain::kFocusArrival);
    EXPECT_NEAR(camera.getPosition().y - pivot.y, 6.0f, 0.6f) << "six above the pivot while focusing";
    (void)made;
}

// Keyboard and mouse in the free mode: the keys' velocity with the wheel's impulse, and the mouse's
// buttons: the left alone moves nothing, the right turns, both pan.
TEST_F(MainState, KeysWheelAndMouseButtonsSteerTheCamera)
{
    enter(true);
    ASSERT_EQ(m_editor->getMode(), Editor::ModeFree);
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    camera.setPosition(Vec3(0, 5, 0));
    camera.setRotation(Editor::cameraOrientation(0.4f, 0.1f, 0.0f));
    main().setFlySpeed(2.0f);
    frames(3);

    // A wheel step forward: 30 x speed x 0.33333334 x 0.100000024 in that frame, then 0.9 a frame.
    m_events.postEvent(
        MouseEvent(&m_mouse, MouseEvent::ControlWheelForward, MouseEvent::ActionWheel, m_x, m_y, 0, 0, 120));
    frame();
    // About 2.0 at speed 2. The following frames leave 1.8 and then 1.62 of it.
    const float impulse = 30.0f * 2.0f * 0.33333334f * 0.100000024f;
    EXPECT_FLOAT_EQ(main().getFlyVelocity().z, impulse);
    frame();
    EXPECT_FLOAT_EQ(main().getFlyVelocity().z, impulse * 0.9f);
    // W held adds its step each frame; A moves left; E rises.
    keyEvent(key('W'), true);
    keyEvent(key('A'), true);
    keyEvent(key('E'), true);
    frame();
    // About 0.067 at speed 2. The old velocity is damped before the step is added: z becomes 1.62
    // + 0.067, not 0.9 x (1.8 + 0.067).
    const float step = 2.0f * 0.33333334f * 0.100000024f;
    EXPECT_FLOAT_EQ(main().getFlyVelocity().z, impulse * 0.81f + step);
    EXPECT_FLOAT_EQ(main().getFlyVelocity().x, -step);
    EXPECT_FLOAT_EQ(main().getFlyVelocity().y, step);
    const Vec3 before = camera.getPosition();
    main().tick();
    const Vec3 moved = camera.getPosition() - before;
    // x and z are turned with the camera, but the rise of E is added afterwards along the world's
    // y; a pitched camera still rises straight up.
    const Vec3 local = Quat(camera.getRotation()).getNormalized().rotate(Vec3(-step, 0, impulse * 0.81f + step));
    EXPECT_NEAR(moved.x, local.x, 1e-5f);
    EXPECT_NEAR(moved.y, local.y + step, 1e-5f);
    EXPECT_NEAR(moved.z, local.z, 1e-5f);
    keyEvent(key('W'), false);
    keyEvent(key('A'), false);
    keyEvent(key('E'), false);
    // The speed stays within 0.1 and 3.
    main().setFlySpeed(7.0f);
    frame();
    EXPECT_EQ(main().getFlySpeed(), EditorStateMain::kMaxFlySpeed);
    main().setFlySpeed(0.0f);
    frame();
    EXPECT_EQ(main().getFlySpeed(), EditorStateMain::kMinFlySpeed);
    // 0.9 to the power of 200 is about 7e-10, so what is left of the keys' and wheel's velocity
    // can't pass for a movement by the mouse buttons below.
    for (int i = 0; i < 200; ++i)
        frame();
    ASSERT_LT(main().getFlyVelocity().getLength(), 1e-6f);

    struct Case {
        const char* name;
        bool left;
        bool right;
        bool moves;
        bool turns;
    };
    const Case cases[] = {
        {"the left button alone", true, false, false, false},
        {"the right button turns", false, true, false, true},
        {"both pan", true, true, true, false},
        {"no button", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.left)
            mouseButton(true, MouseEvent::ControlLeft);
        if (c.right)
            mouseButton(true, MouseEvent::ControlRight);
        // The buttons are taken in during a frame of their own, before the start pose is read and
        // the mouse moves, so that the difference measured comes from the drag.
        frame();
        const Vec3 position = camera.getPosition();
        const Quat rotation = camera.getRotation();
        mouseTo(m_x + 20, m_y - 10);
        frame();
        main().tick();
        EXPECT_EQ((camera.getPosition() - position).getLength() > 1e-3f, c.moves);
        EXPECT_EQ(!(camera.getRotation() == rotation), c.turns);
        if (c.turns) {
            // 20 pixels right turn 0.1 to the right, 10 up 0.033 upwards.
            const Vec3 angles = camera.getRotation().toEuler();
            // The mouse's y grows downwards and a negative pitch looks up, so 10 pixels up lower
            // the pitch by about 0.033.
            EXPECT_NEAR(angles.x, rotation.toEuler().x + 20 * 0.005f, 1e-4f);
            EXPECT_NEAR(angles.y, rotation.toEuler().y - 10 * 0.0033333334f, 1e-4f);
        }
        if (c.moves) {
            // The pan is 0.1 per pixel: 20 right and 10 up give 2 and 1. It is turned by the
            // heading only, so the pitch doesn't tilt it, and the heading is read here because the
            // case before has turned the camera.
            const Vec3 pan = Editor::cameraOrientation(m_editor->getCameraHeading(), 0, 0).rotate(Vec3(2.0f, 1.0f, 0));
            EXPECT_NEAR((camera.getPosition() - position - pan).getLength(), 0.0f, 1e-4f);
        }
        if (c.left)
            mouseButton(false, MouseEvent::ControlLeft);
        if (c.right)
            mouseButton(false, MouseEvent::ControlRight);
        // Lets the release take effect, so that the next case starts with no button held.
        frame();
    }
    // The cursor follows the mouse.
    mouseTo(123, 77);
    frame();
    main().tick();
    EXPECT_EQ(m_editor->getCursor().x, 123.0f);
    EXPECT_EQ(m_editor->getCursor().y, 77.0f);
}

// The pad alone: the right stick steers the cursor, a centred cursor keeps the view, and in an
// edge band the stick turns it.
TEST_F(MainState, ThePadSteersTheCursorAndTurnsTheViewOnlyFromTheEdgeBands)
{
    enter(false);
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    camera.setPosition(Vec3(0, 5, 0));
    camera.setRotation(Editor::cameraOrientation(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(m_editor->getCameraType(), 0);
    float width = 0.0f;
    float height = 0.0f;
    GameUtils::getDisplaySize(width, height);
    // Starts from the centre, outside the edge bands, so that the first push moves the cursor
    // alone.
    m_editor->centreCursor(width, height);
    const Vec2 centre(m_editor->getCursor().x, m_editor->getCursor().y);
    frame();
    const Quat facing = camera.getRotation();
    padAxis(Pad::ControlRightStickX, -20000);
    frame();
    main().tick();
    const float look = main().getLookVelocity().x;
    // The cursor moves by the velocity of the same tick times this factor: a velocity of -24000
    // would shift it by about 0.78 to the left.
    EXPECT_NEAR(m_editor->getCursor().x - centre.x, look * 3.2552085e-05f, 1e-3f) << "the cursor moves";
    EXPECT_TRUE(camera.getRotation() == facing) << "from the centre the view stays";
    // Pushed on, the cursor reaches the left band and the view turns left.
    int ticks = 0;
    // The velocity builds up over the frames, so the way to the band is walked tick by tick; the
    // limit of 600 keeps a stuck cursor from looping forever.
    while (m_editor->getCursor().x >= EditorStateMain::kBandWidth && ticks < 600) {
        frame();
        main().tick();
        ++ticks;
    }
    ASSERT_LT(m_editor->getCursor().x, EditorStateMain::kBandWidth);
    // Read only once the cursor is in the band, so the comparison covers a tick that starts there.
    const float heading = m_editor->getCameraHeading();
    frame();
    main().tick();
    EXPECT_LT(m_editor->getCameraHeading(), heading) << "turned left";
    padAxis(Pad::ControlRightStickX, 0);
}

// In selection mode with the pad, a first-person camera that the pitch limit stops climbs or sinks
// towards the pivot instead.
TEST_F(MainState, TheSelectionCameraClimbsWhereThePitchLimitStopsItsTurn)
{
    enter(false);
    // Overhead and behind: above the screen's band even with the camera pitched up to its limit.
    selectedCrate(Vec3(0, 10, -10));
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    camera.setPosition(Vec3(0, 0, 0));
    // Negative pitch looks up, so the camera already stands at its upper limit and can't turn any
    // further towards the crate.
    camera.setRotation(Editor::cameraOrientation(0.0f, -Editor::kMaxCameraPitch, 0.0f));
    frame();
    // The pose was set by hand; the matrices must follow it before the correction is worked out
    // from this camera.
    camera.updateMatrices();
    const Vec3 out = EditorStateMain::boundsCorrection(camera, m_editor->getSelection().getPivotPosition(),
                                                       m_editor->getSelection().getRadius());
    // Without an upward correction the tick would have no reason to climb, and the height check
    // below would test nothing.
    ASSERT_GT(out.y, 0.0f) << "the pivot lies above the screen's band";
    const float height = camera.getPosition().y;
    main().tick();
    EXPECT_NEAR(camera.getRotation().toEuler().y, -Editor::kMaxCameraPitch, 1e-4f);
    EXPECT_GT(camera.getPosition().y, height) << "the camera climbs instead";

    // A pivot in the band asks for nothing.
    camera.setPosition(Vec3(0, 40, 0));
    camera.setRotation(Editor::cameraOrientation(0.0f, 0.0f, 0.0f));
    camera.updateMatrices();
    // At 10 ahead with a radius of 1.5 the pivot lies between the near limit of 2 and the far
    // limit of 31.5, and in the middle of the view, so the correction is exactly zero.
    EXPECT_EQ(EditorStateMain::boundsCorrection(camera, Vec3(0, 40, 10), 1.5f), Vec3());
    // Nearer than 2 it steps back, farther than radius + 30 forward.
    EXPECT_NEAR(EditorStateMain::boundsCorrection(camera, Vec3(0, 40, 1.5f), 1.5f).z, -0.5f, 1e-5f);
    // The correction is the distance past the limit: 41.5 - (1.5 + 30) gives 10 forward, as 1.5 -
    // 2 gave -0.5 just above.
    EXPECT_NEAR(EditorStateMain::boundsCorrection(camera, Vec3(0, 40, 41.5f), 1.5f).z, 10.0f, 1e-4f);
}

} // namespace editor_state_main_camera_test
