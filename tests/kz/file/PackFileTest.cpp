// The pack reader and writer: packs from an independent writer (pack_files.py), entries of the
// engine's own codecs, the engine's commit, damaged packs, listings and the file manager's mounts.

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzCompressorLZX.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/file/kzFilePack.h"
#include "kz/file/kzFilePackFile.h"
#include "kz/file/kzPath.h"
#include "platform/os/osTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::file::FilePack;
using kz::file::FilePackFile;
using kz::file::PackEntry;

// Two paths with one hash (found by search; pack_files.py checks them too).
constexpr const char* kFirstOfPair = "dup/a0080.txt";
constexpr const char* kSecondOfPair = "dup/udaae.txt";

// Gives the raw bytes with no newline translation. A file that cannot be opened reads as an empty
// string, not as an error.
std::string readDiskFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders and replaces existing content. The stream closes on return, so a
// pack opened right afterwards sees the whole file.
void writeDiskFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the documents folder, removed at the end.
class Scratch {
public:
    Scratch()
    {
        // The running number keeps folders of one process apart even if two of them read the same
        // clock value; the clock value keeps apart the folders of different runs.
        static std::atomic<int> s_counter{0};
        m_path = fs::path(kz::file::FileManagerImpl::getDocumentsFolder().getData()) /
                 ("pack-" + std::to_string(platform::os::queryPerformanceCounter()) + "-" +
                  std::to_string(++s_counter));
        fs::create_directories(m_path);
    }
    ~Scratch()
    {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters because this runs in a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Asks for the full size from the current position, so after a seek it gives only what follows. A
// read that comes up short shortens the string, and a failed one gives an empty string.
std::string readEntry(kz::file::File* file)
{
    std::string bytes(file->getSize(), '\0');
    const uint32_t got = bytes.empty() ? 0 : file->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.resize(got);
    return bytes;
}

// The whole entry, or "<null>" when it does not open.
std::string openAndRead(FilePack& pack, const std::string& path)
{
    std::unique_ptr<kz::file::File> file(pack.openEntry(path.c_str()));
    return file ? readEntry(file.get()) : "<null>";
}

// --- A pack assembler for exact layouts and damaged packs --------------------------------------

struct RawEntry {
    std::string path;
    uint8_t kind;
    // The size after decoding, as the record states it; the stored size is taken from the bytes
    // themselves.
    uint32_t size;
    std::string stored;
};

// Overwrites four bytes in place, low byte first; the string must already reach past them. The
// value 0x78563412 is laid down as 12 34 56 78.
void putLE32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t getLE32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    // The step through uint8_t stops sign extension: where char is signed, a byte 0xFF would
    // otherwise widen to 0xFFFFFFFF and spoil the bytes above it.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Lays out a 12-byte header (magic, index size, count), one 17-byte record for each entry, then
// the stored bytes back to back. Two entries of 5 bytes give an index size of 38, with the first
// entry at 46 and the second at 51. Nothing is checked or added: no listing and no sums, so tests
// control every byte.
std::string assemblePack(const std::vector<RawEntry>& entries)
{
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::string bytes(12 + 17 * count, '\0');
    putLE32(bytes, 0, FilePack::kMagic);
    // The index size covers the count field and the records, but not the magic or itself.
    putLE32(bytes, 4, 4 + 17 * count);
    putLE32(bytes, 8, count);
    for (uint32_t i = 0; i < count; ++i) {
        const RawEntry& entry = entries[i];
        const size_t record = 12 + 17 * i;
        // The record holds just a hash of the path. The name itself appears in a pack only if a
        // listing entry carries it.
        putLE32(bytes, record, kz::file::hashPath(entry.path.c_str()));
        putLE32(bytes, record + 4, static_cast<uint32_t>(entry.stored.size()));
        putLE32(bytes, record + 8, entry.size);
        bytes[record + 12] = static_cast<char>(entry.kind);
        // The length before the append is where this entry's bytes start. The record's fields are
        // packed without padding, so the offset follows the single kind byte at 13.
        putLE32(bytes, record + 13, static_cast<uint32_t>(bytes.size()));
        bytes += entry.stored;
    }
    return bytes;
}

// Where a record begins in the pack: record 0 at 12, record 1 at 29. Within it the hash is at 0,
// the stored size at 4, the size at 8, the kind at 12 and the offset at 13.
size_t recordAt(int index)
{
    return 12 + 17 * static_cast<size_t>(index);
}

// Builds the content of a "filepack.list" entry: a 32-bit count, then each name as a 16-bit length
// and its bytes without a terminator, so "a" becomes 01 00 61. The count is a separate argument so
// that it can contradict the names.
std::string listingOf(const std::vector<std::string>& names, uint32_t count)
{
    std::string bytes(4, '\0');
    putLE32(bytes, 0, count);
    for (const std::string& name : names) {
        bytes += static_cast<char>(name.size() & 0xFF);
        bytes += static_cast<char>(name.size() >> 8);
        bytes += name;
    }
    return bytes;
}

std::string listingOf(const std::vector<std::string>& names)
{
    return listingOf(names, static_cast<uint32_t>(names.size()));
}

template <typename Compressor>
std::string compressWith(Compressor&& compressor, const std::string& data, int level)
{
    int result = 0;
    // The compressor allocates the buffer, so the same compressor has to free it, once the bytes
    // are copied out.
    unsigned char* packed = compressor.compressToNewBuffer(data.data(), static_cast<int>(data.size()), result,
                                                           level, kz::compression::kHintInputSize);
    EXPECT_GT(result, 0) << compressor.name();
    // EXPECT_GT records a failure without leaving the function, so a negative result is turned
    // into a length of 0 here.
    std::string bytes(reinterpret_cast<const char*>(packed), result > 0 ? result : 0);
    compressor.free(packed);
    return bytes;
}

std::string zlibStream(const std::string& data, int level = 255)
{
    return compressWith(kz::compression::CompressorZLIB(), data, level);
}

// The same size and seed give the same bytes on each run, since the standard fixes the generator's
// sequence. About seven turns in ten add a word and the rest add 50 random bytes, which mixes
// stretches that compress well with stretches that hardly compress.
std::string sampleContent(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const char* const words[] = {"throttle ", "brake ", "ramp ", "<node/>", "\n", "loop "};
    std::string out;
    while (out.size() < size) {
        if (random() % 10 < 7) {
            out += words[random() % 6];
        } else {
            for (int i = 0; i < 50; ++i)
                out += static_cast<char>(random());
        }
    }
    // The last piece added may overshoot, so the result is cut to the exact size.
    out.resize(size);
    return out;
}

// Copies the engine's list into a vector, which gtest can compare and print, in the same order.
std::vector<std::string> namesOf(const kz::List<kz::String>& list)
{
    std::vector<std::string> names;
    for (const kz::String& name : list)
        names.push_back(name.getData());
    return names;
}

// --- Fixture: the independent writer's pack -------------------------------------------------------

struct ManifestLine {
    int kind;
    std::string path;
};

// The static members hold one pack and its manifest for the whole suite, while m_folder is new for
// each test. Tests that commit copy the pack into m_folder first, because the others rely on the
// shared one staying as written.
class IndependentPackTest : public testing::Test {
protected:
    // The writer runs once for the suite; tests that change a pack work on a copy.
    static void SetUpTestSuite()
    {
        s_folder = new Scratch();
        const fs::path script = fs::path(__FILE__).parent_path() / "pack_files.py";
        const std::string command = "python3 '" + script.string() + "' write '" + s_folder->path().string() + "'";
        // Only remembered here; SetUp asserts it, so a failed writer shows up in each test with a
        // message.
        s_written = std::system(command.c_str()) == 0;
        std::ifstream manifest(*s_folder / "manifest.txt");
        ManifestLine line;
        while (manifest >> line.kind >> line.path)
            s_manifest.push_back(line);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
        // Cleared because SetUpTestSuite appends; if the suite runs again in the same process, the
        // entries would otherwise be listed twice.
        s_manifest.clear();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_written) << "pack_files.py write failed";
        // Most tests loop over the manifest, and with an empty one they would pass without
        // checking anything.
        ASSERT_GE(s_manifest.size(), 12u);
        m_packPath = (*s_folder / "independent.pak").string();
    }

    // The content the writer saved for a path outside the pack, which makes it an answer that does
    // not depend on the reader under test.
    static std::string expected(const std::string& path) { return readDiskFile(*s_folder / "expected" / path); }

    static Scratch* s_folder;
    static bool s_written;
    static std::vector<ManifestLine> s_manifest;
    Scratch m_folder;
    const std::vector<ManifestLine>& m_manifest = s_manifest;
    std::string m_packPath;
};

Scratch* IndependentPackTest::s_folder = nullptr;
bool IndependentPackTest::s_written = false;
std::vector<ManifestLine> IndependentPackTest::s_manifest;

// Each entry is read three ways: in one piece, in small pieces, and from the tail back to the
// start. The last two matter for entries that are inflated as the reader advances, where the
// position and the inflated amount can differ.
TEST_F(IndependentPackTest, EveryEntryOfEveryKindReadsBackByteEqual)
{
    FilePack pack;
    ASSERT_TRUE(pack.open(m_packPath.c_str()));
    for (const ManifestLine& line : m_manifest) {
        SCOPED_TRACE(line.path);
        const std::string content = expected(line.path);
        const PackEntry* entry = pack.findEntry(line.path.c_str());
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(line.kind, entry->m_kind);
        EXPECT_EQ(content, openAndRead(pack, line.path));

        // Piecewise, in steps that do not divide any frame or inflate step.
        std::unique_ptr<kz::file::File> file(pack.openEntry(line.path.c_str()));
        ASSERT_NE(nullptr, file);
        std::string pieces;
        char buffer[7919];
        // A read of 0 bytes marks the end, and isEOF has to agree with it afterwards.
        while (uint32_t got = file->read(buffer, sizeof(buffer)))
            pieces.append(buffer, got);
        EXPECT_EQ(content, pieces);
        EXPECT_TRUE(file->isEOF());

        // The tail first, then back to the start: streamed entries keep what they inflated.
        if (content.size() > 100) {
            std::unique_ptr<kz::file::File> again(pack.openEntry(line.path.c_str()));
            // Reaching the last 100 bytes makes a streamed entry inflate everything before them;
            // the seek back to 0 must then find those bytes again.
            ASSERT_TRUE(again->seek(-100, kz::file::SeekEnd));
            std::string tail(100, '\0');
            EXPECT_EQ(100u, again->read(tail.data(), 100));
            EXPECT_EQ(content.substr(content.size() - 100), tail);
            ASSERT_TRUE(again->seek(0, kz::file::SeekBegin));
            EXPECT_EQ(content, readEntry(again.get()));
        }
    }
}

TEST_F(IndependentPackTest, ListingAndShadowedHashCollision)
{
    FilePack pack;
    ASSERT_TRUE(pack.open(m_packPath.c_str()));
    kz::List<kz::String> listing;
    pack.getListing(listing);
    std::vector<std::string> wanted;
    for (const ManifestLine& line : m_manifest)
        wanted.push_back(line.path);
    // The manifest leaves out the second path of the pair, but the pack's listing names it last,
    // so it is added by hand.
    wanted.push_back(kSecondOfPair);
    EXPECT_EQ(wanted, namesOf(listing));

    // Of two paths with one hash, the one recorded first is found under both.
    ASSERT_EQ(kz::file::hashPath(kFirstOfPair), kz::file::hashPath(kSecondOfPair));
    // Records carry no names, so a lookup cannot tell the two paths apart and the earlier record
    // wins. The second file's own content is out of reach.
    EXPECT_EQ("recorded first\n", openAndRead(pack, kFirstOfPair));
    EXPECT_EQ("recorded first\n", openAndRead(pack, kSecondOfPair));
}

TEST_F(IndependentPackTest, PathFormsOpenTheSameEntry)
{
    FilePack pack;
    ASSERT_TRUE(pack.open(m_packPath.c_str()));
    const std::string content = expected("data/Level.xml");
    // Case, the kind of slash and one leading "./", ".\" or "/" make no difference to a lookup.
    for (const char* path : {"data/Level.xml", "./data/level.xml", "/data/level.xml", "\\DATA\\LEVEL.XML",
                             ".\\data/Level.xml", "DATA/level.XML"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(pack.contains(path));
        EXPECT_EQ(content, openAndRead(pack, path));
    }
    // Beyond that, paths are not resolved: ".." and a doubled slash stay part of the name and so
    // lead to another hash. An empty path, or one that is empty once "./" is dropped, finds
    // nothing.
    for (const char* path : {"data/Level.xm", "../data/Level.xml", "data//Level.xml", "", "./"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(pack.contains(path));
        EXPECT_EQ(nullptr, std::unique_ptr<kz::file::File>(pack.openEntry(path)));
    }
}

TEST_F(IndependentPackTest, FileManagerMountsAndListsRealPacks)
{
    // The factory is global to the process, so the previous one is put back for the tests that run
    // later.
    const kz::file::PackFileFactory previous = FilePack::registerFactory();
    {
        // The inner scope destroys this manager, and with it its mounts, before the factory
        // changes.
        kz::file::FileManagerImpl manager;
        ASSERT_TRUE(manager.mountFilePack(m_packPath.c_str(), "data:", 0));
        // A file that is no pack is refused at the mount and not at the first read.
        EXPECT_FALSE(manager.mountFilePack((*s_folder / "manifest.txt").string().c_str(), "text:", 0));

        const std::string level = expected("data/Level.xml");
        auto read = [&manager](const char* path) {
            std::unique_ptr<kz::file::File> file(manager.openFile(path, kz::file::FILE_MODE_READ, false));
            return file ? readEntry(file.get()) : std::string("<null>");
        };
        EXPECT_EQ(level, read("data:/data/Level.xml"));
        EXPECT_EQ(level, read("data:/DATA/LEVEL.XML"));
        EXPECT_EQ(level, read("data:/./data/level.xml"));
        // The drive name is compared with its case, unlike the entry's path behind it.
        EXPECT_EQ("<null>", read("DATA:/data/Level.xml"));
        // A path without a drive reaches the pack only with the SearchAllDrives flag, which is set
        // next to show the difference.
        EXPECT_EQ("<null>", read("data/Level.xml"));
        manager.addFlag(kz::file::FileManager::SearchAllDrives);
        EXPECT_EQ(level, read("data/Level.xml"));
        EXPECT_TRUE(manager.fileExists("data:/tex/kind16.tex", false));
        std::unique_ptr<kz::file::File> entry(manager.openFile("data:/lzx/frames.bin", kz::file::FILE_MODE_READ, false));
        ASSERT_NE(nullptr, entry);
        EXPECT_TRUE(entry->isPacked());

        kz::DBNode root("root");
        manager.removeFlag(kz::file::FileManager::SearchAllDrives);
        EXPECT_TRUE(manager.getDirectoryList("data:/data/*.xml", &root, false));
        // The listing nests as drive, directory, file, with the names held in "name" values. The
        // directory has a single child because just one file under "data" matches the pattern.
        const kz::DBNode* drive = root.getFirstChild();
        ASSERT_NE(nullptr, drive);
        const kz::DBNode* directory = drive->getFirstChild();
        ASSERT_NE(nullptr, directory);
        EXPECT_STREQ("data", static_cast<const char*>(directory->getValue(kz::HashKey("name"))->getData()));
        ASSERT_EQ(1, directory->getChildCount());
        EXPECT_STREQ("Level.xml",
                     static_cast<const char*>(directory->getFirstChild()->getValue(kz::HashKey("name"))->getData()));
        // The drive was mounted as "data:" and is found without the colon, so both spellings mean
        // the same drive.
        EXPECT_TRUE(manager.unmountFilePack("data"));
        EXPECT_EQ("<null>", read("data:/data/Level.xml"));
    }
    kz::file::registerPackFileFactory(previous);

    // The file system's start-up makes mountFilePack mount these packs.
    kz::file::registerPackFileFactory(nullptr);
    // Creating and deleting a manager affects the global pointer, so the old value is saved here
    // and restored after the delete.
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    kz::file::FileManager* created = kz::file::createFileManager();
    EXPECT_EQ(&FilePack::create, kz::file::getPackFileFactory());
    EXPECT_TRUE(created->mountFilePack(m_packPath.c_str(), "data", 0));
    delete created;
    kz::file::g_fileManager = saved;
    kz::file::registerPackFileFactory(previous);
}

TEST_F(IndependentPackTest, CommitRebuildsThePackThatReadsBackTheSame)
{
    // The commit replaces the pack file, so it works on a copy in a folder of its own; that also
    // lets the temporary file beside it be checked.
    const fs::path packPath = m_folder / "work" / "data.pak";
    fs::create_directories(packPath.parent_path());
    fs::copy_file(m_packPath, packPath);
    const fs::path loose = m_folder / "loose";
    const std::string added = sampleContent(50000, 3);
    const std::string replacement = "a new readme\n";
    // Seven bytes are too few for compression to gain anything, so this entry is expected to end
    // up stored as it is.
    const std::string incompressible = sampleContent(40, 4).substr(0, 7);
    writeDiskFile(loose / "added" / "Track.xml", added);
    writeDiskFile(loose / "readme.txt", replacement);
    writeDiskFile(loose / "tiny.bin", incompressible);

    // The sources are found through a mounted directory, the pack itself on disk.
    kz::file::FileManagerImpl manager;
    manager.mountDirectory(loose.string().c_str(), "loose:");
    manager.addFlag(kz::file::FileManager::SearchAllDrives);
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    // The pack looks up its source files through the global manager; without this, relative names
    // such as "added/Track.xml" would not lead to the loose folder.
    kz::file::g_fileManager = &manager;

    FilePack pack;
    ASSERT_TRUE(pack.open(packPath.string().c_str()));
    EXPECT_FALSE(pack.isModified());
    pack.addFile("added/Track.xml");
    pack.addFile("./readme.txt");
    pack.addFile("tiny.bin");
    // Adding a file twice must still give one entry, which the count and the listing below
    // confirm.
    pack.addFile("tiny.bin");
    pack.removeFile("data/big.bin");
    // Removal follows the same path rules as lookup, so other capitals still hit "tex/kind16.tex".
    pack.removeFile("TEX/KIND16.TEX");
    EXPECT_TRUE(pack.isModified());
    // The argument true asks for the source files to be deleted once the new pack is in place. The
    // same object then serves the new pack without being opened again.
    ASSERT_TRUE(pack.commit(true));
    kz::file::g_fileManager = saved;

    EXPECT_FALSE(pack.isModified());
    EXPECT_FALSE(fs::exists(packPath.parent_path() / FilePack::kTemporaryName));
    EXPECT_FALSE(fs::exists(loose / "added" / "Track.xml"));
    EXPECT_FALSE(fs::exists(loose / "tiny.bin"));

    // Carried-over entries keep their kinds and content; removed ones are gone.
    for (const ManifestLine& line : m_manifest) {
        SCOPED_TRACE(line.path);
        if (line.path == "data/big.bin" || line.path == "tex/kind16.tex") {
            EXPECT_FALSE(pack.contains(line.path.c_str()));
            continue;
        }
        // This entry was replaced, so the writer's expected content no longer applies; the new
        // content is checked after the loop.
        if (line.path == "readme.txt")
            continue;
        ASSERT_NE(nullptr, pack.findEntry(line.path.c_str()));
        EXPECT_EQ(line.kind, pack.findEntry(line.path.c_str())->m_kind);
        EXPECT_EQ(expected(line.path), openAndRead(pack, line.path));
    }
    // The pair's shadowing must survive the rebuild, which requires the carried-over records to
    // keep their order.
    EXPECT_EQ("recorded first\n", openAndRead(pack, kSecondOfPair));
    EXPECT_EQ(replacement, openAndRead(pack, "readme.txt"));
    EXPECT_EQ(added, openAndRead(pack, "added/track.xml"));
    EXPECT_EQ(incompressible, openAndRead(pack, "tiny.bin"));
    EXPECT_EQ(kz::file::PACK_KIND_STORED, pack.findEntry("tiny.bin")->m_kind);
    EXPECT_EQ(kz::file::PACK_KIND_STORED, pack.findEntry("readme.txt")->m_kind);

    // Entries commit compresses are zlib streams at level 2, which start "x^".
    const PackEntry* track = pack.findEntry("added/Track.xml");
    ASSERT_NE(nullptr, track);
    EXPECT_EQ(kz::file::PACK_KIND_ZLIB_STREAMED, track->m_kind);
    EXPECT_LT(track->m_storedSize, track->m_size);
    EXPECT_EQ("x^", readDiskFile(packPath).substr(track->m_offset, 2));

    // Index records: the count of the header, entries back to back after the index.
    const std::string bytes = readDiskFile(packPath);
    const uint32_t count = getLE32(bytes, 8);
    EXPECT_EQ(m_manifest.size() + 1 /* second of the pair */ - 2 /* removed */ + 2 /* new */ + 1 /* listing */ +
                  1 /* sums */,
              count);
    EXPECT_EQ(4 + 17 * count, getLE32(bytes, 4));
    // Walks the records with the position where the next entry must start. Any gap, overlap or
    // reordering shows at the first record it touches, and the last entry must end exactly at the
    // end of the file.
    uint32_t next = 12 + 17 * count;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(next, getLE32(bytes, recordAt(i) + 13)) << i;
        next += getLE32(bytes, recordAt(i) + 4);
    }
    EXPECT_EQ(bytes.size(), next);

    kz::List<kz::String> listing;
    pack.getListing(listing);
    std::vector<std::string> wanted;
    for (const ManifestLine& line : m_manifest) {
        if (line.path != "data/big.bin" && line.path != "tex/kind16.tex" && line.path != "readme.txt")
            wanted.push_back(line.path);
    }
    wanted.push_back(kSecondOfPair);
    // Added files follow the carried-over ones in the order they were added. The replaced
    // "readme.txt" therefore moves from its old place to here, and its leading "./" is gone.
    wanted.insert(wanted.end(), {"added/Track.xml", "readme.txt", "tiny.bin"});
    EXPECT_EQ(wanted, namesOf(listing));
}

TEST_F(IndependentPackTest, FailedCommitLeavesTheOldPackAndTheSources)
{
    const fs::path packPath = m_folder / "work" / "data.pak";
    fs::create_directories(packPath.parent_path());
    fs::copy_file(m_packPath, packPath);
    const fs::path source = m_folder / "source.txt";
    writeDiskFile(source, "kept\n");
    const std::string before = readDiskFile(packPath);

    FilePack pack;
    ASSERT_TRUE(pack.open(packPath.string().c_str()));
    // The valid source comes first, so the commit has already accepted one file when the missing
    // one stops it.
    pack.addFile(source.string().c_str());
    pack.addFile((m_folder / "missing.txt").string().c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pack.commit(true));
    const std::string failure = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, failure.find("missing.txt")) << failure;

    EXPECT_EQ(before, readDiskFile(packPath));
    EXPECT_FALSE(fs::exists(packPath.parent_path() / FilePack::kTemporaryName));
    // The commit was asked to delete its sources, but may do so only after success.
    EXPECT_TRUE(fs::exists(source));
    // The changes stay pending, and the object goes on reading from the old pack, as the next
    // check shows.
    EXPECT_TRUE(pack.isModified());
    EXPECT_EQ(expected("data/Level.xml"), openAndRead(pack, "data/Level.xml"));

    // The new pack is written beside the old one: a folder in the way stops the commit there.
    fs::create_directory(packPath.parent_path() / FilePack::kTemporaryName);
    FilePack blocked;
    ASSERT_TRUE(blocked.open(packPath.string().c_str()));
    blocked.addFile(source.string().c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(blocked.commit(false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("Cannot create " + (packPath.parent_path() / FilePack::kTemporaryName).string()))
        << log;
    EXPECT_EQ(before, readDiskFile(packPath));
}

// One FilePack is shared by four threads that read every manifest entry three times each. The
// reads must not disturb each other's file position, which is why the pack keeps a handle for each
// thread.
TEST_F(IndependentPackTest, ThreadsReadThroughHandlesOfTheirOwn)
{
    FilePack pack;
    ASSERT_TRUE(pack.open(m_packPath.c_str()));
    constexpr int kThreads = 4;
    std::latch started(kThreads);
    // Counted atomically and checked once after the join, which keeps gtest assertions out of the
    // threads.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // All readers are alive at once, so each has a thread id of its own.
            started.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                for (const ManifestLine& line : m_manifest) {
                    if (openAndRead(pack, line.path) != expected(line.path))
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches.load());
    // The four readers account for four handles, and one more exists besides, making five. The
    // latch matters here: if a reader could end before another started, the system might reuse its
    // thread id and the count would be lower.
    EXPECT_EQ(kThreads + 1, pack.getHandleCount());
    pack.close();
    // Closing drops the handles of the other threads too, and lookups and raw reads then fail
    // instead of using them.
    EXPECT_EQ(0, pack.getHandleCount());
    EXPECT_FALSE(pack.contains("readme.txt"));
    char byte = 0;
    EXPECT_FALSE(pack.readAt(0, &byte, 1));
}

// --- Packs of the engine's own codecs and exact layouts ---------------------------------------------

class PackLayoutTest : public testing::Test {
protected:
    // Writes the pack and opens it; the file stays for commits.
    bool openPack(FilePack& pack, const std::string& bytes, const std::string& name = "test.pak")
    {
        writeDiskFile(m_folder / name, bytes);
        return pack.open((m_folder / name).string().c_str());
    }

    Scratch m_folder;
};

// Packs one text with the engine's own compressors under each kind, so writer and reader must
// agree on the stream layouts. The two zlib entries differ in how they are read: one is inflated
// as the reader advances, the other in one go.
TEST_F(PackLayoutTest, EntriesOfTheEngineCodecsReadBack)
{
    const std::string text = sampleContent(100000, 11);
    // A named object because two entries use it; the helper takes temporaries as well as named
    // compressors.
    kz::compression::CompressorLZMA strongest;
    const std::vector<RawEntry> entries = {
        {"zlib/streamed.bin", kz::file::PACK_KIND_ZLIB_STREAMED, 100000, zlibStream(text)},
        {"zlib/whole.bin", kz::file::PACK_KIND_ZLIB_WHOLE, 100000, zlibStream(text, 0)},
        // Level 255: four literal position bits and four position bits.
        {"lzma/strongest.bin", kz::file::PACK_KIND_LZMA, 100000, compressWith(strongest, text, 255)},
        {"lzma/default.bin", kz::file::PACK_KIND_LZMA, 100000, compressWith(strongest, text, 127)},
        {"lzx/whole.bin", kz::file::PACK_KIND_LZX, 100000,
         compressWith(kz::compression::CompressorLZX(), text, 0)},
        {"stored.bin", kz::file::PACK_KIND_STORED, 100000, text},
    };
    FilePack pack;
    ASSERT_TRUE(openPack(pack, assemblePack(entries)));
    for (const RawEntry& entry : entries) {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(text, openAndRead(pack, entry.path));
    }
}

// Damage to the header or the index concerns the pack as a whole, so the open must fail, leave a
// message and leave the object closed.
TEST_F(PackLayoutTest, DamagedPacksFailToMount)
{
    const std::string good = assemblePack({{"a.txt", 0, 5, "hello"}, {"b.txt", 0, 5, "world"}});
    // Works on a copy of the good pack and changes one 32-bit field: 0 is the magic, 4 the index
    // size, 8 the count.
    auto with = [&good](size_t at, uint32_t value) {
        std::string bytes = good;
        putLE32(bytes, at, value);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"header cut short", good.substr(0, 11)},
        {"wrong magic", with(0, 0x78563412)},
        {"index size 0", with(4, 0)},
        {"index size not matching the count", with(4, 4 + 17 * 3)},
        {"count beyond the file", with(8, 0xFFFFFFFF)},
        {"count one too many", [&] {
             // The count and the index size agree with each other here, so only a check against
             // the file size can catch it: three records would end at 12 + 17 * 3 = 63, while the
             // file has 56 bytes.
             std::string bytes = with(8, 3);
             putLE32(bytes, 4, 4 + 17 * 3);
             return bytes;
         }()},
        {"index cut short", good.substr(0, 12 + 17 + 8)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FilePack pack;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(openPack(pack, test.bytes));
        EXPECT_NE("", testing::internal::GetCapturedStderr());
        EXPECT_FALSE(pack.isOpen());
        EXPECT_FALSE(pack.contains("a.txt"));
        EXPECT_EQ(0, pack.getHandleCount());
    }
    FilePack pack;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pack.open((m_folder / "no such pack.pak").string().c_str()));
    // Ends the capture and drops the expected message.
    testing::internal::GetCapturedStderr();
    // The undamaged bytes open, which shows that the failures above come from the changes and not
    // from the assembled layout.
    EXPECT_TRUE(openPack(pack, good));
}

// A record that cannot be true makes just its own entry disappear; the pack still opens and the
// other entry reads. The checks must not overflow: an offset of 0xFFFFFFFE plus 5 stored bytes
// wraps to 3 in 32 bits and would look valid. Sizes are judged by the codec, as deflate yields at
// most about 1032 bytes for each stored one.
TEST_F(PackLayoutTest, DamagedRecordsFailAlone)
{
    const std::string text = sampleContent(5000, 5);
    const std::string deflated = zlibStream(text);
    const std::string lzx = compressWith(kz::compression::CompressorLZX(), text, 0);
    // The damaged entry is the second; the first must still read.
    const struct {
        const char* name;
        RawEntry entry;
        size_t field; // offset within the record, or 0 for none
        // Written over the field after assembly, since assemblePack itself produces matching
        // offsets and stored sizes.
        uint32_t value;
    } cases[] = {
        {"offset past the end", {"bad", 0, 5, "12345"}, 13, 0x7FFFFFFF},
        {"offset wrapping around", {"bad", 0, 5, "12345"}, 13, 0xFFFFFFFE},
        {"stored size past the end", {"bad", 0, 5, "12345"}, 4, 6000},
        {"stored entry larger than its bytes", {"bad", 0, 6, "12345"}, 0, 0},
        {"zlib entry beyond what deflate can produce", {"bad", 1, 0, deflated}, 8,
         static_cast<uint32_t>(deflated.size() * 1032 + 1)},
        {"whole zlib entry beyond what deflate can produce", {"bad", 8, 0, deflated}, 8, 0xFFFFFFF0},
        {"LZX entry beyond what its frames can hold", {"bad", 4, 0, lzx}, 8, 0x7FFFFFFF},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The damaged entry's record starts at 29, so a change of its offset, for example, goes to
        // byte 29 + 13 = 42 of the pack.
        std::string bytes = assemblePack({{"good", 0, 4, "good"}, test.entry});
        if (test.field != 0)
            putLE32(bytes, recordAt(1) + test.field, test.value);
        FilePack pack;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(openPack(pack, bytes));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("damaged"));
        EXPECT_EQ("good", openAndRead(pack, "good"));
        EXPECT_FALSE(pack.contains("bad"));
        // The damaged record is still counted as an entry, but not as a valid one, and lookups
        // skip it.
        EXPECT_EQ(2u, pack.getEntryCount());
        EXPECT_EQ(1, pack.getValidEntryCount());
    }
}

// These records are plausible on their own, so the entry is found; the contradiction appears when
// the content is decoded. The kinds used here are decoded whole at the open, which therefore
// returns null instead of a file with wrong bytes.
TEST_F(PackLayoutTest, ContentNotMatchingItsRecordFailsTheEntry)
{
    const std::string text = sampleContent(20000, 6);
    const uint32_t size = static_cast<uint32_t>(text.size());
    const std::string deflated = zlibStream(text);
    const std::string lzma = compressWith(kz::compression::CompressorLZMA(), text, 255);
    const std::string lzx = compressWith(kz::compression::CompressorLZX(), text, 0);
    std::string garbled = deflated;
    // The XOR with a value other than zero changes each of the 100 bytes in the middle, leaving
    // the stream's start intact.
    for (size_t i = garbled.size() / 2; i < garbled.size() / 2 + 100; ++i)
        garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    std::string lzmaWrongSize = lzma;
    // An LZMA header holds one byte of properties and four of dictionary size, so the uncompressed
    // size starts at 5. It now claims one byte more than the record does.
    putLE32(lzmaWrongSize, 5, size + 1);
    const struct {
        const char* name;
        RawEntry entry;
    } cases[] = {
        {"whole zlib, record too large", {"e", 8, size + 1, deflated}},
        {"whole zlib, record too small", {"e", 8, size - 1, deflated}},
        {"whole zlib, garbled", {"e", 8, size, garbled}},
        {"whole zlib, cut short", {"e", 8, size, deflated.substr(0, deflated.size() / 2)}},
        {"LZMA, record too large", {"e", 2, size + 1000, lzma}},
        {"LZMA, record too small", {"e", 2, size - 1, lzma}},
        {"LZMA, header size not the record's", {"e", 2, size, lzmaWrongSize}},
        {"LZMA, cut short", {"e", 2, size, lzma.substr(0, lzma.size() / 2)}},
        {"LZMA, header cut short", {"e", 2, size, lzma.substr(0, 7)}},
        {"LZX, record too large", {"e", 4, size + 1, lzx}},
        {"LZX, cut short", {"e", 4, size, lzx.substr(0, lzx.size() / 2)}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FilePack pack;
        ASSERT_TRUE(openPack(pack, assemblePack({test.entry})));
        EXPECT_TRUE(pack.contains("e"));
        testing::internal::CaptureStderr();
        EXPECT_EQ("<null>", openAndRead(pack, "e"));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Cannot open pack entry"));
    }
}

// Shared by all readings of the fake clock. It only goes up, so time does not run backwards for
// code that compares two readings.
std::atomic<uint64_t> g_fakeTicks{0};

uint64_t fastClock()
{
    // Every reading is a second after the one before.
    return g_fakeTicks += platform::os::queryPerformanceFrequency();
}

TEST_F(PackLayoutTest, StreamedReadsEndWhereTheDataEndsWhateverTheClock)
{
    // A streamed entry gives what its data holds and 0 for reads beyond it, however slowly the
    // machine inflates: the engine clock jumps a second at every reading here.
    // (Garbled data is found only where inflate notices it, as the reader advances.)
    const std::string text = sampleContent(400000, 8);
    // Half of the deflated bytes still hold far more than the first 50 bytes of text, so the
    // opening read works in the damaged cases as well.
    const uint32_t size = static_cast<uint32_t>(text.size());
    const std::string deflated = zlibStream(text);
    const struct {
        const char* name;
        RawEntry entry;
        bool whole;
    } cases[] = {
        {"whole stream", {"e", 1, size, deflated}, true},
        {"record too large", {"e", 1, size + 100, deflated}, false},
        {"cut short", {"e", 1, size, deflated.substr(0, deflated.size() / 2)}, false},
    };
    // The clock source is global; it is restored after the loop so that later tests get real time.
    const platform::os::PerformanceCounterSource previous = platform::os::setPerformanceCounterSource(&fastClock);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FilePack pack;
        ASSERT_TRUE(openPack(pack, assemblePack({test.entry})));
        std::unique_ptr<kz::file::File> file(pack.openEntry("e"));
        ASSERT_NE(nullptr, file);
        std::string head(50, '\0');
        EXPECT_EQ(50u, file->read(head.data(), 50));
        EXPECT_EQ(text.substr(0, 50), head);
        // The rest is asked for in one read. In the case with the oversized record that is 100
        // bytes more than the data can give.
        std::string rest(test.entry.size - 50, '\0');
        const uint32_t got = file->read(rest.data(), test.entry.size - 50);
        if (test.whole) {
            EXPECT_EQ(size - 50, got);
            // Compared inside EXPECT_TRUE so that a failure does not print two strings of almost
            // 400000 bytes.
            EXPECT_TRUE(text.substr(50) == rest);
        } else {
            // A read that wants more than the stream holds gives nothing, not the part that could
            // be inflated, and the position stays at 50.
            EXPECT_EQ(0u, got);
            EXPECT_EQ(50, file->getPosition());
        }
    }
    platform::os::setPerformanceCounterSource(previous);
}

TEST_F(PackLayoutTest, EntryFileBehaviour)
{
    const std::string text = "0123456789abcdefghij";
    FilePack pack;
    // The "pad" entry shifts "s" away from the start of the data: with three records the data
    // begins at 63, so "s" lies at 66. Mixing up positions in the entry and in the pack would then
    // show.
    ASSERT_TRUE(openPack(pack, assemblePack({{"pad", 0, 3, "pad"}, {"s", 0, 20, text},
                                             {"z", 8, 20, zlibStream(text)}})));
    const PackEntry* entry = pack.findEntry("s");
    ASSERT_NE(nullptr, entry);
    std::unique_ptr<kz::file::File> file(pack.openEntry("s"));
    ASSERT_NE(nullptr, file);
    // An entry has no name of its own, because the pack records only a hash.
    EXPECT_EQ("", std::string(file->getName().getData()));
    EXPECT_TRUE(file->isPacked());
    // Entries are read-only and have no asynchronous reads or writes; each such call reports
    // failure.
    EXPECT_FALSE(file->remove());
    EXPECT_EQ(0u, file->write("x", 1));
    EXPECT_FALSE(file->writeByte('x'));
    EXPECT_FALSE(file->readAsync(nullptr, nullptr, 0));
    EXPECT_FALSE(file->writeAsync(nullptr, nullptr, 0));
    EXPECT_EQ(20u, file->getSize());

    // The rows run in order on one file, each starting where the last one ended. Targets past the
    // end are clamped to 20, while targets before the start are refused and leave the position
    // alone: -21 from the end would be -1.
    const struct {
        int64_t offset;
        int32_t origin;
        bool accepted;
        int32_t position;
    } seeks[] = {
        {10, kz::file::SeekBegin, true, 10},   {-5, kz::file::SeekEnd, true, 15},
        {3, kz::file::SeekCurrent, true, 18},  {100, kz::file::SeekBegin, true, 20},
        {-1, kz::file::SeekBegin, false, 20},  {-21, kz::file::SeekEnd, false, 20},
        {INT64_MAX, kz::file::SeekCurrent, true, 20}, {0, 7, false, 20},
        {0, kz::file::SeekBegin, true, 0},
    };
    for (const auto& seek : seeks) {
        // The trace names the row, since the position checks alone would not tell which seek went
        // wrong.
        SCOPED_TRACE(std::to_string(seek.offset) + " from " + std::to_string(seek.origin));
        EXPECT_EQ(seek.accepted, file->seek(seek.offset, seek.origin));
        EXPECT_EQ(seek.position, file->getPosition());
        EXPECT_EQ(seek.position == 20, file->isEOF());
    }
    EXPECT_EQ('0', file->readByte());
    // The disk position is the entry's offset in the pack plus the position in the entry, here 66
    // + 1 after one byte.
    EXPECT_EQ(static_cast<int32_t>(entry->m_offset + 1), file->getDiskPosition());
    ASSERT_TRUE(file->seek(0, kz::file::SeekEnd));
    EXPECT_EQ(0, file->readByte());
    char byte = 1;
    EXPECT_EQ(0u, file->read(&byte, 1));

    // After a preload, reads are served from memory at the file's position.
    file->preload();
    EXPECT_EQ(20u, static_cast<FilePackFile*>(file.get())->getCache()->getBufferedSize());
    EXPECT_EQ(1, static_cast<FilePackFile*>(file.get())->getCache()->getReferenceCount()) << "the file's alone";
    // The position after a preload still decides what is read, so the ten bytes start at index 5
    // and not at the start of the cache.
    ASSERT_TRUE(file->seek(5, kz::file::SeekBegin));
    std::string middle(10, '\0');
    EXPECT_EQ(10u, file->read(middle.data(), 10));
    EXPECT_EQ(text.substr(5, 10), middle);

    // A preload must also work for a compressed entry and give the decoded text, not the stored
    // bytes.
    std::unique_ptr<kz::file::File> compressed(pack.openEntry("z"));
    compressed->preload();
    EXPECT_EQ(text, readEntry(compressed.get()));
}

// The listing is ordinary entry content and may be wrong in any way, so parsing stops at the first
// thing it cannot accept and keeps the names before it. The count is only an upper limit: 655349
// with two names present lists the two. In the cut case 4 + 3 + 3 bytes leave the length 2 of "bc"
// followed by a single letter.
TEST_F(PackLayoutTest, ListingLimits)
{
    const struct {
        const char* name;
        std::string listing;
        std::vector<std::string> listed;
    } cases[] = {
        {"a count of 655350 lists nothing", listingOf({"a", "b"}, 655350), {}},
        {"a count of 655349 lists what follows", listingOf({"a", "b"}, 655349), {"a", "b"}},
        {"a name of 256 bytes ends the listing", listingOf({"a", std::string(256, 'n'), "b"}), {"a"}},
        {"a name of 255 bytes is listed", listingOf({std::string(255, 'n')}), {std::string(255, 'n')}},
        {"a name running past the entry ends it", listingOf({"a", "bc"}).substr(0, 4 + 3 + 3), {"a"}},
        {"a listing too short for its count", std::string("\x02\x00\x00", 3), {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FilePack pack;
        // The pack's one entry is the listing itself; the names in it need no entries of their own
        // to be listed.
        ASSERT_TRUE(openPack(pack, assemblePack({{"filepack.list", 0, static_cast<uint32_t>(test.listing.size()),
                                                  test.listing}})));
        kz::List<kz::String> listing;
        pack.getListing(listing);
        EXPECT_EQ(test.listed, namesOf(listing));
    }

    // Without a listing entry no names are known, so a directory listing stays empty, yet lookup
    // by path still works through the hash.
    FilePack unlisted;
    ASSERT_TRUE(openPack(unlisted, assemblePack({{"a.xml", 0, 1, "a"}})));
    kz::DBNode root("drive");
    unlisted.listDirectory("*", &root, true);
    EXPECT_EQ(0, root.getChildCount());
    EXPECT_EQ("a", openAndRead(unlisted, "a.xml"));
}

// The tree below node as "directory:name{...}" and "file:name", children in order.
std::string treeOf(const kz::DBNode& node)
{
    std::string out;
    for (const kz::DBNode* child = node.getFirstChild(); child; child = child->getNextSibling()) {
        if (!out.empty())
            out += " ";
        // Only the node's key tells a directory from a file; the name is a value in both.
        out += child->getKey() == kz::HashKey("directory") ? "d:" : "f:";
        out += static_cast<const char*>(child->getValue(kz::HashKey("name"))->getData());
        // Braces appear only around children, so a directory that was listed but not entered reads
        // as "d:other".
        if (child->getChildCount() > 0)
            out += "{" + treeOf(*child) + "}";
    }
    return out;
}

TEST_F(PackLayoutTest, ListingDirectories)
{
    // "Dir" and "dir" differ only in case. Patterns match both, but the tree keeps a node for each
    // spelling.
    const std::vector<std::string> names = {"a.xml", "Dir/b.xml", "dir/sub/c.txt", "dir/sub/d.xml",
                                            "other/e.xml", "a.xml.bak"};
    FilePack pack;
    ASSERT_TRUE(openPack(pack, assemblePack({{"filepack.list", 0, static_cast<uint32_t>(listingOf(names).size()),
                                              listingOf(names)}})));
    // Without recursion a subdirectory is shown as an empty node; with it, the last part of the
    // pattern is applied inside each subdirectory too. Patterns accept the same leading "./" or
    // "/", backslashes and other case as paths do.
    const struct {
        const char* pattern;
        bool recursive;
        const char* tree;
    } cases[] = {
        // Text left over when the pattern ends still matches: "*.xml" takes "a.xml.bak".
        {"*.xml", false, "f:a.xml d:Dir d:dir{d:sub} d:other f:a.xml.bak"},
        {"*.xml", true, "f:a.xml d:Dir{f:b.xml} d:dir{d:sub{f:d.xml}} d:other{f:e.xml} f:a.xml.bak"},
        {"dir/*", false, "d:Dir{f:b.xml} d:dir{d:sub}"},
        {"DIR\\SUB\\*.TXT", false, "d:dir{d:sub{f:c.txt}}"},
        {"./dir/sub/d*", true, "d:dir{d:sub{f:d.xml}}"},
        {"/other/*", false, "d:other{f:e.xml}"},
        {"missing/*", true, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.pattern) + (test.recursive ? " recursive" : ""));
        // A new root for each case, since listing adds to the node it is given and would mix the
        // results.
        kz::DBNode root("drive");
        pack.listDirectory(test.pattern, &root, test.recursive);
        EXPECT_EQ(test.tree, treeOf(root));
    }
    // A second listing into the same node reuses its directory nodes.
    kz::DBNode root("drive");
    pack.listDirectory("dir/sub/c*", &root, false);
    pack.listDirectory("dir/sub/d*", &root, false);
    EXPECT_EQ("d:dir{d:sub{f:c.txt f:d.xml}}", treeOf(root));
}

TEST_F(PackLayoutTest, EmptyPackFilledByCommit)
{
    const fs::path packPath = m_folder / "Packs" / "new.pak";
    fs::create_directories(packPath.parent_path());
    ASSERT_TRUE(FilePack::writeEmptyPack(packPath.string().c_str()));
    FilePack pack;
    ASSERT_TRUE(pack.open(packPath.string().c_str()));
    EXPECT_EQ(0u, pack.getEntryCount());
    // The index consists of the count field alone, which is 4 bytes.
    EXPECT_EQ(4u, pack.getIndexSize());
    EXPECT_TRUE(pack.commit(false));
    // Committing an empty pack adds neither a listing nor sums, so the file is still just the
    // 12-byte header.
    EXPECT_EQ(12u, fs::file_size(packPath));

    // The name has 200 + 1 + 60 = 261 bytes, over the listing's limit of 255. It is split in two
    // because common file systems do not accept a single component that long.
    const std::string longName = std::string(200, 'x') + "/" + std::string(60, 'y');
    writeDiskFile(m_folder / "one.txt", "one");
    writeDiskFile(m_folder / longName, "long");
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    // With no file manager the absolute source paths are opened directly on disk.
    kz::file::g_fileManager = nullptr;
    const std::string folder = m_folder.path().string() + "/";
    pack.addFile((folder + "one.txt").c_str());
    pack.addFile((folder + longName).c_str());
    // The listing is written by the commit itself. A request to add a file of that name has no
    // effect: there is no such source here, yet the commit succeeds and the pack ends up with one
    // listing.
    pack.addFile("filepack.list");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pack.commit(false));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("too long for the listing"));
    kz::file::g_fileManager = saved;

    // The sources stay; the long name is stored but left out of the listing.
    EXPECT_TRUE(fs::exists(m_folder / "one.txt"));
    EXPECT_EQ("one", openAndRead(pack, folder + "one.txt"));
    // The long path still opens, because lookup needs the hash and not the listing.
    EXPECT_EQ("long", openAndRead(pack, folder + longName));
    kz::List<kz::String> listing;
    pack.getListing(listing);
    // Names are listed in the pack's relative form of the path, so the expectation goes through
    // the same function.
    EXPECT_EQ(std::vector<std::string>{kz::file::packRelativePath((folder + "one.txt").c_str())}, namesOf(listing));
    // The two files, the listing and the sums.
    EXPECT_EQ(4u, pack.getEntryCount());
}

// A pack commit wrote checks whole; each kind of damage (the file cut short, a record's field, an
// entry's byte, the sums) is found, and a pack without sums is told apart.
TEST_F(PackLayoutTest, ContentsCheckFindsEveryDamage)
{
    const fs::path packPath = m_folder / "whole.pak";
    ASSERT_TRUE(FilePack::writeEmptyPack(packPath.string().c_str()));
    const std::string folder = m_folder.path().string() + "/";
    // The contents cover a large compressible file, a tiny one, a middle-sized one and an empty
    // one, so that the sums are tested for an entry of no bytes as well.
    const std::vector<std::string> contents = {sampleContent(90000, 31), "tiny", sampleContent(3000, 32), ""};
    for (size_t i = 0; i < contents.size(); ++i)
        writeDiskFile(m_folder / ("source/" + std::to_string(i) + ".bin"), contents[i]);
    kz::file::FileManager* const saved = kz::file::g_fileManager;
    kz::file::g_fileManager = nullptr;
    std::string whole;
    {
        FilePack pack;
        ASSERT_TRUE(pack.open(packPath.string().c_str()));
        for (size_t i = 0; i < contents.size(); ++i)
            pack.addFile((folder + "source/" + std::to_string(i) + ".bin").c_str());
        ASSERT_TRUE(pack.commit(false));
        // Set beforehand so that the check for an empty text shows that checkContents clears it.
        std::string problem = "unset";
        EXPECT_EQ(FilePack::Contents::Whole, pack.checkContents(problem));
        EXPECT_EQ("", problem);
        // A commit that carries the entries over writes the sums anew.
        writeDiskFile(m_folder / "source/4.bin", "later");
        pack.addFile((folder + "source/4.bin").c_str());
        pack.removeFile((folder + "source/1.bin").c_str());
        ASSERT_TRUE(pack.commit(false));
        EXPECT_EQ(FilePack::Contents::Whole, pack.checkContents(problem)) << problem;
        // The sources 0, 2, 3 and 4 remain, and the listing and the sums make six. The second
        // commit must have replaced the old listing and sums instead of carrying them over.
        EXPECT_EQ(6u, pack.getEntryCount());
        pack.close();
        // Read after the close, as the base for the damaged copies below.
        whole = readDiskFile(packPath);
    }
    kz::file::g_fileManager = saved;

    const uint32_t count = getLE32(whole, 8);
    // The sums are the last record, and their bytes end the file. The byte just before them
    // therefore belongs to another entry.
    const size_t sumsRecord = recordAt(static_cast<int>(count) - 1);
    const uint32_t sumsOffset = getLE32(whole, sumsRecord + 13);
    // The XOR with a mask other than zero changes the byte whatever its value, so each case really
    // differs from the whole pack.
    auto flipped = [&whole](size_t at, uint8_t mask) {
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ mask);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"cut to half", whole.substr(0, whole.size() / 2)},
        {"the last byte missing", whole.substr(0, whole.size() - 1)},
        {"a record's path hash", flipped(recordAt(0), 0x01)},
        {"a record's size", flipped(recordAt(1) + 8, 0x01)},
        {"a record's kind", flipped(recordAt(0) + 12, 0x08)},
        {"a record's offset", flipped(recordAt(2) + 13, 0x01)},
        {"an entry's first byte", flipped(getLE32(whole, recordAt(0) + 13), 0x40)},
        {"an entry's last byte", flipped(sumsOffset - 1, 0x01)},
        {"the sums' count", flipped(sumsOffset, 0x01)},
        {"a sum", flipped(sumsOffset + 4 + 8 + 5, 0x80)},
        {"the sums' path hash", flipped(sumsRecord, 0x01)},
    };
    for (const auto& test : damaged) {
        SCOPED_TRACE(test.name);
        FilePack pack;
        testing::internal::CaptureStderr();
        const bool opened = openPack(pack, test.bytes, "damaged.pak");
        // Some of these changes also make the open log a damaged record; that text is not part of
        // this check.
        testing::internal::GetCapturedStderr();
        // The packs must still open, even the one cut to half, whose index at the front is intact.
        // It is checkContents that has to find the damage.
        ASSERT_TRUE(opened);
        std::string problem;
        // The result may be another value for some cases, such as a sums entry that is no longer
        // found, so only "Whole" is ruled out.
        EXPECT_NE(FilePack::Contents::Whole, pack.checkContents(problem));
        EXPECT_NE("", problem);
    }

    // A pack without sums is neither whole nor damaged: nothing can be compared, and the result
    // says so.
    FilePack assembled;
    ASSERT_TRUE(openPack(assembled, assemblePack({{"a.txt", 0, 5, "hello"}}), "assembled.pak"));
    std::string problem;
    EXPECT_EQ(FilePack::Contents::Unchecked, assembled.checkContents(problem));
    EXPECT_EQ("the pack holds no sums", problem);
}

// --- Packs and open entries under the file manager, across threads -----------------------------

class MountedPackTest : public PackLayoutTest {
protected:
    // Mounting goes through the factory and the global manager, which are both shared by the
    // process. They are saved here and restored in TearDown, which also runs when an assertion
    // ends a test early.
    void SetUp() override
    {
        m_previousFactory = FilePack::registerFactory();
        m_savedManager = kz::file::g_fileManager;
    }
    void TearDown() override
    {
        kz::file::g_fileManager = m_savedManager;
        kz::file::registerPackFileFactory(m_previousFactory);
    }

    kz::file::PackFileFactory m_previousFactory = nullptr;
    kz::file::FileManager* m_savedManager = nullptr;
};

// Steps two threads take in turn.
class Turns {
public:
    // The step changes under the lock, so a waiting thread cannot check the old step and then miss
    // the notification.
    void pass(int step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = step;
        m_changed.notify_all();
    }
    void await(int step)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for the step or a later one. A pass that came before the wait is therefore not
        // lost, and a thread that skips a step does not leave the other waiting.
        m_changed.wait(lock, [&] { return m_step >= step; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_step = 0;
};

// An open entry must keep what it needs of its pack alive, because its reads go on after the mount
// is gone. Both a stored and a streamed entry are tried, as they fetch their data in different
// ways, and either the mount or the whole manager is taken away.
TEST_F(MountedPackTest, OpenEntryReadsOnAfterItsPackIsUnmountedOrTheManagerIsGone)
{
    // At 204800 bytes the entry is far larger than the first read of 1000, so most of the data
    // still has to come from the pack file after the unmount.
    const std::string text = sampleContent(200 * 1024, 21);
    const uint32_t size = static_cast<uint32_t>(text.size());
    const std::string packPath = (m_folder / "life.pak").string();
    writeDiskFile(packPath, assemblePack({{"stored.bin", kz::file::PACK_KIND_STORED, size, text},
                                          {"streamed.bin", kz::file::PACK_KIND_ZLIB_STREAMED, size, zlibStream(text)}}));
    const struct {
        const char* entry;
        bool managerGoes; // else the pack is unmounted
    } cases[] = {
        {"stored.bin", false},
        {"streamed.bin", false},
        {"stored.bin", true},
        {"streamed.bin", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.entry) + (test.managerGoes ? ", manager deleted" : ", pack unmounted"));
        // On the heap because half of the cases delete it while the reader still holds its file.
        auto* manager = new kz::file::FileManagerImpl();
        // As in the game: the pack opens its file through the process's file manager.
        kz::file::g_fileManager = manager;
        ASSERT_TRUE(manager->mountFilePack(packPath.c_str(), "data", 0));

        // The reader opens the entry and reads its first bytes, then the rest once the pack or the
        // whole manager is gone.
        Turns turns;
        std::string read;
        std::thread reader([&] {
            std::unique_ptr<kz::file::File> file(
                manager->openFile((std::string("data:/") + test.entry).c_str(), kz::file::FILE_MODE_READ, false));
            if (file) {
                read.resize(size);
                // The first read proves that the entry works while mounted. The reader then waits,
                // so the change on the main thread falls exactly between two reads.
                uint32_t got = file->read(read.data(), 1000);
                turns.pass(1);
                turns.await(2);
                while (got < size) {
                    const uint32_t step = file->read(read.data() + got, std::min<uint32_t>(size - got, 30000));
                    // A read of 0 would otherwise repeat forever; leaving the loop lets the size
                    // check below report how far the reader got.
                    if (step == 0)
                        break;
                    got += step;
                }
                read.resize(got);
            }
            // Reached with or without an open file. If the open failed, this step also satisfies
            // the main thread's wait for step 1, so the test fails instead of hanging.
            turns.pass(3);
        });
        turns.await(1);
        if (test.managerGoes) {
            delete manager;
            // The manager clears the global pointer to itself when it is destroyed, so nothing
            // reaches it through there afterwards.
            EXPECT_EQ(nullptr, kz::file::g_fileManager);
        } else {
            EXPECT_TRUE(manager->unmountFilePack("data"));
            EXPECT_FALSE(manager->fileExists("data:/stored.bin", false));
        }
        turns.pass(2);
        // The join comes before the string is looked at, because the reader thread writes it.
        reader.join();
        EXPECT_EQ(text.size(), read.size());
        EXPECT_TRUE(read == text);
        if (!test.managerGoes)
            delete manager;
    }
}

// Three readers open, read and list files while this thread keeps changing mounts and the working
// directory. A reader may find a file or miss it, but must not get partial or foreign content.
TEST_F(MountedPackTest, LookUpsWhileAnotherThreadMountsAndUnmounts)
{
    writeDiskFile(m_folder / "fixed.pak", assemblePack({{"a.txt", 0, 5, "fixed"}}));
    // The swapped entry is a streamed one, so it is still inflating from its pack while the other
    // thread unmounts it.
    writeDiskFile(m_folder / "swapped.pak", assemblePack({{"s.txt", 1, 3000, zlibStream(std::string(3000, 's'))}}));
    writeDiskFile(m_folder / "loose" / "l.txt", "loose");
    writeDiskFile(m_folder / "other" / "o.txt", "other");
    writeDiskFile(m_folder / "work" / "w.txt", "work");
    const std::string folder = m_folder.path().string();
    // Found only under the working directory "/", which leaves absolute paths (the packs') as they are.
    ASSERT_EQ('/', folder[0]);
    // The folder's path without its leading slash, which makes it relative: it leads to "w.txt"
    // only while the working directory is "/".
    const std::string underRoot = folder.substr(1) + "/work/w.txt";

    kz::file::FileManagerImpl manager;
    kz::file::g_fileManager = &manager;
    ASSERT_TRUE(manager.mountFilePack((folder + "/fixed.pak").c_str(), "fixed", 0));
    manager.mountDirectory((folder + "/loose").c_str(), "loose");
    manager.setRecordOpenedFiles(true);

    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    // The readers count mistakes instead of using assertions; the total is checked after they have
    // ended.
    std::atomic<int> wrong{0};
    auto read = [&manager](const char* path) {
        std::unique_ptr<kz::file::File> file(manager.openFile(path, kz::file::FILE_MODE_READ, false));
        return file ? readEntry(file.get()) : std::string("<null>");
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // What stays mounted always reads; what comes and goes reads whole or not at all.
                if (read("fixed:/a.txt") != "fixed" || read("loose:/l.txt") != "loose")
                    ++wrong;
                // The text is copied once and compared twice. Two separate reads could see the
                // mount come or go in between and give a false mistake.
                const std::string swapped = read("swapped:/s.txt");
                if (swapped != "<null>" && swapped != std::string(3000, 's'))
                    ++wrong;
                const std::string other = read("other:/o.txt");
                if (other != "<null>" && other != "other")
                    ++wrong;
                const std::string working = read(underRoot.c_str());
                if (working != "<null>" && working != "work")
                    ++wrong;
                // The results of these calls depend on timing and are ignored; they are made to
                // run against the changes of the other thread.
                manager.fileExists("other:/o.txt", false);
                kz::DBNode root("root");
                manager.getDirectoryList("swapped:/*", &root, false);
                kz::List<kz::String> opened;
                manager.getOpenedFiles(opened);
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_TRUE(manager.mountFilePack((folder + "/swapped.pak").c_str(), "swapped", 0));
        // Ten directory changes for each pack swap give 3000 in all, which spreads the cheaper
        // changes between the costlier pack mounts.
        for (int change = 0; change < 10; ++change) {
            manager.mountDirectory((folder + "/other").c_str(), "other");
            manager.setWorkingDirectory("/");
            // Recording is already on; setting it again makes another change to the manager while
            // the readers open files and fetch the list.
            manager.setRecordOpenedFiles(true);
            manager.setWorkingDirectory(".");
            EXPECT_TRUE(manager.unmountDirectory("other"));
        }
        EXPECT_TRUE(manager.unmountFilePack("swapped"));
    }
    // The readers use the manager and the local strings by reference, so they have to stop and be
    // joined before this scope ends.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace
