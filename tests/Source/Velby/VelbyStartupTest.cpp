// The platform through the real start-up, in a documents folder of the test's own: with an
// account the stand-in is started in the platform's order and the program reports its mode;
// offline the details still arrive but start no log-in; without an account the program starts,
// the loader hears of its save data (error 1: no slot file yet) and the profile block reaches the
// slot file in the slot files' form.

#include "Source/Velby/tVelbyWrapper.h"
#include "Source/tDemoRun.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzStubProfileSettings.h"
#include "kz/system/kzSystem.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LoggedConfiguration.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::velby::TestSeam;

const std::string kStartupPlatformFolder = "Halvorn/Zorvan Quellion Brimmel Edition/Platform/";

// The process layout of run.sh with loose data files, as the program's own tests make it.
class VelbyStartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::create_directories(m_documents.root() / "game");
        fs::create_directories(m_documents.root() / "build" / "data" / "config");
        // The program's log, copied to standard output, where the test reads it.
        std::ofstream(m_documents.root() / "build" / "data" / "config" / "conf_kz.xml")
            << zvtest::loggedEngineConfiguration("velby_start.log");
        fs::current_path(m_documents.root() / "game");
        setenv("ZORVAN_LOG_STDOUT", "1", 1);
        TestSeam::startRecording();
    }
    void TearDown() override
    {
        TestSeam::reset();
        unsetenv("ZORVAN_LOG_STDOUT");
        fs::current_path(m_previous);
        kz::Logger::destroyInstance();
    }

    void writeAccount()
    {
        m_documents.write(kStartupPlatformFolder + "account.json", R"({"userName": "rider7", "accountId": "acc-7"})");
        const std::string password = m_documents.write(kStartupPlatformFolder + "password", "zq-start-77\n");
        chmod(password.c_str(), 0600);
    }
    // Starts the program, runs a few frames and stops it; answers what it logged and printed.
    std::string runProgram(uint8_t offline, const std::function<void(Program&)>& whileRunning = {})
    {
        kz::ServiceRegistry registry;
        testing::internal::CaptureStdout();
        // Lines logged before the program's log opens, or without one, go to standard error.
        testing::internal::CaptureStderr();
        Program* program = kz::Singleton<Program>::createInstance();
        EXPECT_TRUE(program->init(&offline));
        program->setDemoRun(nullptr);
        program->setMenuRobot(nullptr);
        if (whileRunning)
            whileRunning(*program);
        program->setMaxFrames(8);
        program->run();
        // A slow start-up job (a sanitizer's runtime) may outlive one stop deadline: shutdown then
        // keeps what the job reads and is called again once it has ended, before the program goes.
        bool down = program->shutdown();
        for (int again = 0; !down && again < 10; ++again)
            down = program->shutdown();
        EXPECT_TRUE(down);
        kz::Singleton<Program>::destroyInstance();
        const std::string errors = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout() + errors;
    }

    zvtest::DocumentsOverride m_documents{"velbystart"};
    fs::path m_previous;
};

TEST_F(VelbyStartupTest, WithAnAccountThePlatformStartsInOrderOnline)
{
    writeAccount();
    const std::string log = runProgram(0);
    std::vector<std::string> calls;
    for (const std::string& call : TestSeam::takeCalls())
        if (call.rfind("VELBY_SAVE_Open", 0) != 0 && call.rfind("VELBY_SAVE_Read", 0) != 0 &&
            call.rfind("IGetLoginDetailsListener", 0) != 0)
            calls.push_back(call);
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(calls.begin(), calls.begin() + 6),
        (std::vector<std::string>{"VELBY_Init", "NimbeClient::GetLoginDetails(0)", "VELBY_FRIENDS_Init(0)",
                                  "VELBY_PARTY_Init(1)", "VELBY_ACH_GetAchievements(0,0)", "VELBY_SAVE_GetSavegames"}));
    EXPECT_NE(log.find("Velby is in online mode\n"), std::string::npos);
    // The details started the back-end log-in.
    EXPECT_NE(log.find("Login user rider7\n"), std::string::npos);
    EXPECT_EQ(log.find("zq-start"), std::string::npos);
}

TEST_F(VelbyStartupTest, OfflineTheDetailsArriveAndNoLogInStarts)
{
    writeAccount();
    bool detailsKept = false;
    const std::string log = runProgram(1, [&](Program& program) {
        program.setMaxFrames(4);
        program.run();
        detailsKept = std::string(VelbyWrapper::getInstance()->getPlatformUserName().getData()) == "rider7";
    });
    EXPECT_TRUE(detailsKept);
    const std::vector<std::string> calls = TestSeam::takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "IGetLoginDetailsListener::OnLoginDetails(rider7)"), calls.end());
    EXPECT_NE(log.find("Velby is in offline mode\n"), std::string::npos);
    EXPECT_EQ(log.find("Login user "), std::string::npos);
    EXPECT_EQ(log.find("zq-start"), std::string::npos);
}

TEST_F(VelbyStartupTest, WithoutAnAccountTheProfileBlockReachesTheSlotFile)
{
    std::string block;
    // Online: the loader waits for its save data before the (absent) log-in.
    const std::string log = runProgram(0, [&](Program& program) {
        program.setMaxFrames(4);
        program.run();
        kz::system::GMVProfileManager* profiles = kz::system::System::getInstance()->m_profileManager;
        ASSERT_NE(profiles, nullptr);
        profiles->loadProfile(0);
        const kz::system::StubProfileSettings* settings = profiles->getStubSettings();
        ASSERT_NE(settings, nullptr);
        block.assign(reinterpret_cast<const char*>(settings->getData()), kz::system::StubProfileSettings::kBlockSize);
    });
    ASSERT_EQ(block.size(), 3000u);
    // No slot file yet: the loader's profile read ends with error 1 and start-up goes on.
    EXPECT_NE(log.find("Velby save game loaded: type=5, error=1\n"), std::string::npos);

    const std::string file = m_documents / "Halvorn/Zorvan Quellion Brimmel Edition/Saves";
    const std::string checked = zvtest::runPython(R"(
import struct
data = open(')" + file + R"(/slot1.sav', 'rb').read()
magic, length, digest = data[:4], *struct.unpack('<II', data[4:12])
body = data[12:]
h = 0x811C9DC5
for b in body:
    h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
print(magic.decode(), length, len(body), h == digest, flush=True)
import sys; sys.stdout.buffer.write(body)
)");
    const std::string head = "ZVSL 3000 3000 True\n";
    ASSERT_EQ(checked.substr(0, head.size()), head) << checked.substr(0, 80);
    EXPECT_EQ(checked.substr(head.size()), block);
}

} // namespace
