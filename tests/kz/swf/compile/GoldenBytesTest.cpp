/*
 * Checks the script compiler against recorded results: each .as program in the golden folder has a
 * .hex file of its bytes and a .trace file of what it prints. The first test compiles to raw
 * bytes, compares or records them, takes them through the disassembler and assembler, then decodes
 * and runs them. The second compiles to a block, wraps it in a movie, writes that as a file, reads
 * it back and runs it, then gives the whole batch to an external checker. Both hold their output
 * against the same .trace files, which nothing here writes.
 */
#include "kz/swf/asm/assembler.h"
#include "kz/swf/asm/disassembler.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gameswf {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a .hex not yet recorded shows up as a
// diff in which every line is new.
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
    // Two hex digits and the terminating null need three of the four characters.
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
        // The line ends after indexes 15, 31 and so on, and after the last byte. Seventeen bytes
        // give a line of sixteen and a line of one, while exactly sixteen give one line without a
        // blank one after it.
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

// Compares by position and does not realign. A byte changed in place reports one line, but an
// inserted byte shifts what follows and can report every later line.
std::string line_diff(const std::string& expected, const std::string& actual)
{
    const auto left = lines_of(expected), right = lines_of(actual);
    std::string out;
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter text is padded with empty lines, so extra lines at the end of the longer one
        // are still reported.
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
    const fs::path folder = fs::path(ZV_SOURCE_DIR) / "tests/kz/swf/compile/golden";
    // The null test comes first because a std::string must not be built from a null pointer.
    // Values other than exactly "1" leave the test comparing.
    const bool update = std::getenv("ZV_UPDATE_GOLDEN") != nullptr && std::string(std::getenv("ZV_UPDATE_GOLDEN")) == "1";
    const fs::path actual_folder = fs::temp_directory_path() / "menu-golden-actual";
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".as")
            continue;
        // Counted so that a folder without programs fails at the end instead of passing with an
        // empty loop.
        ++programs;
        const std::string name = entry.path().stem().string();
        std::vector<uint8_t> bytes;
        compile_error error;
        ASSERT_TRUE(compiler::compile(read_file(entry.path()), name + ".as", bytes, error)) << error.text();
        const std::string hex = to_hex(bytes);
        fs::path golden = entry.path();
        golden.replace_extension(".hex");
        if (update) {
            // Only the bytes are recorded. The round trip and the trace comparison below still run
            // in update mode.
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

        // The dump of what the compiler wrote assembles back to the same bytes.
        std::vector<uint8_t> reassembled;
        std::string asm_error;
        const std::string dump = disassembler::disassemble(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(assembler::assemble(dump, reassembled, asm_error)) << name << ": " << asm_error;
        EXPECT_EQ(reassembled, bytes) << name << "\n" << dump;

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

// Each golden program as the movie menuc makes of it: the independent checker accepts the file,
// and the kit reads it back and runs it to the same trace.
TEST(GoldenBytes, ProgramsAsMoviesPassTheCheckerAndRunFromTheFile)
{
    const fs::path folder = fs::path(ZV_SOURCE_DIR) / "tests/kz/swf/compile/golden";
    // The process id keeps test runs that overlap in time out of each other's folder.
    const fs::path written = fs::temp_directory_path() / ("menu-golden-movies-" + std::to_string(getpid()));
    fs::create_directories(written);
    std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/tools/swfcheck.py";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".as")
            continue;
        const std::string name = entry.path().stem().string();
        compiled_block block;
        compile_error error;
        ASSERT_TRUE(compiler::compile(read_file(entry.path()), name + ".as", block, error)) << error.text();
        // The block is moved into the movie, so from here on only the copy read back from the file
        // can be run.
        const std::vector<uint8_t> file = swf_writer::write(menu_movie(std::move(block)), true);
        ASSERT_FALSE(file.empty()) << name;
        const fs::path path = written / (name + ".swf");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the checker opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        command += " " + path.string();

        const auto movie = swf_reader::read(file.data(), file.size(), name);
        ASSERT_TRUE(movie) << name;
        ASSERT_EQ(movie->frames.size(), 1u);
        test::movie_fixture fixture;
        EXPECT_TRUE(fixture.movie->run(movie->frames[0].actions[0].block)) << name;
        std::string traced;
        for (const std::string& line : fixture.traces)
            traced += line + "\n";
        fs::path trace_file = entry.path();
        EXPECT_EQ(traced, read_file(trace_file.replace_extension(".trace"))) << name;
    }
    // One checker process takes all the files, and a nonzero status fails the test. It has to run
    // before the folder is removed.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(written);
}

} // namespace
} // namespace gameswf
