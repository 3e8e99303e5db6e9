#pragma once

// Game sessions in one process, each a machine of its own: its own connection factory, whose
// reliable endpoint is bound at 127.0.0.(2 + n), and its own local user. The loopback pumps them
// with fake time; they listen, connect and join through their own sockets and connections. The
// network subsystem's factory makes no reliable sockets, so that an accepted connection stays on
// the endpoint of the socket that listened for it.

#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/LogCapture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sessionloopback {

using namespace conntest;
using kz::StateMachine;
using kz::TransitionSettings;
using kz::network::StreamSettings;
using kz::online::GameSession;
using kz::online::User;
using S = kz::online::GameSessionSettings;
using Member = kz::network::MessagingGroup::Member;

constexpr int kSessionStream = StreamSettings::DescGameSession;

class SessionLoopback : public ConnectionTest, public GameSession::EventListener {
public:
    struct Machine {
        std::unique_ptr<ConnectionFactory> m_factory;
        std::unique_ptr<User> m_user;
        std::unique_ptr<GameSession> m_session;
        std::vector<GameSession::Event> m_events;
    };
    struct Entered {
        int m_machine;
        int m_state;
        uint32_t m_at;
    };

    SessionLoopback()
    {
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        StreamSettings& s = m_streams.at(kSessionStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_parameters.at(StreamSettings::ParameterName) = "session";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);
        m_factory = new ConnectionFactory(m_network->getProtocolFactory());
        m_factory->configure(&m_connection, &m_sockets, &m_streams);
        m_network->setConnectionFactory(m_factory);

        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_privateSession;
        link(machine, GameSession::StateNone, GameSession::StateInited, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateInited, GameSession::StateJoined, TransitionSettings::TypeLocal);
        // A local user's leave runs back to Inited.
        link(machine, GameSession::StateJoined, GameSession::StateInited, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateJoined, GameSession::StateTimeSynced, TransitionSettings::TypeCollective);
        link(machine, GameSession::StateJoined, GameSession::StateClosingJoinWindow, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateTimeSynced, GameSession::StateGameStarted, TransitionSettings::TypeSyncPoint)
            .m_options.at(TransitionSettings::OptionSyncDelay)
            .set(200);
        for (int i = 0; i <= GameSession::StateGameStarted; ++i)
            machine.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = GameSession::getStateName(i);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
    }
    ~SessionLoopback() override
    {
        zvtest::LogCapture quiet;
        m_raw.clear();
        m_rawSockets.clear();
        m_rawFactory.reset();
        // Sessions hand their connections back to their factories, which go before the network.
        for (Machine& m : m_machines)
            m.m_session.reset();
        for (Machine& m : m_machines)
            m.m_factory.reset();
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
    }
    static TransitionSettings& link(kz::StateMachineSettings& machine, int from, int to, int type)
    {
        TransitionSettings& t = machine.m_states.at(from).m_transitions.append();
        t.m_type.set(type);
        t.m_options.at(TransitionSettings::OptionState).set(to);
        return t;
    }
    // A public session that goes None, Inited, Joined and back to Inited on its own, and a reset
    // of the public and private sessions.
    void linkPublicJoinAndResets()
    {
        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_publicSession;
        link(machine, GameSession::StateNone, GameSession::StateInited, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateInited, GameSession::StateJoined, TransitionSettings::TypeLocal);
        link(machine, GameSession::StateJoined, GameSession::StateInited, TransitionSettings::TypeLocal);
        for (kz::StateMachineSettings* m : {&machine, &m_multiplayer.getMultiplayerSettings().m_privateSession}) {
            TransitionSettings& reset = m->m_transitions.append();
            reset.m_type.set(TransitionSettings::TypeLocal);
            reset.m_options.at(TransitionSettings::OptionState).set(GameSession::StateNone);
        }
    }

    // A machine at 127.0.0.(2 + n), the host when it is the first, with one local user of the
    // NAT type. A client's host address is the first machine's listening address.
    GameSession& addMachine(uint32_t nat, int maxPlayers = 3, const char* hostAddress = nullptr)
    {
        const int n = static_cast<int>(m_machines.size());
        Machine m;
        m.m_factory = std::make_unique<ConnectionFactory>(m_network->getProtocolFactory());
        m.m_factory->configure(&m_connection, &m_sockets, &m_streams);
        m.m_factory->addSocketFactory(new kz::network::RDPSocketFactory());
        m.m_factory->setWaitRound([this] { m_loop.round(); });
        S settings;
        settings.m_type.set(static_cast<uint8_t>(m_type));
        settings.m_flags = n == 0 && hostAddress == nullptr ? S::flagBit(S::FlagIsHost) : 0;
        settings.setOption(S::OptionMaxNumPlayers, maxPlayers);
        settings.m_parameters.at(S::ParameterListeningAddress) = ("rudp://127.0.0." + std::to_string(2 + n) + ":0").c_str();
        if (hostAddress != nullptr)
            settings.m_parameters.at(S::ParameterHostAddress) = hostAddress;
        else if (n != 0)
            settings.m_parameters.at(S::ParameterHostAddress) = hostAddressText().c_str();
        if (m_configure)
            m_configure(settings);
        kz::system::TimerManager* timers = &kz::system::System::getInstance()->getTimerManager();
        m.m_session.reset(m_make ? m_make(settings, timers) : new GameSession(settings, timers));
        m.m_session->setConnectionFactory(m.m_factory.get());
        EXPECT_TRUE(m.m_session->init());
        m.m_session->addEventListener(this);
        m.m_user = std::make_unique<User>(0x100 + n, 0, kz::String(("player" + std::to_string(n)).c_str()), nullptr);
        m.m_user->m_settings.m_natType.set(static_cast<int32_t>(nat));
        m.m_session->addLocalUser(m.m_user.get());
        m_machines.push_back(std::move(m));
        return session(n);
    }
    // A bare connection from 127.0.0.9 to the host's listening socket, started; it never sends
    // anything of its own.
    Connection* rawConnect()
    {
        if (!m_rawFactory) {
            m_rawFactory = std::make_unique<ConnectionFactory>(m_network->getProtocolFactory());
            m_rawFactory->configure(&m_connection, &m_sockets, &m_streams);
            m_rawFactory->addSocketFactory(new kz::network::RDPSocketFactory());
            m_rawFactory->setWaitRound([this] { m_loop.round(); });
            m_rawSockets.emplace_back(m_rawFactory->getSocket(SocketAddress("rudp://127.0.0.9:0"), 0));
        }
        Connection* connection = m_rawFactory->connect(session(0).getHostAddress(), 0);
        EXPECT_NE(connection, nullptr);
        if (connection == nullptr)
            return nullptr;
        m_raw.emplace_back(connection);
        EXPECT_TRUE(connection->connect(-1));
        return connection;
    }
    std::string hostAddressText()
    {
        kz::String text;
        session(0).getHostAddress().toString(text);
        return text.getData();
    }
    // Inits and joins the machine; true once it has entered Joined.
    bool join(int n)
    {
        if (!session(n).requestInit() || !session(n).requestJoin())
            return false;
        return m_loop.runUntil([&] { return session(n).isStateSet(GameSession::StateJoined); }, 20000);
    }
    bool onStateMachineEvent(StateMachine& machine, kz::TransitionEvent& event) override
    {
        if (event.m_type == kz::transition_message::EventTypeTransition && event.m_transition != nullptr)
            for (int n = 0; n < count(); ++n)
                if (&machine == static_cast<StateMachine*>(m_machines[static_cast<size_t>(n)].m_session.get()))
                    m_entered.push_back({n, event.m_transition->getTargetIndex(), zvtest::NetLoopback::now()});
        return true;
    }
    void onGameSessionEvent(GameSession& s, const GameSession::Event& event) override
    {
        for (Machine& m : m_machines)
            if (m.m_session.get() == &s)
                m.m_events.push_back(event);
    }
    int count() const { return static_cast<int>(m_machines.size()); }
    GameSession& session(int n) { return *m_machines[static_cast<size_t>(n)].m_session; }
    Machine& machine(int n) { return m_machines[static_cast<size_t>(n)]; }
    std::vector<GameSession::Event> errors(int n) const
    {
        std::vector<GameSession::Event> out;
        for (const GameSession::Event& e : m_machines[static_cast<size_t>(n)].m_events)
            if (e.m_type == GameSession::MessageTypeError)
                out.push_back(e);
        return out;
    }
    // "id:name:state" of every member above state 1, as the machine sees them.
    std::string members(int n)
    {
        std::string text;
        GameSession& s = session(n);
        for (uint32_t i = 0; i < s.getMemberCount(); ++i) {
            const Member& m = s.getSlot(static_cast<int>(i));
            if (m.m_state > GameSession::kMemberPlaceholder)
                text += std::to_string(i) + ":" + m.getUserName() + ":" + std::to_string(m.m_state) + " ";
        }
        return text;
    }
    std::string states()
    {
        std::string text;
        for (int n = 0; n < count(); ++n)
            text += std::to_string(session(n).getCurrentState()->getIndex()) + (n + 1 < count() ? "," : "");
        return text;
    }
    bool settleIn(const std::string& expected, uint32_t ms = 20000)
    {
        return m_loop.runUntil([&] { return states() == expected; }, ms);
    }
    void settle(uint32_t ms)
    {
        m_loop.runUntil([] { return false; }, ms);
    }

    kz::mp::MultiplayerSubSystem m_multiplayer;
    // The type of the sessions addMachine makes, and what it adds to their settings.
    int m_type = GameSession::TypePrivate;
    std::function<void(S&)> m_configure;
    // What addMachine makes its sessions with; unset makes plain game sessions.
    std::function<GameSession*(const S&, kz::system::TimerManager*)> m_make;
    std::vector<Machine> m_machines;
    std::unique_ptr<ConnectionFactory> m_rawFactory;
    std::vector<std::unique_ptr<Socket>> m_rawSockets;
    std::vector<std::unique_ptr<Connection>> m_raw;
    std::vector<Entered> m_entered;
};

} // namespace sessionloopback
