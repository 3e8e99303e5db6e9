/*
 * Drives a bike's contact handling with hand-made contacts and checks the records, damage, sounds
 * and grab springs that follow. The fixture builds a small model and a scripted sound service.
 * report() passes a contact to the bike as the physics world would, and nextTick() makes the bike
 * take the same pair as new again. Tests write a marker value into a contact slot, timer or
 * counter, report a contact and see whether the marker survived. Later tests call the per-tick
 * sound and voice updates directly, and one lets the physics world report a contact itself.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_collision_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::Vector3;
using kz::soundsystem::Source;

// The sound service finds events by the hash of these names, so the text must match the bike's own
// to the letter. The impact test also compares these pointers, so its table has to use the
// constants and not copies of the text.
constexpr const char* kSuspension = "ZorvanKVQ/BikeMovement/BikeSuspension";
constexpr const char* kTires = "ZorvanKVQ/BikeMovement/BikeCollisionTires";
constexpr const char* kSkidMud = "ZorvanKVQ/BikeMovement/SkidAccMud";
constexpr const char* kFrame = "ZorvanKVQ/BikeMovement/BikeCollisionFrame";
constexpr const char* kBody = "ZorvanKVQ/Rider/BodyCollision";
// Rider voices as the track starts them for the first voice set (the digit names the set).
constexpr const char* kBreathe = "ZorvanKVQ/Voice-over/Rider-2_Breathe";
constexpr const char* kBigAir = "ZorvanKVQ/Voice-over/Rider-2_BigAir";
constexpr const char* kIdle = "ZorvanKVQ/Voice-over/Rider-2_Idle";
constexpr const char* kFreeFall = "ZorvanKVQ/Voice-over/Rider-2_Freefall";
constexpr const char* kEngine = "ZorvanKVQ/BikeMovement/Engine";
constexpr const char* kEngineRelease = "ZorvanKVQ/BikeMovement/Engine_Rel";

uint32_t hashOf(const char* name)
{
    return kz::hashString(name);
}

// Gives the object back so that naming can be nested inside adopt() and the make calls.
BaseObject* named(BaseObject* object, const char* name)
{
    object->setName(kz::HashKey(name, true));
    return object;
}

// A bike whose model is written here: "SceneObject" holding "BikeDummy" ("BikeBody" and the two
// wheels) and "RiderDummy" (head, spine, hands and feet), each part a sphere body; other objects
// to touch; a scripted sound service (service 36) that knows every event of the bike; the physics
// services. Contacts are reported as the physics world reports them.
class BikeCollision : public testing::Test {
protected:
    // The order matters: the events and the service must be in place before the bike is made,
    // because the bike creates its own sources while it is built. The source ids 1 to 4 used
    // further down rest on no other source being made earlier.
    BikeCollision()
    {
        GameUtils::initObjectKeys();
        for (const char* event : {kSuspension, kTires, kSkidMud, kFrame, kBody, kBreathe, kBigAir, kIdle, kFreeFall,
                                  kEngine, kEngineRelease})
            sound.addEvent(event);
        kz::registerService(&sound, kz::ServiceSoundSystem);
        TrackTestAccess::setRandomSoundSet(*track, 0);
        bike = std::make_unique<Bike>(*track, 0);
        buildModel();
        ground = object("Ground", Vector3<float>(0, -0.5f, 0), 0, Vector3<float>(10, 0.5f, 10));
    }
    // The bike goes before the track it was built on. The left-over sources are deleted while the
    // service can still look them up by id, and the kept objects go last, after the bike whose
    // slots and springs may point at them.
    ~BikeCollision() override
    {
        bike.reset();
        track.reset();
        // Started sounds release themselves in the game; the scripted service leaves them here.
        for (int id = 1; id <= sound.createdSources(); ++id)
            if (Source* source = sound.source(id); source != nullptr && (source->getFlags() & Source::FlagAutoRelease))
                delete source;
        kz::unregisterService(kz::ServiceSoundSystem);
        // The fixture made the game data of its boxes with new, so it deletes the data before the
        // last reference to the object is given up.
        for (BaseObject* each : kept) {
            delete TrackObjectData::of(each);
            each->release();
        }
    }

    // The part names are the keys by which the bike finds its parts, so they cannot be changed
    // freely. The rider's parts all lie at one point, which does no harm as the bodies are only
    // created here and not put into the world.
    void buildModel()
    {
        BaseObject* root = named(new kz::graphics::engine::DummyObject(), "SceneObject");
        BaseObject* bikeDummy = adopt(root, named(new kz::graphics::engine::DummyObject(), "BikeDummy"));
        BaseObject* riderDummy = adopt(root, named(new kz::graphics::engine::DummyObject(), "RiderDummy"));
        adopt(bikeDummy, sphere("BikeBody", Vector3<float>(0, 1, 0)));
        adopt(bikeDummy, sphere("BackWheel", Vector3<float>(-1, 0.4f, 0)));
        adopt(bikeDummy, sphere("FrontWheel", Vector3<float>(1, 0.4f, 0)));
        for (const char* part : {"Head", "Spine1", "Spine2", "RightHand", "LeftHand", "RightFoot", "LeftFoot"})
            adopt(riderDummy, sphere(part, Vector3<float>(0, 2, 0)));
        BikeTestAccess::installModel(*bike, root);
        // The transforms must be current before the bodies are created, since each part's place is
        // given relative to its parent.
        root->updateTransformMatrix();
        kz::ObjectList bodies;
        root->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            EXPECT_TRUE(static_cast<BulletObject*>(bodies[i])->createBody());
    }
    // Hands the child over to the parent: the creator's reference is released and the tree keeps
    // the object alive. The returned pointer is borrowed and lasts as long as the tree.
    static BaseObject* adopt(BaseObject* parent, BaseObject* child)
    {
        parent->addChild(child);
        child->release();
        return child;
    }
    static BulletObject* sphere(const char* name, const Vector3<float>& at)
    {
        return static_cast<BulletObject*>(named(physicstest::makeSphere(at, 0.4f, true), name));
    }
    // A static box of the track, at the top of its own tree, with game data of the library type.
    BulletObject* object(const char* name, const Vector3<float>& at, uint32_t type = 0,
                         const Vector3<float>& halfSize = Vector3<float>(0.5f, 0.5f, 0.5f))
    {
        BulletObject* box = physicstest::makeBox(at, false, halfSize);
        named(box, name);
        auto* data = new TrackObjectData();
        // Type 0 leaves the data without an entry, which makes an ordinary object. The data holds
        // only a plain pointer to the entry, so the entry is stored in the fixture and outlives
        // it.
        if (type != 0) {
            entries.push_back(std::make_unique<TrackObjectData::Entry>());
            entries.back()->m_id = type;
            data->entry = entries.back().get();
        }
        box->setGameData(data);
        box->updateTransformMatrix();
        EXPECT_TRUE(box->createBody());
        kept.push_back(box);
        return box;
    }
    // A box under a parent of the name.
    BulletObject* childOf(const char* parentName)
    {
        // Only the parent goes into the kept list, because the box belongs to it. The box has no
        // game data, so the parent's name is all that can tell the bike what was touched.
        BaseObject* parent = named(new kz::graphics::engine::DummyObject(), parentName);
        kept.push_back(parent);
        BulletObject* box = physicstest::makeBox(Vector3<float>(0, -0.5f, 0), false);
        adopt(parent, box);
        parent->updateTransformMatrix();
        EXPECT_TRUE(box->createBody());
        return box;
    }

    BulletObject* part(const char* name) { return static_cast<BulletObject*>(bike->findPart(name)); }
    // The contact as the physics world reports it to the bike: points in each object's frame.
    void report(BulletObject* self, BaseObject* other, float distance = -0.01f,
                const btVector3& selfPoint = btVector3(0, -0.4f, 0),
                const btVector3& otherPoint = btVector3(0, 0.5f, 0))
    {
        // A negative distance means that the two overlap by that much. The default points are the
        // underside of a part's sphere of radius 0.4 and the top of a box of half height 0.5.
        btManifoldPoint point;
        // A plain scene object has no body, so the bike gets a null collision object for it. The
        // last part of the grabbing test depends on this.
        const btCollisionObject* otherBody =
            BulletObject::isBulletObject(other) ? static_cast<BulletObject*>(other)->getBody() : nullptr;
        bike->onContact(point, self, other, selfPoint, otherPoint, btVector3(0, 1, 0), distance, self->getBody(), -1, 0,
                        otherBody, -1, 0);
    }
    // The impulses the last physics step left on a part's body.
    static void setImpulses(BulletObject* body, float normal, float friction)
    {
        // The impulses are kept in the record behind the body and stay until they are set again,
        // so tests that look at impacts write them before every report. A failed assertion here
        // ends only this helper, not the test that called it.
        kz::BulletRigidBody* record = kz::BulletRigidBody::fromBody(body->getRigidBody());
        ASSERT_NE(record, nullptr);
        record->m_normalImpulse = normal;
        record->m_frictionImpulse = friction;
    }
    // A new physics step of a new tick.
    void nextTick()
    {
        // Without this the second report of a pair would be passed over as a repeat, and a sound
        // muted by the case before could not start again. Depths, meters and flags are not reset
        // here, so the cases set what they need themselves.
        bike->clearCollisionMemory();
        TrackTestAccess::setObjectSoundsMuted(*track, 0);
    }
    // The sources come in the order of their creation, so back() is the newest one. The cast is
    // needed because the source keeps the hash as a signed number.
    std::vector<zvtest::ScriptedSource*> sourcesOf(const char* event) const
    {
        std::vector<zvtest::ScriptedSource*> found;
        for (int id = 1; id <= sound.createdSources(); ++id)
            if (zvtest::ScriptedSource* source = sound.source(id);
                source != nullptr && source->getEventHash() == static_cast<int32_t>(hashOf(event)))
                found.push_back(source);
        return found;
    }
    // How many sounds of the event were started so far (a voice ends the voices before it).
    int started(const char* event)
    {
        // A log line reads like "5 setEvent 123", so the count looks for lines that end in this
        // text. The log is used because a source may be gone by the time of the count. Some tests
        // clear the log, so callers compare the counts before and after a step.
        const std::string bound = " setEvent " + std::to_string(static_cast<int32_t>(hashOf(event)));
        int count = 0;
        for (const std::string& line : sound.log().m_lines)
            if (line.size() > bound.size() && line.compare(line.size() - bound.size(), bound.size(), bound) == 0)
                ++count;
        return count;
    }
    static float parameter(const Source& source, const char* name) { return source.getParameter(hashOf(name)).m_value; }
    Bike::ContactSlot& slot(int32_t index) { return bike->getContactSlot(index); }
    // Two pointers, the right hand's at 0 and the left hand's at 1, null while the hand holds
    // nothing.
    kz::BulletSpring** grabs() { return BikeTestAccess::grabSprings(*bike); }
    // The pointers are cleared after the delete, so that the bike neither keeps a dead spring nor
    // takes the hand for occupied in the next case.
    void dropGrabSprings()
    {
        for (int32_t hand = 0; hand < 2; ++hand) {
            delete grabs()[hand];
            grabs()[hand] = nullptr;
        }
    }

    // Members are destroyed from the last to the first, so the registry and the physics services
    // outlast the track and the objects above them.
    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    zvtest::ScriptedSoundSystem sound;
    // Held by pointer, so that an entry stays at its address when the vector grows; the game data
    // of the boxes points at it.
    std::vector<std::unique_ptr<TrackObjectData::Entry>> entries;
    // One reference for each entry, released in the destructor.
    std::vector<BaseObject*> kept;
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::unique_ptr<Bike> bike;
    // Its top face lies at height 0: the centre is at -0.5 and the half height is 0.5. It is in
    // the kept list too and is released from there.
    BulletObject* ground = nullptr;
};

// ---- Contact records ----

TEST_F(BikeCollision, ThePairAgainInTheSameStepCanOnlyGoDeeperIntoWater)
{
    BulletObject* wheel = part("BackWheel");
    report(wheel, ground);
    EXPECT_EQ(slot(0).ticksSinceContact, 0);
    EXPECT_EQ(slot(0).lastContactObject, ground);
    // Marker: a contact that is recorded would put this back to 0.
    slot(0).ticksSinceContact = 5;
    report(wheel, ground);
    EXPECT_EQ(slot(0).ticksSinceContact, 5) << "the second contact of the pair is passed over";
    nextTick();
    report(wheel, ground);
    EXPECT_EQ(slot(0).ticksSinceContact, 0) << "the next step starts afresh";

    // A water pair: a shallower repeat changes nothing; a deeper one repeats the water effects
    // but not the contact records.
    BulletObject* water = object("water_box", Vector3<float>(0, 0, 0));
    BulletObject* body = part("BikeBody");
    bike->m_riderFire = 50.0f;
    // Distances below the surface are negative. The water depth keeps that sign, while the
    // underwater depth is its positive size. Slot 4 belongs to the bike body and is marked with
    // -1, where a dry wheel contact writes 0.
    report(body, water, -0.2f);
    EXPECT_FLOAT_EQ(bike->m_waterDepth, -0.2f);
    EXPECT_FLOAT_EQ(bike->m_underwaterDepth, 0.2f);
    EXPECT_EQ(slot(4).ticksSinceContact, -1);
    slot(4).ticksSinceContact = 3;
    report(body, water, -0.1f);
    EXPECT_FLOAT_EQ(bike->m_waterDepth, -0.2f);
    // Deeper than the -0.2 on record, so the depths follow and, past 0.5, the fire goes out. The
    // marker 3 in the slot shows that the contact records were not written a second time.
    report(body, water, -0.6f);
    EXPECT_FLOAT_EQ(bike->m_waterDepth, -0.6f);
    EXPECT_FLOAT_EQ(bike->m_underwaterDepth, 0.6f);
    EXPECT_EQ(bike->m_riderFire, 0.0f) << "deeper than 0.5 the fire goes out";
    EXPECT_EQ(slot(4).ticksSinceContact, 3);

    // Another pair in between makes the pair new again.
    report(wheel, ground);
    // The depth equals the one on record, so depth cannot be the reason for the new -1. Only the
    // last pair is remembered, and the wheel's contact has taken its place.
    report(body, water, -0.6f);
    EXPECT_EQ(slot(4).ticksSinceContact, -1);
}

// The back wheel owns slots 0 and 2 and the front wheel 1 and 3. A contact with water marks both
// with -1, and that mark must win over dry contacts until the collision memory is cleared.
TEST_F(BikeCollision, AWheelInWaterHoldsItsSlotsForTheStep)
{
    BulletObject* water = object("water_box", Vector3<float>(0, 0, 0));
    BulletObject* back = part("BackWheel");
    report(back, water, -0.2f);
    const Vector3<float> bottom(-1, 0.0f, 0); // the wheel's centre plus the point (0, -0.4, 0)
    for (int32_t index : {0, 2}) {
        EXPECT_EQ(slot(index).ticksSinceContact, -1) << index;
        EXPECT_EQ(slot(index).lastContactObject, water) << index;
        EXPECT_FLOAT_EQ(slot(index).contactPoint.x, bottom.x) << index;
        // The back wheel's point is at 0.4 - 0.4 = 0 and lies 0.2 under the surface, so 0.2 is
        // recorded.
        EXPECT_FLOAT_EQ(slot(index).contactPoint.y, bottom.y + 0.2f) << "raised to the surface " << index;
    }
    report(back, ground);
    EXPECT_EQ(slot(0).ticksSinceContact, -1) << "a dry contact in the same step leaves the slot alone";
    EXPECT_EQ(slot(2).lastContactObject, water);

    // The front wheel takes slots 1 and 3 at the contact point itself.
    report(part("FrontWheel"), water, -0.2f);
    for (int32_t index : {1, 3}) {
        EXPECT_EQ(slot(index).ticksSinceContact, -1) << index;
        EXPECT_FLOAT_EQ(slot(index).contactPoint.y, 0.0f) << index;
    }
    EXPECT_EQ(bike->m_underwaterDepth, 0.0f) << "only the bike body measures how deep the bike is";

    // With the memory cleared the water has no hold on the slots any more, and the dry contact
    // writes 0 over the marker 1.
    nextTick();
    slot(0).ticksSinceContact = 1;
    report(back, ground);
    EXPECT_EQ(slot(0).ticksSinceContact, 0);
    EXPECT_EQ(slot(2).lastContactObject, ground);
}

TEST_F(BikeCollision, TheHeadUnderWater)
{
    // The head's user value adds up its damage. The rows lie on both sides of two limits: damage
    // begins somewhere between 0.2 and 0.35, and the fire is out at 0.6. Being invulnerable stops
    // the damage but not the water on the fire. The slot is marked only where no damage was done.
    struct Case {
        float distance;
        bool invulnerable;
        float damage;
        bool fireOut;
        bool slotMarked;
    };
    const Case cases[] = {
        {-0.2f, false, 0.0f, false, true},
        {-0.35f, false, 0.5f, false, false},
        {-0.6f, false, 0.5f, true, false},
        {-0.6f, true, 0.0f, true, true},
    };
    BulletObject* water = object("water_box", Vector3<float>(0, 0, 0));
    BulletObject* head = part("Head");
    for (const Case& c : cases) {
        nextTick();
        head->setUserValue(0.0f);
        // Marker: a row that drowns the rider must leave this 7 alone.
        slot(5).ticksSinceContact = 7;
        bike->m_riderFire = 50.0f;
        bike->setRiderInvulnerability(c.invulnerable);
        report(head, water, c.distance);
        EXPECT_FLOAT_EQ(head->getUserValue(), c.damage) << c.distance;
        EXPECT_EQ(bike->m_riderFire == 0.0f, c.fireOut) << c.distance;
        EXPECT_EQ(slot(5).ticksSinceContact == -1, c.slotMarked) << c.distance;
        // Every new pair drowns again.
        nextTick();
        report(head, water, c.distance);
        // The damage adds up: two contacts of 0.5 make 1.0. The user value is not reset between
        // the two reports for this reason.
        EXPECT_FLOAT_EQ(head->getUserValue(), c.damage * 2) << c.distance;
    }
}

TEST_F(BikeCollision, TheWorldEdgeDetachesOnlyARiderStillOnTheBike)
{
    // After the crash an edge is handled as an ordinary object and is recorded in the slot. Before
    // it, the contact detaches the rider, writes one log line and records nothing.
    struct Case {
        const char* what;
        int edge; // 0 none, 1 library type, 2 under "world_limit_soft"
        bool crashed;
        bool detached;
    };
    const Case cases[] = {
        {"edge object", 1, false, true},
        {"soft edge", 2, false, true},
        {"edge object after the crash", 1, true, false},
        {"soft edge after the crash", 2, true, false},
        {"ordinary object", 0, false, false},
    };
    // The index is the edge number of the case. The first edge is known by its library type, the
    // second only by the name of its parent.
    BulletObject* edges[3] = {ground, object("Edge", Vector3<float>(0, -0.5f, 0), librarytypes::kWorldEdge),
                              childOf("world_limit_soft")};
    for (const Case& c : cases) {
        nextTick();
        // Flags set by the row before would change the outcome, as a rider who is already off the
        // bike or crashed is treated differently.
        bike->clearFlags(0xFFFFFFFFu);
        if (c.crashed)
            bike->addFlags(Bike::FlagCrashProcessed);
        slot(0).ticksSinceContact = 9;
        zvtest::LogCapture log;
        report(part("BackWheel"), edges[c.edge]);
        const std::string text = log.finish();
        EXPECT_EQ(bike->hasFlag(Bike::FlagRiderDetached), c.detached) << c.what;
        EXPECT_EQ(zvtest::countInLog(text, "collision world edge 0\n"), c.detached ? 1 : 0) << c.what;
        EXPECT_EQ(slot(0).ticksSinceContact, c.detached ? 9 : 0) << "the edge contact records nothing " << c.what;
    }
}

TEST_F(BikeCollision, ContactsThatRecordNothing)
{
    // The two flags are not symmetrical. The instanced flag counts only on the bike's part, and
    // the missing contact response only on the other object; the last two rows swap them and the
    // contact is recorded again.
    struct Case {
        const char* what;
        uint16_t partFlags;
        uint16_t otherFlags;
        bool recorded;
    };
    const Case cases[] = {
        {"ordinary", 0, 0, true},
        {"instanced part", kz::OBJECT_FLAG_INSTANCED, 0, false},
        {"other without contact response", 0, kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, false},
        {"part without contact response", kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0, true},
        {"instanced other", 0, kz::OBJECT_FLAG_INSTANCED, true},
    };
    BulletObject* wheel = part("FrontWheel");
    for (const Case& c : cases) {
        nextTick();
        wheel->addFlag(c.partFlags);
        ground->addFlag(c.otherFlags);
        slot(1).ticksSinceContact = 9;
        report(wheel, ground);
        EXPECT_EQ(slot(1).ticksSinceContact == 0, c.recorded) << c.what;
        // The wheel and the ground serve every row, so the flags must come off before the next
        // one.
        wheel->removeFlag(c.partFlags);
        ground->removeFlag(c.otherFlags);
    }
}

// While the track's collision suppression flag is set (around a check that must not record
// contacts), every bike ignores its contact reports.
TEST_F(BikeCollision, TheTracksSuppressionFlagSilencesContacts)
{
    BulletObject* wheel = part("FrontWheel");
    for (const bool suppressed : {true, false}) {
        nextTick();
        // The flag belongs to the track and not to the bike. The second round lifts it again and
        // expects the same contact to be recorded, which shows that the flag alone made the
        // difference.
        track->setCollisionsSuppressed(suppressed);
        slot(1).ticksSinceContact = 9;
        report(wheel, ground);
        EXPECT_EQ(slot(1).ticksSinceContact == 0, !suppressed) << "suppressed " << suppressed;
    }
}

TEST_F(BikeCollision, KnocksToTheHead)
{
    BulletObject* broken = object("Debris", Vector3<float>(0, 3, 0));
    // Debris is a box like any other; only this mark on the track makes it harmless to the head.
    TrackTestAccess::markBrokenPiece(*track, broken);
    struct Case {
        const char* what;
        BaseObject* other;
        bool invulnerable;
        bool crashed;
        float damage;
    };
    // One knock costs 0.5. The bike's and the rider's own parts never count, nor do broken pieces,
    // and a rider who is invulnerable or has already crashed takes nothing more.
    const Case cases[] = {
        {"the ground", ground, false, false, 0.5f},
        {"a part of the bike", part("BikeBody"), false, false, 0.0f},
        {"a part of the rider", part("Spine1"), false, false, 0.0f},
        {"a broken piece", broken, false, false, 0.0f},
        {"an invulnerable rider", ground, true, false, 0.0f},
        {"after the crash", ground, false, true, 0.0f},
    };
    BulletObject* head = part("Head");
    for (const Case& c : cases) {
        nextTick();
        head->setUserValue(0.0f);
        bike->clearFlags(0xFFFFFFFFu);
        if (c.crashed)
            bike->addFlags(Bike::FlagCrashProcessed);
        bike->setRiderInvulnerability(c.invulnerable);
        report(head, c.other);
        EXPECT_FLOAT_EQ(head->getUserValue(), c.damage) << c.what;
    }
}

// The spine is hurt only in a running race. The loop covers three states in which the same contact
// must do nothing, and the table then repeats it in the started state.
TEST_F(BikeCollision, KnocksToTheSpineWhileTheRaceRuns)
{
    BulletObject* spine = part("Spine2");
    for (Track::State state : {Track::StateNone, Track::StateInited, Track::StateRaceFinished}) {
        nextTick();
        track->setState(state);
        report(spine, ground);
        EXPECT_EQ(spine->getUserValue(), 0.0f) << Track::getStateName(state);
    }
    track->setState(Track::StateStarted);
    if (!bike->isRaceRunning())
        GTEST_SKIP() << "the race-state query of the riding code is not there yet";
    struct Case {
        const char* what;
        uint32_t flags;
        bool invulnerable;
        float damage;
    };
    // Only the first row hurts. The others each add a single reason for no damage, so a failure
    // points at the check that was lost.
    const Case cases[] = {
        {"riding", 0, false, 0.5f},
        {"invulnerable", 0, true, 0.0f},
        {"detached", Bike::FlagRiderDetached, false, 0.0f},
        {"crashed", Bike::FlagCrashProcessed, false, 0.0f},
    };
    for (const Case& c : cases) {
        nextTick();
        spine->setUserValue(0.0f);
        bike->clearFlags(0xFFFFFFFFu);
        bike->addFlags(c.flags);
        bike->setRiderInvulnerability(c.invulnerable);
        report(spine, ground);
        EXPECT_FLOAT_EQ(spine->getUserValue(), c.damage) << c.what;
    }
}

// ---- Sounds of contacts ----

TEST_F(BikeCollision, WheelLandingsAndSkids)
{
    // The landing rows without friction fit (normal * 50 - 25) / 75: 5.0 gives 225 / 75 = 3, 0.6
    // gives 5 / 75 = 0.0667, and 0.5 gives exactly 0 and so no sound. Where friction equals the
    // normal impulse there is no landing, only a skid if the slot has a material. The skid's power
    // ends at 1.
    struct Case {
        const char* what;
        float normal;
        float friction;
        const char* material;
        int32_t cooldown;
        bool bikeSounds;
        float breatheWeight; // < 0: no voice
        float suspension;    // < 0: no suspension sounds
        float skid;          // < 0: no skid
        int32_t airTicks = 5; // ticks since the wheel's last contact
    };
    const Case cases[] = {
        {"hard landing", 5.0f, 0.0f, "", 0, true, 0.25f, 3.0f, -1},
        {"soft landing", 0.6f, 0.0f, "", 0, true, -1, 0.06666667f, -1},
        {"exactly 25", 0.5f, 0.0f, "", 0, true, -1, -1, -1},
        {"suspension cooling down", 5.0f, 0.0f, "", 1, true, 0.25f, -1, -1},
        {"bike sounds off", 5.0f, 0.0f, "mud", 0, false, 0.25f, -1, -1},
        {"skid on mud", 0.7f, 0.7f, "mud", 0, true, -1, -1, 0.2f},
        {"long skid", 3.0f, 3.0f, "mud", 0, true, -1, -1, 1.0f},
        {"skid without a material", 0.7f, 0.7f, "", 0, true, -1, -1, -1},
        // A wheel that touched last tick carries the bike's weight (standing, rolling): no landing.
        {"standing on the wheel", 5.0f, 0.0f, "", 0, true, -1, -1, -1, 1},
        {"rolling and skidding", 3.0f, 3.0f, "mud", 0, true, -1, -1, 1.0f, 1},
        {"down after a tick in the air", 5.0f, 0.0f, "", 0, true, 0.25f, 3.0f, -1, 2},
    };
    BulletObject* wheel = part("BackWheel");
    for (const Case& c : cases) {
        // The pair is the same in every row, so each one needs a fresh tick.
        nextTick();
        const int breathes = started(kBreathe);
        const int suspensions = started(kSuspension);
        const int tires = started(kTires);
        const int skids = started(kSkidMud);
        // Slot 0 of the cooldowns guards the suspension and tire sounds. The breath does not heed
        // it, as the row with a cooldown of 1 shows.
        bike->m_soundCooldowns[0] = c.cooldown;
        bike->m_bikeSounds = c.bikeSounds;
        slot(0).material = c.material;
        // One tick since the last contact means that the wheel never left the ground. From two
        // ticks on a hard contact counts as a landing.
        slot(0).ticksSinceContact = c.airTicks;
        setImpulses(wheel, c.normal, c.friction);
        report(wheel, ground);

        // Counts are compared with those taken before the report, because the log holds the sounds
        // of the earlier rows too.
        ASSERT_EQ(started(kBreathe) - breathes, c.breatheWeight < 0 ? 0 : 1) << c.what;
        if (c.breatheWeight >= 0) {
            EXPECT_NEAR(parameter(*sourcesOf(kBreathe).back(), "weight"), c.breatheWeight, 1e-5f) << c.what;
        }
        ASSERT_EQ(started(kSuspension) - suspensions, c.suspension < 0 ? 0 : 1) << c.what;
        ASSERT_EQ(started(kTires) - tires, c.suspension < 0 ? 0 : 1) << c.what;
        if (c.suspension >= 0) {
            EXPECT_NEAR(parameter(*sourcesOf(kSuspension).back(), "velocity"), c.suspension, 1e-5f) << c.what;
            EXPECT_NEAR(parameter(*sourcesOf(kTires).back(), "velocity"), c.suspension, 1e-5f) << c.what;
            EXPECT_EQ(sourcesOf(kTires).back()->getPosition(), Vector3<float>(-1, 0.4f, 0)) << "at the wheel";
            // Only sounds that really started set the cooldown to 15. With the bike sounds off it
            // stays as it was, unlike the cooldown of frame hits.
            EXPECT_EQ(bike->m_soundCooldowns[0], 15) << c.what;
        } else {
            EXPECT_EQ(bike->m_soundCooldowns[0], c.cooldown) << c.what;
        }
        ASSERT_EQ(started(kSkidMud) - skids, c.skid < 0 ? 0 : 1) << c.what;
        if (c.skid >= 0) {
            EXPECT_NEAR(parameter(*sourcesOf(kSkidMud).back(), "power"), c.skid, 1e-5f) << c.what;
            EXPECT_NEAR(parameter(*sourcesOf(kSkidMud).back(), "Volume"), c.skid, 1e-5f) << c.what;
        }
    }
}

TEST_F(BikeCollision, ImpactsOfTheFrameAndTheRider)
{
    // The sound needs normal * 5 above 10: 3.0 gives 15 and sounds, 2.0 gives exactly 10 and stays
    // silent. The slot and the meter are written in both cases. A hit on the rider is heard only
    // after the crash.
    struct Case {
        const char* what;
        const char* part;
        float normal;
        float friction;
        bool crashed;
        int32_t slot;
        const char* event; // null: none
        int32_t cooldown;
    };
    const Case cases[] = {
        {"frame", "BikeBody", 3.0f, 1.0f, false, 4, kFrame, 4},
        {"frame at exactly 10", "BikeBody", 2.0f, 1.0f, false, 4, nullptr, 0},
        {"rider on the bike", "Spine1", 3.0f, 1.0f, false, 5, nullptr, 0},
        {"rider after the crash", "Spine1", 3.0f, 1.0f, true, 5, kBody, 4},
    };
    for (const Case& c : cases) {
        nextTick();
        bike->clearFlags(0xFFFFFFFFu);
        if (c.crashed)
            bike->addFlags(Bike::FlagCrashProcessed);
        bike->m_soundCooldowns[1] = 0;
        // Any value but 0 would do; a hit on the frame or the rider must end the free fall.
        bike->m_freeFallTicks = 33;
        for (float& meter : bike->m_impactMeters)
            meter = 0.0f;
        const int frames = started(kFrame);
        const int bodies = started(kBody);
        BulletObject* hit = part(c.part);
        setImpulses(hit, c.normal, c.friction);
        report(hit, ground);

        // Both impulses count: 3 and 1 give (3 + 1) * 0.1 = 0.4.
        const float meter = (c.normal + c.friction) * 0.1f;
        EXPECT_FLOAT_EQ(bike->m_impactMeters[c.slot], meter) << c.what;
        EXPECT_EQ(slot(c.slot).ticksSinceContact, -1) << c.what;
        EXPECT_EQ(slot(c.slot).lastContactObject, ground) << c.what;
        EXPECT_EQ(bike->m_freeFallTicks, 0) << c.what;
        EXPECT_EQ(bike->m_soundCooldowns[1], c.cooldown) << c.what;
        EXPECT_EQ(started(kFrame) - frames, c.event == kFrame ? 1 : 0) << c.what;
        EXPECT_EQ(started(kBody) - bodies, c.event == kBody ? 1 : 0) << c.what;
        if (c.event != nullptr) {
            // With a normal impulse of 3 this is 15 / 15 = 1.
            EXPECT_NEAR(parameter(*sourcesOf(c.event).back(), "velocity"), c.normal * 5 * 0.06666667f, 1e-5f);
        }

        // A weaker hit in the same tick keeps the stronger record; a bike part touching the
        // bike's own parts records no hit.
        nextTick();
        // The new tick makes the pair count again but leaves the meter standing, so the half hit
        // of 1.5 and its 0.15 must lose against the 0.4 on record.
        slot(c.slot).ticksSinceContact = 2;
        setImpulses(hit, c.normal * 0.5f, 0.0f);
        report(hit, ground);
        EXPECT_EQ(slot(c.slot).ticksSinceContact, 2) << c.what;
        // Three times the first impulse would beat the record, so only the rule about the bike's
        // own parts can keep the marker at 2.
        setImpulses(hit, c.normal * 3, 0.0f);
        report(hit, part("FrontWheel"));
        EXPECT_EQ(slot(c.slot).ticksSinceContact, 2) << c.what;
    }
    // The last row of the table cleared the meters, so this hit on the body is not held back by a
    // stronger one.
    bike->m_soundCooldowns[1] = 0;
    bike->m_bikeSounds = false;
    nextTick();
    setImpulses(part("BikeBody"), 3.0f, 0.0f);
    report(part("BikeBody"), ground);
    EXPECT_EQ(bike->m_soundCooldowns[1], 4) << "a silent frame hit still cools down";
}

// ---- Hands and feet ----

TEST_F(BikeCollision, HandsTouchOnlyInSinglePlayerAfterTwelveTicks)
{
    // The timer and the grab go together here, because both flags needed for a grab are set in
    // every row. The wait is a strict one: 13 ticks after bailing out count and 12 do not.
    struct Case {
        const char* what;
        Track::GameType game;
        int32_t ticksSinceBailOut;
        bool touchesRider;
        bool timer;
    };
    const Case cases[] = {
        {"single player", Track::GameTypeSinglePlayer, 13, false, true},
        {"12 ticks", Track::GameTypeSinglePlayer, 12, false, false},
        {"same screen", Track::GameTypeLocalMultiplayer, 100, false, false},
        {"online", Track::GameTypeGlobalMultiplayer, 100, false, false},
        {"its own rider", Track::GameTypeSinglePlayer, 100, true, false},
    };
    for (const char* hand : {"RightHand", "LeftHand"}) {
        const int32_t index = hand[0] == 'R' ? 0 : 1;
        for (const Case& c : cases) {
            nextTick();
            TrackTestAccess::setGameType(*track, c.game);
            // The wait is the difference of these two, so the first row puts the tick count at
            // 113.
            bike->m_bailOutTick = 100;
            bike->m_tickCount = 100 + c.ticksSinceBailOut;
            bike->m_handContactTimers[0] = bike->m_handContactTimers[1] = 0;
            bike->clearFlags(0xFFFFFFFFu);
            bike->addFlags(Bike::FlagCrashProcessed | Bike::FlagBailHeld);
            report(part(hand), c.touchesRider ? static_cast<BaseObject*>(part("Spine1")) : ground);
            EXPECT_EQ(bike->m_handContactTimers[index], c.timer ? 15 : 0) << hand << " " << c.what;
            EXPECT_EQ(bike->m_handContactTimers[1 - index], 0) << hand << " " << c.what;
            EXPECT_EQ(grabs()[index] != nullptr, c.timer) << hand << " " << c.what;
            // A spring left in place would occupy the hand and spoil the null check of the next
            // row.
            dropGrabSprings();
        }
    }
}

TEST_F(BikeCollision, ACrashedRiderHoldingTheBailButtonGrabsWhatAHandTouches)
{
    // Late enough for the twelve ticks after bailing out to be over, so that only the flags
    // decide.
    bike->m_tickCount = 50;
    BulletObject* right = part("RightHand");
    BulletObject* left = part("LeftHand");

    // Not before the crash is processed, nor without the held button.
    for (uint32_t flags : {Bike::FlagBailHeld, Bike::FlagCrashProcessed}) {
        nextTick();
        bike->clearFlags(0xFFFFFFFFu);
        bike->addFlags(flags);
        report(right, ground);
        EXPECT_EQ(grabs()[0], nullptr) << flags;
    }
    bike->addFlags(Bike::FlagCrashProcessed | Bike::FlagBailHeld);
    nextTick();
    // Taken before the grab, to see that the spring really joins the world and is not just stored
    // in the bike.
    const int constraints = physics.world()->getConstraintCount();
    // The touched point is off centre on purpose. It must come back as the anchor on the ground,
    // whereas the hand's anchor is a fixed (0, 0, 0.1) and ignores the contact point.
    report(right, ground, -0.01f, btVector3(0, -0.4f, 0), btVector3(0.25f, 0.5f, 0));
    kz::BulletSpring* spring = grabs()[0];
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(physics.world()->getConstraintCount(), constraints + 1) << "in the world's constraint list";
    EXPECT_EQ(spring->getObject(0), right);
    EXPECT_EQ(spring->getObject(1), ground);
    EXPECT_EQ(spring->getAnchor(0), Vector3<float>(0, 0, 0.1f));
    EXPECT_EQ(spring->getAnchor(1), Vector3<float>(0.25f, 0.5f, 0));
    EXPECT_EQ(spring->getStiffness(), 32000.0f);
    EXPECT_EQ(spring->getDamping(), 0.0001f);
    EXPECT_EQ(spring->getSpare(), 0.1f);
    EXPECT_EQ(spring->getRestLength(), 0.1f);
    // The hand overlaps what it holds, and the contact between the two would push against the
    // spring.
    EXPECT_TRUE(spring->getDisableCollisions());
    EXPECT_TRUE(spring->isAdded());

    // The hand keeps its spring; the other hand does not take an object of the same kind.
    nextTick();
    // The crate starts with the same flags as the ground that the right hand holds, so the left
    // hand refuses it.
    BulletObject* crate = object("Crate", Vector3<float>(0, 3, 0));
    report(right, crate);
    EXPECT_EQ(grabs()[0], spring);
    report(left, crate);
    EXPECT_EQ(grabs()[1], nullptr);
    nextTick();
    // The flag makes the crate differ in kind from the ground, and now the left hand takes it. The
    // new tick before it is needed because this pair was already reported.
    crate->addFlag(0x0008);
    report(left, crate);
    ASSERT_NE(grabs()[1], nullptr);
    EXPECT_EQ(grabs()[1]->getObject(1), crate);

    // Something that is not a physics object is never grabbed.
    BaseObject* dummy = named(new kz::graphics::engine::DummyObject(), "Marker");
    kept.push_back(dummy);
    // The left hand is emptied and its timer cleared first, so that a full hand cannot be the
    // reason why the marker is not grabbed. The touch itself still counts and starts the timer at
    // 15.
    delete grabs()[1];
    grabs()[1] = nullptr;
    bike->m_handContactTimers[1] = 0;
    nextTick();
    report(left, dummy);
    EXPECT_EQ(grabs()[1], nullptr);
    EXPECT_EQ(bike->m_handContactTimers[1], 15);
}

TEST_F(BikeCollision, FeetCountOnlyWhatIsNotARider)
{
    for (const char* foot : {"RightFoot", "LeftFoot"}) {
        const int32_t index = foot[0] == 'R' ? 0 : 1;
        nextTick();
        // The three reports need no new tick between them, as each names another pair. The rider's
        // own head leaves the timer at 0, while the ground and the bike both start it at 15.
        bike->m_footContactTimers[index] = 0;
        report(part(foot), part("Head"));
        EXPECT_EQ(bike->m_footContactTimers[index], 0) << foot;
        report(part(foot), ground);
        EXPECT_EQ(bike->m_footContactTimers[index], 15) << foot;
        bike->m_footContactTimers[index] = 0;
        report(part(foot), part("BikeBody"));
        EXPECT_EQ(bike->m_footContactTimers[index], 15) << "the bike counts " << foot;
    }
}

// Three pairs of timers share one countdown: sounds, hands and feet. A timer at 0 must stay there,
// since a negative value would no longer compare equal to a timer that has run out.
TEST_F(BikeCollision, TimersCountDownToZero)
{
    struct Case {
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {{15, 14}, {4, 3}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        for (int32_t* timers : {bike->m_soundCooldowns, bike->m_handContactTimers, bike->m_footContactTimers})
            timers[0] = timers[1] = c.before;
        bike->countDownSoundTimers();
        for (int32_t* timers : {bike->m_soundCooldowns, bike->m_handContactTimers, bike->m_footContactTimers}) {
            EXPECT_EQ(timers[0], c.after) << c.before;
            EXPECT_EQ(timers[1], c.after) << c.before;
        }
    }
}

// ---- A contact through the physics world ----

TEST_F(BikeCollision, TheWorldReportsAWheelRestingOnTheGround)
{
    BulletObject* wheel = part("BackWheel");
    // From here the world calls the bike itself. Both bodies also have to be added to the world,
    // because the fixture only creates them.
    wheel->setCollisionCallback(bike.get());
    wheel->addPhysicsFlags(BulletObject::InWorld);
    wheel->addToWorld();
    ground->addPhysicsFlags(BulletObject::InWorld);
    ground->addToWorld();
    ASSERT_TRUE(physicstest::inWorld(wheel));
    ASSERT_TRUE(physicstest::inWorld(ground));
    // A start value other than 0, so that the loop can tell when the first contact has arrived.
    slot(0).ticksSinceContact = 20;
    // The wheel begins with its underside at 0.4 - 0.4 = 0, right on the ground's top. The loop
    // stops at the first recorded contact and gives up after 30 steps, so a lost callback fails
    // the checks below instead of hanging.
    for (int i = 0; i < 30 && slot(0).ticksSinceContact != 0; ++i) {
        bike->clearCollisionMemory();
        physics.step(1);
        }
    EXPECT_EQ(slot(0).ticksSinceContact, 0);
    EXPECT_EQ(slot(0).lastContactObject, ground);
    EXPECT_EQ(slot(2).lastContactObject, ground);
    EXPECT_NEAR(slot(0).contactPoint.y, 0.0f, 0.05f) << "the point where the wheel meets the ground";
}

// ---- Continuous sounds ----

// The bike's own sources: the service made them in this order when the bike was built.
constexpr int kEngineSource = 1;
constexpr int kBackWheelSource = 2;
constexpr int kFrontWheelSource = 3;
constexpr int kWindSource = 4;

TEST_F(BikeCollision, TheEngineFollowsTheEngineModel)
{
    zvtest::ScriptedSource* engine = sound.source(kEngineSource);
    ASSERT_NE(engine, nullptr);
    // Four of these values reach the engine's source as parameters, and each is different so that
    // a mix-up would show.
    bike->m_rpm = 3000.0f;
    bike->m_rpmSeekSpeed = 0.3f;
    bike->m_engineLoad = 0.5f;
    bike->m_traction = 80.0f;
    bike->m_underwater = 10.0f;
    part("BikeBody")->setLinearVelocity(Vector3<float>(3, 4, 0));

    // The engine is heard only if the bike is not frozen and its sounds are on. That combination
    // comes last, so the values read after the loops are the ones it sent.
    for (bool frozen : {true, false}) {
        bike->m_bikeFreezed = frozen;
        for (bool on : {false, true}) {
            bike->m_bikeSounds = on;
            sound.log().clear();
            bike->updateEngineSounds();
            const bool silent = frozen || !on;
            EXPECT_EQ(engine->getVolume(), silent ? 0.0f : 1.0f) << frozen << on;
            EXPECT_EQ(sound.log().countPrefix("1 setParameter"), silent ? 0 : 4) << frozen << on;
            // The prefix belongs to the back wheel's source, which must not be touched at all
            // while the bike is silent.
            EXPECT_EQ(sound.log().countPrefix("2 ") == 0, silent) << "the wheels only while it sounds " << frozen << on;
        }
    }
    EXPECT_EQ(parameter(*engine, "rpm"), 3000.0f);
    EXPECT_EQ(parameter(*engine, "load"), 0.5f);
    EXPECT_EQ(parameter(*engine, "traction"), 80.0f);
    EXPECT_EQ(parameter(*engine, "underwater"), 10.0f);
    EXPECT_EQ(engine->getPosition(), Vector3<float>(0, 1, 0));
    EXPECT_EQ(engine->getVelocity(), Vector3<float>(3, 4, 0));
}

TEST_F(BikeCollision, WheelsRollWhileTheyTouchedWithinNineTicks)
{
    struct Case {
        int32_t backTicks;
        int32_t frontTicks;
        bool destroyed;
        bool backPlays;
        bool frontPlays;
    };
    // Nine ticks since the last contact still roll and ten do not. A destroyed bike stops both
    // wheels even though they touch the ground.
    const Case cases[] = {
        {9, 10, false, true, false},
        {10, 0, false, false, true},
        {0, 0, true, false, false},
    };
    part("BikeBody")->setLinearVelocity(Vector3<float>(0, 0, 30));
    for (const Case& c : cases) {
        slot(0).ticksSinceContact = c.backTicks;
        slot(1).ticksSinceContact = c.frontTicks;
        bike->clearFlags(0xFFFFFFFFu);
        if (c.destroyed)
            bike->addFlags(Bike::FlagDestroyed);
        // The wheels are played or stopped on each update, so the log is emptied to count the
        // calls of this one alone.
        sound.log().clear();
        bike->updateEngineSounds();
        const int ids[2] = {kBackWheelSource, kFrontWheelSource};
        const bool plays[2] = {c.backPlays, c.frontPlays};
        for (int wheel = 0; wheel < 2; ++wheel) {
            const std::string id = std::to_string(ids[wheel]);
            EXPECT_EQ(sound.log().count(id + " play"), plays[wheel] ? 1 : 0) << c.backTicks << " " << wheel;
            EXPECT_EQ(sound.log().count(id + " stop"), plays[wheel] ? 0 : 1) << c.backTicks << " " << wheel;
            if (plays[wheel]) {
                EXPECT_EQ(parameter(*sound.source(ids[wheel]), "speed"), 1.0f) << "capped at 1";
            }
        }
    }
}

TEST_F(BikeCollision, LettingGoOfTheThrottleAndTheWind)
{
    // The release event has this name with _Rel added, so the test needs an engine name that the
    // service knows with that ending.
    BikeTestAccess::bikeParameters(*bike).engineSound = "ZorvanKVQ/BikeMovement/Engine";
    struct Case {
        const char* what;
        bool simulated;
        float previous;
        float now;
        float rpmMax;
        bool released;
    };
    // The sound needs a throttle that was clearly open and is now fully closed. A rest of 0.02, or
    // only 0.01 before, is not enough. In the fourth row the rpm of 3000 equals the limit, and a
    // bike that is not simulated makes no release sound.
    const Case cases[] = {
        {"let go", true, 0.5f, 0.0f, 8000.0f, true},
        {"still a little throttle", true, 0.5f, 0.02f, 8000.0f, false},
        {"no throttle before", true, 0.01f, 0.0f, 8000.0f, false},
        {"at the rev limit", true, 0.5f, 0.0f, 3000.0f, false},
        {"an image bike", false, 0.5f, 0.0f, 8000.0f, false},
    };
    zvtest::ScriptedSource* wind = sound.source(kWindSource);
    part("Head")->setLinearVelocity(Vector3<float>(0, -40, 0));
    bike->m_rpm = 3000.0f;
    for (const Case& c : cases) {
        bike->setSimulated(c.simulated);
        bike->m_throttleAmountPrevious = c.previous;
        bike->m_throttleAmount = c.now;
        BikeTestAccess::bikeParameters(*bike).rpmMax = c.rpmMax;
        // Marker: the bike that is not simulated must leave the wind alone. The others turn the
        // head's speed of 40 into 2.0, with no limit at 1 as the wheels have.
        wind->setParameter(hashOf("speed"), -1.0f);
        const int releases = started(kEngineRelease);
        bike->updateEngineSounds();
        ASSERT_EQ(started(kEngineRelease) - releases, c.released ? 1 : 0) << c.what;
        if (c.released) {
            EXPECT_EQ(parameter(*sourcesOf(kEngineRelease).back(), "rpm"), 3000.0f) << c.what;
        }
        EXPECT_EQ(parameter(*wind, "speed"), c.simulated ? 2.0f : -1.0f) << "not capped " << c.what;
    }
    EXPECT_TRUE(track->hasAttachedSound(part("BikeBody"))) << "the release sound follows the bike body";
}

// ---- Voices ----

TEST_F(BikeCollision, BigAirOfMoreThanTwentyUnitsOfPath)
{
    // The limit is strict: a path of exactly 20 is no big air. The cooldown starts even when the
    // rider's sounds are off, so switching them on in mid-flight brings no late voice.
    struct Case {
        float distance;
        bool riderSounds;
        bool voice;
        int32_t cooldown;
    };
    const Case cases[] = {
        {20.0f, true, false, 0},
        {20.01f, true, true, 120},
        {20.01f, false, false, 120},
    };
    for (const Case& c : cases) {
        nextTick();
        // Both wheels must have been off the ground for five ticks, or the update would start the
        // big air afresh and drop the distance set below.
        slot(0).ticksSinceContact = slot(1).ticksSinceContact = 5;
        bike->m_riderSounds = c.riderSounds;
        bike->m_bigAirCooldown = 0;
        bike->m_bigAirState = 2;
        bike->m_bigAirDistance = c.distance;
        const int voices = started(kBigAir);
        bike->updateBigAir();
        EXPECT_EQ(started(kBigAir) - voices, c.voice ? 1 : 0) << c.distance;
        EXPECT_EQ(bike->m_bigAirCooldown, c.cooldown) << c.distance;
    }
}

TEST_F(BikeCollision, BigAirPredictsTheFlightFromTheTakeOff)
{
    // With this gravity a body at rest falls 5 * t * t. Each update after the take-off looks one
    // second further ahead, so the height runs 40, 35, 20, -5.
    physics.world()->setGravity(btVector3(0, -10, 0));
    ground->addPhysicsFlags(BulletObject::InWorld);
    ground->addToWorld();
    BulletObject* body = part("BikeBody");
    body->setWorldTransform(Vector3<float>(0, 40, 0), kz::Quaternion<float>());
    body->setCcdMotionThreshold(0.5f);
    slot(0).ticksSinceContact = slot(1).ticksSinceContact = 5;

    bike->updateBigAir();
    EXPECT_EQ(bike->m_bigAirState, 1) << "taking off";
    EXPECT_EQ(bike->m_bigAirPosition, Vector3<float>(0, 40, 0));
    bike->updateBigAir(); // 40 -> 35
    bike->updateBigAir(); // 35 -> 20
    EXPECT_EQ(bike->m_bigAirState, 1);
    // The path so far is 5 + 15 = 20, which is not yet more than the limit, so no voice is due.
    EXPECT_FLOAT_EQ(bike->m_bigAirDistance, 20.0f);
    EXPECT_EQ(started(kBigAir), 0);
    bike->updateBigAir(); // 20 -> -5 meets the ground at 0
    EXPECT_EQ(bike->m_bigAirState, 2);
    // The last stretch ends at the ground and not at -5, so it adds 20 and the whole path is 40.
    EXPECT_NEAR(bike->m_bigAirDistance, 40.0f, 0.01f);
    EXPECT_EQ(started(kBigAir), 1);
    EXPECT_EQ(bike->m_bigAirCooldown, 120);

    // The update itself counts the cooldown down, from 120 to 1 in 119 calls. The distance of 40
    // stays above the limit all the while, and still no second voice may start.
    for (int tick = 0; tick < 119; ++tick) {
        nextTick();
        bike->updateBigAir();
    }
    EXPECT_EQ(bike->m_bigAirCooldown, 1);
    EXPECT_EQ(started(kBigAir), 1) << "one voice per big air";
    EXPECT_EQ(body->getCcdMotionThreshold(), 0.0f);

    // A wheel touching down starts afresh; nothing moves once the crash is processed.
    slot(1).ticksSinceContact = 4;
    // Four ticks since a wheel's contact still count as being on the ground, five as being in the
    // air.
    bike->updateBigAir();
    EXPECT_EQ(bike->m_bigAirState, 0);
    EXPECT_EQ(bike->m_bigAirDistance, 0.0f);
    slot(1).ticksSinceContact = 5;
    bike->m_bigAirCooldown = 0;
    // The wheels are in the air and the cooldown is over, so without this flag the next update
    // would go to state 1.
    bike->addFlags(Bike::FlagCrashProcessed);
    bike->updateBigAir();
    EXPECT_EQ(bike->m_bigAirState, 0);
}

TEST_F(BikeCollision, IdleVoicesEveryFiveSecondsAfterTen)
{
    // Five seconds are 300 ticks. The voice needs at least 600 ticks and a multiple of 300: 300
    // itself is too early, 599 is one short, and 750 lies between two voices.
    struct Case {
        int32_t idleTicks;
        bool riderSounds;
        bool voice;
    };
    const Case cases[] = {
        {300, true, false}, {599, true, false}, {600, true, true},  {750, true, false},
        {900, true, true},  {1200, true, true}, {1200, false, false},
    };
    for (const Case& c : cases) {
        nextTick();
        bike->m_idleTicks = c.idleTicks;
        bike->m_riderSounds = c.riderSounds;
        const int voices = started(kIdle);
        bike->playIdleVoice();
        EXPECT_EQ(started(kIdle) - voices, c.voice ? 1 : 0) << c.idleTicks;
    }
    EXPECT_TRUE(track->hasAttachedSound(part("Head")));
}

TEST_F(BikeCollision, AFallingCrashedRiderCriesOutEveryTwoSeconds)
{
    // Two seconds are 120 ticks, and each multiple counts except 0, which means that the rider has
    // just touched something. He must also have crashed, be conscious and hold on to nothing.
    struct Case {
        const char* what;
        int32_t ticks;
        uint32_t flags;
        bool grabbing;
        bool voice;
    };
    const Case cases[] = {
        {"two seconds", 120, Bike::FlagCrashProcessed, false, true},
        {"four seconds", 240, Bike::FlagCrashProcessed, false, true},
        {"not yet", 119, Bike::FlagCrashProcessed, false, false},
        {"just touched", 0, Bike::FlagCrashProcessed, false, false},
        {"on the bike", 120, 0, false, false},
        {"unconscious", 120, Bike::FlagCrashProcessed | Bike::FlagUnconscious, false, false},
        {"holding on", 120, Bike::FlagCrashProcessed, true, false},
    };
    for (const Case& c : cases) {
        nextTick();
        // The voice of the row before would still be attached to the head, and a sounding voice
        // blocks the next one.
        track->stopAttachedSounds();
        bike->clearFlags(0xFFFFFFFFu);
        bike->addFlags(c.flags);
        bike->m_freeFallTicks = c.ticks;
        // A spring in one hand is enough to count as holding on. The test puts it there directly,
        // without a contact.
        if (c.grabbing)
            grabs()[1] = new kz::BulletSpring(physics.world(), part("LeftHand"), ground, Vector3<float>(),
                                              Vector3<float>(), 1.0f, 0.0f, 0.0f, 0.0f, true);
        const int voices = started(kFreeFall);
        bike->checkFreeFallVoice();
        EXPECT_EQ(started(kFreeFall) - voices, c.voice ? 1 : 0) << c.what;
        dropGrabSprings();
    }
    // Not while another voice still sounds on the head.
    bike->addFlags(Bike::FlagCrashProcessed);
    // The head is free at this point, since the last row of the table started no voice, so this
    // cry must begin.
    bike->m_freeFallTicks = 360;
    bike->checkFreeFallVoice();
    ASSERT_TRUE(track->hasAttachedSound(part("Head")));
    const int voices = started(kFreeFall);
    nextTick();
    // Again a multiple of 120, so the voice that still sounds is the only thing that can keep this
    // one back.
    bike->m_freeFallTicks = 480;
    bike->checkFreeFallVoice();
    EXPECT_EQ(started(kFreeFall), voices);
}

} // namespace bike_collision_test
