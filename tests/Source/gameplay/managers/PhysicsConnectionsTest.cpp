/*
 * Checks physics connections, which join two bodies by one or more stacked constraints whose
 * limits come from named presets. A track object of the connection type acts as owner, and the
 * track's connection manager keeps a connection for it, which the tests then look up. From there
 * they set targets and presets, write and read chunk records of several versions, step a physics
 * world, and inspect the pivots and editor lines. Adding an owner again replaces its connection,
 * so a reference to the old one has to be looked up anew.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tSelectRelatedRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/ConnectionPresetFile.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/PivotMarkerLibrary.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/kz/physics/ConstraintFixtures.h"
#include "tests/support/ScratchFolder.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace physics_connections_test {

using kz::BaseObject;
using Bytes = std::vector<unsigned char>;
using Manager = PhysicsConnectionManager;
using Connection = PhysicsConnection;

// Nested parameters, a key given twice (the later wins), a preset without "name" (not listed),
// parameters in group 2 only, and a second category.
const char* const kPresets = R"xml(<constraints>
  <Joint name="TYPE_JOINT">
    <X_axis name="HINGE_X">
      <Simple>
        <Angular>
          <AngularLimitLow_x value="90"/>
          <Nested><AngularLimitHigh_x value="10"/><AngularLimitHigh_x value="120"/></Nested>
        </Angular>
        <LinkedCollision value="1"/>
        <PivotLock value="0"/>
      </Simple>
      <Advanced><AngularDamping value="0.25"/></Advanced>
      <User><LinearSoftness value="0.75"/><MotorEnabled value="1"/></User>
    </X_axis>
    <Hidden><LinkedCollision value="0"/></Hidden>
    <Weld name="WELD"><Simple>
      <AngularLimitLow_x value="0"/><AngularLimitHigh_x value="0"/><LinkedCollision value="0"/>
    </Simple></Weld>
  </Joint>
  <Slider name="TYPE_SLIDER"><Y_axis name="SLIDE_Y"><Simple><LinearLimitLow_y value="-2"/></Simple></Y_axis></Slider>
  <Door name="TYPE_DOOR"><Hinge_y name="HINGE_Y"><Simple>
    <AngularLimitLow_x value="0"/><AngularLimitHigh_x value="0"/>
    <AngularLimitLow_y value="-45"/><AngularLimitHigh_y value="45"/>
    <AngularLimitLow_z value="0"/><AngularLimitHigh_z value="0"/>
    <LinkedCollision value="0"/><PivotLock value="1"/>
  </Simple></Hinge_y></Door>
</constraints>
)xml";

// Categories, presets and values are found by the hash of their element name, not by the name
// attribute: the key is made from "X_axis", while "HINGE_X" is only the listed text.
uint32_t key(const char* name)
{
    return PhysicsConnectionPresets::hashOf(name);
}

// The text is copied because the stream wants a writable pointer. FLAG_NOT_OWNER keeps the stream
// from freeing the string's memory, and the loaded tree passes into the unique_ptr.
PhysicsConnectionPresets presetsOf(const char* text)
{
    std::string copy(text);
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int>(copy.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return PhysicsConnectionPresets(std::unique_ptr<kz::DBNode>(loader.load(&in)));
}

using PresetFile = zvtest::ConnectionPresetFile;

// PresetFile is the first base, so the preset file is written before the track part is
// constructed, and on the way out it goes after the track.
class ConnectionsBase : public PresetFile, public zvtest::TypedObjectsTrack {
protected:
    explicit ConnectionsBase(const std::string& text) : PresetFile(text)
    {
        GameUtils::initObjectKeys();
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
    }

    Manager& manager() { return *m_track->getPhysicsConnectionManager(); }
    // Makes an object of the connection type, for which the manager sets up a connection. With a
    // source, the new connection is a copy of the source's.
    BaseObject* owner(BaseObject* source = nullptr) { return object(librarytypes::kPhysicsConnection, {}, source); }
    // Takes an owner and fails the test if it has no connection. Call it again after
    // onObjectAdded(), which puts a new connection in place of the one returned before.
    Connection& connection(BaseObject* made)
    {
        Connection* found = manager().findConnection(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // A track object holding a box body in the world.
    BaseObject* box(const kz::Vector3<float>& at, bool dynamic = true)
    {
        // The body is created and put into the world before the track object takes it, so
        // constraints made later find it there. Passing false for dynamic gives a fixed body, used
        // as a post or a beam.
        kz::BulletObject* body = physicstest::Physics::makeBox(at, dynamic);
        body->createBody();
        body->addToWorld();
        return object(0x1234u, {}, nullptr, body);
    }
    // Targets are passed as track objects, while constraints hold the physics body found inside
    // them, so comparisons go through this lookup.
    static kz::BulletObject* bodyOf(BaseObject* made) { return Connection::resolveBody(made); }

    Bytes written(const zvtest::ListedRecordObjects& objects)
    {
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        {
            // The writer has its own block, so it is synced and gone before the stream's bytes are
            // copied out below.
            kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
            manager().writeChunk(out, objects);
            out.sync();
        }
        return Bytes(stream.getData(), stream.getData() + stream.getSize());
    }
    bool readBack(const Bytes& bytes, const zvtest::ListedRecordObjects& objects, int32_t version)
    {
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        manager().readChunk(in, objects, version);
        // True only if nothing failed and nothing is left over, so a layout that reads too few
        // bytes is noticed as well as one that reads too many.
        return in.ok() && in.remaining() == 0;
    }
};

class Connections : public ConnectionsBase {
protected:
    Connections() : ConnectionsBase(kPresets) {}
};

class ConnectionsWithoutFile : public ConnectionsBase {
protected:
    ConnectionsWithoutFile() : ConnectionsBase("") {}
};

TEST(PhysicsConnectionPresets, ListsNamedNodesAndFindsNestedValues)
{
    const PhysicsConnectionPresets presets = presetsOf(kPresets);
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    presets.listPresets(key("Joint"), keys, names);
    // The category has three children, but the one without a name attribute is left out of the
    // list, which leaves two in document order.
    ASSERT_EQ(keys.getCount(), 2);
    EXPECT_EQ(keys[0], key("X_axis"));
    EXPECT_EQ(keys[1], key("Weld"));
    EXPECT_STREQ(names[1].getData(), "WELD");
    EXPECT_EQ(presets.firstCategory(), key("Joint"));
    EXPECT_EQ(presets.firstPreset(key("Slider")), key("Y_axis"));
    const kz::DBNode* hinge = presets.findPreset(key("Joint"), key("X_axis"));
    ASSERT_NE(hinge, nullptr);
    // Depth first: the first of the two nested values.
    EXPECT_FLOAT_EQ(PhysicsConnectionPresets::findValue(hinge->getFirstChild(), key("AngularLimitHigh_x")), 10.0f);
    // A missing value is reported by a sentinel, because 0 is a valid setting. For keys of
    // categories and presets, 0 itself means none.
    EXPECT_EQ(PhysicsConnectionPresets::findValue(hinge->getFirstChild(), key("Absent")),
              PhysicsConnectionPresets::kNotFound);
    // Unknown keys and missing collections find nothing.
    EXPECT_EQ(presets.firstPreset(key("Nothing")), 0u);
    const PhysicsConnectionPresets empty;
    EXPECT_EQ(empty.firstCategory(), 0u);
    EXPECT_EQ(empty.resolvePreset(key("Joint"), key("X_axis")), nullptr);
}

TEST_F(Connections, ANewConnectionTakesTheFirstPresetInDocumentOrder)
{
    Connection& made = connection(owner());
    EXPECT_EQ(made.getCategory(), key("Joint"));
    EXPECT_EQ(made.getPreset(), key("X_axis"));
    // The file gives angles in degrees and the connection holds radians, so 90 becomes 1.5708. The
    // upper limit appears as 10 and then 120. Applying a preset goes through both and ends at 120
    // degrees, whereas findValue() stops at the first.
    EXPECT_NEAR(made.getAngularLimitLower(0), 1.5707963f, 1e-6f);
    // A key given twice ends with the later value.
    EXPECT_NEAR(made.getAngularLimitUpper(0), 120.0f * 0.017453292f, 1e-5f);
    // Groups 1 and 2 are applied whatever the modification type.
    EXPECT_FLOAT_EQ(made.getAngularDamping(), 0.25f);
    EXPECT_FLOAT_EQ(made.getLinearSoftness(), 0.75f);
    EXPECT_TRUE(made.getMotorEnabled());
    EXPECT_FALSE(made.getDisableCollision());
    EXPECT_FALSE(made.getPivotLock());
    EXPECT_TRUE(made.isEnabled());
    // One constraint, the master, exists from the start, even without targets.
    EXPECT_EQ(made.getConstraintCount(), 1);

    // The preset's LinkedCollision is the opposite of the connection's flag: 0 in this preset
    // disables collision between the bodies, and 1 in the first preset leaves it enabled.
    made.setPreset(key("Weld"));
    EXPECT_TRUE(made.getDisableCollision());
    EXPECT_EQ(made.getPresetDisableCollision(), 1);
    // An unknown preset key becomes the category's first preset.
    made.setPreset(key("Gone"));
    EXPECT_EQ(made.getPreset(), key("X_axis"));
    EXPECT_FALSE(made.getDisableCollision());
    EXPECT_NEAR(made.getPresetAngularLimitLow(0), 1.5707963f, 1e-6f);
}

TEST_F(Connections, GroupPropertiesAreOfferedUpToTheModificationType)
{
    Connection& made = connection(owner());
    // The table is filled with 2 and the connection writes 1 for what it offers, so a 2 that is
    // still there afterwards means not offered. Each call starts with a fresh table, or entries of
    // an earlier type would linger.
    const auto offered = [&made](uint8_t type) {
        made.setModificationType(type);
        std::vector<int32_t> table(OBJECT_PROPERTY_ID_COUNT, 2);
        made.collectSupportedProperties(table.data());
        return table;
    };
    const std::vector<int32_t> simple = offered(0);
    EXPECT_EQ(simple[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_X], 1);
    EXPECT_EQ(simple[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_DISABLE_COLLISION], 1);
    EXPECT_EQ(simple[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH], 1);
    EXPECT_EQ(simple[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_DAMPING], 2);
    EXPECT_EQ(simple[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS], 2);
    // Type 1 adds the second group but not yet the third, to which the linear softness belongs.
    EXPECT_EQ(offered(1)[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS], 2);
    const std::vector<int32_t> user = offered(2);
    EXPECT_EQ(user[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS], 1);
    EXPECT_EQ(user[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_ENABLED], 1);
    EXPECT_EQ(user[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_REST_LENGTH], 2);
    // No pivots without targets.
    EXPECT_EQ(user[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT], 2);
}

TEST_F(ConnectionsWithoutFile, NothingIsFoundOrApplied)
{
    // With no preset to apply, the category and preset keys are 0 and the values given at
    // construction remain, among them an angular damping of 1 and a linear damping of 0.1.
    Connection& made = connection(owner());
    EXPECT_EQ(made.getCategory(), 0u);
    EXPECT_EQ(made.getPreset(), 0u);
    EXPECT_EQ(made.getPresetNode(), nullptr);
    EXPECT_EQ(made.getPresetValue("AngularDamping"), PhysicsConnectionPresets::kNotFound);
    // The construction's values stand.
    EXPECT_FLOAT_EQ(made.getAngularDamping(), 1.0f);
    EXPECT_FLOAT_EQ(made.getLinearDamping(), 0.1f);
    EXPECT_FLOAT_EQ(made.getAngularLimitLower(0), 0.0f);
    EXPECT_TRUE(made.getPivotLock());
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    manager().listCategories(keys, names);
    EXPECT_TRUE(keys.isEmpty());
}

TEST_F(Connections, LinearAxesAreStoredXThenZThenY)
{
    Connection& made = connection(owner());
    // Linear index 1 stands for z and index 2 for y. Reading goes through the same swap, so
    // getters and setters agree with each other and only the constraint's own vector shows it.
    // Angular indices are not swapped.
    made.setLinearLimitLower(1, 3.0f);
    EXPECT_FLOAT_EQ(made.master().getLinearLower().z, 3.0f);
    made.setLinearLimitLower(2, 4.0f);
    EXPECT_FLOAT_EQ(made.master().getLinearLower().y, 4.0f);
    EXPECT_FLOAT_EQ(made.getLinearLimitLower(1), 3.0f);
    made.setAngularLimitUpper(1, 0.5f);
    EXPECT_FLOAT_EQ(made.master().getAngularUpper().y, 0.5f);
}

TEST_F(Connections, StrengthStacksClonesOnTheSameBodiesAndKeepsTheMaster)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* b = box({2, 2, 0});
    Connection& made = connection(owner());
    made.setTarget(0, a, false);
    made.setTarget(1, b, false);
    // The count includes the master, so 3 means the master and two clones, each joined to the same
    // pair of bodies.
    made.setConstraintCount(3);
    ASSERT_EQ(made.getConstraintCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made.getConstraint(i)->getObject(0), bodyOf(a));
        EXPECT_EQ(made.getConstraint(i)->getObject(1), bodyOf(b));
    }
    // Every setter reaches every stacked constraint.
    made.setLinearDamping(0.3f);
    made.setAngularRestitution(0.2f);
    made.setLinearLimitUpper(0, 1.5f);
    made.setMotorMaxForce(7.0f);
    made.setDisableCollision(true);
    for (int32_t i = 0; i < 3; ++i) {
        // In these arrays the damping is at index 1 and the restitution at index 2, which is where
        // the values set above are looked for.
        float linear[4];
        float angular[4];
        made.getConstraint(i)->getLinearParameters(linear);
        made.getConstraint(i)->getAngularParameters(angular);
        EXPECT_FLOAT_EQ(linear[1], 0.3f);
        EXPECT_FLOAT_EQ(angular[2], 0.2f);
        EXPECT_FLOAT_EQ(made.getConstraint(i)->getLinearUpper().x, 1.5f);
        EXPECT_FLOAT_EQ(made.getConstraint(i)->getAngularMotorMaxForce(), 7.0f);
        EXPECT_TRUE(made.getConstraint(i)->getDisableCollisions());
    }
    // The address is kept to show that lowering the count drops clones and leaves the first
    // constraint in place. Asking for 0 still leaves one.
    kz::BulletGenericConstraint* master = &made.master();
    made.setConstraintCount(1);
    EXPECT_EQ(made.getConstraintCount(), 1);
    EXPECT_EQ(&made.master(), master);
    made.setConstraintCount(0);
    EXPECT_EQ(made.getConstraintCount(), 1);
    EXPECT_EQ(&made.master(), master);
}

TEST_F(Connections, TargetsJoinTheBodyOfAChildAndRemovingABodyClearsItsSide)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* b = box({2, 2, 0});
    // A mesh under the body stands for the body.
    auto* mesh = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    bodyOf(a)->addChild(mesh);
    // The body keeps the mesh alive after this, so the pointer can still be passed as a target.
    mesh->release();
    BaseObject* ownerObject = owner();
    Connection& made = connection(ownerObject);
    made.setTarget(0, mesh, false);
    made.setTarget(1, b, false);
    EXPECT_EQ(made.getConstraintTarget(0), bodyOf(a));
    EXPECT_EQ(made.getTargetIndexOf(b), 1);
    Manager::Connections found;
    // The manager can be asked from the body's side too. It finds the connection through the box
    // although the target was given as the mesh.
    EXPECT_TRUE(manager().collectConnections(a, found));
    EXPECT_EQ(found.getCount(), 1);

    remove(b);
    // Removing one box empties only the side that held it. The other side keeps its body and the
    // owner keeps its connection, ready for a new target.
    EXPECT_EQ(made.getConstraintTarget(1), nullptr);
    EXPECT_EQ(made.getConstraintTarget(0), bodyOf(a));
    EXPECT_EQ(manager().findConnection(ownerObject), &made);
}

TEST_F(Connections, ASecondAdditionOfAnOwnerReplacesItsConnection)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* ownerObject = owner();
    connection(ownerObject).setTarget(0, a, false);
    // Calls the manager directly for an object it already knows. The old connection must be taken
    // out of both the owner's and the body's bookkeeping, or a later lookup by body would lead to
    // it.
    PhysicsConnection* replacement = manager().onObjectAdded(ownerObject, nullptr);
    EXPECT_EQ(manager().findConnection(ownerObject), replacement);
    EXPECT_EQ(manager().getConnections().getCount(), 1);
    // The old connection left the body's entry.
    Manager::Connections found;
    EXPECT_FALSE(manager().collectConnections(a, found));
}

TEST_F(Connections, ACopyTakesTheSourcesPresetStrengthAndTargets)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* b = box({2, 2, 0});
    BaseObject* first = owner();
    Connection& source = connection(first);
    source.setPreset(key("Weld"));
    source.setTarget(0, a, false);
    source.setTarget(1, b, false);
    source.setConstraintCount(4);
    // Passing the first owner as the source makes the manager copy its connection. The copy has
    // constraints of its own but shares the two bodies with the source.
    BaseObject* copyOwner = owner(first);
    Connection& copy = connection(copyOwner);
    EXPECT_NE(&copy, &source);
    EXPECT_EQ(copy.getPreset(), key("Weld"));
    EXPECT_EQ(copy.getConstraintCount(), 4);
    EXPECT_EQ(copy.getConstraintTarget(0), bodyOf(a));
    EXPECT_EQ(copy.getConstraintTarget(1), bodyOf(b));
    EXPECT_TRUE(copy.getDisableCollision());
}

TEST(PhysicsConnectionPivots, ArcIndexCountsFifteenDegreeSteps)
{
    const float degree = 0.017453292f;
    struct Case {
        float lower, upper;
        int32_t index;
    };
    // The span is divided by 15 and rounded to the nearest step: 5 degrees give 0, 90 give 6, and
    // 100 give 6.67 and so 7. At 400 degrees the result is capped at 24, a full circle. A lower
    // limit above the upper one means a free axis and has an index of its own.
    const Case cases[] = {{0, 5 * degree, 0}, {-45 * degree, 45 * degree, 6}, {0, 100 * degree, 7},
                          {1.0f, 0.5f, PhysicsConnection::kFreeArc}, {0, 400 * degree, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsConnection::arcIndex(c.lower, c.upper), c.index) << c.upper;
}

TEST_F(Connections, ATrackWithoutConnectionsOrUnsavedOwnersWritesNothing)
{
    zvtest::ListedRecordObjects objects;
    EXPECT_TRUE(written(objects).empty());
    BaseObject* ownerObject = owner();
    // A connection exists now, but its owner is not among the objects being saved, so the chunk
    // stays empty and has no header either.
    EXPECT_TRUE(written(objects).empty());
    objects.objects.push_back(ownerObject);
    EXPECT_FALSE(written(objects).empty());
}

TEST_F(Connections, AVersion13RecordRoundTripsItsParameters)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* b = box({2, 2, 0});
    BaseObject* ownerObject = owner();
    Connection& made = connection(ownerObject);
    made.setTarget(0, a, false);
    made.setTarget(1, b, false);
    made.setPreset(key("Weld"));
    made.setModificationType(2);
    // The values set from here on differ from those of the preset and the construction where they
    // are checked later, so a field that was skipped in reading would show.
    made.setLinearLimitLower(1, -1.0f);
    made.setLinearLimitUpper(1, 2.0f);
    made.setAngularLimitLower(2, -0.5f);
    made.setLinearSoftness(0.3f);
    made.setLinearStiffness(0.4f);
    made.setLinearDamping(0.6f);
    made.setLinearRestitution(0.7f);
    made.setAngularSoftness(0.05f);
    made.setAngularStiffness(0.9f);
    made.setAngularDamping(0.8f);
    made.setAngularRestitution(0.2f);
    made.setMotorEnabled(true);
    made.setMotorMaxForce(3.0f);
    made.setMotorTargetVelocity(1.5f);
    made.setLinearMotorEnabled(true);
    made.setLinearMotorMaxForce(5.0f);
    made.setLinearMotorTargetVelocity(-2.0f);
    made.setSpringEnabled(true);
    made.setConstraintCount(5);
    made.setEnabled(false);
    zvtest::ListedRecordObjects objects;
    // The two boxes are listed along with the owner, since targets are stored as references to
    // listed objects and could not be found again otherwise.
    objects.objects = {ownerObject, a, b};
    const Bytes first = written(objects);
    ASSERT_FALSE(first.empty());

    // A fresh connection of the owner reads the record back.
    manager().onObjectAdded(ownerObject, nullptr);
    ASSERT_TRUE(readBack(first, objects, 13));
    // Looked up again, because the reference from before the second addition belongs to the
    // connection that was replaced.
    Connection& read = connection(ownerObject);
    EXPECT_EQ(read.getPreset(), key("Weld"));
    EXPECT_EQ(read.getModificationType(), 2);
    EXPECT_FALSE(read.isEnabled());
    EXPECT_EQ(read.getConstraintCount(), 5);
    EXPECT_FLOAT_EQ(read.getLinearLimitLower(1), -1.0f);
    EXPECT_FLOAT_EQ(read.getLinearLimitUpper(1), 2.0f);
    EXPECT_FLOAT_EQ(read.getAngularLimitLower(2), -0.5f);
    EXPECT_FLOAT_EQ(read.getLinearRestitution(), 0.7f);
    EXPECT_FLOAT_EQ(read.getAngularStiffness(), 0.9f);
    EXPECT_FLOAT_EQ(read.getLinearMotorTargetVelocity(), -2.0f);
    EXPECT_TRUE(read.getSpringEnabled());
    EXPECT_EQ(read.getConstraintTarget(0), bodyOf(a));
    EXPECT_EQ(read.getConstraintTarget(1), bodyOf(b));
    // A second write must give the same bytes, which also covers the parameters that are not
    // compared one by one.
    EXPECT_EQ(written(objects), first);
}

// Records of chunk_fixtures.py: both targets missing, so each pivot block is its mode byte.
TEST_F(Connections, EveryVersionReadsItsLayout)
{
    BaseObject* ownerObject = owner();
    zvtest::ListedRecordObjects objects;
    objects.objects = {ownerObject};
    for (int32_t version = 0; version <= 13; ++version) {
        // Each version starts with a new connection, so a value that the version does not store
        // shows its default and not what the previous version read.
        manager().onObjectAdded(ownerObject, nullptr);
        EXPECT_TRUE(readBack(triggertest::fixture("phy_v" + std::to_string(version)), objects, version)) << version;
        const Connection& read = connection(ownerObject);
        EXPECT_EQ(read.getConstraintCount(), 1) << version;
        EXPECT_EQ(read.getPivotObject(0), nullptr);
        EXPECT_FLOAT_EQ(read.getLinearLimitLower(0), -1.0f) << version;
        EXPECT_FLOAT_EQ(read.getAngularLimitUpper(0), 0.5f) << version;
        // Versions 4 to 12 do not carry the linear damping: the new connection's value stays.
        EXPECT_FLOAT_EQ(read.getLinearDamping(), version >= 4 && version <= 12 ? 0.1f : 0.5f) << version;
    }
    manager().onObjectAdded(ownerObject, nullptr);
    // Two records with the same strength are read as different versions: version 11 ends with the
    // single master, and version 12 with five constraints.
    EXPECT_TRUE(readBack(triggertest::fixture("phy_v11_strength5"), objects, 11));
    EXPECT_EQ(connection(ownerObject).getConstraintCount(), 1);
    EXPECT_TRUE(readBack(triggertest::fixture("phy_v12_strength5"), objects, 12));
    EXPECT_EQ(connection(ownerObject).getConstraintCount(), 5);
    // A strength of 0 keeps the master.
    Bytes none = triggertest::fixture("phy_v13");
    // The strength is the last byte of the record.
    none.back() = 0;
    EXPECT_TRUE(readBack(none, objects, 13));
    EXPECT_EQ(connection(ownerObject).getConstraintCount(), 1);
    // Versions 0 to 2 named the axis presets differently: the preset key sits after the two
    // targets, the two mode bytes and the category key.
    Bytes renamed = triggertest::fixture("phy_v1");
    const uint32_t zAxis = key("Z_axis");
    // The key starts at byte 10, after two targets of 2 bytes, two mode bytes and the 4-byte
    // category key. It is stored with the highest byte first, so the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i)
        renamed[10 + static_cast<size_t>(i)] = static_cast<uint8_t>(zAxis >> (24 - 8 * i));
    EXPECT_TRUE(readBack(renamed, objects, 1));
    EXPECT_EQ(connection(ownerObject).getPreset(), key("X_axis"));
    // A record cut short is noticed.
    Bytes cut = triggertest::fixture("phy_v13");
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(readBack(cut, objects, 13));
}

// Versions 0 to 2 index the file's objects without references; an index past the table leaves
// the side empty.
TEST_F(Connections, AnOldIndexPastTheTableLeavesTheSideEmpty)
{
    BaseObject* a = box({0, 2, 0});
    BaseObject* ownerObject = owner();
    zvtest::ListedRecordObjects objects;
    objects.objects = {ownerObject, a};
    Bytes record = triggertest::fixture("phy_v2");
    // The two targets are 16-bit indices with the high byte first, so these four bytes say 1 and
    // 40. Index 1 is the box, and 40 is far past the table of two objects.
    record[0] = 0;
    record[1] = 1;
    record[2] = 0;
    record[3] = 40;
    EXPECT_TRUE(readBack(record, objects, 2));
    EXPECT_EQ(connection(ownerObject).getConstraintTarget(0), bodyOf(a));
    EXPECT_EQ(connection(ownerObject).getConstraintTarget(1), nullptr);
}

// The joints in a stepped world: a door hung on a static post by a hinge preset (free about y
// within 45 degrees either way) is pushed round and must stay within its limits; a box hanging
// under a static beam by a weld of strength 5 must stay where it hangs.
class JointsInTheWorld : public Connections {
protected:
    JointsInTheWorld() { m_physics.world()->setGravity(btVector3(0, -10, 0)); }

    // Both bodies must already be in the world where they are to be joined, since the joint is set
    // up from where they stand when the targets are given.
    Connection& join(BaseObject* a, BaseObject* b)
    {
        Connection& made = connection(owner());
        made.setTarget(0, a, true);
        made.setTarget(1, b, true);
        return made;
    }
    static btGeneric6DofConstraint* joint(const Connection& made)
    {
        // Gives null if the library constraint is missing or of another kind, so callers check it
        // before reading angles.
        return dynamic_cast<btGeneric6DofConstraint*>(made.master().getLibraryConstraint());
    }
};

TEST_F(JointsInTheWorld, AHingeKeepsAPushedDoorWithinItsLimits)
{
    BaseObject* post = box({0, 2, 0}, false);
    BaseObject* door = box({1.5f, 2, 0});
    Connection& hinge = join(post, door);
    // Choosing a category also selects its first preset, so no setPreset() is needed here.
    hinge.setCategory(key("Door"));
    ASSERT_EQ(hinge.getPreset(), key("Hinge_y"));
    btGeneric6DofConstraint* library = joint(hinge);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(hinge.master().isInLibraryWorld());
    // Pushed hard for a sixth of a second, then left to swing for the rest of the ten seconds.
    float widest = 0.0f;
    for (int step = 0; step < 600; ++step) {
        // The velocity is set again in each of the first ten steps, so the door is driven against
        // its limit and not just nudged once.
        if (step < 10)
            bodyOf(door)->setAngularVelocity(kz::Vector3<float>(0, 6, 0));
        m_physics.step(1);
        // The library keeps the joint angles from its last calculation. Without this call
        // getAngle() would not reflect the step just made.
        library->calculateTransforms();
        widest = std::max(widest, std::fabs(library->getAngle(1)));
    }
    // The lower bound shows that the door really swung, as a joint that was locked solid would
    // also stay within the limit. The upper bound is 45 degrees, or 0.785 radians, plus 0.1 for
    // the solver's give.
    EXPECT_GT(widest, 0.6f);
    EXPECT_LT(widest, 45.0f * 0.017453292f + 0.1f);
    // The door stays on its hinge, halfway between the two centres as they were joined.
    const btVector3 at = bodyOf(door)->getRigidBody()->getWorldTransform().getOrigin();
    // The hinge point is (0.75, 2, 0), midway between x = 0 and x = 1.5, so the door's centre must
    // stay 0.75 from it at whatever angle it has reached.
    EXPECT_NEAR((at - btVector3(0.75f, 2, 0)).length(), 0.75f, 0.1f);
}

TEST_F(JointsInTheWorld, AWeldOfStrengthFiveHoldsAHangingBox)
{
    BaseObject* beam = box({0, 5, 0}, false);
    BaseObject* hanging = box({0, 3.9f, 0});
    Connection& weld = join(beam, hanging);
    weld.setPreset(key("Weld"));
    weld.setConstraintCount(5);
    // Raising the count after the targets are set must put each clone into the world as well as
    // the master, or the extra strength would have no effect.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(weld.getConstraint(i)->isInLibraryWorld()) << i;
    m_physics.step(600);
    const btVector3 at = bodyOf(hanging)->getRigidBody()->getWorldTransform().getOrigin();
    EXPECT_NEAR(at.y(), 3.9f, 0.1f);
    EXPECT_NEAR(at.x(), 0.0f, 0.1f);
}

// A library that makes the pivot objects and their icons.
class ConnectionsWithPivots : public Connections {
protected:
    // The track lives in a base class and would outlast m_markers. Resetting it here removes the
    // pivots while the library they were made from still exists.
    ~ConnectionsWithPivots() override { m_track.reset(); }

    // Two boxes joined with the first preset (angular x from 90 to 120 degrees, the rest locked).
    Connection& joined()
    {
        // The boxes stand 2 apart along x, which puts their midpoint at x = 1, the number that the
        // pivot checks rely on.
        m_a = box({0, 2, 0});
        m_b = box({2, 2, 0});
        Connection& made = connection(owner());
        made.setTarget(0, m_a, true);
        made.setTarget(1, m_b, true);
        return made;
    }
    // The icons under a pivot: every child but the part the library made it of.
    static int32_t icons(const Connection& made, int32_t side)
    {
        const BaseObject* pivot = made.getPivotObject(side);
        // Counts the children at both levels and takes off the two parts that belong to the pivot
        // itself, so a bare pivot gives 0. A missing pivot gives -1 and cannot be mistaken for one
        // without icons.
        return pivot != nullptr ? pivot->getFirstChild()->getChildrenCount() + pivot->getChildrenCount() - 2 : -1;
    }

    zvtest::PivotMarkerLibrary m_markers;
    BaseObject* m_a = nullptr;
    BaseObject* m_b = nullptr;
};

TEST_F(ConnectionsWithPivots, PivotsExistWhileBothTargetsDoAndCarryTheirLimitIcons)
{
    Connection& made = joined();
    ASSERT_NE(made.getPivotObject(0), nullptr);
    ASSERT_NE(made.getPivotObject(1), nullptr);
    EXPECT_TRUE(manager().isPivot(made.getPivotObject(0)));
    EXPECT_EQ(manager().findConnectionByPivot(made.getPivotObject(1)), &made);
    // Mode 0: both at the midpoint of the targets.
    EXPECT_NEAR(made.getPivotPosition(0).x, 1.0f, 1e-4f);
    // One arc (x spans 30 degrees); the linear axes are locked, so no bar has a length.
    EXPECT_EQ(icons(made, 0), 1);
    // Three free angular axes: no arc; three free linear axes: no bar.
    for (int32_t axis = 0; axis < 3; ++axis) {
        // A lower limit above the upper one frees the axis. Each change rebuilds the icons, so the
        // arc that was there for x disappears as well.
        made.setAngularLimitLower(axis, 1.0f);
        made.setAngularLimitUpper(axis, -1.0f);
    }
    EXPECT_EQ(icons(made, 0), 0);
    // The x axis now runs from 0 to 2, so exactly one bar has a length to show.
    made.setLinearLimitUpper(0, 2.0f);
    EXPECT_EQ(icons(made, 0), 1);
    for (int32_t axis = 0; axis < 3; ++axis) {
        made.setLinearLimitLower(axis, 1.0f);
        made.setLinearLimitUpper(axis, -1.0f);
    }
    EXPECT_EQ(icons(made, 0), 0);

    // Kept as a bare address to ask the manager about after the removal. It must not be followed
    // then, as the pivot is gone.
    BaseObject* pivot = made.getPivotObject(0);
    remove(m_b);
    EXPECT_EQ(made.getPivotObject(0), nullptr);
    EXPECT_EQ(made.getPivotObject(1), nullptr);
    EXPECT_FALSE(manager().isPivot(pivot));
    EXPECT_EQ(made.getPivotMode(0), 0);
}

// The editor's lines of a connection go to the track renderer's batch 11, width 0.09: owner to
// each target and pivot to pivot in cyan, each pivot to its target in magenta; none while the track
// has no renderer.
TEST_F(ConnectionsWithPivots, TheEditorLinesGoToThePhysicsLinkBatch)
{
    Connection& made = joined();
    TrackRenderer renderer(*m_track);
    manager().drawDebugLines();
    EXPECT_EQ(renderer.getLineBatch(11).getCount(), 0);

    TrackTestAccess::setRenderer(*m_track, &renderer);
    manager().drawDebugLines();
    // The renderer is detached before the checks, because a failing ASSERT leaves the function at
    // once and the track would be left with a pointer to a destroyed local.
    TrackTestAccess::setRenderer(*m_track, nullptr);
    // The translation is in the fourth row of the matrix, and the lines are compared with this and
    // not with the stored position.
    const auto translation = [](const BaseObject* object) {
        const kz::Matrix<float>& m = object->getTransformMatrix();
        return kz::Vector3<float>(m.m[3][0], m.m[3][1], m.m[3][2]);
    };
    const LineRecordArray& lines = renderer.getLineBatch(11);
    // Two lines from the owner to its targets, one between the pivots and two from the pivots to
    // their targets: three in cyan and two in magenta.
    ASSERT_EQ(lines.getCount(), 5);
    using Rgba = std::array<float, 4>;
    const Rgba cyan{0, 1, 1, 1};
    const Rgba magenta{1, 0, 1, 1};
    int cyanLines = 0;
    int magentaLines = 0;
    for (int32_t i = 0; i < lines.getCount(); ++i) {
        const LineRecord& line = lines[i];
        EXPECT_FLOAT_EQ(line.width, 0.09f);
        const Rgba colour{line.colour[0], line.colour[1], line.colour[2], line.colour[3]};
        if (colour == cyan) {
            ++cyanLines;
        } else if (colour == magenta) {
            ++magentaLines;
            const kz::Vector3<float> from(line.a[0], line.a[1], line.a[2]);
            // The start may be either pivot, so the order in which the lines were added does not
            // matter, but their direction does.
            EXPECT_TRUE(from == translation(made.getPivotObject(0)) || from == translation(made.getPivotObject(1)))
                << "a magenta line starts at a pivot";
        } else {
            ADD_FAILURE() << "line " << i << " is neither cyan nor magenta";
        }
    }
    EXPECT_EQ(cyanLines, 3);
    EXPECT_EQ(magentaLines, 2);
    for (int32_t batch = 0; batch < TrackRenderer::kLineBatchCount; ++batch) {
        if (batch != 11) {
            EXPECT_EQ(renderer.getLineBatch(batch).getCount(), 0) << batch;
        }
    }
}

// The sheet's pivot selector: per selected connection its pivot 0 and then its pivot 1, in
// member order; members without a connection add nothing.
TEST_F(ConnectionsWithPivots, SelectingPivotsTakesBothOfEachConnectionInMemberOrder)
{
    Connection& first = joined();
    Connection& second = connection(owner());
    second.setTarget(0, box({4, 2, 0}), true);
    second.setTarget(1, box({6, 2, 0}), true);
    ASSERT_NE(second.getPivotObject(1), nullptr);
    zvtest::StartedGame game(*m_track);
    ObjectGroup group;
    // The second connection is added first and a plain box sits between the two owners, so the
    // result shows the order of the group and not the order of creation, and that the box is
    // passed over.
    group.addObject(second.getOwnerObject());
    group.addObject(m_a);
    group.addObject(first.getOwnerObject());
    SelectRelatedRows::selectConnectionPivots(group, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT, 0);
    // The selection is replaced and not extended: the three members are gone and two pivots for
    // each of the two connections remain.
    ASSERT_EQ(group.getCount(), 4);
    EXPECT_EQ(group.getMember(0), second.getPivotObject(0));
    EXPECT_EQ(group.getMember(1), second.getPivotObject(1));
    EXPECT_EQ(group.getMember(2), first.getPivotObject(0));
    EXPECT_EQ(group.getMember(3), first.getPivotObject(1));
}

TEST_F(ConnectionsWithPivots, PivotModesLockAndHandMoves)
{
    Connection& made = joined();
    // The first preset leaves the lock off. With it on, the pivots could not be placed apart as
    // the steps below need.
    ASSERT_FALSE(made.getPivotLock());
    BaseObject* first = made.getPivotObject(0);
    BaseObject* second = made.getPivotObject(1);
    // Sets the transform without notifyObjectMoved(), so placing a pivot this way does not count
    // as a move by hand and leaves its mode alone.
    const auto put = [this](BaseObject* pivot, float x) {
        m_track->applyObjectTransform(pivot, kz::Vector3<float>(x, 2, 0), pivot->getRotation(), pivot->getScale());
    };
    // Mode 5 takes the nearest: target 1 for a pivot beside it...
    put(second, 1.9f);
    // Mode 5 is a request and is not stored. At x = 1.9 the pivot is 0.1 from target 1, 0.9 from
    // the other pivot and 1.9 from target 0, so mode 2 is kept.
    made.setPivotMode(second, 5);
    EXPECT_EQ(made.getPivotMode(1), 2);
    // ... and the other pivot for one nearer to it than to either target.
    put(first, 1.8f);
    // At x = 1.8 the other pivot is 0.1 away and target 1 is 0.2 away, so the result is mode 3.
    made.setPivotMode(first, 5);
    EXPECT_EQ(made.getPivotMode(0), 3);
    // A pivot moved by hand is placed freely from then on.
    m_track->notifyObjectMoved(second, true, false);
    EXPECT_EQ(made.getPivotMode(1), 4);
    EXPECT_NEAR(made.getPivotPosition(1).x, 1.9f, 1e-4f);
    // The lock puts pivot 1 on pivot 0 and gives side 1 side 0's mode.
    made.setPivotLock(true);
    EXPECT_NEAR(second->getPosition().x, first->getPosition().x, 1e-4f);
    // While the lock is on, a mode given to pivot 0 is passed on to side 1 as well.
    made.setPivotMode(first, 1);
    EXPECT_EQ(made.getPivotMode(1), 1);
}

TEST_F(ConnectionsWithPivots, MovingOneBodyRecomputesTheFrames)
{
    Connection& made = joined();
    // Copied by value, since the constraint's own frame is about to change and a pointer to it
    // would only show the new one.
    const kz::Vector3<float> frame = *made.master().getPivot(1);
    m_track->applyObjectTransform(m_b, kz::Vector3<float>(4, 0, 0), m_b->getRotation(), m_b->getScale());
    // Setting the transform is followed by the notification, which tells the connection that a
    // body has moved. The midpoint of the bodies goes from x = 1 to x = 2, hence the bound of 1.5
    // below.
    m_track->notifyObjectMoved(m_b, true, false);
    // The frames follow the pivots, which stay between the bodies.
    EXPECT_NE(made.master().getPivot(1)->x, frame.x);
    EXPECT_GT(made.getPivotPosition(0).x, 1.5f);
}

} // namespace physics_connections_test
