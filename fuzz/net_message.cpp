// Any bytes loaded as a message with a 32-bit body field and as a payload message: header,
// routing flags, target part, a field cut short, the payload window. Nothing may crash, and
// whatever loads must save and load again to the same fields.
// The same bytes are then received as stream data by the message streams of a host's and a
// client's connection, each owned by its group: dispatch by type id, the sender check, the
// receive routing and the host's relay decisions. A message may reach its handler only with a
// sender that is a member of the connection it came on, or one the host relayed.
// Last, the bytes reach the state synchroniser's stream of a client's connection: state updates
// (64) and resets (65) for the remote composites of the two other members and for the client's own
// local object; the synchroniser then steps once.
// And the bytes reach the state-machine stream of another client's connection, where a machine of
// four states has bound its six transition message handlers (types 7 to 12); its timers then run
// 50 ms of its own clock on.

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMessage.h"
#include "kz/base/kzMessageStream.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/session/kzStateMachine.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketConnection.h"
#include "kz/network/kzStreamManager.h"
#include "kz/system/kzTimerManager.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

class Tick : public kz::Message {
public:
    void save(kz::ByteWriter& out) const
    {
        saveHeader(out);
        out.u32(m_tick);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_tick);
    }
    uint32_t m_tick = 0;
};

bool sameFields(const kz::Message& a, const kz::Message& b)
{
    return a.m_group == b.m_group && a.m_type == b.m_type && a.m_sender == b.m_sender && a.m_flags == b.m_flags &&
           a.m_target == b.m_target;
}

template <typename M>
std::vector<uint8_t> saved(const M& message, size_t capacity)
{
    std::vector<uint8_t> bytes(capacity + 16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    message.save(out);
    if (!out.ok())
        std::abort();
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

using namespace kz::network;

// One end of a session: a connection whose message stream 11 has handlers for a fixed message
// (type 7) and a payload message (type 64), owned by a group in which the peer at the other end
// is member `remote` and this peer member `local`.
class Side {
public:
    Side(bool host, int32_t number, int32_t local, int32_t remote)
        : m_socket(SocketSettings::DescVirtual, ProtocolSettings::DescRUDP, ProtocolSettings(), SocketSettings()),
          m_connection(ConnectionSettings(), &m_socket), m_remote(remote)
    {
        m_socket.setIndex(number);
        StreamSettings& s = m_descriptors.at(StreamSettings::DescGameSession);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        auto* manager = new StreamManager();
        m_connection.setStreamManager(manager);
        manager->setStreams(m_descriptors);
        m_dispatcher = dynamic_cast<MessageDispatcher*>(m_connection.getStream(StreamSettings::DescGameSession));
        if (m_dispatcher == nullptr)
            std::abort();
        m_dispatcher->registerHandler(7, &m_fixed);
        m_dispatcher->registerHandler(64, &m_payload);
        m_group.setHost(host);
        m_group.setRoutingEnabled(true);
        if (!host)
            m_group.setHostConnection(&m_connection);
        MessagingGroup::Member self;
        self.m_index = local;
        self.m_state = MessagingGroup::Member::StateJoined;
        self.m_flags = host ? MessagingGroup::Member::FlagHost : 0;
        MessagingGroup::Member other;
        other.m_index = remote;
        other.m_state = MessagingGroup::Member::StateJoined;
        other.m_flags = MessagingGroup::Member::FlagRemote | (host ? 0 : MessagingGroup::Member::FlagHost);
        other.m_connection = &m_connection;
        m_group.addMember(self);
        m_group.addMember(other);
        m_group.bindConnection(m_connection);
    }
    ~Side() { m_group.unbindConnection(m_connection); }

    void receive(const std::vector<uint8_t>& bytes)
    {
        m_dispatcher->receiveSingle(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    template <typename M>
    bool onMessage(kz::TMessageStream<M>& message)
    {
        const bool relayed = !m_group.isHost() && (message.m_flags & kz::Message::FlagRouted) != 0;
        if (message.m_sender != m_remote && !relayed)
            std::abort();
        return message.getRemaining() == 0;
    }

private:
    StreamManager::Descriptors m_descriptors;
    Socket m_socket;
    SocketConnection m_connection;
    int32_t m_remote;
    MessagingGroup m_group;
    MessageDispatcher* m_dispatcher = nullptr;
    MessageHandlerAdapter<Tick, Side> m_fixed{this, &Side::onMessage<Tick>};
    MessageHandlerAdapter<kz::Message, Side> m_payload{this, &Side::onMessage<kz::Message>};
};

// A client (member 1) joined to the host (member 0) by a connected connection whose one message
// stream is the given one; the group owns the connection.
class ClientLink {
public:
    ClientLink(int32_t number, int stream)
        : m_socket(SocketSettings::DescVirtual, ProtocolSettings::DescRUDP, ProtocolSettings(), SocketSettings()),
          m_connection(ConnectionSettings(), &m_socket)
    {
        m_socket.setIndex(number);
        StreamSettings& s = m_descriptors.at(stream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        auto* manager = new StreamManager();
        m_connection.setStreamManager(manager);
        manager->setStreams(m_descriptors);
        m_connection.setState(Connection::StateConnected);
        m_dispatcher = dynamic_cast<MessageDispatcher*>(m_connection.getStream(stream));
        if (m_dispatcher == nullptr)
            std::abort();
        m_group.setHostConnection(&m_connection);
        MessagingGroup::Member self;
        self.m_index = 1;
        self.m_state = MessagingGroup::Member::StateJoined;
        MessagingGroup::Member host;
        host.m_index = 0;
        host.m_state = MessagingGroup::Member::StateJoined;
        host.m_flags = MessagingGroup::Member::FlagRemote | MessagingGroup::Member::FlagHost;
        host.m_connection = &m_connection;
        m_group.addMember(self);
        m_group.addMember(host);
        m_group.getSlot(0).m_state = MessagingGroup::Member::StateJoined;
        m_group.getSlot(1).m_state = MessagingGroup::Member::StateJoined;
        m_group.bindConnection(m_connection);
    }
    ~ClientLink() { m_group.unbindConnection(m_connection); }

    void receive(const std::vector<uint8_t>& bytes)
    {
        m_dispatcher->receiveSingle(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    MessagingGroup m_group;
    MessageDispatcher* m_dispatcher = nullptr;

private:
    StreamManager::Descriptors m_descriptors;
    Socket m_socket;
    SocketConnection m_connection;
};

// A client whose connection carries the state synchroniser's stream; the host and member 2 are
// mirrored by remote composites, member 1 is a local object.
class SyncSide {
public:
    SyncSide() : m_link(3, StreamSettings::DescStateSynchronizer)
    {
        m_sync.addPlayers(m_link.m_group);
        for (int i = 0; i < 2; ++i) {
            m_remotes[i] = new kz::mp::RemoteSceneObject();
            m_remotes[i]->setId(i == 0 ? 0 : 2);
            m_sync.addObject(m_remotes[i]);
        }
        m_local.setId(1);
        m_sync.addObject(&m_local);
        m_sync.start(0);
        m_sync.activate();
        if (!m_link.m_dispatcher->getEntry(kz::mp::StateSynchronizer::MessageTypeStateUpdate).m_registered)
            std::abort();
    }
    ~SyncSide()
    {
        m_sync.resetObjects();
        for (kz::mp::RemoteSceneObject* remote : m_remotes)
            remote->release();
    }

    void receive(const std::vector<uint8_t>& bytes)
    {
        m_link.receive(bytes);
        m_sync.update();
    }

private:
    ClientLink m_link;
    kz::mp::StateSynchronizer m_sync;
    kz::mp::RemoteSceneObject* m_remotes[2] = {};
    kz::mp::LocalObject m_local;
};

// A client whose connection carries the state machine's stream, with a machine of four states:
// 0 -> 1 collective, 0 -> 2 time-synchronised, 1 -> 2 for the host only, and a user-managed
// default transition to 3. Its timers run on a clock of its own.
class MachineSide {
public:
    MachineSide() : m_link(4, StreamSettings::DescStateMachine)
    {
        using T = kz::TransitionSettings;
        kz::StateMachine::Settings settings;
        const char* const names[] = {"lobby", "ready", "race", "results"};
        for (int i = 0; i < 4; ++i)
            settings.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = names[i];
        const int links[][3] = {{0, 1, T::TypeCollective}, {0, 2, T::TypeSyncPoint}, {1, 2, T::TypeHost}};
        for (const auto& link : links) {
            T& t = settings.m_states.at(link[0]).m_transitions.append();
            t.m_type.set(link[2]);
            t.m_options.at(T::OptionState).set(link[1]);
        }
        T& fallback = settings.m_transitions.append();
        fallback.m_type.set(T::TypeUserManaged);
        fallback.m_options.at(T::OptionState).set(3);
        m_timers.setClock(&clock);
        m_machine = std::make_unique<kz::StateMachine>(settings, &m_link.m_group, &m_timers);
        if (!m_machine->createStates(4) || !m_machine->start())
            std::abort();
        m_machine->registerMessageHandlers(*m_link.m_dispatcher);
        for (uint32_t type = 7; type <= 12; ++type)
            if (!m_link.m_dispatcher->getEntry(type).m_registered)
                std::abort();
    }

    void receive(const std::vector<uint8_t>& bytes)
    {
        m_link.receive(bytes);
        s_now += 50;
        m_timers.poll(s_now);
    }

private:
    static uint32_t clock() { return s_now; }
    static inline uint32_t s_now = 1000;

    ClientLink m_link;
    kz::system::TimerManager m_timers;
    // Goes first: it takes its handlers off the link's stream.
    std::unique_ptr<kz::StateMachine> m_machine;
};

struct Session {
    Session()
    {
        NetworkSubSystem::createInstance();
        DefaultMessageHandler::install();
        m_host = std::make_unique<Side>(true, 1, 0, 2);
        m_client = std::make_unique<Side>(false, 2, 2, 0);
        m_sync = std::make_unique<SyncSide>();
        m_machine = std::make_unique<MachineSide>();
    }
    std::unique_ptr<Side> m_host;
    std::unique_ptr<Side> m_client;
    std::unique_ptr<SyncSide> m_sync;
    std::unique_ptr<MachineSide> m_machine;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    if (size > 0x20000)
        return 0;

    Tick first;
    {
        kz::ByteReader in(data, static_cast<int>(size));
        first.load(in);
    }
    const std::vector<uint8_t> again = saved(first, size);
    Tick second;
    {
        kz::ByteReader in(again.data(), static_cast<int>(again.size()));
        second.load(in);
    }
    if (!sameFields(first, second) || first.m_tick != second.m_tick)
        std::abort();

    std::vector<uint8_t> window(data, data + size);
    kz::MessageStream payload;
    payload.load(window.data(), static_cast<uint32_t>(window.size()), static_cast<uint32_t>(window.size()), 0);
    if (payload.getEnd() != size || payload.getPosition() > size)
        std::abort();
    std::vector<uint8_t> forwarded = saved(payload, size);
    kz::MessageStream reloaded;
    reloaded.load(forwarded.data(), static_cast<uint32_t>(forwarded.size()), static_cast<uint32_t>(forwarded.size()), 0);
    if (!sameFields(payload, reloaded) || reloaded.getRemaining() != payload.getRemaining() ||
        (payload.getRemaining() > 0 && std::memcmp(reloaded.getUnread(), payload.getUnread(), payload.getRemaining()) != 0))
        std::abort();

    // Stream data is never empty.
    if (size == 0)
        return 0;
    static Session session;
    const std::vector<uint8_t> bytes(data, data + size);
    session.m_host->receive(bytes);
    session.m_client->receive(bytes);
    session.m_sync->receive(bytes);
    session.m_machine->receive(bytes);
    return 0;
}
