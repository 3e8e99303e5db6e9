#include "platform/swf/compile/compiler.h"

#include "tests/platform/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gameswf {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sixteen bytes a line, so that a diff points at the changed line.
std::string to_hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
        text += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string line_diff(const std::string& expected, const std::string& actual)
{
    const auto left = lines_of(expected), right = lines_of(actual);
    std::string out;
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::string a = i < left.size() ? left[i] : "", b = i < right.size() ? right[i] : "";
        if (a != b)
            out += "line " + std::to_string(i + 1) + ":\n- " + a + "\n+ " + b + "\n";
    }
    return out;
}

// Every program under golden/ compiles to the bytes recorded beside it (ZV_UPDATE_GOLDEN=1
// records them anew) and runs on the kit to the trace recorded beside it.
TEST(GoldenBytes, ProgramsCompileToTheirRecordedBytesAndTraces)
{
    const fs::path folder = fs::path(ZV_SOURCE_DIR) / "tests/platform/swf/compile/golden";
    const bool update = std::getenv("ZV_UPDATE_GOLDEN") != nullptr && std::string(std::getenv("ZV_UPDATE_GOLDEN")) == "1";
    const fs::path actual_folder = fs::temp_directory_path() / "menu-golden-actual";
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".as")
            continue;
        ++programs;
        const std::string name = entry.path().stem().string();
        std::vector<uint8_t> bytes;
        compile_error error;
        ASSERT_TRUE(compiler::compile(read_file(entry.path()), name + ".as", bytes, error)) << error.text();
        const std::string hex = to_hex(bytes);
        fs::path golden = entry.path();
        golden.replace_extension(".hex");
        if (update) {
            std::ofstream(golden, std::ios::binary) << hex;
        } else {
            const std::string expected = read_file(golden);
            if (expected != hex) {
                fs::create_directories(actual_folder);
                const fs::path written = actual_folder / (name + ".hex");
                std::ofstream(written, std::ios::binary) << hex;
                ADD_FAILURE() << name << ": the bytes differ from " << golden << " (actual bytes in " << written << ")\n"
                              << line_diff(expected, hex);
            }
        }

        fs::path trace_file = entry.path();
        trace_file.replace_extension(".trace");
        test::movie_fixture fixture;
        const auto block = action_block::decode(bytes.data(), static_cast<int>(bytes.size()), name);
        ASSERT_TRUE(block) << name;
        EXPECT_TRUE(fixture.movie->run(block)) << name;
        std::string traced;
        for (const std::string& line : fixture.traces)
            traced += line + "\n";
        EXPECT_EQ(traced, read_file(trace_file)) << name;
    }
    EXPECT_GT(programs, 0);
}

} // namespace
} // namespace gameswf
