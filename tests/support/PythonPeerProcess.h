#pragma once

// A python program (or any other program) kept running beside a test, spoken to line by line:
// each line written to its standard input gets one line back from its standard output. A program
// that also writes lines unasked (one per event, say) is read by prefix: the answer is the next
// line that starts with it, and a test can wait for an event's line the same way. Reading waits
// for the program's output, not for any clock.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

class PythonPeerProcess {
public:
    explicit PythonPeerProcess(const std::vector<std::string>& arguments) : PythonPeerProcess("python3", arguments) {}
    // The program is looked up on the PATH unless it names a path.
    PythonPeerProcess(const std::string& program, const std::vector<std::string>& arguments)
    {
        // A program that died answers with an error, not with the end of the test process.
        m_previousPipeHandler = std::signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            throw std::runtime_error("cannot make pipes for " + program);
        std::vector<char*> argv;
        std::string interpreter = program;
        argv.push_back(interpreter.data());
        std::vector<std::string> copies(arguments);
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            execvp(interpreter.c_str(), argv.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        if (m_pid < 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~PythonPeerProcess()
    {
        Finish();
        std::signal(SIGPIPE, m_previousPipeHandler);
    }

    // Closes the program's input and waits for it to end; answers its exit status (-1 when it
    // did not exit normally), the same on every later call.
    int Finish()
    {
        if (m_pid > 0) {
            close(m_in);
            int status = 0;
            waitpid(m_pid, &status, 0);
            close(m_out);
            m_pid = -1;
            m_iExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_iExitStatus;
    }
    PythonPeerProcess(const PythonPeerProcess&) = delete;
    PythonPeerProcess& operator=(const PythonPeerProcess&) = delete;

    // Writes the line and answers the program's next line; throws when the program ended.
    std::string ask(const std::string& line)
    {
        Send(line);
        return NextLine("an answer to: " + line);
    }
    // For a program that also writes lines unasked: the next line that starts with the prefix
    // answers; the lines passed over stay, in order, for NextLine and NextLineStartingWith.
    std::string ask(const std::string& line, const std::string& answerPrefix)
    {
        Send(line);
        return NextLineStartingWith(answerPrefix, "an answer to: " + line);
    }

    // The program's next line, for what it says unasked (a line at start, say).
    std::string NextLine(const std::string& what = "a line")
    {
        if (!m_passedOver.empty()) {
            std::string line = m_passedOver.front();
            m_passedOver.pop_front();
            return line;
        }
        return ReadLine(what);
    }
    // The first line, kept or still to come, that starts with the prefix (waiting for it); the
    // lines before it stay, in order.
    std::string NextLineStartingWith(const std::string& prefix, const std::string& what = "a line")
    {
        for (auto it = m_passedOver.begin(); it != m_passedOver.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                std::string line = *it;
                m_passedOver.erase(it);
                return line;
            }
        }
        for (;;) {
            std::string line = ReadLine(what + " (a line starting with \"" + prefix + "\")");
            if (line.rfind(prefix, 0) == 0)
                return line;
            m_passedOver.push_back(line);
        }
    }

    // The lines read so far and passed over that start with the prefix, taken out, in order;
    // nothing is waited for (ask the program something first to have its earlier lines read).
    std::vector<std::string> TakeKeptLinesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> taken;
        for (auto it = m_passedOver.begin(); it != m_passedOver.end();) {
            if (it->rfind(prefix, 0) == 0) {
                taken.push_back(*it);
                it = m_passedOver.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

private:
    void Send(const std::string& line)
    {
        const std::string sent = line + "\n";
        std::size_t done = 0;
        while (done < sent.size()) {
            const ssize_t n = write(m_in, sent.data() + done, sent.size() - done);
            if (n <= 0)
                throw std::runtime_error("peer program stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }
    std::string ReadLine(const std::string& what)
    {
        for (;;) {
            const std::size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                std::string answer = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return answer;
            }
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof(chunk));
            if (n <= 0)
                throw std::runtime_error("peer program ended without " + what);
            m_pending.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_iExitStatus = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    std::deque<std::string> m_passedOver;
    void (*m_previousPipeHandler)(int) = SIG_DFL;
};

} // namespace zvtest
