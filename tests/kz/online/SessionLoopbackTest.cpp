#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

namespace sessionloopback {
namespace {

using SessionLoopbackTest = SessionLoopback;

TEST_F(SessionLoopbackTest, AHostAdmitsTwoClientsAndEveryMachineSeesTheSameMembers)
{
    zvtest::LogCapture log;
    addMachine(1);
    ASSERT_TRUE(join(0));
    addMachine(2);
    addMachine(2);
    ASSERT_TRUE(join(1)) << log.finish();
    ASSERT_TRUE(join(2));
    // Moderate with Moderate may connect directly: the later joiner connects to the earlier.
    ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1) && members(1) == members(2); }, 20000))
        << members(0) << "|" << members(1) << "|" << members(2);
    EXPECT_EQ(members(0), "0:player0:5 1:player1:5 2:player2:5 ");
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(session(n).getLocalIndex(), n);
        EXPECT_EQ(session(n).getHostIndex(), 0);
        EXPECT_EQ(session(n).getJoinState(), GameSession::JoinJoined);
        EXPECT_TRUE(errors(n).empty()) << n;
    }
    EXPECT_TRUE(session(2).getSlot(1).isReachable());
    EXPECT_TRUE(session(1).getSlot(2).isReachable());
    const std::string text = log.finish();
    EXPECT_NE(text.find("Connection to host established -- ending initialization phase!"), std::string::npos);
    EXPECT_NE(text.find("admitting new player at address"), std::string::npos);
}

} // namespace
} // namespace sessionloopback

namespace sessionloopback {
namespace {

TEST_F(SessionLoopbackTest, StrictPairsTalkThroughTheHostAndEqualPairsKeepOneDirectConnection)
{
    struct Case {
        const char* name;
        uint32_t nat;
        bool bothConnect;
    };
    const Case cases[] = {
        {"Strict with Strict never connects", 3, false},
        {"Moderate with Moderate, both connecting at once", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        m_machines.clear();
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(c.nat);
        addMachine(c.nat);
        ASSERT_TRUE(join(1));
        ASSERT_TRUE(session(2).requestInit() && session(2).requestJoin());
        Connection* own = nullptr;
        if (c.bothConnect) {
            // Machine 2 connects to 1 by the rule; 1 connects to 2 as well before either is up.
            ASSERT_TRUE(m_loop.runUntil([&] { return session(1).isRegistered(2); }, 20000));
            own = session(2).getSlot(1).m_connection;
            ASSERT_NE(own, nullptr);
            ASSERT_FALSE(session(2).getSlot(1).isReachable());
            EXPECT_TRUE(session(1).connectToMember(2));
        }
        ASSERT_TRUE(m_loop.runUntil([&] { return session(2).isStateSet(GameSession::StateJoined); }, 20000));
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1) && members(1) == members(2); }, 20000));
        settle(2000);
        EXPECT_EQ(members(2), "0:player0:5 1:player1:5 2:player2:5 ");
        Member& oneAtTwo = session(2).getSlot(1);
        Member& twoAtOne = session(1).getSlot(2);
        if (!c.bothConnect) {
            EXPECT_EQ(oneAtTwo.m_connection, nullptr);
            EXPECT_EQ(twoAtOne.m_connection, nullptr);
            // The clients' messages reach each other through the host.
            machine(1).m_user->m_settings.m_locale.set(7);
            session(1).synchronizeSettings();
            ASSERT_TRUE(m_loop.runUntil(
                [&] {
                    for (const GameSession::Event& e : machine(2).m_events)
                        if (e.m_type == GameSession::MessageTypeUserSettingsSet && e.m_member == 1)
                            return true;
                    return false;
                },
                5000));
            const User* user = GameSession::userOf(oneAtTwo);
            ASSERT_NE(user, nullptr);
            EXPECT_EQ(user->m_settings.m_locale.value, 7);
        } else {
            // The connection machine 2 opened is the one both keep.
            ASSERT_TRUE(oneAtTwo.isReachable());
            ASSERT_TRUE(twoAtOne.isReachable());
            EXPECT_EQ(oneAtTwo.m_connection, own);
            // Both ends of one link: each socket's peer is the other.
            auto* atTwo = dynamic_cast<kz::network::ConnectedSocket*>(oneAtTwo.m_connection->getSocket());
            auto* atOne = dynamic_cast<kz::network::ConnectedSocket*>(twoAtOne.m_connection->getSocket());
            ASSERT_TRUE(atTwo != nullptr && atOne != nullptr);
            EXPECT_EQ(atTwo->getLocalAddress().getVirtualPort(), atOne->getRemoteAddress().getVirtualPort());
            EXPECT_EQ(atOne->getLocalAddress().getVirtualPort(), atTwo->getRemoteAddress().getVirtualPort());
            EXPECT_NE(log.finish().find("we're connecting to!"), std::string::npos);
        }
        for (int n = 0; n < 3; ++n)
            EXPECT_TRUE(errors(n).empty()) << n;
    }
}

TEST_F(SessionLoopbackTest, JoinsThatCannotGoAheadFailAsTheyShould)
{
    zvtest::LogCapture log;
    // A host address that can only be this machine: Inited fails with ReasonNetwork.
    GameSession& lonely = addMachine(1, 3, "rudp://127.0.0.1:5000:1");
    ASSERT_TRUE(lonely.requestInit());
    settle(100);
    ASSERT_EQ(errors(0).size(), 1u);
    EXPECT_EQ(errors(0)[0].m_error, GameSession::ErrorCreateFailed);
    EXPECT_EQ(errors(0)[0].m_reason, GameSession::ReasonNetwork);
    EXPECT_FALSE(lonely.isStateSet(GameSession::StateInited));
    EXPECT_EQ(lonely.getHostConnection(), nullptr);
    m_machines.clear();

    addMachine(1);
    ASSERT_TRUE(join(0));
    addMachine(2);
    ASSERT_TRUE(join(1));
    // A second local user on a client after the join has no member id of its own; one under an
    // index already in use is refused before anything else.
    User late(0x200, 1, kz::String("late"), nullptr);
    EXPECT_EQ(session(1).joinLocalUser(&late, -1), -1);
    session(1).addLocalUser(&late);
    EXPECT_NE(late.m_state, 5);
    EXPECT_EQ(session(1).getMember(&late), &session(1).getSlot(1)) << "not a member: the first local one";
    User twin(0x201, 0, kz::String("twin"), nullptr);
    session(1).addLocalUser(&twin);
    EXPECT_EQ(session(1).getLocalUserCount(), 1);

    // The host stops being open between admitting a machine and reading its join request: the
    // request is answered with result 2 and the joiner reports the failed join.
    addMachine(2);
    ASSERT_TRUE(session(2).requestInit() && session(2).requestJoin());
    ASSERT_TRUE(m_loop.runUntil([&] { return session(0).getSlot(2).m_state == GameSession::kMemberRegistered; }));
    session(0).disable();
    ASSERT_TRUE(m_loop.runUntil([&] { return !errors(2).empty(); }, 5000));
    EXPECT_EQ(errors(2)[0].m_error, GameSession::ErrorJoinFailed);
    EXPECT_FALSE(session(2).isStateSet(GameSession::StateJoined));
    // On the host a user added after the join becomes a member at once.
    User guest(0x202, 1, kz::String("guest"), nullptr);
    session(0).addLocalUser(&guest);
    EXPECT_EQ(guest.m_state, 5);
    EXPECT_EQ(session(0).getMember(&guest)->m_state, GameSession::kMemberJoined);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Join request received when [host:closed]"), std::string::npos);
    EXPECT_NE(text.find("User 'twin' is already joining under index 0"), std::string::npos);
}

TEST_F(SessionLoopbackTest, TheHostKicksMachinesThatConnectButNeverJoin)
{
    zvtest::LogCapture log;
    addMachine(1, 4);
    ASSERT_TRUE(join(0));
    ASSERT_TRUE(session(0).requestTransition({GameSession::StateClosingJoinWindow}));
    Connection* silent = rawConnect();
    Connection* halfway = rawConnect();
    ASSERT_TRUE(m_loop.runUntil([&] { return session(0).getSlot(2).m_state == GameSession::kMemberRegistered; }));
    ASSERT_NE(silent, nullptr);
    ASSERT_NE(halfway, nullptr);
    // The second got as far as joining (connected) on the host.
    session(0).getSlot(2).m_state = GameSession::kMemberConnected;
    const uint32_t admitted = session(0).getSlot(1).m_joinTime;
    m_loop.runUntil([&] { return session(0).getSlot(1).m_state != GameSession::kMemberRegistered; }, 60000);
    const uint32_t first = zvtest::NetLoopback::now();
    EXPECT_LE(session(0).getSlot(1).m_state, Member::StateRemoved);
    EXPECT_GT(first - admitted, 50000u);
    EXPECT_LT(first - admitted, 51000u);
    EXPECT_EQ(session(0).getSlot(2).m_state, GameSession::kMemberConnected);
    m_loop.runUntil([&] { return session(0).getSlot(2).m_state != GameSession::kMemberConnected; }, 60000);
    EXPECT_LE(session(0).getSlot(2).m_state, Member::StateRemoved);
    EXPECT_GT(zvtest::NetLoopback::now() - admitted, 100000u);
    EXPECT_LT(zvtest::NetLoopback::now() - admitted, 101000u);
    EXPECT_EQ(session(0).getSlot(0).m_state, GameSession::kMemberJoined);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "stuck joining"), 2);
}

} // namespace
} // namespace sessionloopback
