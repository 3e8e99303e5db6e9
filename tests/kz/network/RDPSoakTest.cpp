// Long runs of two reliable sockets through a lossy shim on fake time: every reliable message
// arrives exactly once and in order, the ordered channel never goes back, and one seed gives one
// delivery log.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/network/kzCommonTechnology.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzWin32Technology.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/RDPSocketFixture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace rdpsoak {

using namespace rdpsocket;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLargest = 1384;

uint32_t fnv1a(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// Message n: its number, a checksum of the bytes after it, then bytes drawn from the number, cut
// at its size (a message shorter than 8 bytes carries what fits of the number and checksum).
Bytes message(uint32_t n, uint32_t size)
{
    Bytes filler(size > 8 ? size - 8 : 0);
    for (size_t k = 0; k < filler.size(); ++k)
        filler[k] = static_cast<uint8_t>(n * 131u + k * 7u + (k >> 8));
    Bytes bytes(8);
    kz::ByteWriter(bytes.data(), 8, kz::ByteOrder::Little).u32(n).u32(fnv1a(filler.data(), filler.size()));
    bytes.insert(bytes.end(), filler.begin(), filler.end());
    bytes.resize(size);
    return bytes;
}

// The packets of a delivered datagram: a type byte, with a length when bit 5 or 6 is set, then
// the bytes; a packet without a length takes the rest. False when the framing runs past the end.
bool split(const Bytes& datagram, std::vector<Bytes>& packets)
{
    kz::ByteReader in(datagram.data(), static_cast<int>(datagram.size()), kz::ByteOrder::Little);
    while (in.remaining() > 0) {
        const uint8_t type = in.u8();
        int length = in.remaining();
        if ((type & (OutgoingPacket::kTypeFragment | OutgoingPacket::kTypeLength)) != 0) {
            length = in.u16();
            if (!in.ok() || length > in.remaining())
                return false;
        }
        const size_t at = datagram.size() - static_cast<size_t>(in.remaining());
        packets.emplace_back(datagram.begin() + static_cast<std::ptrdiff_t>(at),
                             datagram.begin() + static_cast<std::ptrdiff_t>(at) + length);
        in.skip(length);
    }
    return in.ok();
}

// Counts the resends, negative acknowledgements and give-ups of a run and keeps its errors; the
// many lines of a lossy run go nowhere else.
class Tally {
public:
    Tally() : m_previous(kz::setLogSink(&Tally::sink)) { s_tally = this; }
    ~Tally()
    {
        kz::setLogSink(m_previous);
        s_tally = nullptr;
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    int m_resends = 0;
    int m_nacks = 0;
    int m_giveUps = 0;
    std::vector<std::string> m_errors;

private:
    static void sink(int, int, int level, const char*, const char*, int, const char* format, va_list args)
    {
        char text[600];
        std::vsnprintf(text, sizeof(text), format, args);
        const std::string line(text);
        Tally& t = *s_tally;
        if (line.find("Resending packet") != std::string::npos)
            ++t.m_resends;
        else if (line.find("Sending nack to packets") != std::string::npos)
            ++t.m_nacks;
        else if (line.find("Maximum number of resends exceeded") != std::string::npos)
            ++t.m_giveUps;
        if (level >= 4 && t.m_errors.size() < 20)
            t.m_errors.push_back(line);
    }

    static inline Tally* s_tally = nullptr;
    kz::LogSink m_previous;
};

// What a run leaves to compare.
struct SoakResult {
    // One line per delivered message: number, size, checksum and fake time since the start.
    std::vector<std::string> deliveries;
    uint32_t messages = 0;
    uint32_t fakeMs = 0;
    int resends = 0;
    int nacks = 0;
    // Datagrams towards the receiving socket and back to the sender.
    int forth = 0;
    int back = 0;
};

// The sizes of total messages, from 1 to the MTU, drawn from the seed.
std::vector<uint32_t> sizesFor(uint32_t seed, uint32_t total)
{
    std::mt19937 random(seed * 7919u + 1u);
    std::uniform_int_distribution<uint32_t> size(1, kLargest);
    std::vector<uint32_t> sizes(total);
    for (uint32_t& s : sizes)
        s = size(random);
    return sizes;
}

// The shim's faults for both directions.
struct Lossy {
    uint32_t dropPerMille;
    uint32_t duplicatePerMille;
    uint32_t reorderWithin;
    uint32_t truncatePerMille = 0;
    uint32_t corruptPerMille = 0;
};

// One connected pair of sockets on two endpoints, made afresh for each run so that two runs of
// one seed start alike: the engine's random state, the fake clock and the shim.
class SoakPair : public RDPSocketTest {
public:
    SoakPair(uint32_t seed, const Options& options, const Lossy& lossy) : m_seed(seed)
    {
        // The endpoints' automatic ports and the sockets' first numbers come from here.
        kz::g_randomState = seed;
        // Both runs of a seed start at one time of the fake clock.
        constexpr uint32_t kStartMs = 10000000;
        if (zvtest::NetLoopback::now() < kStartMs)
            m_loop.clock().advance(kStartMs - zvtest::NetLoopback::now());
        SetUp();
        m_pair = connectPair(options);
        zvtest::DatagramShim::Faults faults;
        faults.dropPerMille = lossy.dropPerMille;
        faults.duplicatePerMille = lossy.duplicatePerMille;
        faults.reorderWindow = lossy.reorderWithin;
        faults.truncatePerMille = lossy.truncatePerMille;
        faults.corruptPerMille = lossy.corruptPerMille;
        // Datagrams that arrive damaged may do anything a peer can ask for.
        m_strict = lossy.truncatePerMille == 0 && lossy.corruptPerMille == 0;
        zvtest::DatagramShim& shim = m_loop.shim(seed);
        shim.setFaults(udpPort(m_a), faults);
        shim.setFaults(udpPort(m_b), faults);
    }
    void TestBody() override {}
    zvtest::NetLoopback& loop() { return m_loop; }

    // Sends total messages of the transmission type from the client to the accepted socket,
    // no more than a few dozen waiting at a time, until the last is acknowledged or maxFakeMs
    // of fake time have passed. check sees every delivered message.
    SoakResult run(const std::vector<uint32_t>& sizes, uint8_t transmission, uint32_t maxFakeMs,
            const std::function<void(const Bytes&, uint32_t sentSoFar)>& check)
    {
        TestSocket& client = *m_pair.client;
        const uint32_t total = static_cast<uint32_t>(sizes.size());
        const uint32_t start = zvtest::NetLoopback::now();
        SoakResult r;
        uint32_t sent = 0;
        Tally tally;
        DynamicPacketQueue<OutgoingPacket*>& queue = transmission == OutgoingPacket::TransmissionOrdered
                                                         ? client.getOrderedSendQueue().getUnsent()
                                                         : client.getReliableSendQueue().getUnsent();
        auto settled = [&] {
            return client.getReliableSendQueue().getWindow().isEmpty() &&
                   client.getOrderedSendQueue().getWindow().isEmpty() && queue.isEmpty() &&
                   client.getOutputCount() == 0;
        };
        const bool finished = m_loop.runUntil(
            [&] {
                kz::io::IODataQueue written(64);
                while (sent < total && client.getOutputCount() + written.getCount() + queue.getCount() < 48) {
                    const uint32_t n = sizes[sent];
                    OutgoingPacket* p = m_connection.allocate(n, 0);
                    if (p == nullptr)
                        break;
                    const Bytes bytes = message(sent, n);
                    std::copy(bytes.begin(), bytes.end(), p->getPayload());
                    p->m_dataEnd = static_cast<uint16_t>(n);
                    p->m_type = transmission;
                    written.push(p);
                    ++sent;
                }
                if (!written.isEmpty())
                    client.writeFromAnyThread(written);
                for (const auto& batch : m_pair.acceptedEvents->m_batches)
                    for (const Bytes& datagram : batch) {
                        std::vector<Bytes> packets;
                        // Damaged datagrams may be framed wrongly; the reader drops what runs past.
                        EXPECT_TRUE(split(datagram, packets) || !m_strict);
                        for (const Bytes& m : packets) {
                            check(m, sent);
                            uint32_t number = 0;
                            uint32_t sum = 0;
                            if (m.size() >= 8) {
                                kz::ByteReader in(m.data(), 8, kz::ByteOrder::Little);
                                number = in.u32();
                                sum = in.u32();
                            }
                            r.deliveries.push_back(std::to_string(number) + " " + std::to_string(m.size()) + " " +
                                                   std::to_string(sum) + " t=" +
                                                   std::to_string(zvtest::NetLoopback::now() - start));
                        }
                    }
                m_pair.acceptedEvents->m_batches.clear();
                if (!m_strict && (client.getState() != Socket::StateConnected ||
                                  m_pair.accepted->getState() != Socket::StateConnected))
                    return true;
                return sent == total && settled();
            },
            maxFakeMs);
        r.messages = sent;
        r.fakeMs = zvtest::NetLoopback::now() - start;
        r.resends = tally.m_resends;
        r.nacks = tally.m_nacks;
        r.forth = static_cast<int>(m_loop.currentShim()->taken(udpPort(m_a)));
        r.back = static_cast<int>(m_loop.currentShim()->taken(udpPort(m_b)));
        if (!m_strict)
            return r;
        EXPECT_TRUE(finished) << "sent " << sent << " of " << total << ", " << queue.getCount() << " waiting";
        EXPECT_EQ(tally.m_giveUps, 0);
        EXPECT_TRUE(tally.m_errors.empty()) << tally.m_errors.front();
        // Nothing failed or closed: both ends are still connected.
        EXPECT_EQ(client.getState(), Socket::StateConnected);
        EXPECT_EQ(m_pair.accepted->getState(), Socket::StateConnected);
        EXPECT_EQ(client.m_events.count(Socket::kEventError), 0);
        EXPECT_EQ(m_pair.acceptedEvents->count(Socket::kEventError), 0);
        return r;
    }

    uint32_t m_seed;
    bool m_strict = true;
    Connected m_pair{};
};

// Reliable messages: the next delivered one is always the next number, whole.
SoakResult reliableSoak(uint32_t seed, const Options& options, const Lossy& lossy, uint32_t total, uint32_t maxFakeMs)
{
    SoakPair pair(seed, options, lossy);
    uint32_t expected = 0;
    const std::vector<uint32_t> sizes = sizesFor(seed, total);
    SoakResult r = pair.run(sizes, OutgoingPacket::TransmissionReliable, maxFakeMs, [&](const Bytes& m, uint32_t) {
        const uint32_t n = expected++;
        ASSERT_LT(n, total);
        EXPECT_EQ(m, message(n, sizes[n])) << "message " << n;
    });
    EXPECT_EQ(expected, total) << "every message arrived once";
    return r;
}

void report(const char* name, const SoakResult& r)
{
    std::printf("%s: %u messages, %d datagrams to the receiver, %d back, %d resends, %d nacks, %u ms of fake time\n",
                name, r.messages, r.forth, r.back, r.resends, r.nacks, r.fakeMs);
}

// The soak's own settings: retries and a send time-out that 30% loss each way does not exhaust.
Options lossySettings()
{
    return {{SocketSettings::OptionMaxNumRetries, 30}, {SocketSettings::OptionSendTimeout, 120000}};
}

constexpr Lossy kHarsh{300, 100, 8};

TEST(RDPSoak, ReliableMessagesArriveOnceAndInOrderThroughHeavyLoss)
{
    constexpr uint32_t kMessages = 20000;
    const SoakResult first = reliableSoak(20261214u, lossySettings(), kHarsh, kMessages, 3600000);
    report("30% loss", first);
    EXPECT_GT(first.resends, 0);
    EXPECT_GT(first.nacks, 0);
    // One seed, one delivery log.
    const SoakResult second = reliableSoak(20261214u, lossySettings(), kHarsh, kMessages, 3600000);
    EXPECT_TRUE(first.deliveries == second.deliveries);
    EXPECT_EQ(first.fakeMs, second.fakeMs);
}

// The reliable sockets' options as the engine's configuration sets them, as overrides of every
// option; the sockets buffer their events for the main thread, as in the game.
Options productionSettings()
{
    std::unique_ptr<kz::file::FileManager> files;
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    kz::file::g_fileManager->setWorkingDirectory(kz::String(ZV_SOURCE_DIR "/data"));
    kz::XMLConfigLoader loader;
    EXPECT_TRUE(loader.load(kz::String("config/conf_kz.xml")));
    kz::network::registerCommonTechnology();
    kz::network::registerWin32Technology();
    Options options;
    {
        std::unique_ptr<kz::network::NetworkSubSystem> network(kz::network::NetworkSubSystem::createInstance());
        network->configure(kz::String("network"), loader);
        const auto& settings = network->getNetworkSettings();
        const SocketSettings& rdp = settings.m_sockets[SocketSettings::DescRDP];
        for (int32_t option = SocketSettings::OptionNone + 1; option < rdp.m_options.getCount(); ++option)
            options.emplace_back(option, rdp.m_options[option].value);
        // The reliable socket's MTU is the datagram layer's less its header and records.
        const ProtocolSettings& udp = settings.m_protocols[ProtocolSettings::DescUDP];
        options.emplace_back(SocketSettings::OptionMTU,
                             udp.m_options[ProtocolSettings::OptionMTU].value - RDPSocket::kHeadroom);
    }
    for (int d = 0; d < kz::network::NetworkTechnology::kDescCount; ++d)
        kz::network::NetworkSubSystem::unregisterTechnology(d);
    return options;
}

// The production configuration carries light and moderate loss with its own retries and
// time-outs.
TEST(RDPSoak, TheProductionConfigurationCarriesLightLoss)
{
    const Options production = productionSettings();
    const auto value = [&](int32_t option) {
        int32_t v = 0;
        for (const auto& [o, x] : production)
            if (o == option)
                v = x;
        return v;
    };
    ASSERT_EQ(value(SocketSettings::OptionMTU), 1384);
    ASSERT_EQ(value(SocketSettings::OptionMaxNumRetries), 10);
    ASSERT_EQ(value(SocketSettings::OptionSendTimeout), 10000);
    const struct {
        const char* name;
        Lossy lossy;
    } cases[] = {{"1% loss", {10, 10, 8}}, {"5% loss", {50, 10, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SoakResult r = reliableSoak(4242u, production, c.lossy, 20000, 600000);
        report(c.name, r);
    }
}

TEST(RDPSoak, OrderedMessagesNeverGoBackThroughHeavyLoss)
{
    constexpr uint32_t kMessages = 4000;
    SoakPair pair(77u, lossySettings(), kHarsh);
    const std::vector<uint32_t> sizes = sizesFor(77u, kMessages);
    int64_t last = -1;
    uint32_t delivered = 0;
    const SoakResult r = pair.run(sizes, OutgoingPacket::TransmissionOrdered, 3600000, [&](const Bytes& m, uint32_t sent) {
        // A message shorter than its number and checksum says too little to place it.
        if (m.size() < 8)
            return;
        const uint32_t number = kz::ByteReader(m.data(), 4, kz::ByteOrder::Little).u32();
        ASSERT_LT(number, sent);
        EXPECT_EQ(m, message(number, sizes[number]));
        EXPECT_GT(static_cast<int64_t>(number), last);
        last = number;
        ++delivered;
    });
    report("ordered, 30% loss", r);
    EXPECT_EQ(last, static_cast<int64_t>(kMessages - 1)) << "the newest message is resent until it arrives";
    EXPECT_GT(delivered, 0u);
}

// Truncated and corrupted datagrams in both directions: whatever they make the sockets do, the
// process survives, every packet delivered goes back to its ring, and each socket ends connected
// or closed with its event.
TEST(RDPSoak, DamagedDatagramsAreSurvived)
{
    const struct {
        const char* name;
        Lossy lossy;
        uint8_t transmission;
    } cases[] = {
        {"truncated", {0, 0, 0, 100, 0}, OutgoingPacket::TransmissionReliable},
        {"corrupted", {0, 0, 0, 0, 100}, OutgoingPacket::TransmissionReliable},
        {"both, ordered", {50, 0, 4, 50, 50}, OutgoingPacket::TransmissionOrdered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoakPair pair(99u, lossySettings(), c.lossy);
        const SoakResult r = pair.run(sizesFor(99u, 3000), c.transmission, 600000, [](const Bytes&, uint32_t) {});
        report(c.name, r);
        EXPECT_GT(pair.loop().currentShim()->count(c.lossy.truncatePerMille > 0 ? "truncate" : "corrupt"), 0);
        for (RDPSocket* socket : {static_cast<RDPSocket*>(pair.m_pair.client), pair.m_pair.accepted}) {
            const uint8_t state = socket->getState();
            EXPECT_TRUE(state == Socket::StateConnected || state == Socket::StateInited || state == Socket::StateError)
                << Socket::getStateName(state);
            // A socket that left the connection said so.
            Events& events = socket == pair.m_pair.accepted ? *pair.m_pair.acceptedEvents : pair.m_pair.client->m_events;
            if (state != Socket::StateConnected) {
                EXPECT_EQ(events.count(RDPSocket::EventClosed) + events.count(Socket::kEventError), 1);
            }
        }
        pair.loop().drain();
        EXPECT_TRUE(pair.m_pair.accepted->getIncomingRing().isEmpty() ||
                    pair.m_pair.accepted->getReliableRecvQueue().getWindow().getCount() > 0)
            << "delivered packets went back";
    }
}

} // namespace rdpsoak
