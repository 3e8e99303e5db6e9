/*
 * Tests how members leave a session, are kicked from it or lose their host, with several machines
 * talking over a loopback network in fake time. Most tests call joinThree(), act on one machine,
 * pump the loop and then compare what each machine sees through members() and its recorded events.
 * The last two tests need less: one asks a lone host session to explain a lost connection, the
 * other elects a host in a bare messaging group.
 */
#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace sessionloopback {
namespace {

class SessionLeaveTest : public SessionLoopback {
public:
    // A host and two clients, all joined, every machine seeing the same members.
    void joinThree()
    {
        // The first machine becomes the host and must join before the clients are added. It
        // listens on port 0, so its real port is known only once its socket is open, and
        // addMachine() copies that address into each client's settings.
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(2);
        addMachine(2);
        ASSERT_TRUE(join(1));
        ASSERT_TRUE(join(2));
        // join() waits only for the joining machine itself, so the others may still have to learn
        // of the new member.
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1) && members(1) == members(2); }, 20000));
        ASSERT_EQ(members(0), "0:player0:5 1:player1:5 2:player2:5 ");
    }
    std::vector<GameSession::Event> events(int n, int type) const
    {
        std::vector<GameSession::Event> out;
        for (const GameSession::Event& e : m_machines[static_cast<size_t>(n)].m_events)
            if (e.m_type == type)
                out.push_back(e);
        return out;
    }
};

TEST_F(SessionLeaveTest, AClientThatLeavesOrIsKickedIsRemovedOnEveryMachine)
{
    struct Case {
        const char* name;
        bool kick;
    };
    for (const Case c : {Case{"the client leaves", false}, Case{"the host kicks it", true}}) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        // addMachine() makes the host out of the machine at index 0, so the second case has to
        // start from an empty list.
        m_machines.clear();
        joinThree();
        if (c.kick)
            session(0).kick(2);
        else
            ASSERT_TRUE(session(2).leave(0));
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == "0:player0:5 1:player1:5 " && members(1) == members(0); },
                                    20000))
            << members(0) << "|" << members(1) << log.finish();
        // Runs on for another second so that a repeated event would arrive before the events are
        // counted.
        settle(1000);
        EXPECT_EQ(members(1), "0:player0:5 1:player1:5 ");
        EXPECT_TRUE(errors(0).empty());
        EXPECT_TRUE(errors(1).empty());
        // The others heard of the leave; the machine that left reports its host gone once.
        EXPECT_EQ(events(1, GameSession::MessageTypeUserLeft).size(), 1u);
        EXPECT_EQ(events(1, GameSession::MessageTypeUserLeft)[0].m_member, 2);
        if (c.kick) {
            ASSERT_EQ(errors(2).size(), 1u);
            EXPECT_EQ(errors(2)[0].m_error, GameSession::ErrorHostDisconnect);
            EXPECT_EQ(errors(2)[0].m_reason, GameSession::ReasonRemoteRequest) << log.finish();
        } else {
            // The leaver goes back to Inited through the fixture's link from Joined, so it is no
            // longer in Joined.
            EXPECT_FALSE(session(2).isStateSet(GameSession::StateJoined));
        }
        const std::string text = log.finish();
        EXPECT_NE(text.find(c.kick ? "Kicking player 2" : "Do Leave Session"), std::string::npos);
    }
}

// Each call breaks one condition: the caller is not the host, the target is the host's own player,
// or the id or user is unknown. Every machine has just one local user, with index 0, so leave(3)
// finds nobody.
TEST_F(SessionLeaveTest, KicksAndLeavesThatCannotBeDoneChangeNothing)
{
    zvtest::LogCapture log;
    joinThree();
    session(1).kick(2);  // a client
    session(0).kick(0);  // the host's own player
    session(0).kick(9);  // no member
    EXPECT_FALSE(session(1).leave(3));
    session(0).removeMember(12);
    // Gives a message sent by mistake the time to reach the other machines and change their member
    // lists.
    settle(500);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(members(n), "0:player0:5 1:player1:5 2:player2:5 ") << n;
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Unable to kick player"), 3);
    EXPECT_NE(text.find("Failed to leave local user 3, reason: user not joined"), std::string::npos);
    EXPECT_NE(text.find("Tried to remove member 12 that was not registered"), std::string::npos);
}

TEST_F(SessionLeaveTest, TheHostLostOutsideAGameIsOneHostDisconnectOnEachClient)
{
    zvtest::LogCapture log;
    joinThree();
    // The host's own player leaves: the clients are told, and then the host's connection goes.
    session(0).removeMember(0);
    // Waits a fixed time instead of stopping at the first error. The clients learn of the loss
    // twice, by message and by the closed connection, and a second error must have the chance to
    // show.
    settle(3000);
    for (int n = 1; n < 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(errors(n).size(), 1u);
        EXPECT_EQ(errors(n)[0].m_error, GameSession::ErrorHostDisconnect);
        EXPECT_EQ(session(n).getHostIndex(), -1);
        EXPECT_EQ(session(n).getHostConnection(), nullptr);
    }
}

TEST_F(SessionLeaveTest, TheReasonOfALostHostFollowsTheJoinStateAndTheConnection)
{
    using C = Connection;
    zvtest::LogCapture log;
    addMachine(1);
    ASSERT_TRUE(join(0));
    GameSession& s = session(0);
    Connection* connection = rawConnect();
    ASSERT_NE(connection, nullptr);
    struct Case {
        int32_t joinState;
        uint8_t reason;
        bool error;
        int32_t expected;
    };
    // The same error reads as ReasonNetwork once joined, but as ReasonHostConnectionFailed while
    // still connecting. All rows share one connection and nothing here clears its error, so the
    // rows that set one come last.
    const Case cases[] = {
        {GameSession::JoinJoined, C::DisconnectionReasonNone, false, GameSession::ReasonRemoteRequest},
        {GameSession::JoinJoined, C::DisconnectionReasonRemoteReset, false, GameSession::ReasonRemoteRequest},
        {GameSession::JoinJoined, C::DisconnectionReasonLocalReset, false, GameSession::ReasonLocalRequest},
        {GameSession::JoinJoined, C::DisconnectionReasonTimeout, false, GameSession::ReasonNone},
        {GameSession::JoinJoined, C::DisconnectionReasonError, true, GameSession::ReasonNetwork},
        {GameSession::JoinConnecting, C::DisconnectionReasonError, true, GameSession::ReasonHostConnectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        s.setJoinState(c.joinState);
        if (c.error)
            connection->setError(C::ErrorConnectTimeout);
        connection->setDisconnected(c.reason);
        EXPECT_EQ(s.getHostLossReason(*connection), c.expected);
    }
}

// Ranks count as signed numbers, so 0xE1000100 is negative and loses even to 1, and a rank of 0
// does not qualify either. With 0x41000100 against 0x41000101 the last byte decides. State 5 is
// below kConfirmed, so even 0x7F000100 is passed over there.
TEST(SessionHostElection, TheGreatestPositiveRankAmongConfirmedMembersWins)
{
    constexpr int32_t kConfirmed = 6;
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, uint32_t>> members;  // state, host rank
        int32_t expected;
    };
    const Case cases[] = {
        {"the greater rank", {{kConfirmed, 0x41000100u}, {kConfirmed, 0x42000101u}, {kConfirmed, 0x40000102u}}, 1},
        {"equal but for the id: the higher id", {{kConfirmed, 0x41000100u}, {kConfirmed, 0x41000101u}}, 1},
        {"a closed NAT is never elected", {{kConfirmed, 0xE1000100u}, {kConfirmed, 0x00000001u}}, 1},
        {"only confirmed members count", {{5, 0x7F000100u}, {kConfirmed, 0x20000101u}}, 1},
        {"nobody qualifies", {{kConfirmed, 0xE0000000u}, {kConfirmed, 0u}, {5, 0x40000002u}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kz::network::MessagingGroup group;
        group.setHost(true);
        for (size_t i = 0; i < c.members.size(); ++i) {
            Member m;
            m.m_flags = Member::FlagRemote;
            // The slot id equals the position in the row, which is what the expected value refers
            // to.
            ASSERT_EQ(group.addMember(m), static_cast<int32_t>(i));
            group.getSlot(static_cast<int>(i)).m_state = c.members[i].first;
            group.getSlot(static_cast<int>(i)).m_hostRank = c.members[i].second;
        }
        EXPECT_EQ(group.selectNewHost(kConfirmed), c.expected);
    }
}

} // namespace
} // namespace sessionloopback
