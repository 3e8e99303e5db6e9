/*
 * Checks the byte layout of the session messages against encodings from a separate Python script
 * and against bodies built by hand. The script's records are produced once, on first use, and
 * looked up by name; save and load turn messages into bytes and back. The tests compare whole
 * messages in both directions, then try cut input, counts and member ids around their bounds, the
 * target types in the header, and the registration of handlers. A message that rejects its input
 * says so through m_refusal, which stays null when the input is accepted.
 */
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionMessages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sessionmessages {
namespace {

using Bytes = std::vector<uint8_t>;
using kz::ByteReader;
using kz::ByteWriter;
using kz::online::GameSession;
using kz::online::MemberRecord;
using kz::online::SessionRecordLimits;
using S = kz::online::GameSessionSettings;

// The messages written by the independent script from the published layout, by name.
const std::map<std::string, Bytes>& wire()
{
    // A function-local static, so Python runs once, at the first lookup, and all tests share the
    // result.
    static const std::map<std::string, Bytes> records = [] {
        // Found next to this source file through __FILE__, so the source tree must be present
        // where the test runs.
        const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "session_wire.py";
        // Running it under the name __main__ makes the script behave as if started directly,
        // including code behind its main guard.
        return zvtest::namedHexRecords(zvtest::runPython(
            "import runpy\nrunpy.run_path(" + std::string("'") + script.string() + "', run_name='__main__')\n"));
    }();
    return records;
}

// An unknown name fails the running test but still returns a valid reference, to a shared empty
// record, so the caller can go on without a crash.
const Bytes& record(const std::string& name)
{
    static const Bytes none;
    auto it = wire().find(name);
    EXPECT_NE(it, wire().end()) << name << ": session_wire.py did not run";
    return it == wire().end() ? none : it->second;
}

// Writes into a buffer larger than the messages used here, then cuts it to the writer's position,
// so the result holds exactly the bytes written. The writer must still be ok at the end.
template <typename M>
Bytes save(const M& message)
{
    Bytes out(256 * 1024);
    ByteWriter writer(out.data(), static_cast<int>(out.size()));
    message.save(writer);
    EXPECT_TRUE(writer.ok());
    out.resize(static_cast<size_t>(writer.position()));
    return out;
}

// The default size is the largest size_t, which min reduces to the whole record. A smaller size
// lets the reader see only that many leading bytes, which is how the tests cut messages.
template <typename M>
void load(M& message, const Bytes& bytes, size_t size = ~size_t(0))
{
    ByteReader reader(bytes.data(), static_cast<int>(std::min(size, bytes.size())));
    message.load(reader);
}

// Loads python's bytes and saves them again: every field went where the layout puts it.
template <typename M>
void expectRoundTrip(const std::string& name)
{
    zvtest::LogCapture quiet;
    M message;
    load(message, record(name));
    // Checked first, because a refused message would make the byte comparison below meaningless.
    // The comparison cannot notice two fields of equal width swapped in both load and save; the
    // tests that check named fields cover that.
    EXPECT_EQ(message.m_refusal, nullptr) << name;
    EXPECT_EQ(save(message), record(name)) << name;
}

// Little-endian appends for hand-built bodies.
struct Builder {
    Bytes bytes;
    // Shifts the bytes out lowest first, so the result does not depend on the machine's byte
    // order: put<uint16_t>(33) appends 21 00 in hex. The template argument sets the width, so
    // callers name it wherever the literal's own type would be wrong.
    template <typename T>
    Builder& put(T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
        return *this;
    }
    // With flags 0 no target type follows, so this header is 4 bytes long, against the 5 bytes
    // that body() writes.
    Builder& header(uint8_t type, uint8_t group = 0) { return put<uint8_t>(group).put(type).put<uint8_t>(0xFF).put<uint8_t>(0); }
    Builder& zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// Must give the same values as the script's join request, as the two encodings are compared byte
// for byte. The values differ by index, so a swapped or shifted entry shows: rank is 11, 22, 33
// and the skill mean 3.5, 4.5, 5.5.
void fillUser(kz::online::User& user, const char* name)
{
    user.m_id = 0x1122334455667788ull;
    user.m_state = 5;
    user.m_name = name;
    for (int i = 0; i < 3; ++i) {
        user.m_rating.m_rank[i] = 11u * (i + 1);
        user.m_rating.m_skill[i] = {3.5 + i, 0.25 * (i + 1)};
        user.m_rating.m_xp[i] = {100.0 * (i + 1), 1.5 * i};
    }
    user.m_rating.m_totalXP = {600.0, 2.5};
    kz::online::UserSettings& s = user.m_settings;
    s.m_natType.set(3);
    s.m_locale = {1033, 1};
    s.m_flags = 0x14;
    // Option 0 is touched but given no value, so the encoding also covers an entry left at its
    // default.
    s.m_options.at(0);
    s.m_options.at(1).set(7);
    s.m_options.at(2) = {2, 1};
    const uint8_t data[] = {1, 2, 3};
    s.m_data.write(data, 3);
    s.m_dataFlags = 9;
}

// Each type is paired with the name under which the script writes its record; a name the script
// lacks fails in record().
TEST(SessionMessages, EveryMessageLoadsPythonsEncodingAndSavesItBack)
{
    expectRoundTrip<GameSession::MessageGameSettingsSet>("game_settings");
    expectRoundTrip<GameSession::MessageSessionSettingsSet>("session_settings");
    expectRoundTrip<GameSession::MessageUserJoining>("user_joining");
    expectRoundTrip<GameSession::MessageUserLeft>("user_left");
    expectRoundTrip<GameSession::MessageUserSettingsSet>("user_settings");
    expectRoundTrip<GameSession::MessageUserFinished>("user_finished");
    expectRoundTrip<GameSession::MessageUserFaulted>("user_faulted");
    expectRoundTrip<GameSession::MessageJoinRequest>("join_request");
    expectRoundTrip<GameSession::MessageJoinResponse>("join_response");
    expectRoundTrip<GameSession::MessageRankingData>("ranking_data");
    expectRoundTrip<GameSession::MessageSessionNonce>("session_nonce");
    expectRoundTrip<GameSession::MessageSessionInfo>("session_info");
    expectRoundTrip<GameSession::MessageHostMigrationInfo>("host_rank");
    expectRoundTrip<GameSession::MessageMeshResolved>("mesh_resolved");
    expectRoundTrip<GameSession::MessageEnterMatchmaking>("enter_matchmaking");
    expectRoundTrip<GameSession::MessageLeaveMatchmaking>("leave_matchmaking");
    expectRoundTrip<GameSession::MessagePlayTime>("play_time");
}

TEST(SessionMessages, SentBodiesAreWhatTheLayoutSays)
{
    zvtest::LogCapture quiet;
    // The join request: short address, the user with its 128-byte rating block, DLC mask 0.
    GameSession::MessageJoinRequest request;
    request.m_flags = kz::Message::RouteThroughHost;
    request.m_target = kz::Message::Target(kz::Message::Target::TypeHost);
    request.m_address.setAddress(0x7F000002);
    request.m_address.setPort(5001);
    request.m_address.setVirtualPort(7);
    fillUser(request.m_user, "rider");
    // The message is filled from C++ values here, so this checks save alone, without load hiding a
    // matching mistake.
    EXPECT_EQ(save(request), record("join_request"));

    GameSession::MessageRankingData ranking;
    ranking.m_flags = kz::Message::FlagRoutable;
    ranking.m_target = kz::Message::Target(kz::Message::Target::TypeGroup);
    ranking.m_time = 65000;
    ranking.m_progress = -3;
    ranking.m_value = 77;
    ranking.m_faults = 2;
    ranking.m_rankingFlags = 0x10;
    EXPECT_EQ(save(ranking), record("ranking_data"));

    // The join answer's header begins with 2, every other one with 0.
    EXPECT_EQ(save(GameSession::MessageJoinResponse()).front(), 2);
    EXPECT_EQ(save(GameSession::MessageUserLeft()).front(), 0);
    // The second header byte is the message type.
    EXPECT_EQ(save(GameSession::MessageUserLeft())[1], 40);

    // Python's join answer loads to the fields it wrote.
    GameSession::MessageJoinResponse answer;
    // The reverse direction: fields are checked by name, so bytes that load into the wrong field
    // are caught even if saving would put them back.
    load(answer, record("join_response"));
    EXPECT_EQ(answer.m_result, 1);
    EXPECT_EQ(answer.m_member, 2);
    EXPECT_EQ(answer.m_nonce, 0xABCDEF0102030405ull);
    EXPECT_EQ(answer.m_session.m_type.value, 2);
    EXPECT_EQ(answer.m_session.m_skillMean.value, 3.25);
    EXPECT_EQ(answer.m_session.getOption(S::OptionMaxNumPlayers), 4);
    EXPECT_EQ(answer.m_session.getOption(S::OptionMinNumPlayers), 2);
    EXPECT_STREQ(answer.m_session.getParameter(S::ParameterListeningAddress).getData(), "rudp://127.0.0.2:5000");
    ASSERT_EQ(answer.m_session.m_game.m_tracks.getCount(), 2);
    EXPECT_STREQ(answer.m_session.m_game.m_tracks[1].m_name.text.getData(), "track2");
    EXPECT_EQ(answer.m_session.m_game.m_tracks[1].m_data.getUnreadCount(), 6);
    ASSERT_EQ(answer.m_members.size(), 2u);
    const MemberRecord& second = answer.m_members[1];
    EXPECT_EQ(second.m_id, 1u);
    EXPECT_STREQ(second.m_user.getName(), "second");
    EXPECT_EQ(second.m_user.m_rating.m_rank[2], 33u);
    EXPECT_EQ(second.m_user.m_rating.m_skill[1].m_mean, 4.5);
    EXPECT_EQ(second.m_user.m_rating.m_totalXP.m_lastChange, 2.5);
    EXPECT_EQ(second.m_user.m_settings.m_options[1].value, 7);
    EXPECT_EQ(second.m_address.getAddress(), 0x7F000003u);
    EXPECT_EQ(second.m_address.getPort(), 4001);
}

// Cuts a ranking message at every length from its bare header to the full size. A field past the
// cut must read zero, and one that is cut through keeps only the bytes that arrived.
TEST(SessionMessages, ACutMessageReadsZerosPastItsEndNotThePreviousSendersValues)
{
    zvtest::LogCapture quiet;
    const Bytes& full = record("ranking_data");
    // Field ends after the 5-byte header (flags 0x04 with a group target).
    const size_t ends[] = {9, 13, 17, 19, 23};
    GameSession::MessageRankingData message;
    // Starts at 5 so that the header is always complete and the flags and target read the same
    // each time.
    for (size_t cut = 5; cut <= full.size(); ++cut) {
        // The full load fills the object with nonzero values first, so anything the cut load fails
        // to overwrite shows up as a stale value.
        load(message, full);
        load(message, full, cut);
        const uint32_t expected[] = {65000, static_cast<uint32_t>(-3), 77, 2, 0x10};
        const uint32_t got[] = {message.m_time, static_cast<uint32_t>(message.m_progress), message.m_value,
                                message.m_faults, message.m_rankingFlags};
        for (int f = 0; f < 5; ++f) {
            // Field 3, the fault count, is the only 2-byte one, which is why the ends go from 17
            // to 19.
            const size_t width = f == 3 ? 2 : 4;
            const size_t start = ends[f] - width;
            // Builds the value from the low bytes that lie before the cut. At cut 10 the time is
            // complete and one byte of the progress is there: -3 is FFFFFFFD in hex, so 0xFD is
            // expected, and the later fields are 0.
            uint32_t want = 0;
            for (size_t b = 0; b < width && start + b < cut; ++b)
                want |= ((expected[f] >> (8 * b)) & 0xFFu) << (8 * b);
            EXPECT_EQ(got[f], want) << "cut " << cut << " field " << f;
        }
    }
    // A join answer cut anywhere loads without refusal and keeps nothing of the one before.
    const Bytes& answer = record("join_response");
    GameSession::MessageJoinResponse response;
    for (size_t cut = 0; cut < answer.size(); cut += 7) {
        load(response, answer);
        load(response, answer, cut);
        EXPECT_EQ(response.m_refusal, nullptr) << cut;
        EXPECT_LE(response.m_members.size(), 2u);
        // The nonce starts at offset 12, after 4 header bytes, 4 reserved, the result, 1 reserved
        // and the 2-byte member id. At these cuts none of its bytes are there, so the earlier
        // nonce must be gone.
        if (cut <= 12) {
            EXPECT_EQ(response.m_nonce, 0u) << cut;
        }
    }
    // Only the header is left, so the member and track lists of the previous load must have been
    // emptied.
    load(response, answer, 4);
    EXPECT_TRUE(response.m_members.empty());
    EXPECT_EQ(response.m_session.m_game.m_tracks.getCount(), 0);
}

// A header with a group target, then the body.
Builder body(uint8_t type)
{
    Builder b;
    b.put<uint8_t>(0).put(type).put<uint8_t>(0xFF).put<uint8_t>(0x04).put<uint8_t>(4);
    return b;
}

// An empty game settings record, with the track count and the tracks' buffer length given.
Builder& game(Builder& b, uint16_t tracks, uint32_t trackBytes = 0)
{
    b.put<int32_t>(0).put<uint32_t>(0).put(tracks);
    // At most one track is written, whatever the count says. The remaining ones run past the end
    // and read as zeros, so a count of 32 can be accepted from a short body.
    for (uint16_t i = 0; i < tracks && i < 1; ++i) {
        b.put<int32_t>(0).put<uint32_t>(0).put<uint8_t>(0).put<uint32_t>(0);
        b.put<uint16_t>(0).put<uint32_t>(0).put<uint16_t>(0).put<uint32_t>(0);
        b.put<uint8_t>(0).put<uint32_t>(0).put<uint8_t>(0).put<uint32_t>(0);
        // Only the length of the buffer is written, never its contents.
        b.put(trackBytes);
    }
    return b;
}

// Most bounds are tried from both sides, the last accepted value and the first refused one: 32 and
// 33 tracks, 60000 and 60001 bytes, member ids 15 and 16, and 15 and 16 members.
TEST(SessionMessages, CountsOverTheirBoundsAndMemberIdsPastTheTableRefuseTheMessage)
{
    zvtest::LogCapture quiet;
    struct Case {
        const char* name;
        Bytes bytes;
        int kind; // 0 game settings, 1 user settings, 2 join answer, 3 user left, 4 user joining
        bool refused;
    };
    std::vector<Case> cases;
    {
        Builder b = body(32);
        cases.push_back({"33 tracks", game(b, 33).bytes, 0, true});
    }
    {
        Builder b = body(32);
        cases.push_back({"32 tracks", game(b, 32).bytes, 0, false});
    }
    {
        Builder b = body(32);
        cases.push_back({"track buffer over 60000", game(b, 1, 60001).bytes, 0, true});
    }
    {
        Builder b = body(32);
        cases.push_back({"track buffer of 60000", game(b, 1, 60000).bytes, 0, false});
    }
    {
        Builder b = body(41);
        // Member 1, then 20 zero bytes for the fields ahead of the option count, which is one over
        // the limit of 32.
        b.put<uint16_t>(1).zeros(20).put<uint16_t>(33);
        cases.push_back({"33 options", b.bytes, 1, true});
    }
    {
        Builder b = body(41);
        // No options, then a buffer length of 65537, one over the limit. No contents follow, so
        // the length alone has to cause the refusal.
        b.put<uint16_t>(1).zeros(20).put<uint16_t>(0).put<uint32_t>(64 * 1024 + 1);
        cases.push_back({"user buffer over 64 KiB", b.bytes, 1, true});
    }
    {
        Builder b = body(41);
        b.put<uint16_t>(16);
        cases.push_back({"user settings of member 16", b.bytes, 1, true});
    }
    {
        Builder b = body(41);
        // The body ends right after the id. The rest reads as zeros, so the highest valid id is
        // accepted.
        b.put<uint16_t>(15);
        cases.push_back({"user settings of member 15", b.bytes, 1, false});
    }
    {
        // Reserved, result, reserved, member id 16.
        Builder b;
        b.header(45, 2).put<uint32_t>(0).put<uint8_t>(1).put<uint8_t>(0).put<uint16_t>(16);
        cases.push_back({"join answer to member 16", b.bytes, 2, true});
    }
    {
        // A default session record, then 16 members.
        Builder b;
        b.header(45, 2).put<uint32_t>(0).put<uint8_t>(1).put<uint8_t>(0).put<uint16_t>(1).put<uint64_t>(0);
        b.put<uint8_t>(0).put<uint32_t>(0).zeros(24).put<int32_t>(0).put<uint32_t>(0);
        // Two counts stand here; the first is left at 0 so that only the second, the parameters,
        // is over its bound.
        b.put<uint16_t>(0).put<uint16_t>(33);
        cases.push_back({"33 parameters", b.bytes, 2, true});
    }
    {
        Builder b;
        b.header(45, 2).put<uint32_t>(0).put<uint8_t>(1).put<uint8_t>(0).put<uint16_t>(1).put<uint64_t>(0);
        b.put<uint8_t>(0).put<uint32_t>(0).zeros(24).put<int32_t>(0).put<uint32_t>(0);
        b.put<uint16_t>(0).put<uint16_t>(0).put<uint32_t>(0);
        game(b, 0).put<int32_t>(0).put<uint32_t>(0).put<uint16_t>(0).put<uint32_t>(0).put<uint32_t>(0);
        // put changes the builder in place, so the shared prefix is copied before the count of 16
        // is added; otherwise the 15-member case would begin with that count as well.
        Builder many = b;
        cases.push_back({"16 members", many.put<uint16_t>(16).bytes, 2, true});
        cases.push_back({"15 members", b.put<uint16_t>(15).bytes, 2, false});
    }
    {
        Builder b = body(40);
        // The 16-bit id with all bits set, far beyond the table, followed by a 4-byte value.
        b.put<uint16_t>(0xFFFF).put<uint32_t>(5);
        cases.push_back({"user left of member 65535", b.bytes, 3, true});
    }
    {
        Builder b = body(38);
        // In a member record the id is 32 bits wide, unlike the 16-bit ids of the cases above.
        b.put<uint32_t>(16);
        cases.push_back({"member record of id 16", b.bytes, 4, true});
    }
    for (const Case& c : cases) {
        // Copied out of a message that is destroyed at the end of its case block, so it is only
        // compared with null and never read.
        const char* refusal = nullptr;
        switch (c.kind) {
        case 0: {
            GameSession::MessageGameSettingsSet m;
            load(m, c.bytes);
            refusal = m.m_refusal;
            // Holds for refused messages too: a count over the bound must not make the list grow
            // past 32.
            EXPECT_LE(m.m_game.m_tracks.getCount(), 32) << c.name;
            break;
        }
        case 1: {
            GameSession::MessageUserSettingsSet m;
            load(m, c.bytes);
            refusal = m.m_refusal;
            EXPECT_LE(m.m_userSettings.m_options.getCount(), 32) << c.name;
            break;
        }
        case 2: {
            GameSession::MessageJoinResponse m;
            load(m, c.bytes);
            refusal = m.m_refusal;
            // Checked on refusal as well, so the announced 16 members are never stored.
            EXPECT_LE(m.m_members.size(), 15u) << c.name;
            break;
        }
        case 3: {
            GameSession::MessageUserLeft m;
            load(m, c.bytes);
            refusal = m.m_refusal;
            break;
        }
        default: {
            GameSession::MessageUserJoining m;
            load(m, c.bytes);
            refusal = m.m_refusal;
            break;
        }
        }
        // Compared in both directions, so refusing a value that is just within its bound fails as
        // well.
        EXPECT_EQ(refusal != nullptr, c.refused) << c.name;
    }
}

// Builds a header for each target type and puts a known value behind it, which shows whether the
// loader consumed the right number of header bytes.
TEST(SessionMessages, TargetTypesLoadAsTheHeaderRulesSay)
{
    struct Case {
        uint8_t flags;
        uint8_t type;
        uint32_t id;
        const char* line;
    };
    const Case cases[] = {
        {0x04, 4, 0, nullptr},
        {0x01, 1, 0, "Loading target type when receiving from host"},
        {0x04, 6, 0x5, nullptr},
        {0x04, 7, 0, "Unhandled target type 7 when loading"},
        {0x04, 0, 0, "Unhandled target type 0 when loading"},
    };
    for (const Case& c : cases) {
        Builder b;
        b.put<uint8_t>(0).put<uint8_t>(54).put<uint8_t>(0xFF).put(c.flags).put(c.type);
        // Types 3, 5 and 6 are followed by a 4-byte id; for the others the header ends with the
        // type. Among the cases only type 6 carries one.
        if (c.type == 3 || c.type == 5 || c.type == 6)
            b.put(c.id);
        b.put<uint32_t>(90000);
        zvtest::LogCapture log;
        GameSession::MessagePlayTime m;
        load(m, b.bytes);
        const std::string text = log.finish();
        EXPECT_EQ(m.m_target.m_type, c.type);
        EXPECT_EQ(m.m_target.m_id, c.id);
        // If the loader read an id that is not there, or left one unread, the value would be taken
        // from the wrong offset. The unhandled types 7 and 0 must therefore still leave the body
        // aligned.
        EXPECT_EQ(m.m_word, 90000u) << int(c.type);
        // A case without a line makes no claim about what is logged.
        if (c.line != nullptr) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
    }
}

TEST(SessionMessages, TheSessionRegistersItsHandlersInWireOrderThenTheMachines)
{
    const uint8_t order[] = {44, 45, 38, 39, 40, 41, 42, 43, 32, 33, 46, 47, 48, 49, 50, 51, 52, 54};
    // The sizes must match before memcmp, which would otherwise read past the shorter array.
    ASSERT_EQ(sizeof(order), sizeof(GameSession::kReceivedTypes));
    EXPECT_EQ(std::memcmp(order, GameSession::kReceivedTypes, sizeof(order)), 0);
    // These names are looked up by a number that is not the wire type: 13 does not occur in the
    // order above.
    EXPECT_STREQ(GameSession::getMessageTypeName(13), "MessageTypeJoinRequest");
    EXPECT_STREQ(GameSession::getMessageTypeName(25), "<invalid>");
    EXPECT_STREQ(GameSession::MessageJoinRequest().getTypeName(), "MessageTypeJoinRequest");

    kz::network::DefaultMessageHandler::install();
    kz::network::StreamSettings settings;
    kz::network::MessageDispatcher dispatcher(11, settings, nullptr);
    S sessionSettings;
    GameSession session(sessionSettings);
    session.registerMessageHandlers(dispatcher);
    // Each type must lead to the handler that the session itself returns for it, not merely to
    // some handler.
    for (uint8_t type : order)
        EXPECT_EQ(dispatcher.getEntry(type).m_handler, session.getMessageHandler(type)) << int(type);
    // The gaps in the list above and the number just after its highest. The count is tested first
    // so that a type beyond the dispatcher's table is not used as an index.
    for (uint8_t type : {34, 35, 36, 37, 53, 55})
        EXPECT_FALSE(type < dispatcher.getEntryCount() && dispatcher.getEntry(type).m_registered) << int(type);
    // For these types only the registration is checked, not which handler they lead to.
    for (uint8_t type = 7; type <= 12; ++type)
        EXPECT_TRUE(dispatcher.getEntry(type).m_registered) << int(type);
}

} // namespace
} // namespace sessionmessages
