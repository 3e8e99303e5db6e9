/*
 * Checks that an Ogg stream is recognised by its leading magic bytes, first on byte strings in
 * memory and then on real files. The memory test runs a table of cases through the sniff and
 * compares both the answer and the read position afterwards. The file tests use a fixture that
 * writes small files to a scratch folder, and compare counts of the process's open descriptors to
 * show that a rejected file is closed again.
 */
#include "kz/video/kzOggStream.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using kz::BaseStream;
using kz::InputStream;
using kz::MemoryStream;

namespace {

struct SniffCase {
    const char* name;
    std::string bytes;
    int start;
    bool ogg;
};

int openDescriptors()
{
    int count = 0;
    // Walking the directory needs a descriptor of its own, which is counted too. Each call adds
    // the same one, so compare counts with each other and not with a fixed number.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

// The sniff reads four bytes and leaves the stream where it found it, whatever the answer.
TEST(OggStreamTest, SniffTellsOggFromOthers)
{
    // The length 6 is needed because the literal holds a zero byte: without it the string would
    // end after "OggS".
    const std::string page = std::string("OggS\0\x02", 6) + std::string(22, '\0') + "\x80theora";
    const SniffCase cases[] = {
        {"ogg page", page, 0, true},
        {"exactly the magic", "OggS", 0, true},
        {"magic after other bytes", "RIFFOggS", 4, true},
        {"wrong case", "oggS" + page.substr(4), 0, false},
        {"wrong magic", "RIFF\x24\0\0\0WAVE", 0, false},
        {"truncated", "Ogg", 0, false},
        {"one byte", "O", 0, false},
        {"empty", "", 0, false},
        {"magic not at the position", "xOggS", 0, false},
    };
    for (const SniffCase& c : cases) {
        std::string bytes = c.bytes;
        // The stream is told not to own the buffer, so the local copy must outlive it. The empty
        // case passes null with size 0.
        MemoryStream stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()),
                            BaseStream::FLAG_BINARY | BaseStream::FLAG_NOT_OWNER);
        if (c.start > 0) {
            ASSERT_TRUE(stream.seekRead(c.start, BaseStream::SEEK_FROM_START)) << c.name;
        }
        EXPECT_EQ(kz::video::isOggStream(stream), c.ogg) << c.name;
        EXPECT_EQ(stream.getReadPosition(), c.start) << c.name;
    }
}

class OggFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = kz::file::g_fileManager;
        m_manager = kz::file::createFileManager();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override
    {
        // Runs even when the assertion in SetUp failed, where deleting null does nothing.
        // Restoring the global comes last, so it ends as it was before SetUp whatever the deletion
        // does to it.
        delete m_manager;
        kz::file::g_fileManager = m_saved;
    }
    std::string write(const char* name, const std::string& bytes)
    {
        std::string path = (m_scratch.root() / name).string();
        // The temporary closes at the end of the statement, so the bytes are on file and no
        // descriptor remains when the test takes its baseline.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    zvtest::ScratchFolder m_scratch{"oggstream"};
    kz::file::FileManager* m_saved = nullptr;
    kz::file::FileManager* m_manager = nullptr;
};

TEST_F(OggFileTest, OpensOnlyOggFilesAndLeavesNothingOpenOtherwise)
{
    const std::string ogg = write("intro.ogv", std::string("OggS\0\x02", 6) + std::string(100, '\x11'));
    const std::string other = write("upper.ogv", "OGGS" + std::string(100, '\x11'));
    const std::string shortFile = write("short.ogv", "Og");
    const int before = openDescriptors();

    std::unique_ptr<InputStream> stream(kz::video::openOggStream(ogg.c_str(), m_manager));
    ASSERT_NE(stream, nullptr);
    // An open file shows as a descriptor, so the counts below would see one left behind.
    EXPECT_GT(openDescriptors(), before);
    EXPECT_EQ(stream->getReadPosition(), 0);
    char magic[4] = {};
    EXPECT_EQ(stream->read(magic, 4), 4);
    EXPECT_EQ(std::string(magic, 4), "OggS");
    stream.reset();
    EXPECT_EQ(openDescriptors(), before);

    for (const std::string& path : {other, shortFile, (m_scratch.root() / "missing.ogv").string()}) {
        EXPECT_EQ(kz::video::openOggStream(path.c_str(), m_manager), nullptr) << path;
        EXPECT_EQ(openDescriptors(), before) << path;
    }
    EXPECT_EQ(kz::video::openOggStream(nullptr, m_manager), nullptr);
}
