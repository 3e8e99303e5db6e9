// Two games race on the local network, each a process of its own on loopback played by the menu
// robot's LAN flow (ZORVAN_MENU_ROBOT=lan): the first's LAN search finds no game and hosts one, the
// second's finds it and joins; both go through the same screens (main menu, Multiplayer, LAN, the
// lobby, whose host chooses Start, the track vote, the bike choice, the race ridden by the robot's
// autopilot, the heat's results), print the same result table and end in order. Their LAN sessions are
// announced and looked for on the loopback network, at a port taken from this process's id, the
// host listening at a loopback address of its own, through a data pack whose configuration says so.

#include "platform/window/winTestServer.h"

#include "tests/support/GameProcess.h"
#include "tests/support/LogCapture.h" // expectInOrder
#include "tests/support/NetworkedRace.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Generous for two sanitised games sharing two cores: start-up, the search, the lobby's wait, the
// vote, the bike choice, a load and the race.
constexpr int kLanRaceWallLimitMs = 10 * 60 * 1000;

using zvtest::GameProcess;

// The bundled configuration with the LAN sessions announced at the loopback network's broadcast
// address, the port from this process's id; empty when the bundled one names no LAN address.
std::string lanRaceConfiguration()
{
    std::string conf = zvtest::bundledConfiguration();
    const std::string bundled = R"(<parameter address="udp://255.255.255.255:27900"/>)";
    const size_t at = conf.find(bundled);
    if (at == std::string::npos)
        return std::string();
    const int port = 28000 + static_cast<int>(static_cast<unsigned>(getpid()) % 2000);
    conf.replace(at, bundled.size(), "<parameter address=\"udp://127.255.255.255:" + std::to_string(port) + "\"/>");
    // The LAN sessions (the private and the public template after the server's address) listen at
    // a loopback address of their own: a session never connects to 127.0.0.1, its own machine.
    const std::string any = R"(listeningaddress="rudp://0.0.0.0:0")";
    const std::string own = "listeningaddress=\"rudp://" + zvtest::processLoopbackAddress(2, 0) + "\"";
    size_t from = at;
    for (int session = 0; session < 2; ++session) {
        from = conf.find(any, from);
        if (from == std::string::npos)
            return std::string();
        conf.replace(from, any.size(), own);
    }
    return conf;
}

// The run's standard output kept as "lan-race/<user>.log" in the test output folder
// ($ZV_TEST_OUTPUT, else the working folder), for a person to read.
void keepLanRunLog(const std::string& user, const std::string& out)
{
    const char* output = std::getenv("ZV_TEST_OUTPUT");
    const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "lan-race";
    fs::create_directories(folder);
    std::ofstream(folder / (user + ".log")) << out;
}

// The screens each machine passes through, in order.
const std::vector<const char*> kLanScreens = {
    "Menu robot: screen Title reached",           "Menu robot: screen Main reached",
    "Menu robot: screen Multiplayer reached",     "Menu robot: screen MPLan reached",
    "Menu robot: screen MPLobby reached",         "Menu robot: screen MPGameRoom reached",
    "Menu robot: screen MPPreRace reached",       "Menu robot: screen RaceDisplay reached",
    "Menu robot: the ride finished at race tick", "LAN result: track ",
    "Menu robot: the LAN run ends at the results"};

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The screens' pictures: one shown frame in kEvery is written, so that each screen has pictures
// while the robot looks at it.
constexpr uint32_t kEvery = 5;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;

struct LanScreenPicture {
    const char* screen;  // as the robot's lines name it
    const char* line;    // the line whose shown frame the picture is taken at, `ahead` frames after it
    uint32_t ahead;      // at most; the last picture written by then
    const char* picture; // the file's name after the user's
};
const LanScreenPicture kLanPictures[] = {
    {"Main", "Menu robot: acting on screen Main at frame ", 0, "main"},
    {"Multiplayer", "Menu robot: acting on screen Multiplayer at frame ", 0, "multiplayer"},
    {"MPLan", "Menu robot: acting on screen MPLan at frame ", 0, "lan"},
    // The host's second player or the joiner's join (see keepPictures): both players listed by a
    // second later.
    {"MPLobby", "Menu robot: ", 60, "lobby"},
    {"MPGameRoom", "Menu robot: acting on screen MPGameRoom at frame ", 0, "vote"},
    {"MPPreRace", "Menu robot: acting on screen MPPreRace at frame ", 0, "bike"},
    // Five seconds into the ride, both bikes on the way.
    {"RaceDisplay", "Menu robot: acting on screen RaceDisplay at frame ", 300, "race"},
    // The rider's own finish.
    {"RaceDisplay", "Menu robot: the ride finished at race tick", 30, "finish"},
    // A second after the heat's results show.
    {"MPResults", "Menu robot: screen MPResults reached", 60, "results"},
};

// The shown frame the game's first line starting with `start` names; false without one.
bool shownFrameOf(const std::string& out, const std::string& start, uint32_t& shown)
{
    for (size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t mark = line.find("(shown frame ");
        if (mark != std::string::npos && std::sscanf(line.c_str() + mark, "(shown frame %u)", &shown) == 1)
            return true;
    }
    return false;
}

class LanRaceTest : public testing::Test {
protected:
    struct Game {
        std::string user;
        std::vector<std::string> environment;
        fs::path frames;
    };

    // The two games' race and their end; every check of the run's outcome. `windowed`: each game in
    // a 640 x 360 window on its own private X server, drawn by the OpenGL device, its shown frames
    // dumped. `hostFlow`: the host's robot flow ("lanstay": the host stays when the joiner's run
    // ends at the heat's results).
    void race(bool windowed, const char* hostFlow = "lan")
    {
        const fs::path folder = m_scratch.root() / "run";
        fs::create_directories(folder);
        const std::string conf = lanRaceConfiguration();
        ASSERT_FALSE(conf.empty()) << "the bundled configuration names no LAN address";
        std::string why;
        ASSERT_TRUE(zvtest::packGameData(folder, conf, ZV_PACK_TOOL, why)) << why;
        Game games[2] = {{"alice", {std::string("ZORVAN_MENU_ROBOT=") + hostFlow}, {}},
                         {"bob", {"ZORVAN_MENU_ROBOT=lan"}, {}}};
        if (windowed) {
            // A private X server for each game: one window over the other would hide the first
            // game's frames.
            for (platform::window::TestXServer& server : m_servers)
                ASSERT_TRUE(server.start(500, 30, 10000, why, kWidth, kHeight)) << why;
            for (Game& game : games) {
                const platform::window::TestXServer& server = m_servers[&game - games];
                game.frames = folder / (game.user + "-frames");
                fs::create_directories(game.frames);
                const fs::path config =
                    folder / (game.user + "-documents") / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "Config";
                fs::create_directories(config);
                std::ofstream(config / "conf_graphic.xml")
                    << "<GraphicConfig>\n    <Window width=\"" << kWidth << "\" height=\"" << kHeight
                    << "\" fullscreen=\"0\"/>\n</GraphicConfig>\n";
                game.environment.insert(game.environment.end(), {"DISPLAY=" + server.displayName(), "ZORVAN_GFX=gl",
                                                                 "ZORVAN_FRAME_DUMP=" + game.frames.string(),
                                                                 "ZORVAN_FRAME_DUMP_EVERY=" + std::to_string(kEvery)});
            }
        }

        const auto begin = std::chrono::steady_clock::now();
        GameProcess host(folder, games[0].user, {}, true, games[0].environment);
        ASSERT_TRUE(host.isStarted());
        // The second game searches once the first hosts, so that it finds the race.
        ASSERT_TRUE(zvtest::waitForGames({&host}, kLanRaceWallLimitMs, [&host] {
            return host.out().find("Menu robot: hosting the race") != std::string::npos;
        })) << host.describe("host");
        GameProcess joiner(folder, games[1].user, {}, true, games[1].environment);
        ASSERT_TRUE(joiner.isStarted());
        // The robot ends each game at the results; a game that stands still is stopped at the limit.
        const bool rode = zvtest::waitForGames({&host, &joiner}, kLanRaceWallLimitMs);
        host.signal(SIGTERM);
        joiner.signal(SIGTERM);
        const bool ended = zvtest::waitForGames({&host, &joiner}, kLanRaceWallLimitMs);
        keepLanRunLog(games[0].user, host.out());
        keepLanRunLog(games[1].user, joiner.out());
        ASSERT_TRUE(rode) << host.describe("host") << joiner.describe("joiner");
        ASSERT_TRUE(ended) << host.describe("host") << joiner.describe("joiner");
        std::printf("[ lan race ] both games raced and ended after %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());

        // Each went through the same screens to the race and its results; the joiner's search found
        // the host's race, and each lobby lists both players.
        for (const GameProcess* game : {&host, &joiner}) {
            zvtest::expectInOrder(game->out(), kLanScreens);
            EXPECT_NE(game->out().find("Updating active players (2)"), std::string::npos) << game->describe("game");
            EXPECT_EQ(game->out().find("menu path not handled"), std::string::npos) << game->describe("game");
            EXPECT_EQ(game->out().find("Race result: none"), std::string::npos) << game->describe("game");
            EXPECT_EQ(game->out().find("ErrorStartFailed"), std::string::npos) << game->describe("game");
            // The heat plate leaves the view when the round starts, also without a shown countdown.
            const size_t started = game->out().find("Round started, setting logic time offset");
            ASSERT_NE(started, std::string::npos) << game->describe("game");
            const size_t hidden = game->out().find("Hiding heat info plate", started);
            EXPECT_NE(hidden, std::string::npos) << game->describe("game");
            if (hidden != std::string::npos)
                EXPECT_EQ(game->out().find("Showing heat info", hidden), std::string::npos) << game->describe("game");
            // Both vote within the vote's time: the joiner's list fills when the host's cup reaches it.
            EXPECT_EQ(game->out().find("Vote timeouted!"), std::string::npos) << game->describe("game");
            // Ended by the robot, the game ends in order, its sessions and their listeners gone.
            EXPECT_EQ(game->status(), 0) << game->describe("game");
            EXPECT_NE(game->out().find("Shutdown complete"), std::string::npos) << game->describe("game");
        }
        EXPECT_NE(joiner.out().find("Menu robot: joined the race found on the network"), std::string::npos);
        EXPECT_NE(host.out().find("Menu robot: a second player joined the hosted race"), std::string::npos);
        EXPECT_NE(host.out().find("trace: Toast: Player joined: bob"), std::string::npos) << host.describe("host");
        // The joiner reached the host where it listens, not at this machine's 127.0.0.1.
        EXPECT_EQ(joiner.out().find("this machine's loopback address -- not connecting"), std::string::npos);
        // Both print the same table: both riders, each with the time of a finished ride.
        const std::string hostTable = zvtest::printedResultTable(host.out(), "LAN");
        EXPECT_EQ(hostTable, zvtest::printedResultTable(joiner.out(), "LAN"));
        std::vector<std::string> names;
        for (const zvtest::ResultTableEntry& entry : zvtest::resultTableEntries(hostTable)) {
            names.push_back(entry.name);
            EXPECT_GT(entry.time, 0) << hostTable;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob"})) << hostTable;
        std::printf("[ lan race ] the table both printed:\n%s", hostTable.c_str());
        if (std::string(hostFlow) == "lanstay")
            expectTheHostGoesOnWithoutTheJoiner(host);

        if (windowed)
            keepPictures(games, {&host, &joiner});
    }

    // The joiner's run ended at the heat's results, where a second heat was due: the host's race
    // ends there for it too, with the final results, and Leave takes it back to the LAN screen.
    static void expectTheHostGoesOnWithoutTheJoiner(const GameProcess& host)
    {
        zvtest::expectInOrder(host.out(), {"LAN result: track ", "Removing member 1,name:bob",
                                           "The other players left at the heat's results -- the race ends here",
                                           "last=1",
                                           "Menu robot: the final results show after the other player left",
                                           "Menu robot: back on the LAN screen after the final results"});
        // A second heat was due: the heat's results were not the last.
        const size_t heat = host.out().find("Moving to result screen");
        ASSERT_NE(heat, std::string::npos) << host.describe("host");
        EXPECT_NE(host.out().find("last=0", heat), std::string::npos) << host.describe("host");
        EXPECT_EQ(host.out().find("starting next heat"), std::string::npos) << host.describe("host");
    }

    // Each screen's picture for each game, "lan-race/<user>_<screen>.png" in the test output
    // folder: the last written frame up to the picture's frames ahead of its line.
    void keepPictures(const Game (&games)[2], const std::vector<const GameProcess*>& processes)
    {
        const char* output = std::getenv("ZV_TEST_OUTPUT");
        const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "lan-race";
        fs::create_directories(folder);
        for (size_t g = 0; g < 2; ++g) {
            const std::string& out = processes[g]->out();
            // Each window goes on showing new frames from screen to screen, to the results.
            uint32_t previous = 0;
            for (const LanScreenPicture& picture : kLanPictures) {
                std::string line = picture.line;
                if (std::string(picture.screen) == "MPLobby")
                    line = g == 0 ? "Menu robot: a second player joined the hosted race"
                                  : "Menu robot: joined the race found on the network";
                uint32_t shown = 0;
                ASSERT_TRUE(shownFrameOf(out, line, shown)) << games[g].user << ": no shown frame for " << line;
                if (&picture != &kLanPictures[0])
                    EXPECT_GT(shown, previous) << games[g].user << ": no new frame shown by " << line;
                previous = shown;
                const uint32_t ahead = picture.ahead;
                fs::path dumped;
                for (uint32_t chosen = (shown + ahead) / kEvery * kEvery; dumped.empty() || !fs::exists(dumped);
                     chosen -= kEvery) {
                    char name[32];
                    std::snprintf(name, sizeof(name), "frame_%06u.png", chosen);
                    dumped = games[g].frames / name;
                    if (chosen < kEvery || chosen <= shown / kEvery * kEvery)
                        break;
                }
                ASSERT_TRUE(fs::exists(dumped)) << dumped << " for " << picture.screen;
                fs::copy_file(dumped, folder / (games[g].user + "_" + picture.picture + ".png"),
                              fs::copy_options::overwrite_existing);
            }
        }
    }

    zvtest::ScratchFolder m_scratch{"lan-race"};
    platform::window::TestXServer m_servers[2];
};

TEST_F(LanRaceTest, TwoGamesRaceThroughTheLanScreensAndPrintTheSameTable)
{
    race(false);
}

// The joiner's run ends at the heat's results of a race with heats to come: the host, which stays,
// goes on to the final results and back to the LAN screen.
TEST_F(LanRaceTest, WhenTheJoinerLeavesAtTheHeatsResultsTheHostsRaceEndsWithTheFinalResults)
{
    race(false, "lanstay");
}

// The same race in two windows, each on its private X server: the pictures of every screen each game
// passes through.
class X11LanRace : public LanRaceTest {};

TEST_F(X11LanRace, TheScreensBothGamesPassThroughShowInTheirWindows)
{
    race(true);
}

} // namespace
