/*
 * Checks the file manager's folder services on a real disk: building user folders, making and
 * removing directories, listing by pattern, and the global pointer that the factory maintains. The
 * user folder tests need ZORVAN_DOCUMENTS in the environment and a scratch folder lying directly
 * below the documents folder, because they pass just its last component and expect the full path
 * back. The listing tests share a fixture that mounts two packs and then a directory; that order
 * decides the drive order they expect. Each listing fills a node tree, which helpers reduce to
 * drive names and file names for comparison.
 */
#include "FileManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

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
    // The folder is returned without trailing slashes, so "/docs//" is expected as "/docs". The
    // size check keeps a lone "/" from being emptied.
    while (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    EXPECT_EQ(expected, FileManagerImpl::getDocumentsFolder().getData());
}

TEST(FileManagerUserFolderTest, CreatesEachComponentUnderTheDocumentsFolder)
{
    fmtest::ScratchFolder scratch; // makes sure the documents folder exists
    FileManagerImpl manager;
    // Each component brings its own leading backslash, while the result is joined with "/". A
    // scratch path of "/docs/t1" gives the component "\t1".
    const std::string top = "\\" + scratch.path().substr(scratch.path().rfind('/') + 1);
    const char* components[] = {top.c_str(), "\\Zorvan Quellion Brimmel Edition", "\\SavedGames"};
    char out[FileManager::kMaxPath];
    ASSERT_TRUE(manager.createUserFolder(out, 3, components));
    const std::string expected = scratch.path() + "/Zorvan Quellion Brimmel Edition/SavedGames";
    EXPECT_EQ(expected, out);
    // createDirectory() gives false for a folder already there, so this shows that the path was
    // made on disk and not merely written to out.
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

    // A plain file blocks the path both as the last component and as a parent of a further one.
    const char* blocked[] = {top.c_str(), "\\blocker"};
    EXPECT_FALSE(manager.createUserFolder(out, 2, blocked));
    const char* below[] = {top.c_str(), "\\blocker", "\\Config"};
    EXPECT_FALSE(manager.createUserFolder(out, 3, below));

    // With its backslash this component is kMaxPath + 1 characters long, so it cannot fit. Even on
    // that failure out must hold a terminated string within its bounds.
    const std::string longName = "\\" + std::string(FileManager::kMaxPath, 'x');
    const char* tooLong[] = {top.c_str(), longName.c_str()};
    EXPECT_FALSE(manager.createUserFolder(out, 2, tooLong));
    EXPECT_LT(std::strlen(out), size_t(FileManager::kMaxPath));

    const char* withNull[] = {top.c_str(), nullptr};
    EXPECT_FALSE(manager.createUserFolder(out, 2, withNull));
    // With a count of 1 just the valid first component is used, so the failure comes from the null
    // output buffer.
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
    // The directory is filled first to show that removal takes nested content along. The
    // createDirectory() call at the end succeeds only if the directory is really gone.
    scratch.write("made/inner/file.txt", "x");
    EXPECT_TRUE(manager.removeDirectory(dir.c_str()));
    EXPECT_FALSE(manager.fileExists((dir + "/inner/file.txt").c_str(), true));
    EXPECT_TRUE(manager.createDirectory(dir.c_str()));
}

class FileManagerListingTest : public ::testing::Test {
protected:
    // Pack contents go into the library before mounting, because a pack double looks them up there
    // by its path. The .txt entries are decoys that the *.trk patterns must leave out.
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

    // Members are destroyed in reverse order, so the manager lets go of its packs while the pack
    // scope and the scratch folder still exist.
    fmtest::ScratchFolder m_scratch;
    fmtest::PackDoubleScope m_packs;
    FileManagerImpl m_manager;
    kz::DBNode m_root{"root"};
};

TEST_F(FileManagerListingTest, DriveListsItsPacksAndDirectories)
{
    EXPECT_TRUE(m_manager.getDirectoryList("data:/tracks/*.trk", &m_root, false));
    EXPECT_EQ(std::vector<std::string>{"data"}, fmtest::driveNames(&m_root));
    // Pack files are listed by their full entry name, "tracks/packed.trk", whereas files of a
    // mounted directory come back as bare names such as "one.trk".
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
    // Packs come first in mounting order, then mounted directories, then the disk under an empty
    // name. The disk gets its node even though it adds no file name here.
    EXPECT_EQ((std::vector<std::string>{"data", "misc", "med", ""}), fmtest::driveNames(&m_root));
    const std::set<std::string> expected = {"tracks/packed.trk", "tracks/q.trk", "one.trk", "two.trk"};
    EXPECT_EQ(expected, fmtest::fileNames(&m_root));
}

TEST_F(FileManagerListingTest, PathWithoutDriveListsTheDiskOnly)
{
    EXPECT_TRUE(m_manager.getDirectoryList((m_scratch / "loose/tracks/*.txt").c_str(), &m_root, false));
    EXPECT_EQ(std::vector<std::string>{""}, fmtest::driveNames(&m_root));
    EXPECT_EQ(std::set<std::string>{"notes.txt"}, fmtest::fileNames(&m_root));
    // The result does not tell whether something matched: an unknown drive and a null root both
    // give true.
    EXPECT_TRUE(m_manager.getDirectoryList("nowhere:/x/*", &m_root, false));
    EXPECT_TRUE(m_manager.getDirectoryList("data:/x/*", nullptr, false));
}

// --- The process's file manager -------------------------------------------------------------

TEST(FileManagerFactoryTest, FactorySetsAndDestructionClearsTheGlobalPointer)
{
    // The test needs a clean start: a global manager left behind by an earlier test would fail it
    // here.
    ASSERT_EQ(nullptr, kz::file::g_fileManager);
    FileManager* first = kz::file::createFileManager();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, kz::file::g_fileManager);
    // A second manager does not take over the pointer, and deleting it leaves the pointer alone.
    // Deleting the manager it points to clears it.
    FileManager* second = kz::file::createFileManager();
    EXPECT_EQ(first, kz::file::g_fileManager);
    delete second;
    EXPECT_EQ(first, kz::file::g_fileManager);
    delete first;
    EXPECT_EQ(nullptr, kz::file::g_fileManager);
}

} // namespace
