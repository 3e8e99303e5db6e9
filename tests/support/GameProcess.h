#pragma once

// A run of the built game as a process of its own, in a folder of its own, and the wait for a few
// of them: the tests that start the game binary (the online race, the shared track) use these.
// ZV_ZORVAN_BINARY names the binary.

#include "tests/support/SanitizerReports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zvtest {

// One run of the built game in a folder of its own: its standard output and error through pipes,
// its documents folder, the user it runs as. The destructor kills a game still running.
// The game's data is the build's unless root/build/data is there already (a test's own).
class GameProcess {
public:
    using Path = std::filesystem::path;

    GameProcess(const Path& root, const std::string& user, const std::vector<std::string>& arguments, bool logToStdout,
                const std::vector<std::string>& extraEnvironment = {})
        : m_documents(root / (user + "-documents"))
    {
        namespace fs = std::filesystem;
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
        // An extra variable takes the place of the default of its name.
        std::vector<std::string> env = extraEnvironment;
        const auto given = [&extraEnvironment](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& extra : extraEnvironment)
                if (extra.rfind(name, 0) == 0)
                    return true;
            return false;
        };
        for (const std::string& entry : {"ZORVAN_DOCUMENTS=" + m_documents.string(), std::string("ZORVAN_GFX=record"),
                                         std::string("ZORVAN_HEADLESS_SIZE=320x180"), "USER=" + user})
            if (!given(entry))
                env.push_back(entry);
        if (logToStdout && !given("ZORVAN_LOG_STDOUT="))
            env.push_back("ZORVAN_LOG_STDOUT=1");
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ZORVAN_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("USER=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<std::string> args = {ZV_ZORVAN_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // The child of a process with threads may not allocate before it execs: everything it
        // passes on is built here.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (chdir(gameDir.c_str()) != 0)
                _exit(126);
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
    // The status, the last few lines of the output (what a short tail of a run's log shows), the
    // ends of both outputs and, whole, every sanitizer report the game wrote: the frames that name
    // the fault stand at a report's start, which a short tail would cut.
    std::string describe(const std::string& name) const
    {
        std::string text = name + ": status " + std::to_string(m_status) + "\n--- stdout (last lines)\n" +
                           zvtest::lastLines(m_stdout, kDescribedLastLines) + "\n--- stdout (end)\n" +
                           m_stdout.substr(m_stdout.size() > 6000 ? m_stdout.size() - 6000 : 0) +
                           "\n--- stderr (end)\n" +
                           m_stderr.substr(m_stderr.size() > 3000 ? m_stderr.size() - 3000 : 0) + "\n";
        const std::string reports = zvtest::sanitizerReports(m_stderr);
        if (!reports.empty())
            text += "--- sanitizer reports (whole)\n" + reports;
        return text;
    }

    const Path& documents() const { return m_documents; }

private:
    static constexpr size_t kDescribedLastLines = 8;

    Path m_documents;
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
inline bool waitForGames(const std::vector<GameProcess*>& games, int wallLimitMs,
                         const std::function<bool()>& enough = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallLimitMs);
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

} // namespace zvtest
