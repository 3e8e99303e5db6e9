#include "Source/gameplay/bike/tBikeRemoteImage.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/debug/kzLogger.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetPeers.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_network_image_test {

using kz::mp::StateReader;
using kz::mp::StateSynchronizer;
using kz::mp::StateWriter;

// The eleven head values as they travel: the flag word, then ten floats.
struct Head {
    uint32_t flags = 0;
    float values[10] = {};
};

// The head's bytes, laid out by hand: little-endian, four bytes a value.
std::vector<uint8_t> headBytes(const Head& head)
{
    std::vector<uint8_t> bytes(44);
    auto put = [&](int index, uint32_t word) {
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(index * 4 + b)] = static_cast<uint8_t>(word >> (8 * b));
    };
    put(0, head.flags);
    for (int i = 0; i < 10; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, &head.values[i], 4);
        put(i + 1, word);
    }
    return bytes;
}

// The image bike's fields that the head fills, in head order (the flag word as a float).
std::vector<float> imageFields(Bike& bike)
{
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

std::vector<float> headFields(const Head& head)
{
    std::vector<float> fields{static_cast<float>(head.flags)};
    fields.insert(fields.end(), head.values, head.values + 10);
    return fields;
}

// One head and another, every value different.
Head firstHead()
{
    return Head{0x0241u, {3.5f, 3.25f, 0.6f, -0.8f, 12.0f, 0.75f, 40.0f, 5200.0f, 0.4f, 1.0f}};
}
Head secondHead()
{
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
        GameBase::createInstance()->m_pBikeInfoManager = m_catalogue.get();
        {
            zvtest::LogCapture quiet;
            m_owner = std::make_unique<Bike>(*m_track, 0);
            m_owner->setBikeNumber(m_player);
            m_owner->setBikeSettings(4, BikeGear());
            m_image = std::make_unique<Bike>(*m_track, 0);
            m_image->setBikeNumber(m_player);
            m_image->setSimulated(false);
        }
        zvtest::LogCapture log;
        m_image->setBikeSettings(4, BikeGear());
        m_imageLog = log.finish();
        ASSERT_NE(m_owner->getModel(), nullptr);
        ASSERT_NE(m_image->getRemoteImage(), nullptr);
    }
    void TearDown() override
    {
        zvtest::LogCapture quiet;
        m_image.reset();
        m_owner.reset();
        m_track.reset();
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

    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<BikeInfoManager> m_catalogue;
    std::unique_ptr<Bike> m_owner;
    std::unique_ptr<Bike> m_image;
    std::string m_imageLog;
    uint32_t m_player = kPlayer;
};

TEST_F(BikeNetworkImage, TheOwnerWritesTheElevenValuesInOrderAndTheImageBikeTakesThem)
{
    const Head head = firstHead();
    m_owner->addFlags(head.flags);
    BikeTestAccess::setLinePosition(*m_owner, head.values[0]);
    BikeTestAccess::setHeadLine(*m_owner, 0.0f, head.values[1]);
    BikeTestAccess::setLineDir(*m_owner, kz::Vector2<float>(head.values[2], head.values[3]));
    m_owner->m_underwater = head.values[4];
    m_owner->m_engineLoad = head.values[5];
    m_owner->m_traction = head.values[6];
    m_owner->m_rpm = head.values[7];
    m_owner->m_rpmSeekSpeed = head.values[8];
    m_owner->m_shiftDirection = 1;

    uint8_t buffer[64] = {};
    StateWriter writer(buffer, sizeof buffer);
    m_owner->writeImageHead(writer);
    ASSERT_EQ(writer.position(), Bike::kImageHeadBytes);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 44), headBytes(head));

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
    for (size_t length = 0; length <= 44; ++length) {
        ASSERT_TRUE(receive(firstHead()));
        EXPECT_EQ(receive(bytes, length), length == 44) << length;
        std::vector<float> expected = before;
        for (size_t i = 0; i < length / 4; ++i)
            expected[i] = after[i];
        EXPECT_EQ(imageFields(*m_image), expected) << length;
    }
    EXPECT_EQ(remote().getShortMessages(), 44u);
    // Logged once for the peer's bike, whatever the count.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "ends inside its head"), 1);
}

TEST_F(BikeNetworkImage, NonFiniteValuesKeepTheFieldAndExtraFlagBitsAreDropped)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    uint32_t counted = 0;
    for (int field = 0; field < 10; ++field) {
        for (float value : bad) {
            ASSERT_TRUE(receive(firstHead()));
            Head head = secondHead();
            head.values[field] = value;
            EXPECT_TRUE(receive(head));
            std::vector<float> expected = headFields(secondHead());
            expected[static_cast<size_t>(field) + 1] = headFields(firstHead())[static_cast<size_t>(field) + 1];
            EXPECT_EQ(imageFields(*m_image), expected) << field << " " << value;
            EXPECT_EQ(remote().getNonFiniteValues(), ++counted);
        }
    }
    Head all = secondHead();
    all.flags = 0xFFFFFFFFu;
    EXPECT_TRUE(receive(all));
    EXPECT_EQ(m_image->getFlags(), 0x1FFFu);
    // A shift direction that is none of 0, 1 and 2 keeps the last one.
    Head odd = secondHead();
    odd.values[9] = 7.0f;
    EXPECT_TRUE(receive(odd));
    EXPECT_EQ(m_image->m_shiftDirection, 2);
}

TEST_F(BikeNetworkImage, TheRaceProgressIsTheLinePositionTimesTenThousandClamped)
{
    struct Case {
        float position;
        bool given;
        int64_t progress;
    };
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

    // The race flow's session: its ranking entry of the image bike's player takes the progress.
    kz::system::TimerManager timers;
    kz::online::GameSessionSettings settings;
    settings.m_type.set(static_cast<uint8_t>(kz::online::GameSession::TypeLocal));
    kz::online::GameSession session(settings, &timers);
    LocalMPGameProcessor raceFlow(&timers);
    raceFlow.setSession(&session);
    {
        zvtest::LogCapture quiet;
        raceFlow.init();
    }
    ASSERT_EQ(MPGameProcessor::currentSession(), &session);
    kz::online::RankingSession& ranking = session.getRanking();
    ASSERT_TRUE(ranking.addMember(kPlayer));
    Head head = firstHead();
    head.values[0] = 12.25f;
    ASSERT_TRUE(receive(head));
    EXPECT_EQ(static_cast<int64_t>(ranking.getEntry(kPlayer)->m_progress), 122500);
    // A player with a final result keeps its progress; the bike's fields still follow.
    ranking.setFlags(kPlayer, kz::online::RankingSession::FlagPosted);
    ASSERT_TRUE(receive(secondHead()));
    EXPECT_EQ(static_cast<int64_t>(ranking.getEntry(kPlayer)->m_progress), 122500);
    EXPECT_EQ(imageFields(*m_image), headFields(secondHead()));
    zvtest::LogCapture quiet;
    raceFlow.uninit();
    raceFlow.setSession(nullptr);
}

TEST_F(BikeNetworkImage, TheImageTakesTheModelOverWithOneDummyPerBody)
{
    // The model as the library gives it.
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    ASSERT_NE(library, nullptr);
    kz::BaseObject* model = library->createObject(m_image->getModelId(), 1, true);
    ASSERT_NE(model, nullptr);
    kz::ObjectList bodies;
    model->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    const int32_t count = bodies.getCount();
    model->release();
    ASSERT_GT(count, 10);

    EXPECT_NE(m_imageLog.find("Initializing remote bike 3\n"), std::string::npos) << m_imageLog;
    EXPECT_NE(m_imageLog.find("Created " + std::to_string(count) + " remote rider objects for player 3\n"),
              std::string::npos)
        << m_imageLog;
    EXPECT_EQ(remote().getRemoteObjectCount(), static_cast<uint32_t>(count));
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
        ASSERT_NE(dynamic_cast<kz::mp::RemoteDummyObject*>(part), nullptr) << name;
        kz::BaseObject* top = part;
        while (top->getParent() != nullptr)
            top = top->getParent();
        EXPECT_EQ(top, static_cast<kz::BaseObject*>(&remote())) << name;
    }
    // The owner's image replicates its "SceneObject" part under the same number.
    StateSynchronizer ownerSync;
    m_owner->setupSynchronization(ownerSync);
    EXPECT_EQ(ownerSync.getObject(kPlayer), static_cast<kz::mp::NetworkObject*>(&m_owner->getNetworkedImage()));
    EXPECT_EQ(m_owner->getNetworkedImage().getRootObject(), m_owner->findPart("SceneObject"));
    m_owner->leaveSynchronization();
    EXPECT_EQ(ownerSync.getUsedObjectCount(), 0);
    // A bike that goes takes its image out.
    m_image.reset();
    EXPECT_EQ(sync.getUsedObjectCount(), 0);
}

// The game's counted class keeps the construction rule: a new image holds its creator's reference
// and no other. The image bike's own goes with the bike, every reference to it but a watcher's
// (its scene group's, handed on with the model, and the bike's own) given back.
TEST_F(BikeNetworkImage, TheImageIsBornWithItsCreatorsReferenceAndTheBikeGivesBackAllItsOwn)
{
    const auto made = kz::makeRef<Bike::RemoteImage>(*m_image);
    EXPECT_EQ(made->getReferenceCount(), 1);
    const kz::Ref<Bike::RemoteImage> watched(&remote());
    EXPECT_GE(watched->getReferenceCount(), 3);
    {
        zvtest::LogCapture quiet;
        m_image.reset();
    }
    EXPECT_EQ(watched->getReferenceCount(), 1);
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
        remote().init(10);
        ASSERT_GT(remote().getStateCount(), 0);
        remote().reset();
        const std::string text = log.finish();
        EXPECT_EQ(remote().getStateCount(), 0) << c.state;
        EXPECT_EQ(remote().getNewestState().m_tick, 0u) << c.state;
        EXPECT_EQ(remote().getLastLoadedTick(), 0u) << c.state;
        EXPECT_EQ(text.find("Puffing smoke for bike 3") != std::string::npos, c.puffs) << c.state << text;
    }
    {
        // A step's pose not yet shown goes with the reset: the scene part keeps the pose shown last
        // rather than taking the cleared state.
        zvtest::LogCapture quiet;
        const kz::Vector3<float> shown = remote().getPosition();
        remote().init(10);
        remote().update(12, 0);
        ASSERT_TRUE(remote().isPosePending());
        remote().reset();
        EXPECT_FALSE(remote().showPendingPose());
        EXPECT_EQ(remote().getPosition(), shown);
    }
    // Taken out of its synchroniser by its bike, the image is reset without smoke.
    StateSynchronizer sync;
    zvtest::LogCapture log;
    m_image->setupSynchronization(sync);
    remote().init(10);
    m_image->leaveSynchronization();
    EXPECT_EQ(remote().getStateCount(), 0);
    EXPECT_EQ(log.finish().find("Puffing smoke"), std::string::npos);
}

TEST_F(BikeNetworkImage, ARemovedRemoteBikeLeavesTheSynchroniserAndTheOthersKeepTheirOrder)
{
    StateSynchronizer sync;
    zvtest::LogCapture quiet;
    m_image->setupSynchronization(sync);
    ASSERT_EQ(sync.getUsedObjectCount(), 1);
    Bike* before = new Bike(*m_track, 0);
    before->setBikeNumber(1);
    Bike* after = new Bike(*m_track, 0);
    after->setBikeNumber(5);
    TrackTestAccess::addRemoteBike(*m_track, before);
    TrackTestAccess::addRemoteBike(*m_track, m_image.release());
    TrackTestAccess::addRemoteBike(*m_track, after);

    m_track->removeRemoteBike(9);
    EXPECT_EQ(m_track->getRemoteBikeCount(), 3u);
    m_track->removeRemoteBike(kPlayer);
    EXPECT_EQ(sync.getUsedObjectCount(), 0);
    ASSERT_EQ(m_track->getRemoteBikeCount(), 2u);
    EXPECT_EQ(m_track->getRemoteBike(0), before);
    EXPECT_EQ(m_track->getRemoteBike(1), after);
    EXPECT_EQ(m_track->findRemoteBike(kPlayer), nullptr);
    EXPECT_EQ(m_track->findRemoteBike(5), after);
}

TEST_F(BikeNetworkImage, TheTrackResetRegistersTheImagesWithTheProcessSynchroniser)
{
    zvtest::LogCapture quiet;
    // Without the multiplayer subsystem there is nothing to register with.
    m_owner->setupSynchronization();
    EXPECT_EQ(m_owner->getNetworkedImage().getSynchronizer(), nullptr);
    kz::mp::MultiplayerSubSystem subsystem;
    kz::mp::MultiplayerSubSystem::setInstance(&subsystem);
    StateSynchronizer& sync = subsystem.getStateSynchronizer();
    // Another player's image bike beside the owner's bike.
    m_image->setBikeNumber(kPlayer + 1);
    m_owner->setupSynchronization();
    m_image->setupSynchronization();
    EXPECT_EQ(m_owner->getNetworkedImage().getSynchronizer(), &sync);
    EXPECT_EQ(remote().getSynchronizer(), &sync);
    EXPECT_EQ(sync.getLocalCount(), 1);
    EXPECT_EQ(sync.getRemoteCount(), 1);
    // Registering again replaces the entry.
    m_owner->setupSynchronization();
    EXPECT_EQ(sync.getLocalCount(), 1);
    m_owner->leaveSynchronization();
    m_image->leaveSynchronization();
    EXPECT_EQ(sync.getUsedObjectCount(), 0);
    kz::mp::MultiplayerSubSystem::setInstance(nullptr);
}

// The Logic row steps the process synchroniser as the race step does, and the network game's step
// asks for the markers, while the Culler reads the remote bike's scene objects; the main thread
// hands them over between the frames. No read of a frame sees the bike move, the step leaves it
// where the last hand-over put it, and each hand-over moves it once, to the state its image took,
// with its marker placed on that pose.
TEST_F(BikeNetworkImage, TheSynchroniserStepLeavesTheRemoteBikeToTheHandOverWhileTheCullerReadsIt)
{
    using Vec3 = kz::Vector3<float>;
    zvtest::LogCapture quiet;
    kz::mp::MultiplayerSubSystem subsystem;
    kz::mp::MultiplayerSubSystem::setInstance(&subsystem);
    StateSynchronizer& sync = subsystem.getStateSynchronizer();
    TrackTestAccess::setGameType(*m_track, Track::GameTypeGlobalMultiplayer);
    m_track->setGameMode(0);
    Bike* bike = m_image.release();
    TrackTestAccess::addRemoteBike(*m_track, bike);
    bike->setupSynchronization();
    // The track keeps the bike: it leaves the synchroniser before the subsystem goes.
    struct Leaving {
        Bike* bike;
        ~Leaving()
        {
            bike->leaveSynchronization();
            kz::mp::MultiplayerSubSystem::setInstance(nullptr);
        }
    } leaving{bike};
    Bike::RemoteImage& image = *bike->getRemoteImage();
    sync.start(0);
    sync.activate();
    // A state received for 240 ticks on, 12 along x: from the fifth step on every step moves it.
    kz::mp::NetworkObject::State ahead = image.getCurrentState();
    ahead.m_status = kz::mp::NetworkObject::StatusLoaded;
    ahead.m_tick = 240;
    ahead.m_position = ahead.m_position + Vec3(12.0f, 0.0f, 0.0f);
    image.receiveState(ahead);

    kz::ObjectList objects;
    image.collectObjects(objects);
    ASSERT_GT(objects.getCount(), 10);
    struct Shown {
        kz::Matrix<float> world;
        uint16_t flags;
    };
    std::vector<Shown> shown(static_cast<size_t>(objects.getCount()));
    Vec3 shownGroup;
    auto takeShown = [&] {
        for (int32_t i = 0; i < objects.getCount(); ++i)
            shown[static_cast<size_t>(i)] = {objects[i]->getTransformMatrix(), objects[i]->getFlags()};
        shownGroup = bike->getRoot()->getPosition();
    };
    auto asShown = [&] {
        for (int32_t i = 0; i < objects.getCount(); ++i)
            if (std::memcmp(&objects[i]->getTransformMatrix(), &shown[static_cast<size_t>(i)].world,
                            sizeof(kz::Matrix<float>)) != 0 ||
                objects[i]->getFlags() != shown[static_cast<size_t>(i)].flags)
                return false;
        return bike->getRoot()->getPosition() == shownGroup;
    };
    FrameHandOver& handOver = m_track->getFrameHandOver();
    const Vec3 start = image.getPosition();
    int torn = 0;
    int movedByTheStep = 0;
    for (int frame = 0; frame < 30; ++frame) {
        takeShown();
        std::thread logic([&] {
            TrackTestAccess::stepMultiplayerSynchroniser(*m_track);
            TrackTestAccess::stepMultiplayer(*m_track);
        });
        std::thread culler([&] {
            for (int sweep = 0; sweep < 100; ++sweep)
                torn += asShown() ? 0 : 1;
        });
        logic.join();
        culler.join();
        movedByTheStep += asShown() ? 0 : 1;
        // Between frames, on the main thread: the remote bike, then the markers.
        EXPECT_EQ(handOver.applyPosted(), 2) << frame;
        EXPECT_EQ(image.getPosition(), image.getCurrentState().m_position) << frame;
        const Vec3 body = bike->getBikeBodyPosition();
        ASSERT_EQ(m_track->getShownBikeMarkerCount(), 1);
        EXPECT_FLOAT_EQ(m_track->getShownBikeMarkers()[0].x, (body.x + 1.0f) * 640.0f) << "on this pose " << frame;
        takeShown();
        EXPECT_EQ(handOver.applyPosted(), 0) << "once per step";
        EXPECT_TRUE(asShown()) << frame;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(movedByTheStep, 0);
    EXPECT_GT(image.getPosition().x, start.x + 1.0f) << "the hand-overs moved it";
    EXPECT_FALSE(image.isPosePending());
}

// A local object that reports a contact to the bike while the synchroniser samples it.
class ContactProbe : public kz::mp::LocalObject {
public:
    explicit ContactProbe(std::function<void()> contact) : m_contact(std::move(contact)) {}
    void setTick(uint32_t tick) override
    {
        kz::mp::LocalObject::setTick(tick);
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
    ASSERT_TRUE(wheel->getBody() != nullptr || wheel->createBody());
    auto contact = [&] {
        btManifoldPoint point;
        m_owner->onContact(point, wheel, ground, btVector3(0, -0.3f, 0), btVector3(0, 0.5f, 0), btVector3(0, 1, 0),
                           -0.01f, wheel->getBody(), -1, 0, ground->getBody(), -1, 0);
    };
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
        EXPECT_FALSE(StateSynchronizer::areCollisionCallbacksIgnored());
        if (mode == 1)
            EXPECT_EQ(m_owner->getContactSlot(0).ticksSinceContact, 50);
        else
            EXPECT_EQ(m_owner->getContactSlot(0).ticksSinceContact, 0);
        sync.resetObjects();
    }
    ground->release();
}

// The network of the peers: loopback connections whose state synchroniser stream is a message
// stream, as the synchroniser's own tests set them up.
struct PeerNetwork : conntest::ConnectionTest {
    static constexpr int kSyncStream = kz::network::StreamSettings::DescStateSynchronizer;
    PeerNetwork()
    {
        using kz::network::StreamSettings;
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(conntest::ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(conntest::ConnectionSettings::OptionConnectTimeout).set(5000);
        StreamSettings& s = m_streams.at(kSyncStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_parameters.at(StreamSettings::ParameterName) = "statesynchronizer";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        s.m_priority.m_parameters.at(conntest::PrioritySettings::ParameterClass)
            .set(conntest::PrioritySettings::ClassCritical);
    }
    void TestBody() override {}
};

// Two peers in one process: peer 0 rides the sample bike (member 0, bike number 0), peer 1 shows
// its image bike; each has its own state synchroniser.
class BikeImagePeers : public BikeNetworkImage {
protected:
    using Vec3 = kz::Vector3<float>;

    BikeImagePeers()
    {
        m_player = 0;
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
    }
    ~BikeImagePeers() override { kz::unregisterService(kz::ServiceSoundSystem); }

    void SetUp() override
    {
        BikeNetworkImage::SetUp();
        zvtest::LogCapture quiet;
        m_peers = std::make_unique<zvtest::NetPeers>(m_net.m_loop, *m_net.m_factory, std::vector<int32_t>{0, 1},
                                                     std::vector<int>{PeerNetwork::kSyncStream});
        layGroundAndLine();
        m_owner->setupSynchronization(m_syncs[0]);
        m_image->setupSynchronization(m_syncs[1]);
        for (int p = 0; p < 2; ++p) {
            m_syncs[p].addPlayers(m_peers->group(p));
            m_syncs[p].start(0);
            m_syncs[p].activate();
        }
        m_track->setState(Track::StateStarted);
    }
    void TearDown() override
    {
        {
            zvtest::LogCapture quiet;
            m_owner->leaveSynchronization();
            m_image->leaveSynchronization();
            for (StateSynchronizer& sync : m_syncs)
                sync.resetObjects();
        }
        BikeNetworkImage::TearDown();
        m_peers.reset();
        for (kz::BulletObject* object : m_ground)
            object->release();
    }

    // A straight line over a ground box, the owner's bodies in the world and on the line.
    void layGroundAndLine()
    {
        DrivingLineSet& lines = m_track->getDrivingLines();
        zvtest::addLinePoints(lines, {zvtest::Vec2(0, 0), zvtest::Vec2(100, 0), zvtest::Vec2(200, 0)});
        lines.setLineCount(1);
        lines.update();
        m_owner->setDrivingLine(0);
        m_owner->setBikeFrictionFactor(1.0f);
        kz::BulletObject* ground = physicstest::makeBox(Vec3(100.0f, -0.5f, 0.0f), false, Vec3(300.0f, 0.5f, 20.0f));
        m_ground.push_back(ground);
        ground->updateTransformMatrix();
        kz::ObjectList bodies;
        m_owner->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        std::vector<kz::BulletObject*> all{ground};
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            all.push_back(static_cast<kz::BulletObject*>(bodies[i]));
        for (kz::BulletObject* body : all) {
            body->addPhysicsFlags(kz::BulletObject::InWorld);
            if (body->getBody() == nullptr)
                body->createBody();
        }
        BikeTestAccess::standOnDrivingLine(*m_track, *m_owner);
        m_owner->m_attachedArms = 2;
    }

    // The owner's bodies by name, with their positions at each tick of peer 0's synchroniser.
    struct Body {
        std::string name;
        kz::BulletObject* body = nullptr;
        std::vector<Vec3> positions;
        float mostSpeed = 0.0f;
    };
    std::vector<Body> ownerBodies()
    {
        std::vector<Body> list;
        kz::ObjectList bodies;
        m_owner->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            Body entry;
            entry.name = bodies[i]->getName().getName().getData();
            entry.body = static_cast<kz::BulletObject*>(bodies[i]);
            list.push_back(entry);
        }
        return list;
    }
    // Scripted controls: full throttle, a lean that swings, brakes now and then.
    static BikeControls controlsAt(int tick)
    {
        BikeControls c;
        c.throttle = tick % 90 < 70 ? 224 : 0;
        c.brake = tick % 90 >= 80 ? 200 : 0;
        c.leanX = static_cast<int32_t>(60.0 * std::sin(tick * 0.05));
        return c;
    }
    // One tick of both peers: the owner rides a step, as the track's tick does, then each
    // synchroniser steps, the image shows its pose as the frame's hand-over does, and a tick's
    // worth of fake time passes.
    void tick(int n, std::vector<Body>& bodies)
    {
        m_owner->applyControls(controlsAt(n));
        m_owner->update();
        m_physics.step(1);
        m_owner->placeModelOnBody();
        for (Body& body : bodies) {
            body.positions.push_back(body.body->getPosition());
            body.mostSpeed = std::max(body.mostSpeed, body.body->getLinearVelocity().getLength());
        }
        m_syncs[0].update();
        m_syncs[1].update();
        remote().showPendingPose();
        m_peers->advance(16);
    }

    // The network's system makes a logger when there is none, and its logger installs its sink:
    // when the network has gone, both are as they were before, so that the log lines of the tests
    // after this one go where they went.
    struct KeptLogSink {
        bool hadLogger = kz::Logger::getInstance() != nullptr;
        kz::LogSink sink = kz::setLogSink(nullptr);
        KeptLogSink() { kz::setLogSink(sink); }
        ~KeptLogSink()
        {
            if (!hadLogger)
                kz::Logger::destroyInstance();
            kz::setLogSink(sink);
        }
    } m_keptLogSink;
    PeerNetwork m_net;
    zvtest::ScriptedSoundSystem m_sound;
    std::unique_ptr<zvtest::NetPeers> m_peers;
    StateSynchronizer m_syncs[2];
    std::vector<kz::BulletObject*> m_ground;
};

TEST_F(BikeImagePeers, TheImageBikeFollowsTheRiddenBikeAndTakesItsReset)
{
    std::vector<Body> bodies = ownerBodies();
    ASSERT_GT(bodies.size(), 10u);
    const Vec3 start = m_owner->getBikeBodyPosition();
    {
        zvtest::LogCapture quiet;
        for (int n = 0; n < 240; ++n)
            tick(n, bodies);
    }
    EXPECT_GT((m_owner->getBikeBodyPosition() - start).getLength(), 3.0f) << "the bike rides";
    Bike::RemoteImage& image = remote();
    ASSERT_GT(image.getLastLoadedTick(), 200u);
    // Every part of the image is where the owner's body was at the tick the image shows, within
    // the quantiser's step and one tick of extrapolation.
    const float step = image.getQuantizers().m_position.getChannel(0).m_step;
    for (const Body& body : bodies) {
        auto* dummy = dynamic_cast<kz::mp::RemoteDummyObject*>(m_image->findPart(body.name.c_str()));
        ASSERT_NE(dummy, nullptr) << body.name;
        const uint32_t shown = image.getCurrentState().m_tick;
        ASSERT_LT(shown, body.positions.size()) << body.name;
        const float bound = 2.0f * std::sqrt(3.0f) * step + body.mostSpeed / 60.0f;
        EXPECT_LE((dummy->getTransformedPosition() - body.positions[shown]).getLength(), bound)
            << body.name << " at tick " << shown;
    }
    // The accessors of the image bike answer from the replicated objects.
    EXPECT_EQ(m_image->getBikeBodyPosition(), m_image->findPart("BikeBody")->getTransformedPosition());
    EXPECT_EQ(m_image->getVelocity(), image.getInterpolationTarget().m_linearVelocity);
    EXPECT_LT((m_image->getVelocity() - m_owner->getVelocity()).getLength(), 0.5f + 0.1f * m_owner->getVelocity().getLength());
    EXPECT_GT(m_image->getVelocity().getLength(), 0.5f);
    // The head values arrived with the bodies.
    EXPECT_NEAR(m_image->getLinePosition(), m_owner->getLinePosition(), 0.5f);

    // A reset of the owner's image places the image anew at the owner's tick.
    TrackTestAccess::setRaceTicks(*m_track, 5000);
    {
        zvtest::LogCapture quiet;
        m_owner->syncForReset();
        m_peers->settle(1000);
    }
    EXPECT_EQ(image.getCurrentState().m_tick, 5000u);
    EXPECT_EQ(image.getCurrentState().m_position, m_owner->getNetworkedImage().getCurrentState().m_position);
    EXPECT_EQ(image.getPosition(), m_owner->getNetworkedImage().getCurrentState().m_position);
}

} // namespace bike_network_image_test
