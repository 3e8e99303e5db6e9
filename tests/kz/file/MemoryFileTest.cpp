/*
 * Checks a file that lives in a block of memory, either the caller's or, when a null block is
 * passed, one of its own. The constructor takes the initial size, which serves as the end mark,
 * and the capacity: reads stop at the first, writes at the second, and a write past the end mark
 * raises it. Seeks accept positions outside the block, so the reads and writes themselves have to
 * refuse them.
 */
#include "FileTestSupport.h"

#include "kz/file/kzMemoryFile.h"

#include <cstring>

using kz::file::MemoryFile;

TEST(MemoryFile, WritesStopAtTheCapacity)
{
    MemoryFile file(nullptr, 0, 8, kz::file::FILE_MODE_WRITE, nullptr);
    EXPECT_EQ(file.getSize(), 0u);
    EXPECT_TRUE(file.isEOF());
    // Of the 12 bytes 8 fit; the write is cut short and not refused, and the position stops at the
    // capacity.
    EXPECT_EQ(file.write("0123456789AB", 12), 8u);
    EXPECT_FALSE(file.writeByte('x'));
    EXPECT_EQ(file.getPosition(), 8);
    EXPECT_EQ(file.getSize(), 8u);
    EXPECT_EQ(std::memcmp(file.getBlock(), "01234567", 8), 0);

    // Overwriting inside the content keeps the end mark.
    ASSERT_TRUE(file.seek(2, kz::file::SeekBegin));
    // The write at 2 moves the position to 3, but the end mark stays at 8 because it only goes up
    // when a write passes it.
    EXPECT_TRUE(file.writeByte('z'));
    EXPECT_EQ(file.getSize(), 8u);
    EXPECT_EQ(file.getPosition(), 3);
}

TEST(MemoryFile, ReadsStopAtTheEndMark)
{
    char block[16] = "abcdefghijklmno";
    // The block holds 15 letters, but the end mark is 10, so the letters from 'k' on are out of
    // reach for reads.
    MemoryFile file(block, 10, 16, kz::file::FILE_MODE_READ, nullptr);
    char out[32] = {};
    EXPECT_EQ(file.read(out, 4), 4u);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(file.readByte(), 'e');
    // Four bytes and one byte were taken already, so 10 - 5 = 5 are left of the 32 asked for.
    EXPECT_EQ(file.read(out, 32), 5u);
    EXPECT_EQ(std::string(out, 5), "fghij");
    EXPECT_TRUE(file.isEOF());
    // Past the end mark nothing is read and the position stays.
    EXPECT_EQ(file.readByte(), 0);
    EXPECT_EQ(file.read(out, 1), 0u);
    EXPECT_EQ(file.getPosition(), 10);

    // Writing beyond the end mark raises it; the block is the caller's.
    EXPECT_TRUE(file.writeByte('!'));
    EXPECT_EQ(file.getSize(), 11u);
    EXPECT_EQ(block[10], '!');
    EXPECT_EQ(file.getName().getLength(), 0);
    EXPECT_FALSE(file.remove());
    EXPECT_FALSE(file.isPacked());
}

TEST(MemoryFile, SeekOriginsAndPositionsOutsideTheBlock)
{
    char block[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    MemoryFile file(block, 6, 8, kz::file::FILE_MODE_READ, nullptr);
    // The end is the end mark, 6, and not the capacity, 8: 6 - 2 gives index 4. The byte read
    // moves on to 5, and 5 - 3 gives 2.
    EXPECT_TRUE(file.seek(-2, kz::file::SeekEnd));
    EXPECT_EQ(file.readByte(), '4');
    EXPECT_TRUE(file.seek(-3, kz::file::SeekCurrent));
    EXPECT_EQ(file.getPosition(), 2);
    for (int origin : {0, 4}) {
        EXPECT_FALSE(file.seek(0, origin)) << origin;
    }
    // A refused origin leaves the position where it was.
    EXPECT_EQ(file.getPosition(), 2);

    // Seeks are not range-checked; reads and writes outside the block touch nothing.
    ASSERT_TRUE(file.seek(-4, kz::file::SeekBegin));
    char out[4] = {};
    EXPECT_EQ(file.read(out, 4), 0u);
    EXPECT_EQ(file.readByte(), 0);
    EXPECT_EQ(file.write("xx", 2), 0u);
    EXPECT_FALSE(file.writeByte('x'));
    ASSERT_TRUE(file.seek(100, kz::file::SeekBegin));
    EXPECT_EQ(file.read(out, 4), 0u);
    EXPECT_EQ(file.write("xx", 2), 0u);
    EXPECT_EQ(std::string(block, 8), "01234567");
    EXPECT_EQ(file.getSize(), 6u);
}

TEST(MemoryFile, SizeIsKeptWithinTheCapacity)
{
    // A size above the capacity would let reads run past the allocation.
    MemoryFile file(nullptr, 100, 4, kz::file::FILE_MODE_READ, nullptr);
    EXPECT_EQ(file.getSize(), 4u);
    char out[8];
    EXPECT_EQ(file.read(out, 8), 4u);
    // A block the file makes for itself starts out zero-filled.
    EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));

    // Negative sizes and capacities count as 0, which leaves a file that accepts no bytes.
    MemoryFile empty(nullptr, -3, -1, kz::file::FILE_MODE_READ, nullptr);
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(empty.getCapacity(), 0);
    EXPECT_FALSE(empty.writeByte('x'));
}

TEST(MemoryFile, TellsTheFileOperationHandler)
{
    filetest::StubFileManager manager;
    filetest::RecordingHandler handler;
    manager.setFileOperationHandler(&handler);
    // The answer 1 asks for a retry, but the opening did not fail, so it is told just once.
    handler.answers = {1};

    char block[4] = {'a', 'b', 'c', 'd'};
    MemoryFile file(block, 4, 4, kz::file::FILE_MODE_READ, &manager);
    char out[2];
    file.read(out, 2);
    file.readByte();
    file.write("z", 1);
    ASSERT_EQ(handler.calls.size(), 3u) << "opening and reading are told; writing is not";
    EXPECT_EQ(handler.calls[0].operation, 0);
    EXPECT_EQ(handler.calls[1].operation, 2);
    EXPECT_EQ(handler.calls[2].operation, 2);
    for (const filetest::HandlerCall& call : handler.calls) {
        // Handlers get this fixed text as the path, while getName on a memory file is empty.
        EXPECT_EQ(call.path, "<memoryfile>");
        EXPECT_FALSE(call.failed);
    }
}
