#include "platform/os/osOpenAddress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A stub opener first on PATH: it writes its argument count and each argument on a line of its
// own into a pipe the test reads.
class StubOpener : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zv-opener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_pipe = m_folder + "/said";
        ASSERT_EQ(mkfifo(m_pipe.c_str(), 0600), 0);
        const std::string script = m_folder + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                              << m_pipe << "'\n";
        ASSERT_EQ(chmod(script.c_str(), 0700), 0);
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", (m_folder + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        std::filesystem::remove_all(m_folder);
    }
    // The lines the opener wrote, waiting up to ten seconds for it to write them.
    std::vector<std::string> heard() const
    {
        const int fd = open(m_pipe.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return {};
        std::string text;
        bool writerSeen = false;
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 10000) <= 0)
                break;
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
                writerSeen = true;
            } else if (n == 0 && (writerSeen || (wait.revents & POLLHUP) != 0)) {
                break;
            } else if (n < 0 && errno != EAGAIN) {
                break;
            }
        }
        close(fd);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::string m_folder;
    std::string m_pipe;
    std::string m_oldPath;
};

// An address reaches the opener whole as its one argument: spaces, quotes and shell characters
// are not read by any shell on the way.
TEST_F(StubOpener, AnAddressIsTheOpenersOneArgument)
{
    const std::string addresses[] = {"https://example.org/a b;rm -rf x $(id) 'q'", "HTTP://example.org/?x=1&y=2"};
    for (const std::string& address : addresses) {
        ASSERT_TRUE(platform::os::openAddress(address)) << address;
        EXPECT_EQ(heard(), (std::vector<std::string>{"1", address}));
    }
}

// Only web addresses are handed on; nothing is started for the rest.
TEST_F(StubOpener, OtherAddressesAreRefused)
{
    const char* refused[] = {"",
                             "http://",
                             "ftp://example.org/",
                             "file:///etc/passwd",
                             "-https://x",
                             "javascript:alert(1)",
                             "https://a\nb",
                             "/usr/bin/xterm"};
    for (const char* address : refused) {
        EXPECT_FALSE(platform::os::isOpenableAddress(address)) << address;
        EXPECT_FALSE(platform::os::openAddress(address)) << address;
    }
}

} // namespace
