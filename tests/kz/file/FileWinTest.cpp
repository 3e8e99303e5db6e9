/*
 * Opens real files in a temporary folder and checks FileWin's reads, seeks, writes, refusals and
 * window counters against bytes the tests put there. openFile wraps the created object in a
 * unique_ptr, and readBytes turns a read of a given length into a string, so a short read shows as
 * a short string. The window counter keeps its value from step to step, which makes the order of
 * seeks and reads in a test part of what it expects. After a successful write, the file object
 * goes out of scope before the bytes on disk are compared. The last test covers the free functions
 * that remove, rename and date files.
 */
#include "FileTestSupport.h"

#include "kz/base/kzDate.h"
#include "kz/file/kzFileWin.h"

#include <ctime>
#include <memory>

using kz::file::FileWin;
using filetest::TempFolder;

namespace {

// The caller owns the result; it is null when the open fails, so tests assert on it before the
// first use. A null manager means no handler is told and no path is created.
std::unique_ptr<FileWin> openFile(const std::string& path, uint32_t mode, kz::file::FileManager* manager = nullptr)
{
    return std::unique_ptr<FileWin>(FileWin::create(path.c_str(), mode, manager));
}

// Gives the bytes from the current position on and moves the position past them. At or beyond the
// end the result is an empty string.
std::string readBytes(kz::file::File& file, uint32_t count)
{
    std::string bytes(count, '\0');
    // The read runs first, into the full-sized buffer, and its return value then cuts the string.
    // With 10 bytes left and a count of 100, the string shrinks from 100 to 10 bytes.
    bytes.resize(file.read(bytes.data(), count));
    return bytes;
}

} // namespace

TEST(FileWin, ReadsThroughAlignedWindows)
{
    TempFolder folder;
    const std::string content = filetest::patternBytes(200000);
    auto file = openFile(folder.write("data.bin", content), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getSize(), content.size());
    // Opening reads nothing ahead, so the counts below start from zero.
    EXPECT_EQ(file->getWindowReadCount(), 0u);

    // Ten bytes straddling a block boundary: the block before, then the block after.
    ASSERT_TRUE(file->seek(4090, kz::file::SeekBegin));
    EXPECT_EQ(readBytes(*file, 10), content.substr(4090, 10));
    // Bytes 4090 to 4095 come from the block at 0 and bytes 4096 to 4099 from the block at 4096,
    // one fill for each. The window then held is the second block, and the position is 4090 + 10 =
    // 4100.
    EXPECT_EQ(file->getWindowReadCount(), 2u);
    EXPECT_EQ(file->getWindowOffset(), 4096u);
    EXPECT_EQ(file->getWindowLength(), 4096u);
    EXPECT_EQ(file->getPosition(), 4100);

    // Within the window: no system call.
    EXPECT_EQ(readBytes(*file, 100), content.substr(4100, 100));
    EXPECT_EQ(file->getWindowReadCount(), 2u);

    // A large read crosses the 64 KiB window: rest of the window, then full windows.
    ASSERT_TRUE(file->seek(5000, kz::file::SeekBegin));
    EXPECT_EQ(readBytes(*file, 150000), content.substr(5000, 150000));
    // 3192 bytes from the window held, two full windows, and 15736 bytes rounded up to blocks.
    EXPECT_EQ(file->getWindowReadCount(), 5u);
    // The window held ended at 8192, so the full windows start there: 8192 + 2 * 65536 = 139264.
    // The last 15736 bytes are fetched as four 4096-byte blocks, 16384 bytes, and the caller's
    // data ends inside them at 155000.
    EXPECT_EQ(file->getWindowOffset(), 8192u + 2 * FileWin::kWindowSize);
    EXPECT_EQ(file->getWindowLength(), 16384u);
}

// Small reads must share a window instead of going to the system one by one: 200 reads of 100
// bytes cost five fills. A read that straddles two windows, such as the one at 4000, takes 96
// bytes from the first and 4 from the next without fetching either again.
TEST(FileWin, SequentialSmallReadsCostOneCallPerWindow)
{
    TempFolder folder;
    const std::string content = filetest::patternBytes(20000);
    auto file = openFile(folder.write("seq.bin", content), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);
    std::string all;
    // The loop ends only because isEOF turns true exactly at position 20000; the final window
    // holds just the 3616 bytes from 16384 on.
    while (!file->isEOF())
        all += readBytes(*file, 100);
    EXPECT_EQ(all, content);
    // Each read of 100 bytes fills a 4096-byte window: ceil(20000 / 4096) calls.
    EXPECT_EQ(file->getWindowReadCount(), 5u);
    // At the end readByte gives 0, the same value as a real zero byte, so callers tell the two
    // apart with isEOF.
    EXPECT_EQ(file->readByte(), 0);
}

TEST(FileWin, EndOfFileAndReadsPastIt)
{
    TempFolder folder;
    const std::string content = filetest::patternBytes(5000);
    auto file = openFile(folder.write("end.bin", content), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);

    ASSERT_TRUE(file->seek(0, kz::file::SeekEnd));
    EXPECT_TRUE(file->isEOF());
    EXPECT_EQ(readBytes(*file, 10), "");
    EXPECT_EQ(file->getWindowReadCount(), 0u) << "a read at the end makes no system call";

    // A request beyond the end gives what is left.
    ASSERT_TRUE(file->seek(-10, kz::file::SeekEnd));
    // The seek lands at 5000 - 10 = 4990, so 10 of the 100 bytes asked for come back.
    EXPECT_EQ(readBytes(*file, 100), content.substr(4990));
    EXPECT_TRUE(file->isEOF());

    // Far beyond the end, and before the start: nothing, no crash.
    ASSERT_TRUE(file->seek(1 << 20, kz::file::SeekBegin));
    EXPECT_EQ(readBytes(*file, 10), "");
    ASSERT_TRUE(file->seek(-1, kz::file::SeekBegin));
    EXPECT_EQ(readBytes(*file, 10), "");
}

TEST(FileWin, SeekOrigins)
{
    TempFolder folder;
    const std::string content = filetest::patternBytes(1000);
    const std::string path = folder.write("seek.bin", content);

    // An append file opens at its end, but must seek and read like a read file; the same steps run
    // in both modes to show that the mode does not change the origins.
    for (uint32_t mode : {kz::file::FILE_MODE_READ, kz::file::FILE_MODE_APPEND}) {
        SCOPED_TRACE(mode);
        auto file = openFile(path, mode);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->seek(100, kz::file::SeekBegin));
        EXPECT_EQ(file->getPosition(), 100);
        EXPECT_TRUE(file->seek(50, kz::file::SeekCurrent));
        EXPECT_EQ(file->getPosition(), 150);
        // Offsets from the end are added to the size, so a negative one moves back into the file:
        // 1000 - 200 = 800.
        EXPECT_TRUE(file->seek(-200, kz::file::SeekEnd));
        EXPECT_EQ(file->getPosition(), 800);
        EXPECT_EQ(readBytes(*file, 4), content.substr(800, 4));
        // None of these values is one of the three origins. In particular 0 is refused, so a
        // caller that passes a zero origin gets false and not a seek from the start.
        for (int origin : {0, 4, -1}) {
            EXPECT_FALSE(file->seek(0, origin)) << origin;
        }
    }
}

TEST(FileWin, WriteThenReadBack)
{
    TempFolder folder;
    const std::string path = folder / "written.bin";
    const std::string content = filetest::patternBytes(70000);
    {
        // The inner scope closes the file before its bytes are read from disk below.
        auto file = openFile(path, kz::file::FILE_MODE_WRITE);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getSize(), 0u);
        // Two writes of 69999 bytes and 1 byte must join without a gap, giving position and size
        // 70000.
        EXPECT_EQ(file->write(content.data(), 69999), 69999u);
        EXPECT_TRUE(file->writeByte(static_cast<uint8_t>(content.back())));
        EXPECT_EQ(file->getPosition(), 70000);
        EXPECT_EQ(file->getSize(), 70000u);
        EXPECT_TRUE(file->isEOF());
        // A null buffer is refused with a count of 0, whatever length is asked for.
        EXPECT_EQ(file->write(nullptr, 10), 0u);

        // Reading back through the same file, then overwriting what was read.
        ASSERT_TRUE(file->seek(0, kz::file::SeekBegin));
        EXPECT_FALSE(file->isEOF());
        EXPECT_EQ(readBytes(*file, 8), content.substr(0, 8));
        // The read above moved the position to 8; without going back, the two bytes would land
        // there and not over the start.
        ASSERT_TRUE(file->seek(0, kz::file::SeekBegin));
        // Bytes 0 and 1 are in the window the read just filled. If the write left that window in
        // place, the next read would give the old bytes.
        EXPECT_EQ(file->write("XY", 2), 2u);
        ASSERT_TRUE(file->seek(0, kz::file::SeekBegin));
        EXPECT_EQ(readBytes(*file, 4), "XY" + content.substr(2, 2)) << "a write drops the stale window";
    }
    EXPECT_EQ(folder.read("written.bin"), "XY" + content.substr(2));

    // Write mode empties an existing file.
    auto again = openFile(path, kz::file::FILE_MODE_WRITE);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getSize(), 0u);
}

TEST(FileWin, AppendKeepsContentAndWritesAtTheEnd)
{
    TempFolder folder;
    const std::string path = folder.write("log.txt", "first line\n");
    {
        auto file = openFile(path, kz::file::FILE_MODE_APPEND);
        ASSERT_TRUE(file);
        // The position starts at the size of the existing content, the 11 bytes of "first line"
        // and its newline. The 7 bytes written next bring the size to 18.
        EXPECT_EQ(file->getPosition(), 11);
        EXPECT_TRUE(file->isEOF());
        EXPECT_EQ(file->write("second\n", 7), 7u);
        EXPECT_EQ(file->getSize(), 18u);
    }
    EXPECT_EQ(folder.read("log.txt"), "first line\nsecond\n");

    // A missing file is created.
    auto created = openFile(folder / "new.txt", kz::file::FILE_MODE_APPEND);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getPosition(), 0);
}

// The refusal shows in the return values, 0 for write and false for writeByte, and the content on
// disk stays as it was.
TEST(FileWin, ReadModeRefusesWrites)
{
    TempFolder folder;
    auto file = openFile(folder.write("ro.txt", "abc"), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("x", 1), 0u);
    EXPECT_FALSE(file->writeByte('x'));
    EXPECT_EQ(folder.read("ro.txt"), "abc");
}

TEST(FileWin, OpenFailures)
{
    TempFolder folder;
    filetest::fs::create_directory(folder / "adir");
    folder.write("plain.txt", "x");
    struct Case {
        std::string path;
        uint32_t mode;
    };
    // The cases cover an empty path, a missing file, a missing parent folder, a directory in each
    // of the three modes, and two low-byte values, 0 and 4, that are no file mode.
    const Case cases[] = {
        {"", kz::file::FILE_MODE_READ},
        {folder / "missing.txt", kz::file::FILE_MODE_READ},
        {folder / "nodir/file.txt", kz::file::FILE_MODE_WRITE},
        {folder / "adir", kz::file::FILE_MODE_READ},
        {folder / "adir", kz::file::FILE_MODE_WRITE},
        {folder / "adir", kz::file::FILE_MODE_APPEND},
        {folder / "plain.txt", 0},
        {folder / "plain.txt", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileWin::create(c.path.c_str(), c.mode, nullptr), nullptr) << c.path << " mode " << c.mode;
    }
    // The failed open in read mode must not have left an empty file behind.
    EXPECT_FALSE(filetest::fs::exists(folder / "missing.txt"));
    // Bits above the low byte do not change the file mode.
    EXPECT_TRUE(openFile(folder / "plain.txt", 0x10001));
}

TEST(FileWin, NameUsesBackslashesAndLookupIgnoresCase)
{
    TempFolder folder;
    folder.write("Data/Tracks/Harbour.XML", "<track/>");
    // The path mixes the folder's own separators with backslashes and spells the names in lower
    // case, while the disk holds "Data/Tracks/Harbour.XML".
    const std::string asked = folder.path() + "\\data\\tracks\\harbour.xml";
    auto file = openFile(asked, kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);
    EXPECT_EQ(readBytes(*file, 100), "<track/>");
    // The name keeps the letters as asked for, not as found on disk; only the slashes change. That
    // is why the expectation is built from the requested path.
    std::string expected = asked;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_STREQ(file->getName().getData(), expected.c_str());
}

TEST(FileWin, RemoveClosesAndDeletes)
{
    TempFolder folder;
    auto file = openFile(folder.write("gone.txt", "bytes"), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->remove());
    EXPECT_FALSE(filetest::fs::exists(folder / "gone.txt"));

    // A file that is no longer open answers as the table says.
    EXPECT_FALSE(file->remove());
    EXPECT_EQ(file->getPosition(), -1);
    EXPECT_TRUE(file->isEOF());
    EXPECT_EQ(file->getSize(), 0u);
    EXPECT_FALSE(file->seek(0, kz::file::SeekBegin));
    EXPECT_EQ(readBytes(*file, 4), "");
    EXPECT_EQ(file->write("x", 1), 0u);
    EXPECT_EQ(file->readByte(), 0);

    // The file was deleted behind the object's back: the answer tells.
    auto orphan = openFile(folder.write("orphan.txt", "x"), kz::file::FILE_MODE_READ);
    ASSERT_TRUE(orphan);
    // The directory entry goes while the object still holds the file open, so its own remove has
    // nothing left to delete and returns false.
    filetest::fs::remove(folder / "orphan.txt");
    EXPECT_FALSE(orphan->remove());
}

TEST(FileWin, FileManagerHandlerAndPathCreation)
{
    TempFolder folder;
    filetest::StubFileManager manager;
    filetest::RecordingHandler handler;
    manager.setFileOperationHandler(&handler);

    // A failed open is retried while the handler asks; here the file appears before the retry.
    const std::string late = folder / "late.txt";
    // The first answer, 1, asks for a retry after the failed open; the second, 0, accepts the
    // result. The handler records a call before it runs onCall, so a size of 1 means the first
    // call, and the file exists by the time the open is tried again.
    handler.answers = {1, 0};
    handler.onCall = [&] {
        if (handler.calls.size() == 1)
            folder.write("late.txt", "now");
    };
    auto file = openFile(late, kz::file::FILE_MODE_READ, &manager);
    ASSERT_TRUE(file);
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_TRUE(handler.calls[0].failed);
    EXPECT_FALSE(handler.calls[1].failed);
    EXPECT_EQ(handler.calls[0].operation, 0);
    EXPECT_EQ(handler.calls[0].path, file->getName().getData());
    // The calls are cleared below, so a later open would see a size of 1 again and rewrite the
    // file if this callback stayed set.
    handler.onCall = nullptr;

    // A retry answer to a successful open is not honoured.
    handler.calls.clear();
    // Several retry answers are queued so that a loop honouring them would show up as more than
    // one call.
    handler.answers = {1, 1, 1};
    EXPECT_TRUE(openFile(late, kz::file::FILE_MODE_READ, &manager));
    EXPECT_EQ(handler.calls.size(), 1u);

    // Writing creates the path's directories only with the flag.
    handler.answers.clear();
    const std::string deep = folder / "a/b/c.txt";
    EXPECT_FALSE(openFile(deep, kz::file::FILE_MODE_WRITE, &manager));
    manager.addFlag(kz::file::FileManager::CreatePathOnWrite);
    // The flag is already set here, so this failure comes from the mode alone. The directories
    // "a/b" are still missing afterwards, which leaves the creation to the write open that
    // follows.
    EXPECT_FALSE(openFile(deep, kz::file::FILE_MODE_APPEND, &manager)) << "only write mode creates the path";
    EXPECT_TRUE(openFile(deep, kz::file::FILE_MODE_WRITE, &manager));
    EXPECT_TRUE(filetest::fs::is_regular_file(deep));
}

// These functions take paths, not open files, and report the outcome as a bool or a null pointer.
TEST(FileWinHelpers, RemoveRenameAndDate)
{
    TempFolder folder;
    const std::string path = folder.write("a.txt", "a");
    EXPECT_TRUE(kz::file::removeFile(path.c_str()));
    // The real result: a second removal fails, as does a directory.
    EXPECT_FALSE(kz::file::removeFile(path.c_str()));
    filetest::fs::create_directory(folder / "dir");
    EXPECT_FALSE(kz::file::removeFile((folder / "dir").c_str()));
    EXPECT_TRUE(filetest::fs::is_directory(folder / "dir"));

    folder.write("from.txt", "1");
    folder.write("taken.txt", "2");
    EXPECT_FALSE(kz::file::renameFile((folder / "from.txt").c_str(), (folder / "taken.txt").c_str()))
        << "an existing destination is not replaced";
    EXPECT_EQ(folder.read("taken.txt"), "2");
    // The source is found although its case differs from the disk. The later rename of "from.txt"
    // then fails because this one moved the file away.
    EXPECT_TRUE(kz::file::renameFile((folder / "FROM.TXT").c_str(), (folder / "to.txt").c_str()));
    EXPECT_EQ(folder.read("to.txt"), "1");
    EXPECT_FALSE(kz::file::renameFile((folder / "from.txt").c_str(), (folder / "again.txt").c_str()));

    EXPECT_EQ(kz::file::getFileDate((folder / "missing").c_str()), nullptr);
    // Taken before the write, so the file's date can only be the same or slightly later.
    const std::time_t before = std::time(nullptr);
    folder.write("dated.txt", "d");
    // The caller owns the returned date, and a missing path gives null, as checked above.
    std::unique_ptr<kz::time::UserDate> date(kz::file::getFileDate((folder / "dated.txt").c_str()));
    ASSERT_TRUE(date);
    // The date is UTC: compare with the broken-down UTC time around the write.
    std::tm utc = *std::gmtime(&before);
    EXPECT_EQ(date->getYear(), utc.tm_year + 1900);
    EXPECT_GE(date->getMillisecond(), 0);
    EXPECT_LT(date->getMillisecond(), 1000);
    // Both times become seconds counted from the start of the month, so a write that crosses a
    // minute or an hour still compares closely. Day 3 at 01:02:03 gives ((3 * 24 + 1) * 60 + 2) *
    // 60 + 3 = 262923.
    const long long written = ((date->getDay() * 24LL + date->getHour()) * 60 + date->getMinute()) * 60 + date->getSecond();
    const long long asked = ((utc.tm_mday * 24LL + utc.tm_hour) * 60 + utc.tm_min) * 60 + utc.tm_sec;
    EXPECT_LE(std::llabs(written - asked), 5);
    EXPECT_EQ(date->getExtra(), 0);
}
