/*
 * Checks how a track's physics activation object follows a bike, a game character or a custom
 * object, how its record is saved and read across versions, and when it draws its editor link. The
 * fixture builds a small object library, then a track, and the tests work through the activation
 * object that the track hands out. The follow tests share an order of calls: reset to defaults,
 * choose the reference, place the activation object, capture the offset, move the reference,
 * update, compare. The capture has to come after the placing, because it measures the offset
 * between the two positions as they are at that moment.
 */
#include "Source/gameplay/managers/tPhysicsActivationObject.h"

#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tObjectReferenceCodec.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace physics_activation_test {

using kz::BaseObject;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// The library entry and createObject() in place() must use the same id, and it has to differ from
// the two activation type ids or the entries would collide.
constexpr uint32_t kPlain = 0x100;
constexpr float kHalfPi = 1.5707964f;

// The id is written as "0x" and eight hex digits, so 0x100 becomes 0x00000100. With the terminator
// that takes 11 characters, which the 16-byte buffer holds.
std::string entry(const char* name, uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", id);
    return "<object name=\"" + std::string(name) + "\" filename=\"scenes/plain.scn\" ID=\"" + text +
           "\"><definition><object/></definition></object>";
}

// Builds the collection text that SetUp() reads. The two activation types come and go together,
// and each entry names the same scene file, so a single file on disk serves the whole library.
std::string library(bool withActivationTypes)
{
    std::string objects = entry("Plain", kPlain);
    if (withActivationTypes)
        objects += entry("Activation", librarytypes::kPhysicsActivation) + entry("Volume", librarytypes::kAreaClear);
    return "<collection><categories><category name=\"Root\"><category name=\"Objects\"><objects>" + objects +
           "</objects></category></category></categories></collection>";
}

// References as indices into a list of objects, -1 for none; remembers whether reads skipped.
class IndexReferences : public IObjectReferenceCodec {
public:
    // An object's index in this list is its written code, so a record reads back to the same
    // object only while the list keeps its order between record() and load().
    std::vector<BaseObject*> objects;
    // Gets one entry per readReference() call, so an empty list shows that a load read no
    // reference at all.
    std::vector<bool> skips;

    void writeReference(kz::ByteWriter& out, BaseObject* object) override
    {
        // A null or unlisted object keeps this code. The loop does not stop at a match, so an
        // object listed twice is written with its last index.
        int16_t code = kNoObject;
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == object)
                code = static_cast<int16_t>(i);
        out.i16(code);
    }
    BaseObject* readReference(kz::ByteReader& in, bool skip) override
    {
        // The two bytes are taken before the skip flag is looked at. Returning earlier would leave
        // them in the reader and shift each field after the reference.
        const int16_t code = in.i16();
        skips.push_back(skip);
        if (skip || code < 0 || static_cast<size_t>(code) >= objects.size())
            return nullptr;
        return objects[static_cast<size_t>(code)];
    }
};

// Compares component by component, so the tolerance bounds each axis and not the distance between
// the points.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// An object without a scene group answers false, the same as a visible one.
bool hidden(Track& track, BaseObject* object)
{
    kz::OctreeItem* group = track.sceneGroupOf(object);
    return group != nullptr && (group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0;
}

// A track beside a small library with the two activation types and a plain object type.
class PhysicsActivation : public zvtest::ObjectLibraryFixture {
protected:
    PhysicsActivation() : ObjectLibraryFixture("activation") {}

    void SetUp() override
    {
        // The kinds and keys are registered first, then the base fixture is set up, and the scene
        // file and the library follow, all before a test can ask the track for an object of that
        // library.
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        ObjectLibraryFixture::SetUp();
        writeSceneFile("scenes/plain.scn", new kz::graphics::engine::DummyObject());
        // withActivationTypes() is asked here and not in the constructor because a virtual call
        // during construction would reach the base version, and a derived fixture could not leave
        // the types out.
        readLibrary(library(withActivationTypes()));
        m_track = std::make_unique<Track>();
        // Borrowed from the track, so the pointer is good only until m_track is reset.
        m_activation = m_track->getPhysicsActivation();
    }
    void TearDown() override
    {
        // remove() takes the object out of m_placed, which is what ends this loop. It runs while
        // the track still exists, since the removal goes through the track.
        while (!m_placed.empty())
            remove(m_placed.back());
        m_track.reset();
        ObjectLibraryFixture::TearDown();
    }
    // Derived fixtures override this to choose the library that SetUp() reads.
    virtual bool withActivationTypes() const { return true; }

    // A plain object of the track, placed.
    BaseObject* place(const Vec3& position, const Quat& rotation = Quat())
    {
        BaseObject* object = m_track->createObject(kPlain, 1, false);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return a pointer.
        EXPECT_NE(object, nullptr);
        m_track->activateObject(object, Track::KindUnfiled, false, true);
        m_track->applyObjectTransform(object, position, rotation, Vec3(1, 1, 1));
        m_placed.push_back(object);
        return object;
    }
    void remove(BaseObject* object)
    {
        // The list forgets the object before the track removes it, so TearDown() does not remove
        // it a second time. An object that is not in the list passes through unharmed by the
        // erase.
        std::erase(m_placed, object);
        if (m_track != nullptr)
            m_track->removeObject(object, true, true);
    }
    void moveActivationTo(const Vec3& position)
    {
        // Needs an existing activation object, so resetToDefaults() must have run with a library
        // that has the types. Rotation and scale are passed back as they were, and only the
        // position changes.
        BaseObject* object = m_activation->getObject();
        m_track->applyObjectTransform(object, position, object->getRotation(), object->getScale());
    }
    // A driving line along +x from (-1000, 0), bending at (1000, 0) and then along +z to (1000, 3000).
    void layCornerLine()
    {
        m_track->getDrivingLines().setLineCount(1);
        zvtest::addLinePoints(m_track->getDrivingLines(), {Vec2(-1000, 0), Vec2(0, 0), Vec2(1000, 0), Vec2(1000, 1000),
                                                            Vec2(1000, 2000), Vec2(1000, 3000)});
        // The update comes after the points are added, so that the lines are worked out from the
        // full set of six.
        m_track->getDrivingLines().update();
    }
    // A local bike of the track without a model: it answers its stored body and head transforms.
    Bike& addBike(const Vec3& body, const Quat& rotation, const Vec3& head, const Vec2& heading)
    {
        auto* bike = new Bike(*m_track, 0);
        // The pose is set before the track gets the bike, so the track does not see it without
        // one. The returned reference lets a test move the bike later.
        moveBike(*bike, body, rotation, head, heading);
        TrackTestAccess::addLocalBike(*m_track, bike);
        return *bike;
    }
    // The driving heading is stored apart from the body's rotation, so a caller who turns the bike
    // has to pass both. Changing one leaves the other as given.
    static void moveBike(Bike& bike, const Vec3& body, const Quat& rotation, const Vec3& head, const Vec2& heading)
    {
        BikeTestAccess::setFallbackTransforms(bike, body, rotation, head);
        BikeTestAccess::setLineDir(bike, heading);
    }
    std::string record()
    {
        std::vector<unsigned char> bytes(256);
        kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
        m_activation->save(out, m_references);
        EXPECT_TRUE(out.ok());
        // The string is built with an explicit length, so zero bytes inside the record survive and
        // size() is the exact length of the record. The buffer of 256 bytes leaves ample room for
        // the 65 that the tests expect.
        return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(out.position()));
    }
    // Gives back the loader's own result. The bytes still unread go to left, where 0 shows that
    // the load took exactly the record, which matters for skipped loads as much as for applied
    // ones.
    int32_t load(const std::string& bytes, int32_t version, bool skip, int* left = nullptr)
    {
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
        const int32_t result = m_activation->load(in, m_references, version, skip);
        if (left != nullptr)
            *left = in.remaining();
        return result;
    }

    std::unique_ptr<Track> m_track;
    PhysicsActivationObject* m_activation = nullptr;
    std::vector<BaseObject*> m_placed;
    IndexReferences m_references;
    // Declared last, so member order alone would destroy the services before the track. TearDown()
    // resets the track explicitly, which ends it while they still exist.
    physicstest::PhysicsServices m_physics;
};

TEST_F(PhysicsActivation, DefaultsPlaceBothObjectsAndHideTheVolume)
{
    // Nothing is created with the track itself; the two objects appear at the first reset.
    EXPECT_EQ(m_activation->getObject(), nullptr);
    m_activation->resetToDefaults();
    ASSERT_NE(m_activation->getObject(), nullptr);
    ASSERT_NE(m_activation->getVolumeObject(), nullptr);
    // The default offset and the default position are separate values: the offset is 1.5 along x
    // while the object itself stands at x = 1. The reset does not derive one from the other.
    EXPECT_EQ(m_activation->getOffset(), Vec3(1.5f, 0, 0));
    EXPECT_EQ(m_activation->getReferenceHeading(), Vec2(1, 0));
    EXPECT_EQ(m_activation->getReferenceRotation(), Quat());
    EXPECT_EQ(m_activation->getObject()->getPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(m_activation->getVolumeObject()->getPosition(), Vec3(1, 0, 0));
    // The volume's size is kept as the scale of its object, the same on each axis, which is why
    // getVolumeSize() answers 20 for a scale of (20, 20, 20).
    EXPECT_EQ(m_activation->getVolumeObject()->getScale(), Vec3(20, 20, 20));
    EXPECT_EQ(m_activation->getVolumeSize(), 20.0f);
    EXPECT_FALSE(hidden(*m_track, m_activation->getObject()));
    EXPECT_TRUE(hidden(*m_track, m_activation->getVolumeObject()));

    m_activation->setVolumeSize(35.0f);
    EXPECT_EQ(m_activation->getVolumeSize(), 35.0f);
    // A second reset keeps the objects it made.
    BaseObject* object = m_activation->getObject();
    m_activation->resetToDefaults();
    EXPECT_EQ(m_activation->getObject(), object);
    EXPECT_EQ(m_activation->getVolumeSize(), 20.0f);
    // Outside the editor both objects stay hidden in every display mode.
    m_activation->setDisplayMode(2);
    EXPECT_TRUE(hidden(*m_track, m_activation->getObject()));
    EXPECT_TRUE(hidden(*m_track, m_activation->getVolumeObject()));
}

TEST_F(PhysicsActivation, BehavioursMoveTheObjectAfterACustomReference)
{
    layCornerLine();
    // The reference turns by 90 degrees about the vertical, and so does the line under it.
    const Vec3 start(-300, 0, 0);
    const Vec3 end(1000, 5, 1500);
    const Quat turned(Vec3(0, 1, 0), kHalfPi);
    const Vec3 offset(2, 1, -3);
    struct Case {
        int32_t behaviour;
        Vec3 expected;
    };
    // With the offset (2, 1, -3), turning by the line gives (3, 1, 2) and so (1003, 6, 1502),
    // keeping it gives (1002, 6, 1497), and static stays at (-298, 1, -3). The value 7 is no known
    // behaviour and puts the object on the reference itself.
    const Case cases[] = {
        // The offset turned by the line's change of heading, its height unchanged.
        {PhysicsActivationObject::BehaviourDrivingLine, end + Vec3(-offset.z, offset.y, offset.x)},
        {PhysicsActivationObject::BehaviourGlueToTarget, Vec3()}, // where a point glued to it goes
        {PhysicsActivationObject::BehaviourKeepPosition, end + offset},
        {PhysicsActivationObject::BehaviourStatic, start + offset},
        {7, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        m_activation->resetToDefaults();
        BaseObject* target = place(start);
        // A child with the offset as its local position is carried along by the target's turn and
        // move, so it works out the glued result independently of the code under test.
        auto* glued = new kz::graphics::engine::DummyObject();
        glued->setPosition(offset);
        target->addChild(glued);
        // Drops the local reference only. The target keeps the child alive, so the pointer stays
        // usable until the target is removed at the end of the pass.
        glued->release();
        m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
        m_activation->setCustomObject(target);
        m_activation->setPositionBehaviour(c.behaviour);
        moveActivationTo(start + offset);
        // The target is not turned yet, so the captured offset is the plain difference of the two
        // positions.
        m_activation->captureOffset();
        EXPECT_EQ(m_activation->getOffset(), offset);

        m_track->applyObjectTransform(target, end, turned, Vec3(1, 1, 1));
        m_activation->updatePosition(false);
        // The child's position is read after the target has moved and before remove() takes the
        // target away.
        const Vec3 expected =
            c.behaviour == PhysicsActivationObject::BehaviourGlueToTarget ? glued->getTransformedPosition() : c.expected;
        expectNear(m_activation->getPosition(), expected, 0.05f);
        remove(target);
    }
}

TEST_F(PhysicsActivation, RightAfterACaptureTheReferenceGivesTheCurrentPosition)
{
    layCornerLine();
    m_activation->resetToDefaults();
    // A reference already turned at the capture, on the line's bend.
    BaseObject* target = place(Vec3(990, 2, 30), Quat(Vec3(0, 1, 0), 0.5f));
    m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
    m_activation->setCustomObject(target);
    moveActivationTo(Vec3(994, 7, 20));
    // The passes share one activation object and start from the position the last one left, so an
    // error in one behaviour would carry on into the next. The world difference to the reference
    // is (4, 5, -10) throughout.
    for (int32_t behaviour : {0, 1, 2}) {
        SCOPED_TRACE(behaviour);
        m_activation->setPositionBehaviour(behaviour);
        m_activation->captureOffset();
        m_activation->updatePosition(false);
        expectNear(m_activation->getPosition(), Vec3(994, 7, 20));
    }
}

TEST_F(PhysicsActivation, WithoutAReferenceNothingMovesButTheObjectIsRefreshed)
{
    m_activation->resetToDefaults();
    // Custom mode with no custom object, no game character and no bike leaves the update without a
    // reference, so even a behaviour that would follow one has nothing to follow.
    m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
    m_activation->setPositionBehaviour(PhysicsActivationObject::BehaviourKeepPosition);
    // Set without a transform update: only the refresh brings the world position along.
    m_activation->getObject()->setPosition(Vec3(4, 5, 6));
    m_activation->updatePosition(false);
    EXPECT_EQ(m_activation->getPosition(), Vec3(4, 5, 6));
    expectNear(m_activation->getObject()->getTransformedPosition(), Vec3(4, 5, 6));
}

TEST_F(PhysicsActivation, RemovedObjectsAreLetGo)
{
    m_activation->resetToDefaults();
    BaseObject* character = place(Vec3(10, 0, 0));
    BaseObject* custom = place(Vec3(-5, 0, 0));
    // Type 2 is the character type that goes with an object. It stays in the background while the
    // custom object exists and takes over once that is gone.
    m_track->setGameCharacterType(2);
    m_track->setGameCharacterObject(character);
    m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
    m_activation->setCustomObject(custom);
    moveActivationTo(Vec3(15, 2, 0));
    m_activation->captureOffset();
    // The activation object is at x = 15 and the custom object at x = -5, which gives 20. After
    // the removal below it is measured against the character at x = 10, which gives 5, while the
    // activation object itself does not move.
    EXPECT_EQ(m_activation->getOffset(), Vec3(20, 2, 0));

    // Recaptured against the game character.
    remove(custom);
    EXPECT_EQ(m_activation->getCustomObject(), nullptr);
    EXPECT_EQ(m_activation->getOffset(), Vec3(5, 2, 0));

    remove(character);
    EXPECT_EQ(m_track->getGameCharacterObject(), nullptr);

    // The activation object removed by someone else is forgotten, and made again by a reset.
    m_track->removeObject(m_activation->getObject(), true, true);
    EXPECT_EQ(m_activation->getObject(), nullptr);
    // With no object to ask, the position falls back to the default centre and not to the last
    // place the object had.
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));
    m_activation->resetToDefaults();
    EXPECT_NE(m_activation->getObject(), nullptr);
}

TEST_F(PhysicsActivation, CurrentRecordsRoundTrip)
{
    m_activation->resetToDefaults();
    std::string bytes = record();
    // One flag byte, behaviour, follow mode, a two-byte reference, then offset, position and
    // volume size at 12 bytes each, a rotation of 16 and a heading of 8: 5 + 36 + 24 = 65. The
    // reference is present even when there is none, as the two 0xFF bytes at 3 and 4.
    ASSERT_EQ(bytes.size(), 65u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0xFF);

    BaseObject* custom = place(Vec3(3, 0, 0));
    // The custom object must be listed before the record is made, or its reference would be
    // written as none. It gets index 0 here.
    m_references.objects = {custom};
    m_activation->setShowVolumeAlways(true);
    m_activation->setPositionBehaviour(2);
    m_activation->setFollowMode(1);
    m_activation->setCustomObject(custom);
    moveActivationTo(Vec3(7, 8, 9));
    m_activation->setVolumeSize(35.0f);
    m_activation->captureOffset();
    bytes = record();
    ASSERT_EQ(bytes.size(), 65u);

    int left = -1;
    // The reset wipes the values set above, so what is found after the load can have come only
    // from the record.
    m_activation->resetToDefaults();
    ASSERT_EQ(load(bytes, 3, false, &left), 0);
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(m_activation->getShowVolumeAlways());
    EXPECT_EQ(m_activation->getPositionBehaviour(), 2);
    EXPECT_EQ(m_activation->getFollowMode(), 1);
    EXPECT_EQ(m_activation->getCustomObject(), custom);
    EXPECT_EQ(m_activation->getOffset(), Vec3(4, 8, 9));
    EXPECT_EQ(m_activation->getPosition(), Vec3(7, 8, 9));
    EXPECT_EQ(m_activation->getVolumeObject()->getPosition(), Vec3(7, 8, 9));
    EXPECT_EQ(m_activation->getVolumeSize(), 35.0f);
    // Writing the loaded state again and comparing the bytes also covers fields that have no check
    // of their own here, such as the rotation and the heading.
    EXPECT_EQ(record(), bytes);
}

TEST_F(PhysicsActivation, OlderAndFaultyRecords)
{
    m_activation->resetToDefaults();
    // Version 0, follow mode 0: behaviour, mode, offset, position, rotation, heading.
    std::vector<unsigned char> buffer(128);
    kz::ByteWriter out(buffer.data(), static_cast<int>(buffer.size()));
    // This layout has no flag byte, no reference and no volume size: 2 + 12 + 12 + 16 + 8 = 50
    // bytes. What it lacks keeps its default, hence the volume size of 20 after the load.
    out.u8(2).u8(0).vector(Vec3(1, 2, 3)).vector(Vec3(5, 6, 7)).quaternion(Quat(0, 0, 0, 1)).f32(0).f32(1);
    const std::string versionZero(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(out.position()));
    ASSERT_EQ(versionZero.size(), 50u);
    int left = -1;
    EXPECT_EQ(load(versionZero, 0, false, &left), 0);
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(m_references.skips.empty());
    EXPECT_EQ(m_activation->getPosition(), Vec3(5, 6, 7));
    EXPECT_EQ(m_activation->getVolumeSize(), 20.0f);
    EXPECT_EQ(m_activation->getReferenceHeading(), Vec2(0, 1));

    // Skipped: the reference is read unresolved and nothing is placed.
    std::string current = record();
    // Byte 2 is the follow mode. With 1 the record asks for a custom object, yet in a skipped load
    // its reference must be consumed without being looked up.
    current[2] = 1;
    EXPECT_EQ(load(current, 3, true, &left), 0);
    EXPECT_EQ(left, 0);
    ASSERT_EQ(m_references.skips.size(), 1u);
    EXPECT_TRUE(m_references.skips[0]);
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));

    // Out of range in version 3: 1025, the defaults stay.
    for (int field : {1, 2}) {
        std::string faulty = record();
        // Byte 1 is the behaviour and byte 2 the follow mode, and version 3 refuses 4 for the
        // first and 2 for the second. Each pass spoils one byte of a fresh record, so the other
        // field is valid.
        faulty[static_cast<size_t>(field)] = field == 1 ? 4 : 2;
        // Moved away first, so that finding (1, 0, 0) afterwards shows that the failed load put
        // the defaults back.
        moveActivationTo(Vec3(9, 9, 9));
        zvtest::LogCapture log;
        EXPECT_EQ(load(faulty, 3, false), PhysicsActivationObject::kReadError);
        log.finish();
        EXPECT_EQ(m_activation->getPositionBehaviour(), 0);
        EXPECT_EQ(m_activation->getFollowMode(), 0);
        EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));
    }

    // A version-2 record with a behaviour and a follow mode that version 3 refuses is written so
    // that it reads back, still placing the object on its reference.
    kz::ByteWriter older(buffer.data(), static_cast<int>(buffer.size()));
    // Follow mode 4 carries no reference in this version, so the offset follows the mode byte
    // directly. The third vector is the volume size.
    older.boolean(false).u8(9).u8(4).vector(Vec3(1, 2, 3)).vector(Vec3(5, 6, 7)).vector(Vec3(30, 30, 30));
    older.quaternion(Quat()).f32(1).f32(0);
    const std::string versionTwo(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(older.position()));
    EXPECT_EQ(load(versionTwo, 2, false, &left), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(m_activation->getPositionBehaviour(), 9);
    const Vec3 reference(11, 12, 13);
    // Taken while the behaviour is still 9, to compare with the result after writing and reading.
    // The save may change the stored number as long as the computed place stays the same.
    const Vec3 placed = m_activation->computePosition(reference, Quat(), Vec2(1, 0));
    EXPECT_EQ(load(record(), 3, false), 0);
    EXPECT_EQ(m_activation->getFollowMode(), 0);
    EXPECT_EQ(m_activation->computePosition(reference, Quat(), Vec2(1, 0)), placed);

    // A record cut short fails too.
    {
        zvtest::LogCapture log;
        // Forty of the 65 bytes end one byte short of the volume size, so the reader runs out in
        // the middle of a value.
        EXPECT_EQ(load(record().substr(0, 40), 3, false), PhysicsActivationObject::kReadError);
        log.finish();
    }

    // A position that is not a number keeps the default, with one warning.
    moveActivationTo(Vec3(9, 9, 9));
    std::string nan = record();
    const float quiet = std::nanf("");
    // The position starts at byte 17, after three single bytes, the two-byte reference and the 12
    // bytes of the offset. Only its x is replaced, and that is enough for the whole position to be
    // given up. The load still succeeds.
    std::memcpy(&nan[17], &quiet, 4);
    zvtest::LogCapture log;
    EXPECT_EQ(load(nan, 3, false), 0);
    const std::string text = log.finish();
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));
    EXPECT_NE(text.find("not finite"), std::string::npos) << text;
}

TEST_F(PhysicsActivation, TheTrackOwnsTheObjectInSlotTwelve)
{
    ASSERT_NE(m_activation, nullptr);
    m_activation->resetToDefaults();
    m_activation->setVolumeSize(50.0f);
    m_activation->setPositionBehaviour(3);
    m_track->setGameCharacterType(2);
    m_track->setGameCharacterObject(place(Vec3()));
    m_track->clearTrack();
    // clearTrack() resets the activation object in place, so pointers to it stay good across a
    // clear while its settings and the game character return to their defaults.
    EXPECT_EQ(m_activation, m_track->getPhysicsActivation());
    EXPECT_EQ(m_activation->getVolumeSize(), 20.0f);
    EXPECT_EQ(m_activation->getPositionBehaviour(), 0);
    EXPECT_EQ(m_track->getGameCharacterType(), 0);
    EXPECT_EQ(m_track->getGameCharacterObject(), nullptr);
    // The track's scene animations turn around the activation centre while one bike rides.
    moveActivationTo(Vec3(3, 4, 5));
    EXPECT_EQ(TrackTestAccess::animationCentre(*m_track), Vec3(3, 4, 5));

    m_track->getDrivingLines().setLineCount(1);
    zvtest::addLinePoints(m_track->getDrivingLines(), {Vec2(0, 0), Vec2(500, 0), Vec2(1000, 0)});
    m_track->getDrivingLines().update();
    // The point is 20 units beside the line, so the heading has to come from the line near it and
    // not from a point exactly on it.
    const Vec2 heading = m_track->getDrivingHeadingAt(Vec3(300, 0, 20));
    EXPECT_NEAR(heading.x, 1.0f, 1e-5f);
    EXPECT_NEAR(heading.y, 0.0f, 1e-5f);
    // The track's destructor (TearDown) removes both objects; the sanitizers see that nothing is
    // left of them.
}

TEST_F(PhysicsActivation, TheRaceStepMovesTheObjectAfterItsReference)
{
    layCornerLine();
    m_activation->resetToDefaults();
    BaseObject* target = place(Vec3(-300, 0, 0));
    m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
    m_activation->setCustomObject(target);
    m_activation->setPositionBehaviour(PhysicsActivationObject::BehaviourKeepPosition);
    // Gives an offset of (0, 0, 4). Once the target is at (-200, 1, 0), keeping the offset leads
    // to (-200, 1, 4).
    moveActivationTo(Vec3(-300, 0, 4));
    m_activation->captureOffset();
    m_track->applyObjectTransform(target, Vec3(-200, 1, 0), Quat(), Vec3(1, 1, 1));

    zvtest::LogCapture log;
    m_track->setState(Track::StateLoaded);
    m_track->updateWorld();
    // In the loaded state a world update leaves the object where it was, although its reference
    // has already moved. The same call follows the reference once the race has started.
    EXPECT_EQ(m_activation->getPosition(), Vec3(-300, 0, 4));
    m_track->setState(Track::StateStarted);
    m_track->updateWorld();
    log.finish();
    EXPECT_EQ(m_activation->getPosition(), Vec3(-200, 1, 4));
}

// In follow mode 0 the first local bike is the reference: its body for the bike as game character,
// else the rider's head, with the body's rotation and the bike's driving heading; a game character
// object and a custom object in follow mode 1 go before it.
TEST_F(PhysicsActivation, TheFirstLocalBikeIsTheReferenceOfTheGameCharacter)
{
    m_activation->resetToDefaults();
    const Vec3 body(10, 1, 0);
    const Vec3 head(10, 3, 1);
    const Quat rotation(Vec3(0, 1, 0), 0.5f);
    // A unit vector that does not match the body's rotation of 0.5 radians, so a heading worked
    // out from the rotation would be told apart from the bike's own.
    const Vec2 heading(0.6f, 0.8f);
    addBike(body, rotation, head, heading);
    addBike(Vec3(50, 0, 0), Quat(), Vec3(50, 2, 0), Vec2(1, 0)); // the second bike is never the reference
    BaseObject* character = place(Vec3(-5, 0, 0));
    BaseObject* custom = place(Vec3(0, 0, -7));
    struct Case {
        const char* name;
        int32_t followMode;
        int32_t characterType;
        bool withCharacterObject;
        Vec3 reference;
        bool bike;
    } cases[] = {
        {"the rider", PhysicsActivationObject::FollowGameCharacter, 0, false, head, true},
        {"the bike", PhysicsActivationObject::FollowGameCharacter, 1, false, body, true},
        {"an object character without its object", PhysicsActivationObject::FollowGameCharacter, 2, false, head, true},
        {"an object character", PhysicsActivationObject::FollowGameCharacter, 2, true, Vec3(-5, 0, 0), false},
        {"a custom object", PhysicsActivationObject::FollowCustomObject, 1, false, Vec3(0, 0, -7), false},
    };
    // Against the head this gives the offset (10, 1, 1), against the body (10, 3, 2), against the
    // character (25, 4, 2) and against the custom object (20, 4, 9), so a wrong choice of
    // reference shows in the offset.
    moveActivationTo(Vec3(20, 4, 2));
    for (const Case& c : cases) {
        m_activation->setFollowMode(c.followMode);
        m_activation->setCustomObject(c.followMode == PhysicsActivationObject::FollowCustomObject ? custom : nullptr);
        m_track->setGameCharacterType(c.characterType);
        m_track->setGameCharacterObject(c.withCharacterObject ? character : nullptr);
        m_activation->captureOffset();
        expectNear(m_activation->getOffset(), Vec3(20, 4, 2) - c.reference);
        if (c.bike) {
            EXPECT_EQ(m_activation->getReferenceRotation(), rotation) << c.name;
            EXPECT_EQ(m_activation->getReferenceHeading(), heading) << c.name;
        } else {
            EXPECT_NE(m_activation->getReferenceHeading(), heading) << c.name;
        }
    }
}

// The bike needs no driving line: behaviour 0 turns the offset with the bike's driving heading
// (90 degrees here) about the vertical, behaviour 2 keeps it however the bike turns.
TEST_F(PhysicsActivation, TheActivationObjectFollowsTheBikeByItsBehaviour)
{
    const Vec3 head(0, 2, 0);
    const Vec3 offset(3, 1, 0);
    const Vec3 later(40, 5, 10);
    struct Case {
        int32_t behaviour;
        Vec3 expected;
    } cases[] = {
        {PhysicsActivationObject::BehaviourDrivingLine, later + Vec3(0, 1, 3)},
        {PhysicsActivationObject::BehaviourKeepPosition, later + offset},
        {PhysicsActivationObject::BehaviourStatic, head + offset},
    };
    m_activation->resetToDefaults();
    Bike& bike = addBike(Vec3(0, 1, 0), Quat(), head, Vec2(1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The pass before left the bike at its later pose, so it goes back to the start before the
        // next capture.
        moveBike(bike, Vec3(0, 1, 0), Quat(), head, Vec2(1, 0));
        m_activation->setPositionBehaviour(c.behaviour);
        moveActivationTo(head + offset);
        m_activation->captureOffset();
        moveBike(bike, later - Vec3(0, 1, 0), Quat(Vec3(0, 1, 0), -kHalfPi), later, Vec2(0, 1));
        m_activation->updatePosition(false);
        expectNear(m_activation->getPosition(), c.expected);
    }
}

// A library without the two types leaves the objects missing.
// In the pro editor the activation object is linked to its reference by a blue line of width
// 0.09 in the track renderer's guide batch (10); no line outside the editor's game state, in the
// basic editor, or while the track has no renderer.
TEST_F(PhysicsActivation, TheProEditorLinksTheReferenceToTheActivationObject)
{
    m_activation->resetToDefaults();
    ASSERT_NE(m_activation->getObject(), nullptr);
    m_activation->setFollowMode(PhysicsActivationObject::FollowCustomObject);
    m_activation->setCustomObject(place(Vec3(5, 1, 2)));
    moveActivationTo(Vec3(-3, 4, 0));
    zvtest::StartedGame game(*m_track);
    Editor editor;
    game.game->m_pEditor = &editor;
    // The started game's own state is kept for the case outside the editor and put back at the
    // end.
    GameState* const kept = game.game->m_pGameState;
    zvtest::IdleGameState editing(GameState::TypeEditor);
    TrackRenderer renderer(*m_track);
    const struct {
        const char* name;
        bool editorState;
        int32_t editorKind;
        bool withRenderer;
        int32_t lines;
    } cases[] = {
        {"pro editor", true, 1, true, 1},
        {"basic editor", true, 0, true, 0},
        {"another game state", false, 1, true, 0},
        {"no renderer", true, 1, false, 0},
    };
    for (const auto& c : cases) {
        game.game->m_pGameState = c.editorState ? &editing : kept;
        editor.setEditorKind(c.editorKind, false);
        TrackTestAccess::setRenderer(*m_track, c.withRenderer ? &renderer : nullptr);
        // Each case starts with empty batches, so the counts below belong to this one call.
        renderer.clearLineBatches();
        m_activation->drawEditorLink();
        const LineRecordArray& lines = renderer.getLineBatch(10);
        EXPECT_EQ(lines.getCount(), c.lines) << c.name;
        for (int32_t batch = 0; batch < TrackRenderer::kLineBatchCount; ++batch) {
            if (batch != 10) {
                EXPECT_EQ(renderer.getLineBatch(batch).getCount(), 0) << c.name << " batch " << batch;
            }
        }
        // The game and the track take back what the test lent them below, so nothing stops the
        // loop early.
        if (lines.getCount() != 1)
            continue;
        const LineRecord& line = lines[0];
        // The line runs from the reference, as its first end, to the activation object.
        EXPECT_EQ(Vec3(line.a[0], line.a[1], line.a[2]), Vec3(5, 1, 2)) << c.name;
        EXPECT_EQ(Vec3(line.b[0], line.b[1], line.b[2]), Vec3(-3, 4, 0)) << c.name;
        EXPECT_EQ(std::vector<float>(line.colour, line.colour + 4), std::vector<float>({0, 0, 1, 1})) << c.name;
        EXPECT_FLOAT_EQ(line.width, 0.09f) << c.name;
    }
    // The renderer, the editing state and the editor are locals that are destroyed before the
    // started game and the track, so the pointers to them are taken back while they are still
    // good.
    TrackTestAccess::setRenderer(*m_track, nullptr);
    game.game->m_pGameState = kept;
    game.game->m_pEditor = nullptr;
}

class PhysicsActivationWithoutTypes : public PhysicsActivation {
protected:
    bool withActivationTypes() const override { return false; }
};

TEST_F(PhysicsActivationWithoutTypes, DefaultsStandInAndRecordsStayInStep)
{
    zvtest::LogCapture log;
    m_activation->resetToDefaults();
    // The second reset fails to make the objects again but must not repeat the warning, which is
    // counted below by searching the captured text.
    m_activation->resetToDefaults();
    const std::string text = log.finish();
    EXPECT_EQ(m_activation->getObject(), nullptr);
    EXPECT_EQ(m_activation->getVolumeObject(), nullptr);
    size_t warnings = 0;
    for (size_t at = text.find("no physics activation object"); at != std::string::npos;
         at = text.find("no physics activation object", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << text;
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(m_activation->getVolumeSize(), 20.0f);
    m_activation->updatePosition(true);
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0)) << "without a reference the stand-in stays";

    // The stand-in centre follows the bike as the object would, and takes a record's position.
    const Vec3 head(30, 2, -4);
    addBike(Vec3(30, 1, -4), Quat(), head, Vec2(1, 0));
    m_activation->updatePosition(false);
    // The bike heads along (1, 0), the same as the default reference heading, so the default
    // offset is added unturned: (31.5, 2, -4).
    EXPECT_EQ(m_activation->getPosition(), head + Vec3(1.5f, 0, 0));

    const std::string bytes = record();
    // The record has its full length without any object, so a reader that expects the usual layout
    // stays in step.
    ASSERT_EQ(bytes.size(), 65u);
    int left = -1;
    zvtest::LogCapture quiet;
    m_activation->resetToDefaults();
    EXPECT_EQ(m_activation->getPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(load(bytes, 3, false, &left), 0);
    quiet.finish();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(m_activation->getPosition(), head + Vec3(1.5f, 0, 0));
}

} // namespace physics_activation_test
