// The automated online race of the built game, host and joiner each a process of its own on
// loopback: both race the sample track to the same result table (in either start order), a joiner
// whose host never appears ends with status 1 and the host-disconnect error, and so does a joiner
// whose host is stopped during the round, without trying to take the party over.

#include "tests/support/GameProcess.h"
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Generous for two sanitised games sharing two cores: start-up, the party, a load and the race.
constexpr int kRaceWallLimitMs = 8 * 60 * 1000;

// The games' loopback addresses: 127.A.B.2 for the host, 127.A.B.3 for the joiner (A.B from this
// process's id).
const std::string kHostAddress = zvtest::processLoopbackAddress(2, 27910);
const std::string kJoinListen = zvtest::processLoopbackAddress(3, 27911);

using zvtest::GameProcess;

// Every game to its end within the race's limit, or until `enough`; false (all killed) past it.
bool onlineRaceWaitAll(const std::vector<GameProcess*>& games, const std::function<bool()>& enough = {})
{
    return zvtest::waitForGames(games, kRaceWallLimitMs, enough);
}

std::string onlineRaceTable(const std::string& out)
{
    return zvtest::printedResultTable(out, "Online");
}

using OnlineRaceEntry = zvtest::ResultTableEntry;

std::vector<OnlineRaceEntry> onlineRaceEntries(const std::string& table)
{
    return zvtest::resultTableEntries(table);
}

// The party states the log names, in the order it names them.
std::vector<std::string> onlineRaceStates(const std::string& log)
{
    static const std::regex state(R"(Online race: state (\w+))");
    std::vector<std::string> states;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), state); it != std::sregex_iterator(); ++it)
        states.push_back((*it)[1].str());
    return states;
}

// What the game logged of its own rider beside the record: time and faults of both.
struct OnlineRaceOwnRider {
    bool found = false;
    bool finished = false;
    int time = 0;
    int faults = 0;
    int recordTime = 0;
    int recordFaults = 0;
};

OnlineRaceOwnRider onlineRaceOwnRider(const std::string& log)
{
    static const std::regex line(
        R"(Online race: own rider (finished|did not finish), time (\d+) ms, faults (-?\d+); the record: time (-?\d+) ms, faults (-?\d+))");
    std::smatch match;
    OnlineRaceOwnRider rider;
    if (std::regex_search(log, match, line))
        rider = {true,
                 match[1].str() == "finished",
                 std::stoi(match[2].str()),
                 std::stoi(match[3].str()),
                 std::stoi(match[4].str()),
                 std::stoi(match[5].str())};
    return rider;
}

class OnlineRaceTest : public testing::Test {
protected:
    zvtest::ScratchFolder m_scratch{"online-race"};

    // The games of one run share the folder (their documents folders are their users').
    std::unique_ptr<GameProcess> host(const fs::path& folder) const
    {
        return std::make_unique<GameProcess>(folder, "alice", std::vector<std::string>{"-online_host", kHostAddress},
                                             true);
    }
    std::unique_ptr<GameProcess> joiner(const fs::path& folder) const
    {
        return std::make_unique<GameProcess>(
            folder, "bob", std::vector<std::string>{"-online_join", kHostAddress, "-online_listen", kJoinListen}, true);
    }
    fs::path runFolder(const std::string& name) const
    {
        const fs::path folder = m_scratch.root() / name;
        fs::create_directories(folder);
        return folder;
    }
};

// The states the host goes through from the party's start to the game's end, in this order.
const std::vector<std::string> kHostStates = {
    "StateInited",   "StateJoined",     "StateSettingsConfigured", "StateGameStarted", "StateSettingsConfigured2",
    "StatePreRound", "StateGameLoaded", "StateRoundStarted",       "StateRoundEnded",  "StateGameEnded"};

TEST_F(OnlineRaceTest, HostAndJoinerRaceTheSampleTrackToTheSameTableInEitherStartOrder)
{
    for (const bool hostFirst : {true, false}) {
        SCOPED_TRACE(hostFirst ? "the host started first" : "the joiner started first");
        const fs::path folder = runFolder(hostFirst ? "host-first" : "joiner-first");
        std::unique_ptr<GameProcess> first = hostFirst ? host(folder) : joiner(folder);
        std::unique_ptr<GameProcess> second = hostFirst ? joiner(folder) : host(folder);
        GameProcess& hosting = hostFirst ? *first : *second;
        GameProcess& joining = hostFirst ? *second : *first;
        ASSERT_TRUE(first->isStarted() && second->isStarted());
        ASSERT_TRUE(onlineRaceWaitAll({first.get(), second.get()}))
            << hosting.describe("host") << joining.describe("joiner");
        EXPECT_EQ(hosting.status(), 0) << hosting.describe("host");
        EXPECT_EQ(joining.status(), 0) << joining.describe("joiner");

        // One table on both machines: both members finished, with points.
        const std::string table = onlineRaceTable(hosting.out());
        EXPECT_EQ(onlineRaceTable(joining.out()), table) << hosting.describe("host") << joining.describe("joiner");
        EXPECT_EQ(table.rfind("Online result: track 1, 2 players\n", 0), 0u) << table;
        const std::vector<OnlineRaceEntry> entries = onlineRaceEntries(table);
        ASSERT_EQ(entries.size(), 2u) << table;
        EXPECT_EQ(entries[0].name, "alice");
        EXPECT_EQ(entries[1].name, "bob");
        for (const OnlineRaceEntry& entry : entries) {
            EXPECT_GT(entry.time, 0) << entry.name << " has no finish time: " << table;
            EXPECT_GT(entry.points, 0) << entry.name << " has no points: " << table;
        }

        // The host went through the party's states in order.
        const std::string hostLog = hosting.log();
        std::vector<std::string> states = onlineRaceStates(hostLog);
        const auto end = std::find(states.begin(), states.end(), "StateGameEnded");
        states.erase(end == states.end() ? end : end + 1, states.end());
        EXPECT_EQ(states, kHostStates);

        // Each machine's own rider against the record it rode: logged side by side, the difference
        // reported here.
        const struct {
            const GameProcess& game;
            const char* user;
        } riders[] = {{hosting, "alice"}, {joining, "bob"}};
        for (const auto& rider : riders) {
            const OnlineRaceOwnRider own = onlineRaceOwnRider(rider.game.log());
            ASSERT_TRUE(own.found) << rider.user << " logged no time of its own rider";
            EXPECT_TRUE(own.finished) << rider.user << "'s rider did not reach the finish";
            for (const OnlineRaceEntry& entry : entries)
                if (entry.name == rider.user) {
                    EXPECT_EQ(own.time, entry.time) << rider.user;
                    EXPECT_EQ(own.faults, entry.faults) << rider.user;
                }
            std::printf("[ online race ] %s: %d ms, %d faults; the record: %d ms, %d faults (%+d ms, %+d faults)\n",
                        rider.user, own.time, own.faults, own.recordTime, own.recordFaults, own.time - own.recordTime,
                        own.faults - own.recordFaults);
        }
    }
}

TEST_F(OnlineRaceTest, AHostStoppedDuringTheRoundEndsInOrderAndItsJoinerWithTheHostDisconnect)
{
    const fs::path folder = runFolder("stopped-host");
    std::unique_ptr<GameProcess> hosting = host(folder);
    std::unique_ptr<GameProcess> joining = joiner(folder);
    ASSERT_TRUE(hosting->isStarted() && joining->isStarted());
    GameProcess* const hostGame = hosting.get();
    ASSERT_TRUE(onlineRaceWaitAll(
        {hosting.get(), joining.get()},
        [hostGame] { return hostGame->out().find("Online race: state StateRoundStarted") != std::string::npos; }))
        << hosting->describe("host") << joining->describe("joiner");
    ASSERT_EQ(hosting->out().find("Online result:"), std::string::npos) << hosting->describe("host");
    hosting->signal(SIGTERM);
    ASSERT_TRUE(onlineRaceWaitAll({hosting.get(), joining.get()}))
        << hosting->describe("host") << joining->describe("joiner");
    EXPECT_EQ(hosting->status(), 0) << hosting->describe("host");
    const std::string hostLog = hosting->log();
    EXPECT_NE(hostLog.find("Stop requested by a signal"), std::string::npos);
    EXPECT_NE(hostLog.find("Shutdown complete"), std::string::npos);

    EXPECT_EQ(joining->status(), 1) << joining->describe("joiner");
    EXPECT_NE(joining->out().find("\nOnline result: none (ErrorHostDisconnect ("), std::string::npos)
        << joining->describe("joiner");
    // A party is no matchmade game: its host is not taken over.
    const std::string joinLog = joining->log();
    for (const char* migration : {"hostmigrated", "HostMigrated", "Migrated host", "Migrating session"})
        EXPECT_EQ(joinLog.find(migration), std::string::npos) << migration;
}

TEST_F(OnlineRaceTest, AJoinerWhoseHostNeverAppearsEndsWithStatusOne)
{
    std::unique_ptr<GameProcess> alone = joiner(runFolder("alone"));
    ASSERT_TRUE(alone->isStarted());
    ASSERT_TRUE(onlineRaceWaitAll({alone.get()})) << alone->describe("joiner");
    EXPECT_EQ(alone->status(), 1) << alone->describe("joiner");
    EXPECT_NE(alone->out().find("Online result: none (ErrorHostDisconnect (ReasonHostConnectionFailed))\n"),
              std::string::npos)
        << alone->describe("joiner");
}

} // namespace
