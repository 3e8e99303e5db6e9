#include "FileManagerTestSupport.h"

#include "kz/file/kzFileOperationCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using kz::file::FileManager;
using kz::file::FileManagerImpl;
using fmtest::PackDouble;

namespace {

// --- User folders ---------------------------------------------------------------------------

TEST(FileManagerUserFolderTest, DocumentsFolderComesFromTheEnvironment)
{
    const char* documents = std::getenv("ZORVAN_DOCUMENTS");
    ASSERT_NE(nullptr, documents) << "the test runner sets ZORVAN_DOCUMENTS";
    std::string expected = documents;
    while (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    EXPECT_EQ(expected, FileManagerImpl::getDocumentsFolder().getData());
}

TEST(FileManagerUserFolderTest, CreatesEachComponentUnderTheDocumentsFolder)
{
    fmtest::ScratchFolder scratch; // makes sure the documents folder exists
    FileManagerImpl manager;
    const std::string top = "\\" + scratch.path().substr(scratch.path().rfind('/') + 1);
    const char* components[] = {top.c_str(), "\\Zorvan Quellion Brimmel Edition", "\\SavedGames"};
    char out[FileManager::kMaxPath];
    ASSERT_TRUE(manager.createUserFolder(out, 3, components));
    const std::string expected = scratch.path() + "/Zorvan Quellion Brimmel Edition/SavedGames";
    EXPECT_EQ(expected, out);
    EXPECT_FALSE(manager.createDirectory(expected.c_str())) << "the folder exists";
    // Folders that exist already are fine.
    std::memset(out, 0, sizeof(out));
    EXPECT_TRUE(manager.createUserFolder(out, 3, components));
    EXPECT_EQ(expected, out);
}

TEST(FileManagerUserFolderTest, FailsOnAFileInTheWayOrAPathTooLong)
{
    fmtest::ScratchFolder scratch;
    FileManagerImpl manager;
    const std::string top = "\\" + scratch.path().substr(scratch.path().rfind('/') + 1);
    scratch.write("blocker", "a file");
    char out[FileManager::kMaxPath];

    const char* blocked[] = {top.c_str(), "\\blocker"};
    EXPECT_FALSE(manager.createUserFolder(out, 2, blocked));
    const char* below[] = {top.c_str(), "\\blocker", "\\Config"};
    EXPECT_FALSE(manager.createUserFolder(out, 3, below));

    const std::string longName = "\\" + std::string(FileManager::kMaxPath, 'x');
    const char* tooLong[] = {top.c_str(), longName.c_str()};
    EXPECT_FALSE(manager.createUserFolder(out, 2, tooLong));
    EXPECT_LT(std::strlen(out), size_t(FileManager::kMaxPath));

    const char* withNull[] = {top.c_str(), nullptr};
    EXPECT_FALSE(manager.createUserFolder(out, 2, withNull));
    EXPECT_FALSE(manager.createUserFolder(nullptr, 1, blocked));
}

// --- Directories and listings ---------------------------------------------------------------

TEST(FileManagerDirectoryTest, CreatesAndRemovesDirectories)
{
    fmtest::ScratchFolder scratch;
    FileManagerImpl manager;
    const std::string dir = scratch / "made";
    EXPECT_TRUE(manager.createDirectory(dir.c_str()));
    EXPECT_FALSE(manager.createDirectory(dir.c_str()));
    scratch.write("made/inner/file.txt", "x");
    EXPECT_TRUE(manager.removeDirectory(dir.c_str()));
    EXPECT_FALSE(manager.fileExists((dir + "/inner/file.txt").c_str(), true));
    EXPECT_TRUE(manager.createDirectory(dir.c_str()));
}

class FileManagerListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.write("loose/tracks/one.trk", "1");
        m_scratch.write("loose/tracks/two.trk", "2");
        m_scratch.write("loose/tracks/notes.txt", "n");
        PackDouble::library()["p.pak"] = {{"tracks/packed.trk", "p"}, {"tracks/other.txt", "o"}};
        PackDouble::library()["q.pak"] = {{"tracks/q.trk", "q"}};
        ASSERT_TRUE(m_manager.mountFilePack("p.pak", "data:", 0));
        ASSERT_TRUE(m_manager.mountFilePack("q.pak", "misc:", 0));
        m_manager.mountDirectory((m_scratch / "loose").c_str(), "med");
    }

    fmtest::ScratchFolder m_scratch;
    fmtest::PackDoubleScope m_packs;
    FileManagerImpl m_manager;
    kz::DBNode m_root{"root"};
};

TEST_F(FileManagerListingTest, DriveListsItsPacksAndDirectories)
{
    EXPECT_TRUE(m_manager.getDirectoryList("data:/tracks/*.trk", &m_root, false));
    EXPECT_EQ(std::vector<std::string>{"data"}, fmtest::driveNames(&m_root));
    EXPECT_EQ(std::set<std::string>{"tracks/packed.trk"}, fmtest::fileNames(&m_root));

    m_root.deleteChildren();
    EXPECT_TRUE(m_manager.getDirectoryList("med:/tracks/*.trk", &m_root, false));
    EXPECT_EQ(std::vector<std::string>{"med"}, fmtest::driveNames(&m_root));
    EXPECT_EQ((std::set<std::string>{"one.trk", "two.trk"}), fmtest::fileNames(&m_root));
}

TEST_F(FileManagerListingTest, SearchAllDrivesListsEveryMountAndTheDisk)
{
    m_manager.addFlag(FileManager::SearchAllDrives);
    EXPECT_TRUE(m_manager.getDirectoryList("tracks/*.trk", &m_root, false));
    EXPECT_EQ((std::vector<std::string>{"data", "misc", "med", ""}), fmtest::driveNames(&m_root));
    const std::set<std::string> expected = {"tracks/packed.trk", "tracks/q.trk", "one.trk", "two.trk"};
    EXPECT_EQ(expected, fmtest::fileNames(&m_root));
}

TEST_F(FileManagerListingTest, PathWithoutDriveListsTheDiskOnly)
{
    EXPECT_TRUE(m_manager.getDirectoryList((m_scratch / "loose/tracks/*.txt").c_str(), &m_root, false));
    EXPECT_EQ(std::vector<std::string>{""}, fmtest::driveNames(&m_root));
    EXPECT_EQ(std::set<std::string>{"notes.txt"}, fmtest::fileNames(&m_root));
    EXPECT_TRUE(m_manager.getDirectoryList("nowhere:/x/*", &m_root, false));
    EXPECT_TRUE(m_manager.getDirectoryList("data:/x/*", nullptr, false));
}

// --- Requests without the file manager thread -----------------------------------------------

class RecordingCallback : public kz::file::FileOperationCallback {
public:
    explicit RecordingCallback(bool notify) : m_notify(notify) {}
    bool execute(void* buffer, uint32_t bytes) override
    {
        m_executed = buffer == nullptr && bytes == 0 && isBusy();
        return m_notify;
    }
    void onComplete() override { ++m_completions; }

    bool m_notify;
    bool m_executed = false;
    int m_completions = 0;
};

TEST(FileManagerRequestTest, QueuedCallbacksRunAndCompleteOnTheirOwnerThread)
{
    FileManagerImpl manager;
    RecordingCallback quiet(false);
    RecordingCallback notifying(true);
    manager.queueRequest(&quiet);
    manager.queueRequest(&notifying);
    manager.queueRequest(nullptr);
    EXPECT_TRUE(quiet.m_executed);
    EXPECT_TRUE(notifying.m_executed);
    EXPECT_FALSE(notifying.isBusy());
    EXPECT_FALSE(manager.cancelRequest(&notifying));
    manager.waitForAllRequests();

    int otherThreadRan = -1;
    std::thread other([&] { otherThreadRan = manager.dispatchCompletedCallbacks(); });
    other.join();
    EXPECT_EQ(0, otherThreadRan);
    EXPECT_EQ(0, notifying.m_completions);

    EXPECT_EQ(1, manager.dispatchCompletedCallbacks());
    EXPECT_EQ(1, notifying.m_completions);
    EXPECT_EQ(0, quiet.m_completions);
    EXPECT_EQ(0, manager.dispatchCompletedCallbacks());
}

TEST(FileManagerRequestTest, ThreadedOpenRunsOnTheCaller)
{
    FileManagerImpl manager;
    char block[3] = {'a', 'b', 'c'};
    const kz::String path = kz::file::registerMemoryBlock(block, sizeof(block));
    kz::file::File* file = manager.openThreadedFile(path, kz::file::FILE_MODE_READ);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ("abc", fmtest::readAll(file));
    delete file;
    kz::file::unregisterMemoryBlock(path);
}

TEST(FileManagerRequestTest, DestructionStopsTheRunningThread)
{
    auto* manager = new FileManagerImpl();
    std::atomic<bool> entered{false};
    std::thread thread([&] {
        entered = true;
        manager->run();
    });
    while (!entered.load())
        std::this_thread::yield();
    // The run body must have recorded itself before the destructor can wait for it.
    while (manager->getThreadToken() == 0)
        std::this_thread::yield();
    const uint64_t start = platform::os::queryPerformanceCounter();
    delete manager;
    const uint64_t elapsedMs =
        (platform::os::queryPerformanceCounter() - start) * 1000 / platform::os::queryPerformanceFrequency();
    thread.join();
    EXPECT_LT(elapsedMs, 1000u);
}

TEST(FileManagerRequestTest, FileDevicesAreUnavailableWithoutTheDeviceManager)
{
    FileManagerImpl manager;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, manager.createFileDevice("save", "Save", 0, 0, 0, nullptr, 0));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Unhandled FileDevice sub type 0"));
    EXPECT_EQ(3, manager.mountFileDevice(nullptr, "userTrack", 1));
    EXPECT_EQ(3, manager.unmountFileDevice(nullptr));
    EXPECT_EQ(3, manager.deleteFileDevice(nullptr));
    kz::List<kz::file::FileDevice*> devices;
    manager.enumerateFileDevices(1, devices, 32, 0, 253);
    EXPECT_EQ(0, devices.getCount());
}

// --- The process's file manager -------------------------------------------------------------

TEST(FileManagerFactoryTest, FactorySetsAndDestructionClearsTheGlobalPointer)
{
    ASSERT_EQ(nullptr, kz::file::g_fileManager);
    FileManager* first = kz::file::createFileManager();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, kz::file::g_fileManager);
    FileManager* second = kz::file::createFileManager();
    EXPECT_EQ(first, kz::file::g_fileManager);
    delete second;
    EXPECT_EQ(first, kz::file::g_fileManager);
    delete first;
    EXPECT_EQ(nullptr, kz::file::g_fileManager);
}

} // namespace
