// Receiving small messages: stream data holding three messages goes through the message stream's
// dispatcher (type look-up, decoding into the adapter's message), the receive routing of the
// client's group that owns the connection (sender check, addressing) and reaches the handler;
// beside it, the same handler called on the three messages decoded beforehand. Items are
// messages, so the table's items/s is messages per second. The handler is called the way the
// adapter calls it, through its operation pointer, on both sides; set-up checks that a delivery
// reaches it once per message with the fields the baseline was decoded to. Both sides run on one
// thread, so they are compared by CPU time (the machine may be shared).

#include "bench/zvBenchRatio.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMessageStream.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketConnection.h"
#include "kz/network/kzStreamManager.h"

#include <cstdarg>
#include <memory>
#include <vector>

namespace {

using namespace kz::network;

constexpr int kSyncStream = StreamSettings::DescStateSynchronizer;
constexpr uint8_t kType = 20;
constexpr int kMessagesPerDelivery = 3;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

class Tick : public kz::Message {
public:
    Tick() { m_type = kType; }
    void save(kz::ByteWriter& out) const
    {
        saveHeader(out);
        out.u32(m_tick);
        out.u16(m_object);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_tick);
        readField(in, m_object);
    }
    uint32_t m_tick = 0;
    uint16_t m_object = 0;
};

// Keeps the latest tick per sender and object.
class Receiver {
public:
    using Operation = MessageHandlerAdapter<Tick, Receiver>::Operation;

    bool onTick(kz::TMessageStream<Tick>& tick)
    {
        m_latest[tick.m_sender & 15][tick.m_object & 15] = tick.m_tick;
        ++m_count;
        return true;
    }
    uint32_t m_latest[16][16] = {};
    uint64_t m_count = 0;
};

// A client's connection to the host with its synchroniser stream, owned by the client's group.
struct Client {
    Client()
        : m_socket(SocketSettings::DescVirtual, ProtocolSettings::DescRUDP, ProtocolSettings(), SocketSettings()),
          m_connection(ConnectionSettings(), &m_socket)
    {
        m_socket.setIndex(1);
        StreamSettings& s = m_descriptors.at(kSyncStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        auto* manager = new StreamManager();
        m_connection.setStreamManager(manager);
        manager->setStreams(m_descriptors);
        m_dispatcher = dynamic_cast<MessageDispatcher*>(m_connection.getStream(kSyncStream));
        m_dispatcher->registerHandler(kType, &m_adapter);
        m_group.setHostConnection(&m_connection);
        MessagingGroup::Member self;
        self.m_index = 2;
        self.m_state = MessagingGroup::Member::StateJoined;
        MessagingGroup::Member host;
        host.m_index = 0;
        host.m_state = MessagingGroup::Member::StateJoined;
        host.m_flags = MessagingGroup::Member::FlagHost | MessagingGroup::Member::FlagRemote;
        m_group.addMember(self);
        m_group.addMember(host);
        m_group.bindConnection(m_connection);
    }
    ~Client() { m_group.unbindConnection(m_connection); }

    StreamManager::Descriptors m_descriptors;
    Socket m_socket;
    SocketConnection m_connection;
    MessagingGroup m_group;
    Receiver m_receiver;
    MessageHandlerAdapter<Tick, Receiver> m_adapter{&m_receiver, &Receiver::onTick};
    MessageDispatcher* m_dispatcher = nullptr;
};

std::unique_ptr<Client> g_client;
std::vector<uint8_t> g_data;

std::vector<uint8_t> threeTicks()
{
    std::vector<uint8_t> bytes(64);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    for (int i = 0; i < kMessagesPerDelivery; ++i) {
        Tick tick;
        tick.m_sender = 0;
        tick.m_tick = 1000 + static_cast<uint32_t>(i);
        tick.m_object = static_cast<uint16_t>(i);
        tick.save(out);
    }
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

void DispatchThreeMessages(benchmark::State& state)
{
    MessageDispatcher& dispatcher = *g_client->m_dispatcher;
    for (auto _ : state)
        dispatcher.receiveSingle(g_data.data(), static_cast<uint32_t>(g_data.size()));
    benchmark::DoNotOptimize(g_client->m_receiver.m_count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerDelivery);
}
BENCHMARK(DispatchThreeMessages);

// The three messages as the handler sees them, decoded before any timing.
struct Decoded {
    Decoded()
    {
        const int size = static_cast<int>(g_data.size()) / kMessagesPerDelivery;
        for (int i = 0; i < kMessagesPerDelivery; ++i) {
            kz::ByteReader in(g_data.data() + i * size, size);
            static_cast<Tick&>(m_ticks[i]).load(in);
            m_ticks[i].m_sendOption = kSyncStream;
        }
    }
    kz::TMessageStream<Tick> m_ticks[kMessagesPerDelivery];
};

void HandleThreeDecoded(benchmark::State& state)
{
    Decoded decoded;
    Receiver* receiver = &g_client->m_receiver;
    Receiver::Operation operation = &Receiver::onTick;
    // A call through an operation the compiler cannot see, as the adapter's is.
    benchmark::DoNotOptimize(receiver);
    benchmark::DoNotOptimize(operation);
    for (auto _ : state)
        for (auto& tick : decoded.m_ticks) {
            benchmark::DoNotOptimize(&tick);
            benchmark::DoNotOptimize((receiver->*operation)(tick));
        }
    benchmark::DoNotOptimize(receiver->m_count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerDelivery);
}

// One delivery reaches the handler once per message, with the baseline's fields.
bool deliveryReachesHandler()
{
    Receiver& receiver = g_client->m_receiver;
    const uint64_t before = receiver.m_count;
    g_client->m_dispatcher->receiveSingle(g_data.data(), static_cast<uint32_t>(g_data.size()));
    const Decoded decoded;
    for (const auto& tick : decoded.m_ticks)
        if (receiver.m_latest[tick.m_sender & 15][tick.m_object & 15] != tick.m_tick)
            return false;
    return receiver.m_count == before + kMessagesPerDelivery;
}
BENCHMARK(HandleThreeDecoded);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Three small messages per delivery on the synchroniser stream",
                        Clock::Cpu,
                        {{"dispatch, adapter and routing", "DispatchThreeMessages", "HandleThreeDecoded", TimeOf, atMost(3)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::setLogSink(&quiet);
        NetworkSubSystem::createInstance();
        DefaultMessageHandler::install();
        g_client = std::make_unique<Client>();
        g_data = threeTicks();
        return g_client->m_dispatcher != nullptr && deliveryReachesHandler();
    };
    hooks.m_tearDown = [] {
        g_client.reset();
        NetworkSubSystem::destroyInstance();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
