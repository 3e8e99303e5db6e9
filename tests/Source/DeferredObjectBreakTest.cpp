/*
 * Breaks library objects through operations queued in a started game and checks what is left in
 * the track: the hidden original, the debris, the effect, and the list that later takes
 * short-lived debris away. The fixture writes two small scenes, reads a library whose variation
 * entries name the debris or effect, and then builds the track and the game. A test makes an
 * object, queues a break and runs one frame, in which the queue carries it out. Library, track and
 * game must exist before an object is made, since the object takes its entry from the library and
 * its scene group from the track.
 */
#include "Source/DelayedOperation/tDOObjectBreak.h"

#include "Source/DelayedOperation/tDOObjectIdChange.h"
#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace deferred_object_break_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::HashKey;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::MeshObject;
using V3 = kz::Vector3<float>;
using Q = kz::Quaternion<float>;

// Library types of the small library below.
constexpr uint32_t kShortLived = 0x5FCB5D63u; // its debris is taken away after a second
constexpr uint32_t kLasting = 0x300u;         // the same breaks, debris that stays
constexpr uint32_t kDebris = 1234u;           // two painted parts and a dynamic body
constexpr uint32_t kOther = 0x301u;
constexpr uint32_t kSpark = 0x77u;           // the effect of the effect-only variation

// Variation bits of the breakable types and what their entries say.
constexpr uint32_t kDecimal = 0x1;      // "1234"
// 0x4D2 is 4 * 256 + 13 * 16 + 2 = 1234, so this entry names the same debris type as the decimal
// one and differs only in the variation after the semicolon.
constexpr uint32_t kHexWithVariation = 0x2; // "0x4D2;3"
constexpr uint32_t kUnparsable = 0x4;   // "12a;3"
constexpr uint32_t kEffectOnly = 0x8;   // no "broken_object"
constexpr uint32_t kAddOn = 0x10;       // an add-on variation: "1234;2"
constexpr uint32_t kUnmatched = 0x40;   // no entry

const kz::Color kRed(1, 0, 0, 1);
const kz::Color kGreen(0, 1, 0, 1);
const kz::Color kBlue(0, 0, 1, 1);

using zvtest::libraryEntry;

// The variation numbers in the text are the bits above written in decimal, so 16 in "addvariation"
// is kAddOn, 0x10. A change to one side needs the same change on the other.
std::string breakable(const char* name, uint32_t id)
{
    return libraryEntry(name, id, "scenes/plain.scn",
                 "<object hitpoints=\"5\"><variations>"
                 "<variation variation=\"1\" broken_object=\"1234\"/>"
                 "<variation variation=\"2\" broken_object=\"0x4D2;3\"/>"
                 "<variation variation=\"4\" broken_object=\"12a;3\"/>"
                 "<variation variation=\"8\" broken_effect=\"0x77;2\"/>"
                 "<variation addvariation=\"16\" broken_object=\"1234;2\"/>"
                 "</variations></object>");
}

using zvtest::adoptChild;
using zvtest::nameObject;

kz::Color colourOf(BaseObject* object, const char* part, uint8_t slot)
{
    // Starts from a value that equals none of the test colours, so a part or slot for which no
    // colour is found fails the comparison instead of passing by chance.
    kz::Color colour(-1, -1, -1, -1);
    GameUtils::getObjectColor(object, HashKey(part).getHash(), slot, colour);
    return colour;
}

// A track, a started game and a library whose breakable types break into painted debris. The
// objects that break are made by the test: a root with painted parts and one dynamic body.
class DeferredObjectBreak : public zvtest::ObjectLibraryFixture {
protected:
    DeferredObjectBreak() : ObjectLibraryFixture("objectbreak") {}

    void SetUp() override
    {
        // The object kinds and keys are set up first, ahead of the scene files written and the
        // library read further down.
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        ObjectLibraryFixture::SetUp();
        m_kit = std::make_unique<zvtest::MeshContainerKit>();
        // The shader has two colour parameters, and the colouring test accordingly reads slots 0
        // and 1 of each part.
        m_shader = m_kit->shader("painted", {{"color", 4}, {"color2", 4}});
        BaseObject* plain = nameObject(new DummyObject(), "plain");
        adoptChild(plain, nameObject(new DummyObject(), "inner"));
        writeSceneFile("scenes/plain.scn", plain);
        BaseObject* debris = nameObject(new DummyObject(), "debris");
        for (const char* part : {"left", "right"})
            paint(debris, part, m_kit->named((std::string("objects/") + part + ".mdl").c_str(), paintedContainer()));
        // The name lets tests find this body inside the debris and check the motion it was given.
        adoptChild(debris, nameObject(physicstest::makeBox(V3(0, 0, 0), true), "body"));
        writeSceneFile("scenes/debris.scn", debris);
        readLibrary("<collection><categories><category name=\"Root\"><objects>" + breakable("ShortLived", kShortLived) +
                    breakable("Lasting", kLasting) + libraryEntry("Debris", kDebris, "scenes/debris.scn", "<object/>") +
                    libraryEntry("Other", kOther, "scenes/plain.scn", "<object/>") +
                    libraryEntry("Spark", kSpark, "scenes/plain.scn", "<object/>") +
                    "</objects></category></categories></collection>");
        m_track = std::make_unique<Track>();
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        m_game = std::make_unique<zvtest::StartedGame>(*m_track);
    }
    void TearDown() override
    {
        // The game was built on the track, so it goes first. The track goes before the kept
        // objects, whose references held by the test keep them alive until their game data is
        // freed. The kit goes last because the painted meshes use its containers and shader.
        m_game.reset();
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
        ObjectLibraryFixture::TearDown();
        m_kit.reset();
    }

    kz::graphics::PolygonMeshContainer* paintedContainer() { return m_kit->container({m_kit->mesh(m_shader)}); }
    static void paint(BaseObject* parent, const char* part, kz::graphics::PolygonMeshContainer* container)
    {
        static_cast<MeshObject*>(adoptChild(parent, nameObject(new MeshObject(), part)))->setMesh(container);
    }

    // A breakable track object of the type and variation bits, with the painted parts named and
    // a dynamic body, in the track with a scene group of its own.
    BaseObject* breakableObject(uint32_t type, uint32_t variation, std::vector<const char*> parts = {"paint"})
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        made->setVariation(variation);
        auto* data = new TrackObjectData();
        data->entry = m_library->findEntry(type, false);
        data->defaultHitpoints = 5.0f;
        // The object is made with no hitpoints left out of its default 5, the state in which a
        // break finds it.
        data->hitpoints = 0.0f;
        data->flags = 0x1010;
        made->setGameData(data);
        for (const char* part : parts)
            paint(made, part, paintedContainer());
        // The body is added after the painted parts, which makes it the last child; bodyOf relies
        // on that position. Once the parent holds it, the creator's reference is released.
        BulletObject* body = physicstest::makeBox(V3(0, 1, 0), true);
        made->addChild(body);
        body->release();
        EXPECT_TRUE(body->createBody());
        // The test keeps the creator's reference in m_kept and takes a second one for the track,
        // so the object can still be examined after the track has let go of it.
        m_kept.push_back(made);
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    static BulletObject* bodyOf(BaseObject* object)
    {
        // Takes the last child without checking its type, so this holds only for objects from
        // breakableObject that got no further children.
        return static_cast<BulletObject*>(object->getChild(object->getChildrenCount() - 1));
    }
    DOObjectBreak* breakOf(BaseObject* object)
    {
        // The two vectors at the end are the linear and the angular velocity; the motion test
        // expects exactly these on the body of the debris.
        return new DOObjectBreak(object, bodyOf(object), m_position, m_rotation, V3(1, 2, 3), V3(0, 1, 0));
    }
    // Breaks the object in one frame of the game.
    void breakNow(BaseObject* object)
    {
        // The queue takes the operation over and deletes it after the run, so no pointer to it is
        // kept here.
        m_game->queue().queueOperation(breakOf(object), 0, 0);
        frame();
    }
    void frame() { m_game->game->prepareTick(false); }
    // The clear's log lines are not these tests' subject.
    void clearTrack()
    {
        zvtest::LogCapture quiet;
        m_track->clearTrack();
    }
    const Track::GroupMap& debrisGroups() const { return *m_track->getGroups(Track::KindDebris); }
    // The only piece of debris in the track, or null.
    BaseObject* onlyDebris() const
    {
        // Several groups also give null, as does a group with more than one object. Callers assert
        // that the result is not null before they use it.
        if (debrisGroups().getCount() != 1)
            return nullptr;
        kz::OctreeItem* group = debrisGroups().getValues().getHead()->m_value;
        return group->getAttachedObjects().getCount() == 1 ? group->getAttachedObjects().getHead()->m_value : nullptr;
    }
    static bool isHidden(const BaseObject* object)
    {
        // Reads the scene group without a null check, so the object must have been put in the
        // track first.
        return (TrackObjectData::of(object)->sceneGroup->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0;
    }

    physicstest::PhysicsServices m_physics;
    std::unique_ptr<zvtest::MeshContainerKit> m_kit;
    kz::graphics::Shader* m_shader = nullptr;
    std::unique_ptr<Track> m_track;
    std::unique_ptr<zvtest::StartedGame> m_game;
    // One reference per object made by a test, released in TearDown after the track is gone.
    std::vector<BaseObject*> m_kept;
    const V3 m_position{5, 6, 7};
    // The last component is w, and 0.7071068 is both the sine and the cosine of 45 degrees, so
    // this is a quarter turn about the y axis.
    const Q m_rotation{0, 0.7071068f, 0, 0.7071068f};
};

TEST_F(DeferredObjectBreak, TheMatchingVariationEntryNamesTheDebrisAndItsVariation)
{
    // One row per kind of entry. The debris variation is compared only in rows that expect debris,
    // so its 0 in the other rows means nothing.
    struct Case {
        uint32_t variation;
        bool debris;
        uint32_t debrisVariation;
        bool hidden;
    };
    const Case cases[] = {
        {kDecimal, true, 1, true},          // "1234": a missing second piece keeps variation 1
        {kHexWithVariation, true, 3, true}, // "0x4D2;3"
        {kUnparsable, false, 0, true},      // "12a;3" reads as 0: no debris
        {kEffectOnly, false, 0, true},      // only the effect (none without an effect manager) and the hiding
        {kAddOn, true, 2, true},            // matched through "addvariation"
        {kUnmatched, false, 0, false},      // no entry: nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variation);
        BaseObject* object = breakableObject(kLasting, c.variation);
        breakNow(object);
        EXPECT_EQ(isHidden(object), c.hidden);
        // Hiding has two sides that must agree: the flag on the scene group and the track's own
        // record of hidden groups.
        EXPECT_EQ(m_track->getHiddenGroups().contains(TrackObjectData::of(object)->sceneGroup), c.hidden);
        ASSERT_EQ(debrisGroups().getCount(), c.debris ? 1 : 0);
        if (c.debris) {
            BaseObject* debris = onlyDebris();
            ASSERT_NE(debris, nullptr);
            EXPECT_EQ(TrackObjectData::of(debris)->entry->m_id, kDebris);
            EXPECT_EQ(debris->getVariation(), c.debrisVariation);
        }
        EXPECT_EQ(m_game->debris().getCount(), 0) << "debris of this type stays";
        // The rows share one track. Without the clear, the debris of one row would be counted in
        // the next.
        clearTrack();
    }
}

TEST_F(DeferredObjectBreak, TheBrokenEffectIsMadeAtTheStoredPlaceWithTheBrokenObjectsValue)
{
    TrackTestAccess::makeEffectManager(*m_track);
    EffectManager* effects = m_track->getEffectManager();
    BaseObject* object = breakableObject(kLasting, kEffectOnly);
    // A value set by hand on the broken object, so that finding 0.75 on the effect's object below
    // shows it was carried over.
    TrackObjectData::of(object)->objectFactor = 0.75f;
    breakNow(object);
    ASSERT_EQ(effects->getEffectCount(), 1);
    const Effect* effect = effects->getEffects().getHead()->m_value;
    EXPECT_EQ(static_cast<kz::graphics::engine::SerializedObject*>(effect->getObject())->getObjectId(), kSpark);
    EXPECT_EQ(effect->getObject()->getVariation(), 2u) << "\"0x77;2\"";
    EXPECT_EQ(effect->getPosition(), m_position);
    EXPECT_FLOAT_EQ(TrackObjectData::of(effect->getObject())->objectFactor, 0.75f);
    EXPECT_TRUE(isHidden(object));
    EXPECT_EQ(debrisGroups().getCount(), 0);

    // Debris without an effect makes none.
    breakNow(breakableObject(kLasting, kDecimal));
    EXPECT_EQ(effects->getEffectCount(), 1);
}

TEST_F(DeferredObjectBreak, DebrisTakesThePlaceMotionFlagsAndTableOfTheBrokenObject)
{
    BaseObject* object = breakableObject(kLasting, kDecimal);
    // The extra flag serves two checks: the debris must have the same flags as the broken object,
    // and its body must come out without contact response.
    TrackObjectData::of(object)->flags = 0x1010 | TrackObjectData::FlagPhysicsOff;
    breakNow(object);
    BaseObject* debris = onlyDebris();
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(debris->getPosition(), m_position);
    EXPECT_EQ(debris->getRotation(), m_rotation);
    EXPECT_EQ(debris->getScale(), V3(1, 1, 1));
    EXPECT_EQ(TrackObjectData::of(debris)->flags, TrackObjectData::of(object)->flags);
    EXPECT_TRUE(m_track->isBrokenPiece(debris));
    EXPECT_TRUE(m_track->isBrokenPiece(debris->findObject(HashKey("body")))) << "its whole tree";
    auto* body = static_cast<BulletObject*>(debris->findObject(HashKey("body")));
    ASSERT_NE(body, nullptr);
    // The activation pass makes the body later; it starts with the broken object's motion.
    EXPECT_EQ(body->getRigidBody(), nullptr);
    ASSERT_TRUE(body->createBody());
    EXPECT_EQ(body->getRigidBody()->getLinearVelocity(), btVector3(1, 2, 3));
    EXPECT_EQ(body->getRigidBody()->getAngularVelocity(), btVector3(0, 1, 0));
    EXPECT_NE(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0u) << "the broken object's physics was off";

    // Without the owner nothing happens.
    clearTrack();
    BaseObject* again = breakableObject(kLasting, kDecimal);
    // This form of the operation gets the object alone, with no body, place or velocities.
    m_game->queue().queueOperation(new DOObjectBreak(again), 0, 0);
    frame();
    EXPECT_FALSE(isHidden(again));
    EXPECT_EQ(debrisGroups().getCount(), 0);
}

TEST_F(DeferredObjectBreak, ASingleColouredPartColoursAllTheDebrisOtherwisePartsKeepTheirOwn)
{
    // The single part is called "paint", which matches neither "left" nor "right". Red on both
    // pieces therefore comes from the rule for a single coloured part and not from matching names.
    BaseObject* red = breakableObject(kLasting, kDecimal);
    GameUtils::blendObjectColor(red, kRed, 1.0f);
    breakNow(red);
    BaseObject* debris = onlyDebris();
    ASSERT_NE(debris, nullptr);
    for (const char* part : {"left", "right"})
        for (uint8_t slot : {0, 1})
            EXPECT_EQ(colourOf(debris, part, slot), kRed) << part << " " << int(slot);
    clearTrack();

    // Two coloured parts leave no single colour to spread, so each piece of debris takes the
    // colour of the part with its own name. Different colours would show up a mix-up of the two.
    BaseObject* twoParts = breakableObject(kLasting, kDecimal, {"left", "right"});
    GameUtils::blendObjectColor(twoParts->findObject(HashKey("left")), kGreen, 1.0f);
    GameUtils::blendObjectColor(twoParts->findObject(HashKey("right")), kBlue, 1.0f);
    breakNow(twoParts);
    debris = onlyDebris();
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(colourOf(debris, "left", 0), kGreen);
    EXPECT_EQ(colourOf(debris, "right", 0), kBlue);
}

TEST_F(DeferredObjectBreak, ShortLivedDebrisGoesInTheFirstFrameASecondAfterTheBreak)
{
    // Also across the wrap of the 32-bit millisecond clock.
    for (const uint64_t start : {uint64_t{0}, uint64_t{0xFFFFFFFFu} - 300}) {
        SCOPED_TRACE(start);
        // The second start is 4294966995. Adding 500 passes 2^32 and leaves 199 in 32 bits, so a
        // plain comparison of times would go wrong there, while the age must still come out as 500
        // ms.
        zvtest::FakeClock clock(start);
        BaseObject* object = breakableObject(kShortLived, kDecimal);
        BaseObject* lasting = breakableObject(kLasting, kDecimal);
        breakNow(object);
        // Queued now but run by the frame after the 500 ms step. From then on there are two debris
        // groups, and only the short-lived one is on the removal list.
        m_game->queue().queueOperation(breakOf(lasting), 0, 0);
        clock.advance(500);
        frame();
        ASSERT_EQ(m_game->debris().getCount(), 1);
        ASSERT_EQ(debrisGroups().getCount(), 2);

        // The first break ran at 0 ms, so 500 + 499 = 999 ms is still too early, and one more
        // millisecond reaches the limit. The limit itself counts as expired.
        clock.advance(499);
        frame();
        EXPECT_EQ(debrisGroups().getCount(), 2) << "999 ms";
        clock.advance(1);
        frame();
        EXPECT_EQ(m_game->debris().getCount(), 0);
        ASSERT_EQ(debrisGroups().getCount(), 1) << "1000 ms: the short-lived debris went";
        BaseObject* left = debrisGroups().getValues().getHead()->m_value->getAttachedObjects().getHead()->m_value;
        EXPECT_EQ(left->getPosition(), m_position);
        EXPECT_EQ(TrackObjectData::of(left)->entry->m_id, kDebris);
        // Removes the lasting debris too, so that the second start begins with no groups and the
        // counts of 1 and 2 hold again.
        clearTrack();
    }
}

// A break still waiting when the track resets is called off: the reset restored the object, which
// stays whole; a break queued after the reset runs.
TEST_F(DeferredObjectBreak, AResetCallsOffTheBreaksStillWaiting)
{
    BaseObject* object = breakableObject(kLasting, kDecimal);
    // No frame comes between this and the reset, so the break is still in the queue when the track
    // resets.
    m_game->queue().queueOperation(breakOf(object), 0, 0);
    {
        zvtest::LogCapture quiet;
        m_track->reset(0, nullptr);
    }
    frame();
    EXPECT_FALSE(isHidden(object));
    EXPECT_EQ(debrisGroups().getCount(), 0);
    // The same object breaks normally now, which shows that the reset dropped the waiting
    // operation and did not bar the object from later breaks.
    breakNow(object);
    EXPECT_TRUE(isHidden(object));
    EXPECT_EQ(debrisGroups().getCount(), 1);
}

TEST_F(DeferredObjectBreak, AClearedTrackLeavesNothingForTheListToRemove)
{
    zvtest::FakeClock clock;
    breakNow(breakableObject(kShortLived, kDecimal));
    ASSERT_EQ(m_game->debris().getCount(), 1);
    clearTrack();
    EXPECT_EQ(m_game->debris().getCount(), 0);
    EXPECT_EQ(debrisGroups().getCount(), 0);
    // This is the moment at which the cleared debris would have been due. The frame must get
    // through it with nothing on the list.
    clock.advance(1000);
    frame();
    EXPECT_EQ(m_game->debris().getCount(), 0);

    // Teardown empties it too.
    breakNow(breakableObject(kShortLived, kDecimal));
    ASSERT_EQ(m_game->debris().getCount(), 1);
    m_track->teardown();
    EXPECT_EQ(m_game->debris().getCount(), 0);
}

TEST_F(DeferredObjectBreak, AnIdChangeRebuildsTheObjectAsTheNewTypeAndVariation)
{
    // The object starts from the plain scene, whose child is "inner". Only the debris scene has a
    // "left", so finding that part after the frame proves that the children were rebuilt and not
    // just the entry exchanged.
    BaseObject* object = m_track->createObject(kOther, 1, false);
    ASSERT_NE(object, nullptr);
    m_kept.push_back(object);
    object->addRef();
    ASSERT_TRUE(m_track->addAndActivateObject(object, nullptr, nullptr, true, false));
    m_game->queue().queueOperation(new DOObjectIdChange(object, kDebris, 2, 0, true), 0, 0);
    frame();
    EXPECT_EQ(TrackObjectData::of(object)->entry->m_id, kDebris);
    EXPECT_NE(object->findObject(HashKey("left")), nullptr);

    GameBase& game = *m_game->game;
    // The mode depends on the game state: 1 for the state the started game has here and for play,
    // 2 for the editor.
    EXPECT_EQ(DOObjectIdChange::visibilityModeOf(game), 1);
    game.m_pGameState = new zvtest::IdleGameState(GameState::TypeEditor);
    EXPECT_EQ(DOObjectIdChange::visibilityModeOf(game), 2);
    delete game.m_pGameState;
    game.m_pGameState = new zvtest::IdleGameState(GameState::TypePlay);
    EXPECT_EQ(DOObjectIdChange::visibilityModeOf(game), 1);
}

} // namespace deferred_object_break_test
