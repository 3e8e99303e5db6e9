// The shared track's runs of the built game. With the bundled configuration, which names no online
// configuration and so plays offline, a run is not logged in and ends at once with status 1. On
// the loopback back end (both roles processes of their own, the publisher accounts "alice" and
// "bob", each player with a documents folder of the platform stand-in's account files) with the
// HTTP peer serving the online configuration and standing as user storage, the test is the store:
// it scripts the back end's answers and what the peer serves. The runs' configuration is the
// bundled one with the test peers' online configuration, its host the HTTP peer, and the
// statistics component, which gives the game its user storage (the bundled one has none).

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/GameProcess.h"
#include "tests/support/NetworkedRace.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SdkTestPeers.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Start-up and shutdown of a sanitised game on a shared machine.
constexpr int kSharedRunWallLimitMs = 4 * 60 * 1000;

TEST(SharedTrack, AnUploadRunWithTheBundledConfigurationIsNotLoggedInAndEndsWithStatusOne)
{
    zvtest::ScratchFolder scratch{"shared-track-offline"};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-share_upload"}, std::vector<std::string>{"-share_fetch", "777"},
          std::vector<std::string>{"-velby_offline_mode", "-share_upload"}}) {
        const std::string shown = arguments.size() == 1 ? arguments[0] : arguments[0] + " " + arguments[1];
        SCOPED_TRACE(shown);
        const fs::path folder = scratch.root() / std::to_string(arguments.size()) / arguments[0];
        fs::create_directories(folder);
        zvtest::GameProcess game(folder, "alice", arguments, false);
        ASSERT_TRUE(game.isStarted());
        ASSERT_TRUE(zvtest::waitForGames({&game}, kSharedRunWallLimitMs)) << game.describe(shown);
        EXPECT_EQ(game.status(), 1) << game.describe(shown);
        EXPECT_NE(game.out().find("\nShared result: none (not logged in)\n"), std::string::npos)
            << game.describe(shown);
        // Nothing was shared: no other line of the run.
        for (const char* line : {"Shared track:", "Score sent:", "Leaderboard ", "Race result:"})
            EXPECT_EQ(game.out().find(std::string("\n") + line), std::string::npos) << line;
        const std::string log = game.log();
        EXPECT_NE(log.find("Shared track run stopped: not logged in"), std::string::npos) << log.substr(0, 2000);
    }
}

// The game's data for the runs: a pack of the sample data whose engine configuration's online keys
// name the test peers' online configuration and the HTTP peer as its host; the build's other
// packs beside it.
bool writeOnlineData(const fs::path& root, std::string& why)
{
    std::string conf = zvtest::bundledConfiguration();
    const std::regex host(R"(onlineConfigHost="[^"]*")");
    if (!std::regex_search(conf, host)) {
        why = "the bundled configuration names no online configuration host";
        return false;
    }
    conf = std::regex_replace(conf, host,
                              "onlineConfigHost=\"" + vxhttp::FixturePeer::Get().Url("") + "\" onlineConfigId=\"" +
                                  zvtest::sdkTestValue("onlineConfigId") + "\"");
    const std::string ranking = R"(<ranking name="Ranking" active="yes" order="4" linking="1"/>)";
    if (conf.find(ranking) != std::string::npos && conf.find("<stats ") == std::string::npos)
        conf.replace(conf.find(ranking), ranking.size(),
                     ranking + R"(<stats name="Stats" active="yes" order="5" linking="1"/>)");
    return zvtest::packGameData(root, conf, ZV_PACK_TOOL, why);
}

// A player's documents folder: the platform stand-in's account files, the password readable by
// its owner only.
void writePlatformAccount(const fs::path& documents, const std::string& user, const std::string& password)
{
    const fs::path platform = documents / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "Platform";
    fs::create_directories(platform);
    std::ofstream(platform / "account.json")
        << R"({"userName": ")" << user << R"(", "accountId": "acc-)" << user << R"("})";
    std::ofstream(platform / "password") << password << "\n";
    chmod((platform / "password").c_str(), 0600);
}

// A request a run sent the back end, as the wire check decodes it: its method and its arguments
// (a JSON list in the protocol's order).
struct SentRequest {
    unsigned method = 0;
    std::string args;
};

using SharedJson = std::unique_ptr<cJSON, void (*)(cJSON*)>;

SharedJson sharedParsed(const std::string& text)
{
    return SharedJson(cJSON_Parse(text.c_str()), cJSON_Delete);
}

std::string sharedPrinted(const cJSON* item)
{
    if (item == nullptr)
        return {};
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_PrintUnformatted(item), cJSON_free);
    return printed ? printed.get() : std::string();
}

// The request's argument at the index as the wire check wrote it (so that 64-bit numbers keep
// every digit); empty when it has none there.
std::string sharedArgument(const SentRequest& request, int index)
{
    const std::string& text = request.args;
    int depth = 0;
    int item = 0;
    size_t start = 1;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        const bool ends = ((c == ']' || c == '}') && --depth == 0) || (c == ',' && depth == 1);
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        if (!ends)
            continue;
        if (item == index) {
            const size_t first = text.find_first_not_of(' ', start);
            return first < i ? text.substr(first, i - first) : std::string();
        }
        ++item;
        start = i + 1;
    }
    return {};
}

// The JSON text holds a property whose value is the number.
bool sharedHasValue(const std::string& json, uint64_t value)
{
    const std::string wanted = "\"value\": " + std::to_string(value);
    for (size_t at = json.find(wanted); at != std::string::npos; at = json.find(wanted, at + 1))
        if (at + wanted.size() == json.size() || !std::isdigit(static_cast<unsigned char>(json[at + wanted.size()])))
            return true;
    return false;
}

// A JSON number or its text as an unsigned value (the wire check prints 64-bit values as numbers).
uint64_t sharedNumber(const std::string& json)
{
    return json.empty() ? 0 : std::strtoull(json.c_str() + (json[0] == '"' ? 1 : 0), nullptr, 10);
}

// A JSON object's member, printed.
std::string sharedMember(const std::string& json, const char* name)
{
    const SharedJson root = sharedParsed(json);
    return sharedPrinted(root ? cJSON_GetObjectItemCaseSensitive(root.get(), name) : nullptr);
}

std::string sharedHexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

std::string sharedBytesOfHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string sharedFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bodies the HTTP peer received on the path, in order, from its list of requests.
std::vector<std::string> sharedBodiesOn(const std::string& requests, const std::string& path)
{
    std::vector<std::string> bodies;
    const SharedJson root = sharedParsed(requests);
    const cJSON* request = nullptr;
    cJSON_ArrayForEach(request, root.get())
    {
        const cJSON* at = cJSON_GetObjectItemCaseSensitive(request, "path");
        const cJSON* hex = cJSON_GetObjectItemCaseSensitive(request, "body_hex");
        if (cJSON_IsString(at) && path == at->valuestring && cJSON_IsString(hex))
            bodies.push_back(sharedBytesOfHex(hex->valuestring));
    }
    return bodies;
}

// The little-endian value at the offset, 0 past the end.
uint64_t sharedU64At(const std::string& bytes, size_t at)
{
    if (at + 8 > bytes.size())
        return 0;
    return kz::ByteReader(bytes.data() + at, 8).u64();
}

uint32_t sharedU32At(const std::string& bytes, size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return kz::ByteReader(bytes.data() + at, 4).u32();
}

// The end of a run's log, for a run that did not end.
std::string sharedLogTail(const std::string& log)
{
    return "\n--- log (end)\n" + log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// A run's own lines (those of the shared track, the leaderboard, the score and the result),
// without the log's copy.
std::string sharedRunLines(const std::string& out)
{
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        for (const char* start : {"Shared ", "Leaderboard ", "Race result:", "Score sent:"})
            if (line.rfind(start, 0) == 0)
                lines += "\n" + line;
    return lines + "\n";
}

constexpr unsigned kUgcProtocol = 101;
constexpr unsigned kStorageProtocol = 53;
constexpr const char* kAlicePassword = "alice pass 1";
constexpr const char* kBobPassword = "bob pass 2";
// User storage's content types of the track, its screenshot and a score's blob with its replay.
constexpr uint32_t kTrackContent = 0x80000003u;
constexpr uint32_t kScreenshotContent = 0x80000004u;
constexpr uint32_t kReplayContent = 0x80000002u;
// The id the back end gives the shared track: its content id and its leaderboard's.
constexpr uint64_t kSharedOnlineId = 777;
// A track file's header: the author's id, the creation time, the online id and the parent id.
constexpr size_t kAuthorAt = 9;
constexpr size_t kCreatedAt = 17;
constexpr size_t kOnlineIdAt = 21;
constexpr size_t kParentIdAt = 29;

class SharedTrackOnline : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        gmtest::TakePeerRequests();
        std::string why;
        ASSERT_TRUE(writeOnlineData(m_scratch.root(), why)) << why;
        EXPECT_EQ(m_backend.process().ask(std::string("publisher alice ") + kAlicePassword, "publisher"),
                  "publisher alice");
        EXPECT_EQ(m_backend.process().ask(std::string("publisher bob ") + kBobPassword, "publisher"), "publisher bob");
        scriptOnlineConfiguration();
        writePlatformAccount(m_scratch.root() / "alice-documents", "alice", kAlicePassword);
        writePlatformAccount(m_scratch.root() / "bob-documents", "bob", kBobPassword);
    }

    // The online configuration names the auth role as the sandbox (the peer forgets its scripts
    // when its requests are taken).
    void scriptOnlineConfiguration()
    {
        const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script(
            "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": "
            "\\\"SandboxUrl\\\", \\\"Values\\\": [\\\"" +
            sandbox + "\\\"]}]\"}"));
    }
    // The method's answer until the next script.
    void scriptAnswer(unsigned protocol, unsigned method, const std::string& json)
    {
        gmtest::ScriptSuccess(*m_secure, protocol, method, json);
    }
    // The answer of the method's next request, once, ahead of its standing script.
    void scriptNext(unsigned protocol, unsigned method, const std::string& json)
    {
        const std::string line = gmtest::ScriptSuccessLine(protocol, method, json);
        ASSERT_FALSE(line.empty()) << json;
        const std::string which = std::to_string(protocol) + " " + std::to_string(method);
        ASSERT_EQ(m_secure->process().ask("script-next" + line.substr(std::strlen("script")), "scripted"),
                  "scripted next " + which);
    }
    // The HTTP peer serves the bytes on the path.
    void serve(const std::string& path, const std::string& bytes)
    {
        ASSERT_EQ(gmtest::PeerPost("/_fixture/script",
                                   R"({"path": ")" + path + R"(", "body_hex": ")" + sharedHexOf(bytes) + R"("})"),
                  "done");
    }
    std::string where(const std::string& path) const
    {
        return R"({"m_protocol": "http://", "m_host": ")" + gmtest::PeerHost() + R"(", "m_path": ")" + path + R"("})";
    }
    // Every request of the protocol the secure role printed and not yet taken, decoded, in order.
    std::vector<SentRequest> sentRequests(unsigned protocol)
    {
        // Answered after every line the role printed before it.
        EXPECT_EQ(m_secure->process().ask("sent so far", "unknown"), "unknown sent so far");
        std::vector<SentRequest> sent;
        const std::string prefix = "request " + std::to_string(protocol) + " ";
        for (const std::string& line : m_secure->process().TakeKeptLinesStartingWith(prefix)) {
            const std::string decoded = gmtest::DecodedByWireCheck(static_cast<Vexmar::qByte>(protocol),
                                                                   gmtest::FromHex(line.substr(prefix.size())));
            SentRequest request;
            request.method = static_cast<unsigned>(sharedNumber(sharedMember(decoded, "method")));
            const size_t args = decoded.find("\"args\": ");
            const size_t end = decoded.rfind('}');
            if (args != std::string::npos && end != std::string::npos && end > args)
                request.args = decoded.substr(args + 8, end - args - 8);
            EXPECT_FALSE(request.args.empty()) << decoded;
            sent.push_back(request);
        }
        return sent;
    }
    static std::vector<SentRequest> ofMethod(const std::vector<SentRequest>& sent, unsigned method)
    {
        std::vector<SentRequest> found;
        for (const SentRequest& request : sent)
            if (request.method == method)
                found.push_back(request);
        return found;
    }
    // The log on standard output as well when asked, for a test that acts on its lines.
    std::unique_ptr<zvtest::GameProcess> run(const std::string& user, const std::vector<std::string>& arguments,
                                             bool logToStdout = false)
    {
        return std::make_unique<zvtest::GameProcess>(m_scratch.root(), user, arguments, logToStdout);
    }

    zvtest::ScratchFolder m_scratch{"shared-track"};
    const std::string m_keys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    const std::string m_accounts = (m_scratch.root() / "accounts.json").string();
    gmtest::BackendProcess m_backend{m_keys, m_accounts};
    std::optional<gmtest::BackendProcess> m_secure{std::in_place, m_keys, m_accounts, "secure", m_backend};
};

// One chain of two players. Alice's upload run: the log-in from the platform's account details
// completes with her principal id, the editor's screenshot is taken of the current frame, the
// sample track is saved as a new user track, listed and uploaded with it; the scored run on the
// uploaded track sends its score to the track's leaderboard and the score's blob with the full
// replay to user storage, and the track's boards are read back, holding her row at rank 1 (the
// store takes her row from the score her run sends). The back end answers as a store would: ids
// for what it is given. Bob's fetch run is then scripted from what alice sent:
// the content's properties and metadata blob, her track and screenshot bytes, both leaderboards
// with her row (her score and descriptor) and her score's blob; he downloads the track, reads the
// board, downloads her full replay and plays it to the recorded run's result. A second fetch whose
// replay download the back end refuses ends with the menus' message and status 1.
TEST_F(SharedTrackOnline, AliceSharesTheSampleTrackAndItsScoreAndBobFetchesThemAndPlaysHerReplay)
{
    // Alice's answers: the content's id, user storage's upload places and stored keys (track,
    // screenshot, then the score's blob), the publication, the score's write and both boards,
    // empty until her score is in.
    scriptAnswer(kUgcProtocol, 2, R"({"outs": [)" + std::to_string(kSharedOnlineId) + "]}");
    scriptAnswer(kStorageProtocol, 2, R"({"outs": [[], 0]})");
    const struct {
        const char* path;
        uint32_t type;
        uint64_t content;
    } stored[] = {{"/upload/track", kTrackContent, 91},
                  {"/upload/screenshot", kScreenshotContent, 92},
                  {"/upload/replay", kReplayContent, 93}};
    for (const auto& item : stored) {
        gmtest::ScriptPeer(item.path, 200);
        scriptNext(kStorageProtocol, 6,
                   R"({"outs": [)" + where(item.path) + ", " + std::to_string(item.content + 100) + ", []]}");
        scriptNext(kStorageProtocol, 7,
                   R"({"outs": [{"m_typeID": )" + std::to_string(item.type) + R"(, "m_contentID": )" +
                       std::to_string(item.content) + "}]}");
    }
    scriptAnswer(kUgcProtocol, 3, R"({"outs": []})");
    scriptAnswer(kUgcProtocol, 10, R"({"outs": []})");
    // The boards: her row read when the track is selected finds it empty; the reads after the
    // finish wait at the back end until the test has answered them from her score.
    scriptNext(kUgcProtocol, 12, R"({"outs": [[]]})");
    for (const unsigned method : {11u, 12u})
        ASSERT_EQ(m_secure->process().ask("hold 101 " + std::to_string(method), "holding"),
                  "holding 101 " + std::to_string(method));

    // A player's row as the store keeps it once the score is written, and the track's two boards
    // holding it alone: the friends' board (her id asked for) and the global one, at rank 1.
    const auto aliceRowOf = [](uint64_t pid, uint64_t score, uint64_t descriptor) {
        return R"({"m_pid": )" + std::to_string(pid) +
               R"(, "m_name": "alice", "m_timeStamp": {"year": 2026, "month": 12, "day": 20, )"
               R"("hour": 0, "minute": 0, "second": 0}, "m_score": )" +
               std::to_string(score) + R"(, "m_scoreDescriptor": )" + std::to_string(descriptor) + "}";
    };
    const auto friendsBoardOf = [](const std::string& row) {
        return R"({"outs": [[{"m_boardID": )" + std::to_string(kSharedOnlineId) + R"(, "m_rows": [)" + row + "]}]]}";
    };
    const auto globalBoardOf = [](const std::string& row, uint64_t score) {
        return R"({"outs": [[{"m_boardID": )" + std::to_string(kSharedOnlineId) + R"(, "m_rows": [{"m_statSet": )" +
               row + R"(, "m_unnamed": 0, "m_rank": 1, "m_score": )" + std::to_string(score) + "}]}]]}";
    };

    // Alice's run logs the score as it sends it; from then on the store holds her row, and the
    // boards her run reads after the finish are answered with it.
    std::unique_ptr<zvtest::GameProcess> alice = run("alice", {"-share_upload"}, true);
    ASSERT_TRUE(alice->isStarted());
    bool boardsScripted = false;
    uint64_t sentScore = 0;
    uint64_t sentDescriptor = 0;
    size_t searchedTo = 0;
    const auto scriptHerBoards = [&]() {
        const std::string& out = alice->out();
        static const std::string kSubmitted = "submitScore, userTrackID: ";
        const size_t at = boardsScripted ? std::string::npos : out.find(kSubmitted, searchedTo);
        const size_t end = at == std::string::npos ? std::string::npos : out.find('\n', at);
        if (end == std::string::npos) {
            if (!boardsScripted && at == std::string::npos && out.size() > kSubmitted.size())
                searchedTo = out.size() - kSubmitted.size();
            return false;
        }
        boardsScripted = true;
        const std::string line = out.substr(at, end - at);
        std::smatch sent;
        std::smatch who;
        if (!std::regex_search(line, sent, std::regex(R"(score: (-?\d+), descriptor: (-?\d+),)")) ||
            !std::regex_search(out, who, std::regex(R"(Shared track: logged in as 'alice', online id (\d+))"))) {
            ADD_FAILURE() << "no score or principal id in: " << line;
            return false;
        }
        sentScore = static_cast<uint64_t>(std::stoll(sent[1].str()));
        sentDescriptor = static_cast<uint64_t>(std::stoll(sent[2].str()));
        const std::string row = aliceRowOf(std::stoull(who[1].str()), sentScore, sentDescriptor);
        scriptNext(kUgcProtocol, 11, globalBoardOf(row, sentScore));
        scriptNext(kUgcProtocol, 12, friendsBoardOf(row));
        return false;
    };
    ASSERT_TRUE(zvtest::waitForGames({alice.get()}, kSharedRunWallLimitMs, scriptHerBoards))
        << alice->describe("alice") << sharedLogTail(alice->log());
    const std::string log = alice->log();
    const std::string aliceLines = sharedRunLines(alice->out());
    std::printf("[ shared track ] alice's lines:%s", aliceLines.c_str());
    EXPECT_EQ(alice->status(), 0) << alice->describe("alice");

    // Logged in as the platform's account, the profile carrying the back end's principal id.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, std::regex(R"(Shared track: logged in as 'alice', online id (\d+))")))
        << log.substr(0, 4000);
    const uint64_t alicePid = std::stoull(match[1].str());
    EXPECT_GE(alicePid, 5000u) << "a principal id the loopback back end gave";
    // The headless 320 x 180 frame at a quarter of its sides, the height a multiple of 4.
    EXPECT_NE(log.find("Shared track: the editor's screenshot of the current frame, 80 x 44"), std::string::npos);
    EXPECT_NE(log.find("Shared track: saving 'tracks/track1.trk'"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Shared track: saved as running id \d+; uploading it)")));
    EXPECT_NE(log.find("Upload complete, success: 1"), std::string::npos);
    // The uploaded track selected again carries the back end's id as its online id and its board.
    EXPECT_NE(aliceLines.find("\nShared track: online id 777, leaderboard 777\n"), std::string::npos) << aliceLines;
    ASSERT_TRUE(
        std::regex_search(aliceLines, match, std::regex(R"(\nScore sent: 0x([0-9A-F]{16}), replay (\d+) bytes\n)")))
        << aliceLines;
    const uint64_t score = std::stoull(match[1].str(), nullptr, 16);
    const size_t replayBytes = std::stoul(match[2].str());
    EXPECT_GT(replayBytes, 4u);
    // Her score sent, the track's boards are read back from the back end, which holds her row
    // alone: her board is the global one, where she is first with the score she sent.
    ASSERT_TRUE(boardsScripted) << "no score was sent";
    EXPECT_EQ(sentScore, score);
    char herRow[96];
    std::snprintf(herRow, sizeof(herRow), "\nLeaderboard 1: rank 1 'alice' score 0x%016llX replay 1\n",
                  static_cast<unsigned long long>(score));
    EXPECT_NE(aliceLines.find(herRow), std::string::npos) << aliceLines;
    // The scored lap against the recorded one, both printed: the test shows them, it does not
    // equate them.
    if (std::regex_search(log, match, std::regex(R"(Shared track: the scored run: ([^\n]*))")))
        std::printf("[ shared track ] alice's scored run: %s\n", match[1].str().c_str());
    const fs::path generated = fs::path(ZV_DATA_PAK).parent_path() / "generated";
    std::printf("[ shared track ] the recorded run (faults, time): %s",
                sharedFile(generated / "replays" / "track1.txt").c_str());

    // What reached the back end. The content: its properties and metadata blob, published under
    // the id it was given; the score, written to that track's board with the full replay's bit.
    const std::vector<SentRequest> ugc = sentRequests(kUgcProtocol);
    const std::vector<SentRequest> created = ofMethod(ugc, 2);
    ASSERT_EQ(created.size(), 1u);
    const std::string properties = sharedArgument(created[0], 0);
    const SharedJson metadataBlob = sharedParsed(sharedArgument(created[0], 1));
    ASSERT_TRUE(cJSON_IsString(metadataBlob.get())) << created[0].args;
    const std::string metadataHex = metadataBlob->valuestring;
    EXPECT_NE(properties.find("\"Shared sample\""), std::string::npos) << properties;
    ASSERT_EQ(ofMethod(ugc, 3).size(), 1u);
    EXPECT_EQ(sharedNumber(sharedArgument(ofMethod(ugc, 3)[0], 0)), kSharedOnlineId);
    // Both reads of her row on the track's board (her stored score at the start, the friends'
    // board after the finish) ask for her alone.
    const std::vector<SentRequest> boards = ofMethod(ugc, 12);
    EXPECT_EQ(boards.size(), 2u);
    for (const SentRequest& read : boards) {
        EXPECT_EQ(sharedNumber(sharedArgument(read, 0)), kSharedOnlineId) << read.args;
        EXPECT_EQ(sharedArgument(read, 1), "[" + std::to_string(alicePid) + "]") << read.args;
    }
    const std::vector<SentRequest> written = ofMethod(ugc, 10);
    ASSERT_EQ(written.size(), 1u) << "one score write";
    EXPECT_EQ(sharedNumber(sharedArgument(written[0], 0)), kSharedOnlineId) << written[0].args;
    EXPECT_EQ(sharedNumber(sharedArgument(written[0], 1)), score) << written[0].args;
    const uint64_t descriptor = sharedNumber(sharedArgument(written[0], 2));
    EXPECT_NE(descriptor & 0x40, 0u) << "the full replay's bit" << written[0].args;
    EXPECT_EQ(descriptor, sentDescriptor) << "the descriptor her row was served with";

    // User storage: three items, each under the track's id, the score's blob under alice too.
    const std::vector<SentRequest> storage = sentRequests(kStorageProtocol);
    const std::vector<SentRequest> places = ofMethod(storage, 6);
    const std::vector<SentRequest> ends = ofMethod(storage, 7);
    ASSERT_EQ(places.size(), 3u);
    ASSERT_EQ(ends.size(), 3u);
    const std::string requests = gmtest::TakePeerRequests();
    scriptOnlineConfiguration();
    EXPECT_NE(requests.find("/OnlineConfigService.svc/GetOnlineConfig?onlineConfigID=" +
                            zvtest::sdkTestValue("onlineConfigId")),
              std::string::npos)
        << requests.substr(0, 2000);
    std::string bodies[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(stored[i].path);
        const std::string key = sharedArgument(places[i], 2);
        EXPECT_EQ(sharedNumber(sharedMember(key, "m_typeID")), stored[i].type) << places[i].args;
        const std::string props = sharedArgument(places[i], 0);
        EXPECT_TRUE(sharedHasValue(props, kSharedOnlineId)) << props;
        EXPECT_EQ(sharedHasValue(props, alicePid), i == 2) << props;
        EXPECT_EQ(sharedNumber(sharedArgument(ends[i], 0)), stored[i].content + 100) << ends[i].args;
        EXPECT_EQ(sharedArgument(ends[i], 1), "true") << ends[i].args;
        const std::vector<std::string> received = sharedBodiesOn(requests, stored[i].path);
        ASSERT_EQ(received.size(), 1u);
        bodies[i] = received[0];
        EXPECT_EQ(sharedNumber(sharedArgument(places[i], 1)), bodies[i].size()) << places[i].args;
    }
    const std::string& track = bodies[0];
    const std::string& screenshot = bodies[1];
    const std::string& scoreBlob = bodies[2];

    // The track's bytes: alice's saved user track, its header carrying her id, its creation time
    // and the online ids the upload wrote before the content existed, as its log gives them
    // (the id the back end then gave reaches the local copy when it is saved again).
    ASSERT_GT(track.size(), kParentIdAt + 8);
    std::printf("[ shared track ] sent: track %zu bytes (author %llu, created %u, online id %llu, parent %llu), "
                "screenshot %zu bytes, score blob %zu bytes (replay %zu)\n",
                track.size(), static_cast<unsigned long long>(sharedU64At(track, kAuthorAt)),
                sharedU32At(track, kCreatedAt), static_cast<unsigned long long>(sharedU64At(track, kOnlineIdAt)),
                static_cast<unsigned long long>(sharedU64At(track, kParentIdAt)), screenshot.size(), scoreBlob.size(),
                replayBytes);
    EXPECT_EQ(sharedU64At(track, kAuthorAt), alicePid);
    ASSERT_TRUE(std::regex_search(
        log, match, std::regex(R"(Uploading file, track saved: \n pallastreId: (\d+) \n parentId: (\d+) \n)")))
        << log.substr(0, 4000);
    EXPECT_EQ(sharedU64At(track, kOnlineIdAt), std::stoull(match[1].str()));
    EXPECT_EQ(sharedU64At(track, kParentIdAt), std::stoull(match[2].str()));
    std::string savedTrack;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(alice->documents()))
        if (entry.path().filename() == "track.trk")
            savedTrack = sharedFile(entry.path());
    ASSERT_EQ(savedTrack.size(), track.size());
    EXPECT_EQ(sharedU64At(savedTrack, kOnlineIdAt), kSharedOnlineId);
    EXPECT_EQ(sharedU64At(savedTrack, kParentIdAt), kSharedOnlineId);
    EXPECT_EQ(sharedHexOf(savedTrack.substr(0, kOnlineIdAt)), sharedHexOf(track.substr(0, kOnlineIdAt)));
    EXPECT_EQ(sharedHexOf(savedTrack.substr(kParentIdAt + 8)), sharedHexOf(track.substr(kParentIdAt + 8)))
        << "the saved user track is the track sent but for its online ids";
    // Past its header the track is the sample track's, byte for byte: what bob saves below loads
    // with the sample track's objects.
    const std::string sample = sharedFile(generated / "tracks" / "track1.trk");
    EXPECT_EQ(sharedHexOf(sample.substr(0, kAuthorAt)), sharedHexOf(track.substr(0, kAuthorAt)));
    EXPECT_EQ(sharedHexOf(sample.substr(kParentIdAt + 8)), sharedHexOf(track.substr(kParentIdAt + 8)));
    // The screenshot's blob: its own size, 80, 44, then the JPEG's start of image.
    ASSERT_GT(screenshot.size(), 14u);
    EXPECT_EQ(sharedU32At(screenshot, 0), screenshot.size());
    EXPECT_EQ(sharedU32At(screenshot, 4), 80u);
    EXPECT_EQ(sharedU32At(screenshot, 8), 44u);
    EXPECT_EQ(sharedHexOf(screenshot.substr(12, 2)), "ffd8");
    // The score's blob: version 2, her ghost, the full replay's flag, then the replay container.
    ASSERT_GT(scoreBlob.size(), replayBytes + 6);
    EXPECT_EQ(scoreBlob[0], '\x02');
    EXPECT_EQ(scoreBlob[scoreBlob.size() - replayBytes - 1], '\x01');
    EXPECT_EQ(sharedHexOf(scoreBlob.substr(scoreBlob.size() - replayBytes, 4)), "be7afe7a");

    // Bob's answers, from what alice sent: the content's record and metadata blob, then user
    // storage's search and places (screenshot, then track, then her score's blob) and both boards
    // with her row.
    const std::string aliceRow = aliceRowOf(alicePid, score, descriptor);
    for (const unsigned method : {11u, 12u})
        ASSERT_EQ(m_secure->process().ask("unhold 101 " + std::to_string(method), "not holding"),
                  "not holding 101 " + std::to_string(method));
    scriptAnswer(kUgcProtocol, 4,
                 R"({"outs": [{"m_contentID": )" + std::to_string(kSharedOnlineId) + R"(, "m_creatorPID": )" +
                     std::to_string(alicePid) + R"(, "m_properties": )" + properties + "}]}");
    scriptAnswer(kUgcProtocol, 5, R"({"outs": [")" + metadataHex + R"("]})");
    scriptAnswer(kUgcProtocol, 6, R"({"outs": []})");
    scriptAnswer(kUgcProtocol, 12, friendsBoardOf(aliceRow));
    scriptAnswer(kUgcProtocol, 11, globalBoardOf(aliceRow, score));
    const auto found = [&](int item) {
        return R"({"outs": [[{"m_key": {"m_typeID": )" + std::to_string(stored[item].type) + R"(, "m_contentID": )" +
               std::to_string(stored[item].content) + R"(}, "m_pid": )" + std::to_string(alicePid) +
               R"(, "m_properties": )" + sharedArgument(places[item], 0) + "}], 1]}";
    };
    serve("/shared/screenshot", screenshot);
    serve("/shared/track", track);
    serve("/shared/replay", scoreBlob);

    int recordFaults = -1;
    int recordTime = -1;
    ASSERT_EQ(
        std::sscanf(sharedFile(generated / "replays" / "track1.txt").c_str(), "%d %d", &recordFaults, &recordTime), 2);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the replay refused" : "the replay served");
        // The screenshot and the track in that order, then her score's blob or a refusal.
        for (const int item : {1, 0}) {
            scriptNext(kStorageProtocol, 2, found(item));
            scriptNext(kStorageProtocol, 9,
                       R"({"outs": [)" + where(item == 1 ? "/shared/screenshot" : "/shared/track") + "]}");
        }
        scriptAnswer(kStorageProtocol, 2, found(2));
        if (refused)
            ASSERT_EQ(m_secure->process().ask("script 53 9 error 80030065", "scripted"), "scripted 53 9");
        else
            scriptAnswer(kStorageProtocol, 9, R"({"outs": [)" + where("/shared/replay") + "]}");
        const std::string user = refused ? "bob2" : "bob";
        writePlatformAccount(m_scratch.root() / (user + "-documents"), "bob", kBobPassword);
        std::unique_ptr<zvtest::GameProcess> bob = run(user, {"-share_fetch", std::to_string(kSharedOnlineId)});
        ASSERT_TRUE(bob->isStarted());
        ASSERT_TRUE(zvtest::waitForGames({bob.get()}, kSharedRunWallLimitMs))
            << bob->describe(user) << sharedLogTail(bob->log());
        const std::string out = sharedRunLines(bob->out());
        std::printf("[ shared track ] %s's lines:%s", user.c_str(), out.c_str());
        EXPECT_NE(out.find("\nShared track: online id 777, leaderboard 777\n"), std::string::npos) << out;
        // The board read back from the back end: alice's row, her packed score, her replay.
        char row[96];
        std::snprintf(row, sizeof(row), "\nLeaderboard 1: rank 1 'alice' score 0x%016llX replay 1\n",
                      static_cast<unsigned long long>(score));
        EXPECT_NE(out.find(row), std::string::npos) << out;
        // What bob asked user storage for: the track's items under its id, her blob under her id.
        const std::vector<SentRequest> searches = ofMethod(sentRequests(kStorageProtocol), 2);
        EXPECT_EQ(searches.size(), 3u);
        for (size_t i = 0; i < searches.size(); ++i) {
            const std::string query = sharedArgument(searches[i], 0);
            EXPECT_TRUE(sharedHasValue(query, kSharedOnlineId)) << query;
            EXPECT_EQ(sharedHasValue(query, alicePid), i == 2) << query;
        }
        if (refused) {
            EXPECT_EQ(bob->status(), 1) << bob->describe(user);
            EXPECT_NE(out.find("\nShared result: none (the menus' message: Could not download a full replay)\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("\nRace result:"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(bob->status(), 0) << bob->describe(user) << bob->err();
        // Her replay played to the recorded run's result.
        std::smatch result;
        const size_t at = out.find("\nRace result:");
        const std::string tail = out.substr(at == std::string::npos ? 0 : at);
        ASSERT_TRUE(std::regex_search(
            tail, result, std::regex(R"(Race result: track \d+, time (\d+) ms \([^)]*\), faults (-?\d+),)")))
            << out;
        EXPECT_EQ(std::stoi(result[1].str()), recordTime) << out;
        EXPECT_EQ(std::stoi(result[2].str()), recordFaults) << out;
        // The downloaded track on bob's storage holds the bytes alice sent, the track's online id
        // written into its header, and its parent id: a first upload's own.
        std::string expected = track;
        kz::ByteWriter(expected.data() + kOnlineIdAt, 8).u64(kSharedOnlineId);
        kz::ByteWriter(expected.data() + kParentIdAt, 8).u64(kSharedOnlineId);
        bool saved = false;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bob->documents()))
            if (entry.path().filename() == "track.trk")
                saved = saved || sharedFile(entry.path()) == expected;
        EXPECT_TRUE(saved) << "no saved track.trk holds the track alice sent";
    }
}

} // namespace
