#include "kz/debug/kzLogFileOutput.h"

#include "LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands what the file receives to a text the test keeps, so that it outlives the output.
class FileRecord : public logtest::CaptureStream {
public:
    explicit FileRecord(std::string& text) : m_text(text) {}
    int write(const void* data, int count) override
    {
        m_text.append(static_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }

private:
    std::string& m_text;
};

// Lines reach the file whole and in order, whatever the group size and however long they are.
TEST(LogFileOutput, HandsTheFileTheSameBytesInGroups)
{
    const std::string huge(kz::LogFileOutput::kBufferSize + 10, 'h');
    const std::string large(kz::LogFileOutput::kBufferSize / 3, 'l');
    const std::vector<std::string> lines = {"one\n", large, large, "two\n", large, huge, "three\n"};
    std::string expected;
    for (const std::string& line : lines)
        expected += line;
    for (uint32_t linesPerWrite : {0u, 1u, 2u, 5u, 1000u}) {
        std::string file;
        std::vector<size_t> afterEachLine;
        size_t total = 0;
        {
            kz::LogFileOutput output(new FileRecord(file), linesPerWrite);
            for (const std::string& line : lines) {
                EXPECT_EQ(output.write(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
                output.flush();
                total += line.size();
                EXPECT_EQ(file.size() + static_cast<size_t>(output.getHeld()), total);
                afterEachLine.push_back(file.size());
            }
        }
        EXPECT_EQ(file, expected) << linesPerWrite;
        // One line per write reaches the file at once; larger groups hold the first line.
        EXPECT_EQ(afterEachLine[0], linesPerWrite <= 1 ? lines[0].size() : 0u) << linesPerWrite;
    }
}

} // namespace
