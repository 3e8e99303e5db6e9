/*
 * Checks the file layer on real files in a scratch folder that each test makes for itself. Paths
 * given to the layer are matched without regard to case against what is on disk, and many tests
 * ask under another case on purpose. From there the tests go through opening and positions,
 * renaming, replacing a file by way of a temporary named with .tmp, syncing, directory walks and
 * timestamps. Where an error code matters, it is read from getLastError straight after the failing
 * call.
 */
#include "platform/os/osFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

namespace fs = std::filesystem;
namespace os = platform::os;

namespace {

using Folder = zvtest::ScratchFolder;

} // namespace

TEST(OsFile, ResolvePathFindsNamesUnderAnotherCase)
{
    Folder folder;
    folder.write("Data/Tracks/Harbour.XML", "x");
    folder.write("Data/tracks2/a", "x");
    const std::string base = folder / "";
    struct Case {
        std::string asked;
        std::string resolved;
    };
    // Backslashes separate like slashes and come out as slashes, while "." and ".." stay in the
    // result: data/./tracks/../Tracks2/A still passes through Tracks before it reaches tracks2/a.
    const Case cases[] = {
        {base + "Data/Tracks/Harbour.XML", base + "Data/Tracks/Harbour.XML"},
        {base + "data/tracks/harbour.xml", base + "Data/Tracks/Harbour.XML"},
        {base + "DATA\\TRACKS\\HARBOUR.xml", base + "Data/Tracks/Harbour.XML"},
        // Missing components stay as given, and so does everything after them.
        {base + "data/missing/Sub/file", base + "Data/missing/Sub/file"},
        {base + "data/tracks/new.xml", base + "Data/Tracks/new.xml"},
        {base + "data/./tracks/../Tracks2/A", base + "Data/./Tracks/../tracks2/a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::resolvePath(c.asked.c_str()), c.resolved) << c.asked;
    }
}

TEST(OsFile, ExactNameWinsAndOtherwiseTheFirstInOrder)
{
    Folder folder;
    folder.write("dir/file.TXT", "upper");
    folder.write("dir/File.txt", "mixed");
    folder.write("dir/file.txt", "lower");
    EXPECT_EQ(os::resolvePath((folder / "dir/file.txt").c_str()), folder / "dir/file.txt");
    // There is no exact match here, so byte order decides: "F" (0x46) sorts before "f" (0x66),
    // which puts File.txt ahead of file.TXT and file.txt. The answer thus does not hang on the
    // order in which the file system lists names.
    EXPECT_EQ(os::resolvePath((folder / "dir/FILE.TXT").c_str()), folder / "dir/File.txt");
}

TEST(OsFile, OpenModes)
{
    Folder folder;
    const std::string path = folder.write("f.bin", "abcdef");

    int file = os::openFile((folder / "F.BIN").c_str(), os::FileOpen::Read);
    ASSERT_NE(file, os::kInvalidFile);
    EXPECT_EQ(os::getFileSize(file), 6);
    char buffer[16] = {};
    // Four bytes from offset 2. At offset 6, the end, and at 100, beyond it, the result is 0 and
    // not an error.
    EXPECT_EQ(os::readFileAt(file, buffer, 4, 2), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(os::readFileAt(file, buffer, 4, 6), 0);
    EXPECT_EQ(os::readFileAt(file, buffer, 4, 100), 0);
    // Reading at the position moves it; the offset reads above did not.
    EXPECT_EQ(os::readFile(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Two bytes are left after abcd, so the read comes back short; the next one returns 0 for the
    // end.
    EXPECT_EQ(os::readFile(file, buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(os::readFile(file, buffer, 4), 0);
    EXPECT_EQ(os::writeFile(file, "x", 1), -1);
    os::closeFile(file);

    // Always: neither emptied nor moved to the end.
    file = os::openFile(path.c_str(), os::FileOpen::ReadWriteAlways);
    ASSERT_NE(file, os::kInvalidFile);
    EXPECT_EQ(os::writeFile(file, "XY", 2), 2);
    EXPECT_EQ(os::seekFile(file, 0, os::SeekFrom::Current), 2);
    EXPECT_EQ(os::seekFile(file, -1, os::SeekFrom::End), 5);
    // A seek to before the start fails and leaves the position at 5, as the next seek by 0
    // confirms.
    EXPECT_EQ(os::seekFile(file, -100, os::SeekFrom::Current), -1);
    EXPECT_EQ(os::getLastError(), EINVAL);
    EXPECT_EQ(os::seekFile(file, 0, os::SeekFrom::Current), 5);
    os::closeFile(file);
    EXPECT_EQ(folder.read("f.bin"), "XYcdef");

    file = os::openFile(path.c_str(), os::FileOpen::ReadWriteTruncateExisting);
    ASSERT_NE(file, os::kInvalidFile);
    EXPECT_EQ(os::getFileSize(file), 0);
    os::closeFile(file);

    // This mode needs the file to exist and does not create it; ReadWriteAlways does, under the
    // same name.
    EXPECT_EQ(os::openFile((folder / "new").c_str(), os::FileOpen::ReadWriteTruncateExisting), os::kInvalidFile);
    EXPECT_EQ(os::getLastError(), ENOENT);
    file = os::openFile((folder / "new").c_str(), os::FileOpen::ReadWriteAlways);
    EXPECT_NE(file, os::kInvalidFile);
    os::closeFile(file);

    // Create-truncate: made when missing, emptied when present.
    folder.write("t.bin", "abc");
    for (const char* name : {"t.bin", "made.bin"}) {
        file = os::openFile((folder / name).c_str(), os::FileOpen::ReadWriteCreateTruncate);
        ASSERT_NE(file, os::kInvalidFile) << name;
        EXPECT_EQ(os::getFileSize(file), 0) << name;
        EXPECT_EQ(os::writeFile(file, "Z", 1), 1);
        os::closeFile(file);
        EXPECT_EQ(folder.read(name), "Z");
    }
}

TEST(OsFile, OnlyRegularFilesOpen)
{
    Folder folder;
    fs::create_directory(folder / "dir");
    for (os::FileOpen how : {os::FileOpen::Read, os::FileOpen::ReadWriteAlways, os::FileOpen::ReadWriteTruncateExisting,
                              os::FileOpen::ReadWriteCreateTruncate}) {
        // A plain open for reading succeeds on a directory under Linux, so Read must be refused by
        // a check of the layer's own.
        EXPECT_EQ(os::openFile((folder / "dir").c_str(), how), os::kInvalidFile);
        EXPECT_EQ(os::getLastError(), EISDIR);
    }
    EXPECT_EQ(os::openFile("", os::FileOpen::Read), os::kInvalidFile);
    EXPECT_EQ(os::openFile(nullptr, os::FileOpen::Read), os::kInvalidFile);
    EXPECT_EQ(os::openFile((folder / "missing").c_str(), os::FileOpen::Read), os::kInvalidFile);
    EXPECT_EQ(os::getLastError(), ENOENT);
}

TEST(OsFile, RenameNeverReplaces)
{
    Folder folder;
    folder.write("a", "1");
    folder.write("b", "2");
    // The target B resolves to the existing b. The system's plain rename would replace that file,
    // so the layer has to refuse with EEXIST.
    EXPECT_FALSE(os::renameFile((folder / "a").c_str(), (folder / "B").c_str()));
    EXPECT_EQ(os::getLastError(), EEXIST);
    EXPECT_EQ(folder.read("b"), "2");
    // Here A is found as a, and c, which does not exist, is taken as given.
    EXPECT_TRUE(os::renameFile((folder / "A").c_str(), (folder / "c").c_str()));
    EXPECT_EQ(folder.read("c"), "1");
    EXPECT_FALSE(fs::exists(folder / "a"));
}

TEST(OsFile, ReplaceFileSwapsTheWholeContentAndLeavesNoTemporary)
{
    Folder folder;
    const std::string target = folder / "scores.dat";
    ASSERT_TRUE(os::replaceFile(target.c_str(), "first", 5));
    EXPECT_EQ(folder.read("scores.dat"), "first");
    ASSERT_TRUE(os::replaceFile(target.c_str(), "second, longer", 14));
    EXPECT_EQ(folder.read("scores.dat"), "second, longer");
    // No data and length 0 still make a file, an empty one.
    ASSERT_TRUE(os::replaceFile(target.c_str(), nullptr, 0));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_FALSE(fs::exists(target + ".tmp"));
    // A stale temporary of an interrupted save is written over.
    folder.write("scores.dat.tmp", "stale bytes of a crash");
    ASSERT_TRUE(os::replaceFile(target.c_str(), "third", 5));
    EXPECT_EQ(folder.read("scores.dat"), "third");
    EXPECT_FALSE(fs::exists(target + ".tmp"));
    // What replaces a file is the owner's alone, also where the old file and a stale temporary
    // were readable by everyone.
    fs::permissions(target, fs::perms::all);
    folder.write("scores.dat.tmp", "stale");
    fs::permissions(target + ".tmp", fs::perms::all);
    ASSERT_TRUE(os::replaceFile(target.c_str(), "fourth", 6));
    // Expected is read and write for the owner; the mode of neither old file is carried over.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Failures: the old content stays whole, nothing of the caller's stays behind and nothing found
// under the temporary's name is touched. Directories stand in the way (root passes permissions).
TEST(OsFile, FailedReplacementsKeepTheOldContent)
{
    Folder folder;
    const std::string target = folder / "scores.dat";
    folder.write("scores.dat", "old content");

    // This folder sits at the name the temporary needs and is not empty. The call must fail
    // without clearing it away.
    fs::create_directory(target + ".tmp");
    folder.write("scores.dat.tmp/inside", "x");
    EXPECT_FALSE(os::replaceFile(target.c_str(), "new", 3));
    EXPECT_EQ(os::getLastError(), EISDIR);
    EXPECT_EQ(folder.read("scores.dat"), "old content");
    EXPECT_EQ(folder.read("scores.dat.tmp/inside"), "x");
    // A directory is not accepted as the written temporary either.
    EXPECT_FALSE(os::commitReplacement((target + ".tmp").c_str(), target.c_str()));
    EXPECT_EQ(folder.read("scores.dat.tmp/inside"), "x");
    fs::remove_all(target + ".tmp");

    // The link points at nothing. Writing through it would create elsewhere, so its absence shows
    // the link was not followed.
    fs::create_symlink(folder / "elsewhere", target + ".tmp");
    EXPECT_FALSE(os::replaceFile(target.c_str(), "new", 3));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(target + ".tmp"));
    fs::remove(target + ".tmp");

    // The rename fails over a directory: the written temporary goes.
    fs::create_directory(folder / "taken");
    folder.write("taken/file", "x");
    EXPECT_FALSE(os::replaceFile((folder / "taken").c_str(), "new", 3));
    EXPECT_FALSE(fs::exists(folder / "taken.tmp"));
    EXPECT_EQ(folder.read("taken/file"), "x");

    // The parent folder is missing, so the temporary cannot be created at all.
    EXPECT_FALSE(os::replaceFile((folder / "missing/scores.dat").c_str(), "new", 3));
    EXPECT_EQ(os::getLastError(), ENOENT);
    EXPECT_FALSE(os::commitReplacement((folder / "absent.tmp").c_str(), target.c_str()));
    EXPECT_EQ(os::getLastError(), ENOENT);
    EXPECT_EQ(folder.read("scores.dat"), "old content");
}

TEST(OsFile, CommitMovesAWrittenTemporaryIntoPlace)
{
    Folder folder;
    folder.write("pack.pak", "old pack");
    folder.write("_temp_.pak", "new pack");
    // Names found under another case, as every path of the layer.
    ASSERT_TRUE(os::commitReplacement((folder / "_TEMP_.pak").c_str(), (folder / "PACK.pak").c_str()));
    EXPECT_EQ(folder.read("pack.pak"), "new pack");
    EXPECT_FALSE(fs::exists(folder / "_temp_.pak"));
}

TEST(OsFile, SyncCalls)
{
    Folder folder;
    folder.write("file", "x");
    const int file = os::openFile((folder / "file").c_str(), os::FileOpen::ReadWriteAlways);
    ASSERT_NE(file, os::kInvalidFile);
    EXPECT_TRUE(os::syncFile(file));
    os::closeFile(file);
    EXPECT_FALSE(os::syncFile(-1));
    EXPECT_EQ(os::getLastError(), EBADF);
    EXPECT_TRUE(os::syncDirectory(folder.path().c_str()));
    // syncDirectory takes directories alone; a regular file is refused.
    EXPECT_FALSE(os::syncDirectory((folder / "file").c_str()));
    EXPECT_FALSE(os::syncDirectory((folder / "missing").c_str()));
}

TEST(OsFile, DirectoriesAndLinks)
{
    Folder folder;
    EXPECT_TRUE(os::createDirectory((folder / "d").c_str()));
    // D finds the d just made, so it counts as existing.
    EXPECT_FALSE(os::createDirectory((folder / "D").c_str()));
    EXPECT_EQ(os::getLastError(), EEXIST);
    folder.write("d/file", "x");
    folder.write("target/inside", "x");
    fs::create_directory_symlink(folder / "target", folder / "d/link");

    os::DirectoryReader reader;
    // The second argument says whether a link at the path itself may be followed; toplink below is
    // tried with both values.
    ASSERT_TRUE(reader.open((folder / "D").c_str(), false));
    // A set, because a directory lists its names in no fixed order.
    std::set<std::string> seen;
    os::DirectoryEntry entry;
    while (reader.next(entry)) {
        seen.insert(entry.name);
        if (entry.name == "link") {
            EXPECT_TRUE(entry.isSymbolicLink);
            // A link is reported as a link and not as a directory even when it leads to one;
            // pointsToDirectory answers that separately. A walk relying on isDirectory therefore
            // stays out of linked folders.
            EXPECT_FALSE(entry.isDirectory);
            EXPECT_TRUE(reader.pointsToDirectory("link"));
        }
        if (entry.name == "file") {
            EXPECT_FALSE(entry.isDirectory || entry.isSymbolicLink);
        }
    }
    // The reader passes on "." and "..", so a recursive caller has to skip them itself.
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", "file", "link"}));

    os::DirectoryReader child;
    EXPECT_FALSE(child.openChild(reader, "link")) << "links are not entered";
    EXPECT_FALSE(child.openChild(reader, "file"));
    // These calls act on names inside the folder the reader has open. removeDirectory refuses a
    // file, and deleteFile on link removes the link while its target stays.
    EXPECT_FALSE(reader.removeDirectory("file"));
    EXPECT_TRUE(reader.deleteFile("link"));
    EXPECT_TRUE(fs::exists(folder / "target/inside"));

    os::DirectoryReader linked;
    fs::create_directory_symlink(folder / "target", folder / "toplink");
    EXPECT_FALSE(linked.open((folder / "toplink").c_str(), false));
    EXPECT_TRUE(linked.open((folder / "toplink").c_str(), true));
    EXPECT_FALSE(os::removeDirectory((folder / "toplink").c_str()));
    // d still holds file, since link alone was deleted.
    EXPECT_FALSE(os::removeDirectory((folder / "d").c_str()));
    EXPECT_EQ(os::getLastError(), ENOTEMPTY);
    // Once its last entry is gone the folder can be removed, but not through deleteFile.
    EXPECT_TRUE(os::deleteFile((folder / "d/FILE").c_str()));
    EXPECT_FALSE(os::deleteFile((folder / "d").c_str()));
    EXPECT_TRUE(os::removeDirectory((folder / "d").c_str()));
}

TEST(OsFile, ModificationTimeIsUtc)
{
    Folder folder;
    const std::string path = folder.write("t", "x");
    // 2001-09-09 01:46:40.250 UTC.
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(1000000000)) + std::chrono::milliseconds(250);
    // The file clock may count from another epoch, so the system time is converted before it is
    // set.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    os::FileTime time{};
    ASSERT_TRUE(os::getFileModificationTime((folder / "T").c_str(), time));
    EXPECT_EQ(time.year, 2001);
    EXPECT_EQ(time.month, 9);
    EXPECT_EQ(time.day, 9);
    // The hour is in UTC whatever the machine's time zone; a conversion to local time would move
    // it wherever the zone has an offset.
    EXPECT_EQ(time.hour, 1);
    EXPECT_EQ(time.minute, 46);
    EXPECT_EQ(time.second, 40);
    EXPECT_EQ(time.millisecond, 250);
    EXPECT_FALSE(os::getFileModificationTime((folder / "missing").c_str(), time));
}
