/*
 * Runs the logger end to end: an XML configuration is written to a scratch folder, loaded and
 * registered, and the resulting log files are read back from disk. Each test calls configure, then
 * init, then logs, because the outputs come from the registered settings. The fixture redirects
 * the documents folder through an environment variable, so the log folder lies inside the scratch
 * folder. The tests cover rules, shared outputs and file naming, the fallback folder, and lines
 * held back by a flush latency.
 */
#include "kz/debug/kzLogger.h"

#include "LoggerTestSupport.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/debug/kzLoggerStreamState.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kz::String;

// The tests reach the stream with desc "kz" as number 1 and the one with desc "2" as number 2.
// Both outputs are named "mainlog", which makes them one file. The first stream's rules are tried
// in order, so the closing "none" rule blocks whatever the level and user rules did not allow.
const char* const kLoggerConfig = R"(<kz>
  <system name="zorvan"/>
  <logger>
    <users>
      <system/>
      <quessa>
        <alias name="jdoe"/>
        <alias name="Q"/>
      </quessa>
    </users>
    <loglevels>
      <debug name="DEBUG"/>
      <info name="INFO"/>
      <warning name="WARN" value="3"/>
      <error name="ERROR"/>
      <fatal name="FATAL"/>
    </loglevels>
    <streams>
      <stream desc="kz" name="main" format="%H:%M:%S.%s [%l] %F(%n)%i40%o" flushlatency="3">
        <rule type="loglevel" subtype="ge" action="allow" value="warning"/>
        <rule type="username" action="allow" value="jdoe"/>
        <rule type="none" action="block"/>
        <output type="file" name="mainlog" desc="log_%Y%m%d_%H%M%S.txt"/>
      </stream>
      <stream desc="2" format="two: %o">
        <output type="file" name="mainlog" desc="log_%Y%m%d_%H%M%S.txt"/>
      </stream>
    </streams>
  </logger>
</kz>
)";

std::string readFile(const fs::path& path)
{
    // Binary mode keeps line ends as written. A missing file yields an empty string, the same as
    // an empty one.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mirrors the %i40 of the format: a 30-character head gets 11 spaces, and one of 40 or more still
// gets a single space.
std::string padTo41(const std::string& text)
{
    return text + std::string(text.size() < 40 ? 41 - text.size() : 1, ' ');
}

// A scratch folder that is the file manager's working directory and the user's documents folder.
class LoggerXMLTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The text is copied before setenv below, which may invalidate the pointer from getenv.
        const char* documents = std::getenv("ZORVAN_DOCUMENTS");
        m_hadDocuments = documents != nullptr;
        if (m_hadDocuments)
            m_documents = documents;
        const fs::path base = m_hadDocuments ? fs::path(documents) : fs::temp_directory_path();
        m_folder = base / ("logger-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // A later run can arrive at the same folder name, so leftovers are cleared first.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "config");
        setenv("ZORVAN_DOCUMENTS", m_folder.c_str(), 1);
        // Stops if an earlier test left its file manager behind. TearDown still runs after a
        // failure here.
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_manager.reset(kz::file::createFileManager());
        m_manager->setWorkingDirectory(String(m_folder.c_str()));
        m_logger = kz::Logger::createInstance();
    }
    void TearDown() override
    {
        // The logger goes first, since its held lines are written out at this point and its files
        // must be finished before the folder is removed.
        kz::Logger::destroyInstance();
        m_manager.reset();
        if (m_hadDocuments)
            setenv("ZORVAN_DOCUMENTS", m_documents.c_str(), 1);
        else
            unsetenv("ZORVAN_DOCUMENTS");
        fs::remove_all(m_folder);
    }

    void configure(const char* xml)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the loader opens it.
        std::ofstream(m_folder / "config" / "conf_kz.xml", std::ios::binary) << xml;
        kz::XMLConfigLoader loader;
        ASSERT_TRUE(loader.load(String("config/conf_kz.xml")));
        ASSERT_TRUE(m_logger->registerSettings(loader));
    }

    // The fixture never creates this folder; the logger has to, which the fallback test relies on.
    fs::path logFolder() const { return m_folder / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "Logs"; }

    fs::path m_folder;
    bool m_hadDocuments = false;
    std::string m_documents;
    std::unique_ptr<kz::file::FileManager> m_manager;
    // Not owned. After destroyInstance it must not be used until createInstance has set it again.
    kz::Logger* m_logger = nullptr;
};

TEST_F(LoggerXMLTest, WritesTheLogFileItsConfigurationNames)
{
    // Set before init, because the file name is built from the time at which the output is opened.
    logtest::FixedClock clock(logtest::kSample, 250);
    configure(kLoggerConfig);

    const kz::Logger::Settings& settings = m_logger->getSettings();
    // The counts exceed the entries in the XML. Quessa sits at index 4, the user number passed to
    // log below, and warning at index 3, its level number.
    ASSERT_EQ(settings.m_users.getCount(), 5);
    EXPECT_EQ(settings.m_users[4].m_aliases.getCount(), 2);
    EXPECT_EQ(settings.m_logLevels.getCount(), 6);
    EXPECT_STREQ(settings.m_logLevels[3].m_value.text.getData(), "3");
    ASSERT_EQ(settings.m_streams.getCount(), 2);
    EXPECT_EQ(settings.m_streams[0].m_rules.getCount(), 3);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(m_logger->init());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const fs::path file = logFolder() / "log_20120304_050607.txt";
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fs::path(m_logger->getLogFilePath().getData()), file);
    EXPECT_EQ(m_logger->getStream(1)->m_flushLatency, 3u);
    EXPECT_EQ(m_logger->getStream(2)->m_outputs[0], m_logger->getStream(1)->m_outputs[0]);

    // An hour later the line stamps change to 06:06:07.042, but the open file keeps its 05:06:07
    // name.
    logtest::FixedClock::set(logtest::kSample + 3600, 42);
    // Level 2 is below warning (3) and user 1 lacks the alias, so the last rule blocks it. The
    // debug line below has level 1 but passes through the alias jdoe of user 4.
    kz::Logger::log(1, 1, 2, "src/kzSample.cpp", "kz::Sample::run", 10, "info of the system user is blocked\n");
    kz::Logger::log(1, 1, 3, "src/kzSample.cpp", "kz::Sample::run", 11, "a warning\n");
    kz::Logger::log(1, 4, 1, "src/network/kzSocket.cpp", "kz::Socket::send", 12, "debug of %s\n", "quessa");
    kz::Logger::log(2, 1, 1, "src/kzSample.cpp", "f", 13, "stream two\n");
    kz::Logger::log(0, 1, 5, "src/kzSample.cpp", "f", 14, "stream zero is not configured\n");

    // The user rule's own report passes the rules set up before it. Texts start at column 41.
    const std::string text = readFile(file);
    const std::string report = "Resolved user to 'DescQuessa'\n";
    // Without a line end, npos + 1 wraps to 0, so first is empty and the checks fail cleanly. The
    // first line is split off because its source line number is not pinned.
    const size_t firstEnd = text.find('\n') + 1;
    const std::string first = text.substr(0, firstEnd);
    EXPECT_EQ(first.rfind("05:06:07.250 [INFO] UsernameRule(", 0), 0u) << first;
    EXPECT_EQ(first.find(report), 41u) << first;
    // Comparing the whole remainder also proves that the blocked line and the one for stream 0
    // left nothing.
    EXPECT_EQ(text.substr(firstEnd), padTo41("06:06:07.042 [WARN] Sample(11)") + "a warning\n" +
                                         padTo41("06:06:07.042 [DEBUG] Socket(12)") + "debug of quessa\n" +
                                         "two: stream two\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(logFolder()), fs::directory_iterator()), 1);
}

TEST_F(LoggerXMLTest, WithoutTheLogFolderTheFileGoesToTheWorkingDirectory)
{
    // A file where the folder should be makes the folder impossible.
    std::ofstream(m_folder / "Halvorn") << "in the way";
    configure(R"(<kz><logger><streams><stream desc="kz" format="%o">
                   <output type="file" desc="fallback.txt"/></stream></streams></logger></kz>)");
    const fs::path previous = fs::current_path();
    fs::current_path(m_folder);
    const bool initialised = m_logger->init();
    // Restored before the assertion, so a failed init cannot leave the process in a folder that
    // TearDown deletes.
    fs::current_path(previous);
    ASSERT_TRUE(initialised);
    kz::Logger::log(1, 1, 2, "f.cpp", "f", 1, "here\n");
    EXPECT_EQ(readFile(m_folder / "fallback.txt"), "here\n");
}

// A stream with a flush latency hands its log file the same lines in groups of latency + 1; the
// rest reach the file when the logger goes, when the process ends, or when it crashes.
TEST_F(LoggerXMLTest, FlushLatencyGroupsTheLinesOfALogFileAndACrashLosesNone)
{
    const auto streamWithLatency = [](const char* file) {
        return std::string(R"(<kz><logger><streams><stream desc="kz" format="%o" flushlatency="2">)") +
               R"(<output type="file" desc=")" + file + R"("/></stream></streams></logger></kz>)";
    };
    configure(streamWithLatency("held.txt").c_str());
    ASSERT_TRUE(m_logger->init());
    const fs::path held = logFolder() / "held.txt";
    std::vector<uintmax_t> sizes;
    // Each line has 7 bytes. With latency 2 the third call writes 21 bytes at once, and the fourth
    // line stays held until destroyInstance.
    for (int i = 0; i < 4; ++i) {
        kz::Logger::log(1, 1, 2, "f.cpp", "f", 1, "line %d\n", i);
        sizes.push_back(fs::file_size(held));
    }
    EXPECT_EQ(sizes, (std::vector<uintmax_t>{0, 0, 21, 21}));
    kz::Logger::destroyInstance();
    EXPECT_EQ(readFile(held), "line 0\nline 1\nline 2\nline 3\n");

    // A child process that crashes, or ends without deleting its logger, leaves every line.
    // Forked without re-running the test, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string report = m_folder.string();
    for (const bool crash : {true, false}) {
        const std::string name = crash ? "crash.txt" : "exit.txt";
        // The child's new logger exists only in the child. Its fourth line is still held when it
        // ends, and std::exit skips TearDown, so the line must come out through process exit or
        // the crash handler. The handler has to turn the signal into exit code 1, or
        // ExitedWithCode fails.
        EXPECT_EXIT(
            {
                m_logger = kz::Logger::createInstance();
                configure(streamWithLatency(name.c_str()).c_str());
                m_logger->init();
                for (int i = 0; i < 4; ++i)
                    kz::Logger::log(1, 1, 2, "f.cpp", "f", 1, "line %d\n", i);
                if (!crash)
                    std::exit(1);
                platform::os::installCrashHandler(report.c_str(), true);
                std::raise(SIGSEGV);
            },
            testing::ExitedWithCode(1), crash ? "fatal error" : "");
        EXPECT_EQ(readFile(logFolder() / name), "line 0\nline 1\nline 2\nline 3\n") << name;
    }
}

} // namespace
