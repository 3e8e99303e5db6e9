// Reliable 1,384-byte messages between two reliable datagram sockets on 127.0.0.1, with the I/O
// thread running on the real clock, beside a plain UDP sender and receiver moving the same
// payloads over loopback (target: at least 0.25x the plain rate). The reliable figure holds the
// send queues and their windows, coalescing, the endpoint's dispatch, the receive queue's copy
// into the incoming ring and the acknowledgements. After the runs, one counted transfer gives the
// pure acknowledgement datagrams per data datagram.

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzPacketAllocator.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzRDPHeader.h"
#include "kz/network/kzRDPSocket.h"
#include "platform/net/netUdp.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kz::network;

constexpr uint32_t kMessage = 1384;
// Messages per iteration on both sides: 2,000 of 1,384 bytes make 2,768,000 payload bytes.
constexpr int kBatch = 2000;
// Bounds each waitFor(), so that a stalled link ends in a false result and not in a hang.
constexpr auto kPatience = std::chrono::seconds(10);

void quiet(int, int, int level, const char*, const char*, int, const char* format, va_list args)
{
    if (level >= 4) {
        std::vfprintf(stderr, format, args);
    }
}

SocketSettings socketSettings()
{
    // The engine configuration's reliable socket, its events handed over on the I/O thread.
    SocketSettings s;
    // Pairs of option index and value, written into the settings one by one by the loop below.
    const int32_t options[][2] = {
        {SocketSettings::OptionMTU, 1384},           {SocketSettings::OptionSendBufferSize, 262144},
        {SocketSettings::OptionRecvBufferSize, 262144}, {SocketSettings::OptionSendWindowSize, 65536},
        {SocketSettings::OptionRecvWindowSize, 65536}, {SocketSettings::OptionSendTimeout, 10000},
        {SocketSettings::OptionMaxNumRetries, 10},   {SocketSettings::OptionMinResendPeriod, 100},
        {SocketSettings::OptionMaxResendPeriod, 3000}, {SocketSettings::OptionAckPeriod, 50},
        {SocketSettings::OptionNAckPeriod, 100},     {SocketSettings::OptionPingPeriod, 1000},
    };
    for (const auto& option : options)
        s.m_options.at(option[0]).set(option[1]);
    s.m_mode.set(kz::io::IODevice::ModeDirect);
    return s;
}

// Counts what a socket delivers and gives the packets back at once, on the I/O thread; the
// sending thread waits on it.
class Reader : public kz::io::IOEventListener {
public:
    void onEvent(const kz::io::IOMessage& message) override
    {
        const kz::io::IOEvent& event = message.m_event;
        auto* socket = dynamic_cast<Socket*>(message.m_device);
        // The counters are written here on the I/O thread and read by the waiting thread, so the
        // whole event is handled under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (event.m_category == kz::io::IOEvent::CategoryData && socket != nullptr) {
            const auto* items = static_cast<const kz::io::IODataQueue*>(event.m_data);
            for (int i = 0; i < items->getCount(); ++i) {
                auto* packet = static_cast<IncomingPacket*>(static_cast<Packet*>(items->at(i)));
                // The size is read before the release, because the packet belongs to the socket
                // again afterwards.
                m_bytes += packet->getSize();
                ++m_packets;
                socket->releasePacket(packet);
            }
        } else {
            // Only the latest control code is kept; each one replaces the code before it.
            m_lastControl = event.m_code;
        }
        m_changed.notify_all();
    }

    // Waits until pred holds (under the lock) or the patience runs out.
    template <typename Pred>
    bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before the first sleep, so an event that came before the call
        // still counts. It runs with the mutex held and must read the fields directly: calling
        // packets() from it would lock the same mutex twice.
        return m_changed.wait_for(lock, kPatience, [&] { return pred(*this); });
    }
    // Waits for the next change, at most a while; false when none came.
    bool waitForChange(uint64_t packets)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The caller passes the count it saw earlier. If the count has moved on since, this
        // returns at once, so a packet arriving between the two calls is not missed.
        return m_changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_packets != packets; });
    }
    uint64_t packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }

    // Guarded by m_mutex although public: read these through packets() or inside a waitFor()
    // predicate.
    uint64_t m_bytes = 0;
    uint64_t m_packets = 0;
    int m_lastControl = -1;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The I/O subsystem with its thread, two endpoints on loopback and a connected pair of sockets.
struct Link {
    // Not owned through this pointer; TearDown ends it with destroyInstance().
    kz::io::IOSubSystem* m_io = nullptr;
    std::thread m_thread;
    // The listener's endpoint; m_b is the client's.
    std::unique_ptr<RDP> m_a;
    std::unique_ptr<RDP> m_b;
    std::unique_ptr<RDPSocket> m_listener;
    std::unique_ptr<RDPSocket> m_client;
    std::unique_ptr<RDPSocket> m_accepted;
    // The sockets hold pointers to these readers. As later members they would be destroyed before
    // the sockets, which is why TearDown resets the sockets by hand before it deletes the Link.
    Reader m_clientEvents;
    Reader m_receiver;
    Reader m_listenerEvents;
    kz::PacketAllocator<OutgoingPacket> m_connection;
};

Link* s_link = nullptr;

SocketAddress loopback()
{
    // No port is set here, so the client connects to the address the bound listener reports and
    // not to this one.
    SocketAddress a(ProtocolSettings::DescRUDP);
    a.setAddress(platform::net::kLoopback);
    return a;
}

std::unique_ptr<RDPSocket> makeSocket(RDP& endpoint, Reader& events)
{
    auto socket = std::make_unique<RDPSocket>(&endpoint, ProtocolSettings::DescRUDP, ProtocolSettings(), socketSettings());
    socket->init();
    // Control and data events go to the same reader, which must outlive the socket.
    socket->setListener(kz::io::IOEvent::CategoryControl, &events);
    socket->setListener(kz::io::IOEvent::CategoryData, &events);
    return socket;
}

// Moves kBatch messages from the client to the accepted socket; false when they stopped.
bool transfer()
{
    Link& link = *s_link;
    // The receiver's count runs on across transfers, so the goal is relative: a transfer that
    // starts at 4,000 packets waits for 6,000.
    const uint64_t start = link.m_receiver.packets();
    const uint64_t target = start + kBatch;
    int written = 0;
    kz::io::IODataQueue queue(64);
    while (written < kBatch) {
        // Packets are handed over in groups of up to 48. When no allocation fails, 2,000 messages
        // make 41 full groups and a last one of 32.
        while (written < kBatch && queue.getCount() < 48) {
            // A null packet means there is no room at the moment. What is already queued is
            // written first; with an empty queue the loop waits for deliveries and tries again.
            OutgoingPacket* packet = link.m_connection.allocate(kMessage, 0);
            if (packet == nullptr)
                break;
            std::memset(packet->getPayload(), 0x5A, kMessage);
            packet->m_dataEnd = kMessage;
            packet->m_type = OutgoingPacket::TransmissionReliable;
            queue.push(packet);
            ++written;
        }
        if (!queue.isEmpty()) {
            link.m_client->writeFromAnyThread(queue);
            // Emptied so that the next round does not write the same packets again.
            queue.clear();
        } else if (!link.m_receiver.waitForChange(link.m_receiver.packets()) &&
                   link.m_client->getState() != Socket::StateConnected) {
            // Reached when nothing could be allocated, no packet arrived for 100 ms and the client
            // is no longer connected. While it stays connected, the loop keeps trying.
            return false;
        }
    }
    // Writing only queues the messages; the transfer is complete when the receiver has counted
    // them all.
    return link.m_receiver.waitFor([&](const Reader& r) { return r.m_packets >= target; });
}

void RdpReliable(benchmark::State& state)
{
    for (auto _ : state) {
        if (!transfer()) {
            state.SkipWithError("the reliable transfer stopped");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kMessage));
}
// Wall time, because much of the work runs on the I/O thread and the CPU time of this thread would
// leave it out.
BENCHMARK(RdpReliable)->UseRealTime()->Unit(benchmark::kMillisecond);

// Plain UDP: one socket sends windows of 32 datagrams, the other reads them.
void RawUdp(benchmark::State& state)
{
    const int from = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int to = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(platform::net::kLoopback);
    ::bind(to, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The bind used port 0, so the system chose one. getsockname writes it into address, which
    // then serves as the destination of the sends.
    socklen_t length = sizeof address;
    ::getsockname(to, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<uint8_t> payload(kMessage, 0x5A);
    // Larger than a message, so that a datagram of the wrong length shows in recv's result and is
    // not cut to the expected size.
    std::vector<uint8_t> received(4096);
    // One thread both sends and reads, so a whole window waits in the receiving socket: 32 x 1,384
    // = 44,288 payload bytes. A much larger window could overflow its buffer and lose datagrams.
    constexpr int kWindow = 32;
    bool failed = false;
    for (auto _ : state) {
        for (int done = 0; done < kBatch && !failed;) {
            // The last window is shorter: 2,000 is 62 windows of 32 and one of 16.
            const int window = kBatch - done < kWindow ? kBatch - done : kWindow;
            for (int i = 0; i < window; ++i)
                failed |= ::sendto(from, payload.data(), kMessage, 0, reinterpret_cast<const sockaddr*>(&address),
                                   sizeof address) != static_cast<ssize_t>(kMessage);
            for (int i = 0; i < window; ++i)
                failed |= ::recv(to, received.data(), received.size(), 0) != static_cast<ssize_t>(kMessage);
            done += window;
        }
        if (failed) {
            state.SkipWithError("a plain datagram was lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kMessage));
    ::close(from);
    ::close(to);
}
BENCHMARK(RawUdp)->UseRealTime()->Unit(benchmark::kMillisecond);

// Datagrams of one counted transfer, by kind.
struct Kinds {
    // Atomic, because datagrams can leave on the I/O thread while TearDown's thread is inside
    // transfer().
    std::atomic<uint64_t> data{0};
    std::atomic<uint64_t> pureAcks{0};
};

bool countKinds(void* context, int, const void* bytes, int length, uint32_t, uint16_t, int&)
{
    auto& kinds = *static_cast<Kinds*>(context);
    if (length >= static_cast<int>(RDPHeader::kSize)) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        // The flags are the little-endian 16 bits at offset 2: bytes 0x06 and 0x01 give 0x0106,
        // whose low five bits are 6.
        const uint16_t flags = static_cast<uint16_t>(b[2] | (b[3] << 8));
        const uint16_t low = flags & 0x1F;
        // Tested first, so a datagram that carries data is not counted as a pure acknowledgement
        // whatever its low bits are. Those that match neither test are left out of both counts.
        if ((flags & RDPHeader::kFlagData) != 0)
            ++kinds.data;
        else if (low == 6 || low == 8 || low == 14)
            ++kinds.pureAcks;
    }
    return false; // it goes out as usual
}

bool SetUp()
{
    // Installed before the I/O subsystem exists, so that its start-up messages are filtered too.
    kz::setLogSink(&quiet);
    s_link = new Link();
    Link& link = *s_link;
    link.m_io = kz::io::IOSubSystem::createInstance();
    // Set before applySettings() and init(), which follow in that order.
    link.m_io->getIOSettings().m_dispatcher.m_options.at(kz::io::IODispatcher::Settings::OptionMessageBufferSize).set(1 << 16);
    link.m_io->applySettings();
    link.m_io->init();
    // Started before the sockets are made: the waits below depend on events this thread delivers.
    link.m_thread = std::thread([&link] { link.m_io->run(); });
    link.m_a = std::make_unique<RDP>();
    link.m_b = std::make_unique<RDP>();
    if (!link.m_a->init(loopback()) || !link.m_b->init(loopback()))
        return false;
    link.m_connection.init(1 << 18);
    link.m_listener = makeSocket(*link.m_a, link.m_listenerEvents);
    link.m_listener->bind(loopback());
    link.m_listener->listen(3);
    link.m_client = makeSocket(*link.m_b, link.m_clientEvents);
    link.m_client->bind(loopback());
    // The same ring that transfer() allocates its packets from.
    link.m_client->setConnectionRing(&link.m_connection.getRing());
    // The I/O thread runs the listen before the connect: operations keep their order.
    link.m_client->requestConnect(link.m_listener->getLocalAddress());
    // acceptSocket() needs a connection to hand out, so the listener's pending event is awaited
    // first.
    if (!link.m_listenerEvents.waitFor([&](const Reader& r) { return r.m_lastControl == RDPSocket::EventPending; }))
        return false;
    RDPSocket* accepted = link.m_listener->acceptSocket();
    if (accepted == nullptr)
        return false;
    link.m_accepted.reset(accepted);
    // Attached before the first message is sent, so that the receiver counts from the beginning.
    link.m_accepted->setListener(kz::io::IOEvent::CategoryControl, &link.m_receiver);
    link.m_accepted->setListener(kz::io::IOEvent::CategoryData, &link.m_receiver);
    // The wait sees only the latest control code, so the socket's state is asked as well when it
    // runs out.
    return link.m_clientEvents.waitFor([&](const Reader& r) { return r.m_lastControl == RDPSocket::EventConnected; }) ||
           link.m_client->getState() == Socket::StateConnected;
}

void TearDown()
{
    Link& link = *s_link;
    // One more transfer, its datagrams counted by kind as they leave.
    Kinds kinds;
    // Installed only now, so the timed runs do not pay for the counting.
    platform::net::setSendHook(&countKinds, &kinds);
    const auto started = std::chrono::steady_clock::now();
    const bool moved = transfer();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Removed before kinds goes out of scope, since the hook holds a pointer to it and the I/O
    // thread is still running.
    platform::net::setSendHook(nullptr, nullptr);
    // The second test also keeps the ratio from dividing by zero. With 2,000 data datagrams and
    // 100 acknowledgements it prints 0.050.
    if (moved && kinds.data > 0)
        std::printf("\nCounted transfer: %llu data datagrams, %llu pure acknowledgements: %.3f per data datagram "
                    "(%.1f MB/s while counted)\n",
                    static_cast<unsigned long long>(kinds.data.load()),
                    static_cast<unsigned long long>(kinds.pureAcks.load()),
                    static_cast<double>(kinds.pureAcks.load()) / static_cast<double>(kinds.data.load()),
                    kBatch * static_cast<double>(kMessage) / seconds / 1e6);
    // The order matters: the I/O thread is ended and joined first, then the sockets go, then the
    // endpoints they were made on, then the Link with its readers and packet ring, and the
    // subsystem last.
    link.m_io->uninit();
    link.m_thread.join();
    link.m_client.reset();
    link.m_accepted.reset();
    link.m_listener.reset();
    link.m_a.reset();
    link.m_b.reset();
    delete s_link;
    s_link = nullptr;
    kz::io::IOSubSystem::destroyInstance();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Reliable sockets beside plain UDP",
                        Clock::Real,
                        {{"1,384-byte messages over loopback, bytes per second", "RdpReliable",
                          "RawUdp", Faster, atLeast(0.25)}}};
    Hooks hooks;
    hooks.m_setUp = SetUp;
    hooks.m_tearDown = TearDown;
    return zvBenchMain(argc, argv, ratios, hooks);
}
