/*
 * Checks the bike logic that works on hand-made data: part lookup and its cache, race flags,
 * default parameters, fault warnings, the gear record and small static tables. The fixture holds a
 * service registry, a track and a bike that starts without a model, and the cache test installs a
 * tree of named dummies in it. Tests that run through several flag or id cases build a fresh bike
 * for each, so no state carries over. Static functions are driven by tables of inputs and expected
 * results.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_test {

using kz::BaseObject;
using kz::graphics::engine::DummyObject;

// The object comes back with the reference it was created with, so the caller must release it or
// pass it on, as child() does after addChild.
BaseObject* namedDummy(const char* name)
{
    auto* object = new DummyObject();
    object->setName(kz::HashKey(name, true));
    return object;
}

// Appends a named dummy to the parent and returns it.
BaseObject* child(BaseObject* parent, const char* name, const kz::Vector3<float>& at = kz::Vector3<float>())
{
    BaseObject* made = namedDummy(name);
    made->setPosition(at);
    parent->addChild(made);
    // The parent holds its own reference by now, so this drops only the one from creation. The
    // returned pointer is borrowed and lasts as long as the tree or another holder keeps the part.
    made->release();
    return made;
}

class BikeBasics : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the registry is there before the
    // track and the bike, and the bike goes before the track it refers to.
    kz::ServiceRegistry m_services;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<Bike> m_bike = std::make_unique<Bike>(*m_track, 0);
};

// A part can be looked up by name or by constant, and both must lead to the same key, so each
// constant has to equal hashString of its name, upper and lower case included.
TEST(BikeNames, PartNameHashes)
{
    struct Case {
        const char* name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"BikeBody", Bike::kPartBikeBody},       {"Head", Bike::kPartHead},
        {"Spine1", Bike::kPartSpine1},           {"Spine2", Bike::kPartSpine2},
        {"FrontWheel", Bike::kPartFrontWheel},   {"BackWheel", Bike::kPartBackWheel},
        {"BackSuspension", Bike::kPartBackSuspension}, {"BikeDummy", Bike::kPartBikeDummy},
        {"RiderDummy", Bike::kPartRiderDummy},   {"SceneObject", Bike::kPartSceneObject},
        {"RightHand", Bike::kPartRightHand},     {"LeftHand", Bike::kPartLeftHand},
        {"RightUpperArm", Bike::kPartRightUpperArm}, {"LeftUpperArm", Bike::kPartLeftUpperArm},
        {"frontlight_spot", Bike::kPartFrontlightSpot},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kz::hashString(c.name), c.hash) << c.name;
}

// Without parts the getters answer stored transforms, which start at the origin without a turn and
// change only through the setter used below.
TEST_F(BikeBasics, FreshBikeHasNoPartsAndAnswersItsFallbackTransforms)
{
    for (uint32_t hash : {Bike::kPartBikeBody, Bike::kPartHead, Bike::kPartSceneObject, Bike::kPartFrontlightSpot})
        EXPECT_EQ(m_bike->findPart(hash), nullptr);
    EXPECT_EQ(m_bike->getBikeBodyPosition(), kz::Vector3<float>());
    EXPECT_EQ(m_bike->getHeadPosition(), kz::Vector3<float>());
    const kz::Quaternion<float> identity;
    const kz::Quaternion<float> rotation = m_bike->getBodyRotation();
    EXPECT_EQ(rotation.w, identity.w);

    // Body and head get different values, so an answer that mixed up the two would show.
    const kz::Vector3<float> body(1, 2, 3);
    const kz::Vector3<float> head(4, 5, 6);
    const kz::Quaternion<float> turned(kz::Vector3<float>(0, 1, 0), 0.5f);
    BikeTestAccess::setFallbackTransforms(*m_bike, body, turned, head);
    EXPECT_EQ(m_bike->getBikeBodyPosition(), body);
    EXPECT_EQ(m_bike->getHeadPosition(), head);
    EXPECT_EQ(m_bike->getBodyRotation().y, turned.y);
    EXPECT_EQ(m_bike->getVelocity(), kz::Vector3<float>());
    EXPECT_EQ(m_bike->getHeadVelocity(), kz::Vector3<float>());
    EXPECT_EQ(m_bike->getCheckpointIndex(), 0);
    EXPECT_FALSE(m_bike->hasCheckpoint());
    EXPECT_EQ(m_bike->getCheckpointTime(), 0u);
    EXPECT_FALSE(m_bike->isBodyJointIntact());
}

TEST_F(BikeBasics, MissesAreSearchedAgainAndHitsAreKept)
{
    BaseObject* model = namedDummy("SceneObject");
    BaseObject* body = child(model, "BikeBody", kz::Vector3<float>(1, 2, 3));
    BikeTestAccess::installModel(*m_bike, model);
    // World positions come from the transform matrices, so the tree is updated after each change
    // before a position is asked for.
    model->updateTransformMatrix();

    EXPECT_EQ(m_bike->findPart("Head"), nullptr);
    EXPECT_EQ(m_bike->findPart("Head"), nullptr);
    // A stored miss would keep answering null after the head is added below.
    EXPECT_EQ(BikeTestAccess::partCacheCount(*m_bike), 0) << "misses are not kept";
    BaseObject* head = child(body, "Head", kz::Vector3<float>(0, 1, 0));
    model->updateTransformMatrix();
    EXPECT_EQ(m_bike->findPart("Head"), head) << "a later search finds the part added since";
    // The head's position is relative to its parent: (1, 2, 3) of the body plus (0, 1, 0) gives
    // (1, 3, 3).
    EXPECT_EQ(m_bike->getHeadPosition(), kz::Vector3<float>(1, 3, 3)) << "a dummy answers its world position";

    // The cache keeps its part alive even when the tree lets go of it.
    EXPECT_EQ(m_bike->findPart(Bike::kPartBikeBody), body);
    model->removeChild(body);
    EXPECT_EQ(m_bike->findPart(Bike::kPartBikeBody), body);
    EXPECT_EQ(m_bike->getBikeBodyPosition(), kz::Vector3<float>(1, 2, 3));
    EXPECT_TRUE(m_bike->hasPart(body));
    // The tree gave up the body above, so the cache may hold its last reference. The body pointer
    // must not be followed after this call, and the next search finds nothing in the tree.
    m_bike->clearPartCache();
    EXPECT_EQ(m_bike->findPart(Bike::kPartBikeBody), nullptr);
}

// Killing the rider sets both flags together, detached and unconscious, while an invulnerable
// rider gets neither.
TEST_F(BikeBasics, KillRiderSparesAnInvulnerableRider)
{
    struct Case {
        bool invulnerable;
        uint32_t flags;
    };
    for (const Case c : {Case{false, Bike::FlagRiderDetached | Bike::FlagUnconscious}, Case{true, 0u}}) {
        Bike bike(*m_track, 0);
        bike.setRiderInvulnerability(c.invulnerable);
        bike.killRider();
        EXPECT_EQ(bike.getFlags(), c.flags) << c.invulnerable;
    }
}

TEST_F(BikeBasics, RacingFlagsOffline)
{
    struct Case {
        uint32_t flags;
        bool racing;
    };
    // A detached, unconscious rider still counts as racing. It takes the processed crash, the end
    // of the race or leaving it to stop that.
    const Case cases[] = {
        {0, true},
        {Bike::FlagCrashProcessed, false},
        {Bike::FlagCrashProcessed | Bike::FlagBailedOut, false}, // no online race: no grace
        {Bike::FlagRaceOver, false},
        {Bike::FlagOutOfRace, false},
        {Bike::FlagRiderDetached | Bike::FlagUnconscious, true},
    };
    for (const Case& c : cases) {
        Bike bike(*m_track, 0);
        // Marks the bike as active just now, so the flags are the only thing that differs between
        // the cases.
        bike.setLastActiveMs(kz::time::getMilliseconds32());
        bike.addFlags(c.flags);
        EXPECT_EQ(bike.isRacing(), c.racing) << std::hex << c.flags;
        EXPECT_FALSE(bike.bailedOutAtFinish());
    }
}

// Clearing the flag stores the current tick just as setting it does, so the stored tick alone does
// not tell that the race is over: 321 comes from the set, 400 from the clear.
TEST_F(BikeBasics, RaceOverStoresTheTick)
{
    TrackTestAccess::setRaceTicks(*m_track, 321);
    m_bike->setRaceOver(true);
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRaceOver));
    EXPECT_EQ(m_bike->getRaceOverTick(), 321u);
    TrackTestAccess::setRaceTicks(*m_track, 400);
    m_bike->setRaceOver(false);
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagRaceOver));
    EXPECT_EQ(m_bike->getRaceOverTick(), 400u);
}

TEST_F(BikeBasics, UnknownBikeTypeKeepsTheConstructorDefaults)
{
    for (int32_t id : {-1, 4}) { // no type at all, and a type without a catalogue
        Bike bike(*m_track, 0);
        BikeTestAccess::setBikeId(bike, id);
        // Set before loading, to a value that loading would overwrite if it reset the settings.
        bike.setRiderToughness(3.0f);
        bike.loadBikeConfig();
        const Bike::BikeParameters& values = bike.getBikeParameters();
        EXPECT_EQ(bike.getModelId(), Bike::kDefaultModelId);
        // These literals pin the constructor's values, so changing a default there means changing
        // it here too.
        EXPECT_EQ(values.frontSpringSoftness, 3000.0f);
        EXPECT_EQ(values.backSpringSoftness, 3000.0f);
        EXPECT_EQ(values.frontSpringDamping, 0.001f);
        EXPECT_EQ(values.frontWheelSpringSoftness, 35000.0f);
        EXPECT_EQ(values.backWheelSpringDamping, 0.000075f);
        EXPECT_EQ(values.backWheelSpring2Softness, 10000.0f);
        EXPECT_EQ(values.backWheelSpring2Damping, 1.0f);
        EXPECT_EQ(values.rpmClutch, 0.95f);
        EXPECT_EQ(values.rpmShiftDown.getCount(), 0);
        EXPECT_EQ(bike.getRiderParameters().ejectionForce, 1.0f);
        EXPECT_EQ(bike.getRiderParameters().ejectionForceMin, 0.0f);
        EXPECT_EQ(bike.getRiderParameters().bailChargeSpeed, 0.0f);
        EXPECT_EQ(bike.m_frontWheelFriction, 10.0f);
        EXPECT_EQ(bike.m_backWheelFriction, 10.0f);
        EXPECT_EQ(bike.getRiderToughness(), 3.0f) << "settings are not reset either";
        EXPECT_EQ(bike.getFaults(), 0u);
        EXPECT_EQ(bike.getFlags(), 0u);
    }
}

// The table expects a warning at 250, 400, 450, 460, 470 and 480, and at 490, 495 and 500, where
// it turns urgent. Counts beside these, such as 251 or 455, show nothing, and neither does 501.
TEST(BikeFaults, WarningFollowsTheFaultCount)
{
    struct Case {
        uint32_t faults;
        bool shown;
        bool urgent;
    };
    const Case cases[] = {
        {1, false, false},   {249, false, false}, {250, true, false},  {251, false, false},
        {400, true, false},  {450, true, false},  {455, false, false}, {460, true, false},
        {470, true, false},  {480, true, false},  {481, false, false}, {489, false, false},
        {490, true, true},   {495, true, true},   {500, true, true},   {501, false, false},
    };
    for (const Case& c : cases) {
        // The two outputs are checked only when a warning is shown. At 490 faults, left is 500 -
        // 490 = 10.
        uint32_t left = 0;
        bool urgent = false;
        EXPECT_EQ(Bike::faultWarningFor(c.faults, left, urgent), c.shown) << c.faults;
        if (c.shown) {
            EXPECT_EQ(left, 500 - c.faults) << c.faults;
            EXPECT_EQ(urgent, c.urgent) << c.faults;
        }
    }
}

TEST_F(BikeBasics, SetFaultsStoresTheCount)
{
    m_bike->setFaults(490);
    EXPECT_EQ(m_bike->getFaults(), 490u);
    m_bike->setFaults(0);
    EXPECT_EQ(m_bike->getFaults(), 0u);
}

// ---- Gear record ----

TEST(BikeGearRecord, ValuesSitAtTheirFixedOffsets)
{
    // The record is a row of 16-bit values: 12 rider items from byte 0, 12 colour pairs from 24,
    // 21 bike parts from 72 and 21 colour pairs from 114, which ends at 114 + 21 * 4 = 198.
    // Filling the first and last value of each array pins where every block starts and ends.
    BikeGear gear;
    gear.riderItems[0] = 0x0102;
    gear.riderItems[11] = 0x0B0C;
    gear.riderColors[0][0] = 0x1112;
    gear.riderColors[11][1] = 0x2122;
    gear.bikeParts[0] = 0x3132;
    gear.bikeParts[20] = 0x4142;
    gear.bikePartColors[0][0] = 0x5152;
    gear.bikePartColors[20][1] = 0x6162;
    // The four spare bytes leave room for a record that grew, so it shows in the position check.
    unsigned char bytes[BikeGear::kByteSize + 4] = {};
    kz::ByteWriter out(bytes, sizeof(bytes));
    gear.write(out);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.position(), 198);

    struct Case {
        int offset;
        uint16_t value;
    };
    const Case cases[] = {{0, 0x0102},   {22, 0x0B0C},  {24, 0x1112},  {70, 0x2122},
                          {72, 0x3132},  {112, 0x4142}, {114, 0x5152}, {196, 0x6162}};
    for (const Case& c : cases) {
        // The low byte comes first: 0x0102 is stored as 02 01. The two bytes of each value differ,
        // so a swap cannot go unnoticed.
        EXPECT_EQ(bytes[c.offset], c.value & 0xFF) << c.offset;
        EXPECT_EQ(bytes[c.offset + 1], c.value >> 8) << c.offset;
    }

    BikeGear back;
    kz::ByteReader in(bytes, BikeGear::kByteSize);
    EXPECT_TRUE(back.read(in));
    EXPECT_TRUE(back == gear);
    EXPECT_TRUE(in.atEnd());

    BikeGear shortRecord;
    // With 197 of the 198 bytes the read fails and leaves the record at its defaults.
    kz::ByteReader cut(bytes, BikeGear::kByteSize - 1);
    EXPECT_FALSE(shortRecord.read(cut));
    EXPECT_TRUE(shortRecord == BikeGear()) << "a short record reads nothing";
}

TEST(BikePlayerColors, TableAndRepeat)
{
    struct Case {
        uint32_t number;
        int r;
        int g;
        int b;
    };
    // Components are given as bytes and compared as fractions of 255, so 228 stands for about
    // 0.894. Number 8 comes round to the colour of number 0.
    const Case cases[] = {{0, 228, 126, 22}, {1, 188, 18, 0},   {2, 0, 0, 255},   {3, 81, 200, 58},
                          {4, 210, 39, 215}, {5, 200, 200, 255}, {6, 127, 127, 127}, {7, 91, 81, 63},
                          {8, 228, 126, 22}};
    for (const Case& c : cases) {
        const kz::Color& color = Bike::getPlayerColor(c.number);
        EXPECT_FLOAT_EQ(color.r, c.r / 255.0f) << c.number;
        EXPECT_FLOAT_EQ(color.g, c.g / 255.0f) << c.number;
        EXPECT_FLOAT_EQ(color.b, c.b / 255.0f) << c.number;
        EXPECT_EQ(color.a, 1.0f);
    }
}

// The strength is held between 0 and 0.99: 1.5 becomes 0.99 and -0.2 becomes 0, while values
// inside pass unchanged.
TEST(BikeEffects, StrengthIsHeldBelowOne)
{
    struct Case {
        float in;
        float out;
    };
    for (const Case c : {Case{1.5f, 0.99f}, Case{-0.2f, 0.0f}, Case{0.5f, 0.5f}, Case{0.99f, 0.99f}})
        EXPECT_EQ(Bike::clampEffectStrength(c.in), c.out) << c.in;
}

} // namespace bike_test
