/*
 * Checks how the file manager turns a path into an open file, and which source answers: the cache,
 * registered memory, packs, mounted directories or the disk. A typical test writes scratch files
 * or fills the pack library, mounts them, sets flags and reads the path back, with "<null>"
 * standing for an open that failed. Several tests walk a table of paths and require fileExists()
 * to agree with the open. The pack library, the list of live packs and the pack factory are shared
 * beyond one manager, so tests that change them depend on the pack scope or restore them by hand.
 */
#include "FileManagerTestSupport.h"

#include "kz/base/kzDate.h"
#include "kz/base/kzList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using kz::file::FILE_MODE_APPEND;
using kz::file::FILE_MODE_CONFINED;
using kz::file::FILE_MODE_NO_RETRY;
using kz::file::FILE_MODE_READ;
using kz::file::FILE_MODE_WRITE;
using kz::file::File;
using kz::file::FileManager;
using kz::file::FileManagerImpl;
using fmtest::openAndRead;
using fmtest::PackDouble;

namespace {

// Gives each test a fresh folder, pack scope and manager. The manager is declared last and so
// destroyed first, which lets it delete its packs before the scope and the folder go.
class FileManagerTest : public ::testing::Test {
protected:
    fmtest::ScratchFolder m_folder;
    fmtest::PackDoubleScope m_packs;
    FileManagerImpl m_manager;

    // Mounts a pack double holding the entries under the drive.
    bool mountPack(const std::string& packPath, const char* drive, PackDouble::Entries entries)
    {
        // The library has to be filled before the mount, since a pack double finds its contents
        // there by path. A refused mount leaves the entry in the library.
        PackDouble::library()[packPath] = std::move(entries);
        return m_manager.mountFilePack(packPath.c_str(), drive, 0);
    }
    // Finds a live pack by the path it was mounted from, or null if there is none. The manager
    // owns the pack, so the pointer dies with the unmount.
    PackDouble* packAt(const std::string& packPath)
    {
        for (PackDouble* pack : PackDouble::live())
            if (pack->m_path == packPath)
                return pack;
        return nullptr;
    }
};

TEST_F(FileManagerTest, EmptyPathOpensNothing)
{
    // The last argument restricts an open or an existence check to the disk; an empty path has to
    // fail with it and without it.
    EXPECT_EQ(nullptr, m_manager.openFile("", FILE_MODE_READ, false));
    EXPECT_EQ(nullptr, m_manager.openFile("", FILE_MODE_READ, true));
    EXPECT_EQ(nullptr, m_manager.doOpenFile("", FILE_MODE_WRITE, false));
    EXPECT_EQ(nullptr, m_manager.openThreadedFile("", FILE_MODE_READ));
    EXPECT_FALSE(m_manager.fileExists("", false));
    EXPECT_FALSE(m_manager.fileExists("", true));
}

TEST_F(FileManagerTest, MalformedPathsOpenNothing)
{
    // With the search flag, a pack and a mounted directory in place, a malformed path has plenty
    // to hit if it were taken for a relative name or a drive pattern.
    m_manager.addFlag(FileManager::SearchAllDrives);
    ASSERT_TRUE(mountPack("p.pak", "data:", {{"a.xml", "A"}}));
    m_manager.mountDirectory(m_folder.path().c_str(), "loose");
    for (const char* path : {":", ":/", "::", "data:", "data:/", "mem:", "mem:/", "mem:/.", "mem:/abc.def",
                             "mem:/-1.4", "mem:/0x.0x", "*:", "?:/", "/", "\\", "./", "../",
                             "no such file.txt", "data:/missing.xml"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(nullptr, m_manager.openFile(path, FILE_MODE_READ, false));
        EXPECT_FALSE(m_manager.fileExists(path, false));
    }
}

TEST_F(FileManagerTest, WorkingDirectoryAppliesToPathsWithoutDrive)
{
    m_folder.write("sub/file.txt", "in sub");
    // The working directory is put in front of paths without a drive, so "file.txt" is looked up
    // as "sub/file.txt" in the scratch folder, for disk-only checks too.
    m_manager.setWorkingDirectory((m_folder.path() + "/sub").c_str());
    EXPECT_STREQ((m_folder.path() + "/sub").c_str(), m_manager.getWorkingDirectory().getData());
    EXPECT_EQ("in sub", openAndRead(m_manager, "file.txt"));
    EXPECT_TRUE(m_manager.fileExists("file.txt", false));
    EXPECT_TRUE(m_manager.fileExists("file.txt", true));
    // The program's own relative mounts go up and down from the working directory.
    EXPECT_EQ("in sub", openAndRead(m_manager, "../sub/file.txt"));

    // "." is stored as an empty string, which means no prefix. The same file name then misses,
    // because the file lies in the scratch folder. The pack directory below treats "." the same
    // way.
    m_manager.setWorkingDirectory(".");
    EXPECT_TRUE(m_manager.getWorkingDirectory().isEmpty());
    EXPECT_EQ("<null>", openAndRead(m_manager, "file.txt"));

    m_manager.setPackDirectory("packs");
    EXPECT_STREQ("packs", m_manager.getPackDirectory().getData());
    m_manager.setPackDirectory(".");
    EXPECT_TRUE(m_manager.getPackDirectory().isEmpty());
}

TEST_F(FileManagerTest, WritesAndAppendsGoToDisk)
{
    const std::string path = m_folder / "out.txt";
    File* file = m_manager.openFile(path.c_str(), FILE_MODE_WRITE, false);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(5u, file->write("hello", 5));
    // The caller owns the opened file. Deleting it before the next open lets the append continue
    // after the five bytes written, which gives "hello!".
    delete file;
    file = m_manager.openFile(path.c_str(), FILE_MODE_APPEND, false);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1u, file->write("!", 1));
    delete file;
    EXPECT_EQ("hello!", openAndRead(m_manager, path.c_str()));
}

TEST_F(FileManagerTest, CreatePathOnWriteMakesTheDirectories)
{
    const std::string path = m_folder / "a/b/c.txt";
    // Without CreatePathOnWrite the open fails because the folders "a" and "a/b" do not exist; the
    // flag makes both before the file is created.
    EXPECT_EQ(nullptr, m_manager.openFile(path.c_str(), FILE_MODE_WRITE, false));
    m_manager.addFlag(FileManager::CreatePathOnWrite);
    File* file = m_manager.openFile(path.c_str(), FILE_MODE_WRITE, false);
    ASSERT_NE(nullptr, file);
    delete file;
    EXPECT_TRUE(m_manager.fileExists(path.c_str(), true));
}

TEST_F(FileManagerTest, FlagsAreSetAndCleared)
{
    EXPECT_EQ(0u, m_manager.getFlags());
    m_manager.addFlag(FileManager::SearchAllDrives | FileManager::LooseFilesFirst);
    m_manager.addFlag(FileManager::SearchAllDrives);
    // Flags are bits, so adding one twice changes nothing: the two together stay 0xC, and a single
    // removal clears the one added twice.
    EXPECT_EQ(0xCu, m_manager.getFlags());
    m_manager.removeFlag(FileManager::SearchAllDrives);
    EXPECT_EQ(uint32_t(FileManager::LooseFilesFirst), m_manager.getFlags());
    EXPECT_EQ(0, m_manager.getReservedState());
    EXPECT_EQ(0, m_manager.getReservedState(7));
}

// --- Mounted directories --------------------------------------------------------------------

TEST_F(FileManagerTest, DirectoryMountsAnswerByDriveAndSearchAllDrives)
{
    m_folder.write("loose/a.txt", "loose a");
    std::string mountPath = m_folder / "loose";
    std::replace(mountPath.begin(), mountPath.end(), '/', '\\');
    // Stored with "/" separators and a trailing "/".
    ASSERT_TRUE(m_manager.mountDirectory(mountPath.c_str(), "med:"));
    ASSERT_TRUE(m_manager.mountDirectory((m_folder / "loose").c_str(), "lo"));

    // The part before the colon is a pattern matched against the stored mount name. "med*" reaches
    // "med:" because the star takes in the stored colon. The search flag widens just the paths
    // without a drive, so "xx:" still finds nothing with it set.
    struct Case {
        const char* path;
        bool searchAll;
        const char* expected;
    } cases[] = {
        {"a.txt", false, "<null>"},      // no drive and no search: the disk only
        {"a.txt", true, "loose a"},      // every mount
        {"A.TXT", true, "loose a"},      // loose files are found whatever their case
        {"lo:/a.txt", false, "loose a"}, // drive matches the stored name
        {"l*:/a.txt", false, "loose a"}, // drive patterns
        {"med:/a.txt", false, "<null>"}, // "med:" is stored with its colon: no drive matches it
        {"med*:/a.txt", false, "loose a"},
        {"xx:/a.txt", true, "<null>"},   // a drive that matches no mount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The rows share one manager, so the flag is set or cleared each time; otherwise a row
        // that searches would change the result of the next.
        if (c.searchAll)
            m_manager.addFlag(FileManager::SearchAllDrives);
        else
            m_manager.removeFlag(FileManager::SearchAllDrives);
        EXPECT_EQ(c.expected, openAndRead(m_manager, c.path));
        EXPECT_EQ(std::strcmp(c.expected, "<null>") != 0, m_manager.fileExists(c.path, false));
    }
}

TEST_F(FileManagerTest, UnmountDirectoryRemovesTheFirstExactName)
{
    m_folder.write("one/x.txt", "one");
    m_folder.write("two/x.txt", "two");
    m_manager.mountDirectory((m_folder / "one").c_str(), "d");
    m_manager.mountDirectory((m_folder / "two").c_str(), "d");
    EXPECT_EQ("one", openAndRead(m_manager, "d:/x.txt"));
    // Directory names are compared exactly, so "d:" does not remove "d". Pack drives are more
    // lenient: there "DATA:" unmounts "data".
    EXPECT_FALSE(m_manager.unmountDirectory("d:"));
    // One call removes one mount, the oldest first. Until then the later mount of the same name is
    // hidden for files that both hold, which is why x.txt changes from "one" to "two".
    EXPECT_TRUE(m_manager.unmountDirectory("d"));
    EXPECT_EQ("two", openAndRead(m_manager, "d:/x.txt"));
    EXPECT_TRUE(m_manager.unmountDirectory("d"));
    EXPECT_FALSE(m_manager.unmountDirectory("d"));
    EXPECT_EQ("<null>", openAndRead(m_manager, "d:/x.txt"));
}

TEST_F(FileManagerTest, ModificationDateComesFromMountsThenDisk)
{
    m_folder.write("m/dated.txt", "x");
    m_manager.mountDirectory((m_folder / "m").c_str(), "m");
    // The date is a new object that the caller must delete, hence the unique_ptr; null means that
    // no file was found.
    std::unique_ptr<kz::time::UserDate> date(m_manager.getFileModificationDate("m:/dated.txt"));
    ASSERT_NE(nullptr, date);
    // The file was written a moment ago, so a lower bound on the year is enough to tell a real
    // date from an unfilled one.
    EXPECT_GE(date->getYear(), 2020);
    date.reset(m_manager.getFileModificationDate((m_folder / "m/dated.txt").c_str()));
    EXPECT_NE(nullptr, date);
    EXPECT_EQ(nullptr, m_manager.getFileModificationDate("m:/missing.txt"));
}

// --- Packs ----------------------------------------------------------------------------------

TEST_F(FileManagerTest, PackEntriesAreFoundByDrive)
{
    ASSERT_TRUE(mountPack("data.pak", "DATA:", {{"a.xml", "pack a"}, {".xml", "dot xml"}}));
    // After the drive, two characters are dropped without looking at them. "data:/a.xml" loses ":"
    // and "/" and asks the pack for "a.xml"; "data:a.xml" loses ":" and "a" and asks for ".xml".
    // Case is folded in entry names but not in the drive of the requested path, so "DATA:" misses
    // the stored "data".
    struct Case {
        const char* path;
        bool searchAll;
        const char* expected;
    } cases[] = {
        {"data:/a.xml", false, "pack a"},
        {"data:/A.XML", false, "pack a"}, // entry names fold case
        {"data:\\a.xml", false, "pack a"},
        {"DATA:/a.xml", false, "<null>"}, // the drive was stored lower-case
        {"data:a.xml", false, "dot xml"}, // two characters are skipped after the drive
        {"a.xml", false, "<null>"},
        {"a.xml", true, "pack a"},
        {"d?t?:/a.xml", false, "pack a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.searchAll)
            m_manager.addFlag(FileManager::SearchAllDrives);
        else
            m_manager.removeFlag(FileManager::SearchAllDrives);
        EXPECT_EQ(c.expected, openAndRead(m_manager, c.path));
        EXPECT_EQ(std::strcmp(c.expected, "<null>") != 0, m_manager.fileExists(c.path, false));
    }
    // The pack double notes the names it is asked for, which confirms that the shortened name
    // ".xml" really reached it.
    const std::vector<std::string>& asked = packAt("data.pak")->m_asked;
    EXPECT_NE(asked.end(), std::find(asked.begin(), asked.end(), ".xml"));
}

TEST_F(FileManagerTest, DrivePatternSearchesPacksInMountingOrder)
{
    ASSERT_TRUE(mountPack("b.pak", "data_b", {{"x", "from b"}}));
    ASSERT_TRUE(mountPack("a.pak", "data_a", {{"x", "from a"}, {"y", "only a"}}));
    ASSERT_TRUE(mountPack("o.pak", "other", {{"x", "from other"}}));
    // "data*" matches both data_b and data_a. The one mounted first answers for "x", and a miss
    // there moves on to the next, so "y" comes from data_a.
    EXPECT_EQ("from b", openAndRead(m_manager, "data*:/x"));
    EXPECT_EQ("only a", openAndRead(m_manager, "data*:/y"));
    // The drive is compared before a pack is searched, so a pack whose drive does not match is not
    // even asked.
    EXPECT_TRUE(packAt("o.pak")->m_asked.empty());
    // Priorities are kept but do not reorder the search.
    m_manager.setFilePackPriority("data_a:", 100);
    EXPECT_EQ("from b", openAndRead(m_manager, "data*:/x"));
}

TEST_F(FileManagerTest, PacksServeOnlyReads)
{
    ASSERT_TRUE(mountPack("p.pak", "data:", {{"a.xml", "pack a"}}));
    for (uint32_t mode : {FILE_MODE_WRITE, FILE_MODE_APPEND}) {
        File* file = m_manager.openFile("data:/a.xml", mode, false);
        EXPECT_EQ(nullptr, file);
        // Deleting null does nothing; the call frees the file if the expectation above fails.
        delete file;
    }
    // An empty list shows that write and append modes skip packs before the look-up, rather than
    // finding the entry and refusing it.
    EXPECT_TRUE(packAt("p.pak")->m_asked.empty());
}

TEST_F(FileManagerTest, LooseFilesFirstPutsMountedDirectoriesBeforePacks)
{
    m_folder.write("both.txt", "loose");
    ASSERT_TRUE(mountPack("p.pak", "data", {{"both.txt", "packed"}}));
    // A directory may share its name with a pack, since duplicates are refused among packs. Both
    // then answer to "data:", and LooseFilesFirst decides which goes first.
    m_manager.mountDirectory(m_folder.path().c_str(), "data");
    EXPECT_EQ("packed", openAndRead(m_manager, "data:/both.txt"));
    m_manager.addFlag(FileManager::LooseFilesFirst);
    EXPECT_EQ("loose", openAndRead(m_manager, "data:/both.txt"));
    // The same order applies when a path without a drive is searched across the mounts, so the
    // flag turns the result around here too.
    m_manager.addFlag(FileManager::SearchAllDrives);
    EXPECT_EQ("loose", openAndRead(m_manager, "both.txt"));
    m_manager.removeFlag(FileManager::LooseFilesFirst);
    EXPECT_EQ("packed", openAndRead(m_manager, "both.txt"));
}

TEST_F(FileManagerTest, MountingRefusesDuplicatesAndBadPacks)
{
    ASSERT_TRUE(mountPack("first.pak", "data:", {{"a", "first"}}));
    // Drive names are cut at the colon and lower-cased before they are compared, so "data:",
    // "data" and "DATA:ignored" are one drive, and the first mount keeps it.
    EXPECT_FALSE(mountPack("second.pak", "data", {{"a", "second"}}));
    EXPECT_FALSE(mountPack("third.pak", "DATA:ignored", {{"a", "third"}}));
    EXPECT_EQ("first", openAndRead(m_manager, "data:/a"));
    // Refused packs are deleted at once.
    EXPECT_EQ(1u, PackDouble::live().size());

    // This pack fails by itself rather than through a drive name clash, and it must not stay alive
    // either.
    EXPECT_FALSE(m_manager.mountFilePack("not in the library.pak", "other:", 0));
    EXPECT_EQ(1u, PackDouble::live().size());

    // The factory is shared by the whole process. The previous one is kept and put back below, or
    // later tests could not mount a pack.
    kz::file::PackFileFactory previous = kz::file::registerPackFileFactory(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mountPack("fourth.pak", "fourth", {{"a", "x"}}));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("No pack reader"));
    kz::file::registerPackFileFactory(previous);
}

TEST_F(FileManagerTest, PackOpensItsFileThroughTheManagerWhileMounting)
{
    m_folder.write("real.pak", "pack file bytes");
    const std::string packPath = m_folder / "real.pak";
    // From here a pack double opens its file through this manager in the middle of
    // mountFilePack(). A mount that held a non-recursive lock across that open would hang instead
    // of failing.
    PackDouble::openThrough() = &m_manager;
    // The pack opens its file through the manager's own look-ups (the cache's among them), which
    // take the mount lock that the mount takes to add the pack.
    ASSERT_TRUE(m_manager.cacheFile(packPath.c_str()));
    EXPECT_TRUE(mountPack(packPath, "real", {{"a", "entry"}}));
    // The library does hold entries for this pack, so the refusal comes from its file being absent
    // from the disk.
    EXPECT_FALSE(mountPack(m_folder / "missing.pak", "missing", {{"a", "entry"}}));
    EXPECT_EQ("entry", openAndRead(m_manager, "real:/a"));
}

TEST_F(FileManagerTest, UnmountClosesAndDeletesThePack)
{
    ASSERT_TRUE(mountPack("p.pak", "data", {{"a", "x"}}));
    // Kept to show that the pack was alive before the unmount. The pointer is stale afterwards, so
    // the check that follows looks at the live list instead.
    PackDouble* pack = packAt("p.pak");
    ASSERT_NE(nullptr, pack);
    EXPECT_FALSE(m_manager.unmountFilePack("other"));
    // The name is folded and cut at the colon as it is when mounting, so "DATA:" reaches the drive
    // mounted as "data".
    EXPECT_TRUE(m_manager.unmountFilePack("DATA:"));
    EXPECT_TRUE(PackDouble::live().empty());
    EXPECT_FALSE(m_manager.unmountFilePack("data"));
    EXPECT_EQ("<null>", openAndRead(m_manager, "data:/a"));
}

TEST_F(FileManagerTest, IsFilePackMountedAnswersFromTheMounts)
{
    EXPECT_FALSE(m_manager.isFilePackMounted("data:", "../build/data/data.pak"));
    ASSERT_TRUE(mountPack("../build/data/data.pak", "data:", {}));
    EXPECT_TRUE(m_manager.isFilePackMounted("data:", "../build/data/data.pak"));
    // The drive is normalised as for a mount, and the pack path is compared without regard to case
    // or separator kind. Both must fit the same mount: the right path under another drive is
    // refused below, and so is the reverse.
    EXPECT_TRUE(m_manager.isFilePackMounted("DATA", "..\\BUILD\\data\\data.pak"));
    EXPECT_TRUE(m_manager.isFilePackMounted("data", ""));
    EXPECT_FALSE(m_manager.isFilePackMounted("data:", "../build/data/data_tex.pak"));
    EXPECT_FALSE(m_manager.isFilePackMounted("data_tex:", "../build/data/data.pak"));
    m_manager.unmountFilePack("data:");
    EXPECT_FALSE(m_manager.isFilePackMounted("data:", ""));
}

TEST_F(FileManagerTest, DestructionUnmountsEveryPack)
{
    {
        // The inner scope runs the manager's destructor before the live list is checked.
        FileManagerImpl manager;
        PackDouble::library()["x.pak"] = {{"a", "b"}};
        ASSERT_TRUE(manager.mountFilePack("x.pak", "x", 0));
        // Just the drive must be unique. The same pack path may be mounted twice and gives two
        // separate pack objects, both of which must be deleted.
        ASSERT_TRUE(manager.mountFilePack("x.pak", "y", 0));
        EXPECT_EQ(2u, PackDouble::live().size());
    }
    EXPECT_TRUE(PackDouble::live().empty());
}

// --- File user data and the record of opened files ------------------------------------------

TEST_F(FileManagerTest, OpenedFilesReceiveTheUserData)
{
    ASSERT_TRUE(mountPack("p.pak", "data", {{"a", "x"}}));
    int marker = 0;
    // The pointer and the value are set before the open, because the manager hands them to a file
    // as it opens it.
    m_manager.setFileUserData(&marker, 42);
    int value = 0;
    EXPECT_EQ(&marker, m_manager.getFileUserData(value));
    EXPECT_EQ(42, value);
    std::unique_ptr<File> file(m_manager.openFile("data:/a", FILE_MODE_READ, false));
    // The pack double serves its entries as recording files, which keep the user data they
    // receive. A null cast would mean that the file came from elsewhere.
    auto* recording = dynamic_cast<fmtest::RecordingFile*>(file.get());
    ASSERT_NE(nullptr, recording);
    EXPECT_EQ(&marker, recording->m_userPointer);
    EXPECT_EQ(42, recording->m_userValue);
}

TEST_F(FileManagerTest, RecordingKeepsEachOpenedPathOnce)
{
    ASSERT_TRUE(mountPack("p.pak", "data", {{"a", "x"}}));
    // Opened before recording starts, so it must not show up in the list. The entry does not
    // exist, so there is no file to delete.
    m_manager.openFile("data:/zzz", FILE_MODE_READ, false);
    m_manager.setRecordOpenedFiles(true);
    for (const char* path : {"data:/a", "data:/b", "data:/a"})
        delete m_manager.openFile(path, FILE_MODE_READ, false);
    kz::List<kz::String> opened;
    m_manager.getOpenedFiles(opened);
    // "data:/b" is not in the pack but is still recorded: the list holds requested paths, not
    // successful opens. The repeated "data:/a" keeps its first place and is not added again.
    ASSERT_EQ(2, opened.getCount());
    EXPECT_STREQ("data:/a", opened.nodeAt(0)->m_value.getData());
    EXPECT_STREQ("data:/b", opened.nodeAt(1)->m_value.getData());

    m_manager.setRecordOpenedFiles(false);
    delete m_manager.openFile("data:/c", FILE_MODE_READ, false);
    // Switching off stops recording but keeps what was collected. The list passed in is refilled,
    // not extended: it held two paths already and still counts two.
    EXPECT_EQ(2, m_manager.getOpenedFiles(opened).getCount());
    m_manager.setRecordOpenedFiles(true);
    // Switching on again starts from an empty record.
    EXPECT_EQ(0, m_manager.getOpenedFiles(opened).getCount());
}

// --- The file operation handler -------------------------------------------------------------

class CountingHandler : public kz::file::FileOperationHandler {
public:
    // Logs the call, then answers kRetry to a failure as long as retries are left, using one up
    // each time. With m_retries at n, an open that keeps failing is reported n + 1 times, provided
    // the caller follows the answer.
    int onFileOperation(const kz::String& path, int operation, bool failed) override
    {
        m_calls.push_back({path.getData(), operation, failed});
        if (failed && m_retries > 0) {
            --m_retries;
            return kRetry;
        }
        return m_answerAfterSuccess;
    }

    struct Call {
        std::string path;
        int operation;
        bool failed;
    };
    std::vector<Call> m_calls;
    int m_retries = 0;
    // Also returned for a failure once the retries are used up. Setting it to kRetry therefore
    // suits just opens that succeed; a failing open would be told to try again without end.
    int m_answerAfterSuccess = 0;
};

TEST_F(FileManagerTest, HandlerRetryAnswerRepeatsAFailedOpen)
{
    CountingHandler handler;
    m_manager.setFileOperationHandler(&handler);
    EXPECT_EQ(&handler, m_manager.getFileOperationHandler());

    // The memory drive reaches no disk file, so only the file manager asks the handler.
    handler.m_retries = 2;
    EXPECT_EQ(nullptr, m_manager.openFile("mem:/999999.4", FILE_MODE_READ, false));
    // Two failures are answered with kRetry and the third with 0, which ends the loop: the first
    // try plus two retries.
    ASSERT_EQ(3u, handler.m_calls.size());
    for (const CountingHandler::Call& call : handler.m_calls) {
        EXPECT_EQ("mem:/999999.4", call.path);
        EXPECT_EQ(kz::file::FileOperationHandler::OperationOpen, call.operation);
        EXPECT_TRUE(call.failed);
    }

    handler.m_calls.clear();
    handler.m_retries = 2;
    EXPECT_EQ(nullptr, m_manager.openFile("mem:/999999.4", FILE_MODE_READ | FILE_MODE_NO_RETRY, false));
    // With FILE_MODE_NO_RETRY the handler still hears of the failure, but its kRetry answer is not
    // followed, so there is one call instead of three.
    EXPECT_EQ(1u, handler.m_calls.size());
    // The manager holds a plain pointer and outlives this local handler, so the pointer is cleared
    // before the handler goes out of scope.
    m_manager.setFileOperationHandler(nullptr);
}

TEST_F(FileManagerTest, HandlerRetryAnswerToASuccessIsIgnored)
{
    ASSERT_TRUE(mountPack("p.pak", "data", {{"a", "x"}}));
    CountingHandler handler;
    handler.m_answerAfterSuccess = CountingHandler::kRetry;
    m_manager.setFileOperationHandler(&handler);
    EXPECT_EQ("x", openAndRead(m_manager, "data:/a"));
    // A single call shows that the open was not repeated although the handler answered kRetry.
    ASSERT_EQ(1u, handler.m_calls.size());
    // For a pack entry the handler gets the name inside the pack, without the drive. The failed
    // memory opens above were reported with their full path.
    EXPECT_EQ("a", handler.m_calls[0].path);
    EXPECT_FALSE(handler.m_calls[0].failed);
    m_manager.setFileOperationHandler(nullptr);
}

TEST_F(FileManagerTest, SecondaryHandlerAndAuxiliaryDirectoriesAreOnlyStored)
{
    int secondary = 0;
    // The address of an int will do as a handler, because the manager stores the pointer and must
    // not call through it.
    m_manager.setSecondaryHandler(&secondary);
    EXPECT_EQ(&secondary, m_manager.getSecondaryHandler());
    m_manager.setAuxiliaryDirectory("aux");
    m_manager.setSecondAuxiliaryDirectory("aux2");
    EXPECT_EQ("<null>", openAndRead(m_manager, "x.txt"));
}

// --- Memory blocks --------------------------------------------------------------------------

TEST_F(FileManagerTest, RegisteredMemoryBlocksOpenByTheirPath)
{
    char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    const kz::String path = kz::file::registerMemoryBlock(block, sizeof(block));
    // The path has the form "mem:/<id>.<size>", so this eight-byte block ends in ".8".
    ASSERT_EQ(0, std::strncmp(path.getData(), "mem:/", 5)) << path.getData();
    EXPECT_NE(-1, path.find(".8"));

    EXPECT_EQ("abcdefgh", openAndRead(m_manager, path.getData()));
    EXPECT_TRUE(m_manager.fileExists(path, false));

    // Writes land in the caller's block, within its size.
    std::unique_ptr<File> file(m_manager.openFile(path, FILE_MODE_WRITE, false));
    ASSERT_NE(nullptr, file);
    // The block is written in place. Ten bytes are offered but eight fit, and the return value
    // tells how many were taken.
    EXPECT_EQ(8u, file->write("0123456789", 10));
    file.reset();
    EXPECT_EQ(0, std::memcmp(block, "01234567", 8));

    // A shorter size views the start; anything after a second "." is ignored.
    const std::string id = std::string(path.getData()).substr(5, std::string(path.getData()).find('.') - 5);
    // The block now holds "01234567", so a size of 4 gives "0123". The size in the path may be
    // smaller than the registered one but not larger.
    EXPECT_EQ("0123", openAndRead(m_manager, ("mem:/" + id + ".4").c_str()));
    EXPECT_EQ("0123", openAndRead(m_manager, ("mem:/" + id + ".4.tail").c_str()));

    EXPECT_TRUE(kz::file::unregisterMemoryBlock(path));
    // The first call removes the registration, so the second finds nothing and the path stops
    // opening.
    EXPECT_FALSE(kz::file::unregisterMemoryBlock(path));
    EXPECT_EQ("<null>", openAndRead(m_manager, path.getData()));
    EXPECT_FALSE(m_manager.fileExists(path, false));
}

TEST_F(FileManagerTest, MemoryPathsReachOnlyRegisteredBytes)
{
    char block[4] = {'w', 'x', 'y', 'z'};
    const kz::String path = kz::file::registerMemoryBlock(block, sizeof(block));
    const std::string text = path.getData();
    // Takes the text between "mem:/", which is five characters long, and the dot. For "mem:/12.4"
    // the dot is at 7, and 7 - 5 gives the two characters "12".
    const std::string id = text.substr(5, text.find('.') - 5);

    char address[64];
    // The number in a memory path is looked up among the registered blocks and not used as an
    // address. The block's real address, in decimal here and in hex below, must therefore open
    // nothing although the memory exists.
    std::snprintf(address, sizeof(address), "mem:/%llu.4",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
    char hexAddress[64];
    std::snprintf(hexAddress, sizeof(hexAddress), "mem:/0x%llx.4",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
    // The other rows break one part at a time: a size of 5 on a four-byte block, a negative size,
    // no size, the id 0 and a negative id.
    for (const std::string& bad : {std::string(address), std::string(hexAddress),
                                   "mem:/" + id + ".5",         // larger than the block
                                   "mem:/" + id + ".-1", "mem:/" + id, std::string("mem:/0.4"),
                                   "mem:/-" + id + ".4"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ("<null>", openAndRead(m_manager, bad.c_str()));
        EXPECT_FALSE(m_manager.fileExists(bad.c_str(), false));
    }
    // Unregistering takes the bare id as well as the full path.
    EXPECT_TRUE(kz::file::unregisterMemoryBlock(id.c_str()));

    // A null block or a negative size registers nothing, and the caller learns of it through an
    // empty path.
    EXPECT_TRUE(kz::file::registerMemoryBlock(nullptr, 4).isEmpty());
    EXPECT_TRUE(kz::file::registerMemoryBlock(block, -1).isEmpty());
}

// --- Confined opens -------------------------------------------------------------------------

TEST_F(FileManagerTest, ConfinedOpensStayInsideTheMounts)
{
    m_folder.write("mount/inside.txt", "inside");
    // This file is there to create the folder "x". On POSIX systems "x/../.." resolves only if "x"
    // exists, and the default open has to succeed for the confined refusal to prove something.
    m_folder.write("mount/x/keep.txt", "");
    m_folder.write("outside.txt", "outside");
    m_folder.write("plain.txt", "plain");
    m_manager.mountDirectory((m_folder / "mount").c_str(), "m");
    m_manager.addFlag(FileManager::SearchAllDrives);
    ASSERT_TRUE(mountPack("p.pak", "data", {{"a.xml", "pack a"}}));
    const uint32_t confined = FILE_MODE_READ | FILE_MODE_CONFINED;

    // Each path is opened both ways. The results may differ just where the path climbs out of its
    // mount or names the disk directly. In "m:/x/..\..\outside.txt" one step up cancels "x" and
    // the next leaves the mount, with backslashes counting as separators.
    struct Case {
        std::string path;
        const char* defaultResult;
        const char* confinedResult;
    } cases[] = {
        {"m:/inside.txt", "inside", "inside"},
        {"inside.txt", "inside", "inside"},
        {"data:/a.xml", "pack a", "pack a"},
        {"a.xml", "pack a", "pack a"},
        {"m:/../outside.txt", "outside", "<null>"},
        {"m:/x/..\\..\\outside.txt", "outside", "<null>"},
        {"../outside.txt", "outside", "<null>"},
        {m_folder / "outside.txt", "outside", "<null>"},
        {"\\" + (m_folder / "outside.txt").substr(1), "outside", "<null>"},
        {"data:/..", "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.defaultResult, openAndRead(m_manager, c.path.c_str()));
        EXPECT_EQ(c.confinedResult, openAndRead(m_manager, c.path.c_str(), confined));
    }

    // The drive-less fall-back to the disk.
    m_manager.setWorkingDirectory(m_folder.path().c_str());
    // No mount holds plain.txt, so the default open finds it through the working directory on
    // disk. A confined open stops after the mounts.
    EXPECT_EQ("plain", openAndRead(m_manager, "plain.txt"));
    EXPECT_EQ("<null>", openAndRead(m_manager, "plain.txt", confined));
    // Nor a write anywhere on disk.
    File* file = m_manager.openFile("written.txt", FILE_MODE_WRITE | FILE_MODE_CONFINED, false);
    EXPECT_EQ(nullptr, file);
    delete file;
    // Asks the disk alone, to show that the refused write did not leave an empty file behind.
    EXPECT_FALSE(m_manager.fileExists("written.txt", true));
    // Disk-only opens are the disk itself.
    EXPECT_EQ(nullptr, m_manager.openFile("plain.txt", confined, true));
}

TEST_F(FileManagerTest, ConfinedRefusalIsLogged)
{
    // The refusal has to name the path in the log, because the caller gets the same null as for a
    // file that is missing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, m_manager.openFile("../../etc/passwd", FILE_MODE_READ | FILE_MODE_CONFINED, false));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("../../etc/passwd"));
}

// --- The file cache -------------------------------------------------------------------------

TEST_F(FileManagerTest, CachedFilesAreServedFromMemory)
{
    m_folder.write("Images/Spin.PNG", "image bytes");
    const std::string path = m_folder / "Images/Spin.PNG";
    ASSERT_TRUE(m_manager.cacheFile(path.c_str()));
    // Caching a path that is cached already counts as success.
    EXPECT_TRUE(m_manager.cacheFile(path.c_str()));
    // With the file gone from the disk, the bytes read below can come only from the cache.
    ASSERT_TRUE(kz::file::removeFile((m_folder / "Images/Spin.PNG").c_str()));

    // Any case and separator kind reaches the entry.
    std::string other = path;
    // Upper-cases the folders as well as the file name, so the whole path has to be folded to find
    // the entry.
    std::transform(other.begin(), other.end(), other.begin(), ::toupper);
    std::replace(other.begin(), other.end(), '/', '\\');
    for (const std::string& form : {path, other}) {
        SCOPED_TRACE(form);
        EXPECT_EQ("image bytes", openAndRead(m_manager, form.c_str()));
        EXPECT_TRUE(m_manager.fileExists(form.c_str(), false));
        // A disk-only check also says yes for a cached path, although the file has been removed.
        EXPECT_TRUE(m_manager.fileExists(form.c_str(), true));
    }
    // Writing goes to the disk, not to the cache.
    File* written = m_manager.openFile(path.c_str(), FILE_MODE_WRITE, false);
    ASSERT_NE(nullptr, written);
    // A file served from the cache would be a MemoryFile, so a null cast shows that the write
    // bypassed it.
    EXPECT_EQ(nullptr, dynamic_cast<kz::file::MemoryFile*>(written));
    delete written;

    m_manager.uncacheFile(other.c_str());
    // The write open above created an empty file on disk. With the entry gone the read reaches
    // that file, hence an empty text and not "<null>". It also shows that uncaching by the other
    // spelling worked.
    EXPECT_EQ("", openAndRead(m_manager, path.c_str()));
    // The entry is gone already; uncaching it again must do no harm.
    m_manager.uncacheFile(path.c_str());
}

TEST_F(FileManagerTest, CachedBytesOutliveTheEntryAndRefuseWrites)
{
    char block[5] = {'c', 'a', 'c', 'h', 'e'};
    const kz::String path = kz::file::registerMemoryBlock(block, sizeof(block));
    ASSERT_TRUE(m_manager.cacheFile(path));
    // With the registration removed, the path can open only through the cache.
    kz::file::unregisterMemoryBlock(path);

    std::unique_ptr<File> open(m_manager.openFile(path, FILE_MODE_READ, false));
    ASSERT_NE(nullptr, open);
    // Cached files take no writes: write() reports 0 bytes and writeByte() false, so one reader
    // cannot change what another reads.
    EXPECT_EQ(0u, open->write("XX", 2));
    EXPECT_FALSE(open->writeByte('X'));
    // Drops the entry while a file is still open on it. New opens fail from here, but the bytes
    // must last until that file is deleted.
    m_manager.uncacheFile(path);
    EXPECT_EQ(nullptr, m_manager.openFile(path, FILE_MODE_READ, false));
    // The open file still reads the bytes it was given.
    EXPECT_EQ("cache", fmtest::readAll(open.get()));
}

TEST_F(FileManagerTest, CacheFileKeepsNothingThatDoesNotOpen)
{
    EXPECT_FALSE(m_manager.cacheFile((m_folder / "missing.bin").c_str()));
    // If the failed call had left an entry behind, this check would find it, since cached paths
    // count as existing.
    EXPECT_FALSE(m_manager.fileExists((m_folder / "missing.bin").c_str(), false));
    m_manager.uncacheFile((m_folder / "missing.bin").c_str());
}

TEST_F(FileManagerTest, CachedPackEntriesSurviveUnmount)
{
    ASSERT_TRUE(mountPack("p.pak", "data", {{"menu/saving.png", "saving"}}));
    ASSERT_TRUE(m_manager.cacheFile("data:/Menu/Saving.png"));
    ASSERT_TRUE(m_manager.unmountFilePack("data"));
    // The pack is gone, and an upper-case drive would not have matched it anyway. The hit comes
    // from the cache, which folds the case of the drive along with the rest of the path.
    EXPECT_EQ("saving", openAndRead(m_manager, "DATA:/menu/saving.png"));
}

} // namespace
