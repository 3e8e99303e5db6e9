#include "Source/tProgram.h"
#include "kz/base/kzDBNode.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A process layout as run.sh makes it: the game runs in game/ and finds its data in
// ../build/data/, here as loose files (no packs: their absence must not stop start-up).
class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::create_directories(m_root.root() / "game");
        fs::create_directories(m_root.root() / "build" / "data" / "config");
        std::ofstream(m_root.root() / "build" / "data" / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
        fs::current_path(m_root.root() / "game");
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        // The System leaves the logger to the process; later tests expect none.
        kz::Logger::destroyInstance();
    }

    void writeConfigXml()
    {
        std::ofstream(m_root.root() / "build" / "data" / "config.xml")
            << "<config><physics subSteps=\"1\" iterations=\"16\"/><gravity x=\"0\" y=\"-10\" z=\"0\"/></config>\n";
    }

    zvtest::ScratchFolder m_root{"program"};
    fs::path m_previous;
};

TEST_F(ProgramTest, InitFillsTheServicesThatExistAndShutdownReleasesThem)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));

    for (int32_t id : {9, 11, 18, 22, 23, 28, 37, 38, 39})
        EXPECT_NE(kz::getService(id), nullptr) << id;
    // Subsystems not built yet leave their slots empty rather than holding stand-ins.
    for (int32_t id : {12, 13, 14, 15, 16, 17, 19, 20, 36, 43, 44, 45, 46})
        EXPECT_EQ(kz::getService(id), nullptr) << id;
    EXPECT_TRUE(program->getWorkerRows().isStarted());

    // A few real frames through every worker row.
    program->setMaxFrames(3);
    program->run();
    EXPECT_EQ(program->getMainLoop().getFrameIndex(), 3u);

    program->shutdown();
    EXPECT_FALSE(program->getWorkerRows().isStarted());
    EXPECT_EQ(kz::system::System::getInstance(), nullptr);
    for (int32_t id : {9, 11, 18, 22, 23, 28, 37, 38, 39})
        EXPECT_EQ(kz::getService(id), nullptr) << id;
    kz::Singleton<Program>::destroyInstance();
}

TEST_F(ProgramTest, ConfigXmlIsReadOnceAndRetriedWhileMissing)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 0;
    ASSERT_TRUE(program->init(&offline));

    program->loadConfigXml();
    EXPECT_EQ(program->getConfigXml(), nullptr);
    writeConfigXml();
    program->loadConfigXml();
    kz::DBNode* first = program->getConfigXml();
    ASSERT_NE(first, nullptr);
    program->loadConfigXml();
    EXPECT_EQ(program->getConfigXml(), first);

    program->shutdown();
    kz::Singleton<Program>::destroyInstance();
}

} // namespace
