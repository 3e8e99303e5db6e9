/*
 * Checks a bike against its model tree: building and destroying it, restoring its parts from a
 * snapshot, passing settings on to its bodies and light, and picking contact effects and sounds. A
 * test gets a bike from makeBike, calls setters or update methods, and reads the result from named
 * parts, Bullet bodies or the captured log. The contact tests fill a ContactSlot by hand and call
 * updateContactEffects, which turns the touched object into a material, an effect and a wheel
 * sound. They need the sound system registered before the bike exists, since the constructor makes
 * the sound sources.
 */
#include "Source/gameplay/bike/tBike.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "tests/Source/gameplay/BikeModelFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoundDoubles.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_model_test {

using kz::BaseObject;
using kz::BulletObject;

using BikeModel = BikeModelFixture;

// ---- Building the model ----

TEST_F(BikeModel, SettingsFindEveryPartOfTheModel)
{
    // Capture starts before makeBike, because the lines of interest are written while the bike is
    // being built.
    zvtest::LogCapture log;
    Bike& bike = makeBike();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Creating new bike 4\n"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "lacks the parts"), 0) << text;
    for (const char* name : {"SceneObject", "BikeDummy", "RiderDummy", "BikeBody", "FrontWheel", "BackWheel",
                             "frontlight_spot", "Spine1", "Head"})
        EXPECT_NE(bike.findPart(name), nullptr) << name;
    EXPECT_EQ(bike.getModel(), bike.findPart("SceneObject"));
    EXPECT_TRUE(bike.isAddedToTrack());
    EXPECT_EQ(bike.getRoot()->getFlags() & 0x10u, 0x10u);
    EXPECT_EQ(bike.getBikeBodyPosition(), kz::Vector3<float>(0, 1, 0));
}

TEST_F(BikeModel, SettingsTwiceLeaveOneGroupOnTheTrack)
{
    Bike& bike = makeBike();
    kz::Octree<kz::OctreeItem>* scene = m_track->getSceneObjectTable();
    ASSERT_EQ(scene->getCount(), 1);
    // The second call builds a new tree and has to take the old root off the track first, or the
    // count would become 2. Part pointers fetched before it belong to the old tree.
    bike.setBikeSettings(4, BikeGear());
    EXPECT_EQ(scene->getCount(), 1);
    EXPECT_TRUE(scene->hasObject(bike.getRoot()));
    EXPECT_NE(bike.findPart("Head"), nullptr) << "parts are found in the new tree";
    bike.destroyObjects(true);
    EXPECT_EQ(scene->getCount(), 0);
    EXPECT_EQ(bike.getRoot(), nullptr);
    EXPECT_EQ(bike.findPart("Head"), nullptr);
}

TEST_F(BikeModel, DestroyedTreeDoesNotKeepTheBikeAsListener)
{
    Bike& bike = makeBike();
    BulletObject* head = body(bike, "Head");
    head->addRef(); // the body outlives the bike's tree
    head->setCollisionCallback(&bike);
    bike.destroyObjects(true);
    // Without this clearing, a body that outlives the tree would go on reporting collisions to a
    // bike that no longer owns it.
    EXPECT_EQ(head->getCollisionCallback(), nullptr);
    head->release();
}

TEST_F(BikeModel, MissingPartsAreNamedOnce)
{
    BaseObject* head = m_library->findEntry(Bike::kDefaultModelId, false)->getPrototypeObject()->findObject("Head");
    // The rename is made on the library's prototype before makeBike, so the tree built from it has
    // no "Head".
    zvtest::nameObject(head, "Skull");
    zvtest::LogCapture log;
    Bike& bike = makeBike();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "lacks the parts Head\n"), 1) << text;
    // A missing part is reported but does not stop the build.
    EXPECT_NE(bike.getRoot(), nullptr);
}

TEST_F(BikeModel, ColorizePartLogsAsWritten)
{
    Bike& bike = makeBike(1);
    zvtest::LogCapture log;
    bike.colorizePart("BikeBody");
    bike.colorizePart("Fender");
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Coloring bike-1 part BikeBody with (0.7,0.1,0.0,1.0)!\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Could not find part Fender\n"), 1) << text;
}

// ---- Snapshot ----

struct BodyValues {
    kz::Vector3<float> position;
    kz::Quaternion<float> rotation;
    float friction;
    float density;
    float linearDamping;
};

BodyValues valuesOf(BulletObject* body)
{
    // The qualified calls read the scene object's own transform, whatever BulletObject's getters
    // of the same name answer.
    return {body->BaseObject::getPosition(), body->BaseObject::getRotation(), body->getFriction(),
            body->getBulletData()->m_density, body->getBulletData()->m_linearDamping};
}

void expectSame(const BodyValues& a, const BodyValues& b, const char* name)
{
    // Comparing bytes catches even a changed last bit or a zero that turned into minus zero. It
    // works only while BodyValues has no padding, so keep that in mind when adding a member.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(BodyValues)), 0) << name;
}

void change(BulletObject* body)
{
    body->setPosition(body->BaseObject::getPosition() + kz::Vector3<float>(0.25f, 3.0f, -1.0f));
    body->setRotation(kz::Quaternion<float>(kz::Vector3<float>(0, 0, 1), 0.3f));
    body->setFriction(0.123f);
    // Must come before the two writes below, which would otherwise go into data that other bodies
    // may share.
    body->makeDataUnique();
    body->getBulletData()->m_density = 7.5f;
    body->getBulletData()->m_linearDamping = 0.4f;
}

TEST_F(BikeModel, RestoreBringsMovedPartsBackBitExact)
{
    Bike& bike = makeBike();
    const char* names[] = {"BikeBody", "BackWheel", "Spine1", "Head"};
    BodyValues before[4];
    for (int i = 0; i < 4; ++i) {
        before[i] = valuesOf(body(bike, names[i]));
        change(body(bike, names[i]));
    }
    // The listener is set after the snapshot was taken, so it stays only if restoring leaves
    // callbacks alone.
    body(bike, "Head")->setCollisionCallback(&bike);
    bike.restoreInitialState();
    for (int i = 0; i < 4; ++i)
        expectSame(valuesOf(body(bike, names[i])), before[i], names[i]);
    EXPECT_EQ(body(bike, "Head")->getCollisionCallback(), &bike) << "the listener stays";
    EXPECT_NE(body(bike, "Head")->getBody(), nullptr) << "back in the physics world";

    // Restoring twice gives the same again.
    change(body(bike, "Spine1"));
    bike.restoreInitialState();
    // Index 2 is "Spine1" in names. The second restore shows that the first one did not use up the
    // snapshot.
    expectSame(valuesOf(body(bike, "Spine1")), before[2], "Spine1");
}

TEST_F(BikeModel, RecordWithoutItsObjectIsSkipped)
{
    Bike& bike = makeBike();
    const BodyValues head = valuesOf(body(bike, "Head"));
    // The front wheel comes before the rider's bodies in the snapshot; renamed, its records find
    // no object.
    zvtest::nameObject(bike.findPart("FrontWheel"), "Fender");
    // The cache has to be cleared after the rename, or the bike could still find the wheel under
    // its old name.
    bike.clearPartCache();
    change(body(bike, "Head"));
    bike.restoreInitialState();
    // The head's record comes after the skipped ones, so an exact match shows that skipping kept
    // the later records in step with their objects.
    expectSame(valuesOf(body(bike, "Head")), head, "Head");
}

// ---- Settings that act on the parts ----

TEST_F(BikeModel, BikeFrictionFactorSetsBothWheels)
{
    Bike& bike = makeBike();
    // Each wheel has a base friction of 10, so a factor of 0.5 gives 10 * 0.5 = 5.
    bike.setBikeFrictionFactor(0.5f);
    EXPECT_EQ(bike.m_frontWheelFriction, 5.0f);
    EXPECT_EQ(bike.m_backWheelFriction, 5.0f);
    EXPECT_EQ(body(bike, "FrontWheel")->getFriction(), 5.0f);
    EXPECT_EQ(body(bike, "BackWheel")->getFriction(), 5.0f);
}

TEST_F(BikeModel, BuoyancyFollowsItsFactors)
{
    Bike& bike = makeBike();
    struct Case {
        float factor;
        float rider;
        float bike;
    };
    // The bases are 0.35 for the rider and 0.8 for the bike: a factor of 2 gives 0.7 and 1.6, and
    // 0 takes buoyancy away altogether.
    for (const Case c : {Case{1.0f, 0.35f, 0.8f}, Case{2.0f, 0.7f, 1.6f}, Case{0.0f, 0.0f, 0.0f}}) {
        bike.setRiderBuoyancyFactor(c.factor);
        bike.setBikeBuoyancyFactor(c.factor);
        EXPECT_FLOAT_EQ(bike.m_riderBuoyancy, c.rider);
        EXPECT_FLOAT_EQ(bike.m_bikeBuoyancy, c.bike);
    }
}

TEST_F(BikeModel, ObjectGravityReplacesWorldGravity)
{
    Bike& bike = makeBike();
    btRigidBody* frame = body(bike, "BikeBody")->getRigidBody();
    btRigidBody* head = body(bike, "Head")->getRigidBody();
    ASSERT_NE(frame, nullptr);
    // A copy, not a reference, so it keeps the world's gravity when the body's own changes below.
    const btVector3 world = frame->getGravity();
    EXPECT_LT(world.y(), 0.0f);

    // The bike's own gravity is still zero here, so with the world's switched off nothing pulls on
    // the frame.
    bike.setBikeDisableWorldGravity(true);
    EXPECT_EQ(frame->getGravity(), btVector3(0, 0, 0)) << "floats";
    EXPECT_EQ(head->getGravity(), world) << "the rider keeps the world's";
    bike.setBikeObjectGravity(-5.0f);
    EXPECT_EQ(frame->getGravity(), btVector3(0, -5, 0));
    EXPECT_TRUE(bike.m_bikeDisableWorldGravity) << "the switch stays";
    // The -5 is still set at this point, yet the world's gravity returns: the bike's own value
    // counts only while the switch is on.
    bike.setBikeDisableWorldGravity(false);
    EXPECT_EQ(frame->getGravity(), world);

    bike.setRiderDisableWorldGravity(true);
    EXPECT_EQ(head->getGravity(), btVector3(0, 0, 0));
}

bool isDynamic(BulletObject* body)
{
    // Freezing a body takes its Dynamic flag away, so the tests read a missing flag as frozen.
    return (body->getPhysicsFlags() & BulletObject::Dynamic) != 0;
}

TEST_F(BikeModel, FreezingTheRiderTakesTheBikeAlongBeforeACrashOnly)
{
    struct Case {
        bool crashed;
        bool bikeFrozen;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        Bike& bike = makeBike();
        // The crash flag has to be set before the freeze, which looks at it to decide whether the
        // bike's bodies are frozen with the rider's.
        if (c.crashed)
            bike.addFlags(Bike::FlagCrashProcessed);
        bike.setRiderFreezed(true);
        EXPECT_FALSE(isDynamic(body(bike, "Head"))) << c.crashed;
        EXPECT_FALSE(isDynamic(body(bike, "Spine1"))) << c.crashed;
        EXPECT_EQ(isDynamic(body(bike, "BikeBody")), !c.bikeFrozen) << c.crashed;
        EXPECT_EQ(isDynamic(body(bike, "BackWheel")), !c.bikeFrozen) << c.crashed;

        // Clearing the flag thaws nothing until the next application.
        bike.setRiderFreezed(false);
        EXPECT_FALSE(isDynamic(body(bike, "Head")));
        // Both are applied because in the case without a crash the bike's bodies were frozen too
        // and need their own thaw.
        bike.applyRiderFreeze(false);
        bike.applyBikeFreeze(false);
        EXPECT_TRUE(isDynamic(body(bike, "Head")));
        EXPECT_TRUE(isDynamic(body(bike, "BikeBody")));
    }
}

TEST_F(BikeModel, KeepMotionDecidesTheStoredVelocity)
{
    for (const bool keep : {true, false}) {
        Bike& bike = makeBike();
        BulletObject* head = body(bike, "Head");
        head->setLinearVelocity(kz::Vector3<float>(3, 0, 0));
        head->setAngularVelocity(kz::Vector3<float>(0, 2, 0));
        // The choice has to be made before the freeze, which is when the velocity is either kept
        // or cleared.
        bike.m_riderFreezeKeepMotion = keep;
        bike.addFlags(Bike::FlagCrashProcessed);
        bike.setRiderFreezed(true);
        EXPECT_FALSE(isDynamic(head));
        const kz::Vector3<float> expected = keep ? kz::Vector3<float>(3, 0, 0) : kz::Vector3<float>();
        // Read from the body's stored data, as the head is no longer dynamic: (3, 0, 0) when
        // motion is kept, zero otherwise.
        EXPECT_EQ(head->getBulletData()->m_linearVelocity, expected) << keep;
        EXPECT_EQ(head->getBulletData()->m_angularVelocity, keep ? kz::Vector3<float>(0, 2, 0) : kz::Vector3<float>());
    }
}

TEST_F(BikeModel, MultiplayerHeadlightIsStoredOnly)
{
    struct Case {
        Track::GameType type;
        bool lightChanges;
    };
    const kz::Color red(1.0f, 0.0f, 0.0f, 1.0f);
    for (const Case c : {Case{Track::GameTypeSinglePlayer, true}, Case{Track::GameTypeLocalMultiplayer, false},
                         Case{Track::GameTypeGlobalMultiplayer, false}}) {
        TrackTestAccess::setGameType(*m_track, c.type);
        Bike& bike = makeBike();
        auto* light = static_cast<kz::graphics::engine::LightObject*>(bike.findPart("frontlight_spot"));
        // The light's own values are noted first, so the multiplayer cases can show that it was
        // left untouched while the bike's fields changed.
        const kz::Color before = light->getColor(0);
        const float intensity = light->m_intensity;
        bike.setHeadlightColor(red);
        bike.setHeadlightIntensity(3.0f);
        EXPECT_EQ(bike.m_headlightColor.r, 1.0f);
        EXPECT_EQ(bike.m_headlightIntensity, 3.0f);
        // Green is the telling channel: it drops to 0 if red reached the light and keeps its old
        // value if not.
        EXPECT_EQ(light->getColor(0).g, c.lightChanges ? 0.0f : before.g) << c.type;
        EXPECT_EQ(light->m_intensity, c.lightChanges ? 3.0f : intensity) << c.type;
    }
}

TEST_F(BikeModel, NonFiniteSettingsAreRefused)
{
    Bike& bike = makeBike(2);
    // Valid values go in first, so a refusal shows as the earlier value still standing and not as
    // a default.
    bike.setPower(1.5f);
    bike.setBikeFrictionFactor(0.5f);
    zvtest::LogCapture log;
    bike.setPower(std::numeric_limits<float>::quiet_NaN());
    bike.setBikeFrictionFactor(std::numeric_limits<float>::infinity());
    bike.setRiderObjectGravity(std::numeric_limits<float>::quiet_NaN());
    const std::string text = log.finish();
    EXPECT_EQ(bike.m_powerFactor, 1.5f);
    EXPECT_EQ(bike.m_frontWheelFriction, 5.0f);
    EXPECT_EQ(body(bike, "FrontWheel")->getFriction(), 5.0f);
    // No gravity was set before the NaN, so the initial zero remains.
    EXPECT_EQ(bike.m_riderObjectGravity, 0.0f);
    EXPECT_EQ(zvtest::countInLog(text, "Bike::setPower: bike 2 "), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Bike::setBikeFrictionFactor: bike 2 "), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Bike::setRiderObjectGravity: bike 2 "), 1) << text;
}

TEST_F(BikeModel, DampingAndMassReachTheBodies)
{
    Bike& bike = makeBike();
    bike.setRiderLinearDampingFactor(0.3f);
    bike.setBikeAngularDampingFactor(0.6f);
    EXPECT_EQ(body(bike, "Head")->getBulletData()->m_linearDamping, 0.3f);
    EXPECT_EQ(body(bike, "BikeBody")->getBulletData()->m_angularDamping, 0.6f);
    // Only the angular factor was set for the bike, and the rider's linear factor must not spill
    // over to it.
    EXPECT_EQ(body(bike, "BikeBody")->getBulletData()->m_linearDamping, 0.0f);
    const float density = body(bike, "BikeBody")->getDensity();
    bike.setBikeMassFactor(2.0f);
    // The mass factor acts through density: a factor of 2 doubles it.
    EXPECT_EQ(body(bike, "BikeBody")->getDensity(), density * 2.0f);
    EXPECT_EQ(body(bike, "Head")->getDensity(), 1.0f) << "the rider keeps its mass";
    bike.setBikeDisableGlobalDamping(true);
    // Opting out of the global damping shows on the body as the CustomDamping flag.
    EXPECT_NE(body(bike, "BikeBody")->getPhysicsFlags() & BulletObject::CustomDamping, 0);
}

// ---- Contact effects and movement sounds ----

class BikeContacts : public BikeModel {
protected:
    void SetUp() override
    {
        BikeModel::SetUp();
        // Registered before a test makes its bike, because a bike built without a sound system has
        // no sources.
        kz::registerService(&m_sounds, kz::ServiceSoundSystem);
    }
    void TearDown() override
    {
        // The base is torn down while the sound system is still registered, so a bike destroyed
        // there can still delete its sources.
        BikeModel::TearDown();
        kz::unregisterService(kz::ServiceSoundSystem);
    }
    static void touch(Bike& bike, int slot, BaseObject* object)
    {
        Bike::ContactSlot& contact = bike.getContactSlot(slot);
        contact.lastContactObject = object;
        // Zero marks the slot as touched in this tick; updateContactEffects passes over a slot
        // whose count is higher.
        contact.ticksSinceContact = 0;
    }
    static uint32_t wantedName(Bike& bike, int slot)
    {
        BaseObject* effect = bike.getContactSlot(slot).wantedEffect.get();
        // Zero stands for no effect, which the terrain test uses as an expected value.
        return effect != nullptr ? effect->getName().getHash() : 0;
    }

    zvtest::ScriptedSoundSystem m_sounds;
};

TEST_F(BikeContacts, MaterialChangesPickTheirEffects)
{
    Bike& bike = makeBike();
    BaseObject* mud = trackObject(kMud);
    touch(bike, 0, mud);
    bike.updateContactEffects();
    EXPECT_EQ(bike.getContactSlot(0).material, "mud");
    EXPECT_EQ(wantedName(bike, 0), kz::hashString("MudEffect"));
    BaseObject* first = bike.getContactSlot(0).wantedEffect.get();

    touch(bike, 0, trackObject(kMud));
    bike.updateContactEffects();
    // The same pointer, not just the same name: a change of object within one material must not
    // restart the effect.
    EXPECT_EQ(bike.getContactSlot(0).wantedEffect.get(), first) << "mud to mud keeps the effect";

    touch(bike, 0, trackObject(kRock));
    bike.updateContactEffects();
    // The material name leads to the library entry: "rock" becomes riding_smoke_rock_1, whose
    // object is called RockEffect.
    EXPECT_EQ(bike.getContactSlot(0).wantedMaterial, "rock");
    EXPECT_EQ(wantedName(bike, 0), kz::hashString("RockEffect")) << "riding_smoke_rock_1";

    // A slot not touched this tick keeps what it has.
    bike.getContactSlot(0).ticksSinceContact = 5;
    // Mud in an untouched slot is the trap: if the slot were read anyway, the effect would change
    // back to MudEffect.
    bike.getContactSlot(0).lastContactObject = mud;
    bike.updateContactEffects();
    EXPECT_EQ(wantedName(bike, 0), kz::hashString("RockEffect"));
}

TEST_F(BikeContacts, HollowWoodAsksForItsMovementSound)
{
    // Adding the event beforehand lets the load succeed, and its id is what the wheel's source
    // must be given.
    const int32_t hollow = m_sounds.addEvent("ZorvanKVQ/BikeMovement/MovementWoodHollow");
    Bike& bike = makeBike();
    // Cleared after the bike is made, so calls from its construction do not enter the counts.
    m_sounds.log().clear();
    touch(bike, 0, trackObject(kWood));
    bike.updateContactEffects();
    EXPECT_TRUE(bike.getContactSlot(0).hollow);
    EXPECT_EQ(m_sounds.log().count("loadEvent ZorvanKVQ/BikeMovement/MovementWoodHollow"), 1);
    // The sources are made in order: engine, back wheel, front wheel, wind.
    EXPECT_EQ(m_sounds.log().count("2 setEvent " + std::to_string(hollow)), 1);
    EXPECT_EQ(bike.getContactSlot(0).wantedEffect.get(), nullptr) << "no riding_smoke_wood_1 in the library";

    // An unknown sound leaves the wheel sound as it was.
    m_sounds.log().clear();
    // Slot 1 belongs to the front wheel, which is source 3. Its rock event was never added, so the
    // load is tried but no event is set.
    touch(bike, 1, trackObject(kRock));
    bike.updateContactEffects();
    EXPECT_EQ(m_sounds.log().count("loadEvent ZorvanKVQ/BikeMovement/MovementRock"), 1);
    EXPECT_EQ(m_sounds.log().countPrefix("3 setEvent"), 0);
}

// The virtual texture's pick under the wheel, as its block renderer answers through the terrain's
// hook.
uint32_t g_pickedDecal = 0;

uint32_t pickDecal(int32_t, int32_t)
{
    // The coordinates are ignored; each case sets the answer through the global before the update.
    return g_pickedDecal;
}

TEST_F(BikeContacts, TheTerrainGivesTheMaterialOfTheDecalUnderTheWheel)
{
    // A decal material whose library entry's first layer names "mud".
    kz::graphics::Material* decal = m_materials.getMaterial(kz::String("mudDecal"));
    kz::graphics::engine::ObjectCollection::ObjectInfo entry;
    auto* layer = new kz::DBNode("layer");
    auto* properties = new kz::DBNode("properties");
    properties->addValue("material", "mud");
    layer->addChild(properties);
    entry.m_definition.addChild(layer);
    decal->getExtra().setSize(1);
    // This points at a local variable, so the entry has to be cleared again before the test ends.
    decal->getExtra()[0] = &entry;
    // The hooks are global, so the earlier ones are kept and put back for the tests that follow.
    const kz::graphics::engine::TerrainHooks previous = kz::graphics::engine::getTerrainHooks();
    kz::graphics::engine::TerrainHooks hooks = previous;
    hooks.pickMaterial = &pickDecal;
    kz::graphics::engine::setTerrainHooks(hooks);
    auto* terrain = new kz::graphics::engine::TerrainObject();

    Bike& bike = makeBike();
    struct Case {
        const char* what;
        uint32_t picked;
        const char* material;
        uint32_t effect;
    };
    const Case cases[] = {
        {"the mud decal under the wheel", decal->getName().getHash(), "mud", kz::hashString("MudEffect")},
        {"no decal there", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_pickedDecal = c.picked;
        // Both cases use the same slot, so the second starts out with mud and must end with an
        // empty material and no effect.
        touch(bike, 0, terrain);
        bike.getContactSlot(0).contactPoint = kz::Vector3<float>(12.0f, 0.0f, -30.0f);
        bike.updateContactEffects();
        EXPECT_EQ(bike.getContactSlot(0).material, c.material);
        EXPECT_FALSE(bike.getContactSlot(0).hollow);
        EXPECT_EQ(wantedName(bike, 0), c.effect);
    }

    kz::graphics::engine::setTerrainHooks(previous);
    // The bike outlives this test body in the fixture, so its slot must let go of the terrain
    // before the release below.
    bike.getContactSlot(0).lastContactObject = nullptr;
    terrain->release();
    decal->getExtra()[0] = nullptr;
    decal->release();
}

TEST_F(BikeContacts, SoundsStopAndGoWithTheBike)
{
    {
        // A local bike in its own scope, so its destructor has run before the sources are looked
        // up again.
        Bike bike(*m_track, 0);
        EXPECT_EQ(m_sounds.createdSources(), 4);
        bike.stopSounds();
        for (int id = 1; id <= 4; ++id)
            EXPECT_EQ(m_sounds.log().count(std::to_string(id) + " stop"), 1) << id;
    }
    // Ids count from 1 in the order the sources were made, so 1 to 4 covers the whole set.
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(m_sounds.source(id), nullptr) << "deleted with the bike";
}

TEST_F(BikeModel, SilentWithoutSoundSystem)
{
    Bike& bike = makeBike();
    // No sound system is registered in this fixture, so there are no sources, and the calls below
    // must cope with that.
    EXPECT_EQ(bike.getBackWheelSound(), nullptr);
    bike.stopSounds();
    bike.freezeAll();
    // Unlike clearing a freeze flag, freezeAll acts on the bodies at once, with no separate apply
    // call.
    EXPECT_TRUE(bike.m_bikeFreezed);
    EXPECT_FALSE(isDynamic(body(bike, "BikeBody")));
}

} // namespace bike_model_test
