/*
 * Drives the editor's camera through its presets, looking around, moves, world edges and the
 * placement preview, and checks where it stands and looks. Each test gets its editor, track and
 * two cameras from the world fixture: the editor moves its own camera, and the preset and edge
 * tests also check what reaches the game's camera. Most expected values are worked out by hand in
 * tables of cases. The last test instead writes its cases into one text, asks a Python model once,
 * and then replays them on the editor in the same order, matching answers by case name.
 */
#include "Source/gameplay/Editor/tEditor.h"
#include "kz/graphics/engine/kzCamera.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_camera_test {

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using zvtest::expectNear;
using zvtest::expectSameTurn;
using zvtest::turnAbout;

constexpr float kTolerance = 1e-5f;

// The camera looks along its own +z axis. The rotation is normalised first so that the result has
// length 1 and can be compared with unit directions.
Vec3 forwardOf(const kz::graphics::engine::Camera& camera)
{
    return camera.getRotation().getNormalized().rotate(Vec3(0, 0, 1));
}

class EditorCamera : public zvtest::EditorWorld {};

TEST_F(EditorCamera, PresetsStepRoundInBothDirectionsAndSnapTheGameCamera)
{
    write("editorcamera12.xml", "<presets>\n"
                                "  <start posX=\"0\" posY=\"10\" posZ=\"0\" targetX=\"0\" targetY=\"10\" targetZ=\"5\"/>\n"
                                "  <note text=\"no position: skipped\"/>\n"
                                "  <bridge posX=\"50\" posY=\"20\" posZ=\"-30\" targetX=\"60\" targetY=\"20\" targetZ=\"-30\"/>\n"
                                "  <cliff posX=\"-40\" posY=\"15\" posZ=\"80\" targetX=\"-40\" targetY=\"15\" targetZ=\"70\"/>\n"
                                "</presets>\n");
    m_editor->loadWorldData(12);
    // Four elements give three presets: the note takes no index, so the bridge is preset 1 and the
    // cliff preset 2.
    ASSERT_EQ(m_editor->getCameraPresetCount(), 3);

    const Vec3 positions[3] = {Vec3(0, 10, 0), Vec3(50, 20, -30), Vec3(-40, 15, 80)};
    // Unit directions from each position to its target: the bridge looks from x 50 to x 60, so (1,
    // 0, 0), and the cliff from z 80 to z 70, so (0, 0, -1).
    const Vec3 looks[3] = {Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 0, -1)};
    struct Step {
        int32_t step;
        int32_t index;
    };
    // From preset 0: forward past the last to the first, back past the first to the last, and a
    // long step past the end to the first.
    const Step steps[] = {{1, 1}, {1, 2}, {1, 0}, {-1, 2}, {-1, 1}, {-1, 0}, {-1, 2}, {0, 2}, {5, 0}};
    // Each step starts from the index the one before it left, so the order of the table matters.
    // The last entry steps 5 on from index 2 and lands on 0, where a plain remainder would give 7
    // % 3 = 1. The step of 0 stays on preset 2.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << s.step << " to " << s.index);
        m_editor->stepCameraPreset(s.step);
        EXPECT_EQ(m_editor->getCameraPresetIndex(), s.index);
        expectNear(camera().getPosition(), positions[s.index], kTolerance, "position");
        expectNear(forwardOf(camera()), looks[s.index], kTolerance, "looks at the target");
        // The game's camera takes the view at once, without easing.
        expectNear(m_gameCamera.getPosition(), positions[s.index], kTolerance, "game camera");
        // The game camera's target lies one unit ahead of it along the view, not at the preset's
        // own target 5 or 10 units away.
        expectNear(m_gameCamera.getTarget(), positions[s.index] + looks[s.index], 1e-4f, "game target");
    }

    // World 0's file has no number; without one there are no presets and stepping does nothing.
    write("editorcamera.xml", "<presets><only posX=\"1\" posY=\"2\" posZ=\"3\"/></presets>");
    m_editor->loadCameraPresets(0);
    // This preset names no target and still counts.
    EXPECT_EQ(m_editor->getCameraPresetCount(), 1);
    m_editor->loadCameraPresets(7);
    // Loading for a world without a file also drops the presets loaded before it, here the one of
    // world 0.
    EXPECT_EQ(m_editor->getCameraPresetCount(), 0);
    const Vec3 before = camera().getPosition();
    m_editor->stepCameraPreset(1);
    // Compared exactly, since a step without presets must not touch the position at all.
    EXPECT_EQ(camera().getPosition(), before);
}

TEST_F(EditorCamera, LookingAroundStopsShortOfStraightUpOrDownAndDropsTheRoll)
{
    // The camera's orientation of a heading and a pitch.
    const auto view = [](float heading, float pitch) {
        Quat q(heading, pitch, 0.0f);
        // The camera holds the conjugate of the quaternion built from the angles. The checks below
        // rely on toEuler giving heading, pitch and roll of that conjugate back as x, y and z with
        // their signs unchanged.
        q.conjugate();
        return q;
    };
    struct Case {
        const char* name;
        float heading;
        float pitch;
        float yaw;
        float look;
        bool clamped;
        float headingAfter;
        float pitchAfter;
    };
    // The pitches add up to either side of the limit: 1.0 + 0.47 = 1.47 is still allowed, 1.4 +
    // 0.1 = 1.5 is clamped. In the last two cases the sum passes the vertical at about 1.5708 (1.3
    // + 0.5 = 1.8), where an unclamped view would tip over and face the opposite heading.
    const Case cases[] = {
        {"a small look down", 0.0f, 0.0f, 0.3f, 0.4f, false, 0.3f, 0.4f},
        {"on past straight down", 0.0f, 1.4f, 0.0f, 0.1f, true, 0.0f, Editor::kMaxCameraPitch},
        {"on past straight up", 1.0f, -1.4f, 0.2f, -0.15f, true, 1.2f, -Editor::kMaxCameraPitch},
        {"just inside the limit", -0.5f, 1.0f, 0.0f, 0.47f, false, -0.5f, 1.47f},
        // A turn that would carry the view over the vertical stops at the limit, the heading kept.
        {"over the top from the limit", 0.0f, -1.4707963f, 0.0f, -0.25f, true, 0.0f, -Editor::kMaxCameraPitch},
        {"over the bottom", 0.6f, 1.3f, 0.1f, 0.5f, true, 0.7f, Editor::kMaxCameraPitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera().setRotation(view(c.heading, c.pitch));
        // The result tells whether the pitch was clamped; the yaw is applied in full either way.
        EXPECT_EQ(m_editor->lookAround(c.yaw, c.look), c.clamped);
        const Vec3 angles = camera().getRotation().toEuler();
        EXPECT_NEAR(angles.x, c.headingAfter, 1e-4f);
        EXPECT_NEAR(angles.y, c.pitchAfter, 1e-4f);
        EXPECT_NEAR(angles.z, 0.0f, 1e-4f) << "no roll";
        // A positive pitch looks down.
        const Vec3 forward = forwardOf(camera());
        // The same angles read from the view direction, so the check does not rest on toEuler
        // alone: a pitch of 0.4 gives a forward y of about -0.389. The heading can be taken from x
        // and z because the pitch stays short of the vertical, where both would be zero.
        EXPECT_NEAR(forward.y, -std::sin(c.pitchAfter), 1e-4f);
        EXPECT_NEAR(std::atan2(forward.x, forward.z), c.headingAfter, 1e-4f) << "heading";
    }

    // A rolled camera comes back level, keeping where it looks.
    camera().setRotation(view(0.8f, 0.3f));
    m_editor->rollCamera(0.7f);
    EXPECT_NEAR(camera().getRotation().toEuler().z, 0.7f, 1e-4f);
    // Even a look of zero levels the camera, and it returns false because the pitch of 0.3 is well
    // inside the limit.
    EXPECT_FALSE(m_editor->lookAround(0.0f, 0.0f));
    expectSameTurn(camera().getRotation(), view(0.8f, 0.3f), 1e-5f, "level again");
}

TEST_F(EditorCamera, MovesFollowTheirFramesAndStayInsideTheWorldLimits)
{
    // The first six numbers span -100 to 100 on each axis; the z of the last move is checked
    // against them.
    const float limits[12] = {-100, -100, -100, 100, 100, 100, 0, 0, 0, 0, 0, 0};
    m_track->setWorldLimits(limits);
    // Heading a quarter turn (looking along +x), pitched down.
    camera().setRotation(turnAbout(Vec3(0, 1, 0), 1.5707964f) * turnAbout(Vec3(1, 0, 0), 0.5f));
    camera().setPosition(Vec3(0, 10, 0));
    // With the quarter turn, forward is +x and right is -z. A flat move uses the heading alone, so
    // the pitch of 0.5 neither lowers the camera nor shortens the 5 units.
    m_editor->moveCameraFlat(Vec3(0, 0, 5));
    expectNear(camera().getPosition(), Vec3(5, 10, 0), 1e-4f, "flat forward stays level");
    m_editor->moveCameraFlat(Vec3(2, 0, 0));
    expectNear(camera().getPosition(), Vec3(5, 10, -2), 1e-4f, "flat right");
    // A local move follows the pitch as well: 2 units forward become about 1.755 along x and 0.959
    // down.
    m_editor->moveCameraLocal(Vec3(0, 0, 2));
    expectNear(camera().getPosition(), Vec3(5 + 2 * std::cos(0.5f), 10 - 2 * std::sin(0.5f), -2), 1e-4f,
               "local forward dips");
    // This move is along the world's axes, whatever the camera's heading: z would go from -2 to
    // -502 and stops at -100.
    m_editor->moveCamera(Vec3(0, 0, -500));
    EXPECT_NEAR(camera().getPosition().z, -100.0f, kTolerance) << "clamped to the outer box";

    // The selection's Screen frame is the camera's heading frame: right on screen is right.
    camera().setPosition(Vec3(0, 10, 0));
    m_editor->updateCamera();
    const Vec3 right = m_editor->getSelection().frameVector(Vec3(1, 0, 0));
    // Read after updateCamera, so that the difference below holds the flat move alone. One unit to
    // the right makes that difference the right vector itself, about (0, 0, -1) at this heading.
    const Vec3 before = camera().getPosition();
    m_editor->moveCameraFlat(Vec3(1, 0, 0));
    expectNear(right, camera().getPosition() - before, 1e-4f, "screen right");
}

TEST_F(EditorCamera, AHardEdgePushesTheCameraBackAndEveryEdgeWarns)
{
    // A hard edge whose inner face is the plane x = 97 and a soft edge beyond z = 50.
    edgeBox("world_limit_hard", Vec3(102, 0, 0), Vec3(5, 50, 50));
    // The boxes are given by centre and half size: 55 - 5 puts the near face at z = 50. This box
    // ends at x = 40, well short of the hard edge at x = 97, so no case stands in both and one
    // warning is the most to expect.
    edgeBox("world_limit_soft", Vec3(0, 0, 55), Vec3(40, 50, 5));
    struct Case {
        const char* name;
        Vec3 at;
        bool warned;
        bool moved;
    };
    const Case cases[] = {
        {"open ground", Vec3(0, 5, 0), false, false},
        {"in the soft edge", Vec3(0, 5, 52), true, false},
        {"driven into the hard edge", Vec3(98, 5, 0), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera().setPosition(c.at);
        // Started after the camera is placed and finished right after the update, so the count
        // covers the lines of this one update.
        zvtest::LogCapture log;
        m_editor->updateCamera();
        const std::string lines = log.finish();
        EXPECT_EQ(zvtest::countInLog(lines, "EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT"), c.warned ? 1 : 0) << lines;
        if (c.moved) {
            // Only an upper bound: the camera started 1 unit deep at x = 98 and may end on the
            // face or further back.
            EXPECT_LE(camera().getPosition().x, 97.0f + 1e-3f) << "back on the edge's inner face";
        } else {
            EXPECT_EQ(camera().getPosition(), c.at);
        }
        // The wanted position is compared, not the current one, which may still be easing towards
        // it. It must match exactly and include any push back from the edge.
        expectNear(m_gameCamera.getWantedPosition(), camera().getPosition(), 0.0f, "the game camera follows");
    }
}

// The side view, the preview position and the preview turn against the numpy model.
TEST_F(EditorCamera, SideViewAndPreviewAgreeWithTheModel)
{
    // One member: the preview may turn it.
    ASSERT_TRUE(m_editor->getPlacementGroup().addObject(crate()));
    // The last two are the awkward inputs: one a hair off the {0, -1} axis, and one with no
    // direction at all.
    const float directions[][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}, {0.6f, 0.8f}, {-0.6f, 0.8f},
                                   {0.6f, -0.8f}, {-0.6f, -0.8f}, {1e-7f, -1}, {0, 0}};
    const Quat cameras[] = {Quat(), turnAbout(Vec3(0, 1, 0), 2.0f) * turnAbout(Vec3(1, 0, 0), 0.4f),
                            turnAbout(Vec3(1, 2, -0.5f), -1.1f), turnAbout(Vec3(0, 0, 1), 0.3f)};
    // The last orientation is all zeros, which is no turn and has no length to normalise by; the
    // preview must still agree with the model there.
    const Quat orientations[] = {Quat(), turnAbout(Vec3(0, 1, 0), 0.8f), turnAbout(Vec3(-1, 0.2f, 3), 2.5f),
                                 Quat(0, 0, 0, 0)};
    const Vec3 offset(0.4f, -0.3f, 1.2f);
    m_editor->setPreviewOffset(offset);

    std::ostringstream in;
    // Nine significant digits carry a float through text unchanged; the stream's default of six
    // would hand the model slightly different inputs.
    in.precision(9);
    int n = 0;
    for (const auto& d : directions)
        in << "case side" << n++ << "\nop sideview " << d[0] << " " << d[1] << "\nend\n";
    // Taken from the group itself, so the model works with the radius the editor uses for this
    // crate.
    const float radius = m_editor->getPlacementGroup().getRadius();
    n = 0;
    // Orientations run fastest: camera 1 with orientation 2 is preview 1 * 4 + 2 = 6. The loop
    // that checks the answers must nest the same way.
    for (const Quat& c : cameras) {
        for (const Quat& q : orientations) {
            in << "case preview" << n++ << "\nop preview\ncamera " << c.x << " " << c.y << " " << c.z << " " << c.w
               << "\nposition 3 4 -5\noffset " << offset.x << " " << offset.y << " " << offset.z
               << "\norientation " << q.x << " " << q.y << " " << q.z << " " << q.w << "\nradius " << radius
               << "\nend\n";
        }
    }
    n = 0;
    for (const Quat& c : cameras) {
        in << "case turn" << n++ << "\nop turn 0.3 -0.45\ncamera " << c.x << " " << c.y << " " << c.z << " " << c.w
           << "\norientation " << orientations[2].x << " " << orientations[2].y << " " << orientations[2].z << " "
           << orientations[2].w << "\nend\n";
    }
    const zvtest::ModelAnswers model = zvtest::askPythonModel(ZV_NUMPY_PYTHON, "editor_camera_model.py", in.str());
    const auto vec = [&model](const std::string& key) {
        const std::vector<double>& v = model.at(key);
        return Vec3(float(v[0]), float(v[1]), float(v[2]));
    };
    // Components come back in the order they were sent, x, y, z, w.
    const auto quat = [&model](const std::string& key) {
        const std::vector<double>& v = model.at(key);
        return Quat(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
    };

    n = 0;
    for (const auto& d : directions) {
        const std::string name = "side" + std::to_string(n++);
        const Quat view = Editor::sideViewOrientation(d[0], d[1]);
        expectSameTurn(view, quat(name + " orientation"), kTolerance, name);
        expectNear(view.rotate(Vec3(0, 0, 1)), vec(name + " forward"), kTolerance, name + " forward");
    }
    n = 0;
    // Must equal the position written into every preview case above.
    camera().setPosition(Vec3(3, 4, -5));
    for (const Quat& c : cameras) {
        camera().setRotation(c);
        for (const Quat& q : orientations) {
            const std::string name = "preview" + std::to_string(n++);
            expectNear(m_editor->getPreviewPosition(q), vec(name + " vector"), 1e-4f, name);
        }
    }
    n = 0;
    for (const Quat& c : cameras) {
        const std::string name = "turn" + std::to_string(n++);
        camera().setRotation(c);
        // Set again for each camera because rotatePreview changes the group's orientation;
        // otherwise each turn would add to the one before, while the model starts every case from
        // this orientation.
        m_editor->getPlacementGroup().setOrientation(orientations[2]);
        // The same two angles as in the text of the turn cases.
        m_editor->rotatePreview(0.3f, -0.45f);
        expectSameTurn(m_editor->getPlacementGroup().getOrientation(), quat(name + " orientation"), kTolerance, name);
    }
}

} // namespace editor_camera_test
