/*
 * Builds groups of placed objects on a headless track, applies one move, turn, scale, snap or
 * reset to them, and checks what the group staged or wrote into its members. The expected values
 * for turns and world-limit cases come from a Python model, which receives the same pivot,
 * orientation and members as text and answers by case name. Other cases carry their expected
 * numbers in tables. A group first stages a record per member and a commit writes it to the
 * object, so some tests read the staged record and others read the object itself. World limits,
 * active axis and simulation mode belong to the shared track and editor, so a test sets them
 * before the operation that depends on them.
 */
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace group_transforms_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// Absolute tolerance for float results compared with the model or a table. Values that must be
// left untouched are compared with 0 instead, and longer calculations use looser limits of their
// own.
constexpr float kTolerance = 1e-5f;
constexpr uint32_t kTerrainDecalFlag = 0x100;

using zvtest::expectNear;
using zvtest::expectSameTurn;
using zvtest::turnAbout;

// One member of a model case: its local values, and its parent's world pose when it has one.
struct MemberSpec {
    // Local to the parent when parented is set, otherwise the place on the track.
    Vec3 position;
    Quat rotation;
    // The object is made with kTerrainDecalFlag, and the model gets a 1 in the member line so that
    // it applies the same rule.
    bool stamp = false;
    bool parented = false;
    Vec3 parentPosition;
    Quat parentRotation;
};

MemberSpec rootMember(const Vec3& position, const Quat& rotation)
{
    MemberSpec spec;
    spec.position = position;
    spec.rotation = rotation;
    return spec;
}

// A case the python model answers too.
struct ModelCase {
    // Prefix of the keys in the model's answers ("turnAboutY pivot", "turnAboutY member 0"), so it
    // must be unique within one input.
    std::string name;
    std::string op; // "rotate a", "setorientation x y z w", "resetaxis", "step s", "translate x y z"
    // Active axis while the operation runs: 0 turns about Y, 1 about X, 2 about Z.
    int32_t mode = 0;
    Vec3 pivot;
    Quat orientation;
    std::vector<MemberSpec> members;
    bool limited = false;
    Vec3 low;
    Vec3 high;
};

// Leaves the case unlimited; a case that needs world limits has them filled in afterwards.
ModelCase modelCase(const std::string& name, const std::string& op, int32_t mode, const Vec3& pivot,
                    const Quat& orientation, const std::vector<MemberSpec>& members)
{
    ModelCase c;
    c.name = name;
    c.op = op;
    c.mode = mode;
    c.pivot = pivot;
    c.orientation = orientation;
    c.members = members;
    return c;
}

using ModelAnswers = zvtest::ModelAnswers;

// Callers join their cases into one input, so one call can answer a whole table.
ModelAnswers askModel(const std::string& input)
{
    return zvtest::askPythonModel(ZV_NUMPY_PYTHON, "group_transforms_model.py", input);
}

class GroupTransforms : public zvtest::ObjectGroupTrack {
protected:
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        GameUtils::initObjectKeys();
    }

    // A straight driving line from the origin through (60, 0, 80): heading atan(4/3).
    void straightLine()
    {
        // The line count comes first so that the points have a line to go to, and update() follows
        // once both points are in. The line is 100 long, so its direction is (0.6, 0.8), the same
        // pair modelInput() writes for the model.
        m_track->getDrivingLines().setLineCount(1);
        linePoint(Vec3(0, 0, 0));
        linePoint(Vec3(60, 0, 80));
        m_track->getDrivingLines().update();
    }
    static float lineHeading() { return std::atan(80.0f / 60.0f); }

    // Bounds and save box alike.
    void limitWorld(const Vec3& low, const Vec3& high)
    {
        // Twelve floats: the low and high corner of the bounds, then the same two corners again
        // for the save box.
        const float limits[12] = {low.x, low.y, low.z, high.x, high.y, high.z, low.x, low.y, low.z, high.x, high.y, high.z};
        m_track->setWorldLimits(limits);
    }
    // Limits far beyond the coordinates used here, so that a limited case run earlier cannot
    // influence the next one.
    void unlimitWorld() { limitWorld(Vec3(-1e5f, -1e5f, -1e5f), Vec3(1e5f, 1e5f, 1e5f)); }

    // A group of the case's members, with the case's pivot and orientation.
    BaseObject* place(const MemberSpec& spec)
    {
        // A member without a parent is a crate of its own, and only this kind can carry the stamp
        // flag.
        if (!spec.parented) {
            BaseObject* made = object(kTypeCrate, spec.position, nullptr, nullptr, spec.stamp ? kTerrainDecalFlag : 0);
            made->setRotation(spec.rotation);
            made->updateTransformMatrix();
            return made;
        }
        // For a parented member the group gets the inner node, not the crate around it, so staged
        // values have to come out in the crate's space. The crate's matrix is updated before the
        // child's because the child's world pose builds on it.
        auto* child = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        child->setPosition(spec.position);
        child->setRotation(spec.rotation);
        BaseObject* parent = object(kTypeCrate, spec.parentPosition, nullptr, child);
        parent->setRotation(spec.parentRotation);
        parent->updateTransformMatrix();
        child->updateTransformMatrix();
        return child;
    }
    // Makes the members and returns them in the order of c.members; modelInput() and the checks
    // rely on the matching indexes. The pivot is set last, so the case's value is the one in force
    // when the operation runs.
    std::vector<BaseObject*> build(ObjectGroup& group, const ModelCase& c)
    {
        group.setOrientationUnclamped(c.orientation);
        std::vector<BaseObject*> made;
        for (const MemberSpec& spec : c.members) {
            made.push_back(place(spec));
            group.addObject(made.back());
        }
        group.setPivotPosition(c.pivot);
        return made;
    }

    // Writes one case as text for the model. The made objects must match c.members index by index,
    // since each member's radius is measured on the real object; a case without members passes two
    // empty lists.
    std::string modelInput(const ModelCase& c, const std::vector<BaseObject*>& made) const
    {
        std::ostringstream in;
        // Nine significant digits are enough to carry a float through text unchanged, so the model
        // starts from the same values as the group.
        in.precision(9);
        in << "case " << c.name << "\nop " << c.op << "\nmode " << c.mode << "\npivot " << c.pivot.x << ' '
           << c.pivot.y << ' ' << c.pivot.z << "\norientation " << c.orientation.x << ' ' << c.orientation.y << ' '
           << c.orientation.z << ' ' << c.orientation.w << "\nline 0.6 0.8\n";
        // Without this line the model is given no limits, which matches the very wide ones from
        // unlimitWorld().
        if (c.limited)
            in << "limits " << c.low.x << ' ' << c.low.y << ' ' << c.low.z << ' ' << c.high.x << ' ' << c.high.y << ' '
               << c.high.z << '\n';
        for (size_t i = 0; i < c.members.size(); ++i) {
            const MemberSpec& m = c.members[i];
            in << "member " << m.position.x << ' ' << m.position.y << ' ' << m.position.z << ' ' << m.rotation.x << ' '
               << m.rotation.y << ' ' << m.rotation.z << ' ' << m.rotation.w << ' ' << (m.stamp ? 1 : 0) << ' '
               << GameUtils::getObjectRadius(made[i]) << ' ' << (m.parented ? 1 : 0);
            // The 1 just written announces seven more numbers: the parent's position and rotation.
            if (m.parented)
                in << ' ' << m.parentPosition.x << ' ' << m.parentPosition.y << ' ' << m.parentPosition.z << ' '
                   << m.parentRotation.x << ' ' << m.parentRotation.y << ' ' << m.parentRotation.z << ' '
                   << m.parentRotation.w;
            in << '\n';
        }
        in << "end\n";
        return in.str();
    }

    // Applies the operation text to the group, so that group and model are driven by the same
    // string. Numbers the operation doesn't have stay 0: "rotate 0.7" gives a = 0.7 and leaves the
    // rest. A "step" operation matches no branch and changes nothing here.
    static void run(ObjectGroup& group, const ModelCase& c)
    {
        std::istringstream words(c.op);
        std::string op;
        float a = 0, b = 0, d = 0, e = 0;
        words >> op >> a >> b >> d >> e;
        if (op == "rotate")
            group.rotate(a);
        else if (op == "setorientation")
            group.setOrientation(Quat(a, b, d, e));
        else if (op == "resetaxis")
            group.resetAxisRotation();
        else if (op == "translate")
            group.translate(Vec3(a, b, d));
    }

    // A member's staged record (made empty when it had none).
    static ObjectModification& record(ObjectGroup& group, BaseObject* member) { return *group.stageModification(member); }
};

// A quaternion holds the half angle: yaw(0.3) is about (0, 0.149, 0, 0.989).
Quat yaw(float angle)
{
    return Quat(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
}

// Moves and turns against the python model: staged local positions and rotations, the pivot and
// the orientation, and whether a turn was refused.
TEST_F(GroupTransforms, MovesAndTurnsMatchTheModel)
{
    // Start orientations that line up with no world axis, so that a turn about the group's axis
    // and one about the world's give different results.
    const Quat tilted = turnAbout(Vec3(1, 2, 3), 0.5f);
    const Quat leaning = turnAbout(Vec3(-2, 1, 0.5f), 1.2f);
    const MemberSpec a = rootMember(Vec3(2, 1, 0), turnAbout(Vec3(0, 1, 0), 0.3f));
    const MemberSpec b = rootMember(Vec3(-1, 0, 3), turnAbout(Vec3(1, 0, 1), -0.7f));
    MemberSpec child = rootMember(Vec3(1, 0.5f, 0), turnAbout(Vec3(1, 1, 0), 0.4f));
    child.parented = true;
    child.parentPosition = Vec3(3, 0, 1);
    child.parentRotation = turnAbout(Vec3(0, 1, 1), 0.8f);
    MemberSpec stamp = rootMember(Vec3(4, 0, -2), yaw(0.3f));
    stamp.stamp = true;
    // With limits of 10 either way, east and west start outside on opposite sides, while edge
    // starts 1 inside.
    const MemberSpec east = rootMember(Vec3(11, 0, 0), Quat());
    const MemberSpec west = rootMember(Vec3(-14, 0, 0), Quat());
    const MemberSpec edge = rootMember(Vec3(9, 0, 0), Quat());

    std::vector<ModelCase> cases = {
        modelCase("turnAboutY", "rotate 0.7", 0, Vec3(0.5f, 0.5f, 1.5f), Quat(), {a, b}),
        modelCase("turnAboutX", "rotate -0.4", 1, Vec3(0.5f, 0.5f, 1.5f), tilted, {a, b}),
        modelCase("turnAboutZ", "rotate 1.1", 2, Vec3(0.5f, 0.5f, 1.5f), tilted, {a, b}),
        modelCase("parented", "rotate 0.6", 0, Vec3(1, 0, 1), leaning, {child, a}),
        modelCase("stampTurnedAboutX", "rotate 0.5", 1, Vec3(3, 0, -1), Quat(), {stamp, a}),
        modelCase("setOrientation", "setorientation 0.2 0.3 -0.1 0.927362", 0, Vec3(0.5f, 0.5f, 1.5f), tilted, {a, b}),
        modelCase("resetAxisY", "resetaxis", 0, Vec3(0.5f, 0.5f, 1.5f), leaning, {a, b}),
        modelCase("resetAxisX", "resetaxis", 1, Vec3(0.5f, 0.5f, 1.5f), leaning, {a, b}),
        modelCase("correctedMove", "translate 1 0 0", 0, Vec3(-1.5f, 0, 0), Quat(), {east, west}),
        modelCase("refusedAtEdge", "setorientation 0 0.7071068 0 0.7071068", 0, Vec3(0, 0, 5), Quat(), {edge}),
    };
    // Indexes 8 and 9 are correctedMove and refusedAtEdge. A case inserted before them shifts
    // these numbers and would give the limits to the wrong cases.
    cases[8].limited = true;
    cases[8].low = Vec3(-10, -10, -10);
    cases[8].high = Vec3(10, 10, 10);
    cases[9].limited = true;
    cases[9].low = Vec3(-10, -10, -10);
    cases[9].high = Vec3(10, 10, 10);

    // Every case's group first, so that the model answers them all in one run.
    std::vector<std::unique_ptr<ObjectGroup>> groups;
    // Runs parallel to cases and groups: index i is the same case in the three lists.
    std::vector<std::vector<BaseObject*>> members;
    std::string input;
    for (const ModelCase& c : cases) {
        groups.push_back(std::make_unique<ObjectGroup>());
        members.push_back(build(*groups.back(), c));
        input += modelInput(c, members.back());
    }
    const ModelAnswers expected = askModel(input);
    for (size_t at = 0; at < cases.size(); ++at) {
        const ModelCase& c = cases[at];
        ObjectGroup& group = *groups[at];
        const std::vector<BaseObject*>& made = members[at];
        SCOPED_TRACE(c.name);
        // Limits and active axis are shared by the groups built above, so they are set right
        // before this case's operation.
        if (c.limited)
            limitWorld(c.low, c.high);
        else
            unlimitWorld();
        m_editor->setActiveAxis(c.mode);
        // A record staged before a refused turn stays as it was.
        const bool refusal = c.name == "refusedAtEdge";
        // Staged by hand with the member's present position, to show that a refused turn neither
        // drops nor extends a record that is already there.
        if (refusal)
            record(group, made[0]).setPosition(Vec3(9, 0, 0));
        run(group, c);

        const std::vector<double>& refused = expected.at(c.name + " refused");
        ASSERT_EQ(refused.size(), 1u);
        // This checks the model's answer against the case. That the group refused too shows in its
        // unchanged pivot and orientation and in the kept record below.
        EXPECT_EQ(refused[0] != 0, refusal);
        const std::vector<double>& pivot = expected.at(c.name + " pivot");
        expectNear(group.getPivotPosition(), Vec3(float(pivot[0]), float(pivot[1]), float(pivot[2])), kTolerance, "pivot");
        const std::vector<double>& o = expected.at(c.name + " orientation");
        expectSameTurn(group.getOrientation(), Quat(float(o[0]), float(o[1]), float(o[2]), float(o[3])), kTolerance,
                       "orientation");
        if (refusal) {
            // The count is read before record() is called, because record() stages an empty record
            // when there is none and would hide a lost one.
            EXPECT_EQ(group.getPendingCount(), 1);
            EXPECT_EQ(record(group, made[0]).getFlags(), ObjectModification::Position);
            expectNear(record(group, made[0]).getPosition(), Vec3(9, 0, 0), 0.0f, "kept record");
            continue;
        }
        for (size_t i = 0; i < made.size(); ++i) {
            const std::vector<double>& m = expected.at(c.name + " member " + std::to_string(i));
            // Position x, y, z, then rotation x, y, z, w.
            ASSERT_EQ(m.size(), 7u);
            const ObjectModification& staged = record(group, made[i]);
            expectNear(staged.getPosition(), Vec3(float(m[0]), float(m[1]), float(m[2])), kTolerance,
                       "position " + std::to_string(i));
            expectSameTurn(staged.getRotation(), Quat(float(m[3]), float(m[4]), float(m[5]), float(m[6])), kTolerance,
                           "rotation " + std::to_string(i));
        }
    }
    // The stamp kept only a heading, the corrected move went by v.x + 3.
    const ModelAnswers check = askModel("case c\nop translate 1 0 0\nlimits -10 -10 -10 10 10 10\n"
                                        "member 11 0 0 0 0 0 1 0 0 0\nmember -14 0 0 0 0 0 1 0 0 0\nend\n");
    // Members of radius 0 here. Moved by 1, the west one would be at -13, still 3 short of the
    // limit at -10, so the whole move grows to 4: -14 + 4 = -10 and 11 + 4 = 15. Both members
    // shift by the same amount and stay 25 apart.
    EXPECT_DOUBLE_EQ(check.at("c member 0")[0], 15.0);
    EXPECT_DOUBLE_EQ(check.at("c member 1")[0], -10.0);
}

// The angle about the mode's axis, relative to the driving line's heading, on and off the step.
TEST_F(GroupTransforms, RotationOnStepAgreesWithTheModel)
{
    // The real line has to exist here, since the group measures its angle from it; the model is
    // given the matching direction as text.
    straightLine();
    // The same step as the 1.5707963 in the model's operation text; the two have to change
    // together.
    const float quarter = float(kz::KZ_HALF_PI);
    struct Case {
        const char* name;
        int32_t mode;
        Quat orientation;
        bool onStep;
    };
    // About Y the angle counts from the line: the heading itself is 0 steps off, a quarter more is
    // one whole step, and an eighth of a turn is half a step and so off it.
    const Case cases[] = {
        {"alongTheLine", 0, yaw(lineHeading()), true},
        {"aQuarterOff", 0, yaw(lineHeading() + quarter), true},
        {"anEighthOff", 0, yaw(lineHeading() + quarter * 0.5f), false},
        {"tippedOnStep", 1, turnAbout(Vec3(1, 0, 0), quarter), true},
        {"tippedOffStep", 1, turnAbout(Vec3(1, 0, 1), 0.4f), false},
    };
    std::string input;
    for (const Case& c : cases)
        input += modelInput(modelCase(c.name, "step 1.5707963", c.mode, Vec3(30, 0, 40), c.orientation, {}), {});
    const ModelAnswers expected = askModel(input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->setActiveAxis(c.mode);
        ObjectGroup group;
        group.setOrientationUnclamped(c.orientation);
        // Halfway along the line from (0, 0, 0) to (60, 0, 80), so the pivot lies on it.
        group.setPivotPosition(Vec3(30, 0, 40));
        // The table is checked against the model first, then the group against the table, so a
        // failure shows which of the two disagrees.
        EXPECT_EQ(expected.at(std::string(c.name) + " step").at(0) != 0, c.onStep);
        EXPECT_EQ(group.isRotationOnStep(quarter), c.onStep);
    }
}

TEST_F(GroupTransforms, WhileSimulatingMovesAndTurnsStageVelocitiesAndLeaveThePivot)
{
    // While simulating, a drag becomes a velocity of 200 times the movement: the move (0.01,
    // -0.02, 0.03) gives (2, -4, 6), and the turn of 0.05 gives 10 about the active axis, with the
    // sign reversed for Z.
    m_editor->setSimulationEnabled(true);
    const Vec3 move(0.01f, -0.02f, 0.03f);
    const float angle = 0.05f;
    struct Case {
        const char* name;
        bool turn;
        int32_t mode;
        Vec3 linear;
        Vec3 angular;
    };
    const Case cases[] = {
        {"move", false, 0, move * 200.0f, Vec3()},
        {"turn about Y", true, 0, Vec3(), Vec3(0, 200.0f * angle, 0)},
        {"turn about X", true, 1, Vec3(), Vec3(200.0f * angle, 0, 0)},
        {"turn about Z", true, 2, Vec3(), Vec3(0, 0, -200.0f * angle)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->setActiveAxis(c.mode);
        ObjectGroup group;
        BaseObject* first = crate(Vec3(1, 2, 3));
        BaseObject* second = crate(Vec3(-4, 0, 2));
        group.addObject(first);
        group.addObject(second);
        // Puts the pivot in place from the two members before it is read as the value to keep.
        group.updateDerivedData();
        const Vec3 pivot = group.getPivotPosition();
        if (c.turn)
            group.rotate(angle);
        else
            group.translate(move);
        for (BaseObject* member : {first, second}) {
            const ObjectModification& staged = record(group, member);
            // No position, rotation or scale may be staged beside the velocities.
            EXPECT_EQ(staged.getFlags() & ObjectModification::TransformBits, 0u);
            expectNear(staged.getLinearVelocity(), c.linear, kTolerance, "linear");
            expectNear(staged.getAngularVelocity(), c.angular, kTolerance, "angular");
        }
        expectNear(group.getPivotPosition(), pivot, 0.0f, "pivot");
        EXPECT_EQ(group.getOrientation(), Quat());
    }
}

TEST_F(GroupTransforms, ScaleAndResizeKeepTheKindsLimits)
{
    // The start scale and the amount are picked to land beyond a limit, except for the plain
    // crate, whose 400 * 2 = 800 shows that scaling it has no such cap.
    struct Case {
        const char* name;
        uint32_t type;
        Vec3 scale;
        const char* decalMaxScale; // null: the definition has none
        char op;                    // 's' scale by the amount, 'r' resize uniformly by it
        float amount;
        Vec3 expected;
    };
    // Scaling multiplies and resizing adds. The selector's 1 * 100 stops at 90, and its 5 * 0.1 =
    // 0.5 rises to 1. The area clear comes out at 500 on the three axes, although its 1 * 100
    // alone would be 100. For resizing, 3.9 + 0.5 stops at 4, or 1.9 + 0.5 at the definition's 2,
    // while 1 + 0.5 = 1.5 passes; 1 - 5 rises to 0.25.
    const Case cases[] = {
        {"area selector", librarytypes::kAreaSelector, Vec3(1, 1, 1), nullptr, 's', 100.0f, Vec3(90, 90, 90)},
        {"area selector below", librarytypes::kAreaSelector, Vec3(2, 5, 5), nullptr, 's', 0.1f, Vec3(1, 1, 1)},
        {"area clear", librarytypes::kAreaClear, Vec3(400, 1, 1), nullptr, 's', 100.0f, Vec3(500, 500, 500)},
        {"plain crate", kTypeCrate, Vec3(400, 1, 2), nullptr, 's', 2.0f, Vec3(800, 2, 4)},
        {"resize to the default most", kTypeCrate, Vec3(3.9f, 1, 1), nullptr, 'r', 0.5f, Vec3(4, 1.5f, 1.5f)},
        {"resize to the definition's most", kTypeCrate, Vec3(1.9f, 1, 1), "2", 'r', 0.5f, Vec3(2, 1.5f, 1.5f)},
        {"resize to the least", kTypeCrate, Vec3(1, 2, 0.5f), nullptr, 'r', -5.0f, Vec3(0.25f, 0.25f, 0.25f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseObject* member = object(c.type, Vec3(1, 0, 1));
        member->setScale(c.scale);
        // The newest entry belongs to the member just made by object(), so the limit must be added
        // before another object is created.
        if (c.decalMaxScale != nullptr) {
            auto* node = new kz::DBNode("object");
            node->addValue("decalMaxScale", c.decalMaxScale);
            m_entries.back()->m_definition.addChild(node);
        }
        ObjectGroup group;
        group.addObject(member);
        if (c.op == 's')
            group.scale(c.amount);
        else
            group.resize(c.amount, 0.0f, 0.0f);
        // Nothing is committed, so the result is read from the staged record; the member itself
        // still has its start scale.
        const ObjectModification& staged = record(group, member);
        EXPECT_NE(staged.getFlags() & ObjectModification::Scale, 0u);
        expectNear(staged.getScale(), c.expected, kTolerance, "scale");
        expectNear(staged.getPosition(), Vec3(1, 0, 1), 0.0f, "position kept");
    }
}

TEST_F(GroupTransforms, AnAreaConditionZoneScalesTheObjectTwoLevelsBelowIt)
{
    // The chain is zone, shape, volume. Scaling the zone has to reach the volume and leave the two
    // above it alone.
    auto* shape = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    auto* volume = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    volume->setScale(Vec3(2, 3, 4));
    shape->addChild(volume);
    // The shape's reference keeps the volume alive, so the pointer can still be used below.
    volume->release();
    BaseObject* zone = object(librarytypes::kAreaCondition, Vec3(1, 2, 3), nullptr, shape);
    const Vec3 zoneScale = zone->getScale();
    const Vec3 shapeScale = shape->getScale();
    ObjectGroup group;
    group.addObject(zone);
    const float factors[] = {10.0f, 1e6f, 1e-4f};
    // From (2, 3, 4): times 10 fits, times a million is held at 10000, and times 0.0001 is raised
    // to 0.1.
    const Vec3 expected[] = {Vec3(20, 30, 40), Vec3(10000, 10000, 10000), Vec3(0.1f, 0.1f, 0.1f)};
    for (int i = 0; i < 3; ++i) {
        // The commit of the previous round wrote into the volume, so its start scale is put back
        // before the next factor.
        volume->setScale(Vec3(2, 3, 4));
        group.scale(factors[i]);
        group.commitMemberTransforms(false);
        expectNear(volume->getScale(), expected[i], 1e-3f, "volume");
        expectNear(zone->getScale(), zoneScale, 0.0f, "zone");
        expectNear(shape->getScale(), shapeScale, 0.0f, "shape");
    }
}

TEST_F(GroupTransforms, ResetScaleFirstEvensThenResets)
{
    BaseObject* even = crate(Vec3(0, 0, 0));
    BaseObject* tall = crate(Vec3(5, 0, 0));
    even->setScale(Vec3(2, 2, 2));
    tall->setScale(Vec3(1, 3, 1));
    ObjectGroup group;
    group.addObject(even);
    group.addObject(tall);
    // While a member is uneven, a reset touches just the uneven ones: (1, 3, 1) becomes 1 and the
    // even (2, 2, 2) stays. With both even, the next reset takes them to 1.
    const Vec3 afterFirst[] = {Vec3(2, 2, 2), Vec3(1, 1, 1)};
    const Vec3 afterSecond[] = {Vec3(1, 1, 1), Vec3(1, 1, 1)};
    for (const Vec3* expected : {afterFirst, afterSecond}) {
        group.resetScale();
        // Without the commit the second reset would still find the tall crate uneven.
        group.commitMemberTransforms(false);
        expectNear(even->getScale(), expected[0], kTolerance, "even");
        expectNear(tall->getScale(), expected[1], kTolerance, "tall");
    }
}

TEST_F(GroupTransforms, SnapWithTheGridOffMovesOntoTheLineThenTurnsAlongIt)
{
    straightLine();
    // The offset (-4, 3) is square to the line's direction (0.6, 0.8), as -4 * 0.6 + 3 * 0.8 = 0,
    // so the nearest point on the line is (30, 2, 40) with the height kept.
    BaseObject* member = crate(Vec3(30.0f - 4.0f, 2.0f, 40.0f + 3.0f)); // 5 from the line
    ObjectGroup group;
    group.addObject(member);
    group.updateDerivedData();
    EXPECT_FALSE(group.isOnDrivingLine());

    // The first snap only moves the member, because it is off the line; being on the line is what
    // lets the second one turn it.
    group.snap();
    group.updateDerivedData();
    expectNear(member->getPosition(), Vec3(30, 2, 40), 1e-3f, "on the line");
    expectSameTurn(member->getRotation(), Quat(), kTolerance, "not turned yet");
    EXPECT_TRUE(group.isOnDrivingLine());

    group.snap();
    group.updateDerivedData();
    expectNear(member->getPosition(), Vec3(30, 2, 40), 1e-3f, "stays on the line");
    expectSameTurn(member->getRotation(), yaw(lineHeading()), kTolerance, "along the line");
    // snap() commits by itself: the member has moved without a commit from the test, and no record
    // is left waiting.
    EXPECT_EQ(group.getPendingCount(), 0);
}

TEST_F(GroupTransforms, PreviewCentreIsTheMeanOfOnePointPerMember)
{
    // A member whose definition gives "previewPosition".
    const auto previewed = [this](const char* text) {
        // Far from the expected points, so a fallback to the member's own place would fail the
        // check.
        BaseObject* made = crate(Vec3(50, 50, 50));
        auto* node = new kz::DBNode("object");
        node->addValue("previewPosition", text);
        m_entries.back()->m_definition.addChild(node);
        return made;
    };
    struct Case {
        const char* text;
        Vec3 expected;
    };
    // A part that is missing, is not a number, or reads as nan or inf counts as 0, and spaces
    // around a part are ignored.
    const Case texts[] = {
        {"1,2", Vec3(1, 2, 0)},
        {"a,3,4", Vec3(0, 3, 4)},
        {"nan,1,1", Vec3(0, 1, 1)},
        {"2.5, -1 ,inf", Vec3(2.5f, -1, 0)},
    };
    // Collects the members of the four small groups as well, for the mean at the end.
    ObjectGroup all;
    for (const Case& c : texts) {
        ObjectGroup one;
        BaseObject* member = previewed(c.text);
        one.addObject(member);
        all.addObject(member);
        expectNear(one.computePreviewCentre(), c.expected, 0.0f, c.text);
    }
    // The x values 1, 0, 0 and 2.5 add up to 3.5; the y values 2, 3, 1 and -1 and the z values 0,
    // 4, 1 and 0 both add up to 5.
    expectNear(all.computePreviewCentre(), Vec3(3.5f / 4, 5.0f / 4, 5.0f / 4), kTolerance, "mean");

    // A member with a body: the body's offset below it, not the member's place.
    kz::BulletObject* body = physicstest::makeBox(Vec3(1, 2, 3), true);
    ObjectGroup bodied;
    bodied.addObject(object(kTypeCrate, Vec3(10, 0, 0), nullptr, body));
    // The crate's own 10 along x does not appear in the result, which would otherwise be (11, 2,
    // 3).
    expectNear(bodied.computePreviewCentre(), Vec3(1, 2, 3), kTolerance, "body offset");

    // A member at the origin with two mesh boxes: the midpoint of their far corners.
    auto* root = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    // Whole corners are picked, not the extremes per axis: the low corner (-1, 0, -1) of the first
    // box and the high corner (3, 1, 0.5) of the second give (1, 0.5, -0.25). A box around both
    // would have its middle at (1, 1, 0).
    const Vec3 boxes[2][2] = {{Vec3(-1, 0, -1), Vec3(1, 2, 1)}, {Vec3(0, 0, 0), Vec3(3, 1, 0.5f)}};
    for (const auto& box : boxes) {
        auto* container = new kz::graphics::PolygonMeshContainer();
        container->setBounds(box[0], box[1]);
        auto* mesh = new kz::graphics::engine::MeshObject();
        mesh->setMesh(container);
        // The mesh keeps its own reference to the container, as root does to the mesh, so the
        // creating references can be dropped here.
        container->release();
        root->addChild(mesh);
        mesh->release();
    }
    ObjectGroup meshed;
    meshed.addObject(object(kTypeCrate, Vec3(0, 0, 0), nullptr, root));
    expectNear(meshed.computePreviewCentre(), Vec3(1, 0.5f, -0.25f), kTolerance, "mesh boxes");

    // An empty group gives the zero vector, with no division by its member count of 0.
    EXPECT_EQ(ObjectGroup().computePreviewCentre(), Vec3());
}

TEST_F(GroupTransforms, ResettingTheBikeHolderWithoutABikeChangesNothing)
{
    BaseObject* holder = crate(Vec3(3, 4, 5));
    ObjectGroup group;
    group.addObject(holder);
    group.updateDerivedData();
    group.resetBikeHolderToBike(0, 0);
    // Neither a waiting record nor the modified mark may remain, since either would make an action
    // without effect look like an edit.
    EXPECT_EQ(group.getPendingCount(), 0);
    EXPECT_FALSE(group.isModified());
    expectNear(holder->getPosition(), Vec3(3, 4, 5), 0.0f, "holder");
    EXPECT_EQ(holder->getRotation(), Quat());
}

// The sample bike's track, with an editor.
class BikeHolderReset : public BikeTrackFixture {};

TEST_F(BikeHolderReset, TheHolderGoesBelowTheBodyTurnedByATenthOfARadian)
{
    Editor editor;
    // The game holds a plain pointer to this local editor, so it is cleared at the end of the
    // test, before the editor goes out of scope.
    m_game->game->m_pEditor = &editor;
    Bike& bike = localBike(0, 0);
    auto* holder = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    holder->setPosition(Vec3(5, 1, 0));
    holder->updateTransformMatrix();
    ObjectGroup group;
    group.addObject(holder);
    group.updateDerivedData();

    // The call commits by itself, so the holder's new pose can be read from the object straight
    // away.
    group.resetBikeHolderToBike(OBJECT_PROPERTY_ID_BIKE_HOLDER_RESET_TO_BIKE, 0);

    const Vec3 body = bike.getBikeBodyPosition();
    const Quat bodyRotation = bike.getBodyRotation();
    // Normalized because the angle and axis below are taken from its parts, which holds for unit
    // quaternions only.
    const Quat turned = holder->getRotation().getNormalized();
    // 0.75 below the body along the holder's own down axis.
    expectNear(holder->getPosition() - body, turned.transformVector(Vec3(0, -0.75f, 0)), 1e-4f, "below the body");
    const Vec3 offset = holder->getPosition() - body;
    EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), 0.75f, 1e-4f);
    // The holder is the body turned by 0.1 about the body's own z axis, in the negative sense.
    Quat relative = bodyRotation.getNormalized();
    // For a unit quaternion the conjugate is the inverse, so the product is the turn that leads
    // from the body to the holder.
    relative.conjugate();
    relative = relative * turned;
    // A quaternion and its negation are the same turn. Taking the one with w not below 0 gives the
    // small angle: w = cos(0.05) yields 2 * 0.05 = 0.1. The min() keeps a w rounded slightly above
    // 1 inside the range of acos.
    const float sign = relative.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(2.0f * std::acos(std::min(1.0f, relative.w * sign)), 0.1f, 1e-3f);
    // The vector part is the axis times sin(0.05), the sine of half the angle, so dividing by it
    // gives a unit axis. That enlarges rounding errors about twenty times, hence the wider
    // tolerance in the next check.
    const Vec3 axis = Vec3(relative.x, relative.y, relative.z) * (sign / std::sin(0.05f));
    expectNear(axis, bodyRotation.transformVector(Vec3(0, 0, -1)), 1e-2f, "about the body's z axis");
    EXPECT_TRUE(group.isModified());
    EXPECT_EQ(group.getPendingCount(), 0);
    m_game->game->m_pEditor = nullptr;
    // Drops the reference the test got from creating the holder.
    holder->release();
}

} // namespace group_transforms_test
