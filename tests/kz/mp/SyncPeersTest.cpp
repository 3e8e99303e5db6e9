/*
 * Runs state synchronisers over loopback connections in fake time, from the send interval chosen
 * for each member up to whole bike races with lost datagrams. On the sending side update() saves
 * the states of local objects into a compressed message for the members that are due. The message
 * stream carries it to the other peer's synchroniser, which stores each state in the remote object
 * of the same id. Bandwidths are set before addPlayers(), which works out the intervals from them;
 * start() and activate() follow, and advance() or settle() lets the time pass in which messages
 * arrive.
 */
#include "kz/mp/kzNetworkedSceneObject.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "tests/kz/mp/SyncTestObjects.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/FakeBike.h"
#include "tests/support/NetPeers.h"
#include "tests/support/PythonOracle.h"

#include <cmath>
#include <memory>

namespace syncpeers {
namespace {

using namespace conntest;
using kz::TMessageStream;
using kz::mp::MessageStateUpdate;
using kz::mp::NetworkedSceneObject;
using kz::mp::StateSynchronizer;
using kz::network::MessageDispatcher;
using kz::network::MessagingGroup;
using kz::network::StreamSettings;
using synctest::PathObject;
using synctest::RecordingRemote;
using zvtest::FakeBike;
using zvtest::NetPeers;
using zvtest::RemoteTwin;
using Member = MessagingGroup::Member;
using Vec = kz::Vector3<float>;

constexpr int kSyncStream = StreamSettings::DescStateSynchronizer;
constexpr uint32_t kTickMs = 16;

// Peers joined over loopback connections whose state synchroniser stream is a message stream.
class SyncPeersTest : public ConnectionTest {
public:
    SyncPeersTest()
    {
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        StreamSettings& s = m_streams.at(kSyncStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_parameters.at(StreamSettings::ParameterName) = "statesynchronizer";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);
    }
    ~SyncPeersTest() override { m_peers.reset(); }

    NetPeers& start(const std::vector<int32_t>& indices)
    {
        zvtest::LogCapture quiet;
        m_peers = std::make_unique<NetPeers>(m_loop, *m_factory, indices, std::vector<int>{kSyncStream});
        return *m_peers;
    }
    Connection& link(int from, int to) { return *m_peers->peer(from).m_links[to]; }
    void setBandwidth(int from, int to, uint32_t bytesPerSecond) { link(from, to).getQoSInfo()->m_bandwidth = bytesPerSecond; }
    MessageDispatcher& syncStream(int from, int to)
    {
        auto* stream = dynamic_cast<MessageDispatcher*>(link(from, to).getStream(kSyncStream));
        EXPECT_NE(stream, nullptr);
        return *stream;
    }

    std::unique_ptr<NetPeers> m_peers;
};

// The figures fit adj = (16384 - share) / 8192, not below 0, and interval = 4 + 8 * adj, at most
// 12, where share is the bandwidth divided by the members counted. So 12288 gives 0.50 and 8
// ticks; no bandwidth gives 2.00, which would be 20 ticks but is held at 12.
TEST_F(SyncPeersTest, TheIntervalFollowsTheBandwidthPerCountedMember)
{
    start({0, 1});
    struct Case {
        uint32_t bandwidth;
        int32_t interval;
        const char* adj;
    };
    // One member counted: a group of peer 0's connection to peer 1 alone.
    const Case one[] = {{16384, 4, "0.00"}, {12288, 8, "0.50"}, {8192, 12, "1.00"}, {0, 12, "2.00"}, {1u << 20, 4, "0.00"}};
    for (const Case& c : one) {
        MessagingGroup group;
        Member record;
        record.m_index = 1;
        record.m_state = Member::StateJoined;
        record.m_flags = Member::FlagRemote;
        record.m_connection = &link(0, 1);
        ASSERT_EQ(group.addMember(record), 1);
        group.getSlot(1).m_state = Member::StateJoined;
        setBandwidth(0, 1, c.bandwidth);
        StateSynchronizer sync;
        zvtest::LogCapture log;
        sync.addPlayers(group);
        const std::string text = log.finish();
        EXPECT_EQ(sync.getMember(1).m_interval, c.interval) << c.bandwidth;
        // Starting one whole interval before tick 0 makes the member due on the very first tick.
        EXPECT_EQ(sync.getMember(1).m_lastSentTick, -c.interval) << c.bandwidth;
        EXPECT_NE(text.find("Update frequency initialized to " + std::to_string(c.interval) + "/s, base=4, adj=" + c.adj),
                  std::string::npos)
            << text;
        EXPECT_EQ(sync.getConnectionCount(), 1);
    }
    // Two counted (the remote member and the local one).
    setBandwidth(0, 1, 24576);
    StateSynchronizer sync;
    zvtest::LogCapture quiet;
    sync.addPlayers(m_peers->group(0));
    // 24576 shared by two is 12288 each, hence 8 as in the table. The local member counts towards
    // the share but is not among the used members, so that count is 1.
    EXPECT_EQ(sync.getMember(1).m_interval, 8);
    EXPECT_EQ(sync.getUsedMemberCount(), 1);
    EXPECT_EQ(syncStream(0, 1).getEntry(StateSynchronizer::MessageTypeStateUpdate).m_registered, true);
}

TEST_F(SyncPeersTest, AFullSendWindowThrottlesTheMemberAndAFlushResumesIt)
{
    NetPeers& peers = start({0, 1});
    setBandwidth(0, 1, 1u << 20);
    StateSynchronizer sync;
    PathObject local(0, {}, {});
    zvtest::LogCapture quiet;
    sync.addPlayers(peers.group(0));
    sync.addObject(&local);
    sync.start(0);
    sync.activate();
    ASSERT_EQ(sync.getMember(1).m_interval, 4);
    Connection::QoSEvent full;
    full.m_kind = QoSInfo::EventSendWindowFull;
    std::vector<int32_t> intervals;
    for (int i = 0; i < 4; ++i) {
        // Each full window lengthens the interval by two ticks; the throttle itself is a flag on
        // the group's own member record, not on the synchroniser's.
        sync.onQoSEvent(link(0, 1), full);
        intervals.push_back(sync.getMember(1).m_interval);
    }
    EXPECT_EQ(intervals, (std::vector<int32_t>{6, 8, 10, 12}));
    EXPECT_NE(peers.member(0, 1).m_flags & Member::FlagThrottled, 0u);
    // Nothing goes to a throttled member.
    for (int i = 0; i < 16; ++i)
        sync.update();
    EXPECT_EQ(sync.getMember(1).m_lastSentTick, -4);
    Connection::QoSEvent flushed;
    flushed.m_kind = QoSInfo::EventSendWindowFlushed;
    sync.onQoSEvent(link(0, 1), flushed);
    // The flush lifts the throttle but leaves the longer interval in place.
    EXPECT_EQ(sync.getMember(1).m_interval, 12);
    EXPECT_EQ(peers.member(0, 1).m_flags & Member::FlagThrottled, 0u);
    // Ticks 16 to 19 run here. At 16 the member is overdue, 20 ticks after -4, so an update goes
    // out. The last sent tick moves on by one interval, -4 + 12 = 8, and is not set to 16; the
    // next update is then due on 20, just past this loop.
    for (int i = 0; i < 4; ++i)
        sync.update();
    EXPECT_EQ(sync.getMember(1).m_lastSentTick, 8);
    // Inactive, the events change nothing.
    sync.deactivate();
    sync.onQoSEvent(link(0, 1), full);
    EXPECT_EQ(sync.getMember(1).m_interval, 12);
    EXPECT_EQ(peers.member(0, 1).m_flags & Member::FlagThrottled, 0u);
}

TEST_F(SyncPeersTest, MembersWithDifferentIntervalsGetUpdatesOnDifferentTicks)
{
    NetPeers& peers = start({0, 1, 2});
    // Three counted: 49152 bytes per second or more give 4 ticks, none gives 12.
    setBandwidth(0, 1, 49152);
    setBandwidth(0, 2, 0);
    StateSynchronizer syncs[3];
    PathObject local(0, {0, 1, 0}, {6, 0, 0});
    RecordingRemote atOne(0);
    RecordingRemote atTwo(0);
    zvtest::LogCapture log;
    syncs[0].addObject(&local);
    syncs[1].addObject(&atOne);
    syncs[2].addObject(&atTwo);
    for (int p = 0; p < 3; ++p) {
        syncs[p].addPlayers(peers.group(p));
        syncs[p].start(0);
        syncs[p].activate();
    }
    ASSERT_EQ(syncs[0].getMember(1).m_interval, 4);
    ASSERT_EQ(syncs[0].getMember(2).m_interval, 12);
    // Ticks 0 to 47 give the 4-tick member updates on 0, 4 and so on up to 44, twelve in all, and
    // the 12-tick member on 0, 12, 24 and 36. All three synchronisers step before time moves,
    // which keeps their ticks level.
    for (int tick = 0; tick < 48; ++tick) {
        for (StateSynchronizer& sync : syncs)
            sync.update();
        peers.advance(kTickMs);
    }
    peers.settle(500);
    // An update's payload ends its data: it is not read as further messages.
    const std::string text = log.finish();
    EXPECT_EQ(text.find("not loaded"), std::string::npos) << text;
    EXPECT_EQ(text.find("not handled"), std::string::npos) << text;
    EXPECT_EQ(atOne.m_loads, 12);
    EXPECT_EQ(atTwo.m_loads, 4);
    EXPECT_EQ(atTwo.getLastLoadedTick(), 36u);
    EXPECT_EQ(atOne.getLastLoadedTick(), 44u);
    EXPECT_EQ(atOne.getNewestState().m_position, local.at(44));
}

// Keeps the payload and the target of every update that reaches it.
struct UpdateCapture {
    bool take(TMessageStream<MessageStateUpdate>& m)
    {
        // Tick and ids have been read by now, so the unread rest is the compressed payload. It is
        // copied for the checks made after settle().
        m_payloads.emplace_back(m.getUnread(), m.getUnread() + m.getRemaining());
        m_masks.push_back(m.m_target.m_id);
        m_ids.emplace_back(m.m_ids, m.m_ids + m.m_idCount);
        return true;
    }
    std::vector<std::vector<uint8_t>> m_payloads;
    std::vector<uint32_t> m_masks;
    std::vector<std::vector<uint16_t>> m_ids;
};

TEST_F(SyncPeersTest, AnUpdateCarriesTheSavedStatesAsOneZlibStreamCutAt2048Bytes)
{
    NetPeers& peers = start({0, 1});
    UpdateCapture capture;
    kz::network::MessageHandlerAdapter<MessageStateUpdate, UpdateCapture> handler(&capture, &UpdateCapture::take);
    syncStream(1, 0).registerHandler(StateSynchronizer::MessageTypeStateUpdate, &handler);
    StateSynchronizer sync;
    PathObject first(0, {1, 2, 3}, {6, 0, 0});
    PathObject second(3, {-4, 0, 9}, {0, 0, -3});
    zvtest::LogCapture quiet;
    sync.addPlayers(peers.group(0));
    sync.addObject(&first);
    sync.addObject(&second);
    sync.start(0);
    sync.activate();
    sync.update();
    peers.settle(300);
    ASSERT_EQ(capture.m_payloads.size(), 1u);
    EXPECT_EQ(capture.m_masks[0], 1u << 1);
    EXPECT_EQ(capture.m_ids[0], (std::vector<uint16_t>{0, 3}));
    std::vector<uint8_t> expected = first.saved();
    const std::vector<uint8_t> more = second.saved();
    expected.insert(expected.end(), more.begin(), more.end());
    // Two states of 52 bytes each, in the order of the ids.
    ASSERT_EQ(expected.size(), 104u);
    const std::string program = "import zlib\nprint(zlib.decompress(bytes.fromhex('";
    // The inflated bytes are compared, since the compressed form may differ between zlib builds
    // and levels.
    EXPECT_EQ(zvtest::runPython(program + synctest::hex(capture.m_payloads[0]) + "')).hex())\n"),
              synctest::hex(expected) + "\n");

    // States beyond the scratch block are cut at 2048 bytes.
    first.m_extraBytes = 3000;
    for (int i = 0; i < 4; ++i)
        sync.update();
    peers.settle(300);
    ASSERT_EQ(capture.m_payloads.size(), 2u);
    expected = first.saved();
    const std::vector<uint8_t> rest = second.saved();
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.resize(2048);
    EXPECT_EQ(zvtest::runPython(program + synctest::hex(capture.m_payloads[1]) + "')).hex())\n"),
              synctest::hex(expected) + "\n");
    // The handler is a local of this test, while the stream belongs to the fixture's peers, which
    // live longer, so the stream must forget it here.
    syncStream(1, 0).unregisterHandler(StateSynchronizer::MessageTypeStateUpdate, &handler);
}

// One peer of a race: its bike, the twins of the other peers' bikes (by peer number) and its
// synchroniser.
struct BikePeer {
    // Members are destroyed from the last to the first: the synchroniser goes while the objects it
    // lists still exist, and the scene object goes before the bike whose root it was given.
    FakeBike bike;
    NetworkedSceneObject local;
    std::map<int, std::unique_ptr<RemoteTwin>> twins;
    StateSynchronizer sync;
};

class BikeRace {
public:
    BikeRace(NetPeers& peers) : m_peers(peers)
    {
        zvtest::LogCapture quiet;
        for (int p = 0; p < peers.count(); ++p) {
            auto racer = std::make_unique<BikePeer>();
            // Each peer gets a different vector, (3, 0.5, 1) for peer 0 and (4, 0.5, 0) for peer
            // 1, so a state that lands on the wrong twin shows up as an error.
            racer->bike.startPath(Vec(3.0f + static_cast<float>(p), 0.5f, 1.0f - static_cast<float>(p)));
            racer->local.setRootObject(racer->bike.root);
            racer->local.setId(static_cast<uint32_t>(peers.peer(p).m_index));
            for (int q = 0; q < peers.count(); ++q) {
                if (q == p)
                    continue;
                auto twin = std::make_unique<RemoteTwin>();
                // A twin bears the id its bike has on the owner's side, which is how a received
                // state finds it.
                twin->remote->setId(static_cast<uint32_t>(peers.peer(q).m_index));
                racer->twins[q] = std::move(twin);
            }
            m_racers.push_back(std::move(racer));
        }
        for (int p = 0; p < peers.count(); ++p) {
            BikePeer& racer = *m_racers[p];
            // Counted before addPlayers() adds anything, as race() expects the same numbers after
            // resetObjects().
            m_listeners.push_back(listenerCounts(p));
            racer.sync.addPlayers(peers.group(p));
            racer.sync.addObject(&racer.local);
            for (auto& twin : racer.twins)
                racer.sync.addObject(twin.second->remote);
            racer.sync.start(0);
            racer.sync.activate();
        }
    }
    ~BikeRace()
    {
        zvtest::LogCapture quiet;
        m_racers.clear();
    }

    // Every tick: the bikes move on, every synchroniser steps, the twins show their state and
    // a tick's worth of fake time passes.
    void run(uint32_t ticks)
    {
        zvtest::LogCapture quiet;
        // m_tick starts at 0 like the synchronisers and grows by one per pass as they do. All
        // bikes are placed before the first synchroniser steps, so the state saved for a tick is
        // the bike's place at that tick.
        for (uint32_t i = 0; i < ticks; ++i, ++m_tick) {
            for (auto& racer : m_racers)
                racer->bike.placeAt(m_tick);
            for (auto& racer : m_racers) {
                racer->sync.update();
                for (auto& twin : racer->twins)
                    twin.second->remote->applyState();
            }
            // Has to run before m_tick grows, because measure() takes the bodies to be where
            // placeAt() put them for m_tick.
            measure();
            m_peers.advance(kTickMs);
        }
    }
    // Every twin shows its bike where the bike was at the twin's displayed tick, within the
    // quantiser's step and one tick of motion, plus the motion of the ticks it had to show
    // beyond the newest state received and the period it takes to catch up (the extrapolation
    // bound); strict: without that allowance. The display is never far behind.
    void expectTwinsFollow(bool strict)
    {
        const float sqrt3 = std::sqrt(3.0f);
        for (int p = 0; p < m_peers.count(); ++p) {
            for (auto& entry : m_racers[p]->twins) {
                const FakeBike& bike = m_racers[entry.first]->bike;
                const Follow& follow = m_follow[{p, entry.first}];
                // The speed is per second, at 60 ticks a second: 3 units a second make 0.05 a
                // tick. With 5 ticks of lateness the loose bound grants 1 + 5 +
                // kInterpolationPeriod such ticks, the strict one just 1.
                const float oneTick = bike.velocity().getLength() / 60.0f;
                // Channel 0's step serves for all three axes; sqrt3 times it is the diagonal of a
                // cube of that size.
                const float step = entry.second->remote->getQuantizers().m_position.getChannel(0).m_step;
                const float late = strict ? 0.0f : static_cast<float>(follow.m_mostLate + kz::mp::NetworkObject::kInterpolationPeriod);
                const float bound = 2 * sqrt3 * step + oneTick * (1.0f + late);
                EXPECT_LE(strict ? follow.m_error : follow.m_mostError, bound) << p << " shows " << entry.first;
                // Adding on the left avoids m_tick - 30, which would wrap for small ticks. After
                // 240 ticks the twin has to show 211 or later.
                EXPECT_GT(follow.m_shown + 30, m_tick) << p << " shows " << entry.first;
            }
        }
    }
    void heal(zvtest::DatagramShim& shim)
    {
        for (int p = 0; p < m_peers.count(); ++p)
            for (auto& link : m_peers.peer(p).m_links)
                shim.setFaults(link.second->getLocalAddress().getPort(), zvtest::DatagramShim::Faults{});
        // Errors from the lossy stretch must not count any more. This also zeroes m_shown, so
        // run() has to come before the next expectTwinsFollow().
        for (auto& follow : m_follow)
            follow.second = Follow{};
    }
    std::vector<int> listenerCounts(int p)
    {
        std::vector<int> counts;
        for (auto& link : m_peers.peer(p).m_links)
            counts.push_back(link.second->getControlListenerCount());
        return counts;
    }

    // How a twin followed its bike: now and at its worst.
    struct Follow {
        float m_error = 0.0f;
        float m_mostError = 0.0f;
        int32_t m_mostLate = 0;
        uint32_t m_shown = 0;
    };
    void measure()
    {
        for (int p = 0; p < m_peers.count(); ++p) {
            for (auto& entry : m_racers[p]->twins) {
                const FakeBike& bike = m_racers[entry.first]->bike;
                RemoteTwin& twin = *entry.second;
                const auto& shown = twin.remote->getCurrentState();
                // Compared with the bike's path at the tick the twin shows, not at m_tick, so
                // plain delay does not count as an error.
                float error = (shown.m_position - bike.rootAt(shown.m_tick)).getLength();
                const kz::BulletObject* bodies[] = {bike.bikeBody, bike.torso, bike.head};
                for (int i = 0; i < 3; ++i) {
                    // Members 0, 1 and 2 of the twin have to match the order of bodies, and each
                    // has to be a RemoteDummyObject, as the cast is unchecked.
                    const auto* dummy = static_cast<kz::mp::RemoteDummyObject*>(twin.remote->getMember(i));
                    // The bodies stand where they are at m_tick, so the path's motion since the
                    // shown tick is taken off again. A body at x = 5 now, with offsets of 2 now
                    // and 1.5 then, is expected at 4.5.
                    const Vec expected = bodies[i]->getPosition() - bike.offsetAt(m_tick) + bike.offsetAt(shown.m_tick);
                    error = std::max(error, (dummy->getTransformedPosition() - expected).getLength());
                }
                Follow& follow = m_follow[{p, entry.first}];
                follow.m_error = error;
                follow.m_mostError = std::max(follow.m_mostError, error);
                // Positive when the twin shows ticks beyond the newest state it received: 110
                // shown with 106 loaded is 4. With 104 shown the unsigned difference wraps and
                // becomes -2 once signed, which max() leaves out.
                follow.m_mostLate = std::max(follow.m_mostLate, static_cast<int32_t>(shown.m_tick - twin.remote->getLastLoadedTick()));
                follow.m_shown = shown.m_tick;
            }
        }
    }

    NetPeers& m_peers;
    std::map<std::pair<int, int>, Follow> m_follow;
    std::vector<std::unique_ptr<BikePeer>> m_racers;
    std::vector<std::vector<int>> m_listeners;
    uint32_t m_tick = 0;
};

void race(SyncPeersTest& test, NetPeers& peers)
{
    physicstest::PhysicsServices physics;
    zvtest::DatagramShim::Faults faults;
    faults.dropPerMille = 50;
    zvtest::DatagramShim& shim = peers.shim(75, faults);
    BikeRace race(peers);
    race.run(240);
    // Without a single loss the check below would say nothing about a lossy network.
    EXPECT_GT(shim.count("drop"), 0);
    race.expectTwinsFollow(false);
    // Once nothing is lost, every twin is back within the quantiser's step.
    race.heal(shim);
    // Sixty ticks are 960 ms of fake time, in which fresh states arrive and the twins catch up;
    // after that the allowance for extrapolation is gone.
    race.run(60);
    race.expectTwinsFollow(true);

    // A reset places peer 0's bike anew on every other peer.
    BikePeer& first = *race.m_racers[0];
    {
        zvtest::LogCapture quiet;
        // Tick 1000 is far past the 300 ticks run so far. Neither run() nor applyState() is called
        // again, so the twins must be placed by the arriving message itself.
        first.sync.sendReset(first.local.getId(), 1000);
        peers.settle(1000);
    }
    const Vec placed = first.local.getCurrentState().m_position;
    for (int p = 1; p < peers.count(); ++p) {
        RemoteTwin& twin = *race.m_racers[p]->twins[0];
        EXPECT_EQ(twin.remote->getCurrentState().m_tick, 1000u) << p;
        EXPECT_EQ(twin.remote->getCurrentState().m_position, placed) << p;
        EXPECT_EQ(twin.remote->getPosition(), placed) << p;
    }

    // The end of the race takes everything off the connections.
    zvtest::LogCapture quiet;
    for (int p = 0; p < peers.count(); ++p) {
        BikePeer& racer = *race.m_racers[p];
        racer.sync.resetObjects();
        EXPECT_EQ(racer.sync.getConnectionCount(), 0);
        EXPECT_EQ(racer.sync.getUsedObjectCount(), 0);
        EXPECT_EQ(racer.sync.getUsedMemberCount(), 0);
        EXPECT_FALSE(racer.sync.isActive());
        // The counts follow the order of m_links, so each connection is compared with its own
        // earlier number.
        EXPECT_EQ(race.listenerCounts(p), race.m_listeners[p]);
        for (auto& link : peers.peer(p).m_links) {
            const auto* stream = dynamic_cast<MessageDispatcher*>(link.second->getStream(kSyncStream));
            ASSERT_NE(stream, nullptr);
            EXPECT_FALSE(stream->getEntry(StateSynchronizer::MessageTypeStateUpdate).m_registered);
            EXPECT_FALSE(stream->getEntry(StateSynchronizer::MessageTypeStateReset).m_registered);
        }
    }
    (void)test;
}

TEST_F(SyncPeersTest, TwoPeersRaceOverALossyNetwork)
{
    race(*this, start({0, 1}));
}

TEST_F(SyncPeersTest, FourPeersRaceOverALossyNetwork)
{
    // Twelve twins now, three on each peer. The bandwidth is shared by four counted members, so
    // the shortest interval takes 4 * 16384 = 65536 bytes per second.
    race(*this, start({0, 1, 2, 3}));
}

} // namespace
} // namespace syncpeers
