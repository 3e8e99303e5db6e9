/*
 * Checks how Track turns contact reports into impact records, water contacts, splashes, impact and
 * movement sounds and ground materials. The fixture builds box bodies inside track objects, sets
 * their speed and the race tick by hand, and passes single contacts to Track::onContact; one test
 * lets the physics world step and report by itself. Reports fill the records and the water
 * contacts, which updateContactSounds and applyWaterBuoyancy then work through, so tests call
 * those after reporting. A contact already seen in a tick is passed over, so a test that wants it
 * counted again must move on with tickTo first. A scripted sound service keeps the created sources
 * so that their events, parameters and flags can be read back.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tImpactRecord.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_collision_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::Vector3;
using kz::soundsystem::Source;
using Entry = TrackObjectData::Entry;

constexpr const char* kSplash = "ZorvanKVQ/EnvironmentCollisions/Water_Splash";
constexpr const char* kThud = "Objects/Thud";
constexpr const char* kGravelMovement = "ZorvanKVQ/BikeMovement/MovementGravel";
// Well past the first 16 ticks of a race, in which a body that has never splashed is not
// processed, so tests starting here get their first report handled.
constexpr uint32_t kStart = 1000;

uint32_t hashOf(const char* name)
{
    return kz::hashString(name);
}

// Track objects holding one box body each, a scripted sound service (service 36) and the
// physics services; the race is well under way (tick 1000).
class TrackCollision : public testing::Test {
protected:
    // The track already exists when this body runs, because its member initializer comes first;
    // the sound service is registered and the clock set afterwards, before a test reports
    // anything.
    TrackCollision()
    {
        GameUtils::initObjectKeys();
        sound.addEvent(kSplash);
        sound.addEvent(kThud);
        sound.addEvent(kGravelMovement);
        kz::registerService(&sound, kz::ServiceSoundSystem);
        TrackTestAccess::setRaceTicks(*track, kStart);

        // The definition has the shape of a library entry: an "object" child holding the sound
        // name and a parameter list. The list "weight=2;hard=1" must arrive on the started sound
        // as weight 2.0 and hard 1.0.
        auto* object = new kz::DBNode("object");
        object->addValue("collisionSound", kThud);
        object->addValue("collisionSoundParam", "weight=2;hard=1");
        noisy.m_definition.addChild(object);
    }
    ~TrackCollision() override
    {
        // The track goes first: its records hold references to the bodies and may own movement
        // sounds, so both the sound service and the kept objects must still be there when it lets
        // go of them.
        track.reset();
        // Started sounds release themselves in the game; the scripted service leaves them here.
        for (int id = 1; id <= sound.createdSources(); ++id)
            if (Source* source = sound.source(id); source != nullptr && (source->getFlags() & Source::FlagAutoRelease))
                delete source;
        kz::unregisterService(kz::ServiceSoundSystem);
        // Each entry of kept stands for one reference. The game data made with new in the helpers
        // is freed through the whole tree before that reference is given up, since the tree is
        // needed to reach it.
        for (BaseObject* object : kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // A box body at the position inside a track object with game data (of the entry); with a name
    // the body is called so.
    BulletObject* body(const Vector3<float>& at, bool dynamic = true, const Entry* entry = nullptr,
                       const char* name = nullptr, uint16_t objectFlags = 0)
    {
        // The root, not the box, carries the game data, so a report on the box has to find its
        // track object through the parent. The root goes into kept, and the box lives on through
        // its parent once its own creation reference is released.
        auto* root = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = entry;
        root->setGameData(data);
        kept.push_back(root);
        BulletObject* box = physicstest::makeBox(at, dynamic);
        if (name != nullptr)
            box->setName(kz::HashKey(name, true));
        box->addFlag(objectFlags);
        root->addChild(box);
        box->release();
        root->updateTransformMatrix();
        EXPECT_TRUE(box->createBody());
        return box;
    }
    // A static box on its own, without game data.
    BulletObject* bareFloor()
    {
        // With no parent and no game data this floor gets no impact record, so a test that reports
        // a box against it can count the records of the boxes alone.
        BulletObject* floor = physicstest::makeBox(Vector3<float>(0, -1, 0), false);
        floor->updateTransformMatrix();
        kept.push_back(floor);
        EXPECT_TRUE(floor->createBody());
        return floor;
    }
    // Reports one contact of self with other as the physics world does; the normal points from
    // other towards self.
    void report(BulletObject* self, BaseObject* other, float distance = -0.01f,
                const btVector3& normal = btVector3(0, 1, 0), int selfIndex = 0, int otherIndex = 0)
    {
        // The manifold point stays at its defaults; everything the tests check comes from the
        // other arguments. Both part ids are -1, and the shape indexes tell contacts of one pair
        // apart. An object that is not a physics object is reported with a null collision object.
        btManifoldPoint point;
        const btCollisionObject* otherBody =
            other->getType() == kz::OBJECT_TYPE_PHYSICS ? static_cast<BulletObject*>(other)->getBody() : nullptr;
        track->onContact(point, self, other, btVector3(0, -0.5f, 0), btVector3(0.25f, 0.5f, 0), normal, distance,
                         self->getBody(), -1, selfIndex, otherBody, -1, otherIndex);
    }
    // A new tick: the race clock moves on and the last contact is forgotten.
    void tickTo(uint32_t tick)
    {
        // Both steps are needed: moving the clock alone would leave the last contact remembered,
        // and setting the same tick again, as some tests do, still lets an equal contact through.
        // Stored water contacts are not touched here.
        TrackTestAccess::setRaceTicks(*track, tick);
        TrackTestAccess::forgetLastContact(*track);
    }
    const kz::DynamicArray<ImpactRecord*>& records() const { return TrackTestAccess::impactRecords(*track); }
    const ImpactRecord* recordOf(const BaseObject* object) const
    {
        // Records are matched by body, not by root, and null means that the body has none; tests
        // use that null as a result in its own right.
        for (const ImpactRecord* record : records())
            if (record->body.get() == object)
                return record;
        return nullptr;
    }
    // The sources made so far that play the event, in order of creation.
    std::vector<zvtest::ScriptedSource*> sourcesOf(const char* event) const
    {
        // Ids start at 1, and a source that was deleted reads as null and is skipped, so the
        // result can shrink between two calls. The cast matches the signed hash that sources
        // return.
        std::vector<zvtest::ScriptedSource*> found;
        for (int id = 1; id <= sound.createdSources(); ++id)
            if (zvtest::ScriptedSource* source = sound.source(id);
                source != nullptr && source->getEventHash() == static_cast<int32_t>(hashOf(event)))
                found.push_back(source);
        return found;
    }
    static float parameter(const Source& source, const char* name) { return source.getParameter(hashOf(name)).m_value; }

    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    zvtest::ScriptedSoundSystem sound;
    Entry noisy; // a definition with an impact sound
    // Held by pointer so that an entry keeps its address when the vector grows; game data and
    // records refer to it by that address.
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<BaseObject*> kept;
    // Declared last, so it is built after the service registry, the physics services and the
    // entries it relies on.
    std::unique_ptr<Track> track = std::make_unique<Track>();
};

// ---- Collision reports ----

TEST_F(TrackCollision, TheSecondReportOfAContactIsPassedOverUntilTheNextTick)
{
    BulletObject* box = body(Vector3<float>(0, 1, 0));
    BulletObject* crate = body(Vector3<float>(0, 0, 0), false);
    // The expected levels follow half the closing speed less 0.25: speed 2 gives impact 1 and
    // level 0.75. The crate gets the impact lowered by 0.5, so 0.5 less 0.25 is 0.25.
    box->setLinearVelocity(Vector3<float>(0, -2, 0)); // impact 1

    report(box, crate);
    ASSERT_EQ(records().getCount(), 2);
    EXPECT_FLOAT_EQ(recordOf(box)->level, 0.75f);
    EXPECT_FLOAT_EQ(recordOf(crate)->level, 0.25f) << "the impact lowered by 0.5 carries on to the other object";

    // The other object's report of the same contact, and the same contact again, harder.
    box->setLinearVelocity(Vector3<float>(0, -8, 0));
    report(crate, box, -0.01f, btVector3(0, -1, 0));
    report(box, crate);
    EXPECT_FLOAT_EQ(recordOf(box)->level, 0.75f);
    report(box, crate, -0.01f, btVector3(0, 1, 0), 1, 0);
    EXPECT_FLOAT_EQ(recordOf(box)->level, 3.75f) << "another shape of the pair is another contact";

    tickTo(kStart + 1);
    // Speed 1 gives only 0.25, below the stored 3.75. The level keeps its maximum while the tick
    // still moves on, because the tick tells how recently the object was hit.
    box->setLinearVelocity(Vector3<float>(0, -1, 0));
    report(box, crate, -0.01f, btVector3(0, 1, 0), 1, 0);
    EXPECT_FLOAT_EQ(recordOf(box)->level, 3.75f) << "a softer hit does not lower the level";
    EXPECT_EQ(recordOf(box)->tick, kStart + 1);
    EXPECT_EQ(records().getCount(), 2);
}

TEST_F(TrackCollision, ARepeatedWaterContactOnlyDeepensTheStoredOne)
{
    BulletObject* water = body(Vector3<float>(0, 0, 0), false, nullptr, "water_box");
    BulletObject* box = body(Vector3<float>(0, 1, 0));
    const auto& contacts = TrackTestAccess::waterContacts(*track);

    // The water is self here and the box is other, so the stored point is the other-side point
    // that report() passes, (0.25, 0.5, 0).
    report(water, box, -0.1f);
    ASSERT_NE(contacts.find(box), nullptr);
    EXPECT_FLOAT_EQ(contacts.find(box)->distance, -0.1f);
    EXPECT_EQ(contacts.find(box)->point, Vector3<float>(0.25f, 0.5f, 0)) << "the point on the body, in its frame";

    // The same pair in the same tick is not dropped for water as it is for impacts: -0.3 is deeper
    // than -0.1 and replaces it, -0.2 is shallower and does not. The box's own report of -0.5 is
    // the deepest of all and still must not count.
    report(water, box, -0.3f);
    report(water, box, -0.2f);
    report(box, water, -0.5f, btVector3(0, -1, 0)); // the body's own report of that contact
    EXPECT_FLOAT_EQ(contacts.find(box)->distance, -0.3f);
    EXPECT_EQ(contacts.getCount(), 1) << "water itself is not in the water";

    // Reported first by the body, the contact is kept by the water's report.
    tickTo(kStart + 1);
    // Applying the buoyancy empties the stored contacts, so the count of 0 after the box's report
    // shows that this report added nothing. The water's report of the pair must then be kept
    // although the pair has already been seen in this tick.
    track->applyWaterBuoyancy();
    report(box, water, -0.4f, btVector3(0, -1, 0));
    EXPECT_EQ(contacts.getCount(), 0);
    report(water, box, -0.4f);
    ASSERT_NE(contacts.find(box), nullptr);
    EXPECT_FLOAT_EQ(contacts.find(box)->distance, -0.4f);
}

// Forwards every report to the track and remembers the distances of the contacts with water.
class WaterReports : public BulletObject::CollisionCallback {
public:
    explicit WaterReports(Track& track) : m_track(track) {}
    void onContact(btManifoldPoint& point, BulletObject* self, BaseObject* other, const btVector3& selfPoint,
                   const btVector3& otherPoint, const btVector3& normal, float distance,
                   const btCollisionObject* selfObject, int selfPart, int selfIndex,
                   const btCollisionObject* otherObject, int otherPart, int otherIndex) override
    {
        // Smaller distances are deeper. The reports of both bodies are taken in, and only the
        // water and the box are in the world, so this is the depth the track should end up with.
        m_deepest = std::min(m_deepest, distance);
        ++m_reports;
        m_track.onContact(point, self, other, selfPoint, otherPoint, normal, distance, selfObject, selfPart, selfIndex,
                          otherObject, otherPart, otherIndex);
    }
    Track& m_track;
    // Starts far above a real contact distance so that the first report replaces it; the test sets
    // it back before each step.
    float m_deepest = 1e30f;
    int m_reports = 0;
};

TEST_F(TrackCollision, ABodySinkingIntoWaterKeepsTheDeepestContactOfEachStep)
{
    // The water gives no contact response, so the box sinks through it instead of resting on top,
    // and the depth changes from step to step.
    BulletObject* water = body(Vector3<float>(0, -1, 0), false, nullptr, "water_box", kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    BulletObject* box = body(Vector3<float>(0, -0.1f, 0));
    WaterReports reports(*track);
    water->setCollisionCallback(&reports);
    box->setCollisionCallback(&reports);
    water->addToWorld();
    box->addToWorld();
    const auto& contacts = TrackTestAccess::waterContacts(*track);

    int stepsWithContacts = 0;
    for (int step = 0; step < 40; ++step) {
        // The clock moves before the physics step, as the reports arrive during that step and have
        // to be judged against the new tick.
        tickTo(kStart + 1 + step);
        reports.m_deepest = 1e30f;
        reports.m_reports = 0;
        physics.step(1);
        SCOPED_TRACE(step);
        // A step without reports must leave no contact behind: the one of the step before was
        // consumed by applyWaterBuoyancy at the end of the loop body.
        if (reports.m_reports == 0) {
            EXPECT_EQ(contacts.getCount(), 0);
            continue;
        }
        ++stepsWithContacts;
        ASSERT_EQ(contacts.getCount(), 1);
        ASSERT_NE(contacts.find(box), nullptr);
        EXPECT_FLOAT_EQ(contacts.find(box)->distance, reports.m_deepest);
        track->applyWaterBuoyancy();
    }
    // Guards against a run in which the bodies hardly touch and the checks in the loop are
    // skipped.
    EXPECT_GT(stepsWithContacts, 1);
    // The callback object is local to this test while the bodies live until the fixture is torn
    // down, so they must not keep pointing at it.
    water->setCollisionCallback(nullptr);
    box->setCollisionCallback(nullptr);
}

TEST_F(TrackCollision, SplashesNeedSpeedAboveFiveAndComeFromTheWater)
{
    struct Case {
        float speed;
        bool splashes;
    };
    // Speed 4.9 is an impact of 2.45 and stays quiet; speed 6 is an impact of 3 and splashes with
    // velocity (3 - 0.5) * 0.25 = 0.625. Each pass makes new bodies, so the last splash tick
    // starts at 0 again.
    for (const Case c : {Case{4.9f, false}, Case{6.0f, true}}) {
        SCOPED_TRACE(c.speed);
        BulletObject* water = body(Vector3<float>(0, 0, 0), false, nullptr, "water_box");
        BulletObject* box = body(Vector3<float>(3, 1, 0));
        box->setLinearVelocity(Vector3<float>(0, -c.speed, 0));
        // Splashes of earlier passes stay in the scripted service, so the check is on the increase
        // and not on the total.
        const size_t before = sourcesOf(kSplash).size();
        tickTo(kStart);

        report(water, box, -0.01f, btVector3(0, -1, 0));
        const std::vector<zvtest::ScriptedSource*> splashes = sourcesOf(kSplash);
        ASSERT_EQ(splashes.size(), before + (c.splashes ? 1 : 0));
        EXPECT_EQ(box->getLastSplashTick(), c.splashes ? kStart : 0u);
        if (!c.splashes)
            continue;
        const Source& splash = *splashes.back();
        EXPECT_TRUE(splash.isPlaying());
        EXPECT_EQ(splash.getPosition(), box->getPosition());
        // Impact speed / 2, less the 0.5 that raised the splash.
        EXPECT_FLOAT_EQ(parameter(splash, "velocity"), (c.speed * 0.5f - 0.5f) * 0.25f);
        EXPECT_FLOAT_EQ(parameter(splash, "size"), 0.5f) << "the body's size value";
        EXPECT_EQ(water->getLastSplashTick(), 0u);
    }
}

TEST_F(TrackCollision, ObjectsAreHeldOffAfterASplashAndAtTheStartOfARace)
{
    BulletObject* water = body(Vector3<float>(0, 0, 0), false, nullptr, "water_box");
    BulletObject* box = body(Vector3<float>(0, 1, 0));
    box->setLinearVelocity(Vector3<float>(0, -6, 0));

    // In the first 16 ticks nothing is processed: a last splash of 0 counts as a tick.
    tickTo(16);
    report(box, water);
    EXPECT_EQ(records().getCount(), 0);
    // At 17 ticks the box is processed and also splashes, since it has not splashed before. After
    // a real splash the same distance of 17 ticks brings processing but no new splash, as the
    // cases below show.
    tickTo(17);
    report(box, water);
    EXPECT_EQ(records().getCount(), 2);
    EXPECT_EQ(box->getLastSplashTick(), 17u);
    EXPECT_EQ(sourcesOf(kSplash).size(), 1u);

    struct Case {
        uint32_t after;
        bool processed;
        bool splashes;
    };
    // Ticks counted from the splash at 17: up to 16 (tick 33) the box is passed over, from 17
    // (tick 34) it is recorded again without a splash, and only at 129 (tick 146) does it splash
    // anew; 128 is still too early.
    const Case cases[] = {{10, false, false}, {16, false, false}, {17, true, false}, {128, true, false},
                          {129, true, true}};
    uint32_t splashedAt = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const uint32_t now = splashedAt + c.after;
        tickTo(now);
        report(box, water);
        EXPECT_EQ(recordOf(box)->tick == now, c.processed);
        EXPECT_EQ(box->getLastSplashTick(), c.splashes ? now : splashedAt);
        if (c.splashes)
            splashedAt = now;
    }
    EXPECT_EQ(sourcesOf(kSplash).size(), 2u);
}

TEST_F(TrackCollision, AtMostSixtyFourRecordsAndTheRecordedOnesStillRise)
{
    BulletObject* floor = bareFloor();
    std::vector<BulletObject*> boxes;
    // One box more than there are records, each with a single report against a floor that takes no
    // record, so the last box is the one left out.
    for (int i = 0; i < Track::kMaxImpactRecords + 1; ++i) {
        boxes.push_back(body(Vector3<float>(float(i) * 2.0f, 1, 0)));
        boxes.back()->setLinearVelocity(Vector3<float>(0, -2, 0));
        report(boxes.back(), floor);
    }
    EXPECT_EQ(records().getCount(), Track::kMaxImpactRecords) << "a floor without game data has no record";
    EXPECT_EQ(recordOf(boxes.back()), nullptr);

    // Speed 5 gives 2.5 - 0.25 = 2.25. A full list turns away new bodies only; a body that has its
    // record is still updated in level and tick.
    boxes.front()->setLinearVelocity(Vector3<float>(0, -5, 0));
    tickTo(kStart + 1);
    report(boxes.front(), floor);
    EXPECT_FLOAT_EQ(recordOf(boxes.front())->level, 2.25f);
    EXPECT_EQ(recordOf(boxes.front())->tick, kStart + 1);
}

TEST_F(TrackCollision, SilentObjectsAndContactsWithoutResponseMakeNoRecord)
{
    struct Case {
        const char* what;
        uint16_t objectFlags;
        uint16_t rootFlags;
        int collisionFlags;
        int shapeResponse; // -1: none set
        bool recorded;
    };
    // Each case changes one thing on the object that is hit, never on the box. The box must lose
    // its record too, as one silent side is enough to drop the whole contact.
    const Case cases[] = {
        {"a plain hit", 0, 0, 0, -1, true},
        {"the object is silent", 0x200, 0, 0, -1, false},
        {"its root's game data is silent", 0, 0x200, 0, -1, false},
        {"the body takes no response", 0, 0, btCollisionObject::CF_NO_CONTACT_RESPONSE, -1, false},
        {"its shape takes no response", 0, 0, 0, 0, false},
        {"its shape responds", 0, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BulletObject* box = body(Vector3<float>(0, 1, 0));
        BulletObject* other = body(Vector3<float>(0, 0, 0), false, nullptr, nullptr, c.objectFlags);
        TrackObjectData::of(other->getParent())->flags = c.rootFlags;
        other->getBody()->setCollisionFlags(other->getBody()->getCollisionFlags() | c.collisionFlags);
        // Read before the case overwrites it and put back at the end of the pass; otherwise the
        // box of a later case with the same shape would inherit this response.
        const int previousResponse = kz::getShapeContactResponse(other->getBody()->getCollisionShape());
        if (c.shapeResponse >= 0)
            kz::setShapeContactResponse(other->getBody()->getCollisionShape(), uint8_t(c.shapeResponse));
        box->setLinearVelocity(Vector3<float>(0, -2, 0));

        report(box, other);
        EXPECT_EQ(recordOf(box) != nullptr, c.recorded);
        EXPECT_EQ(recordOf(other) != nullptr, c.recorded) << "silence holds for both objects";
        // Shapes are shared by equal descriptions.
        if (c.shapeResponse >= 0)
            other->getBody()->getCollisionShape()->setUserIndex(previousResponse);
    }
}

TEST_F(TrackCollision, ACompoundChildIsFoundByTheShapeIndexOfTheReport)
{
    // The physics world reports a compound's child by its shape index; the part id is -1 then.
    btBoxShape responding(btVector3(0.5f, 0.5f, 0.5f));
    btBoxShape reporting(btVector3(0.5f, 0.5f, 0.5f));
    // Both children have the same size and place, so the response is the only thing that can make
    // the result differ between them.
    kz::setShapeContactResponse(&reporting, 0);
    btCompoundShape compound;
    compound.addChildShape(btTransform::getIdentity(), &responding);
    compound.addChildShape(btTransform::getIdentity(), &reporting);
    btCollisionObject collision;
    collision.setCollisionShape(&compound);

    for (int child : {0, 1, 2}) {
        SCOPED_TRACE(child);
        BulletObject* box = body(Vector3<float>(0, 1, 0));
        BulletObject* other = body(Vector3<float>(0, 0, 0), false);
        box->setLinearVelocity(Vector3<float>(0, -2, 0));
        btManifoldPoint point;
        // The compound's collision object is passed instead of the other body's own, so the
        // response must be looked up on the reported collision object with the child index. Index
        // 2 lies beyond the two children and must fall back to responding.
        track->onContact(point, box, other, btVector3(0, -0.5f, 0), btVector3(0, 0.5f, 0), btVector3(0, 1, 0), -0.01f,
                         box->getBody(), -1, 0, &collision, -1, child);
        EXPECT_EQ(recordOf(box) != nullptr, child != 1) << "a child beyond the compound counts as responding";
    }
}

TEST_F(TrackCollision, ABodyAtTheTopAnswersForTheTrackObjectOfThePartHit)
{
    // A glue body holding two track objects of one box each; the body itself has no game data.
    BulletObject::ShapeDesc none;
    // An empty shape description: the glue body brings no box of its own, and its boxes come from
    // the parts added below.
    none.reset();
    auto* glue = new BulletObject(nullptr, nullptr, none, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    kept.push_back(glue);
    BaseObject* parts[2];
    for (int i = 0; i < 2; ++i) {
        // Each part carries its own game data, and only the second is flagged silent. The glue
        // body ends up holding the last reference to both parts, so keeping the glue is enough for
        // the clean-up.
        parts[i] = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        auto* data = new TrackObjectData();
        data->entry = &noisy;
        data->flags = uint16_t(i == 1 ? 0x200 : 0);
        parts[i]->setGameData(data);
        BulletObject* box = physicstest::makeBox(Vector3<float>(float(i), 0, 0), true);
        parts[i]->addChild(box);
        box->release();
        glue->addChild(parts[i]);
        parts[i]->release();
    }
    BulletObject* floor = bareFloor();
    glue->setLinearVelocity(Vector3<float>(0, -2, 0));

    // Shape index 0 stands for the first part's box. The record belongs to the glue body, but its
    // root is the part's track object.
    report(glue, floor, -0.01f, btVector3(0, 1, 0), 0, 0);
    ASSERT_NE(recordOf(glue), nullptr) << "the first part's track object has game data";
    EXPECT_FLOAT_EQ(recordOf(glue)->level, 0.75f);
    EXPECT_EQ(recordOf(glue)->root, parts[0]);

    // The second part's track object is silent.
    tickTo(kStart + 1);
    // Speed 4 would raise the level to 1.75 if the first part were asked. Level and tick both
    // stay, so the silence of the second part was found through shape index 1.
    glue->setLinearVelocity(Vector3<float>(0, -4, 0));
    report(glue, floor, -0.01f, btVector3(0, 1, 0), 1, 0);
    EXPECT_FLOAT_EQ(recordOf(glue)->level, 0.75f);
    EXPECT_EQ(recordOf(glue)->tick, kStart);
}

// ---- Contact sounds ----

TEST_F(TrackCollision, TheTwoStrongestHitsOfAStepSoundAndTheThirdLater)
{
    BulletObject* floor = bareFloor();
    std::vector<BulletObject*> boxes;
    // The levels are 0.75, 2.75 and 1.75 in order of creation. The hits are deliberately unsorted,
    // so the sounds must come from the second and third box, loudest first.
    for (float speed : {2.0f, 6.0f, 4.0f}) {
        boxes.push_back(body(Vector3<float>(float(boxes.size()) * 3.0f, 1, 0), true, &noisy));
        boxes.back()->setLinearVelocity(Vector3<float>(0, -speed, 0));
        report(boxes.back(), floor);
    }
    track->updateContactSounds();
    std::vector<zvtest::ScriptedSource*> thuds = sourcesOf(kThud);
    ASSERT_EQ(thuds.size(), 2u);
    EXPECT_FLOAT_EQ(parameter(*thuds[0], "velocity"), 2.75f * 0.25f);
    EXPECT_FLOAT_EQ(parameter(*thuds[1], "velocity"), 1.75f * 0.25f);
    EXPECT_FLOAT_EQ(parameter(*thuds[0], "weight"), 2.0f);
    EXPECT_FLOAT_EQ(parameter(*thuds[0], "hard"), 1.0f);
    EXPECT_EQ(boxes[1]->getLastSoundTick(), kStart);
    EXPECT_EQ(boxes[0]->getLastSoundTick(), 0u);
    EXPECT_EQ(records().getCount(), 3);
    EXPECT_EQ(records()[0]->body, boxes[1]) << "strongest first";

    // Nothing new is hit: nothing sounds; the third object sounds when it is hit again.
    tickTo(kStart + 1);
    track->updateContactSounds();
    EXPECT_EQ(sourcesOf(kThud).size(), 2u);
    // The box still has speed 2, so its level stays at 0.75; the new tick of the hit is what lets
    // it sound now, with velocity 0.75 * 0.25 = 0.1875.
    report(boxes[0], floor);
    track->updateContactSounds();
    thuds = sourcesOf(kThud);
    ASSERT_EQ(thuds.size(), 3u);
    EXPECT_FLOAT_EQ(parameter(*thuds[2], "velocity"), 0.75f * 0.25f);
}

TEST_F(TrackCollision, OnlyLargeBodiesKeepAMovementSoundAndBothSoundOnImpact)
{
    BulletObject* floor = bareFloor();
    BulletObject* small = body(Vector3<float>(0, 1, 0), true, &noisy);
    BulletObject* large = body(Vector3<float>(3, 1, 0), true, &noisy);
    // The two radii sit on either side of the limit: 1.0 already counts as large, 0.99 does not.
    // Both boxes are hit equally hard, so only the size can explain the difference.
    small->setRadius(0.99f);
    large->setRadius(1.0f);
    for (BulletObject* box : {small, large}) {
        box->setLinearVelocity(Vector3<float>(0, -2, 0));
        report(box, floor);
    }
    track->updateContactSounds();
    EXPECT_EQ(sourcesOf(kThud).size(), 2u);
    EXPECT_EQ(recordOf(small)->soundState, ImpactRecord::Sound::None);
    EXPECT_EQ(recordOf(large)->soundState, ImpactRecord::Sound::Owned);
    ASSERT_NE(recordOf(large)->sound, nullptr);
    EXPECT_EQ(recordOf(large)->sound->getFlags() & Source::FlagAutoRelease, 0u) << "the record owns it";

    // A harder hit decides again.
    tickTo(kStart + 1);
    // The level rises from 0.75 to 1.75, which drops the movement sound and leaves the choice to
    // the next updateContactSounds.
    large->setLinearVelocity(Vector3<float>(0, -4, 0));
    report(large, floor);
    EXPECT_EQ(recordOf(large)->soundState, ImpactRecord::Sound::Undecided);
    EXPECT_EQ(recordOf(large)->sound, nullptr);
}

TEST_F(TrackCollision, ARecordNotHitFor33StepsGoesWithItsMovementSound)
{
    BulletObject* floor = bareFloor();
    BulletObject* box = body(Vector3<float>(0, 1, 0), true, &noisy);
    box->setRadius(2.0f);
    box->setLinearVelocity(Vector3<float>(0, -2, 0));
    report(box, floor);
    track->updateContactSounds();
    ASSERT_EQ(recordOf(box)->soundState, ImpactRecord::Sound::Owned);
    const auto* movement = static_cast<const zvtest::ScriptedSource*>(recordOf(box)->sound);
    // Id and log text are taken while the sound exists; once the record is dropped the pointer no
    // longer leads to a source.
    const std::string deleted = std::to_string(movement->id()) + " delete";
    // Counted while the record exists, so its own reference is included and the count must fall by
    // one when the record goes.
    const int references = box->getReferenceCount();

    // The age is the distance in ticks from the last hit at 1000, not the number of updates: at
    // 1032 the record stays, at 1033 it goes.
    tickTo(kStart + 32);
    track->updateContactSounds();
    EXPECT_NE(recordOf(box), nullptr);
    tickTo(kStart + 33);
    track->updateContactSounds();
    EXPECT_EQ(recordOf(box), nullptr);
    EXPECT_EQ(sound.log().count(deleted), 1);
    EXPECT_EQ(box->getReferenceCount(), references - 1);
}

TEST_F(TrackCollision, ClearingTheTrackReleasesEveryRecordWithItsMovementSound)
{
    BulletObject* floor = bareFloor();
    BulletObject* box = body(Vector3<float>(0, 1, 0), true, &noisy);
    box->setRadius(2.0f);
    box->setLinearVelocity(Vector3<float>(0, -2, 0));
    // Counted before the report, unlike in the test above, so after clearing the count must be
    // back at exactly this value.
    const int references = box->getReferenceCount();
    report(box, floor);
    track->updateContactSounds();
    ASSERT_EQ(recordOf(box)->soundState, ImpactRecord::Sound::Owned);
    const int movement = static_cast<const zvtest::ScriptedSource*>(recordOf(box)->sound)->id();

    track->clearTrack();
    EXPECT_EQ(records().getCount(), 0);
    EXPECT_EQ(box->getReferenceCount(), references);
    EXPECT_EQ(sound.source(movement), nullptr);
}

TEST_F(TrackCollision, AMaterialSelectsItsMovementEventWhateverTheCaseOfItsFirstLetter)
{
    for (const char* material : {"gravel", "Gravel"}) {
        SCOPED_TRACE(material);
        // Records point at the library's values: the entry lives as long as the track.
        Entry& ground = *entries.emplace_back(std::make_unique<Entry>());
        auto* object = new kz::DBNode("object");
        object->addValue("material", material);
        ground.m_definition.addChild(object);
        BulletObject* floor = body(Vector3<float>(0, -1, 0), false, &ground);
        BulletObject* box = body(Vector3<float>(0, 1, 0), true, &noisy);
        // Large enough to keep a movement sound; a box with a radius below 1 would have none to
        // compare.
        box->setRadius(2.0f);
        box->setLinearVelocity(Vector3<float>(0, -4, 0));
        tickTo(kStart);
        report(box, floor);
        track->updateContactSounds();
        // The movement sound is checked after a second update one tick later without a new hit, so
        // it has to be playing from the stored record and its material alone.
        tickTo(kStart + 1);
        track->updateContactSounds();

        const ImpactRecord* record = recordOf(box);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->sound, nullptr);
        EXPECT_EQ(record->sound->getEventHash(), static_cast<int32_t>(hashOf(kGravelMovement)));
        EXPECT_TRUE(record->sound->isPlaying());
        EXPECT_FLOAT_EQ(parameter(*record->sound, "speed"), 0.2f);
        EXPECT_EQ(record->sound->getPosition(), box->getPosition());
    }
}

// The virtual texture's pick, as its block renderer answers through the terrain's hook.
uint32_t g_pickedMaterial = 0;

uint32_t pickForTest(int32_t, int32_t)
{
    return g_pickedMaterial;
}

TEST_F(TrackCollision, ABodyOnTheTerrainTakesTheMaterialOfTheVirtualTexturePick)
{
    using kz::graphics::engine::ObjectCollection;
    kz::graphics::MaterialManager materials(0, nullptr);
    kz::registerService(&materials, kz::ServiceMaterialManager);
    // The hooks are global, so the old set is saved here, used as the base of each case and
    // restored at the end for later tests.
    const kz::graphics::engine::TerrainHooks previousHooks = kz::graphics::engine::getTerrainHooks();

    // Library entries of decal materials: two layers, only the first one's properties count.
    auto material = [&](const char* name, std::vector<const char*> layers) {
        kz::graphics::Material* made = materials.getMaterial(kz::String(name));
        auto* entry = new ObjectCollection::ObjectInfo();
        for (const char* value : layers) {
            auto* layer = new kz::DBNode("layer");
            auto* properties = new kz::DBNode("properties");
            if (value != nullptr)
                properties->addValue("material", value);
            layer->addChild(properties);
            entry->m_definition.addChild(layer);
        }
        made->getExtra().setSize(1);
        made->getExtra()[0] = entry;
        return std::make_pair(made, std::unique_ptr<ObjectCollection::ObjectInfo>(entry));
    };
    auto mud = material("mudDecal", {"mud", "rock"});
    auto bare = material("bareDecal", {nullptr, "rock"});
    auto unlisted = material("unlistedDecal", {});
    kz::graphics::Material* noEntry = materials.getMaterial(kz::String("noEntryDecal"));

    auto* terrain = new kz::graphics::engine::TerrainObject();
    // Taken after the four materials are made, so looking up a hash that belongs to none of them
    // must not add a fifth.
    const int32_t materialCount = materials.getMaterialCount();

    struct Case {
        const char* what;
        bool hook;
        uint32_t picked;
        const char* expected; // null: the record keeps its material
    };
    // The first case picks a valid decal but sets no hook, so only the absent hook can leave the
    // material null. In the case of the bare first layer, "rock" in the second layer must not be
    // used instead.
    const Case cases[] = {
        {"no virtual texture", false, mud.first->getName().getHash(), nullptr},
        {"no decal under the body", true, 0, nullptr},
        {"a decal material", true, mud.first->getName().getHash(), "mud"},
        {"its first layer has no material", true, bare.first->getName().getHash(), nullptr},
        {"its entry has no layers", true, unlisted.first->getName().getHash(), nullptr},
        {"a material outside the library", true, noEntry->getName().getHash(), nullptr},
        {"a material no one made", true, kz::hashString("neverMade"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kz::graphics::engine::TerrainHooks hooks = previousHooks;
        hooks.pickMaterial = c.hook ? &pickForTest : nullptr;
        kz::graphics::engine::setTerrainHooks(hooks);
        g_pickedMaterial = c.picked;

        BulletObject* box = body(Vector3<float>(0, 1, 0));
        box->setLinearVelocity(Vector3<float>(0, -2, 0));
        report(box, terrain);
        const ImpactRecord* record = recordOf(box);
        ASSERT_NE(record, nullptr);
        // A missing material is compared as an empty string, so that a failure is reported as a
        // mismatch instead of reading through null.
        if (c.expected == nullptr)
            EXPECT_EQ(record->material, nullptr);
        else
            EXPECT_STREQ(record->material != nullptr ? record->material->toString().getData() : "", c.expected);
    }
    EXPECT_EQ(materials.getMaterialCount(), materialCount) << "the look-up keeps no material of its own";

    kz::graphics::engine::setTerrainHooks(previousHooks);
    terrain->release();
    // The slot is cleared before the material is released, because the entry is deleted by its own
    // pointer at the end of the test, while the manager is still alive.
    for (kz::graphics::Material* made : {mud.first, bare.first, unlisted.first}) {
        made->getExtra()[0] = nullptr;
        made->release();
    }
    noEntry->release();
    // The manager is local to this test, so the registry must forget it before it goes out of
    // scope.
    kz::unregisterService(kz::ServiceMaterialManager);
}

} // namespace track_collision_test
