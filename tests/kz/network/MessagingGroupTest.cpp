/*
 * Drives a MessagingGroup through adding, removing, finding, migrating, ranking, sending and
 * resetting members, and checks the slots, bit masks and log text that result. Members are records
 * built by hand, and the fixture supplies one connected connection over a stub socket that several
 * of them can share. Log text is captured around the calls and compared after finish(). Time is
 * moved through the loop's clock, and socket operations are looked at after the loop has been
 * drained, so the order of these calls matters.
 */
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzStream.h"
#include "kz/network/kzStreamManager.h"
#include "tests/kz/network/ConnectionFixture.h"

namespace grouptest {
namespace {

using namespace conntest;
using kz::Message;
using kz::network::MessagingGroup;
using kz::network::OnlineStatus;
using kz::network::StreamSettings;
using Member = MessagingGroup::Member;

class Named : public MessagingGroup::User {
public:
    Named(const char* name, uint32_t local) : m_name(name), m_local(local) {}
    const char* getName() const override { return m_name; }
    uint32_t getLocalIndex() const override { return m_local; }
    const char* m_name;
    uint32_t m_local;
};

// Sets five fields and leaves the rest as Member's constructor made them. Index and state together
// decide how addMember treats the record: on a host, a free or removed one gets the next slot,
// while a joined one keeps its index.
Member record(int32_t index, int32_t state, uint32_t flags, const MessagingGroup::User* user,
              Connection* connection = nullptr)
{
    Member m;
    m.m_index = index;
    m.m_state = state;
    m.m_flags = flags;
    m.m_user = user;
    m.m_connection = connection;
    return m;
}

class Removals : public MessagingGroup::EventListener {
public:
    void onMemberRemoved(MessagingGroup&, Member& member) override { m_removed.push_back(member.m_index); }
    std::vector<int32_t> m_removed;
};

// A group whose remote members share one connection over a stub socket.
class GroupTest : public StubConnectionTest {
public:
    // The connection is initialised and then told it is connected before a test body runs. A
    // joined member holding it therefore counts as reachable, which the routing table and the host
    // rank depend on.
    GroupTest()
    {
        EXPECT_TRUE(conn().init());
        event(Connection::EventConnected);
    }
    // The query belongs to the class and not to one group, so a test that sets it would otherwise
    // change the ranks in later tests.
    ~GroupTest() override { MessagingGroup::setOnlineStatusQuery(nullptr); }

    Named m_alice{"alice", 0};
    Named m_bob{"bob", 1};
    Named m_carol{"carol", 0};
    Named m_dave{"dave", 0};
};

TEST_F(GroupTest, MembersAreAddedBySlotAndKeepWhatIsThere)
{
    MessagingGroup client;
    {
        // Index -1 is printed as unsigned, hence 4294967295. A client gives out no slots itself,
        // so a record without one is refused with -1.
        zvtest::LogCapture log;
        EXPECT_EQ(client.addMember(record(-1, Member::StateFree, 0, &m_alice)), -1);
        EXPECT_NE(log.finish().find("Trying to add an unregistered user 4294967295 on a client machine -- aborting\n"),
                  std::string::npos);
    }
    // A registered record keeps its index, on a client as on the host.
    EXPECT_EQ(client.addMember(record(6, Member::StateJoined, Member::FlagRemote, &m_bob, &conn())), 6);
    // The count runs to one past the occupied slot: a single record in slot 6 gives 7, empty slots
    // included.
    EXPECT_EQ(client.getMemberCount(), 7u);
    EXPECT_EQ(conn().getUserId(), 6u);
    EXPECT_EQ(client.getSlot(6).m_remoteAddress, conn().getRemoteAddress());

    MessagingGroup host;
    host.setHost(true);
    host.setHostConnection(&conn());
    m_loop.clock().advance(1234);
    const uint32_t now = zvtest::NetLoopback::now();
    zvtest::LogCapture log;
    // The records ask for 9, 3 and none, but free and removed states count as unregistered, so the
    // host ignores those indices and hands out 0, 1 and 2 in turn.
    EXPECT_EQ(host.addMember(record(9, Member::StateFree, Member::FlagHost, &m_alice)), 0);
    EXPECT_EQ(host.addMember(record(3, Member::StateRemoved, Member::FlagRemote, &m_bob)), 1);
    EXPECT_EQ(host.addMember(record(-1, Member::StateFree, Member::FlagRemote, &m_carol)), 2);
    const std::string text = log.finish();
    // The host member takes the host connection; the first local member gives the local index.
    const Member& self = host.getSlot(0);
    EXPECT_EQ(self.m_connection, &conn());
    EXPECT_EQ(host.getHostIndex(), 0);
    EXPECT_EQ(host.getLocalIndex(), 0);
    EXPECT_EQ(self.m_state, Member::StateAdded);
    EXPECT_EQ(self.m_joinTime, now);
    // Each is ordered after those before it and starts with the remote mask of its moment.
    EXPECT_EQ(host.getSlot(1).m_order, 1u);
    EXPECT_EQ(host.getSlot(2).m_order, 2u);
    // Member 1 came when no remote member was there and gets 0. Member 2 finds member 1 and gets 1
    // << 1 = 0x2. With both in, the group's mask is 0x2 | 0x4 = 0x6; the local host has no bit.
    EXPECT_EQ(host.getSlot(1).m_routeMask, 0u);
    EXPECT_EQ(host.getSlot(2).m_routeMask, 0x2u);
    EXPECT_EQ(host.getRemoteMask(), 0x6u);
    EXPECT_EQ(host.getMemberCount(), 3u);
    EXPECT_NE(text.find("Adding member [alice:0:local:host:disc] -- total 1 members\n"), std::string::npos);
    EXPECT_NE(text.find("Adding member [carol:2:remote:client:disc] -- total 3 members\n"), std::string::npos);

    // A slot in use stays as it is.
    zvtest::LogCapture overwrite;
    // The index comes back even though dave was not stored, so a caller has to look at the slot to
    // learn who is in it.
    EXPECT_EQ(host.addMember(record(1, Member::StateJoined, Member::FlagRemote, &m_dave)), 1);
    EXPECT_NE(overwrite.finish().find("Trying to overwrite an existing member 1 -- retaining old member\n"),
              std::string::npos);
    EXPECT_EQ(host.getSlot(1).m_user, &m_bob);
    EXPECT_EQ(host.addMember(record(16, Member::StateJoined, Member::FlagRemote, &m_dave)), -1);
}

TEST_F(GroupTest, RemovalRenumbersTheOrdersAndReleasesTheSlot)
{
    MessagingGroup host;
    Removals removals;
    host.setListener(&removals);
    host.setHost(true);
    host.addMember(record(0, Member::StateJoined, Member::FlagHost, &m_alice));
    host.addMember(record(1, Member::StateJoined, Member::FlagRemote, &m_bob, &conn()));
    host.addMember(record(2, Member::StateJoined, Member::FlagRemote, &m_carol));
    host.addMember(record(3, Member::StateJoined, Member::FlagRemote, &m_dave));
    zvtest::LogCapture log;
    host.removeMember(1);
    const std::string text = log.finish();
    EXPECT_EQ(removals.m_removed, std::vector<int32_t>{1});
    EXPECT_EQ(host.getSlot(1).m_state, Member::StateRemoved);
    EXPECT_EQ(host.getRemoteMask(), 0xCu);
    // The release of bob's connection is looked for in the stub's operations after the loop has
    // run what is pending.
    m_loop.drain();
    EXPECT_NE(m_stub.operations().find("reset"), std::string::npos);
    EXPECT_EQ(host.getRemoteList().getCount(), 2);
    // The orders were 0, 1, 2, 3. Those behind the removed member move down by one, so 2 becomes 1
    // and 3 becomes 2, and the removed member goes to the end with 3. The run stays without gaps.
    const uint32_t orders[] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.getSlot(i).m_order, orders[i]) << i;
    EXPECT_NE(text.find("Setting order 2 for registered member 3\nSetting order 3 for removed member 1\n"),
              std::string::npos)
        << text;

    // The host's removal forgets the host; a slot already removed is not removed again.
    host.setHostConnection(&conn());
    host.removeMember(0);
    EXPECT_EQ(host.getHostIndex(), -1);
    EXPECT_EQ(host.getHostConnection(), nullptr);
    zvtest::LogCapture again;
    host.removeMember(1);
    EXPECT_NE(again.finish().find("No member 1 to remove"), std::string::npos);
    EXPECT_EQ(removals.m_removed, (std::vector<int32_t>{1, 0}));

    // A freed slot is not reused for a new record: removed slots wait for their member.
    EXPECT_EQ(host.addMember(record(-1, Member::StateFree, Member::FlagRemote, &m_bob)), 4);
}

TEST_F(GroupTest, LookupsRoutingTableAndDescriptions)
{
    MessagingGroup group;
    group.setHost(true);
    group.addMember(record(0, Member::StateJoined, 0, &m_alice));
    group.addMember(record(2, Member::StateJoined, Member::FlagRemote, &m_bob, &conn()));
    group.addMember(record(3, Member::StateJoined, Member::FlagRemote | Member::FlagHost, &m_carol));
    group.addMember(record(5, Member::StateJoined, Member::FlagRemote, &m_dave, &conn()));
    // addMember leaves a new member short of joined even when the record says joined, so the
    // states needed here are written into the slots. Slots 3 and 5 stay as the add left them.
    group.getSlot(0).m_state = Member::StateHostMigrated;
    group.getSlot(2).m_state = Member::StateJoined;
    // Slot 3 has no connection and slot 5 has not joined: neither is reachable.

    EXPECT_STREQ(group.getSlot(2).toString(), "bob:2:remote:client:conn");
    EXPECT_STREQ(group.getSlot(3).toString(), "carol:3:remote:host:disc");
    EXPECT_STREQ(group.getSlot(5).toString(), "dave:5:remote:client:disc");
    EXPECT_EQ(group.getNumJoinedMembers(), 1u);

    zvtest::LogCapture log;
    // A member that can be reached directly needs no routing, the others do: slots 3 and 5 give (1
    // << 3) | (1 << 5) = 0x28. The result is kept in the local member's slot.
    group.initRoutingTable();
    EXPECT_EQ(log.finish(),
              "Initializing routing table...\n"
              "\tmember [bob:2:remote:client:conn]: do-not-route\n"
              "\tmember [carol:3:remote:host:disc]: route\n"
              "\tmember [dave:5:remote:client:disc]: route\n"
              "Table initialized to 0x28\n");
    EXPECT_EQ(group.getSlot(0).m_routeMask, 0x28u);

    MessagingGroup::MemberList list;
    group.getMembers(list);
    ASSERT_EQ(list.m_count, 3u);
    EXPECT_EQ(list.m_members[0], &group.getSlot(2));
    EXPECT_EQ(list.m_members[2], &group.getSlot(5));
    // The same list is filled afresh, since slot 0 is now first. Its 4 entries match the four
    // occupied slots, the local one included.
    group.getConnectedMembers(list);
    EXPECT_EQ(list.m_count, 4u);
    EXPECT_EQ(list.m_members[0], &group.getSlot(0));

    EXPECT_EQ(group.getMember(&m_bob), &group.getSlot(2));
    EXPECT_EQ(group.getMemberByLocalIndex(0), &group.getSlot(0));
    zvtest::LogCapture missing;
    Named stranger("eve", 7);
    // A failed lookup gives slot 0 and not null. The pointer cannot tell a miss from a hit on
    // alice, so the log is checked too.
    EXPECT_EQ(group.getMember(&stranger), &group.getSlot(0));
    // Bob has local index 1 but has not got past state 4.
    EXPECT_EQ(group.getMemberByLocalIndex(1), &group.getSlot(0));
    const std::string text = missing.finish();
    EXPECT_NE(text.find("User 'eve' not found\n"), std::string::npos);
    EXPECT_NE(text.find("Local user under index 1 not found\n"), std::string::npos);
}

TEST_F(GroupTest, HostMigrationNeedsARegisteredMember)
{
    MessagingGroup group;
    group.addMember(record(0, Member::StateJoined, 0, &m_alice));
    group.addMember(record(2, Member::StateJoined, Member::FlagRemote, &m_bob, &conn()));
    group.getSlot(1).m_state = Member::StateRemoved;
    EXPECT_EQ(group.getMemberCount(), 3u);
    // The refused values are one below the range, a removed slot, two slots past the count of 3,
    // and 16. None may disturb the host index.
    for (int32_t refused : {-1, 1, 3, 4, 16})
        EXPECT_FALSE(group.migrateHost(refused)) << refused;
    EXPECT_EQ(group.getHostIndex(), -1);

    zvtest::LogCapture log;
    // Bob is remote, so this group is not the host and his connection becomes the host connection.
    // Migrating to alice afterwards, who is local, makes the group host and clears it.
    EXPECT_TRUE(group.migrateHost(2));
    EXPECT_NE(log.finish().find("Migrated host to 2 (bob)\n"), std::string::npos);
    EXPECT_EQ(group.getHostIndex(), 2);
    EXPECT_FALSE(group.isHost());
    EXPECT_EQ(group.getHostConnection(), &conn());
    EXPECT_TRUE(group.getSlot(2).isHost());
    EXPECT_EQ(group.getSlot(2).m_state, Member::StateHostMigrated);
    EXPECT_TRUE(group.migrateHost(0));
    EXPECT_TRUE(group.isHost());
    EXPECT_EQ(group.getHostConnection(), nullptr);
}

// The second field is the NAT type. Type 1 gives 3 - 1 = 2 in the rank's top bits, while type 3,
// used without a login, gives 0.
OnlineStatus loggedInBehindNat1()
{
    return OnlineStatus{true, 1};
}

TEST_F(GroupTest, HostRankPacksNatReachBandwidthRoundTripAndIndex)
{
    MessagingGroup group;
    group.addMember(record(2, Member::StateJoined, 0, &m_alice));
    for (int32_t index : {0, 1, 3})
        group.addMember(record(index, Member::StateJoined, Member::FlagRemote, &m_bob, &conn()));
    // Not logged in: NAT type 3; nobody reachable yet.
    EXPECT_EQ(group.calculateHostRank(), 2u);
    EXPECT_EQ(group.getSlot(2).m_hostRank, 2u);

    for (int32_t index : {0, 1, 3})
        group.getSlot(index).m_state = Member::StateJoined;
    // All three remote members hold this one connection, so one set of figures serves for them
    // all, and the average of three times 100 is 100.
    kz::network::QoSInfo* info = conn().getQoSInfo();
    ASSERT_NE(info, nullptr);
    info->m_medianRoundTrip = 100;
    info->m_bandwidth = 204800;
    MessagingGroup::setOnlineStatusQuery(&loggedInBehindNat1);
    EXPECT_EQ(group.getAverageRoundTrip(), 100u);
    EXPECT_EQ(group.getMaxBandwidth(), 204800u);
    zvtest::LogCapture log;
    const uint32_t rank = group.calculateHostRank();
    // From the top, the rank has 3 bits of NAT, 5 of reachable members, 7 of bandwidth, 9 of round
    // trip and 8 of index. Here 2 << 29, 3 << 24, 127 << 17, 100 << 8 and 2 add up to 0x43fe6402.
    // The bandwidth of 204800 comes out as 127, the most that 7 bits hold.
    EXPECT_EQ(rank >> 29, 2u);
    EXPECT_EQ((rank >> 24) & 0x1F, 3u);
    EXPECT_EQ((rank >> 17) & 0x7F, 127u);
    EXPECT_EQ((rank >> 8) & 0x1FF, 100u);
    EXPECT_EQ(rank & 0xFF, 2u);
    EXPECT_NE(log.finish().find("Calculated host rank 0x43fe6402 for 'alice'\n"), std::string::npos);

    // Without a reachable member: only the NAT type and the index.
    for (int32_t index : {0, 1, 3})
        group.getSlot(index).m_state = Member::StateAdded;
    EXPECT_EQ(group.calculateHostRank(), (2u << 29) | 2u);
}

// A message class of this test alone, so that its warning time starts fresh.
class Unsent : public Message {
public:
    const char* getTypeName() const override { return "Unsent"; }
};

TEST_F(GroupTest, AnUnwritableStreamDumpsEachTimeAndWarnsOncePerFiveSeconds)
{
    kz::network::DefaultMessageHandler::install();
    m_streams.at(11).m_parameters.at(StreamSettings::ParameterType) = "2";
    auto* manager = new kz::network::StreamManager();
    conn().setStreamManager(manager);
    manager->setStreams(m_streams);
    kz::network::Stream* stream = conn().createStream(11);
    ASSERT_NE(stream, nullptr);
    // The stream was created before this reset. The reset and its completion leave it unable to
    // prepare a write, which the assertion confirms before the group tries.
    conn().reset();
    event(Connection::EventResetDone);
    ASSERT_FALSE(stream->prepareWrite());

    MessagingGroup group;
    Unsent m;
    auto count = [](const std::string& text, const char* line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    zvtest::LogCapture log;
    // The first write warns. The second, 4999 later, dumps but does not warn; one more step makes
    // 5000 and the warning comes again. That gives 3 dumps and 2 warnings.
    group.writeStream(stream, m);
    m_loop.clock().advance(4999);
    group.writeStream(stream, m);
    m_loop.clock().advance(1);
    group.writeStream(stream, m);
    const std::string text = log.finish();
    EXPECT_EQ(count(text, "====== Packet Allocator Debug  ==========\n"), 3u);
    EXPECT_EQ(count(text, "Stream not initialized when trying to write\n"), 2u);
}

TEST_F(GroupTest, SendsWithoutAWayOutAreRefusedAndLogged)
{
    MessagingGroup group;
    Unsent m;
    struct Case {
        const char* name;
        uint32_t target;
        bool host;
        const char* line;
    };
    const Case cases[] = {
        {"no target", Message::Target::TypeNone, false, "Not sending message since target type not defined\n"},
        {"host on the host", Message::Target::TypeHost, true, "Send to host requested when host=1, connected=0\n"},
        {"host without its connection", Message::Target::TypeHost, false,
         "Send to host requested when host=0, connected=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group.setHost(c.host);
        m.m_target = Message::Target(c.target);
        zvtest::LogCapture log;
        group.send(m);
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
    }
    // Without a local member the sender is unknown.
    m.m_target = Message::Target(Message::Target::TypeGroup);
    // send writes the sender into the message it is given. Without members that is the unknown
    // value; once alice is local in slot 4, the same message carries 4.
    group.send(m);
    EXPECT_EQ(m.m_sender, Message::kSenderUnknown);
    group.addMember(record(4, Member::StateJoined, 0, &m_alice));
    group.send(m);
    EXPECT_EQ(m.m_sender, 4);
}

TEST_F(GroupTest, AResetClosesTheConnectionsAndEmptiesTheGroup)
{
    MessagingGroup client;
    // The group gets the connection twice, as host connection and as dave's, so a reset that
    // closed it per holder would close it twice.
    client.setHostConnection(&conn());
    client.addMember(record(0, Member::StateJoined, Member::FlagHost | Member::FlagRemote, &m_alice));
    client.addMember(record(2, Member::StateJoined, 0, &m_carol));
    client.addMember(record(3, Member::StateJoined, Member::FlagRemote, &m_dave, &conn()));
    client.setClockOffset(-40);
    client.setRoutingEnabled(true);
    ASSERT_EQ(client.getLocalIndex(), 2);
    ASSERT_EQ(client.getHostIndex(), 0);

    client.reset();
    m_loop.drain();
    // The one connection shared by the host and a member is closed once.
    EXPECT_EQ(m_stub.operations(), "close:0");
    EXPECT_EQ(client.getMemberCount(), 0u);
    EXPECT_EQ(client.getLocalIndex(), -1);
    EXPECT_EQ(client.getHostIndex(), -1);
    EXPECT_EQ(client.getHostConnection(), nullptr);
    EXPECT_FALSE(client.isHost());
    EXPECT_EQ(client.getClockOffset(), 0);
    EXPECT_EQ(client.getRemoteMask(), 0u);
    EXPECT_TRUE(client.getRemoteList().isEmpty());
    EXPECT_TRUE(client.getLocalList().isEmpty());
    for (int i = 0; i < MessagingGroup::kMaxMembers; ++i) {
        EXPECT_EQ(client.getSlot(i).m_state, Member::StateFree) << i;
        EXPECT_EQ(client.getSlot(i).m_connection, nullptr) << i;
    }
    // The group is as new: the first member added takes slot 0 again on a host.
    client.setHost(true);
    EXPECT_EQ(client.addMember(record(-1, Member::StateFree, 0, &m_bob)), 0);
    EXPECT_EQ(client.getLocalIndex(), 0);
}

} // namespace
} // namespace grouptest
