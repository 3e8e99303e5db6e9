/*
 * Exercises the join handling of one game session, as host and as client, without a network. Each
 * test builds a session with make(), calls its join methods or hands it messages directly, and
 * then checks the slots, the events kept by the fixture and the captured log. The time limits are
 * tested by passing chosen times to the session, so nothing has to wait. The last two tests run
 * tables of cases and make a new session for each row.
 */
#include "kz/online/kzGameSession.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sessionjoin {
namespace {

using kz::online::GameSession;
using kz::online::MemberRecord;
using kz::online::User;
using Member = kz::network::MessagingGroup::Member;
using S = kz::online::GameSessionSettings;

// A session on its own (no connections): what it sends goes nowhere, what it raises is kept.
class SessionJoinTest : public testing::Test, public GameSession::EventListener {
public:
    // Replaces the session of any earlier call, so references to that one become invalid. m_events
    // is not cleared, so count() adds up over all sessions made within one test.
    GameSession& make(bool host, int type = GameSession::TypePrivate)
    {
        S settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.setOption(S::OptionMaxNumPlayers, 4);
        settings.setFlag(S::FlagIsHost, host);
        m_session = std::make_unique<GameSession>(settings);
        // The flag in the settings and the session's own host role are set separately, so both are
        // given the same value here.
        m_session->setHost(host);
        m_session->addEventListener(this);
        return *m_session;
    }
    // The caller owns the user, and the session is handed a raw pointer. The index also makes the
    // user id distinct: index 2 gives id 0x102.
    std::unique_ptr<User> user(const char* name, uint32_t nat, int32_t index = 0)
    {
        auto u = std::make_unique<User>(0x100 + index, index, kz::String(name), nullptr);
        u->m_settings.m_natType.set(static_cast<int32_t>(nat));
        return u;
    }
    static MemberRecord record(uint32_t id, uint32_t flags, const char* name, uint32_t nat)
    {
        MemberRecord r;
        r.m_id = id;
        r.m_flags = flags;
        r.m_state = GameSession::kMemberJoined;
        r.m_user.m_name = name;
        r.m_user.m_settings.m_natType.set(static_cast<int32_t>(nat));
        r.m_address.setAddress(0x7F000002 + id);
        r.m_address.setPort(static_cast<uint16_t>(5000 + id));
        return r;
    }
    bool onStateMachineEvent(kz::StateMachine&, kz::TransitionEvent&) override { return true; }
    // Keeps a copy, so that a test can look at the event after the call that raised it has
    // returned.
    void onGameSessionEvent(GameSession&, const GameSession::Event& event) override { m_events.push_back(event); }
    int count(int type) const
    {
        int n = 0;
        for (const GameSession::Event& e : m_events)
            n += e.m_type == type ? 1 : 0;
        return n;
    }

    std::unique_ptr<GameSession> m_session;
    std::vector<GameSession::Event> m_events;
};

// The own user takes slot 0 and stays at kMemberConnected until setJoinComplete(0) is called,
// while joinRemoteUser(1) brings the joiner to kMemberJoined in one call. That gives two
// UserJoinComplete events, but one UserJoining.
TEST_F(SessionJoinTest, TheHostJoinsItsUserAndCompletesAJoinerAtOnce)
{
    zvtest::LogCapture log;
    GameSession& s = make(true);
    auto own = user("host", 1);
    EXPECT_EQ(s.joinLocalUser(own.get(), -1), 0);
    EXPECT_TRUE(s.getSlot(0).isHost());
    EXPECT_EQ(s.getSlot(0).m_state, GameSession::kMemberConnected);
    // Joining the same user again keeps its member.
    EXPECT_EQ(s.joinLocalUser(own.get(), -1), 0);
    s.setJoinComplete(0);

    // A joiner registered for its connection, then joined.
    Member joiner;
    joiner.m_flags = Member::FlagRemote;
    ASSERT_EQ(s.addMember(joiner), 1);
    // The id has to match the slot addMember() returned, because the description is meant to fill
    // that slot and not to open a second one.
    MemberRecord described = record(1, Member::FlagRemote, "client", 3);
    ASSERT_EQ(s.addRemoteMember(described), 1) << "a registered slot is kept";
    s.joinRemoteUser(1);
    EXPECT_EQ(s.getSlot(1).m_state, GameSession::kMemberJoined);
    EXPECT_NE(s.getSlot(1).m_flags & GameSession::kFlagJoinComplete, 0u);
    EXPECT_EQ(count(GameSession::MessageTypeUserJoining), 1);
    EXPECT_EQ(count(GameSession::MessageTypeUserJoinComplete), 2);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Sending join ok to member"), std::string::npos);
    EXPECT_NE(text.find("with 1 existing users"), std::string::npos) << text;
}

// Follows a client from its pending users through the join answer to later announcements. The NAT
// types of the local user and the member are added: 2 + 1 = 3 leaves the host slot waiting for a
// connection, while 2 + 3 = 5 completes the other member at once.
TEST_F(SessionJoinTest, AClientTakesItsIdAndTheMembersFromTheJoinAnswerByTheNATRule)
{
    zvtest::LogCapture log;
    GameSession& s = make(false);
    auto first = user("first", 2, 0);
    auto second = user("second", 2, 1);
    // Users added before the answer wait for the member id it brings. One that comes after it,
    // like the late user below, gets -1.
    s.addLocalUser(first.get());
    s.addLocalUser(second.get());

    kz::TMessageStream<GameSession::MessageJoinResponse> answer;
    answer.m_result = GameSession::MessageJoinResponse::ResultAccepted;
    answer.m_member = 2;
    answer.m_nonce = 0x1234;
    // The settings in the answer carry the host flag, and a client that copied them unchanged
    // would take itself for the host.
    answer.m_session.setFlag(S::FlagIsHost, true);
    answer.m_session.setOption(S::OptionMaxNumPlayers, 4);
    // The host (Open: the pair sums 3, they may connect) and a Strict member (sums 5: never).
    answer.m_members.push_back(record(0, Member::FlagHost | Member::FlagRemote, "host", 1));
    answer.m_members.push_back(record(1, Member::FlagRemote, "strict", 3));
    EXPECT_TRUE(s.onMessageReceived(answer));

    // Both pending users meet the one id; the slot keeps the first.
    EXPECT_EQ(s.getLocalIndex(), 2);
    EXPECT_EQ(s.getSlot(2).m_user, first.get());
    EXPECT_EQ(s.getSessionNonce(), 0x1234u);
    EXPECT_FALSE(s.getSessionSettings().hasFlag(S::FlagIsHost)) << "the answer cannot make a client host";
    EXPECT_EQ(s.getHostIndex(), 0);
    for (int id : {0, 1}) {
        EXPECT_TRUE(s.getSlot(id).isRemote());
        EXPECT_NE(s.getSlot(id).m_flags & GameSession::kFlagExistingMember, 0u) << id;
    }
    EXPECT_STREQ(s.getSlot(1).getUserName(), "strict");
    // The host waits for a direct connection; the Strict member completes through the host.
    EXPECT_EQ(s.getSlot(0).m_state, GameSession::kMemberConnected);
    EXPECT_EQ(s.getSlot(1).m_state, GameSession::kMemberJoined);
    EXPECT_EQ(s.getJoinState(), GameSession::JoinJoining);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Trying to overwrite an existing member 2 -- retaining old member"), std::string::npos);
    EXPECT_NE(text.find("local nat:2 and remote nat:3"), std::string::npos);

    // While the session waits to close, members still without a connection complete after 10 s.
    const uint32_t added = s.getSlot(0).m_joinTime;
    // The limit is exclusive: a wait of exactly 10000 ms changes nothing, and one more millisecond
    // completes the member.
    s.completeStaleJoins(added + 10000);
    EXPECT_EQ(s.getSlot(0).m_state, GameSession::kMemberConnected);
    s.completeStaleJoins(added + 10001);
    EXPECT_EQ(s.getSlot(0).m_state, GameSession::kMemberJoined);

    // A user added after the join has no member id: refused.
    auto late = user("late", 1, 2);
    EXPECT_EQ(s.joinLocalUser(late.get(), -1), -1);

    // A joiner announced by the host is added and joined once.
    kz::TMessageStream<GameSession::MessageUserJoining> joining;
    // The local NAT type 2 plus 4 gives 6, so no connection is awaited and the member is joined
    // straight away.
    joining.m_member = record(3, Member::FlagRemote, "fourth", 4);
    EXPECT_TRUE(s.onMessageReceived(joining));
    EXPECT_EQ(s.getSlot(3).m_state, GameSession::kMemberJoined) << "Closed with Moderate never connects";
    // The same id is announced again under another name, which shows that a repeated message does
    // not overwrite the slot.
    joining.m_member.m_user.m_name = "impostor";
    EXPECT_TRUE(s.onMessageReceived(joining));
    EXPECT_STREQ(s.getSlot(3).getUserName(), "fourth");
}

// No user is pending here, so the answer alone must raise the error. It is raised once, with no
// further reason, and leaves no member behind.
TEST_F(SessionJoinTest, ARefusedJoinRaisesJoinFailed)
{
    zvtest::LogCapture log;
    GameSession& s = make(false);
    kz::TMessageStream<GameSession::MessageJoinResponse> answer;
    answer.m_result = GameSession::MessageJoinResponse::ResultRefused;
    s.onMessageReceived(answer);
    ASSERT_EQ(count(GameSession::MessageTypeError), 1);
    EXPECT_EQ(m_events.back().m_error, GameSession::ErrorJoinFailed);
    EXPECT_EQ(m_events.back().m_reason, GameSession::ReasonNone);
    EXPECT_EQ(s.getMemberCount(), 0u);
}

// How long a join may take depends on how far it got: a registered slot is kicked after 50
// seconds, a connected one after 100. The host's own joined slot is just as old and must survive
// both calls.
TEST_F(SessionJoinTest, TheHostKicksJoinsStuckAt50And100Seconds)
{
    zvtest::LogCapture log;
    GameSession& s = make(true);
    auto own = user("host", 1);
    ASSERT_EQ(s.joinLocalUser(own.get(), -1), 0);
    for (int i = 1; i <= 2; ++i) {
        Member joiner;
        joiner.m_flags = Member::FlagRemote;
        ASSERT_EQ(s.addMember(joiner), i);
        s.getSlot(i).m_joinTime = 1000;
    }
    // The state is set by hand, as no connection exists that could bring the slot this far.
    s.getSlot(2).m_state = GameSession::kMemberConnected;
    s.getSlot(0).m_joinTime = 1000;
    s.getSlot(0).m_state = GameSession::kMemberJoined;
    s.kickStaleMembers(1000 + 50000);
    EXPECT_EQ(s.getSlot(1).m_state, GameSession::kMemberRegistered);
    // The age is now 50001 ms. Slot 1 is over its limit, while slot 2 is connected and has until
    // 100000 ms.
    s.kickStaleMembers(1000 + 50001);
    EXPECT_LE(s.getSlot(1).m_state, Member::StateRemoved);
    EXPECT_EQ(s.getSlot(2).m_state, GameSession::kMemberConnected);
    s.kickStaleMembers(1000 + 100001);
    EXPECT_LE(s.getSlot(2).m_state, Member::StateRemoved);
    EXPECT_EQ(s.getSlot(0).m_state, GameSession::kMemberJoined);
}

} // namespace
} // namespace sessionjoin

namespace sessionjoin {
namespace {

// Each row stops at a different check, and the log line tells which one. The first row's session
// is closed as well but reports the missing connection, so the connection is looked up before the
// state is tested. A refused request still counts as handled, so onMessageReceived() returns true.
TEST_F(SessionJoinTest, AJoinRequestThatCannotBeAdmittedIsRefused)
{
    struct Case {
        bool host;
        bool withConnection;
        const char* line;
    };
    const Case cases[] = {
        {true, false, "Connection for join request from 255 not found"},
        {true, true, "Join request received when [host:closed]"},
        {false, true, "Join request received when [client:closed]"},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        GameSession& s = make(c.host);
        kz::network::Connection::Settings settings;
        // A connection is too large for the stack.
        auto connection = std::make_unique<kz::network::Connection>(settings, nullptr);
        // Has to come before the request is delivered, since the session takes the sender's
        // connection from here and not from the message.
        s.noteArrival(c.withConnection ? connection.get() : nullptr);
        kz::TMessageStream<GameSession::MessageJoinRequest> request;
        request.m_user.m_name = "joiner";
        EXPECT_TRUE(s.onMessageReceived(request));
        const std::string text = log.finish();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(s.getMemberCount(), 0u);
    }
}

} // namespace
} // namespace sessionjoin

namespace sessionjoin {
namespace {

TEST_F(SessionJoinTest, TheHostAddressComesFromTheSettingsOnce)
{
    struct Case {
        const char* listening;
        const char* host;
        uint32_t address;
        uint16_t port;
    };
    const Case cases[] = {
        {"rudp://127.0.0.2:5000", "rudp://127.0.0.3:6000", 0x7F000003, 6000},
        {"rudp://127.0.0.2:5000", "0", 0x7F000002, 5000},
        {"rudp://127.0.0.2:5000", nullptr, 0x7F000002, 5000},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        GameSession& s = make(true);
        s.getSessionSettings().m_parameters.at(S::ParameterListeningAddress) = c.listening;
        // A null entry leaves the parameter at its default, which is a different case from storing
        // "0".
        if (c.host != nullptr)
            s.getSessionSettings().m_parameters.at(S::ParameterHostAddress) = c.host;
        s.setHostAddress();
        EXPECT_EQ(s.getHostAddress().getAddress(), c.address) << c.host;
        EXPECT_EQ(s.getHostAddress().getPort(), c.port) << c.host;
        EXPECT_EQ(s.getFreeSlots(), 4);
        // Once set, later settings do not move it.
        s.getSessionSettings().m_parameters.at(S::ParameterHostAddress) = "rudp://127.0.0.4:7000";
        s.setHostAddress();
        EXPECT_EQ(s.getHostAddress().getAddress(), c.address);
        EXPECT_NE(log.finish().find("Host address set to"), std::string::npos);
    }
}

} // namespace
} // namespace sessionjoin
