// The state synchroniser's game tick in a race of 16: this peer's bike (a root with 20 rigid
// bodies moved along a line every tick) and the twins of the 15 other bikes, the 15 other members
// joined by reliable loopback connections pumped with fake time between the ticks. Each tick the
// synchroniser moves the twins on, samples the bike when it is due and sends its compressed state
// to every member whose interval has passed. Beside it, the same state block compressed alone
// with the same compressor and settings. The tick's figure is microseconds per tick.

#include "kz/compression/kzCompressorZLIB.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/mp/kzNetworkedSceneObject.h"
#include "kz/mp/kzObjectCollection.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzRDPSocketFactory.h"
#include "kz/network/kzServiceFactory.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzSystem.h"
#include "kz/base/kzLogSink.h"
#include "platform/net/netUdp.h"
#include "tests/support/NetLoopback.h"
#include "tests/support/PhysicsServicesFixture.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kz::network;
using kz::BaseObject;
using kz::BulletObject;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using kz::mp::StateSynchronizer;

constexpr int kMembers = 16;
constexpr int kBodies = 20;
constexpr int kTicks = 240;
// One tick of fake time in milliseconds; the 240 ticks of one iteration cover 3.84 seconds of it.
constexpr uint32_t kTickMs = 16;
// Used both as the index of the stream's settings and as the group's default stream, so the two
// agree.
constexpr int kSyncStream = StreamSettings::DescStateSynchronizer;

// A log sink that drops everything, installed before the race is built.
void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// A bike as replication sees it: a root with 20 rigid bodies in a grid beneath it.
struct Bike {
    // Holds the reference from new until the destructor releases it, or until Twin hands the
    // object over and sets this to null.
    DummyObject* root = new DummyObject();
    std::vector<BulletObject*> bodies;

    Bike()
    {
        root->setPosition(Vector3<float>(2, 5, -1));
        for (int i = 0; i < kBodies; ++i) {
            // Five columns, four rows and a depth that grows with i: body 7 sits at (0.8, 0.3,
            // 0.7).
            const Vector3<float> at(static_cast<float>(i % 5) * 0.4f, static_cast<float>(i / 5) * 0.3f, 0.1f * static_cast<float>(i));
            BulletObject* body = physicstest::makeBox(at, true, Vector3<float>(0.15f, 0.1f, 0.1f));
            root->addChild(body);
            // The parent keeps the body alive from here on, so the pointers in bodies are borrowed
            // and last no longer than the tree that holds them.
            body->release();
            bodies.push_back(body);
        }
        root->updateTransformMatrix();
    }
    ~Bike()
    {
        if (root != nullptr)
            root->release();
    }
    // Has to succeed before placeAt is called, because placeAt indexes m_starts for each body and
    // this is where that list is filled. It stops at the first body that cannot be created.
    bool startPath()
    {
        for (BulletObject* body : bodies) {
            if (!body->createBody())
                return false;
            m_starts.push_back(body->getPosition());
        }
        m_rootStart = root->getPosition();
        return true;
    }
    // Everything where the line is at the tick, at 4 units per second.
    void placeAt(uint32_t tick)
    {
        const Vector3<float> velocity(4.0f, 0.2f, 1.0f);
        // Positions are worked out from the recorded start and not added up tick by tick, so no
        // rounding error builds up. Tick 60 is one second along, at (4, 0.2, 1) from the start;
        // tick 6000 jumps back to the start, which keeps the distance along x below 400.
        const Vector3<float> offset = velocity * (static_cast<float>(tick % 6000) / 60.0f);
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->setWorldTransform(m_starts[i] + offset, bodies[i]->getRotation());
            // The body's velocity is kept equal to the speed at which it is being moved.
            bodies[i]->setLinearVelocity(velocity);
        }
        root->setPosition(m_rootStart + offset);
        root->updateTransformMatrix();
    }

private:
    std::vector<Vector3<float>> m_starts;
    Vector3<float> m_rootStart;
};

// Another peer's bike here: the same model, its root a remote scene object, its bodies remote dummies.
struct Twin {
    // Supplies the object tree that the remote objects then take over. Its startPath and placeAt
    // are never called, and its bodies list is not used once the replacement has been made.
    Bike model;
    kz::mp::RemoteSceneObject* remote = new kz::mp::RemoteSceneObject();
    kz::mp::ObjectCollection<kz::mp::RemoteDummyObject*> dummies;

    explicit Twin(uint32_t id)
    {
        // The root is replaced first, because the next replacement looks for the bodies beneath
        // remote. Clearing model.root afterwards keeps the destructor of Bike from releasing the
        // old root.
        kz::mp::RemoteSceneObject::replaceSceneObject(model.root, remote);
        model.root = nullptr;
        kz::mp::RemoteDummyObject::replacePhysicsObjects(remote, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, dummies);
        remote->setId(id);
    }
    ~Twin()
    {
        // This body runs before the members are destroyed, so dummies still exists during the
        // reset.
        remote->reset();
        remote->release();
    }
};

// The network subsystem with reliable loopback sockets, the pumped I/O with fake time, and this
// peer (member 0, the host) joined to 15 members, each over a connection of its own.
struct Race {
    // The first member, so the system exists before anything else here is built and is destroyed
    // after all of it.
    struct SystemScope {
        SystemScope() { kz::system::System::createInstance(); }
        ~SystemScope() { kz::system::System::destroyInstance(); }
    } system;
    zvtest::NetLoopback loop;
    NetworkSubSystem* network = nullptr;
    ConnectionFactory* factory = nullptr;
    ConnectionSettings connectionSettings;
    ConnectionFactory::SocketDescriptors sockets;
    ConnectionFactory::StreamDescriptors streams;
    std::unique_ptr<Socket> listener;
    // Owns both ends of each connection, the outgoing and the accepted one.
    std::vector<std::unique_ptr<Connection>> connections;
    // Borrowed pointers to this peer's ends, in member order: accepted[m - 1] belongs to member m.
    std::vector<Connection*> accepted;
    MessagingGroup group;
    physicstest::PhysicsServices physics;
    Bike bike;
    kz::mp::NetworkedSceneObject local;
    std::vector<std::unique_ptr<Twin>> twins;
    StateSynchronizer sync;
    uint32_t tick = 0;
    bool ready = false;

    Race()
    {
        configureNetwork();
        // The steps build on each other and stop at the first failure: join needs the accepted
        // connections, and the later placeAt calls need startPath. A failure leaves ready false,
        // and the constructor returns without setting up the synchroniser.
        ready = connect() && join() && bike.startPath();
        if (!ready)
            return;
        local.setRootObject(bike.root);
        // Ids match member indices: 0 for this peer's bike, 1 to 15 for the twins.
        local.setId(0);
        for (int m = 1; m < kMembers; ++m)
            twins.push_back(std::make_unique<Twin>(static_cast<uint32_t>(m)));
        // The template the game's configuration gives every object.
        auto& objectSettings = sync.getSettings().m_networkObject;
        objectSettings.setOption(kz::mp::NetworkObject::Settings::OptionExtrapolationCap, 10);
        objectSettings.setOption(kz::mp::NetworkObject::Settings::OptionInterpolationPeriod, 4);
        sync.addPlayers(group);
        sync.addObject(&local);
        for (auto& twin : twins)
            sync.addObject(twin->remote);
        sync.start(0);
        sync.activate();
        // Checks that the synchroniser took up all 15 connections and that member 1 starts at the
        // base interval; saveBlock's expectation of updates at ticks 0 and 4 rests on that
        // interval.
        ready = sync.getConnectionCount() == kMembers - 1 && sync.getMember(1).m_interval == StateSynchronizer::kBaseInterval;
    }
    ~Race()
    {
        // The order matters: the synchroniser lets go of the objects before the twins free them,
        // the group lets go of the connections before they are deleted, and the network subsystem
        // goes last, after the sockets and connections that were made through it.
        sync.resetObjects();
        twins.clear();
        for (Connection* c : accepted)
            group.unbindConnection(*c);
        connections.clear();
        listener.reset();
        NetworkSubSystem::destroyInstance();
    }

    // Has to run before connect, which uses the factory made here. The factories are given the
    // addresses of the settings, not just values, so those settings have to outlive them; the ones
    // held in Race do, because the destructor's body destroys the subsystem before the members go.
    void configureNetwork()
    {
        network = NetworkSubSystem::createInstance();
        DefaultMessageHandler::install();
        ProtocolSettings& rudp = network->getNetworkSettings().m_protocols.at(ProtocolSettings::DescRUDP);
        rudp.m_parameters.at(ProtocolSettings::ParameterName) = "rudp";
        rudp.m_parameters.at(ProtocolSettings::ParameterLayer) = "4";
        // Ties the protocol to the RDP socket type, whose settings are filled in below and whose
        // factory is added at the end.
        rudp.m_options.at(ProtocolSettings::OptionSocket).set(SocketSettings::DescRDP);
        rudp.m_properties.at(ProtocolSettings::PropertyPacketOrientation).set(1);
        ProtocolSettings& own = network->getNetworkSettings().m_protocols.at(ProtocolSettings::DescConnection);
        own.m_parameters.at(ProtocolSettings::ParameterName) = "connection";
        auto* protocols = new ProtocolFactory();
        protocols->setDescriptors(&network->getNetworkSettings().m_protocols);
        network->setProtocolFactory(protocols);
        auto* services = new ServiceFactory();
        services->configure(&network->getNetworkSettings().m_services);
        network->setServiceFactory(services);

        SocketSettings& rdp = sockets.at(SocketSettings::DescRDP);
        const std::pair<int, int> options[] = {
            {SocketSettings::OptionMTU, 1384},          {SocketSettings::OptionSendBufferSize, 1 << 16},
            {SocketSettings::OptionSendWindowSize, 1 << 16}, {SocketSettings::OptionMaxNumRetries, 5},
            {SocketSettings::OptionMinResendPeriod, 100}, {SocketSettings::OptionMaxResendPeriod, 1600},
            {SocketSettings::OptionAckPeriod, 50},      {SocketSettings::OptionSendTimeout, 30000},
            {SocketSettings::OptionPingPeriod, 1000},   {SocketSettings::OptionRecvBufferSize, 1 << 16},
            {SocketSettings::OptionRecvWindowSize, 1 << 16}, {SocketSettings::OptionNAckPeriod, 100},
        };
        for (const auto& [option, value] : options)
            rdp.m_options.at(option).set(value);
        rdp.m_mode.set(kz::io::IODevice::ModeBuffered);

        connectionSettings.m_options.at(ConnectionSettings::OptionCloseTimeout).set(2000);
        connectionSettings.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        connectionSettings.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        StreamSettings& s = streams.at(kSyncStream);
        s.m_parameters.at(StreamSettings::ParameterType) = "1";
        s.m_parameters.at(StreamSettings::ParameterName) = "statesynchronizer";
        // FlagAutoCreate is a bit position, so it is shifted into a mask.
        s.m_flags = 1u << StreamSettings::FlagAutoCreate;
        s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);

        factory = new ConnectionFactory(protocols);
        factory->configure(&connectionSettings, &sockets, &streams);
        factory->addSocketFactory(new RDPSocketFactory());
        network->setConnectionFactory(factory);
    }

    // Every other member connects to this peer's listening socket.
    bool connect()
    {
        SocketAddress address(ProtocolSettings::DescRUDP);
        address.setAddress(platform::net::kLoopback);
        listener.reset(factory->getSocket(address, 0));
        // The cast gives null both for a missing socket and for one of another type, so a single
        // test covers the two.
        auto* listening = dynamic_cast<RDPSocket*>(listener.get());
        if (listening == nullptr || !listening->listen(listening->getLocalAddress(), kMembers))
            return false;
        // Members connect strictly one after another. Waiting for a backlog of one and accepting
        // it at once means that the accepted end belongs to the member just started, so it can be
        // given m as its user id.
        for (int m = 1; m < kMembers; ++m) {
            Connection* outgoing = factory->connect(listening->getLocalAddress(), 0);
            if (outgoing == nullptr)
                return false;
            connections.emplace_back(outgoing);
            if (!outgoing->connect(-1) || !loop.runUntil([&] { return listening->getBacklogCount() == 1; }))
                return false;
            Connection* in = listening->accept();
            if (in == nullptr)
                return false;
            connections.emplace_back(in);
            // The outgoing side is pumped until it reports itself connected, and what is still in
            // flight is drained before the next member begins.
            if (!loop.runUntil([&] { return outgoing->getState() == Connection::StateConnected; }))
                return false;
            loop.drain();
            // Room for updates every 4 ticks to all 16.
            in->getQoSInfo()->m_bandwidth = 1u << 20;
            in->setUserId(static_cast<uint32_t>(m));
            accepted.push_back(in);
        }
        return true;
    }

    bool join()
    {
        group.setHost(true);
        group.setDefaultStream(kSyncStream);
        MessagingGroup::Member self;
        self.m_index = 0;
        self.m_state = MessagingGroup::Member::StateJoined;
        self.m_flags = MessagingGroup::Member::FlagHost;
        // The index returned has to be the one asked for, here and for the remote members below.
        // The rest of the benchmark uses m as the group index, the twin's id and, less one, the
        // position in accepted.
        if (group.addMember(self) != 0)
            return false;
        for (int m = 1; m < kMembers; ++m) {
            Connection& c = *accepted[static_cast<size_t>(m - 1)];
            // Undone one by one in the destructor, before the connections are deleted.
            group.bindConnection(c);
            MessagingGroup::Member record;
            record.m_index = m;
            record.m_state = MessagingGroup::Member::StateJoined;
            record.m_flags = MessagingGroup::Member::FlagRemote;
            record.m_connection = &c;
            if (group.addMember(record) != m)
                return false;
        }
        for (int m = 0; m < kMembers; ++m) {
            group.getSlot(m).m_state = MessagingGroup::Member::StateJoined;
            group.getSlot(m).m_routeMask = 0;
        }
        return true;
    }

    // Lets a tick's worth of fake time pass, delivering what was sent.
    void advance()
    {
        // Notes where the clock should end before pumping, so that every tick takes its full time
        // however the pumping went.
        const uint32_t end = zvtest::NetLoopback::now() + kTickMs;
        loop.runUntil([] { return false; }, kTickMs);
        // The signed difference stays right when the 32-bit clock wraps. If the target is 1016 and
        // pumping stopped at 1010, the remaining 6 ms are added and one more round delivers what
        // has become due; if the target was reached or passed, nothing is added.
        const int32_t left = static_cast<int32_t>(end - zvtest::NetLoopback::now());
        if (left > 0) {
            loop.clock().advance(static_cast<uint32_t>(left));
            loop.round();
        }
    }
};

// Held by pointer so that the tear-down hook can destroy the race at a chosen moment, before the
// program's statics go.
std::unique_ptr<Race> g_race;
// Filled once by saveBlock and only read by CompressBlock.
uint8_t g_block[StateSynchronizer::kScratchSize];
int g_blockSize = 0;

// The bike's state as one update carries it.
bool saveBlock()
{
    Race& race = *g_race;
    // Plays ticks 0 to 7, which takes in two rounds of updates four ticks apart, and leaves
    // race.tick at 8.
    for (int i = 0; i < 8; ++i) {
        race.bike.placeAt(race.tick++);
        race.sync.update();
        race.advance();
    }
    // Every member was sent the updates of ticks 0 and 4.
    for (int m = 1; m < kMembers; ++m)
        if (race.sync.getMember(m).m_lastSentTick != 4) {
            std::fprintf(stderr, "member %d was not sent its updates\n", m);
            return false;
        }
    // Tick 8 is one the bike is sampled on anyway, every body with it.
    race.local.setTick(race.tick);
    // Writes straight into g_block, whose size is the synchroniser's own scratch size.
    kz::mp::StateWriter writer(g_block, sizeof(g_block));
    race.local.saveState(writer);
    g_blockSize = writer.position();
    // With 20 bodies the limit is 52 + 2 + 160 = 214 bytes. Anything shorter would make
    // CompressBlock work on less than a full update and spoil the comparison.
    if (g_blockSize < 52 + 2 + kBodies * 8) {
        std::fprintf(stderr, "the bike's state holds %d bytes, not every body\n", g_blockSize);
        return false;
    }
    return true;
}

void SynchronizerTick(benchmark::State& state)
{
    Race& race = *g_race;
    using Clock = std::chrono::steady_clock;
    // The tick counter carries on from saveBlock and from one iteration to the next; it is never
    // reset, so the bike keeps moving along its line.
    for (auto _ : state) {
        Clock::duration spent{};
        for (int i = 0; i < kTicks; ++i) {
            race.bike.placeAt(race.tick++);
            // Only the synchroniser's update is on the clock; moving the bike and pumping the
            // network stay outside it.
            const Clock::time_point before = Clock::now();
            race.sync.update();
            spent += Clock::now() - before;
            race.advance();
        }
        // Google Benchmark expects seconds here, and dividing by kTicks makes one iteration stand
        // for one average tick: 2.4 ms spent over 240 ticks is reported as 10 microseconds. The
        // average includes ticks on which nothing is sent.
        state.SetIterationTime(std::chrono::duration<double>(spent).count() / kTicks);
    }
    state.counters["bytes"] = g_blockSize;
}
BENCHMARK(SynchronizerTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(zv::bench::iterations(12));

void CompressBlock(benchmark::State& state)
{
    std::vector<uint8_t> out(MessagingGroup::kMessageBufferSize);
    for (auto _ : state) {
        // A new compressor is made on each pass, so its construction is part of the measured time.
        // Quality and speed come from the synchroniser's own constants, so a change there carries
        // over to this side.
        const int size = kz::compression::CompressorZLIB().compressToBuffer(
            g_block, g_blockSize, out.data(), static_cast<int>(out.size()), StateSynchronizer::kCompressQuality,
            StateSynchronizer::kCompressSpeed);
        // A result of zero or less counts as failure and marks the run with an error, so it does
        // not pass for a very fast compression.
        if (size <= 0)
            state.SkipWithError("the block did not compress");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = g_blockSize;
}
BENCHMARK(CompressBlock)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Google Benchmark reports manual time in the real-time figure, so the real clock is the one
    // that carries the synchroniser's result. An average tick may cost at most three times one
    // compression.
    const Ratios ratios{"The synchroniser's tick with 16 members against compressing one update's states alone",
                        Clock::Real,
                        {{"average tick, 240 ticks", "SynchronizerTick", "CompressBlock", TimeOf, atMost(3)}}};
    Hooks hooks;
    // The sink goes in first so that building the race logs nothing. saveBlock comes last because
    // it needs a finished race, and it leaves g_block ready for CompressBlock.
    hooks.m_setUp = [] {
        kz::setLogSink(&quiet);
        g_race = std::make_unique<Race>();
        if (!g_race->ready) {
            std::fprintf(stderr, "the race of 16 could not be set up\n");
            return false;
        }
        return saveBlock();
    };
    hooks.m_tearDown = [] { g_race.reset(); };
    return zvBenchMain(argc, argv, ratios, hooks);
}
