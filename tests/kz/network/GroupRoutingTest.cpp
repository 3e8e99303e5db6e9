/*
 * Messages between peers that share a group are sent in various route modes, and the tests check
 * which connections carried them and which peers handled them. A test starts the peers, changes
 * routing switches, member states or route masks, sends a note through one peer's group and pumps
 * the network with `exchange` until the expected number of arrivals is in. Two records are then
 * compared: `writes()` shows the traffic on each link, `m_delivered` what reached a peer's
 * handler. They differ where a host passes a message on without keeping it, or where a client
 * turns one away. Peers are numbered by their place in the list given to `start`, senders and
 * masks by member index.
 */
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessagingGroup.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/NetPeers.h"

namespace routingtest {
namespace {

using namespace conntest;
using kz::Message;
using kz::network::StreamSettings;
using zvtest::NetPeers;
using zvtest::PeerNote;
using Target = Message::Target;
using Member = kz::network::MessagingGroup::Member;

constexpr int kSessionStream = StreamSettings::DescGameSession;
constexpr int kSyncStream = StreamSettings::DescStateSynchronizer;

void configure(StreamSettings& s, const char* name)
{
    s.m_parameters.at(StreamSettings::ParameterType) = "1";
    s.m_parameters.at(StreamSettings::ParameterName) = name;
    s.m_flags = 1u << StreamSettings::FlagAutoCreate;
    s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);
}

// The whole target is assigned before its id is set, so the id survives. For sub-group and member
// targets the id is a mask of member slots: 0b0110 names slots 1 and 2, 0x20 names slot 5.
PeerNote note(uint8_t mode, uint32_t target, uint32_t id = 0, uint32_t value = 0)
{
    PeerNote n;
    n.m_flags = mode;
    n.m_target = Target(target);
    n.m_target.m_id = id;
    n.m_value = value;
    return n;
}

// Peers joined over loopback connections, each with two message streams.
class RoutingTest : public ConnectionTest {
public:
    // The stream settings have to be complete before `start` builds the peers.
    RoutingTest()
    {
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        configure(m_streams.at(kSessionStream), "session");
        configure(m_streams.at(kSyncStream), "sync");
    }
    // Takes the peers down while the loop and the factory they were built on still exist.
    ~RoutingTest() override { m_peers.reset(); }

    // Each entry is the member index of the peer at that position. With {1, 0, 2, 3}, peer 0 is
    // member 1 and peer 1 is member 0. A second call replaces the earlier peers.
    NetPeers& start(const std::vector<int32_t>& indices)
    {
        m_peers = std::make_unique<NetPeers>(m_loop, *m_factory, indices, std::vector<int>{kSessionStream, kSyncStream});
        return *m_peers;
    }
    // Writes the message as it is on the connection from one peer to another.
    void writeRaw(int from, int to, PeerNote& n)
    {
        // Goes past `send`, which would set flags and sender, so a test can put a note on the wire
        // with whatever header it likes.
        m_peers->group(from).writeStream(m_peers->peer(from).m_links[to]->getStream(kSessionStream), n);
    }
    // Each peer's arrivals from each other peer, "from>to" pairs with counts, in peer order.
    std::string writes()
    {
        // The outer loop runs over receivers, which is why "1>0:1" comes before "0>2:1". Pairs
        // without arrivals are left out, so comparing the whole text also proves that no other
        // link carried anything.
        std::string text;
        for (int to = 0; to < m_peers->count(); ++to)
            for (int from = 0; from < m_peers->count(); ++from)
                if (const int n = m_peers->peer(to).arrivals(from))
                    text += (text.empty() ? "" : " ") + std::to_string(from) + ">" + std::to_string(to) + ":" +
                            std::to_string(n);
        return text;
    }

    std::unique_ptr<NetPeers> m_peers;
};

TEST_F(RoutingTest, WithRoutingOnAClientWritesOnceToTheHostWhichRelaysAndTheHostWritesDirect)
{
    NetPeers& peers = start({0, 1, 2});
    // Turned on at the sending client alone; the host relays without its own switch being set.
    peers.group(1).setRoutingEnabled(true);
    PeerNote fromClient = note(Message::RouteDefault, Target::TypeGroup, 0, 77);
    zvtest::LogCapture log;
    peers.group(1).send(fromClient);
    // `send` writes into the caller's note: the default mode gains the routable flag, and the
    // sender becomes the client's member index.
    EXPECT_EQ(fromClient.m_flags, Message::FlagRoutable);
    EXPECT_EQ(fromClient.m_sender, 1);
    // Two arrivals are expected: the client's copy at the host and the relayed copy at peer 2.
    ASSERT_TRUE(peers.exchange(2));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Sending message 'DescGameSession:PeerNote' to target 'TypeGroup'\n"), std::string::npos);
    // The two log lines belong to the two hops. The relayed copy is a byte shorter, and it reaches
    // peer 2 without a target.
    EXPECT_NE(text.find("Received message 'DescGameSession:PeerNote' of 9 bytes from user 1 (direct|routable)\n"),
              std::string::npos);
    EXPECT_NE(text.find("Received message 'DescGameSession:PeerNote' of 8 bytes from user 1 (routed:1->0)\n"),
              std::string::npos);
    // There is no "1>2", although both clients are in the group: the client left that copy to the
    // host.
    EXPECT_EQ(writes(), "1>0:1 0>2:1");
    ASSERT_EQ(peers.peer(0).m_delivered.size(), 1u);
    const NetPeers::Delivery& atHost = peers.peer(0).m_delivered[0];
    EXPECT_EQ(atHost.m_sender, 1);
    // The host marks the message as relayed before its own handler sees it.
    EXPECT_EQ(atHost.m_flags, Message::FlagRouted);
    EXPECT_EQ(atHost.m_target, Target(Target::TypeGroup));
    ASSERT_EQ(peers.peer(2).m_delivered.size(), 1u);
    const NetPeers::Delivery& relayed = peers.peer(2).m_delivered[0];
    // The link it came over and the sender it names differ: the host passed it on, client 1 stays
    // the sender.
    EXPECT_EQ(relayed.m_from, 0);
    EXPECT_EQ(relayed.m_sender, 1);
    EXPECT_EQ(relayed.m_flags, Message::FlagRouted);
    EXPECT_EQ(relayed.m_target, Target(Target::TypeNone));
    EXPECT_EQ(relayed.m_value, 77u);

    // Empties the records of the first half, so the counts below belong to the host's message
    // alone.
    peers.clear();
    peers.group(0).setRoutingEnabled(true);
    PeerNote fromHost = note(Message::RouteDefault, Target::TypeGroup, 0, 78);
    peers.group(0).send(fromHost);
    ASSERT_TRUE(peers.exchange(2));
    // The same mode with routing on at the host gives one write per client and no relay, so the
    // flags checked below stay 0.
    EXPECT_EQ(writes(), "0>1:1 0>2:1");
    for (int p : {1, 2}) {
        ASSERT_EQ(peers.peer(p).m_delivered.size(), 1u);
        EXPECT_EQ(peers.peer(p).m_delivered[0].m_flags, 0);
        EXPECT_EQ(peers.peer(p).m_delivered[0].m_sender, 0);
        EXPECT_EQ(peers.peer(p).m_delivered[0].m_target, Target(Target::TypeNone));
    }
}

TEST_F(RoutingTest, RoutedAndDirectMessagesArriveOnceAndInOrderThroughALossyNetwork)
{
    NetPeers& peers = start({0, 1, 2});
    peers.group(1).setRoutingEnabled(true);
    zvtest::DatagramShim::Faults faults;
    // Per mille: 100 loses about one datagram in ten, 30 doubles about three in a hundred.
    faults.dropPerMille = 100;
    faults.duplicatePerMille = 30;
    faults.reorderWindow = 2;
    zvtest::DatagramShim& shim = peers.shim(55, faults);
    // Gives 4 * 40 = 160 arrivals to wait for: 40 routed notes at the host, the same 40 relayed to
    // peer 2, and the host's 40 at each of two clients.
    constexpr uint32_t kEach = 40;
    for (uint32_t i = 0; i < kEach; ++i) {
        PeerNote routed = note(Message::RouteDefault, Target::TypeGroup, 0, i);
        peers.group(1).send(routed);
        // Starting at 1000 keeps the host's values apart from the client's 0 to 39.
        PeerNote direct = note(Message::RouteDirect, Target::TypeGroup, 0, 1000 + i);
        peers.group(0).send(direct);
    }
    // Each client's message once at the host and once, relayed, at the other client; the host's
    // at both clients.
    ASSERT_TRUE(peers.exchange(4 * kEach, 300, 120000));
    // Without a single drop the run would prove nothing about recovery from loss.
    EXPECT_GT(shim.count("drop"), 0);
    // The 80 at peer 2 are 40 relayed notes and 40 of the host's own, all on the link from the
    // host.
    EXPECT_EQ(writes(), "1>0:40 0>1:40 0>2:80");
    // Filters by the sender named in the message, not by the link, because at peer 2 both series
    // come over the host's connection. Order is therefore checked within each series, not between
    // them.
    auto values = [&](int p, int sender) {
        std::vector<uint32_t> seen;
        for (const NetPeers::Delivery& d : peers.peer(p).m_delivered)
            if (d.m_sender == sender)
                seen.push_back(d.m_value);
        return seen;
    };
    // Comparing complete lists catches a lost, a doubled and a misplaced value alike.
    std::vector<uint32_t> fromClient(kEach);
    std::vector<uint32_t> fromHost(kEach);
    for (uint32_t i = 0; i < kEach; ++i) {
        fromClient[i] = i;
        fromHost[i] = 1000 + i;
    }
    EXPECT_EQ(values(0, 1), fromClient);
    EXPECT_EQ(values(2, 1), fromClient);
    EXPECT_EQ(values(1, 0), fromHost);
    EXPECT_EQ(values(2, 0), fromHost);
}

TEST_F(RoutingTest, TheWorkedModesRelayToTheClientTheSenderCannotReach)
{
    // Client A (peer 1) cannot reach client B (peer 2); the host knows it from A's route mask.
    NetPeers& peers = start({0, 1, 2});
    // In peer 1's own table member 2 is added but not joined, so peer 1 has no direct way to it.
    peers.member(1, 2).m_state = Member::StateAdded;
    // Bit 2 stands for member 2, so the mask is 4. It is set in the host's record of peer 1, where
    // the host looks when it decides whom to relay to.
    peers.member(0, 1).m_routeMask = 1u << 2;
    // `sent` is the flag byte after `send`; `atHost` and `atB` are the flags the handlers see.
    // `atHost` counts for nothing when `hostDelivered` is 0.
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t target;
        uint8_t sent;
        size_t hostDelivered;
        uint8_t atHost;
        uint8_t atB;
    };
    // Sending through the host adds the routable flag, direct with relay does not, yet both end in
    // the same two writes. Aiming at the peers instead of the group leaves the host out: it relays
    // the note, but its handler sees nothing.
    const Case cases[] = {
        {"through the host", Message::RouteThroughHost, Target::TypeGroup,
         Message::RouteThroughHost | Message::FlagRoutable, 1,
         Message::RouteThroughHost | Message::FlagRouted, Message::RouteThroughHost | Message::FlagRouted},
        {"direct with relay to the group", Message::RouteDirectWithRelay, Target::TypeGroup,
         Message::RouteDirectWithRelay, 1,
         Message::RouteDirectWithRelay | Message::FlagRouted, Message::RouteDirectWithRelay | Message::FlagRouted},
        {"direct with relay to the peers", Message::RouteDirectWithRelay, Target::TypePeers,
         Message::RouteDirectWithRelay, 0, 0,
         Message::RouteDirectWithRelay | Message::FlagRouted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        PeerNote n = note(c.mode, c.target, 0, 5);
        peers.group(1).send(n);
        EXPECT_EQ(n.m_flags, c.sent);
        ASSERT_TRUE(peers.exchange(2));
        EXPECT_EQ(writes(), "1>0:1 0>2:1");
        ASSERT_EQ(peers.peer(0).m_delivered.size(), c.hostDelivered);
        if (c.hostDelivered > 0) {
            EXPECT_EQ(peers.peer(0).m_delivered[0].m_flags, c.atHost);
        }
        ASSERT_EQ(peers.peer(2).m_delivered.size(), 1u);
        EXPECT_EQ(peers.peer(2).m_delivered[0].m_flags, c.atB);
        EXPECT_EQ(peers.peer(2).m_delivered[0].m_sender, 1);
        // The target survives the relay in these modes, unlike the default mode in the first test,
        // where it arrives as TypeNone.
        EXPECT_EQ(peers.peer(2).m_delivered[0].m_target, Target(c.target));
    }
}

TEST_F(RoutingTest, SubGroupsAndSingleMembersGetTheirCopiesOnly)
{
    // Member 1 is the host; the sender is member 0 (peer 1), which cannot reach member 2 (peer 2).
    NetPeers& peers = start({1, 0, 2, 3});
    peers.member(1, 2).m_state = Member::StateAdded;
    // Bit 2 is again member 2, which here is also peer 2; only members 0 and 1 have swapped places
    // with their peer numbers.
    peers.member(0, 1).m_routeMask = 1u << 2;

    // The host is among the recipients: it relays by itself, no separate copy is written.
    PeerNote both = note(Message::RouteDirectWithRelay, Target::TypeSubGroup, 0b0110);
    peers.group(1).send(both);
    ASSERT_TRUE(peers.exchange(2));
    // Mask 0b0110 names members 1 and 2, which are peers 0 and 2. Member 3 is not named, and no
    // write goes to peer 3.
    EXPECT_EQ(writes(), "1>0:1 0>2:1");
    ASSERT_EQ(peers.peer(0).m_delivered.size(), 1u);
    ASSERT_EQ(peers.peer(2).m_delivered.size(), 1u);
    // The sender is member index 0, although the note came from peer 1.
    EXPECT_EQ(peers.peer(2).m_delivered[0].m_sender, 0);
    EXPECT_EQ(peers.peer(2).m_delivered[0].m_flags, Message::RouteDirectWithRelay | Message::FlagRouted);

    // Without the host: one copy to the host, which relays it and keeps nothing.
    peers.clear();
    PeerNote one = note(Message::RouteDirectWithRelay, Target::TypeSubGroup, 0b0100);
    peers.group(1).send(one);
    ASSERT_TRUE(peers.exchange(2));
    EXPECT_EQ(writes(), "1>0:1 0>2:1");
    // The traffic matches the first half; what differs is that mask 0b0100 lacks the host's bit,
    // so its handler stays idle.
    EXPECT_TRUE(peers.peer(0).m_delivered.empty());
    ASSERT_EQ(peers.peer(2).m_delivered.size(), 1u);
}

// A member target goes to its one slot, directly from the host, through it from a client.
TEST_F(RoutingTest, AMemberTargetReachesItsSlotOnly)
{
    // The last peer has number 3 but member index 5. Its mask is therefore 1 << 5 = 0x20, while
    // `writes()` calls it 3.
    NetPeers& peers = start({0, 1, 2, 5});
    PeerNote direct = note(Message::RouteDirect, Target::TypeMember, 0x20, 1);
    peers.group(0).send(direct);
    ASSERT_TRUE(peers.exchange(1));
    EXPECT_EQ(writes(), "0>3:1");
    EXPECT_EQ(peers.peer(3).m_delivered.size(), 1u);

    peers.clear();
    peers.group(1).setRoutingEnabled(true);
    PeerNote routed = note(Message::RouteDefault, Target::TypeMember, 0x20, 2);
    peers.group(1).send(routed);
    ASSERT_TRUE(peers.exchange(2));
    EXPECT_EQ(writes(), "1>0:1 0>3:1");
    // The host's slot is not in the mask, so it forwards the note without handling it.
    EXPECT_TRUE(peers.peer(0).m_delivered.empty());
    ASSERT_EQ(peers.peer(3).m_delivered.size(), 1u);
    EXPECT_EQ(peers.peer(3).m_delivered[0].m_sender, 1);
}

TEST_F(RoutingTest, AHostTargetOnAClientIsNotDelivered)
{
    NetPeers& peers = start({0, 1, 2});
    PeerNote n = note(Message::RouteThroughHost, Target::TypeHost);
    // Names the host, whose connection it travels on, so the target is the one thing out of place.
    n.m_sender = 0;
    zvtest::LogCapture log;
    writeRaw(0, 1, n);
    ASSERT_TRUE(peers.exchange(1));
    const std::string text = log.finish();
    // The note did cross the link. It is turned away after arrival, which is why the arrival count
    // and the delivery list disagree.
    EXPECT_EQ(writes(), "0>1:1");
    EXPECT_TRUE(peers.peer(1).m_delivered.empty());
    EXPECT_NE(text.find("Client received a message from 0 that is not addressed to it (TypeHost:0)\n"),
              std::string::npos);
    EXPECT_NE(text.find("Message to 'TypeHost:0' was not targeted to us (1)\n"), std::string::npos);
}

TEST_F(RoutingTest, SendersAreTheMembersOfTheConnectionTheyCameOn)
{
    NetPeers& peers = start({0, 1, 2});
    struct Case {
        const char* name;
        int from;
        int to;
        uint8_t sender;
        uint8_t flags;
        uint8_t seenSender;
        uint8_t seenFlags;
    };
    // What a client sends is credited to that client, whatever sender it names, and a routed mark
    // from it is dropped, at the host and at another client alike. From the host both are kept,
    // since it may speak for others: sender 1 with the routed flag reaches peer 2 unchanged.
    const Case cases[] = {
        {"a client names another sender", 1, 0, 2, 0, 1, 0},
        {"a client marks its message routed", 1, 0, 2, Message::FlagRouted, 1, 0},
        {"a client relays to another client", 1, 2, 0, Message::FlagRouted, 1, 0},
        {"sender 200 at the host", 1, 0, 200, 0, 1, 0},
        {"the host relays for a client", 0, 2, 1, Message::FlagRouted, 1, Message::FlagRouted},
        {"the host speaks for itself", 0, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        PeerNote n = note(Message::RouteDirect, Target::TypeNone);
        n.m_sender = c.sender;
        n.m_flags = static_cast<uint8_t>(n.m_flags | c.flags);
        writeRaw(c.from, c.to, n);
        ASSERT_TRUE(peers.exchange(1));
        ASSERT_EQ(peers.peer(c.to).m_delivered.size(), 1u);
        EXPECT_EQ(peers.peer(c.to).m_delivered[0].m_sender, c.seenSender);
        EXPECT_EQ(peers.peer(c.to).m_delivered[0].m_flags, Message::RouteDirect | c.seenFlags);
    }

    // A sender that names no slot relays nothing; a member's message is relayed.
    for (uint8_t sender : {uint8_t{200}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(sender));
        peers.clear();
        PeerNote n = note(Message::RouteDefault, Target::TypeGroup);
        // Replaces the mode so that the note looks like one a client has asked the host to route.
        n.m_flags = Message::FlagRoutable;
        n.m_sender = sender;
        // Set by hand, as the note is passed straight to the host's group and has not come in on a
        // stream.
        n.m_sendOption = kSessionStream;
        // The call answers true for both senders, so the traffic has to tell them apart. Sender 1
        // gives "0>2:1", with no copy back to peer 1; slot 200 does not exist and gives none.
        EXPECT_TRUE(peers.group(0).routeMessage(n, nullptr));
        peers.exchange(sender == 1 ? 1 : 0);
        EXPECT_EQ(writes(), sender == 1 ? "0>2:1" : "");
    }
}

} // namespace
} // namespace routingtest
