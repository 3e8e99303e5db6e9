/*
 * Pins the packet codec to literal bytes, log lines, counters and trace text. Fields go through
 * Write and are compared with a hex string, while datagrams go through a Decoder and are compared
 * with the packets expected out of them. Size flag, checksum key and compression come from the
 * StreamSettings of the packet's stream type, which writer and parser both consult. A case
 * therefore has to set them before it writes or decodes.
 */
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;

namespace packetcodectest {

using PacketCodecTest = TransportTest;

TEST_F(PacketCodecTest, GoldenPacketsAreWrittenAndParsedByteForByte)
{
    struct Case {
        const char* m_name;
        Fields m_fields;
        const char* m_key;
        bool m_bIncludeSize;
        const char* m_wire;
        // The flags the parsed packet shows (the writer adds the size flag).
        qByte m_byParsedFlags;
    };
    // A raw packet travels as its payload alone, without header or checksum, so source and type
    // leave no trace in its wire bytes.
    Fields raw;
    raw.m_bySource = 0x1F;
    raw.m_byType = Packet::TYPE_RAW;
    raw.m_payload = {0xDE, 0xAD, 0x01};
    // The last byte is the low byte of the sum of the bytes before it plus those of the key. For
    // SYN, 3F + 31 + 20 gives 90; the key "abc" adds 61 + 62 + 63 = 126, of which 26 counts,
    // giving B6. A size field adds 40 in the flags and 02 for the length, so 0E becomes 50.
    // Numbers of several bytes are little-endian.
    const Case cases[] = {
        {"SYN", GoldenSyn(), "", false, "3F 31 20 00 00000000 0000 00000000 90", Packet::FLAG_NEED_ACK},
        {"SYN keyed", GoldenSyn(), "abc", false, "3F 31 20 00 00000000 0000 00000000 B6", Packet::FLAG_NEED_ACK},
        {"DATA", GoldenHi(), "", false, "1F 11 02 5A 44332211 0700 00 6869 0E", 0},
        {"DATA sized", GoldenHi(), "", true, "1F 11 42 5A 44332211 0700 00 0200 6869 50", Packet::FLAG_HAS_SIZE},
        {"RAW", raw, "", false, "DEAD01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        // The high four bits of the source are the stream type. Several cases share type 1, so key
        // and size option are set anew each time, or the previous case's values would leak in.
        StreamSettings& settings = StreamSettings::GetInstance(c.m_fields.m_bySource >> 4);
        settings.SetChecksumKey(c.m_key);
        settings.m_oSendClock.m_bIncludePayloadSize = c.m_bIncludeSize;
        EXPECT_EQ(Write(c.m_fields), HexBytes(c.m_wire));
        // Without a header there is nothing to recognise the packet by, so raw is checked in the
        // writing direction only.
        if (c.m_fields.m_byType == Packet::TYPE_RAW)
            continue;
        Decoder decoder;
        const std::vector<Fields> decoded = decoder.Decode(HexBytes(c.m_wire));
        ASSERT_EQ(decoded.size(), 1u);
        Fields expected = c.m_fields;
        expected.m_byFlags = c.m_byParsedFlags;
        EXPECT_TRUE(decoded[0] == expected);
    }
}

TEST_F(PacketCodecTest, DatagramsDecodeByTheirChecksAndDropTheRest)
{
    StreamSettings::GetInstance(StreamType::DO).m_oSendClock.m_bIncludePayloadSize = true;
    StreamSettings::GetInstance(StreamType::GV).m_oSendClock.m_bIncludePayloadSize = true;
    // Only one of the two streams gets a key, so the joined datagram decodes only if the key is
    // chosen per packet and not per datagram.
    StreamSettings::GetInstance(StreamType::GV).SetChecksumKey("abc");
    Fields gv = GoldenHi();
    gv.m_bySource = 0x2F;
    gv.m_byDestination = 0x21;
    const Bytes sizedDo = Write(GoldenHi());
    const Bytes sizedGv = Write(gv);
    Bytes lying = sizedDo;
    // Byte 11 is the low byte of the size field, after 11 header bytes. It now claims 64 payload
    // bytes: 13 + 64 + 1 = 78, while just 32 bytes are left, this packet and the next.
    lying[11] = 0x40;
    Bytes badSum = Write(GoldenHi());
    badSum.back() ^= 1;
    // A source byte of 0x90 under a correct checksum: 0x90 more in the byte sum.
    Bytes highSource = HexBytes("1F 11 02 5A 44332211 0700 00 6869 0E");
    highSource[0] = 0x90 | 0x0F;
    // Going from 1F to 9F raises the byte sum by 80, so the checksum moves from 0E to 8E and the
    // source type 9 is the sole reason to drop the packet.
    highSource.back() = static_cast<qByte>(highSource.back() + 0x80);
    Bytes zeroSize = HexBytes("1F 11 42 5A 44332211 0700 00 0000");
    zeroSize.push_back(0);
    // The sum is 17D, stored as 7D. A size of 0 is valid and gives a packet without payload.
    zeroSize.back() = static_cast<qByte>(0x1F + 0x11 + 0x42 + 0x5A + 0x44 + 0x33 + 0x22 + 0x11 + 0x07);

    struct Case {
        const char* m_name;
        Bytes m_datagram;
        std::vector<Fields> m_packets;
        std::vector<std::string> m_lines;
    };
    // The two short SYNs differ in where they fail. The first ends in 00 where its sum asks for 90
    // and is dropped silently; the second passes the checksum, and the parser then runs out of
    // bytes in the connection signature, which logs a warning.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"SYN one byte short", HexBytes("3F 31 20 00 00000000 0000 00000000"), {}, {}},
        {"SYN one byte short whose last byte matches",
         HexBytes("3F 31 20 00 00000000 0000 000000 90"),
         {},
         {"(Warning) Buffer content size is smaller than the position of the byte stream."}},
        {"two sized packets under their own keys", Joined({sizedDo, sizedGv}), {GoldenHi(), gv}, {}},
        {"a lying size discards the rest",
         Joined({sizedDo, lying, sizedDo}),
         {GoldenHi()},
         {"(Warning) Corrupted Payload size field from 1.2.3.4:5, ignoring the packet. (Expected Size=78 bytes; "
          "Real Size=32 bytes)"}},
        {"checksum mismatch", badSum, {}, {}},
        {"source type above 8", highSource, {}, {}},
        {"size field of 0", zeroSize, {GoldenHi()}, {}},
    };
    // Taken by copy, because the expected packets are adjusted below: the parser reports the size
    // flag, which GoldenHi does not carry.
    for (Case c : cases) {
        SCOPED_TRACE(c.m_name);
        for (Fields& f : c.m_packets)
            f.m_byFlags = Packet::FLAG_HAS_SIZE;
        if (std::string(c.m_name) == "size field of 0")
            c.m_packets[0].m_payload.clear();
        Decoder decoder;
        const std::vector<Fields> decoded = decoder.Decode(c.m_datagram);
        ASSERT_EQ(decoded.size(), c.m_packets.size());
        for (std::size_t i = 0; i < decoded.size(); ++i)
            EXPECT_TRUE(decoded[i] == c.m_packets[i]) << i;
        EXPECT_EQ(m_log.take(), c.m_lines);
        // Every datagram counts once, whatever it held.
        EXPECT_EQ(decoder.Transport().GetCounter(RootTransport::PacketsReceived).GetTotal(), 1u);
        // Each datagram costs 224 bits on top of its content, so even the empty one counts 224.
        EXPECT_EQ(decoder.Transport().GetCounter(RootTransport::BitsReceived).GetTotal(),
                  c.m_datagram.size() * 8 + 224);
    }
}

TEST_F(PacketCodecTest, AFailedDecompressionIsLoggedAndDropsThePacket)
{
    ZLibCompression zlib;
    // The settings keep a pointer to this local object, so it has to outlive the Decode below.
    StreamSettings::GetInstance(StreamType::GV).m_pCompression = &zlib;
    // A ratio byte of 5 before bytes that are no zlib stream.
    Bytes datagram = HexBytes("2F 21 02 00 00000000 0000 00 05 FFFFFF");
    // With no key set, the plain byte sum is the checksum. It must be right, or the packet would
    // be dropped before decompression is tried and nothing would be logged.
    qUnsignedInt32 uiSum = 0;
    for (qByte b : datagram)
        uiSum += b;
    datagram.push_back(static_cast<qByte>(uiSum));
    Decoder decoder;
    EXPECT_TRUE(decoder.Decode(datagram).empty());
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"(Error) [[Error Code == Transport::DecompressionFailure (8005000c)]]   An error "
                                        "occured while decompressing received data.",
                                        "(Fatal) It is possible that the compression algorithm used is not the same on "
                                        "the party's side. See Network::UseCompressionAlgorithm."}));
}

TEST_F(PacketCodecTest, TheTraceLineShowsTheFieldsInColumns)
{
    TraceLog::GetInstance()->SetMask(D_TRACE_TRANSPORT_PROTO);
    Decoder decoder;
    Fields reliable = GoldenHi();
    reliable.m_byFlags = Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK;
    ASSERT_EQ(decoder.Decode(Write(reliable)).size(), 1u);
    // The packet is still owned by the decoder's queue here; another Decode would release it.
    decoder.Incoming().Begin()->Trace(D_TRACE_TRANSPORT_PROTO);
    PacketOut* out = NewPacket(GoldenSyn());
    // This packet is not sent, so the address and port that the trace line prints are filled in by
    // hand.
    out->m_oPeerAddress = SocketAddress::FromHost(0x0A000001, 3074);
    out->m_uiLocalPort = 3075;
    out->Trace(D_TRACE_TRANSPORT_PROTO);
    // Two bits asked for and one in the mask: traced only for a type that traces its packets.
    out->Trace(D_TRACE_TRANSPORT_PROTO | D_TRACE_TRANSPORT);
    // Of the three calls on this packet the middle one prints nothing, which is why two equal
    // lines are expected for it and not three.
    StreamSettings::GetInstance(StreamType::GVSec).m_bTracePackets = true;
    out->Trace(D_TRACE_TRANSPORT_PROTO | D_TRACE_TRANSPORT);
    out->Release();
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{
                                "(DO) (   90)(    7)(   31) DATA       (R W )  0,1<- 1.2.3.4:5,15",
                                "(GVSec) (    0)(    0)(   29) SYN        (  W )  3075,15-> 10.0.0.1:3074,1",
                                "(GVSec) (    0)(    0)(   29) SYN        (  W )  3075,15-> 10.0.0.1:3074,1",
                            }));
}

} // namespace packetcodectest
