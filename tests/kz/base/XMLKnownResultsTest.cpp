#include "XMLDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string bytesOfFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Inputs beside the account recorded for each (data/xml/<name>.expected): copies of the sample
// configuration and language files, and inputs of the XML fuzz target that reach every token
// kind, every reader message, broken and cut documents. Tokens, texts, line numbers, trees and
// messages must stay exactly as recorded.
TEST(XMLKnownResults, ReaderGivesTheRecordedTokensTreesAndMessages)
{
    const fs::path recorded = fs::path(ZV_SOURCE_DIR) / "tests/kz/base/data/xml";
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(recorded))
        if (entry.path().extension() == ".xml")
            inputs.push_back(entry.path());
    ASSERT_GT(inputs.size(), 20u);
    for (const fs::path& input : inputs) {
        const fs::path expected = recorded / (input.filename().string() + ".expected");
        ASSERT_TRUE(fs::exists(expected)) << expected;
        testing::internal::CaptureStdout();
        const std::string dump = xmltest::dumpAll(bytesOfFile(input));
        const std::string messages = testing::internal::GetCapturedStdout();
        EXPECT_EQ(dump + "messages\n" + messages, bytesOfFile(expected)) << input;
    }
}

} // namespace
