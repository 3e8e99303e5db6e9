/*
 * Checks how one player's bike state reaches another machine. The owner's Bike writes a 44-byte
 * head, the image Bike's RemoteImage reads it, and the fixture's receive feeds it bytes so that a
 * test can compare the resulting fields as one vector of floats. Other tests cover the race
 * progress passed to a session member, the dummies that replace the model's bodies, the reset of
 * the state ring, and contacts that arrive while the synchroniser samples. Both bikes share one
 * track and one player number, and the image is switched to non-simulated before its settings are
 * applied.
 */
#include "Source/gameplay/tBikeRemoteImage.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectList.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_network_image_test {

using kz::mp::StateReader;
using kz::mp::StateSynchronizer;
using kz::mp::StateWriter;

// The eleven head values as they travel: the flag word, then ten floats.
struct Head {
    uint32_t flags = 0;
    // In order: line position, head line position, the two heading components, underwater, engine
    // load, traction, rpm, rpm seek speed and shift direction. The last is a whole number on the
    // bike but travels as a float like the rest.
    float values[10] = {};
};

// The head's bytes, laid out by hand: little-endian, four bytes a value.
std::vector<uint8_t> headBytes(const Head& head)
{
    // Eleven values of four bytes make 44.
    std::vector<uint8_t> bytes(44);
    auto put = [&](int index, uint32_t word) {
        // Shifting fixes the byte order whatever the host's own is: 0x0241 becomes 41 02 00 00.
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(index * 4 + b)] = static_cast<uint8_t>(word >> (8 * b));
    };
    put(0, head.flags);
    for (int i = 0; i < 10; ++i) {
        uint32_t word = 0;
        // Copies the float's bit pattern, where a cast would convert its value: 3.5f becomes the
        // word 0x40600000 and so the bytes 00 00 60 40.
        std::memcpy(&word, &head.values[i], 4);
        put(i + 1, word);
    }
    return bytes;
}

// The image bike's fields that the head fills, in head order (the flag word as a float).
std::vector<float> imageFields(Bike& bike)
{
    // The flag word converts to float without loss because the words compared here stay within 13
    // bits, far below the 24 bits a float holds exactly.
    return {static_cast<float>(bike.getFlags()),
            bike.getLinePosition(),
            bike.getHeadLinePosition(),
            bike.getLineHeading().x,
            bike.getLineHeading().y,
            bike.m_underwater,
            bike.m_engineLoad,
            bike.m_traction,
            bike.m_rpm,
            bike.m_rpmSeekSpeed,
            static_cast<float>(bike.m_shiftDirection)};
}

// The same layout as imageFields, so the two vectors compare directly. The flag word takes slot 0,
// which puts values[i] at slot i + 1.
std::vector<float> headFields(const Head& head)
{
    std::vector<float> fields{static_cast<float>(head.flags)};
    fields.insert(fields.end(), head.values, head.values + 10);
    return fields;
}

// One head and another, every value different.
Head firstHead()
{
    // Both heads hold values that a reader can take unchanged: flags within 0x1FFF, a heading of
    // length 1 (0.6 and -0.8) and a shift direction of 1 or 2.
    return Head{0x0241u, {3.5f, 3.25f, 0.6f, -0.8f, 12.0f, 0.75f, 40.0f, 5200.0f, 0.4f, 1.0f}};
}
Head secondHead()
{
    // The flag bits differ from the first head's, so a reader that merged instead of replacing
    // would show 0x0253 rather than 0x0012.
    return Head{0x0012u, {7.75f, 7.5f, -0.28f, 0.96f, 0.0f, 0.25f, 90.0f, 8100.0f, 0.9f, 2.0f}};
}

// The sample bike twice on one track: the owner's simulated bike and an image bike of the same
// player, as another machine has it.
class BikeNetworkImage : public testing::Test {
protected:
    static constexpr uint32_t kPlayer = 3;

    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        m_catalogue = std::make_unique<BikeInfoManager>();
        ASSERT_TRUE(m_catalogue->readBikes(0, "pack0/bikes.xml"));
        // GameBase gets a plain pointer while the fixture keeps ownership, so TearDown clears it
        // before the catalogue is freed.
        GameBase::createInstance()->m_pBikeInfoManager = m_catalogue.get();
        {
            // This capture ends with the block, before the next one begins, so m_imageLog holds
            // just what the image's setBikeSettings writes.
            zvtest::LogCapture quiet;
            m_owner = std::make_unique<Bike>(*m_track, 0);
            m_owner->setBikeNumber(kPlayer);
            m_owner->setBikeSettings(4, BikeGear());
            m_image = std::make_unique<Bike>(*m_track, 0);
            m_image->setBikeNumber(kPlayer);
            // Must precede setBikeSettings: in this state that call logs the remote initialisation
            // and leaves the bike with a RemoteImage.
            m_image->setSimulated(false);
        }
        zvtest::LogCapture log;
        m_image->setBikeSettings(4, BikeGear());
        m_imageLog = log.finish();
        ASSERT_NE(m_owner->getModel(), nullptr);
        // The helper remote() dereferences this pointer unchecked. A fatal failure in SetUp makes
        // gtest skip the test body, so no test runs without an image.
        ASSERT_NE(m_image->getRemoteImage(), nullptr);
    }
    void TearDown() override
    {
        zvtest::LogCapture quiet;
        // The bikes were built on a reference to the track, so they go first. The catalogue and
        // the data pack outlive them.
        m_image.reset();
        m_owner.reset();
        m_track.reset();
        // TearDown also runs when SetUp stopped early, for example before the instance was
        // created.
        if (GameBase::getInstance() != nullptr) {
            GameBase::getInstance()->m_pBikeInfoManager = nullptr;
            GameBase::destroyInstance();
        }
        m_catalogue.reset();
        m_data.close();
    }

    Bike::RemoteImage& remote() { return *m_image->getRemoteImage(); }
    // The image reads the bytes as a received message's head.
    bool receive(const std::vector<uint8_t>& bytes, size_t length)
    {
        // A length below bytes.size() imitates a message cut short. The reader is told of just
        // that many bytes, and its position must not pass them even when the head is incomplete.
        StateReader reader(bytes.data(), static_cast<int>(length));
        const bool whole = remote().readHead(reader);
        EXPECT_LE(reader.position(), static_cast<int>(length));
        return whole;
    }
    bool receive(const Head& head) { return receive(headBytes(head), 44); }
    void setState(Track::State state)
    {
        zvtest::LogCapture quiet;
        m_track->setState(state);
    }

    // Declared first, so it is constructed before the track and bikes and destroyed after them.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<BikeInfoManager> m_catalogue;
    std::unique_ptr<Bike> m_owner;
    std::unique_ptr<Bike> m_image;
    std::string m_imageLog;
};

TEST_F(BikeNetworkImage, TheOwnerWritesTheElevenValuesInOrderAndTheImageBikeTakesThem)
{
    const Head head = firstHead();
    // The byte comparison below needs the whole flag word to equal 0x0241, so a newly built bike
    // must not bring other bits along.
    m_owner->addFlags(head.flags);
    BikeTestAccess::setLinePosition(*m_owner, head.values[0]);
    // Only the second number, the current head position, is part of the head; the previous one is
    // not sent.
    BikeTestAccess::setHeadLine(*m_owner, 0.0f, head.values[1]);
    BikeTestAccess::setLineDir(*m_owner, kz::Vector2<float>(head.values[2], head.values[3]));
    m_owner->m_underwater = head.values[4];
    m_owner->m_engineLoad = head.values[5];
    m_owner->m_traction = head.values[6];
    m_owner->m_rpm = head.values[7];
    m_owner->m_rpmSeekSpeed = head.values[8];
    m_owner->m_shiftDirection = 1;

    uint8_t buffer[64] = {};
    // The buffer is larger than a head, so one that grew would show up in the position check
    // rather than be stopped by the buffer's end.
    StateWriter writer(buffer, sizeof buffer);
    m_owner->writeImageHead(writer);
    ASSERT_EQ(writer.position(), Bike::kImageHeadBytes);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 44), headBytes(head));

    // Feeds back the owner's own bytes instead of the hand-made ones, which joins writer and
    // reader in one round trip.
    EXPECT_TRUE(receive(std::vector<uint8_t>(buffer, buffer + 44), 44));
    EXPECT_EQ(imageFields(*m_image), headFields(head));
    EXPECT_EQ(remote().getShortMessages(), 0u);
    EXPECT_EQ(remote().getNonFiniteValues(), 0u);
}

TEST_F(BikeNetworkImage, AHeadCutShortLeavesExactlyTheFieldsWhoseBytesAreMissing)
{
    const std::vector<float> before = headFields(firstHead());
    const std::vector<float> after = headFields(secondHead());
    const std::vector<uint8_t> bytes = headBytes(secondHead());
    zvtest::LogCapture log;
    // Tries each cut from an empty message to the whole head. With 10 bytes, 10 / 4 = 2 values are
    // complete, the flags and the line position; the two spare bytes must not touch the third.
    for (size_t length = 0; length <= 44; ++length) {
        // Puts the old values back first, so that fields written at the previous length cannot
        // pass for kept or new ones.
        ASSERT_TRUE(receive(firstHead()));
        EXPECT_EQ(receive(bytes, length), length == 44) << length;
        std::vector<float> expected = before;
        for (size_t i = 0; i < length / 4; ++i)
            expected[i] = after[i];
        EXPECT_EQ(imageFields(*m_image), expected) << length;
    }
    // Lengths 0 to 43 are short and 44 is whole, which gives 44 counted messages.
    EXPECT_EQ(remote().getShortMessages(), 44u);
    // Logged once for the peer's bike, whatever the count.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "ends inside its head"), 1);
}

TEST_F(BikeNetworkImage, NonFiniteValuesKeepTheFieldAndExtraFlagBitsAreDropped)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // The image's counter is never reset here, so it climbs by one per bad value, to 30 after ten
    // fields with three values each.
    uint32_t counted = 0;
    for (int field = 0; field < 10; ++field) {
        for (float value : bad) {
            ASSERT_TRUE(receive(firstHead()));
            Head head = secondHead();
            head.values[field] = value;
            // A non-finite value does not make the message short: the read still succeeds and the
            // other fields are taken.
            EXPECT_TRUE(receive(head));
            std::vector<float> expected = headFields(secondHead());
            expected[static_cast<size_t>(field) + 1] = headFields(firstHead())[static_cast<size_t>(field) + 1];
            // NaN is unequal even to itself, so a NaN stored in a field could not pass this
            // comparison.
            EXPECT_EQ(imageFields(*m_image), expected) << field << " " << value;
            EXPECT_EQ(remote().getNonFiniteValues(), ++counted);
        }
    }
    Head all = secondHead();
    all.flags = 0xFFFFFFFFu;
    EXPECT_TRUE(receive(all));
    // Only the low 13 bits of the received word are kept.
    EXPECT_EQ(m_image->getFlags(), 0x1FFFu);
    // A shift direction that is none of 0, 1 and 2 keeps the last one.
    Head odd = secondHead();
    odd.values[9] = 7.0f;
    EXPECT_TRUE(receive(odd));
    // The 2 comes from the head received just before, which carried the valid value 2.0.
    EXPECT_EQ(m_image->m_shiftDirection, 2);
}

TEST_F(BikeNetworkImage, TheRaceProgressIsTheLinePositionTimesTenThousandClamped)
{
    struct Case {
        float position;
        bool given;
        int64_t progress;
    };
    // 12.25 * 10000 is 122500. 1e12 would give 1e16, far outside 32 bits, so it stops at the
    // limit, as infinity does. NaN has no progress to give: the call returns false and leaves the
    // 77 in place.
    const Case cases[] = {{12.25f, true, 122500},
                          {-12.25f, true, -122500},
                          {0.0f, true, 0},
                          {1e12f, true, std::numeric_limits<int32_t>::max()},
                          {-1e12f, true, std::numeric_limits<int32_t>::min()},
                          {std::numeric_limits<float>::infinity(), true, std::numeric_limits<int32_t>::max()},
                          {std::numeric_limits<float>::quiet_NaN(), false, 77}};
    for (const Case& c : cases) {
        int64_t progress = 77;
        EXPECT_EQ(Bike::RemoteImage::raceProgressOf(c.position, progress), c.given) << c.position;
        EXPECT_EQ(progress, c.progress) << c.position;
    }

    Bike::RemoteImage::SessionMember member;
    // The image keeps using this local object on later reads, so the pointer is taken back at the
    // end of the test, before the member goes out of scope.
    remote().setSessionMember(&member);
    Head head = firstHead();
    head.values[0] = 12.25f;
    ASSERT_TRUE(receive(head));
    EXPECT_EQ(member.progress, 122500);
    // A member with a final result keeps its progress; the bike's fields still follow.
    member.final = true;
    // This head's line position of 7.75 would give 77500, so an unchanged 122500 shows that the
    // final member was left alone.
    ASSERT_TRUE(receive(secondHead()));
    EXPECT_EQ(member.progress, 122500);
    EXPECT_EQ(imageFields(*m_image), headFields(secondHead()));
    remote().setSessionMember(nullptr);
}

TEST_F(BikeNetworkImage, TheImageTakesTheModelOverWithOneDummyPerBody)
{
    // The model as the library gives it.
    auto* library = kz::getServiceAs<kz::graphics::engine::ObjectCollection>(kz::ServiceObjectCollection);
    ASSERT_NE(library, nullptr);
    kz::BaseObject* model = library->createObject(m_image->getModelId(), 1, true);
    ASSERT_NE(model, nullptr);
    kz::ObjectList bodies;
    model->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    const int32_t count = bodies.getCount();
    // The count has been copied by now, so nothing below reads the list's entries.
    model->release();
    // Guards the comparisons below, which would mean little for a model with hardly any bodies.
    ASSERT_GT(count, 10);

    EXPECT_NE(m_imageLog.find("Initializing remote bike 3\n"), std::string::npos) << m_imageLog;
    EXPECT_NE(m_imageLog.find("Created " + std::to_string(count) + " remote rider objects for player 3\n"),
              std::string::npos)
        << m_imageLog;
    EXPECT_EQ(remote().getRemoteObjectCount(), static_cast<uint32_t>(count));
    // The image does not sit beside a model; it is the object the bike returns as its model.
    EXPECT_EQ(m_image->getModel(), static_cast<kz::BaseObject*>(&remote()));

    // Registration empties the part cache; the parts are then the image's dummies.
    m_image->findPart("BikeBody");
    ASSERT_GT(BikeTestAccess::partCacheCount(*m_image), 0);
    StateSynchronizer sync;
    zvtest::LogCapture quiet;
    m_image->setupSynchronization(sync);
    EXPECT_EQ(BikeTestAccess::partCacheCount(*m_image), 0);
    EXPECT_EQ(sync.getObject(kPlayer), static_cast<kz::mp::NetworkObject*>(&remote()));
    for (const char* name : {"BikeBody", "Head", "FrontWheel", "BackWheel", "Spine1"}) {
        kz::BaseObject* part = m_image->findPart(name);
        // The cast also yields null when the part was not found, so this covers a missing part as
        // well as one of another type.
        ASSERT_NE(dynamic_cast<kz::mp::RemoteDummyObject*>(part), nullptr) << name;
        kz::BaseObject* top = part;
        // Climbs to the root to show that the part belongs to the image's own tree.
        while (top->getParent() != nullptr)
            top = top->getParent();
        EXPECT_EQ(top, static_cast<kz::BaseObject*>(&remote())) << name;
    }
    // The owner's image replicates its "SceneObject" part under the same number.
    StateSynchronizer ownerSync;
    m_owner->setupSynchronization(ownerSync);
    EXPECT_EQ(ownerSync.getObject(kPlayer), static_cast<kz::mp::NetworkObject*>(&m_owner->getNetworkedImage()));
    EXPECT_EQ(m_owner->getNetworkedImage().getRootObject(), m_owner->findPart("SceneObject"));
    // Both synchronisers are locals that end before the fixture's bikes do, so each bike has to
    // leave its synchroniser within the test.
    m_owner->leaveSynchronization();
    EXPECT_EQ(ownerSync.getUsedObjectCount(), 0);
    // A bike that goes takes its image out.
    m_image.reset();
    EXPECT_EQ(sync.getUsedObjectCount(), 0);
}

TEST_F(BikeNetworkImage, TheRemoteResetClearsTheRingAndPuffsSmokeOnlyInARunningRace)
{
    struct Case {
        Track::State state;
        bool puffs;
    };
    const Case cases[] = {{Track::StateNone, false},
                          {Track::StateStarted, true},
                          {Track::StateLocallyFinished, true},
                          {Track::StateRaceFinished, false}};
    for (const Case& c : cases) {
        setState(c.state);
        zvtest::LogCapture log;
        // Refills the ring for each state. The check that follows makes sure the reset has
        // something to clear.
        remote().init(10);
        ASSERT_GT(remote().getStateCount(), 0);
        remote().reset();
        const std::string text = log.finish();
        EXPECT_EQ(remote().getStateCount(), 0) << c.state;
        EXPECT_EQ(remote().getNewestState().m_tick, 0u) << c.state;
        EXPECT_EQ(remote().getLastLoadedTick(), 0u) << c.state;
        // Compares presence with expectation, so a puff in the wrong state fails just as a missing
        // one does.
        EXPECT_EQ(text.find("Puffing smoke for bike 3") != std::string::npos, c.puffs) << c.state << text;
    }
}

// A local object that reports a contact to the bike while the synchroniser samples it.
class ContactProbe : public kz::mp::LocalObject {
public:
    explicit ContactProbe(std::function<void()> contact) : m_contact(std::move(contact)) {}
    void setTick(uint32_t tick) override
    {
        kz::mp::LocalObject::setTick(tick);
        // Records the flag from inside the sampling call, just before the contact is reported,
        // because it is down again once the update is over.
        m_raised = StateSynchronizer::areCollisionCallbacksIgnored();
        m_contact();
    }
    std::function<void()> m_contact;
    bool m_raised = false;
};

TEST_F(BikeNetworkImage, ContactsChangeNothingWhileTheSynchroniserSamplesInModeOne)
{
    kz::BulletObject* ground = physicstest::makeBox(kz::Vector3<float>(0, -1, 0), false);
    ASSERT_TRUE(ground->createBody());
    auto* wheel = static_cast<kz::BulletObject*>(m_owner->findPart("BackWheel"));
    ASSERT_NE(wheel, nullptr);
    // The contact passes both bodies, so the wheel gets one here if the bike has not created it
    // yet.
    ASSERT_TRUE(wheel->getBody() != nullptr || wheel->createBody());
    auto contact = [&] {
        btManifoldPoint point;
        m_owner->onContact(point, wheel, ground, btVector3(0, -0.3f, 0), btVector3(0, 0.5f, 0), btVector3(0, 1, 0),
                           -0.01f, wheel->getBody(), -1, 0, ground->getBody(), -1, 0);
    };
    // Mode 0 is the counter-check: the same contact sets the counter to 0 there, which proves that
    // the 50 kept in mode 1 is not due to a contact that never counts.
    for (uint32_t mode : {1u, 0u}) {
        m_owner->getContactSlot(0).ticksSinceContact = 50;
        m_owner->getContactSlot(0).lastContactObject = nullptr;
        ContactProbe probe(contact);
        StateSynchronizer sync;
        sync.setMode(mode);
        zvtest::LogCapture quiet;
        sync.addObject(&probe);
        sync.start(0);
        sync.activate();
        sync.update();
        EXPECT_EQ(probe.m_raised, mode == 1);
        // The flag is static and shared by all synchronisers, so it must not stay raised after the
        // update.
        EXPECT_FALSE(StateSynchronizer::areCollisionCallbacksIgnored());
        if (mode == 1)
            EXPECT_EQ(m_owner->getContactSlot(0).ticksSinceContact, 50);
        else
            EXPECT_EQ(m_owner->getContactSlot(0).ticksSinceContact, 0);
        sync.resetObjects();
    }
    ground->release();
}

} // namespace bike_network_image_test
