/*
 * Exercises the file-backed input and output streams against real files in a scratch folder,
 * against memory files, and with no file at all. Tests open a file as a File pointer or by path,
 * hand it to a stream, and compare results with the bytes seen through the standard library, so an
 * error shared by the reader and the writer still shows. A stream deletes its file on destruction
 * unless told it is not the owner, so writers sit in inner scopes that close before the contents
 * are checked. Tests that replace the global file manager put the previous one back.
 */
#include "kz/file/kzFileStream.h"
#include "tests/support/ScratchFolder.h"

#include "kz/base/kzString.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileWin.h"
#include "kz/file/kzMemoryFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::BaseStream;
using kz::CachedInputStream;
using kz::FileInputStream;
using kz::FileOutputStream;
using kz::file::File;
using kz::file::FileWin;
using kz::file::MemoryFile;

// A fresh folder under the documents folder, removed with everything in it afterwards.
class FileStreamTest : public testing::Test {
protected:
    std::string pathOf(const char* name) const { return m_scratch / name; }

    // Reads through the standard library rather than the streams under test. A missing file gives
    // an empty vector, not an error, so callers check the size or the full text.
    static std::vector<unsigned char> contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    // The stream closes on return, so the bytes are on disk before a test opens the same path.
    static void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Returns a raw pointer that the caller must hand on: a stream built without FLAG_NOT_OWNER
    // deletes it.
    static File* openRead(const std::string& path) {
        return FileWin::create(kz::String(path.c_str()), kz::file::FILE_MODE_READ, nullptr);
    }
    static File* openWrite(const std::string& path) {
        return FileWin::create(kz::String(path.c_str()), kz::file::FILE_MODE_WRITE, nullptr);
    }

    // Must stay declared before m_dir, whose initialiser calls root() on it; members are
    // initialised in declaration order.
    zvtest::ScratchFolder m_scratch{"filestream"};
    fs::path m_dir = m_scratch.root();
};

TEST_F(FileStreamTest, WrittenValuesReadBack) {
    const std::string path = pathOf("values.bin");
    {
        FileOutputStream out(openWrite(path), BaseStream::FLAG_BINARY);
        ASSERT_TRUE(out.isValid());
        // In binary mode the string goes out with its terminating zero, so "ab" takes 3 bytes and
        // this line writes 4 + 2 + 1 + 3 = 10.
        out.writeUInt32(0x11223344u).writeInt16(-2).writeUInt8(0xAB).writeString("ab");
        // Affects the multi-byte values written from here on: 0x55667788 lands as 55 66 77 88,
        // while the unswapped 0x11223344 above lands as 44 33 22 11.
        out.setByteSwap(true);
        out.writeUInt32(0x55667788u).writeFloat(1.5f).writeInt64(-3);
        out.setByteSwap(false);
        out.writeDouble(0.25).writeBool(true);
        EXPECT_EQ(out.write("xyz", 3), 3);
        EXPECT_EQ(out.getWritePosition(), 4 + 2 + 1 + 3 + 4 + 4 + 8 + 8 + 1 + 3);
        // An output stream's remaining count is the size of the file, which equals the position
        // only because nothing has been written beyond or sought back from the end.
        EXPECT_EQ(out.getRemaining(), out.getWritePosition());
        // Text mode for one write, as the XML writer does.
        const unsigned flags = out.getFlags();
        out.setFlags(flags & ~BaseStream::FLAG_BINARY);
        // Without the binary flag the integer becomes digits and the string loses its terminating
        // zero: "-5" and " ok" make 5 bytes. The float adds nothing, as the size and tail checked
        // below show.
        out.writeInt32(-5).writeString(" ok").writeFloat(1.0f);
        out.printf("%s=%d", "n", 42);
        out.setFlags(flags);
        out.flush();
    }
    const auto bytes = contents(path);
    // 38 binary bytes, 5 from the text-mode writes and 4 from the formatted "n=42".
    ASSERT_EQ(bytes.size(), 38u + 5u + 4u);
    const unsigned char head[] = {0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xAB, 'a', 'b', 0,
                                  0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);
    EXPECT_EQ(std::string(bytes.end() - 9, bytes.end()), "-5 okn=42");

    FileInputStream in(openRead(path), BaseStream::FLAG_BINARY);
    ASSERT_TRUE(in.isValid());
    EXPECT_EQ(in.getRemaining(), 47);
    unsigned a = 0;
    short b = 0;
    unsigned char c = 0;
    char text[3] = {};
    unsigned d = 0;
    float f = 0;
    long long e = 0;
    double g = 0;
    bool h = false;
    // Reads must follow the order, widths and byte-swap switches of the writes, since the file
    // holds no type information.
    in.readUInt32(a).readInt16(b).readUInt8(c);
    // Takes the string as raw bytes; the third is its stored zero, which terminates the buffer for
    // the comparison below.
    EXPECT_EQ(in.read(text, 3), 3);
    in.setByteSwap(true);
    in.readUInt32(d).readFloat(f).readInt64(e);
    in.setByteSwap(false);
    in.readDouble(g).readBool(h);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, 0xAB);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(d, 0x55667788u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(e, -3);
    EXPECT_EQ(g, 0.25);
    EXPECT_TRUE(h);
    // 35 is the 38 binary bytes less the unread "xyz"; with the 9 text bytes that leaves 12 of 47.
    EXPECT_EQ(in.getReadPosition(), 35);
    EXPECT_EQ(in.getRemaining(), 12);

    // Reading past the end delivers what is left, then nothing.
    char rest[64];
    EXPECT_EQ(in.read(rest, sizeof(rest)), 12);
    EXPECT_EQ(std::string(rest, 12), "xyz-5 okn=42");
    EXPECT_EQ(in.read(rest, sizeof(rest)), 0);
    EXPECT_EQ(in.getRemaining(), 0);
    int byte = 0;
    EXPECT_FALSE(in.peek(byte));
    EXPECT_EQ(byte, -1);
}

TEST_F(FileStreamTest, OutputPositioning) {
    const std::string path = pathOf("positions.txt");
    {
        FileOutputStream out(openWrite(path), 0);
        ASSERT_EQ(out.write("abcdefgh", 8), 8);
        ASSERT_TRUE(out.setWritePosition(2));
        EXPECT_EQ(out.getWritePosition(), 2);
        ASSERT_EQ(out.write("XY", 2), 2);
        // From the end counts from the file's size.
        ASSERT_TRUE(out.seek(-1, BaseStream::SEEK_FROM_END));
        // The file holds 8 bytes, so one back from the end is 7. Writing two bytes there replaces
        // the 'h' and grows the file to 9.
        EXPECT_EQ(out.getWritePosition(), 7);
        ASSERT_EQ(out.write("Z!", 2), 2);
        // The position is 9 after the last write, so moving back 9 reaches exactly 0.
        ASSERT_TRUE(out.seek(-9, BaseStream::SEEK_FROM_CURRENT));
        ASSERT_EQ(out.write("_", 1), 1);
        // Neither a negative target nor an unknown origin is accepted.
        EXPECT_FALSE(out.setWritePosition(-1));
        EXPECT_FALSE(out.seek(0, 7));
        // Still the whole size of 9, although the position is only 1 after the last successful
        // write.
        EXPECT_EQ(out.getRemaining(), 9);
    }
    const auto bytes = contents(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "_bXYefgZ!");
}

TEST_F(FileStreamTest, InputPositioningAndPeek) {
    const std::string path = pathOf("peek.bin");
    writeBytes(path, {0x10, 0xFF, 0x7F, 0x80, 0x00, 0x42});
    FileInputStream in(openRead(path), 0);
    ASSERT_TRUE(in.isValid());

    struct Case {
        int offset;
        int origin;
        bool ok;
        int position; // afterwards
    };
    // The cases run in order on one stream, each starting where the last one ended. Rejected seeks
    // must leave the position alone: -7 from 6 would give -1, so it stays at 6. The last case
    // returns to 0, where the peek loop below has to start.
    const Case cases[] = {
        {1, BaseStream::SEEK_FROM_START, true, 1},
        {2, BaseStream::SEEK_FROM_CURRENT, true, 3},
        {-1, BaseStream::SEEK_FROM_CURRENT, true, 2},
        {-2, BaseStream::SEEK_FROM_END, true, 4},
        {0, BaseStream::SEEK_FROM_END, true, 6},
        {-1, BaseStream::SEEK_FROM_START, false, 6},
        {-7, BaseStream::SEEK_FROM_CURRENT, false, 6},
        {-7, BaseStream::SEEK_FROM_END, false, 6},
        {0, 3, false, 6},
        {0, BaseStream::SEEK_FROM_START, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(in.seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(in.getReadPosition(), c.position);
        EXPECT_EQ(in.getRemaining(), 6 - c.position);
    }

    // A file stream gives the byte signed and does not consume it.
    const int expected[] = {0x10, -1, 0x7F, -128, 0, 0x42};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // 99 is not among the expected values, so a peek that returned true without storing
        // anything would be caught.
        int byte = 99;
        ASSERT_TRUE(in.peek(byte));
        EXPECT_EQ(byte, expected[i]);
        EXPECT_EQ(in.getReadPosition(), i);
        unsigned char value = 0;
        in.readUInt8(value);
        EXPECT_EQ(static_cast<signed char>(value), expected[i]);
    }
    int byte = 0;
    // At the end the stored value is -1, the same as for a real 0xFF byte, so only the return
    // value tells the two apart.
    EXPECT_FALSE(in.peek(byte));
    EXPECT_EQ(byte, -1);

    // Having reached the end does not stick: after moving back, the last byte can be read again.
    ASSERT_TRUE(in.setReadPosition(5));
    unsigned char last = 0;
    in.readUInt8(last);
    EXPECT_EQ(last, 0x42);
}

TEST_F(FileStreamTest, WithoutAFileEverythingFails) {
    // The cast selects the constructor taking a File; a bare nullptr would fit the path
    // constructor equally well.
    FileInputStream in(static_cast<File*>(nullptr), 0);
    FileOutputStream out(static_cast<File*>(nullptr), 0);
    // A missing file opened by name, with and without a directory.
    FileOutputStream missingDir("log.txt", pathOf("no/such/folder").c_str(), 0);
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    // The manager is absent only while the two path constructors run, and no assertion stands in
    // between that could leave the test before it is restored.
    kz::file::g_fileManager = nullptr;
    FileInputStream noManagerIn(pathOf("x").c_str(), 0);
    FileOutputStream noManagerOut(pathOf("x").c_str(), 0);
    kz::file::g_fileManager = saved;

    for (FileInputStream* s : {&in, &noManagerIn}) {
        EXPECT_FALSE(s->isValid());
        EXPECT_EQ(s->getFile(), nullptr);
        char buffer[4];
        EXPECT_EQ(s->read(buffer, 4), 0);
        EXPECT_EQ(s->getReadPosition(), -1);
        EXPECT_EQ(s->getRemaining(), 0);
        EXPECT_FALSE(s->seek(0, BaseStream::SEEK_FROM_START));
        EXPECT_FALSE(s->setReadPosition(0));
        int byte = 0;
        EXPECT_FALSE(s->peek(byte));
        EXPECT_EQ(byte, -1);
        // A failed read must leave the caller's variable untouched, so it starts at a recognisable
        // 7.
        unsigned value = 7;
        s->readUInt32(value);
        EXPECT_EQ(value, 7u);
    }
    for (FileOutputStream* s : {&out, &missingDir, &noManagerOut}) {
        EXPECT_FALSE(s->isValid());
        EXPECT_EQ(s->write("abc", 3), 0);
        EXPECT_EQ(s->getWritePosition(), -1);
        EXPECT_FALSE(s->setWritePosition(0));
        EXPECT_EQ(s->getRemaining(), 0);
        // These return nothing to check; they only have to cope with having no file.
        s->flush();
        s->writeUInt32(1).writeString("x");
    }
    // The output stream built without a manager must not have created the file by another route.
    EXPECT_FALSE(fs::exists(pathOf("x")));
}

TEST_F(FileStreamTest, NameAndDirectoryJoinOnDisk) {
    struct Case {
        std::string directory;
        const char* name;
    };
    const Case cases[] = {
        {m_dir.string(), "plain.log"},
        {m_dir.string() + "/", "slash.log"},
        {m_dir.string() + "\\", "backslash.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FileOutputStream out(c.name, c.directory.c_str(), 0);
            ASSERT_TRUE(out.isValid());
            out.writeInt32(12).writeString(" line\n");
        }
        // Looking the file up by its plain name in the scratch folder proves that the separator
        // was neither missing nor made part of the name.
        const auto bytes = contents(pathOf(c.name));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12 line\n");
    }
    FileOutputStream noName("", m_dir.string().c_str(), 0);
    EXPECT_FALSE(noName.isValid());
}

// The file manager opens the path for the path constructors: a read of a missing file fails, a
// write creates it.
TEST_F(FileStreamTest, PathConstructorsOpenThroughTheFileManager) {
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    // Creates a manager only when none exists. The result is not assigned to the global here, so
    // the assertion below relies on createFileManager() installing it.
    kz::file::FileManager* manager = saved != nullptr ? nullptr : kz::file::createFileManager();
    ASSERT_NE(kz::file::g_fileManager, nullptr);
    const std::string path = pathOf("managed.bin");
    {
        // Has to come before the write below, which creates this same path.
        FileInputStream missing(path.c_str(), BaseStream::FLAG_NOT_OWNER);
        EXPECT_FALSE(missing.isValid());
    }
    {
        // The stream deletes a file it opened itself even when told it is not the owner.
        FileOutputStream out(path.c_str(), BaseStream::FLAG_NOT_OWNER | BaseStream::FLAG_BINARY);
        ASSERT_TRUE(out.isValid());
        EXPECT_EQ(out.getFlags() & BaseStream::FLAG_NOT_OWNER, 0u);
        out.writeUInt16(0xA1B2);
    }
    {
        FileInputStream in(path.c_str(), BaseStream::FLAG_BINARY);
        ASSERT_TRUE(in.isValid());
        unsigned short value = 0;
        in.readUInt16(value);
        EXPECT_EQ(value, 0xA1B2);
    }
    // Does nothing when a manager already existed, as the pointer is then null.
    delete manager;
    kz::file::g_fileManager = saved;
}

// A memory file that reports its deletion.
class TrackedFile : public MemoryFile {
public:
    // The flag is written from the destructor, so the bool must outlive the file.
    TrackedFile(bool* deleted) : MemoryFile(nullptr, 0, 16, kz::file::FILE_MODE_WRITE, nullptr),
                                 m_deleted(deleted) {}
    ~TrackedFile() override { *m_deleted = true; }
    bool* m_deleted;
};

TEST_F(FileStreamTest, OwnerFlagDecidesWhoDeletesTheFile) {
    for (bool notOwner : {false, true}) {
        SCOPED_TRACE(notOwner);
        const unsigned flags = notOwner ? BaseStream::FLAG_NOT_OWNER : 0u;
        bool inDeleted = false;
        bool outDeleted = false;
        auto* inFile = new TrackedFile(&inDeleted);
        auto* outFile = new TrackedFile(&outDeleted);
        {
            FileInputStream in(inFile, flags);
            FileOutputStream out(outFile, flags);
            EXPECT_EQ(in.getFile(), inFile);
            EXPECT_EQ(out.getFile(), outFile);
        }
        // Leaving the scope above destroyed both streams, so each flag now tells whether its
        // stream deleted the file.
        EXPECT_EQ(inDeleted, !notOwner);
        EXPECT_EQ(outDeleted, !notOwner);
        if (notOwner) {
            // Only the non-owning case may delete here; in the other the streams have already done
            // so and a second delete would be undefined.
            delete inFile;
            delete outFile;
        }
    }
}

TEST_F(FileStreamTest, MemoryFileThroughStreams) {
    MemoryFile file(nullptr, 0, 8, kz::file::FILE_MODE_WRITE, nullptr);
    {
        // The file lives on the stack, so the stream must not own it.
        FileOutputStream out(&file, BaseStream::FLAG_NOT_OWNER | BaseStream::FLAG_BINARY);
        // The file takes what fits and the stream says so.
        EXPECT_EQ(out.write("0123456789", 10), 8);
        EXPECT_EQ(out.getRemaining(), 8);
    }
    // The position belongs to the file and not to the stream; writing left it at 8, from where a
    // reader would find nothing.
    ASSERT_TRUE(file.seek(0, kz::file::SeekBegin));
    FileInputStream in(&file, BaseStream::FLAG_NOT_OWNER);
    EXPECT_EQ(in.getRemaining(), 8);
    char buffer[16] = {};
    EXPECT_EQ(in.read(buffer, 16), 8);
    EXPECT_STREQ(buffer, "01234567");
    // A seek past the end leaves nothing to read rather than a negative count.
    EXPECT_TRUE(in.seek(4, BaseStream::SEEK_FROM_END));
    EXPECT_EQ(in.getRemaining(), 0);
    EXPECT_EQ(in.read(buffer, 16), 0);
    int byte = 0;
    EXPECT_FALSE(in.peek(byte));
}

// The read-ahead stream in front of a disk file, as the loaders use it.
TEST_F(FileStreamTest, ReadAheadOverADiskFile) {
    std::vector<unsigned char> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Mixing in the higher bits makes neighbouring 256-byte blocks differ, so data copied from
        // the wrong buffer-load shows up.
        bytes[i] = static_cast<unsigned char>((i * 131) ^ (i >> 8));
    }
    bytes[70000] = 0xFF;
    const std::string path = pathOf("big.bin");
    writeBytes(path, bytes);

    FileInputStream file(openRead(path), BaseStream::FLAG_BINARY);
    ASSERT_TRUE(file.isValid());
    CachedInputStream cached(&file, 4096);
    EXPECT_EQ(cached.getRemaining(), 200000);
    std::vector<unsigned char> out;
    unsigned char chunk[9000];
    int size = 1;
    while (true) {
        // Gives sizes from 1 to 8999, which fit the chunk: 8, 57, 400, 2801, 1610, 2272, 6906 and
        // so on. Some are below the 4096-byte cache and some above it, so reads fall within,
        // across and beyond a buffer-load.
        size = size * 7 % 8999 + 1;
        const int got = cached.read(chunk, size);
        out.insert(out.end(), chunk, chunk + got);
        // A short count marks the end. Should a read finish exactly on the last byte, the next
        // returns 0 and stops the loop.
        if (got < size) {
            break;
        }
    }
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(cached.getRemaining(), 0);

    ASSERT_TRUE(cached.setReadPosition(70000));
    int byte = 0;
    ASSERT_TRUE(cached.peek(byte));
    // Unlike the plain file stream, which gives -1 for 0xFF, the cached stream gives the byte
    // unsigned.
    EXPECT_EQ(byte, 255);
    unsigned value = 0;
    cached.readUInt32(value);
    // Builds the expected value lowest byte first. The top byte is cast to unsigned before the
    // shift so that it cannot reach the sign bit of an int.
    EXPECT_EQ(value, bytes[70000] | bytes[70001] << 8 | bytes[70002] << 16 |
                         static_cast<unsigned>(bytes[70003]) << 24);
    // Handing the unread bytes back leaves the file where the reader stopped.
    cached.flush();
    EXPECT_EQ(file.getReadPosition(), 70004);
}

} // namespace
