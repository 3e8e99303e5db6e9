// The LAN discovery datagrams against an independent writer of their published layout
// (lan_wire.py), and the client's reading of replies cut short.

#include "kz/network/kzNetworkSettings.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANWire.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using LANBytes = std::vector<uint8_t>;
using kz::online::GameSessionSettings;
using kz::online::SessionDescription;
using LS = kz::online::GameSessionSettings;

// The script runs once per process, on the first call: the records are a function-local static
// filled by the lambda, and later calls share the same map. Its path is taken from __FILE__, so
// lan_wire.py must lie beside this source at the path it was compiled from. The run name
// '__main__' makes the script act as if started from a command line.
const std::map<std::string, LANBytes>& lanWire()
{
    static const std::map<std::string, LANBytes> records = [] {
        const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "lan_wire.py";
        return zvtest::namedHexRecords(zvtest::runPython("import runpy\nrunpy.run_path(" + std::string("'") +
                                                         script.string() + "', run_name='__main__')\n"));
    }();
    return records;
}

// Looks up one record by name. A missing name fails the test through EXPECT but does not stop it,
// since a function that returns a value cannot use ASSERT; the caller goes on with an empty
// record. The static empty vector keeps the returned reference valid.
const LANBytes& lanRecord(const std::string& name)
{
    static const LANBytes none;
    auto it = lanWire().find(name);
    EXPECT_NE(it, lanWire().end()) << name << ": lan_wire.py did not run";
    return it == lanWire().end() ? none : it->second;
}

// The two sessions lan_wire.py describes.
SessionDescription lanDescription(bool first)
{
    SessionDescription d;
    d.m_sessionId = first ? 0x1122334455667788ull : 42;
    d.m_freeSlots = first ? 5 : 1;
    LS& s = d.m_settings;
    s.m_type.set(first ? 3 : 2);
    s.m_skillMean.set(first ? 25.0 : 0.0);
    s.m_skillSigma.set(first ? 8.25 : 1.5);
    s.m_natType.set(first ? 2 : 1);
    s.setOption(LS::OptionMode, 3);
    const uint16_t port = first ? 4000 : 4001;
    s.m_parameters.at(LS::ParameterListeningAddress) = ("rudp://127.0.0.2:" + std::to_string(port)).c_str();
    s.m_flags = first ? 0x80 : 0x81;
    s.m_game.m_numTracks.set(first ? 1 : 0);
    s.m_game.m_selectedTrack.set(0);
    if (first) {
        kz::online::TrackSettings& t = s.m_game.m_tracks.at(0);
        t.m_id.set(7);
        t.m_type.set(1);
        t.m_name = "Dunes";
        t.m_description = "Sand and jumps";
        t.m_difficulty.set(2);
        t.m_numRounds.set(3);
        const uint8_t data[] = {1, 2, 3};
        t.m_data.write(data, 3);
        t.m_dataFlags = 5;
        t.m_flags = 2;
    }
    d.m_hostAddress = kz::network::SocketAddress(kz::network::ProtocolSettings::DescRUDP);
    d.m_hostAddress.setAddress(0x7F000002u);
    d.m_hostAddress.setPort(port);
    return d;
}

LANBytes written(const SessionDescription& d)
{
    // The buffer starts at full packet size and is cut to the writer's position, so comparing two
    // results also compares their lengths.
    LANBytes out(kz::mp::lan_wire::kPacketSize);
    kz::ByteWriter writer(out.data(), static_cast<int>(out.size()));
    EXPECT_TRUE(kz::mp::lan_wire::writeDescription(writer, d));
    out.resize(static_cast<size_t>(writer.position()));
    return out;
}

// The client, querying, fed one datagram from 10.1.2.3.
std::vector<SessionDescription*> readReply(kz::mp::LANSessionClient& client, const LANBytes& reply, size_t length)
{
    kz::network::SocketAddress from(kz::network::ProtocolSettings::DescUDP);
    from.setAddress(0x0A010203u);
    client.handleDatagram(reply.data(), static_cast<int>(length), from);
    return client.getResults();
}

TEST(LANWire, TheDescriptionsAreWrittenAsThePublishedLayoutSays)
{
    EXPECT_EQ(written(lanDescription(true)), lanRecord("description_first"));
    EXPECT_EQ(written(lanDescription(false)), lanRecord("description_second"));
    const LANBytes& query = lanRecord("query_mode3");
    // A query is two bytes: the type, then the mode, which is 3 here.
    EXPECT_EQ(query, (LANBytes{kz::mp::lan_wire::kTypeQuery, 3}));
}

TEST(LANWire, AReplyOfTwoDescriptionsIsReadWhole)
{
    kz::mp::LANSessionClient client;
    zvtest::LogCapture quiet;
    const LANBytes& reply = lanRecord("reply_two");
    const auto found = readReply(client, reply, reply.size());
    ASSERT_EQ(found.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SessionDescription expected = lanDescription(i == 0);
        // Written again, the description read is the one sent, but for the host's address,
        // which is the reply's source.
        SessionDescription read = *found[static_cast<size_t>(i)];
        EXPECT_EQ(read.m_hostAddress.getAddress(), 0x0A010203u);
        EXPECT_EQ(read.m_hostAddress.getPort(), expected.m_hostAddress.getPort());
        EXPECT_EQ(read.m_hostAddress.getTransport(), expected.m_hostAddress.getTransport());
        // The sent address is put back first, because the host address is part of what is written
        // and the bytes would otherwise differ.
        read.m_hostAddress.setAddress(expected.m_hostAddress.getAddress());
        EXPECT_EQ(written(read), written(expected));
    }
    const std::string text = quiet.finish();
    EXPECT_NE(text.find("\tsession at address '"), std::string::npos) << text;
    EXPECT_NE(text.find("10.1.2.3:4001"), std::string::npos) << text;
}

TEST(LANWire, AReplyCutShortKeepsOnlyItsWholeDescriptions)
{
    const LANBytes& reply = lanRecord("reply_two");
    const size_t first = lanRecord("description_first").size();
    const size_t whole = reply.size();
    // The two leading bytes are the type and the count, so the first description ends at 2 +
    // first. One byte less yields nothing, and between there and the full length just one session
    // is found. The count byte stays as sent in the cut replies, so the reader has to go by the
    // bytes that arrived.
    const struct {
        const char* name;
        size_t length;
        size_t found;
    } cases[] = {
        {"empty", 0, 0},
        {"type only", 1, 0},
        {"type and count", 2, 0},
        {"inside the first id", 5, 0},
        {"inside the first settings", 2 + first - 60, 0},
        {"one byte short of the first", 2 + first - 1, 0},
        {"the first whole", 2 + first, 1},
        {"one byte into the second", 2 + first + 1, 1},
        {"one byte short of the second", whole - 1, 1},
        {"whole", whole, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, since results add up over the replies a client hears.
        kz::mp::LANSessionClient client;
        zvtest::LogCapture quiet;
        EXPECT_EQ(readReply(client, reply, c.length).size(), c.found);
    }
}

TEST(LANWire, ACountLargerThanTheDescriptionsReadsWhatIsThere)
{
    // A copy, because the record is shared by the other tests.
    LANBytes reply = lanRecord("reply_two");
    // Byte 1 is the count. It now promises 200 descriptions where two follow, and reading must end
    // with the data.
    reply[1] = 200;
    kz::mp::LANSessionClient client;
    zvtest::LogCapture quiet;
    EXPECT_EQ(readReply(client, reply, reply.size()).size(), 2u);
}

TEST(LANWire, AFloodOfRepliesStopsAtTheResultsBound)
{
    const LANBytes& reply = lanRecord("reply_two");
    kz::mp::LANSessionClient client;
    zvtest::LogCapture quiet;
    // With two sessions in each reply, twice the bound is offered, so the list must stop at
    // exactly kMostResults.
    for (int i = 0; i < kz::mp::lan_wire::kMostResults; ++i)
        readReply(client, reply, reply.size());
    EXPECT_EQ(client.getResults().size(), static_cast<size_t>(kz::mp::lan_wire::kMostResults));
}

TEST(LANWire, ProbesForALoopbackServerStayOnTheLoopbackNetwork)
{
    const struct {
        uint32_t server;
        uint32_t probe;
    } cases[] = {{0x7FFFFFFFu, 0x7FFFFFFFu},
                 {0x7F000001u, 0x7FFFFFFFu},
                 {0xFFFFFFFFu, 0xFFFFFFFFu},
                 {0xC0A80001u, 0xFFFFFFFFu},
                 {0, 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(kz::mp::lan_wire::probeAddressFor(c.server), c.probe) << std::hex << c.server;
}

} // namespace
