// The automated online race between two processes of the built game on loopback: a host and a
// joiner race the sample track in the party's private race and print the same result table; a
// joiner whose host never appears, and a host stopped by SIGTERM during the round, end with
// status 1 on the joiner's side.

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
constexpr const char* kHostAddress = "127.0.0.2:27910";
constexpr const char* kJoinListen = "127.0.0.3:27911";

std::string onlineRaceReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    void signal(int number) const
    {
        if (m_pid > 0 && !m_exited)
            kill(m_pid, number);
    }
    // The descriptors to wait on: output pipes still open and the process while it runs.
    void addPolls(std::vector<pollfd>& polls) const
    {
        for (int fd : {m_out, m_err, m_exited ? -1 : m_pidFd})
            if (fd >= 0)
                polls.push_back(pollfd{fd, POLLIN, 0});
    }
    void handle(const pollfd& ready)
    {
        if (ready.revents == 0)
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
    void killNow()
    {
        if (m_pid > 0 && !m_exited)
            kill(m_pid, SIGKILL);
    }

    int status() const { return m_status; }
    const std::string& out() const { return m_stdout; }
    const std::string& err() const { return m_stderr; }
    // The game's log file, as it printed its path.
    std::string log() const
    {
        std::smatch match;
        static const std::regex logLine("Log file: ([^\n]+)\n");
        return std::regex_search(m_stdout, match, logLine) ? onlineRaceReadFile(match[1].str()) : std::string();
    }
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

// Waits for every game to end, reading their outputs, within the wall-clock limit; `watch` sees
// the games after every read. False (every game killed) when the limit passed first.
bool onlineRaceWaitAll(const std::vector<GameProcess*>& games, const std::function<void()>& watch = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRaceWallLimitMs);
    for (;;) {
        std::vector<pollfd> polls;
        for (GameProcess* game : games)
            game->addPolls(polls);
        if (polls.empty())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(polls.data(), polls.size(), static_cast<int>(left.count())) == 0) {
            for (GameProcess* game : games)
                game->killNow();
            return false;
        }
        for (const pollfd& ready : polls)
            for (GameProcess* game : games)
                game->handle(ready);
        if (watch)
            watch();
    }
}

// The "Online result" lines of a standard output, in order.
std::string onlineRaceTable(const std::string& out)
{
    std::istringstream lines(out);
    std::string line;
    std::string table;
    bool in = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Online result: ", 0) == 0)
            in = true;
        else if (line.rfind("  member ", 0) != 0)
            in = false;
        if (in)
            table += line + "\n";
    }
    return table;
}

class OnlineRaceTest : public testing::Test {
protected:
    zvtest::ScratchFolder m_scratch{"online-race"};

    std::unique_ptr<GameProcess> host(const std::string& user = "alice", bool logToStdout = false)
    {
        return std::make_unique<GameProcess>(m_scratch.root(), user, std::vector<std::string>{"-online_host", kHostAddress},
                                             logToStdout);
    }
    std::unique_ptr<GameProcess> joiner(const std::string& user = "bob")
    {
        return std::make_unique<GameProcess>(
            m_scratch.root(), user, std::vector<std::string>{"-online_join", kHostAddress, "-online_listen", kJoinListen},
            false);
    }

    // Both games race to the game's end: status 0, the same table of two members with a time and
    // points each, and the host's state lines from Inited to GameEnded in order.
    void expectOneRace(bool hostFirst)
    {
        std::unique_ptr<GameProcess> first = hostFirst ? host() : joiner();
        std::unique_ptr<GameProcess> second = hostFirst ? joiner() : host();
        GameProcess& hosting = hostFirst ? *first : *second;
        GameProcess& joining = hostFirst ? *second : *first;
        ASSERT_TRUE(first->isStarted() && second->isStarted());
        ASSERT_TRUE(onlineRaceWaitAll({first.get(), second.get()}))
            << "not ended in time\n" << hosting.describe("host") << joining.describe("joiner");
        ASSERT_EQ(hosting.status(), 0) << hosting.describe("host") << joining.describe("joiner");
        ASSERT_EQ(joining.status(), 0) << joining.describe("joiner") << hosting.describe("host");
        const std::string table = onlineRaceTable(hosting.out());
        EXPECT_EQ(table, onlineRaceTable(joining.out()));
        const std::regex member("  member \\d+ '(alice|bob)': time (\\d+) ms, faults -?\\d+, rank \\d+, points (\\d+), total \\d+\n");
        EXPECT_EQ(table.rfind("Online result: track 1, 2 players\n", 0), 0u) << table;
        size_t members = 0;
        for (auto it = std::sregex_iterator(table.begin(), table.end(), member); it != std::sregex_iterator(); ++it) {
            ++members;
            EXPECT_GT(std::stoul((*it)[2].str()), 0u) << "a finish time: " << table;
            EXPECT_GT(std::stoul((*it)[3].str()), 0u) << "points: " << table;
        }
        EXPECT_EQ(members, 2u) << table;
        const std::string log = hosting.log();
        size_t at = 0;
        for (const char* state : {"Inited", "Joined", "SettingsConfigured", "SettingsConfigured2", "PreRound", "GameLoaded",
                                  "RoundStarted", "RoundEnded", "GameEnded"}) {
            const size_t next = log.find(std::string("Online race: state State") + state + "\n", at);
            ASSERT_NE(next, std::string::npos) << "no state line " << state << " in order in the host's log";
            at = next;
        }
        for (const GameProcess* game : {&hosting, &joining})
            EXPECT_NE(game->log().find("Online race: own rider time "), std::string::npos);
    }
};

TEST_F(OnlineRaceTest, TwoGamesRaceTheSampleTrackToTheSameTableInEitherStartOrder)
{
    {
        SCOPED_TRACE("the host first");
        expectOneRace(true);
    }
    {
        SCOPED_TRACE("the joiner first");
        expectOneRace(false);
    }
}

TEST_F(OnlineRaceTest, AJoinerWhoseHostNeverAppearsEndsWithStatusOne)
{
    std::unique_ptr<GameProcess> alone = joiner();
    ASSERT_TRUE(alone->isStarted());
    ASSERT_TRUE(onlineRaceWaitAll({alone.get()})) << alone->describe("joiner");
    EXPECT_EQ(alone->status(), 1) << alone->describe("joiner");
    EXPECT_NE(alone->out().find("Online result: none ("), std::string::npos) << alone->describe("joiner");
}

TEST_F(OnlineRaceTest, AHostStoppedDuringTheRoundLeavesTheJoinerWithTheHostDisconnect)
{
    std::unique_ptr<GameProcess> hosting = host("alice", true);
    std::unique_ptr<GameProcess> joining = joiner();
    ASSERT_TRUE(hosting->isStarted() && joining->isStarted());
    bool stopped = false;
    ASSERT_TRUE(onlineRaceWaitAll({hosting.get(), joining.get()}, [&] {
        if (!stopped && hosting->out().find("Online race: state StateRoundStarted\n") != std::string::npos) {
            hosting->signal(SIGTERM);
            stopped = true;
        }
    })) << hosting->describe("host") << joining->describe("joiner");
    ASSERT_TRUE(stopped) << hosting->describe("host") << joining->describe("joiner");
    EXPECT_EQ(hosting->status(), 0) << hosting->describe("host");
    EXPECT_EQ(joining->status(), 1) << joining->describe("joiner");
    EXPECT_NE(joining->out().find("Online result: none (ErrorHostDisconnect"), std::string::npos)
        << joining->describe("joiner");
    const std::string log = joining->log();
    EXPECT_EQ(log.find("igrat"), std::string::npos) << "no migration attempt in the joiner's log";
}

} // namespace
