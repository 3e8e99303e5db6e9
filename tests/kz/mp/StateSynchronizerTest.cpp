/*
 * Drives a StateSynchronizer by hand, without peers or connections, and checks what reaches its
 * objects. Updates are built as messages whose payload is one zlib stream of states laid end to
 * end, then passed to loadUpdate(); resets go in through onMessageReceived(). Effects are read
 * back from the objects, which record the ticks and loads given to them, and from captured log
 * text. Ticks advance and messages take effect only while the synchroniser is active, so a test
 * adds, starts and activates first.
 */
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "tests/kz/mp/SyncTestObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <memory>

namespace synctest {
namespace {

using kz::Quaternion;
using kz::TMessageStream;
using kz::mp::MessageStateReset;
using kz::mp::MessageStateUpdate;
using kz::mp::NetworkObject;
using kz::mp::RemoteSceneObject;
using kz::mp::StateSynchronizer;

// Remote objects 1 and 2 and local object 0, started at tick 0 and active.
struct Started {
    StateSynchronizer sync;
    PathObject local{0, Vector3<float>(0, 0, 0), Vector3<float>(6, 0, 0)};
    RecordingRemote one{1};
    RecordingRemote two{2};

    Started()
    {
        zvtest::LogCapture quiet;
        sync.addObject(&local);
        sync.addObject(&one);
        sync.addObject(&two);
        sync.start(0);
        sync.activate();
    }
    // The log is captured only once the message is filled, so the returned text is what loading
    // wrote. False is expected for good and bad updates alike.
    std::string load(uint32_t tick, const std::vector<uint16_t>& ids, const std::vector<uint8_t>& payload)
    {
        TMessageStream<MessageStateUpdate> m;
        fillUpdate(m, tick, ids, payload);
        zvtest::LogCapture log;
        // The payload ends the data: the dispatcher must not read on.
        EXPECT_FALSE(sync.loadUpdate(m));
        return log.finish();
    }
};

TEST(StateSynchronizer, ObjectsAreListedByIdAndKind)
{
    StateSynchronizer sync;
    EXPECT_EQ(sync.getObjectTableSize(), 16);
    PathObject local(0, {}, {});
    RecordingRemote remote(20);
    PathObject wide(0x10000, {}, {});
    sync.getSettings().m_networkObject.setOption(NetworkObject::Settings::OptionExtrapolationCap, 10);
    zvtest::LogCapture log;
    EXPECT_TRUE(sync.addObject(&local));
    EXPECT_TRUE(sync.addObject(&remote));
    EXPECT_TRUE(sync.addObject(&remote)); // listed twice, counted once
    // Ids travel as 16-bit numbers in an update, so 0x10000 is one past the largest, 65535.
    EXPECT_FALSE(sync.addObject(&wide));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Adding local network object 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Adding remote network object 20 (20)\n"), std::string::npos) << text;
    // The table started with 16 slots and grew to hold index 20, which takes 21; the refused id
    // left it alone.
    EXPECT_EQ(sync.getObjectTableSize(), 21);
    EXPECT_EQ(sync.getUsedObjectCount(), 2);
    EXPECT_EQ(sync.getRemoteCount(), 2);
    EXPECT_EQ(sync.getLocalCount(), 1);
    // The template went into the object.
    EXPECT_EQ(remote.getSettings().getOption(NetworkObject::Settings::OptionExtrapolationCap), 10);

    zvtest::LogCapture quiet;
    // 99 lies past the 21 slots and 5 is an empty one. Neither removal may change the counts, so
    // those below reflect id 20 alone.
    sync.removeObject(99);
    sync.removeObject(5);
    sync.removeObject(20);
    EXPECT_EQ(sync.getRemoteCount(), 1);
    EXPECT_EQ(sync.getUsedObjectCount(), 1);
    EXPECT_EQ(sync.getObject(20), nullptr);
    EXPECT_EQ(sync.getObject(0), &local);
}

TEST(StateSynchronizer, AnObjectStartedAtSIsSentEveryFourTicksFromS)
{
    StateSynchronizer sync;
    PathObject local(0, {}, {});
    PathObject later(1, {}, {});
    zvtest::LogCapture quiet;
    sync.addObject(&local);
    sync.start(7);
    // Added after the start: not sent before it is started itself.
    sync.addObject(&later);
    // Inactive: nothing moves.
    sync.update();
    EXPECT_EQ(sync.getCurrentTick(), 7u);
    EXPECT_TRUE(local.m_ticks.empty());
    sync.activate();
    // Ten updates handle ticks 7 to 16. The local object is sent at 7, 11 and 15; 19 is out of
    // reach. The later one, with a last tick of 6, is due at once on 10 and then on 14. Its init()
    // has to come before update() in that pass, or tick 10 would be missed.
    for (int i = 0; i < 10; ++i) {
        if (sync.getCurrentTick() == 10)
            later.init(10); // its last tick becomes 6
        sync.update();
    }
    EXPECT_EQ(sync.getCurrentTick(), 17u);
    EXPECT_EQ(local.m_ticks, (std::vector<uint32_t>{7, 11, 15}));
    EXPECT_EQ(later.m_ticks, (std::vector<uint32_t>{10, 14}));
}

TEST(StateSynchronizer, EachIdOfAnUpdateGetsItsOwnState)
{
    Started s;
    std::vector<uint8_t> block = stateBytes({1, 2, 3});
    const std::vector<uint8_t> second = stateBytes({4, 5, 6});
    block.insert(block.end(), second.begin(), second.end());
    // The block names no ids: the place in the id list decides, so id 1 takes the first state and
    // id 2 the next.
    s.load(20, {1, 2}, compressed(block));
    EXPECT_EQ(s.one.getNewestState().m_position, Vector3<float>(1, 2, 3));
    EXPECT_EQ(s.two.getNewestState().m_position, Vector3<float>(4, 5, 6));
    EXPECT_EQ(s.one.getLastLoadedTick(), 20u);
    EXPECT_EQ(s.two.getLastLoadedTick(), 20u);
}

TEST(StateSynchronizer, AnIdNamedTwiceIsStoredOnce)
{
    Started s;
    const int before = s.one.getStateCount();
    // One state is supplied for two mentions of id 1. Both reach the object, as m_loads shows, yet
    // a single state is kept for tick 20, with the position supplied.
    s.load(20, {1, 1}, compressed(stateBytes({1, 2, 3})));
    EXPECT_EQ(s.one.m_loads, 2);
    EXPECT_EQ(s.one.getStateCount(), before + 1);
    EXPECT_EQ(s.one.getNewestState().m_position, Vector3<float>(1, 2, 3));
}

TEST(StateSynchronizer, BadUpdatesLoadNothing)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> ids;
        std::vector<uint8_t> payload;
        const char* logged;
    };
    const std::vector<uint8_t> good = compressed(stateBytes({1, 2, 3}));
    std::vector<uint8_t> corrupt = good;
    // A zlib stream ends in a four-byte checksum. Dropping three bytes leaves it unfinished, so
    // decompression fails even if the flipped bits should happen to decode.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt.resize(corrupt.size() - 3);
    // Id 9 fits in the 16-slot table but has no object, while 4000 lies past its end.
    const Case cases[] = {
        {"local object's id", {0}, good, "State update names object 0, which is not a remote object -- ignored\n"},
        {"unknown ids", {9, 4000}, good, ""},
        {"corrupt zlib", {1}, corrupt, "Failed to decompress data: 0x"},
        {"no payload", {1, 2}, {}, "Failed to decompress data: 0x"},
    };
    for (const Case& c : cases) {
        Started s;
        const int before = s.one.getStateCount();
        const std::string text = s.load(20, c.ids, c.payload);
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(s.one.getStateCount(), before) << c.name;
        EXPECT_EQ(s.local.getCurrentState().m_position, Vector3<float>()) << c.name;
    }
}

TEST(StateSynchronizer, AnIdCountBeyondTheBytesReadsOnlyTheIdsThere)
{
    // group 4, type 64, sender 1, direct with relay; sub-group of member 0; tick 20; 100 ids
    // announced, 2 there, no states.
    uint8_t wire[] = {4, 64, 1, 3, 6, 1, 0, 0, 0, 20, 0, 0, 0, 100, 0, 1, 0, 2, 0};
    TMessageStream<MessageStateUpdate> m;
    // After the count, four bytes remain, enough for two 16-bit ids, so m_idCount drops from 100
    // to 2. Nothing is left for a payload, which is why loading then fails in decompression and
    // stores no state.
    m.load(wire, sizeof wire, sizeof wire, 0);
    EXPECT_EQ(m.m_tick, 20u);
    ASSERT_EQ(m.m_idCount, 2);
    EXPECT_EQ(m.m_ids[0], 1);
    EXPECT_EQ(m.m_ids[1], 2);
    EXPECT_EQ(m.getRemaining(), 0u);
    Started s;
    const int before = s.one.getStateCount();
    zvtest::LogCapture log;
    s.sync.loadUpdate(m);
    EXPECT_NE(log.finish().find("Failed to decompress data"), std::string::npos);
    EXPECT_EQ(s.one.getStateCount(), before);
}

TEST(StateSynchronizer, AnUpdateFromFarAheadDoesNotStallTheTick)
{
    Started s;
    std::vector<uint8_t> block = stateBytes({1, 2, 3});
    // A spinning object: every integrated tick turns it.
    kz::mp::StateWriter(block.data() + 40, 12).vector(Vector3<float>(0, 3, 0));
    // The state lies more than two thousand million ticks ahead. Integrating that distance tick by
    // tick would hold up update() for a very long time, so finishing the twelve calls below is
    // itself the check.
    s.load(0x7FFFFFF0u, {1}, compressed(block));
    ASSERT_EQ(s.one.getLastLoadedTick(), 0x7FFFFFF0u);
    for (int i = 0; i < 12; ++i)
        s.sync.update();
    EXPECT_EQ(s.sync.getCurrentTick(), 12u);
}

TEST(StateSynchronizer, InactiveItIgnoresUpdatesAndResets)
{
    Started s;
    s.sync.deactivate();
    // m_loads stays 0: the update is dropped before it gets to the object, not merely left
    // unstored. Resets while inactive are tried at the end of
    // AResetPlacesOnlyARemoteSceneObjectAnew.
    s.load(20, {1}, compressed(stateBytes({1, 2, 3})));
    EXPECT_EQ(s.one.m_loads, 0);
    s.sync.update();
    EXPECT_EQ(s.sync.getCurrentTick(), 0u);
    EXPECT_TRUE(s.local.m_ticks.empty());
}

TEST(StateSynchronizer, ABlockCompressedByPython3Loads)
{
    Started s;
    std::vector<uint8_t> block = stateBytes({-1.5f, 2.25f, 8}, {3, 0, -1});
    const std::vector<uint8_t> second = stateBytes({7, 7, 7});
    block.insert(block.end(), second.begin(), second.end());
    const std::string out =
        zvtest::runPython("import zlib\nprint(zlib.compress(bytes.fromhex('" + hex(block) + "'), 9).hex())\n");
    // With the ids in the order 2, 1 the first state belongs to object 2; sorting them would swap
    // the positions.
    s.load(30, {2, 1}, unhex(out));
    EXPECT_EQ(s.two.getNewestState().m_position, Vector3<float>(-1.5f, 2.25f, 8));
    EXPECT_EQ(s.two.getNewestState().m_linearVelocity, Vector3<float>(3, 0, -1));
    EXPECT_EQ(s.one.getNewestState().m_position, Vector3<float>(7, 7, 7));
}

TEST(StateSynchronizer, AResetPlacesOnlyARemoteSceneObjectAnew)
{
    Started s;
    RemoteSceneObject* scene = new RemoteSceneObject();
    scene->setId(3);
    {
        zvtest::LogCapture quiet;
        s.sync.addObject(scene);
        scene->init(0);
    }
    auto reset = [&](uint16_t id) {
        TMessageStream<MessageStateReset> m;
        m.m_sender = 2;
        m.m_tick = 50;
        m.m_objectId = id;
        m.m_objectPosition = Vector3<float>(1, 2, 3);
        m.m_objectRotation = Quaternion<float>(0, 0, 0, 1);
        zvtest::LogCapture log;
        EXPECT_TRUE(s.sync.onMessageReceived(m));
        return log.finish();
    };
    std::string text = reset(3);
    EXPECT_NE(text.find("Loading reset for object 3 from 2 for tick 50\n"), std::string::npos) << text;
    EXPECT_EQ(scene->getPosition(), Vector3<float>(1, 2, 3));
    EXPECT_EQ(scene->getCurrentState().m_position, Vector3<float>(1, 2, 3));
    EXPECT_EQ(scene->getCurrentState().m_tick, 50u);
    // Three ids that place nothing: 0 is local, 1 is remote but no scene object, and 12 is
    // unknown, which passes without an "ignored" message.
    EXPECT_NE(reset(0).find("which is not a remote object"), std::string::npos);
    EXPECT_NE(reset(1).find("which is not a remote scene object"), std::string::npos);
    EXPECT_EQ(reset(12).find("ignored"), std::string::npos);
    EXPECT_EQ(s.local.getCurrentState().m_position, Vector3<float>());
    s.sync.deactivate();
    // The object already stands at (1, 2, 3), the position each reset carries. Unless it is moved
    // away first, a reset applied while inactive would go unnoticed.
    scene->setPosition(Vector3<float>(9, 9, 9));
    EXPECT_EQ(reset(3), "");
    EXPECT_EQ(scene->getPosition(), Vector3<float>(9, 9, 9));

    zvtest::LogCapture quiet;
    // The synchroniser has to let go of the object before the reference held here is released.
    s.sync.resetObjects();
    scene->release();
}

TEST(StateSynchronizer, ResetObjectsForgetsEverything)
{
    Started s;
    s.sync.update();
    zvtest::LogCapture log;
    s.sync.sendReset(7, 3);
    EXPECT_NE(log.finish().find("Tried to send reset for inexistent object 7\n"), std::string::npos);
    zvtest::LogCapture quiet;
    s.sync.resetObjects();
    EXPECT_FALSE(s.sync.isActive());
    EXPECT_EQ(s.sync.getCurrentTick(), 0u);
    EXPECT_EQ(s.sync.getUsedObjectCount(), 0);
    EXPECT_EQ(s.sync.getRemoteCount() + s.sync.getLocalCount(), 0);
    EXPECT_EQ(s.one.getStateCount(), 0);
    EXPECT_EQ(s.sync.getMaxLag(), 0.0f);
}

} // namespace
} // namespace synctest
