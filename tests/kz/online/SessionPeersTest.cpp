#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetPeers.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sessionpeers {
namespace {

using namespace conntest;
using kz::StateMachine;
using kz::TransitionSettings;
using kz::network::StreamSettings;
using kz::online::GameSession;
using zvtest::NetPeers;
using S = kz::online::GameSessionSettings;
using Member = kz::network::MessagingGroup::Member;

constexpr int kSessionStream = StreamSettings::DescGameSession;

// Three private sessions (0 the host) joined over the loopback connections of the multi-peer
// fixture: the session machine of each peer is bound to the peer's connections as the joining
// steps bind it. Their state configuration: None -> Inited -> Joined, each machine on its own;
// Joined -> TimeSynced, every member together; TimeSynced -> GameStarted at one shared time.
class SessionPeersTest : public ConnectionTest, public GameSession::EventListener {
public:
    SessionPeersTest()
    {
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        StreamSettings& s = m_streams.at(kSessionStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_parameters.at(StreamSettings::ParameterName) = "session";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);

        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_privateSession;
        link(machine, GameSession::StateNone, GameSession::StateInited, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateInited, GameSession::StateJoined, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateJoined, GameSession::StateTimeSynced, TransitionSettings::TypeCollective);
        link(machine, GameSession::StateTimeSynced, GameSession::StateGameStarted, TransitionSettings::TypeSyncPoint)
            .m_options.at(TransitionSettings::OptionSyncDelay)
            .set(200);
        for (int i = 0; i <= GameSession::StateGameStarted; ++i)
            machine.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = GameSession::getStateName(i);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
    }
    ~SessionPeersTest() override
    {
        m_sessions.clear();
        m_peers.reset();
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
    }
    static TransitionSettings& link(kz::StateMachineSettings& machine, int from, int to, int type)
    {
        TransitionSettings& t = machine.m_states.at(from).m_transitions.append();
        t.m_type.set(type);
        t.m_options.at(TransitionSettings::OptionState).set(to);
        return t;
    }

    void start()
    {
        zvtest::LogCapture quiet;
        m_peers = std::make_unique<NetPeers>(m_loop, *m_factory, std::vector<int32_t>{0, 1, 2}, std::vector<int>{kSessionStream});
        for (int p = 0; p < 3; ++p) {
            S settings;
            settings.m_type.set(GameSession::TypePrivate);
            settings.m_flags = p == 0 ? S::flagBit(S::FlagIsHost) : 0;
            settings.setOption(S::OptionMaxNumPlayers, 3);
            m_sessions.push_back(
                std::make_unique<GameSession>(settings, &kz::system::System::getInstance()->getTimerManager()));
            GameSession& s = session(p);
            ASSERT_TRUE(s.init());
            s.addEventListener(this);
        }
        for (int p = 0; p < 3; ++p)
            bind(p);
    }
    // What the joining steps do for a peer: the connections bound to the session, the machine's
    // handlers on them, the session told of their events, one member per peer.
    void bind(int p)
    {
        GameSession& s = session(p);
        if (p != 0)
            s.setHostConnection(m_peers->peer(p).m_links[0]);
        for (auto& link : m_peers->peer(p).m_links) {
            s.bindConnection(*link.second);
            link.second->setUserId(static_cast<uint32_t>(link.first));
            auto* dispatcher = dynamic_cast<kz::network::MessageDispatcher*>(link.second->getStream(kSessionStream));
            ASSERT_NE(dispatcher, nullptr);
            s.registerMessageHandlers(*dispatcher);
            link.second->addControlListener(&s);
            // The client end of the clock exchange with the host.
            if (p != 0 && link.first == 0)
                link.second->createTimeSynchronizer();
        }
        for (int other = 0; other < 3; ++other) {
            Member record;
            record.m_index = other;
            record.m_user = &m_peers->peer(other).m_user;
            record.m_state = GameSession::kMemberJoined;
            record.m_flags = (other == 0 ? Member::FlagHost : 0) | (other == p ? 0 : Member::FlagRemote);
            record.m_connection = other == p ? nullptr : m_peers->peer(p).m_links[other];
            ASSERT_EQ(s.addMember(record), other);
            s.getSlot(other).m_state = GameSession::kMemberJoined;
            s.getSlot(other).m_routeMask = 0;
        }
    }
    bool onStateMachineEvent(StateMachine& machine, kz::TransitionEvent& event) override
    {
        if (event.m_type == kz::transition_message::EventTypeTransition && event.m_transition != nullptr)
            for (int p = 0; p < 3; ++p)
                if (&machine == static_cast<StateMachine*>(&session(p)))
                    m_entered.push_back({p, event.m_transition->getTargetIndex(), zvtest::NetLoopback::now()});
        return true;
    }
    void onGameSessionEvent(GameSession&, const GameSession::Event&) override {}
    GameSession& session(int p) { return *m_sessions[static_cast<size_t>(p)]; }
    std::string states()
    {
        std::string text;
        for (int p = 0; p < 3; ++p)
            text += std::to_string(session(p).getCurrentState()->getIndex()) + (p < 2 ? "," : "");
        return text;
    }
    bool settleIn(const std::string& expected, uint32_t ms = 20000)
    {
        return m_loop.runUntil([&] { return states() == expected; }, ms);
    }

    struct Entered {
        int m_peer;
        int m_state;
        uint32_t m_at;
    };
    kz::mp::MultiplayerSubSystem m_multiplayer;
    std::unique_ptr<NetPeers> m_peers;
    std::vector<std::unique_ptr<GameSession>> m_sessions;
    std::vector<Entered> m_entered;
};

TEST_F(SessionPeersTest, ThreeSessionsSynchroniseTheirClocksAndStartTheGameInStep)
{
    start();
    zvtest::LogCapture log;
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(session(p).requestInit());
    // A client's Inited and Joined wait for its host connection and the join answer.
    m_peers->settle(100);
    for (int p : {1, 2})
        EXPECT_TRUE(session(p).readyState(GameSession::StateInited));
    ASSERT_TRUE(settleIn("1,1,1"));
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(session(p).requestJoin());
    m_peers->settle(100);
    for (int p : {1, 2})
        EXPECT_TRUE(session(p).readyState(GameSession::StateJoined));
    ASSERT_TRUE(settleIn("2,2,2"));
    EXPECT_TRUE(session(0).isHost());
    EXPECT_FALSE(session(1).isHost());

    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(session(p).requestTransition({GameSession::StateTimeSynced}));
    ASSERT_TRUE(settleIn("5,5,5")) << states();
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(session(p).getSessionSettings().hasFlag(S::FlagTimeSynced)) << p;
    // Each client keeps the offset its clock exchange with the host measured.
    for (int p : {1, 2})
        EXPECT_EQ(session(p).getClockOffset(), m_peers->peer(p).m_links[0]->getQoSInfo()->m_clockOffset) << p;
    EXPECT_EQ(session(0).getClockOffset(), 0);
    // A later report of the host connection moves a client's network time; the host keeps its own.
    for (int p : {0, 1, 2}) {
        kz::network::Connection::QoSEvent synced;
        synced.m_kind = kz::network::QoSInfo::EventClockSynchronized;
        synced.m_info.m_clockOffset = 30 + 7 * p;
        session(p).onQoSEvent(*m_peers->peer(p).m_links[p == 0 ? 1 : 0], synced);
    }
    EXPECT_EQ(session(0).getClockOffset(), 0);
    EXPECT_EQ(session(1).getClockOffset(), 37);
    EXPECT_EQ(session(2).getClockOffset(), 44);

    m_entered.clear();
    for (int p : {1, 2, 0})
        ASSERT_TRUE(session(p).startGame());
    ASSERT_TRUE(settleIn("6,6,6")) << states();
    const std::string text = log.finish();
    EXPECT_GE(zvtest::countInLog(text, "Network time synchronized (offset="), 3);
    std::vector<uint32_t> at(3, 0);
    for (const Entered& e : m_entered)
        if (e.m_state == GameSession::StateGameStarted)
            at[static_cast<size_t>(e.m_peer)] = e.m_at;
    ASSERT_NE(at[0], 0u);
    // Each client takes the step at the host's millisecond on its own network time.
    for (int p : {1, 2})
        EXPECT_EQ(static_cast<int32_t>(at[static_cast<size_t>(p)] - at[0]), -session(p).getClockOffset()) << "peer " << p;
}

} // namespace
} // namespace sessionpeers
