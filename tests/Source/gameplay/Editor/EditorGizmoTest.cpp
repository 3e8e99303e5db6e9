/*
 * Google Test cases that drive the editor's grid snapping, object filters, toolbar state, gizmo
 * rules and cursor through its public calls. The fixture supplies the world, the editor and the
 * object factories. Most tests walk a table of cases: each row puts the editor into a state, asks
 * it for a result and compares that with the row's expected values. The editor keeps its settings
 * between rows, so a row sets what it depends on or deliberately builds on the row before.
 * Snapping is also checked against a separate Python model.
 */
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_gizmo_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using zvtest::expectNear;
using zvtest::turnAbout;

class EditorGizmo : public zvtest::EditorWorld {
protected:
    Editor& editor() { return *m_editor; }
    // Clears first, so the selection holds just this object. The ASSERT leaves only this helper
    // when it fails; the calling test runs on.
    void select(BaseObject* object)
    {
        editor().getSelection().clear();
        ASSERT_TRUE(editor().getSelection().addObject(object));
    }
};

TEST_F(EditorGizmo, SnappingAgreesWithTheModelAndStaysLowAtHalfAStep)
{
    // One snapToGrid call: the point is the argument, while the other four fields go into the
    // editor as state beforehand.
    struct Case {
        Vec3 point;
        Vec3 origin;
        Quat orientation;
        // Bit mask of the snapped axes: 7 snaps all three, 0 none.
        uint8_t axes;
        float distance;
    };
    const Quat turned = turnAbout(Vec3(0.3f, 1, -0.2f), 0.7f);
    // The origin shifts the grid lines: with origin 0.25 and step 1, x = 0.75 lies exactly half a
    // step past the line at 0.25 and so must come back as 0.25.
    const std::vector<Case> cases = {
        {Vec3(1.6f, 0.2f, -0.7f), Vec3(), Quat(), 7, 1.0f},
        {Vec3(1.6f, 0.2f, -0.7f), Vec3(), Quat(), 0, 1.0f},
        {Vec3(1.6f, 0.2f, -0.7f), Vec3(), Quat(), 5, 1.0f},
        {Vec3(-3.74f, 12.5f, 8.26f), Vec3(0.25f, 0, -0.5f), Quat(), 7, 1.5f},
        {Vec3(-3.74f, 12.5f, 8.26f), Vec3(0.25f, 0, -0.5f), turned, 7, 1.5f},
        {Vec3(10.1f, -2.2f, 3.3f), Vec3(1, 1, 1), turned, 2, 0.75f},
        {Vec3(-0.26f, -0.74f, 0.24f), Vec3(), Quat(), 7, 0.5f},
        // Exactly half a step past a grid line (|r| = d/2) stays on the lower side, either sign.
        {Vec3(0.5f, -0.5f, 2.5f), Vec3(), Quat(), 7, 1.0f},
        {Vec3(0.75f, -0.25f, 3.25f), Vec3(0.25f, 0.25f, 0.25f), Quat(), 7, 1.0f},
        // A distance of 0 (or less) is no grid.
        {Vec3(1.6f, 0.2f, -0.7f), Vec3(), Quat(), 7, 0.0f},
        {Vec3(1.6f, 0.2f, -0.7f), Vec3(), Quat(), 7, -2.0f},
    };
    std::ostringstream in;
    // Nine significant digits carry a float through text unchanged. With the default six the model
    // could work on slightly different inputs, which matters most at exact half steps.
    in.precision(9);
    for (size_t i = 0; i < cases.size(); ++i) {
        // One line per case, a name and twelve numbers. The mask is cast to int because a uint8_t
        // would be streamed as a character.
        const Case& c = cases[i];
        in << "c" << i << " " << c.point.x << " " << c.point.y << " " << c.point.z << " " << c.origin.x << " "
           << c.origin.y << " " << c.origin.z << " " << c.orientation.x << " " << c.orientation.y << " "
           << c.orientation.z << " " << c.orientation.w << " " << int(c.axes) << " " << c.distance << "\n";
    }
    // The model gets all cases in one run; its answers are looked up by case name, as in "c0
    // vector".
    const zvtest::ModelAnswers model = zvtest::askPythonModel(ZV_NUMPY_PYTHON, "snap_grid_model.py", in.str());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "c" + std::to_string(i);
        editor().setSnapping(c.axes, c.distance);
        editor().setSnapFrame(c.origin, c.orientation);
        const std::vector<double>& v = model.at(name + " vector");
        expectNear(editor().snapToGrid(c.point), Vec3(float(v[0]), float(v[1]), float(v[2])), 1e-4f, name);
    }
    // The half-step cases by hand: 0.5 stays at 0, -0.5 at 0, 2.5 at 2.
    editor().setSnapping(7, 1.0f);
    // An unturned frame at the world origin makes the expected results plain multiples of the
    // step.
    editor().setSnapFrame(Vec3(), Quat());
    expectNear(editor().snapToGrid(Vec3(0.5f, -0.5f, 2.5f)), Vec3(0, 0, 2), 0.0f, "half steps");
    // Just past the half step the result moves up to the next line, which pins the tie rule from
    // the other side.
    EXPECT_EQ(editor().snapToGrid(Vec3(0.51f, 0, 0)).x, 1.0f);
}

TEST_F(EditorGizmo, FiltersKeepOutOnlyTheirKindsAndNeverAnObjectWithoutDefinition)
{
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t flags;
        // The one filter bit that hides the object, or 0 if none does. A checkpoint that also
        // carries trigger flags still answers to 0x01 alone, not to the trigger's 0x08.
        uint32_t filteredBy;
    };
    const Case cases[] = {
        {"checkpoint", 0x0C8A7E01u, 0x400, 0x01},
        {"checkpoint with trigger flags", 0x0C8A7E01u, 0x402, 0x01},
        {"foliage", 0x0C8A7E01u, 0x800, 0x02},
        {"plain object", 0x0C8A7E01u, 0x1000, 0x04},
        {"glue marker", librarytypes::kGlueHandle, 0, 0x04},
        {"glue container with the tool flag", librarytypes::kGlueObject, 0x40000, 0x04},
        {"trigger", 0x0C8A7E01u, 0x0002, 0x08},
        {"driving-line point", librarytypes::kDrivingLinePoint, 0, 0x10},
        {"terrain decal", 0x0C8A7E01u, 0x100, 0x20},
        {"terrain height", 0x0C8A7E01u, 0x200, 0x20},
        {"effect", 0x0C8A7E01u, 0x2000, 0x40},
        {"tool by flag", 0x0C8A7E01u, 0x40000, 0x80},
        {"tool by id", librarytypes::kOneShotSound, 0, 0x80},
        {"other tool by id", librarytypes::kLoopingSound, 0, 0x80},
        {"crate of no kind", 0x0C8A7E01u, 0, 0x00},
    };
    // The object without a definition from the test's name. It is created here directly, so the
    // test releases it itself at the end.
    auto* bare = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseObject* made = object(c.type, Vec3(), nullptr, nullptr, c.flags);
        // Tries the eight filter bits one at a time, so a kind that reacts to a second bit fails
        // too. The trigger, for instance, may be hidden only in the pass with 0x08.
        for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
            editor().setFilterFlags(bit);
            EXPECT_EQ(editor().isFilteredOut(made), (c.filteredBy & bit) != 0) << "bit " << bit;
            EXPECT_FALSE(editor().isFilteredOut(bare)) << "bit " << bit;
        }
        // The two extremes: no filter hides nothing, and all filters together still spare an
        // object of no kind.
        editor().setFilterFlags(0);
        EXPECT_FALSE(editor().isFilteredOut(made));
        editor().setFilterFlags(0xFF);
        EXPECT_EQ(editor().isFilteredOut(made), c.filteredBy != 0);
        EXPECT_FALSE(editor().isFilteredOut(bare));
    }
    bare->release();
}

TEST_F(EditorGizmo, ToolbarWordsDescribeTheSelection)
{
    struct Case {
        const char* name;
        // Builds the object only when its case runs; null stands for an empty selection.
        std::function<BaseObject*()> make;
        bool mouseTools;
        int32_t tool;
        int32_t space;
    };
    editor().assignGizmoSpace(2);
    editor().assignPivotMode(2);
    const std::vector<Case> cases = {
        {"nothing", nullptr, false, 0, 0x20003},
        {"crate", [this] { return crate(); }, false, 0x30002, 0x70003},
        {"crate with mouse tools", [this] { return crate(); }, true, 0x30001, 0x70003},
        {"area selector", [this] { return areaSelector(); }, false, 0x50003, 0x70003},
        {"driving-line point", [this] { return linePoint(Vec3()); }, false, 0x110005, 0x20003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared here as well as in select, since a case without an object never calls select.
        editor().getSelection().clear();
        if (c.make)
            select(c.make());
        editor().assignMouseTools(c.mouseTools);
        // Filled with -1 so that a word left unwritten does not pass for a real value.
        int32_t words[Editor::kToolbarWords] = {-1, -1, -1, -1, -1};
        editor().getToolbarState(words);
        EXPECT_EQ(words[0], c.tool);
        EXPECT_EQ(words[1], c.space);
        EXPECT_EQ(words[2], 0xF0003);
        EXPECT_EQ(words[3], editor().getSelection().getGlueButtonState());
        EXPECT_EQ(words[4], editor().getSelection().getGroupButtonState());
        // Capturing starts after the direct query, so the text searched below comes from
        // refreshToolbar.
        zvtest::LogCapture log;
        editor().refreshToolbar();
        std::ostringstream sent;
        // std::hex stays in force for both numbers; the empty selection gives
        // "refreshEditorToolbar 0x0 0x20003 0xf0003".
        sent << std::hex << "refreshEditorToolbar 0x" << c.tool << " 0x" << c.space << " 0xf0003";
        EXPECT_NE(log.finish().find(sent.str()), std::string::npos) << sent.str();
    }
}

TEST_F(EditorGizmo, GizmoRulesFollowTheSelectionAndTheInputScheme)
{
    // Without handles and mouse tools every space is the selection's own.
    select(crate());
    editor().setGizmoSpace(0);
    EXPECT_EQ(editor().getGizmoSpace(), 1);
    // With handles on, the same request for space 0 is honoured instead of turning into 1.
    editor().assignGizmoHandles(true);
    editor().setGizmoSpace(0);
    EXPECT_EQ(editor().getGizmoSpace(), 0);

    // Cycling wraps from the last axis, 2, to 0.
    editor().setActiveAxis(2);
    editor().cycleActiveAxis();
    EXPECT_EQ(editor().getActiveAxis(), 0);
    editor().forceActiveAxis(1);
    EXPECT_EQ(editor().getActiveAxis(), 1);
    EXPECT_TRUE(editor().isActiveAxisForced());
    // -1 lifts the forcing but leaves the axis where it was.
    editor().forceActiveAxis(-1);
    EXPECT_EQ(editor().getActiveAxis(), 1);
    EXPECT_FALSE(editor().isActiveAxisForced());

    // A single-axis gizmo: a terrain stamp turns about its first axis, in its own space (a lone
    // default camera, about its third: the selection's tests, whose library has the cameras).
    struct Case {
        const char* name;
        std::function<BaseObject*()> make;
        int32_t axis;
    };
    const Case cases[] = {
        {"terrain stamp", [this] { return object(kTypeCrate, Vec3(), nullptr, nullptr, 0x200); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.make());
        ASSERT_EQ(editor().getSelection().getGizmoKind(), ObjectGroupSelection::GizmoSingleAxis);
        // Axis 1 and space 0 both differ from the expected results, so the checks pass only if the
        // single-axis rule overrides the request.
        editor().setActiveAxis(1);
        editor().setGizmoSpace(0);
        EXPECT_EQ(editor().getActiveAxis(), c.axis);
        EXPECT_EQ(editor().getGizmoSpace(), 1);
    }

    // Looking through a camera object: its own space, about its view axis.
    editor().startCameraViewCheck(true);
    // The stamp left space 1 and axis 0 behind, so the axis moving to 2 is the visible effect of
    // this update.
    editor().updateGizmoMode();
    EXPECT_EQ(editor().getGizmoSpace(), 1);
    EXPECT_EQ(editor().getActiveAxis(), 2);
}

TEST_F(EditorGizmo, TheCursorIgnoresSmallMovesAndStaysInsideTheDisplay)
{
    editor().centreCursor(1280.0f, 720.0f);
    const EditorCursor start = editor().getCursor();
    struct Case {
        kz::Vector2<float> delta;
        float x;
        float y;
    };
    // The rows build on each other: the cursor is not centred again, so the fourth row still has
    // the third row's 0.1 in x. A move of 0.099 is ignored and one of 0.1 counts. Large moves stop
    // 20 short of each edge, at 1260 = 1280 - 20 and 700 = 720 - 20.
    const Case cases[] = {
        {kz::Vector2<float>(0.05f, -0.09f), start.x, start.y},
        {kz::Vector2<float>(-0.099f, 0.099f), start.x, start.y},
        {kz::Vector2<float>(0.1f, 0.0f), start.x + 0.1f, start.y},
        {kz::Vector2<float>(0.0f, -0.1f), start.x + 0.1f, start.y - 0.1f},
        {kz::Vector2<float>(5000.0f, -5000.0f), 1260.0f, 20.0f},
        {kz::Vector2<float>(-5000.0f, 5000.0f), 20.0f, 700.0f},
    };
    for (const Case& c : cases) {
        editor().moveCursor(c.delta, 1280.0f, 720.0f);
        EXPECT_FLOAT_EQ(editor().getCursor().x, c.x) << c.delta.x << ", " << c.delta.y;
        EXPECT_FLOAT_EQ(editor().getCursor().y, c.y) << c.delta.x << ", " << c.delta.y;
    }
}

TEST_F(EditorGizmo, TheMarkerAndTheGridGoBackToTheWorld)
{
    BaseObject* marker = object(librarytypes::kSnapMarker, Vec3(4, 0, 4));
    editor().setSnapMarker(marker);
    // Marker, origin and orientation all start away from their defaults, so each check below shows
    // that resetSnapping cleared that part.
    editor().setSnapFrame(Vec3(4, 0, 4), turnAbout(Vec3(0, 1, 0), 0.5f));
    editor().resetSnapping();
    EXPECT_EQ(editor().getSnapMarker(), nullptr);
    EXPECT_EQ(editor().getSnapOrigin(), Vec3());
    EXPECT_EQ(editor().getSnapOrientation(), Quat());
}

} // namespace editor_gizmo_test
