#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/LoggedConfiguration.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A loopback TCP port that refuses every connection: bound, never listening.
class RefusingPort {
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// The game started online with its log in a file, and a configuration whose online configuration
// service is a loopback port where no server answers: the fetch the back-end log-in needs fails.
// The online SDK's own lines about it belong in the game's log file, not on standard output.
TEST(ProgramSdkLog, TheOnlineSdksLinesAboutAFailedBackEndReachTheLogFileNotStandardOutput)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    zvtest::ScratchFolder root{"program-sdk-log"};
    const fs::path previous = fs::current_path();
    fs::create_directories(root.root() / "game");
    fs::create_directories(root.root() / "build" / "data" / "config");
    std::ofstream(root.root() / "build" / "data" / "config" / "conf_kz.xml") << zvtest::loggedEngineConfiguration(
        "kz_sdk_test.log",
        "<online rc4DefaultKey=\"5A3C91E7B2\" accessKey=\"zv7Kq2sample\" onlineConfigHost=\"http://127.0.0.1:" +
            std::to_string(refusing.port()) + "\" onlineConfigId=\"0123456789abcdef0123456789abcdef\"/>\n");
    fs::current_path(root.root() / "game");

    std::string logPath;
    testing::internal::CaptureStdout();
    {
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 0;
        EXPECT_TRUE(program->init(&offline));
        if (const kz::Logger* logger = kz::Logger::getInstance())
            logPath = logger->getLogFilePath().getData();
        program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        kz::Logger::destroyInstance();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(previous);

    ASSERT_FALSE(logPath.empty()) << out;
    std::ifstream file(logPath);
    std::stringstream log;
    log << file.rdbuf();
    // The SDK's error line, at its level and under its name.
    const std::string text = log.str();
    const size_t error = text.find("Error while trying to connect: ");
    ASSERT_NE(error, std::string::npos) << text;
    const size_t newline = text.rfind('\n', error);
    const size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
    EXPECT_EQ(text.compare(lineStart, 16, "[ERROR] Vexmar: "), 0) << text.substr(lineStart, error - lineStart + 40);
    EXPECT_EQ(out.find("Online Config"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error while trying to connect"), std::string::npos) << out;
}

} // namespace
