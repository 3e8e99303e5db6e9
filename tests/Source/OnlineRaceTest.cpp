// The automated online race of the built game, host and joiner each a process of its own on
// loopback: both race the sample track to the same result table (in either start order), a joiner
// whose host never appears ends with status 1 and the host-disconnect error, and so does a joiner
// whose host is stopped during the round, without trying to take the party over.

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

// The games' loopback addresses: 127.A.B.2 for the host, 127.A.B.3 for the joiner, with A.B taken
// from this process's id, so that a game run by hand or another test run on the same machine (which
// would answer a joiner whose host should never appear) does not share them.
std::string loopbackAddress(int last, int port)
{
    const auto id = static_cast<unsigned>(getpid());
    return "127." + std::to_string(1 + (id >> 8) % 254) + "." + std::to_string(id % 256) + "." + std::to_string(last) +
           ":" + std::to_string(port);
}
const std::string kHostAddress = loopbackAddress(2, 27910);
const std::string kJoinListen = loopbackAddress(3, 27911);

// One run of the built game in a folder of its own: its standard output and error through pipes,
// its documents folder, the user it runs as. The destructor kills a game still running.
class GameProcess {
public:
    GameProcess(const fs::path& root, const std::string& user, const std::vector<std::string>& arguments,
                bool logToStdout)
        : m_documents(root / (user + "-documents"))
    {
        const fs::path gameDir = root / "game";
        fs::create_directories(gameDir);
        if (!fs::exists(root / "build" / "data")) {
            fs::create_directories(root / "build");
            fs::create_directory_symlink(fs::path(ZV_DATA_PAK).parent_path(), root / "build" / "data");
        }
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env = {"ZORVAN_DOCUMENTS=" + m_documents.string(), "ZORVAN_GFX=record",
                                        "ZORVAN_HEADLESS_SIZE=320x180", "USER=" + user};
        if (logToStdout)
            env.push_back("ZORVAN_LOG_STDOUT=1");
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ZORVAN_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("USER=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<std::string> args = {ZV_ZORVAN_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (chdir(gameDir.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (m_pid > 0)
            m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~GameProcess()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        for (int fd : {m_out, m_err, m_pidFd})
            if (fd >= 0)
                close(fd);
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool isStarted() const { return m_pid > 0 && m_pidFd >= 0; }
    bool hasEnded() const { return m_exited && m_out < 0 && m_err < 0; }
    // The descriptors to wait on: output pipes still open and the process while it runs.
    void addPolls(std::vector<pollfd>& polls) const
    {
        for (int fd : {m_out, m_err, m_exited ? -1 : m_pidFd})
            if (fd >= 0)
                polls.push_back(pollfd{fd, POLLIN, 0});
    }
    // Reads what a descriptor of this game has ready; another game's descriptor is left alone.
    void handle(const pollfd& ready)
    {
        if (ready.revents == 0 || ready.fd < 0 || (ready.fd != m_out && ready.fd != m_err && ready.fd != m_pidFd))
            return;
        if (ready.fd == m_pidFd) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            return;
        }
        char chunk[8192];
        const ssize_t n = read(ready.fd, chunk, sizeof(chunk));
        int& fd = ready.fd == m_out ? m_out : m_err;
        if (n <= 0) {
            close(fd);
            fd = -1;
            return;
        }
        (ready.fd == m_out ? m_stdout : m_stderr).append(chunk, static_cast<size_t>(n));
    }
    void killNow() { signal(SIGKILL); }
    void signal(int number)
    {
        if (m_pid > 0 && !m_exited)
            kill(m_pid, number);
    }

    int status() const { return m_status; }
    const std::string& out() const { return m_stdout; }
    // The game's log file, named on its first line of output.
    std::string log() const
    {
        static const std::string kPrefix = "Log file: ";
        const size_t at = m_stdout.find(kPrefix);
        if (at == std::string::npos)
            return {};
        const size_t end = m_stdout.find('\n', at);
        std::ifstream file(m_stdout.substr(at + kPrefix.size(), end - at - kPrefix.size()));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::string& err() const { return m_stderr; }
    std::string describe(const std::string& name) const
    {
        return name + ": status " + std::to_string(m_status) + "\n--- stdout (end)\n" +
               m_stdout.substr(m_stdout.size() > 6000 ? m_stdout.size() - 6000 : 0) + "\n--- stderr (end)\n" +
               m_stderr.substr(m_stderr.size() > 3000 ? m_stderr.size() - 3000 : 0) + "\n";
    }

private:
    fs::path m_documents;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    int m_status = -1;
    std::string m_stdout;
    std::string m_stderr;
};

// Waits for every game to end, reading their outputs, within the wall-clock limit, or until
// `enough` answers true after a read. False (every game killed) when the limit passed first.
bool onlineRaceWaitAll(const std::vector<GameProcess*>& games, const std::function<bool()>& enough = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRaceWallLimitMs);
    for (;;) {
        std::vector<pollfd> polls;
        for (GameProcess* game : games)
            game->addPolls(polls);
        if (polls.empty())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(polls.data(), polls.size(), static_cast<int>(left.count())) == 0) {
            for (GameProcess* game : games)
                game->killNow();
            return false;
        }
        for (const pollfd& ready : polls)
            for (GameProcess* game : games)
                game->handle(ready);
        if (enough && enough())
            return true;
    }
}

// The result table the game printed on its standard output: the "Online result:" line that starts
// a line (the log's copy follows a time stamp) and the member lines after it.
std::string onlineRaceTable(const std::string& out)
{
    std::istringstream lines(out);
    std::string line;
    std::string table;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Online result:", 0) == 0) {
            table = line + "\n";
            inTable = true;
        } else if (inTable && line.rfind("  member ", 0) == 0) {
            table += line + "\n";
        } else {
            inTable = false;
        }
    }
    return table;
}

struct OnlineRaceEntry {
    std::string name;
    int time = 0;
    int faults = 0;
    int points = 0;
};

std::vector<OnlineRaceEntry> onlineRaceEntries(const std::string& table)
{
    static const std::regex member(
        R"(  member \d+ '([^']*)': time (-?\d+) ms, faults (-?\d+), rank \d+, points (\d+), total \d+)");
    std::vector<OnlineRaceEntry> entries;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), member); it != std::sregex_iterator(); ++it)
        entries.push_back(
            {(*it)[1].str(), std::stoi((*it)[2].str()), std::stoi((*it)[3].str()), std::stoi((*it)[4].str())});
    return entries;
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
