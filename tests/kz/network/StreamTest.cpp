/*
 * Tests the layer that cuts messages into stream packets, optionally compresses them, and puts
 * them together again on the other side. Receiver feeds hand-made packets straight into a
 * StreamManager, the split tests let a connection divide whole datagrams, StreamLoopbackTest joins
 * two connections over loopback, and StreamStubTest looks at packets as the socket gets them.
 * Messages and errors collect in a listener and are compared with what went in. A stream packet is
 * a type byte, a length if it is coalesced, the stream index, a four-byte little-endian total if
 * bit 7 of the type is set, and data.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/compression/kzLZMAEncoder.h"
#include "kz/network/kzMessageIO.h"
#include "kz/network/kzStream.h"
#include "kz/network/kzStreamManager.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/PythonOracle.h"

#include <random>

namespace streamtest {
namespace {

using namespace conntest;
using kz::network::Stream;
using kz::network::StreamManager;
using kz::network::StreamSettings;

// The plain types a message is flushed with. The first packet of a split message adds bit 7, so
// reliable 0x03 becomes 0x83; a coalesced packet adds bit 6, giving 0x43 or 0xC3.
constexpr uint8_t kReliable = 0x03;
constexpr uint8_t kUnreliable = 0x02;
constexpr int kByteStream = 11;
constexpr int kZipStream = 12;
constexpr int kLossyStream = 13;
// 131072 bytes, the largest message a stream accepts, counted both as received and after
// decompression.
constexpr uint32_t kWindow = Stream::kWindowCapacity;

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    // The same size and seed give the same bytes, so a failure can be repeated. Such bytes hardly
    // compress, which the tests use to make compressed messages span several packets.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> textBytes(size_t n)
{
    static const char kText[] = "the rider leans into the bend and the engine sings over the gravel; ";
    std::vector<uint8_t> bytes(n);
    // The text repeats without its terminating zero. Being so regular it compresses very well:
    // 100000 bytes of it fit into a single packet.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(kText[i % (sizeof(kText) - 1)]);
    return bytes;
}

void configure(StreamSettings& s, int type, const char* name, uint32_t flags, int sendClass)
{
    s.m_parameters.at(StreamSettings::ParameterType) = std::to_string(type).c_str();
    s.m_parameters.at(StreamSettings::ParameterName) = name;
    s.m_flags = flags;
    s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(sendClass);
}

// The Flag constants are bit positions while m_flags is a mask: position 2 becomes the value 4.
constexpr uint32_t flag(int f)
{
    return 1u << f;
}

// Keeps every message a stream delivers, and the errors it reports.
class Messages : public Stream::EventListener {
public:
    void onStreamDataAvailable(Stream& stream) override
    {
        // Reads all there is in one go, so one callback makes one entry and the number of entries
        // is the number of messages delivered.
        std::vector<uint8_t> bytes(stream.getAvailable());
        EXPECT_EQ(stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
        m_messages.push_back(std::move(bytes));
    }
    void onStreamError(Stream&, int32_t reason) override { m_errors.push_back(reason); }
    std::vector<std::vector<uint8_t>> m_messages;
    std::vector<int32_t> m_errors;
};

// Every stream packet a connection hands up: its type byte and its bytes from the stream index.
class SubPackets : public Connection::DataEventListener {
public:
    struct Seen {
        uint8_t m_type;
        std::vector<uint8_t> m_bytes;
    };
    void processPackets(Connection& c, kz::io::IODataQueue& packets) override
    {
        for (int i = 0; i < packets.getCount(); ++i)
            processPacket(c, *static_cast<IncomingPacket*>(static_cast<Packet*>(packets.at(i))));
        // The listener empties the queue once it has gone through the packets.
        packets.clear();
    }
    void processPacket(Connection&, IncomingPacket& packet) override
    {
        // The bytes are copied because the packet only points into the datagram's memory, which
        // may be gone when the test compares them.
        m_seen.push_back(Seen{packet.getType(), {packet.getData(), packet.getData() + packet.getSize()}});
    }
    std::vector<Seen> m_seen;
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> u32le(uint32_t v)
{
    std::vector<uint8_t> b(4);
    // For example 1377, which is 0x561, becomes 61 05 00 00.
    kz::ByteWriter(b.data(), 4, kz::ByteOrder::Little).u32(v);
    return b;
}

// A received datagram over its own bytes, as the socket hands it up.
class Datagram {
public:
    explicit Datagram(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes))
    {
        // Bytes of an older datagram behind the received end.
        m_bytes.resize(m_bytes.size() + 64, 0xEE);
        // The packet's memory includes the 64 stale bytes, its size does not. A reader that went
        // past the received end would therefore pick up 0xEE bytes, which show in the comparison.
        m_packet.reset(m_bytes.data(), static_cast<uint16_t>(m_bytes.size()));
        m_packet.setSize(static_cast<uint32_t>(m_bytes.size() - 64));
    }
    IncomingPacket& packet() { return m_packet; }

private:
    // m_packet points into this vector, so the Datagram must live as long as anyone uses its
    // packet.
    std::vector<uint8_t> m_bytes;
    IncomingPacket m_packet;
};

// A stream manager with a byte stream at index 11 and a compressed one at 12, fed stream
// packets directly.
class Receiver {
public:
    Receiver()
    {
        configure(m_descriptors.at(kByteStream), StreamSettings::TypeByte, "bytes", flag(StreamSettings::FlagAutoCreate),
                  PrioritySettings::ClassCritical);
        configure(m_descriptors.at(kZipStream), StreamSettings::TypeByte, "zipped",
                  flag(StreamSettings::FlagAutoCreate) | flag(StreamSettings::FlagCompressed),
                  PrioritySettings::ClassCritical);
        m_manager.setStreams(m_descriptors);
        // Streams with the auto-create flag exist once setStreams() has run, so the listener can
        // be attached here, before the first packet comes.
        for (int index : {kByteStream, kZipStream})
            if (Stream* s = m_manager.getStream(index))
                s->setListener(&m_heard);
    }
    // One stream packet of the type (data from the index on).
    void feed(uint8_t type, const std::vector<uint8_t>& bytes)
    {
        Datagram d(bytes);
        d.packet().setType(type);
        m_manager.processPacket(*m_connection, d.packet());
    }
    // A message cut into packets of at most `piece` bytes, the first with the total.
    void feedMessage(uint8_t index, const std::vector<uint8_t>& message, uint32_t total, size_t piece = 1376)
    {
        // The first packet goes out as 0x83 even if it holds the whole message. With the default
        // piece a message of 131072 bytes makes 95 packets of 1376 and one of 352.
        size_t at = std::min(piece, message.size());
        feed(0x83, concat({{index}, u32le(total), {message.begin(), message.begin() + at}}));
        while (at < message.size()) {
            const size_t next = std::min(message.size(), at + piece);
            feed(0x03, concat({{index}, {message.begin() + at, message.begin() + next}}));
            at = next;
        }
    }
    Stream& stream(int index) { return *m_manager.getStream(index); }

    // Connections hold their 8 MiB ring: never on the stack.
    std::unique_ptr<SocketConnection> m_connection = std::make_unique<SocketConnection>(ConnectionSettings(), nullptr);
    StreamManager::Descriptors m_descriptors;
    StreamManager m_manager;
    Messages m_heard;
};

// What the stream layer makes of a compressed message: the coder's 5 property bytes and the
// data with its end marker.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& message)
{
    kz::compression::LZMAEncoderSettings settings;
    // The dictionary size is the stream's own, so the output has the form the stream layer works
    // with.
    settings.dictionarySize = Stream::kDictionarySize;
    // The total sent with a message counts compressed bytes, and nothing in the data gives the
    // decoded length. The end marker is what shows a decoder that the message is complete.
    settings.endMarker = true;
    kz::compression::LZMAEncoder encoder;
    EXPECT_TRUE(encoder.create(settings));
    // Starts out as the property bytes alone; the sink then appends the coded data behind them.
    std::vector<uint8_t> out(kz::compression::kLZMAPropertiesSize);
    EXPECT_TRUE(encoder.writeProperties(out.data()));
    class Sink : public kz::compression::LZMAWriter {
    public:
        explicit Sink(std::vector<uint8_t>& out) : m_out(out) {}
        std::size_t write(const void* data, std::size_t size) override
        {
            m_out.insert(m_out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            return size;
        }
        std::vector<uint8_t>& m_out;
    } sink(out);
    kz::compression::MemoryLZMAReader reader(message.data(), message.size());
    EXPECT_EQ(encoder.encode(reader, sink), kz::compression::kLZMAOk);
    return out;
}

TEST(StreamReassemblyTest, MessagesUpToTheWindowAreDeliveredAndLargerOnesCancelled)
{
    auto owned = std::make_unique<Receiver>();
    Receiver& r = *owned;
    const std::vector<uint8_t> full = randomBytes(kWindow, 1);
    // A message of exactly the window size is still accepted, and the stream is idle again after
    // it.
    r.feedMessage(kByteStream, full, kWindow);
    ASSERT_EQ(r.m_heard.m_messages.size(), 1u);
    EXPECT_EQ(r.m_heard.m_messages[0], full);
    EXPECT_EQ(r.stream(kByteStream).getReadState(), Stream::ReadIdle);

    zvtest::LogCapture log;
    const std::vector<uint8_t> over = randomBytes(kWindow + 1, 2);
    r.feedMessage(kByteStream, over, kWindow + 1);
    const std::string text = log.finish();
    // The numbers follow from the cut: 95 packets of 1376 bytes fill 130720 of 131072, which
    // leaves 352 free, and the last packet brings 353. The excess is noticed there and not when
    // the total of 131073 is announced.
    EXPECT_NE(text.find("Multipacket capacity exceeded (used=130720, free=352, req=353, exp=131073) -- cancelling"),
              std::string::npos);
    EXPECT_NE(text.find("Malformed stream!"), std::string::npos);
    EXPECT_EQ(r.m_heard.m_messages.size(), 1u);
    EXPECT_EQ(r.m_heard.m_errors, std::vector<int32_t>{1});
    // A cancelled message reports one error and leaves the stream idle, ready for a new first
    // packet.
    EXPECT_EQ(r.stream(kByteStream).getReadState(), Stream::ReadIdle);

    // Bytes beyond the announced total cancel too: they could not be told from the next message.
    r.feed(0x83, concat({{kByteStream}, u32le(4), {1, 2, 3}}));
    // Three of the four announced bytes are in, so these two would make five.
    r.feed(0x03, {kByteStream, 4, 5});
    EXPECT_EQ(r.m_heard.m_errors.size(), 2u);
    EXPECT_EQ(r.m_heard.m_messages.size(), 1u);
}

TEST(StreamReassemblyTest, BadFirstPacketsAreDroppedAndANewFirstPacketRestarts)
{
    auto owned = std::make_unique<Receiver>();
    Receiver& r = *owned;
    // Opens a message of 10 bytes with only 4 delivered. It stays open through all the cases
    // below, which must neither add to it nor cancel it.
    r.feed(0x83, concat({{kByteStream}, u32le(10), {1, 2, 3, 4}}));
    ASSERT_EQ(r.stream(kByteStream).getReadState(), Stream::ReadReassembling);

    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    // The logged len is the announced total where one could be read, and 0 where it is cut short
    // or missing. For a packet without a total it is the number of data bytes, hence 1 for index
    // 41.
    const Case cases[] = {
        {"unknown index", 0x83, concat({{40}, u32le(10), {9}}), "Invalid connection stream type 40 or CRC (len=10)"},
        {"index without a stream", 0x83, concat({{3}, u32le(10)}), "Invalid connection stream type 3 or CRC (len=10)"},
        {"total 0", 0x83, concat({{kByteStream}, u32le(0), {9}}), "Invalid connection stream type 11 or CRC (len=0)"},
        {"total cut", 0x83, {kByteStream, 1, 2}, "Invalid connection stream type 11 or CRC (len=0)"},
        {"nothing", 0x83, {}, "Invalid connection stream type 0 or CRC (len=0)"},
        {"single of unknown index", 0x03, {41, 1}, "Invalid connection stream type 41 or CRC (len=1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        r.feed(c.type, c.bytes);
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
        EXPECT_EQ(r.stream(kByteStream).getReadState(), Stream::ReadReassembling);
        EXPECT_EQ(r.stream(kByteStream).getExpectedSize(), 10u);
    }

    // A new first packet drops the message in progress.
    r.feed(0x83, concat({{kByteStream}, u32le(3), {7}}));
    // Bytes 8 and 9 complete the new total of 3. The four bytes of the abandoned message do not
    // turn up in the result, and dropping them counts as no error.
    r.feed(0x03, {kByteStream, 8, 9});
    ASSERT_EQ(r.m_heard.m_messages.size(), 1u);
    EXPECT_EQ(r.m_heard.m_messages[0], (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_TRUE(r.m_heard.m_errors.empty());

    // Without a listener the data is dropped with a warning.
    r.stream(kByteStream).setListener(nullptr);
    zvtest::LogCapture log;
    r.feed(0x03, {kByteStream, 1});
    EXPECT_NE(log.finish().find("Listener not ready when data available for stream 'bytes' -- data will be overwritten"),
              std::string::npos);
}

TEST(StreamReassemblyTest, CompressedMessagesDecodeAndBadOnesCancel)
{
    auto owned = std::make_unique<Receiver>();
    Receiver& r = *owned;
    const std::vector<uint8_t> text = textBytes(100000);
    const std::vector<uint8_t> packed = compressed(text);
    // The packed text is sent below as one packet, so it has to fit into one.
    ASSERT_LT(packed.size(), 1376u);
    r.feed(0x03, concat({{kZipStream}, packed}));
    const std::vector<uint8_t> noise = randomBytes(3000, 3);
    const std::vector<uint8_t> packedNoise = compressed(noise);
    // Noise does not shrink, so this message needs several packets of up to 1000 bytes: packets
    // are joined first and decompressed afterwards.
    r.feedMessage(kZipStream, packedNoise, static_cast<uint32_t>(packedNoise.size()), 1000);
    // The window also limits the decoded size. Exactly 131072 bytes pass here, and one more byte
    // fails in the "oversized" case, though both are tiny when compressed.
    const std::vector<uint8_t> exact(kWindow, 0x55);
    r.feed(0x03, concat({{kZipStream}, compressed(exact)}));
    ASSERT_EQ(r.m_heard.m_messages.size(), 3u);
    EXPECT_EQ(r.m_heard.m_messages[0], text);
    EXPECT_EQ(r.m_heard.m_messages[1], noise);
    EXPECT_EQ(r.m_heard.m_messages[2], exact);

    std::vector<uint8_t> corrupt = packed;
    // Starts behind the 5 property bytes, so the header stays valid and the decoder itself has to
    // notice the damage.
    for (size_t i = 5; i < corrupt.size(); i += 7)
        corrupt[i] ^= 0x5A;
    std::vector<uint8_t> badHeader = packed;
    // The first property byte packs three values as (pb * 5 + lp) * 9 + lc, which is at most 224
    // in LZMA, so 255 cannot be valid.
    badHeader[0] = 0xFF;
    std::vector<uint8_t> hugeDictionary = compressed(text);
    // Bytes 1 to 4 of the header hold the dictionary size, here raised to just under 4 GiB with
    // the coded data unchanged.
    kz::ByteWriter(hugeDictionary.data() + 1, 4, kz::ByteOrder::Little).u32(0xFFFFFFFF);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool delivered;
    } cases[] = {
        {"truncated", {packed.begin(), packed.begin() + packed.size() / 2}, false},
        {"corrupted", corrupt, false},
        {"bad header", badHeader, false},
        {"header cut", {packed.begin(), packed.begin() + 3}, false},
        {"oversized", compressed(std::vector<uint8_t>(kWindow + 1, 0x55)), false},
        // A dictionary larger than any message is never looked into.
        {"huge dictionary", hugeDictionary, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener keeps collecting over all cases, so each one is judged by how far the
        // counts have moved. A bad message adds one error and no message.
        const size_t messages = r.m_heard.m_messages.size();
        const size_t errors = r.m_heard.m_errors.size();
        zvtest::LogCapture log;
        r.feed(0x03, concat({{kZipStream}, c.bytes}));
        const std::string lines = log.finish();
        if (c.delivered) {
            ASSERT_EQ(r.m_heard.m_messages.size(), messages + 1);
            EXPECT_EQ(r.m_heard.m_messages.back(), text);
        } else {
            EXPECT_NE(lines.find("Malformed stream!"), std::string::npos);
            EXPECT_EQ(r.m_heard.m_messages.size(), messages);
            EXPECT_EQ(r.m_heard.m_errors.size(), errors + 1);
        }
        // The stream must be idle after each case, otherwise the next one would not start from a
        // fresh state.
        EXPECT_EQ(r.stream(kZipStream).getReadState(), Stream::ReadIdle);
    }
}

TEST(StreamSplitTest, CoalescedSubPacketsGoUpInOrderAndBadFramingDropsTheRest)
{
    auto owned = std::make_unique<SocketConnection>(ConnectionSettings(), nullptr);
    SocketConnection& connection = *owned;
    SubPackets seen;
    connection.setDataListener(&seen);
    kz::io::IODataQueue queue(4);

    // Three coalesced sub-packets: each a type with bit 6 and a u16 length.
    Datagram three({0x43, 2, 0, 11, 1, 0x43, 3, 0, 12, 2, 3, 0xC3, 6, 0, 13, 1, 0, 0, 0, 4});
    // The length counts from the stream index on and includes the total. The third sub-packet's 6
    // bytes are index 13, a total of 1 and one data byte.
    queue.push(&three.packet());
    connection.readDataPackets(queue);
    ASSERT_EQ(seen.m_seen.size(), 3u);
    EXPECT_EQ(seen.m_seen[0].m_type, 0x43);
    EXPECT_EQ(seen.m_seen[0].m_bytes, (std::vector<uint8_t>{11, 1}));
    EXPECT_EQ(seen.m_seen[1].m_bytes, (std::vector<uint8_t>{12, 2, 3}));
    EXPECT_EQ(seen.m_seen[2].m_type, 0xC3);
    EXPECT_EQ(seen.m_seen[2].m_bytes, (std::vector<uint8_t>{13, 1, 0, 0, 0, 4}));

    // A sub-packet without a length runs to the received end, never into older bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::vector<uint8_t>> delivered;
        const char* line;
    };
    // What stands before the broken sub-packet is delivered, and what follows it is not, even if
    // it is well formed. In "length beyond the datagram" the second sub-packet's data starts at 7
    // and claims 9 bytes where the datagram ends at 9. In "length field cut" the second type byte
    // is at 4, and 6 bytes cannot hold the two length bytes after it.
    const Case cases[] = {
        {"whole datagram", {0x03, 11, 1, 2}, {{11, 1, 2}}, nullptr},
        {"length beyond the datagram", {0x43, 1, 0, 11, 0x43, 9, 0, 11, 1}, {{11}},
         "Trying to set size to 7+9 when capacity 9"},
        {"length field cut", {0x43, 1, 0, 11, 0x43, 1}, {{11}}, "Sub-packet length cut short at 4 of 6 bytes"},
        {"index missing", {0x43, 0, 0, 0x43, 1, 0, 11}, {}, "Invalid connection stream type 0 or CRC (len=0)"},
        {"total cut", {0xC3, 3, 0, 11, 1, 2, 0x43, 1, 0, 11}, {}, "Invalid connection stream type 11 or CRC (len=0)"},
        {"a type byte alone", {0x03}, {}, "Invalid connection stream type 0 or CRC (len=0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.m_seen.clear();
        Datagram d(c.bytes);
        // The Datagram of the previous round is destroyed by now, so the queue must not carry its
        // packet over.
        queue.clear();
        queue.push(&d.packet());
        zvtest::LogCapture log;
        connection.readDataPackets(queue);
        const std::string lines = log.finish();
        ASSERT_EQ(seen.m_seen.size(), c.delivered.size());
        for (size_t i = 0; i < c.delivered.size(); ++i)
            EXPECT_EQ(seen.m_seen[i].m_bytes, c.delivered[i]);
        if (c.line != nullptr) {
            EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        }
    }
}

TEST(StreamSplitTest, SeededDatagramsOfAnyShapeAreSurvived)
{
    auto r = std::make_unique<Receiver>();
    // With the manager as listener a datagram runs the whole way: split by the connection,
    // reassembled by the stream and decompressed for index 12.
    r->m_connection->setDataListener(&r->m_manager);
    kz::io::IODataQueue queue(4);
    // The fixed seed makes every run try the same 3000 datagrams.
    std::mt19937 random(47);
    const std::vector<uint8_t> packed = compressed(textBytes(5000));
    zvtest::LogCapture log;
    for (int i = 0; i < 3000; ++i) {
        // Mostly well-formed beginnings with random tails, so that the deeper paths are reached.
        std::vector<uint8_t> bytes;
        const uint8_t types[] = {0x03, 0x43, 0x83, 0xC3, static_cast<uint8_t>(random())};
        bytes.push_back(types[random() % 5]);
        // A length field is written if bit 5 or bit 6 of the type is set. It is drawn without
        // regard to the bytes that follow, so it often disagrees with them.
        if ((bytes[0] & 0x60) != 0) {
            const uint16_t length = static_cast<uint16_t>(random() % 1500);
            bytes.push_back(static_cast<uint8_t>(length));
            bytes.push_back(static_cast<uint8_t>(length >> 8));
        }
        bytes.push_back(random() % 2 != 0 ? kByteStream : kZipStream);
        if ((bytes[0] & 0x80) != 0) {
            // One total in three is any 32-bit value. The others stay below 140000, just past the
            // window of 131072, so that both sides of the limit come up.
            const std::vector<uint8_t> total = u32le(random() % 3 == 0 ? random() : random() % 140000);
            bytes.insert(bytes.end(), total.begin(), total.end());
        }
        // A random part of a real compressed message gives the decoder a valid start before the
        // noise.
        if (random() % 4 == 0)
            bytes.insert(bytes.end(), packed.begin(), packed.begin() + random() % packed.size());
        const size_t tail = random() % 1400;
        for (size_t k = 0; k < tail; ++k)
            bytes.push_back(static_cast<uint8_t>(random()));
        // Cuts the datagram anywhere from zero bytes to its full length, so every field can be the
        // one that is cut short.
        bytes.resize(random() % (bytes.size() + 1));
        Datagram d(bytes);
        queue.clear();
        queue.push(&d.packet());
        r->m_connection->readDataPackets(queue);
    }
    log.finish();
    // What comes out of random input cannot be predicted. The one rule checked is that no
    // delivered message exceeds the window.
    for (const auto& message : r->m_heard.m_messages)
        EXPECT_LE(message.size(), kWindow);
}

// Two connections with streams over loopback: the client's, made by the factory's connect, and
// the accepted one.
class StreamLoopbackTest : public ConnectionTest {
public:
    StreamLoopbackTest()
    {
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        configure(m_streams.at(kByteStream), StreamSettings::TypeByte, "bytes", flag(StreamSettings::FlagAutoCreate),
                  PrioritySettings::ClassNormal);
        configure(m_streams.at(kZipStream), StreamSettings::TypeByte, "zipped",
                  flag(StreamSettings::FlagAutoCreate) | flag(StreamSettings::FlagCompressed),
                  PrioritySettings::ClassCritical);
        configure(m_streams.at(kLossyStream), StreamSettings::TypePacket, "lossy",
                  flag(StreamSettings::FlagUnreliable), PrioritySettings::ClassCritical);
        // These two are set up to have no stream: index 1 lacks the auto-create flag and nobody
        // creates it, and index 2 has a type that createStream() refuses.
        configure(m_streams.at(1), StreamSettings::TypeMessage, "messages", 0, PrioritySettings::ClassCritical);
        configure(m_streams.at(2), 4, "four", 0, PrioritySettings::ClassCritical);
        m_connection.m_packetSendQueue.m_priorityQueues.at(PrioritySettings::ClassNormal)
            .m_options.at(kz::network::PriorityQueueSettings::OptionAggregationPeriod)
            .set(5);
    }

    void connectPair()
    {
        RDPSocket* listening = listener();
        ASSERT_NE(listening, nullptr);
        m_client = own(m_factory->connect(listening->getLocalAddress(), 0));
        ASSERT_NE(m_client, nullptr);
        ASSERT_TRUE(m_client->connect(-1));
        // accept() needs a connection waiting in the backlog, and that arrives only while the loop
        // runs.
        ASSERT_TRUE(m_loop.runUntil([&] { return listening->getBacklogCount() == 1; }));
        m_server = own(listening->accept());
        ASSERT_NE(m_server, nullptr);
        ASSERT_TRUE(m_loop.runUntil([&] { return m_client->getState() == Connection::StateConnected; }));
        m_loop.drain();
        // Just the auto-created streams can be expected here. The listener sits on the server's
        // side, so m_heard collects what the client sends.
        for (int index : {kByteStream, kZipStream}) {
            ASSERT_NE(m_server->getStream(index), nullptr);
            m_server->getStream(index)->setListener(&m_heard);
        }
    }
    bool send(int index, const std::vector<uint8_t>& message, uint8_t type = kReliable)
    {
        // A message is opened by prepareWrite(), filled by one or more writes, and framed and sent
        // by flush(). False means there was no stream or the message could not be opened.
        Stream* stream = m_client->getStream(index);
        if (stream == nullptr || !stream->prepareWrite())
            return false;
        stream->write(message.data(), static_cast<uint32_t>(message.size()));
        stream->flush(type);
        return true;
    }
    bool arrives(size_t count)
    {
        // The count is the total since the test began, not the number of new messages, so callers
        // add to what they already have.
        return m_loop.runUntil([&] { return m_heard.m_messages.size() >= count; }, 120000);
    }

    Connection* m_client = nullptr;
    Connection* m_server = nullptr;
    Messages m_heard;
};

TEST_F(StreamLoopbackTest, MessagesAreFramedByteExactAndTravelWhole)
{
    connectPair();
    EXPECT_EQ(m_client->getHeadroom(), 8);
    EXPECT_EQ(m_client->getStream(1), nullptr);
    EXPECT_EQ(m_client->getStream(kLossyStream), nullptr);
    {
        zvtest::LogCapture log;
        // The stream is configured, but its type 4 is not a valid one, so creating it gives null
        // and a log line.
        EXPECT_EQ(m_client->createStream(2), nullptr);
        EXPECT_NE(log.finish().find("Invalid packet type"), std::string::npos);
    }

    // The framing, seen by a listener of the raw stream packets.
    SubPackets raw;
    // Takes the place of the server's stream manager, so nothing is reassembled and m_heard stays
    // empty until the manager is put back below.
    m_server->setDataListener(&raw);
    const std::vector<uint8_t> fits = randomBytes(1376, 4);
    const std::vector<uint8_t> over = randomBytes(1377, 5);
    ASSERT_TRUE(send(kByteStream, fits));
    ASSERT_TRUE(send(kByteStream, over));
    // Three packets for two messages: 1376 bytes fit into one, 1377 are cut into 1376 and 1.
    ASSERT_TRUE(m_loop.runUntil([&] { return raw.m_seen.size() == 3; }));
    EXPECT_EQ(raw.m_seen[0].m_type, 0x03);
    EXPECT_EQ(raw.m_seen[0].m_bytes, concat({{kByteStream}, fits}));
    EXPECT_EQ(raw.m_seen[1].m_type, 0x83);
    EXPECT_EQ(raw.m_seen[1].m_bytes,
              concat({{kByteStream, 0x61, 0x05, 0x00, 0x00}, {over.begin(), over.begin() + 1376}}));
    EXPECT_EQ(raw.m_seen[2].m_type, 0x03);
    EXPECT_EQ(raw.m_seen[2].m_bytes, (std::vector<uint8_t>{kByteStream, over.back()}));
    m_server->setDataListener(m_server->getStreamManager());

    // Each size arrives whole, the socket never failing on a packet too large.
    const size_t sizes[] = {1, 1376, 1377, kWindow - 1, kWindow};
    // The sizes lie on the edges: a single byte, the most one packet holds and one more, and the
    // window with the size just below it.
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> message = randomBytes(n, static_cast<uint32_t>(n));
        ASSERT_TRUE(send(kByteStream, message));
        ASSERT_TRUE(arrives(m_heard.m_messages.size() + 1));
        EXPECT_EQ(m_heard.m_messages.back(), message);
    }
    EXPECT_EQ(m_client->getSocket()->getState(), Socket::StateConnected);
    EXPECT_EQ(m_client->getState(), Connection::StateConnected);

    // Unreliable stream packets leave with the socket's own headroom and arrive framed alike.
    Stream* lossy = m_client->createStream(kLossyStream);
    ASSERT_NE(lossy, nullptr);
    // Without the auto-create flag each end has to create the stream for itself before the message
    // is sent.
    Stream* lossyIn = m_server->createStream(kLossyStream);
    ASSERT_NE(lossyIn, nullptr);
    lossyIn->setListener(&m_heard);
    const std::vector<uint8_t> small = randomBytes(300, 6);
    ASSERT_TRUE(send(kLossyStream, small, kUnreliable));
    ASSERT_TRUE(arrives(m_heard.m_messages.size() + 1));
    EXPECT_EQ(m_heard.m_messages.back(), small);
    EXPECT_TRUE(m_heard.m_errors.empty());
}

TEST_F(StreamLoopbackTest, CompressedMessagesRoundTripAndDecodeWithAnIndependentDecoder)
{
    connectPair();
    const std::vector<uint8_t> text = textBytes(60000);
    const std::vector<uint8_t> noise = randomBytes(5000, 7);
    // A message written in pieces is one compressed message.
    Stream* zip = m_client->getStream(kZipStream);
    ASSERT_TRUE(zip->prepareWrite());
    zip->write(text.data(), 1000);
    zip->write(text.data() + 1000, static_cast<uint32_t>(text.size() - 1000));
    zip->flush(kReliable);
    ASSERT_TRUE(send(kZipStream, noise));
    ASSERT_TRUE(arrives(2));
    EXPECT_EQ(m_heard.m_messages[0], text);
    EXPECT_EQ(m_heard.m_messages[1], noise);

    // The compressed bytes on the wire, header included, decode with python's raw LZMA1.
    SubPackets raw;
    m_server->setDataListener(&raw);
    ASSERT_TRUE(send(kZipStream, noise));
    // The first packet carries the total; the message is in once the packets hold that many.
    std::vector<uint8_t> wire;
    uint32_t total = 0;
    ASSERT_TRUE(m_loop.runUntil([&] {
        // Runs again on each poll while packets are still coming in, so the bytes are put together
        // from the start each time.
        wire.clear();
        for (size_t i = 0; i < raw.m_seen.size(); ++i) {
            // The first packet has the index and the four-byte total in front of its data, the
            // later ones just the index.
            const size_t prefix = i == 0 ? 5 : 1;
            wire.insert(wire.end(), raw.m_seen[i].m_bytes.begin() + prefix, raw.m_seen[i].m_bytes.end());
        }
        // There is no first packet to read the total from yet, and zero bytes would already
        // satisfy a total of zero.
        if (raw.m_seen.empty())
            return false;
        total = 0;
        for (int k = 0; k < 4; ++k)
            total |= static_cast<uint32_t>(raw.m_seen[0].m_bytes[1 + k]) << (8 * k);
        return wire.size() >= total;
    }));
    // The total is sent only if a message is split, so the wait above depends on this message
    // needing more than one packet. 5000 bytes of noise do.
    ASSERT_GT(raw.m_seen.size(), 1u);
    for (size_t i = 0; i < raw.m_seen.size(); ++i)
        ASSERT_EQ(raw.m_seen[i].m_type, i == 0 ? 0x83 : 0x03);
    ASSERT_EQ(total, wire.size());
    std::string hex;
    for (uint8_t b : wire) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    // A raw decoder reads no header, so the script takes the property bytes apart itself. A first
    // byte of 93, for example, gives lc 3, lp 0 and pb 2, and the next four bytes give the
    // dictionary size.
    const std::string program =
        "import lzma, hashlib\n"
        "data = bytes.fromhex('" + hex + "')\n"
        "p = data[0]\n"
        "lc, lp, pb = p % 9, (p // 9) % 5, p // 45\n"
        "d = int.from_bytes(data[1:5], 'little')\n"
        "f = [{'id': lzma.FILTER_LZMA1, 'dict_size': d, 'lc': lc, 'lp': lp, 'pb': pb}]\n"
        "print(lzma.decompress(data[5:], format=lzma.FORMAT_RAW, filters=f).hex())\n";
    std::string expected;
    for (uint8_t b : noise) {
        static const char kDigits[] = "0123456789abcdef";
        expected += kDigits[b >> 4];
        expected += kDigits[b & 15];
    }
    // Python's print ends its output with a newline, which the expected text needs as well.
    EXPECT_EQ(zvtest::runPython(program), expected + "\n");
}

TEST_F(StreamLoopbackTest, SeededMessagesArriveWholeAndInOrderThroughALossyNetwork)
{
    connectPair();
    zvtest::DatagramShim& shim = m_loop.shim(47);
    zvtest::DatagramShim::Faults faults;
    // 50 in a thousand is one datagram in twenty. The faults are set for both ends, and only after
    // connectPair(), so the connection is set up undisturbed.
    faults.dropPerMille = 50;
    shim.setFaults(m_client->getLocalAddress().getPort(), faults);
    shim.setFaults(m_server->getLocalAddress().getPort(), faults);
    std::mt19937 random(4711);
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 300; ++i) {
        // From 1 to 131072 bytes. Zero is left out because flushing an empty message sends
        // nothing, and the wait for it would never end.
        const size_t size = 1 + random() % kWindow;
        sent.push_back(randomBytes(size, static_cast<uint32_t>(i)));
        ASSERT_TRUE(send(kByteStream, sent.back()));
        // A few messages in flight at once.
        if (i % 4 == 3) {
            ASSERT_TRUE(arrives(sent.size())) << i;
        }
    }
    ASSERT_TRUE(arrives(sent.size()));
    // Shows that datagrams really were lost; without this the test could pass on a network without
    // faults.
    EXPECT_GT(shim.count("drop"), 0);
    ASSERT_EQ(m_heard.m_messages.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(m_heard.m_messages[i], sent[i]) << i;
    EXPECT_TRUE(m_heard.m_errors.empty());
}

// A stream over a socket that only records the batches it is handed.
class StreamStubTest : public StubConnectionTest {
public:
    StreamStubTest()
    {
        configure(m_streams.at(kByteStream), StreamSettings::TypeByte, "bytes", 0, PrioritySettings::ClassCritical);
        m_manager = new StreamManager();
        conn().setStreamManager(m_manager);
        m_manager->setStreams(m_streams);
        EXPECT_TRUE(conn().init());
        // Reports the connection as connected without a handshake, since the stub has no peer.
        event(Connection::EventConnected);
        m_stream = conn().createStream(kByteStream);
        EXPECT_NE(m_stream, nullptr);
        m_stream->setListener(&m_errors);
    }
    // Joins all batches into one list and, unlike the sent() of the send queue tests, clears
    // nothing: the counts run from the start of the test.
    std::vector<StubSocket::Sent> sent() const
    {
        std::vector<StubSocket::Sent> all;
        for (const auto& batch : m_stub.m_batches)
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    size_t packetsSent() const { return sent().size(); }

    StreamManager* m_manager = nullptr;
    Stream* m_stream = nullptr;
    Messages m_errors;
};

TEST_F(StreamStubTest, EmptyAndBrokenMessagesAreNotSent)
{
    ASSERT_TRUE(m_stream->prepareWrite());
    {
        // An opened message with no bytes is only logged, not reported to the listener: the error
        // list further down holds just the one for the broken message.
        zvtest::LogCapture log;
        m_stream->flush(kReliable);
        EXPECT_NE(log.finish().find("Stream to 0 contained no data when flushing!"), std::string::npos);
    }
    m_loop.drain();
    EXPECT_EQ(packetsSent(), 0u);

    // More than the connection's ring holds: the message is dropped whole.
    const std::vector<uint8_t> chunk(1 << 20, 0x42);
    ASSERT_TRUE(m_stream->prepareWrite());
    {
        // Nine writes of 1 MiB are more than the 8 MiB ring can hold. The writes only leave the
        // buffer marked as not intact; it is flush() that drops the message, reports the error and
        // makes the buffer usable again.
        zvtest::LogCapture log;
        for (int i = 0; i < 9; ++i)
            m_stream->write(chunk.data(), static_cast<uint32_t>(chunk.size()));
        EXPECT_FALSE(conn().getBuffer().isIntact());
        m_stream->flush(kReliable);
        EXPECT_NE(log.finish().find("Stream was not intact when flushing"), std::string::npos);
    }
    EXPECT_EQ(m_errors.m_errors, std::vector<int32_t>{1});
    EXPECT_TRUE(conn().getBuffer().isIntact());
    m_loop.drain();
    EXPECT_EQ(packetsSent(), 0u);

    // The ring is whole again: the next message goes, trimmed to its bytes.
    ASSERT_TRUE(m_stream->prepareWrite());
    m_stream->write(chunk.data(), 3000);
    m_stream->flush(kReliable);
    m_loop.drain();
    const std::vector<StubSocket::Sent> packets = sent();
    ASSERT_EQ(packets.size(), 3u);
    // The 3000 bytes split into 1376, 1376 and 248. The first packet adds 5 bytes for index and
    // total, the others 1 for the index, which gives 1381, 1377 and 249.
    EXPECT_EQ(packets[0].m_size, 1381);
    EXPECT_EQ(packets[1].m_size, 1377);
    EXPECT_EQ(packets[2].m_size, 3000 - 2 * 1376 + 1);
    for (const StubSocket::Sent& packet : packets)
        EXPECT_EQ(packet.m_sendClass, PrioritySettings::ClassCritical);
}

} // namespace
} // namespace streamtest

namespace streamtest {
namespace {

// Loads every message of its stream as a payload message.
class PayloadMessages : public Stream::EventListener {
public:
    void onStreamDataAvailable(Stream& stream) override
    {
        kz::MessageStream message;
        kz::network::readMessage(stream, message);
        m_headers.push_back({message.m_group, message.m_type, message.m_sender, message.m_flags});
        m_targets.push_back(message.m_target);
        // The message is local to this callback, so its payload is copied out before it goes away.
        m_payloads.emplace_back(message.getUnread(), message.getUnread() + message.getRemaining());
        // Taken after readMessage(), so it shows how far reading the fields has moved the stream.
        m_leftInStream.push_back(stream.getAvailable());
    }
    std::vector<std::vector<uint8_t>> m_headers;
    std::vector<kz::Message::Target> m_targets;
    std::vector<std::vector<uint8_t>> m_payloads;
    std::vector<uint32_t> m_leftInStream;
};

TEST_F(StreamLoopbackTest, APayloadMessageCrossesWithItsFieldsAndPayload)
{
    connectPair();
    PayloadMessages heard;
    // Replaces the listener set by connectPair(), so this message does not appear in m_heard.
    m_server->getStream(kByteStream)->setListener(&heard);

    kz::MessageStream sent;
    sent.m_group = 4;
    sent.m_type = 64;
    sent.m_sender = 1;
    sent.m_flags = kz::Message::RouteDirectWithRelay;
    sent.m_target = kz::Message::Target(kz::Message::Target::TypeGroupExcluding);
    sent.m_target.m_id = 0x3;
    // 3000 bytes of payload make the message span several packets, so it also passes through
    // reassembly.
    const std::vector<uint8_t> payload = randomBytes(3000, 51);
    sent.setPayload(payload.data(), static_cast<uint32_t>(payload.size()));

    Stream* out = m_client->getStream(kByteStream);
    ASSERT_TRUE(out->prepareWrite());
    // writeMessage() only writes into the message opened above; flush() is still needed to send
    // it.
    ASSERT_TRUE(kz::network::writeMessage(*out, sent));
    out->flush(kReliable);
    ASSERT_TRUE(m_loop.runUntil([&] { return heard.m_payloads.size() == 1; }, 120000));

    // Group, type, sender and flags, in the order the listener stores them; RouteDirectWithRelay
    // is the 3 at the end.
    EXPECT_EQ(heard.m_headers[0], (std::vector<uint8_t>{4, 64, 1, 0x03}));
    EXPECT_EQ(heard.m_targets[0], sent.m_target);
    EXPECT_EQ(heard.m_payloads[0], payload);
    // The stream's read position stops after the fixed fields: the payload is the message's.
    EXPECT_EQ(heard.m_leftInStream[0], payload.size());
}

} // namespace
} // namespace streamtest
