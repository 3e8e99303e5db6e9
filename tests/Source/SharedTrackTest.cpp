// The shared track's runs of the built game. With the bundled configuration, which names no online
// configuration and so plays offline, a run is not logged in and ends at once with status 1. On
// the loopback back end (both roles processes of their own, the publisher accounts "alice" and
// "bob", each player with a documents folder of the platform stand-in's account files) with the
// HTTP peer serving the online configuration and standing as user storage, the test is the store:
// it scripts the back end's answers and what the peer serves. The runs' configuration is the
// bundled one with the test peers' online configuration, its host the HTTP peer, and the
// statistics component, which gives the game its user storage (the bundled one has none).

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/GameProcess.h"
#include "tests/support/NetworkedRace.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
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
    for (const std::vector<std::string> arguments :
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

constexpr unsigned kUgcProtocol = 101;
constexpr unsigned kStorageProtocol = 53;
constexpr const char* kAlicePassword = "alice pass 1";
constexpr const char* kBobPassword = "bob pass 2";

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
        const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script(
            "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": "
            "\\\"SandboxUrl\\\", \\\"Values\\\": [\\\"" +
            sandbox + "\\\"]}]\"}"));
        writePlatformAccount(m_scratch.root() / "alice-documents", "alice", kAlicePassword);
        writePlatformAccount(m_scratch.root() / "bob-documents", "bob", kBobPassword);
    }

    void scriptAnswer(unsigned protocol, unsigned method, const std::string& json)
    {
        gmtest::ScriptSuccess(*m_secure, protocol, method, json);
    }
    std::string where(const std::string& path) const
    {
        return R"({"m_protocol": "http://", "m_host": ")" + gmtest::PeerHost() + R"(", "m_path": ")" + path + R"("})";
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

// Alice's upload run: the log-in from the platform's account details completes with her principal
// id, the editor's screenshot is taken of the current frame, the sample track is saved as a new
// user track and listed, and its upload sends the track and the screenshot blob to user storage:
// the menus hear the upload's success and the run goes on to the scored run on the uploaded track.
// The back end is told no answer for the score, so the run stops there with status 1.
TEST_F(SharedTrackOnline, AlicesUploadRunSendsTheTrackWithTheEditorsScreenshotAndRidesIt)
{
    scriptAnswer(kUgcProtocol, 2, R"({"outs": [777]})");
    scriptAnswer(kStorageProtocol, 2, R"({"outs": [[], 0]})");
    gmtest::ScriptPeer("/upload", 200);
    scriptAnswer(kStorageProtocol, 6, R"({"outs": [)" + where("/upload") + R"(, 99, []]})");
    scriptAnswer(kStorageProtocol, 7, R"({"outs": [{"m_typeID": 2147483651, "m_contentID": 91}]})");
    scriptAnswer(kUgcProtocol, 3, R"({"outs": []})");
    std::unique_ptr<zvtest::GameProcess> alice = run("alice", {"-share_upload"});
    ASSERT_TRUE(alice->isStarted());
    ASSERT_TRUE(zvtest::waitForGames({alice.get()}, kSharedRunWallLimitMs)) << alice->describe("alice");
    const std::string log = alice->log();
    std::printf("[ shared track ] alice's lines:\n%s", alice->out().c_str());

    // Logged in as the platform's account, the profile carrying the back end's principal id.
    const std::regex loggedIn(R"(Shared track: logged in as 'alice', online id (\d+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, loggedIn)) << log.substr(0, 4000);
    EXPECT_GE(std::stoull(match[1].str()), 5000u) << "a principal id the loopback back end gave";
    // The headless 320 x 180 frame at a quarter of its sides, the height a multiple of 4.
    EXPECT_NE(log.find("Shared track: the editor's screenshot of the current frame, 80 x 44"), std::string::npos);
    // Saved and listed under the shared name, then uploaded with the screenshot.
    EXPECT_NE(log.find("Shared track: saving 'tracks/track1.trk'"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Shared track: saved as running id \d+; uploading it)")));
    const std::regex shotSize(R"(Screenshot size (\d+)\n)");
    ASSERT_TRUE(std::regex_search(log, match, shotSize)) << log.substr(0, 4000);
    const unsigned long size = std::stoul(match[1].str());
    EXPECT_GT(size, 12u);
    EXPECT_LE(size, 29996u);
    EXPECT_NE(log.find("Upload complete, success: 1"), std::string::npos);
    EXPECT_NE(log.find("Shared track: the scored run:"), std::string::npos) << "the record rode to the finish";
    EXPECT_EQ(alice->status(), 1) << alice->describe("alice");
    EXPECT_NE(alice->out().find("\nShared track: online id 777, leaderboard 0\n"), std::string::npos)
        << alice->describe("alice");
    EXPECT_NE(alice->out().find("\nShared result: none (the score was refused)\n"), std::string::npos)
        << alice->describe("alice");
    // The peer served the online configuration the game's keys name; user storage received the
    // track and the screenshot blob: its own size, 80, 44, then the JPEG's start of image.
    const std::string received = gmtest::TakePeerRequests();
    EXPECT_NE(received.find("/OnlineConfigService.svc/GetOnlineConfig?onlineConfigID=" +
                            zvtest::sdkTestValue("onlineConfigId")),
              std::string::npos)
        << received;
    char header[48];
    std::snprintf(header, sizeof(header), "%02lx%02lx0000500000002c000000ffd8", size & 0xFF, size >> 8);
    EXPECT_NE(received.find(std::string("\"path\": \"/upload\"")), std::string::npos) << received;
    EXPECT_NE(received.find(std::string("\"body_hex\": \"") + header), std::string::npos) << header << received;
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

std::string sharedFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bob's fetch run: the shared track (online id 777, leaderboard 777) downloaded from what the back
// end and the peer hold, selected, its full leaderboard read back with alice's row, whose full
// replay (the bundled record in a version-2 row blob) is downloaded and played to its result.
TEST_F(SharedTrackOnline, BobFetchesTheSharedTrackReadsItsLeaderboardAndPlaysAlicesFullReplay)
{
    const fs::path generated = fs::path(ZV_DATA_PAK).parent_path() / "generated";
    std::string track = sharedFile(generated / "tracks" / "track1.trk");
    ASSERT_GT(track.size(), 40u);
    const uint64_t alice = 5001;
    const uint64_t online = 777;
    for (int i = 0; i < 8; ++i) {
        track[9 + i] = static_cast<char>((alice >> (8 * i)) & 255);
        track[21 + i] = static_cast<char>((online >> (8 * i)) & 255);
        track[29 + i] = static_cast<char>((online >> (8 * i)) & 255);
    }
    ASSERT_EQ(
        gmtest::PeerPost("/_fixture/script", R"({"path": "/shared", "body_hex": ")" + sharedHexOf(track) + R"("})"),
        "done");
    const std::string record = sharedFile(generated / "replays" / "track1.rep");
    std::string blob =
        std::string("\x02\x00\x00\x00\x00", 5) + std::string(240, '\x5A') + std::string("\x01", 1) + record;
    ASSERT_EQ(gmtest::PeerPost("/_fixture/script", R"({"path": "/row", "body_hex": ")" + sharedHexOf(blob) + R"("})"),
              "done");
    // The content's record and its metadata blob, then user storage's search and location.
    const std::string name = R"({"m_uiID": 8, "m_value": {"type": "string", "value": "Shared sample"}})";
    const std::string flags =
        R"({"m_uiID": 10, "m_value": {"type": "uint64", "value": )" + std::to_string(0x400 | 0x4000 | 0x80000) + "}}";
    scriptAnswer(kUgcProtocol, 4,
                 R"({"outs": [{"m_contentID": 777, "m_creatorPID": 5001, "m_properties": [)" + name + ", " + flags +
                     "]}]}");
    scriptAnswer(kUgcProtocol, 5, R"({"outs": ["0904000000000000000000000000"]})");
    scriptAnswer(kUgcProtocol, 6, R"({"outs": []})");
    const std::string found =
        R"({"outs": [[{"m_key": {"m_typeID": 2147483652, "m_contentID": 77}, "m_pid": 5001, "m_properties": []}], 1]})";
    scriptAnswer(kStorageProtocol, 2, found);
    scriptAnswer(kStorageProtocol, 9, R"({"outs": [)" + where("/shared") + "]}");
    // Both boards: alice's row, with the full-replay bit in its descriptor.
    const std::string row =
        R"({"m_pid": 5001, "m_name": "alice", "m_timeStamp": {"year": 2026, "month": 12, "day": 20, )"
        R"("hour": 0, "minute": 0, "second": 0}, "m_score": 90000, "m_scoreDescriptor": 71})";
    scriptAnswer(kUgcProtocol, 12, R"({"outs": [[{"m_boardID": 777, "m_rows": [)" + row + "]}]]}");
    scriptAnswer(kUgcProtocol, 11,
                 R"({"outs": [[{"m_boardID": 777, "m_rows": [{"m_statSet": )" + row +
                     R"(, "m_unnamed": 0, "m_rank": 1, "m_score": 90000}]}]]})");

    const std::string summary = sharedFile(generated / "replays" / "track1.txt");
    int recordFaults = -1;
    int recordTime = -1;
    ASSERT_EQ(std::sscanf(summary.c_str(), "%d %d", &recordFaults, &recordTime), 2) << summary;

    // Made ahead: the row's blob in place of the track's, once the track is downloaded.
    const std::string rowScript =
        gmtest::ScriptSuccessLine(kStorageProtocol, 9, R"({"outs": [)" + where("/row") + "]}");
    ASSERT_FALSE(rowScript.empty());
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the replay refused" : "the replay served");
        scriptAnswer(kStorageProtocol, 9, R"({"outs": [)" + where("/shared") + "]}");
        const std::string user = refused ? "bob2" : "bob";
        writePlatformAccount(m_scratch.root() / (user + "-documents"), "bob", kBobPassword);
        std::unique_ptr<zvtest::GameProcess> bob = run(user, {"-share_fetch", "777"}, true);
        ASSERT_TRUE(bob->isStarted());
        zvtest::GameProcess* const fetching = bob.get();
        // Once the track is on bob's storage, user storage answers with the row's blob, or refuses.
        ASSERT_TRUE(zvtest::waitForGames({bob.get()}, kSharedRunWallLimitMs, [fetching] {
            return fetching->out().find("Shared track: downloaded as running id") != std::string::npos;
        })) << bob->describe("bob");
        if (refused)
            ASSERT_EQ(m_secure->process().ask("script 53 9 error 80030065", "scripted"), "scripted 53 9");
        else
            ASSERT_EQ(m_secure->process().ask(rowScript, "scripted"), "scripted 53 9");
        ASSERT_TRUE(zvtest::waitForGames({bob.get()}, kSharedRunWallLimitMs)) << bob->describe("bob");
        // The run's own lines, without the log's copy.
        std::string out;
        std::istringstream lines(bob->out());
        for (std::string line; std::getline(lines, line);)
            for (const char* start : {"Shared ", "Leaderboard ", "Race result:", "Score sent:"})
                if (line.rfind(start, 0) == 0)
                    out += "\n" + line;
        out += "\n";
        std::printf("[ shared track ] %s's lines:%s", user.c_str(), out.c_str());
        EXPECT_NE(out.find("\nShared track: online id 777, leaderboard 777\n"), std::string::npos) << out;
        // The board read back from the back end: alice's row, its packed score, its replay.
        EXPECT_NE(out.find("\nLeaderboard 1: rank 1 'alice' score 0x0000000000015F90 replay 1\n"), std::string::npos)
            << out;
        if (refused) {
            EXPECT_EQ(bob->status(), 1) << bob->describe(user);
            EXPECT_NE(out.find("\nShared result: none (the menus' message: Could not download a full replay)\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("\nRace result:"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(bob->status(), 0) << bob->describe(user) << bob->err();
        // The replay played to the recorded run's result.
        std::smatch result;
        const std::string tail =
            out.substr(out.find("\nRace result:") == std::string::npos ? 0 : out.find("\nRace result:"));
        ASSERT_TRUE(std::regex_search(
            tail, result, std::regex(R"(Race result: track \d+, time (\d+) ms \([^)]*\), faults (-?\d+),)")))
            << out;
        EXPECT_EQ(std::stoi(result[1].str()), recordTime) << out;
        EXPECT_EQ(std::stoi(result[2].str()), recordFaults) << out;
        // The downloaded track on bob's storage holds the bytes user storage served.
        bool saved = false;
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(m_scratch.root() / (user + "-documents")))
            if (entry.path().filename() == "track.trk")
                saved = saved || sharedFile(entry.path()) == track;
        EXPECT_TRUE(saved) << "no saved track.trk holds the served track";
    }
}

} // namespace
