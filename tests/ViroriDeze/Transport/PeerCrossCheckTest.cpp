/*
 * Compares the codec with a second implementation written in Python. Each test builds a script as
 * text, runs it through RunPeer and checks the printed lines: one test compares both directions on
 * fixed packets, one parses here what the peer wrote, and one lets the peer parse what was written
 * here. Settings have to agree on both sides, so UseZlibAndRc4 configures the stream here while
 * kZlibRc4 is spliced into the script. The default RC4 key must be in place before a cipher is
 * made, which the fixture's constructor sees to.
 */
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

#include "tests/support/PythonOracle.h"
#include "tests/support/SdkTestPeers.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;

namespace peercrosschecktest {

// The codec held against the scripted datagram peer, an implementation of the wire format of its own.
class PeerCrossCheckTest : public TransportTest {
protected:
    // An EXPECT and not an ASSERT, because an ASSERT returns from the function, which a
    // constructor does not allow.
    PeerCrossCheckTest() { EXPECT_TRUE(RC4Encryption::SetDefaultKeyHex(zvtest::sdkTestValue("rc4DefaultKey").c_str())); }
    ~PeerCrossCheckTest() override { RC4Encryption::ClearDefaultKey(); }

    // Runs the lines of python after the peer module is imported; answers its output lines.
    static std::vector<std::string> RunPeer(const std::string& body)
    {
        // The body follows the helper at the top level of the script, so its lines must start
        // without indentation. fields() prints nine decimal numbers and the payload in hex,
        // separated by blanks.
        const std::string program = "import sys\nsys.path.insert(0, '" + std::string(ZV_SOURCE_DIR) +
                                    "/tests/ViroriDeze/peers')\nimport vxudp\n"
                                    "def fields(p):\n"
                                    "    return '%d %d %d %d %d %d %d %d %d %s' % (p.source, p.destination, p.type, "
                                    "p.flags, p.session_id, p.signature, p.sequence_id, p.connection_signature, "
                                    "p.part_number, p.payload.hex())\n" +
                                    body;
        std::istringstream output(zvtest::runPython(program));
        std::vector<std::string> lines;
        // An empty line is kept as an entry, so a datagram that decodes to no packet still takes
        // its place and the line numbers of later cases do not shift.
        for (std::string line; std::getline(output, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string HexOf(const Bytes& bytes) { return HexText(bytes); }

    // The form the peer's fields() prints.
    static std::string Text(const Fields& f)
    {
        std::ostringstream text;
        // The bytes are widened to unsigned because a stream would print them as characters. With
        // an empty payload the text ends in a blank, just as the peer's format does.
        text << unsigned(f.m_bySource) << ' ' << unsigned(f.m_byDestination) << ' ' << unsigned(f.m_byType) << ' '
             << unsigned(f.m_byFlags) << ' ' << unsigned(f.m_bySessionID) << ' ' << f.m_uiSignature << ' '
             << f.m_uiSequenceID << ' ' << f.m_uiConnectionSignature << ' ' << unsigned(f.m_byPartNumber) << ' '
             << HexOf(f.m_payload);
        return text.str();
    }

    // Gives a Python dict literal with single quotes, meant to be pasted into the script as code
    // and not to be read by a JSON parser.
    static std::string Json(const Fields& f)
    {
        std::ostringstream text;
        text << "{'source': " << unsigned(f.m_bySource) << ", 'destination': " << unsigned(f.m_byDestination)
             << ", 'type': " << unsigned(f.m_byType) << ", 'flags': " << unsigned(f.m_byFlags)
             << ", 'session_id': " << unsigned(f.m_bySessionID) << ", 'signature': " << f.m_uiSignature
             << ", 'sequence_id': " << f.m_uiSequenceID << ", 'connection_signature': " << f.m_uiConnectionSignature
             << ", 'part_number': " << unsigned(f.m_byPartNumber) << ", 'payload': '" << HexOf(f.m_payload) << "'}";
        return text.str();
    }

    // GV packets compressed with zlib and encrypted with the agreed key, on both sides.
    void UseZlibAndRc4()
    {
        // The settings receive plain pointers to objects the fixture owns, so they are valid only
        // while this test's fixture lives. Call this before the first GV packet is written or
        // decoded.
        StreamSettings& gv = StreamSettings::GetInstance(StreamType::GV);
        gv.m_pCompression = &m_zlib;
        m_pRc4 = std::make_unique<RC4Encryption>();
        gv.m_pEncryption = m_pRc4.get();
    }

    // Type 2 from port 15 to port 1 with no flags, the same packet the script builds with
    // Packet(2, 15, 2, 1, ...).
    static Fields Gv(qUnsignedInt16 uiSequence, const Bytes& payload)
    {
        Fields f;
        f.m_bySource = 0x2F;
        f.m_byDestination = 0x21;
        f.m_byType = Packet::TYPE_DATA;
        f.m_uiSequenceID = uiSequence;
        f.m_payload = payload;
        return f;
    }

    ZLibCompression m_zlib;
    // Made once the agreed key is configured, which a new cipher takes.
    std::unique_ptr<RC4Encryption> m_pRc4;
};

// Python text for the peer's side of UseZlibAndRc4; a change to one needs the same change to the
// other.
constexpr const char* kZlibRc4 = "{'compression': 'zlib', 'encryption': 'rc4'}";

TEST_F(PeerCrossCheckTest, GoldenPacketsAreTheSameOnBothSides)
{
    struct Case {
        const char* m_settings;
        Fields m_fields;
        qByte m_byParsedFlags;
    };
    const Fields syn = GoldenSyn();
    const Fields hi = GoldenHi();
    // 300 equal bytes, so the compressor has something to shrink before the cipher runs.
    Fields gv = Gv(3, Bytes(300, 'z'));
    gv.m_byFlags = Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK;
    const Case cases[] = {
        {"{}", syn, Packet::FLAG_NEED_ACK},
        {"{'checksum_key_text': 'abc'}", syn, Packet::FLAG_NEED_ACK},
        {"{}", hi, 0},
        {"{'include_payload_size': True}", hi, Packet::FLAG_HAS_SIZE},
        {kZlibRc4, gv, gv.m_byFlags},
    };
    UseZlibAndRc4();
    std::string body = "cases = [\n";
    std::vector<std::string> written;
    for (const Case& c : cases) {
        StreamSettings& settings = StreamSettings::GetInstance(c.m_fields.m_bySource >> 4);
        // The settings text serves both sides: it is pasted into the script as a dict and searched
        // here for "abc" and "include". A new case with another option needs its own handling
        // here, or only the peer would apply it.
        settings.SetChecksumKey(std::string(c.m_settings).find("abc") != std::string::npos ? "abc" : "");
        settings.m_oSendClock.m_bIncludePayloadSize = std::string(c.m_settings).find("include") != std::string::npos;
        written.push_back(HexOf(Write(c.m_fields)));
        body += "  (" + std::string(c.m_settings) + ", " + Json(c.m_fields) + ", '" + written.back() + "'),\n";
    }
    body += "]\n"
            "for settings, f, wire in cases:\n"
            "    s = vxudp.settings_from_json(settings)\n"
            "    print(vxudp.write_packet(vxudp.packet_from_json(f), s).hex())\n"
            "    print(' / '.join(fields(p) for p in vxudp.decode_datagram(bytes.fromhex(wire), s).packets))\n";
    const std::vector<std::string> lines = RunPeer(body);
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    // A fixed literal besides the mutual comparison, so that an error common to both codecs would
    // still show for this packet.
    EXPECT_EQ(written[0], "3f3120000000000000000000000090");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[2 * i], written[i]);
        Fields parsed = cases[i].m_fields;
        // The parsed flags can differ from those asked for, as the writer adds the size flag
        // itself.
        parsed.m_byFlags = cases[i].m_byParsedFlags;
        EXPECT_EQ(lines[2 * i + 1], Text(parsed));
    }
}

TEST_F(PeerCrossCheckTest, PeerPacketsUnderZlibAndRc4ParseHere)
{
    UseZlibAndRc4();
    const std::vector<std::string> lines = RunPeer(std::string("s = vxudp.settings_from_json(") + kZlibRc4 +
                                                   ")\n"
                                                   "for i, payload in enumerate(vxudp.random_payloads(48, 200)):\n"
                                                   "    p = vxudp.Packet(2, 15, 2, 1, vxudp.TYPE_DATA, sequence_id=i, "
                                                   "payload=payload)\n"
                                                   "    print(vxudp.write_packet(p, s).hex(), payload.hex())\n");
    ASSERT_EQ(lines.size(), 200u);
    Decoder decoder;
    std::size_t uiLongest = 0;
    // The index doubles as the sequence ID, matching sequence_id=i in the script.
    for (qUnsignedInt16 i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        std::istringstream line(lines[i]);
        // Declared inside the loop on purpose: for an empty payload the second read finds nothing,
        // and the string must then be empty and not hold the previous payload.
        std::string wire, payload;
        line >> wire >> payload;
        const std::vector<Fields> decoded = decoder.Decode(HexBytes(wire));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_TRUE(decoded[0] == Gv(i, HexBytes(payload)));
        uiLongest = std::max(uiLongest, payload.size() / 2);
    }
    // Makes sure the generated payloads really reach the largest size the opposite test uses as
    // well.
    EXPECT_EQ(uiLongest, 963u);
    EXPECT_TRUE(m_log.take().empty());
}

TEST_F(PeerCrossCheckTest, PacketsUnderZlibAndRc4ParseOnThePeer)
{
    UseZlibAndRc4();
    // A fixed seed gives the same payloads on every run, so a failing index can be reproduced.
    std::mt19937 random(48);
    std::string body = std::string("s = vxudp.settings_from_json(") + kZlibRc4 + ")\nsent = [\n";
    for (qUnsignedInt16 i = 0; i < 200; ++i) {
        // The first two rounds force the extremes, 0 and 963 bytes; the others draw from 0 to 963.
        // Round 1 is odd, so the longest payload is also one of random bytes.
        const std::size_t size = i == 0 ? 0 : i == 1 ? 963 : random() % 964;
        Bytes payload(size);
        // Random bytes travel stored; runs of a few values are compressed.
        const bool bCompressible = i % 2 == 0;
        for (qByte& b : payload)
            b = static_cast<qByte>(bCompressible ? 'a' + random() % 3 : random());
        const Fields f = Gv(i, payload);
        body += "  ('" + HexOf(Write(f)) + "', '" + Text(f) + "'),\n";
    }
    // The peer compares by itself and answers "ok", or "bad" with what it read and its log, which
    // then appears in the failure message.
    body += "]\n"
            "for wire, expected in sent:\n"
            "    r = vxudp.decode_datagram(bytes.fromhex(wire), s)\n"
            "    got = ' / '.join(fields(p) for p in r.packets)\n"
            "    print('ok' if got == expected and r.failure is None else 'bad %s %s' % (got, r.log))\n";
    const std::vector<std::string> lines = RunPeer(body);
    ASSERT_EQ(lines.size(), 200u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "ok") << i;
}

} // namespace peercrosschecktest
