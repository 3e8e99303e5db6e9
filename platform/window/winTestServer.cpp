/*
 * Runs an Xvfb process for the lifetime of one object and learns from the process itself which
 * display it took. start() forks, hands the child the write end of a pipe as descriptor 3 and
 * reads the display number from the other end until a newline, end of file or the deadline. The
 * process id and display name are the only state; stop() clears both, and start() calls it before
 * anything else.
 */
#include "platform/window/winTestServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace platform::window {

TestXServer::~TestXServer()
{
    stop();
}

bool TestXServer::start(int repeatDelayMs, int repeatIntervalMs, int timeoutMs, std::string& error, int screenWidth,
                        int screenHeight)
{
    // A second start() on the same object would otherwise overwrite m_pid and leave the earlier
    // server running, never waited for.
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Built before fork(), so the child need not allocate them while another thread's heap lock
    // may be frozen.
    const std::string delay = std::to_string(repeatDelayMs);
    const std::string interval = std::to_string(repeatIntervalMs);
    const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    // The child's write end is duplicated to a fixed number above the standard descriptors so
    // that the server can be told where to write its display number.
    constexpr int kChildFd = 3;
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // dup2 onto itself would keep the close-on-exec flag, so clear it then.
        if (fds[1] == kChildFd ? fcntl(kChildFd, F_SETFD, 0) < 0 : dup2(fds[1], kChildFd) < 0)
            _exit(127);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        // Without -noreset the server resets whenever its last client leaves and refuses the
        // next test's connection for a moment.
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
                              "-ardelay", delay.c_str(), "-arinterval", interval.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    // If the parent kept this end open, read() could not report end of file when the child dies,
    // and the wait would run to the deadline.
    close(fds[1]);
    m_pid = pid;

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            error = "the virtual X server did not report a display in time";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = "the virtual X server exited before reporting a display (is Xvfb installed?)";
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
        // The number may arrive in pieces, so only the newline ends it: "1" then "2\n" gives 12.
        if (number.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty() || number.find('\n') != std::string::npos) {
        if (error.empty())
            error = "the virtual X server reported no display";
        stop();
        return false;
    }
    m_displayName = ":" + number;
    return true;
}

void TestXServer::stop()
{
    // The test matters because m_pid is -1 when nothing runs, and kill(-1) would signal every
    // process the user may signal. waitpid then reaps the child, so no zombie stays behind.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    m_displayName.clear();
}

} // namespace platform::window
