/*
 * Checks that movie definitions survive the trip through the writer and the reader, and that
 * damaged files are refused with a single log line. The first test writes one rich movie plain and
 * compressed, reads it back, hands the files to an outside python checker and then runs the
 * actions it read. The second reads movies that a python script wrote and compares them with
 * definitions built by hand. The last builds files from small helpers that put tags in a body and
 * the body in a file, so that one fault at a time can be planted.
 */
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "../SwfTestSupport.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gameswf::test {
namespace {

namespace fs = std::filesystem;

// Failures are reported with EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one. After a failed assembly the test goes on with whatever
// bytes were produced.
std::vector<uint8_t> assemble(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembler::assemble(source, bytes, error)) << error;
    return bytes;
}

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

fs::path scratch_folder(const std::string& name)
{
    // The process id keeps test processes that run at the same time out of each other's files. The
    // tests delete the parent of the folder returned, which removes all the scratch folders of
    // this process at once.
    const fs::path folder = fs::temp_directory_path() / ("swf-file-test-" + std::to_string(getpid())) / name;
    fs::create_directories(folder);
    return folder;
}

// The independent checker of the file format, over the files given; its complaint on failure.
std::string swfcheck(const std::vector<fs::path>& files)
{
    std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/tools/swfcheck.py";
    for (const fs::path& file : files)
        command += " " + file.string();
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
        output += line;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    // Success gives an empty string whatever was printed, so a test can compare with "" and show
    // the complaint when it differs. A failure that printed nothing, or a pipe that did not open
    // (status -1), gets a fixed text, because an empty result would read as success.
    return status == 0 ? "" : (output.empty() ? "swfcheck failed to run" : output);
}

// The decoded block is left unset here, while the reader fills it in, so a definition built with
// this equals one that was read only if the comparison leaves the block out. Sprite id -1 is for
// ordinary frame actions; init actions carry the id of their sprite.
swf_actions actions_of(const std::string& source, int sprite_id = -1)
{
    swf_actions actions;
    actions.sprite_id = sprite_id;
    actions.bytes = assemble(source);
    return actions;
}

// Every feature the writer knows, in one movie.
movie_definition full_movie()
{
    movie_definition movie;
    movie.x_min = -40;
    movie.x_max = 25600;
    movie.y_max = 14400;
    movie.frame_rate = 60.0f;
    movie.frame_count = 2;
    movie.file_attributes = 0x08;
    movie.has_background = true;
    movie.background = 0xA0B0C0;
    movie.has_script_limits = true;
    movie.max_recursion = 300;
    movie.timeout_seconds = 10;
    swf_frame first;
    first.label = "intro";
    first.init_actions.push_back(actions_of("Push \"init\"\nTrace", 2));
    swf_actions traced = actions_of("Push \"first\"\nTrace\nPush \"second\"\nTrace");
    traced.lines.files = {"main.as", "lib/tween.as"};
    traced.lines.marks = {{0, 0, 3}, {11, 1, 40}};
    first.actions.push_back(traced);
    swf_frame second;
    // Large enough for a long tag header.
    second.actions.push_back(actions_of("Push \"" + std::string(300, 'x') + "\"\nTrace"));
    movie.frames = {first, second};
    swf_sprite sprite;
    sprite.id = 2;
    sprite.frame_count = 2;
    swf_frame sprite_frame;
    sprite_frame.label = "idle";
    sprite_frame.actions.push_back(actions_of("Stop"));
    sprite.frames = {sprite_frame, swf_frame{}};
    movie.sprites = {sprite};
    movie.exports = {{2, "ui.Button"}};
    movie.imports = {{"ExternalSwfAssets.swf", {{5, "icons.Star"}, {6, "icons.Moon"}}}};
    return movie;
}

TEST(SwfFile, WrittenMoviesReadBackAsTheyWereAndPassTheChecker)
{
    const movie_definition movie = full_movie();
    const fs::path folder = scratch_folder("round-trip");
    std::vector<fs::path> written;
    for (const bool compress : {false, true}) {
        const std::vector<uint8_t> bytes = swf_writer::write(movie, compress);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], compress ? 'C' : 'F');
        const auto read = swf_reader::read(bytes.data(), bytes.size(), "round.swf");
        ASSERT_TRUE(read) << compress;
        EXPECT_TRUE(*read == movie) << compress;
        // The blocks are decoded already, with their source lines.
        ASSERT_TRUE(read->frames[0].actions[0].block);
        // Offset 12 lies inside the second Push, which starts at 11, so the lookup has to use the
        // nearest mark at or before the offset.
        EXPECT_EQ(read->frames[0].actions[0].block->lines().position_of(12), "lib/tween.as:40");
        ASSERT_TRUE(read->sprites[0].frames[0].actions[0].block);
        written.push_back(folder / (compress ? "round-cws.swf" : "round-fws.swf"));
        std::ofstream(written.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(swfcheck(written), "");

    // The movie's first frame runs as written.
    const auto read = swf_reader::read(read_bytes(written[0]).data(), fs::file_size(written[0]), "round.swf");
    ASSERT_TRUE(read);
    movie_fixture fixture;
    EXPECT_TRUE(fixture.movie->run(read->frames[0].init_actions[0].block));
    EXPECT_TRUE(fixture.movie->run(read->frames[0].actions[0].block));
    EXPECT_EQ(fixture.joined(), "init|first|second");
    fs::remove_all(folder.parent_path());
}

// Movies written by the independent python writer read into the definitions they describe.
TEST(SwfFile, ReferenceMoviesReadIntoTheirDefinitions)
{
    const fs::path folder = scratch_folder("reference");
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/tools/swfcheck.py --reference " + folder.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> trace_a = assemble("Push \"a\"\nTrace");
    const std::vector<uint8_t> trace_b = assemble("Push \"b\"\nTrace");

    movie_definition plain;
    plain.x_min = -20;
    plain.x_max = 25600;
    plain.y_max = 14400;
    plain.frame_rate = 60.0f;
    plain.frame_count = 2;
    plain.has_script_limits = true;
    plain.max_recursion = 200;
    plain.timeout_seconds = 15;
    plain.has_background = true;
    plain.background = 0x102030;
    plain.frames.resize(2);
    plain.frames[0].label = "start";
    plain.frames[0].actions.push_back({-1, trace_a, {}, nullptr});
    plain.frames[1].actions.push_back({-1, trace_b, {}, nullptr});

    movie_definition library;
    library.x_max = 2000;
    library.y_max = 1000;
    // The rate is an 8.8 fixed point number: 0x1DF8 is 7672, and 7672 / 256 is exactly 29.96875,
    // so comparing the floats for equality works.
    library.frame_rate = 0x1DF8 / 256.0f;
    library.frame_count = 1;
    library.file_attributes = 0x08;
    library.imports = {{"ExternalSwfAssets.swf", {{3, "ui.Button"}, {4, "ui.List"}}}};
    swf_sprite sprite;
    sprite.id = 1;
    sprite.frame_count = 2;
    sprite.frames.resize(2);
    sprite.frames[0].label = "idle";
    sprite.frames[0].actions.push_back({-1, trace_a, {}, nullptr});
    library.sprites = {sprite};
    library.exports = {{1, "ui.Panel"}};
    library.frames.resize(1);
    const std::vector<uint8_t> pooled = {0x88, 0x04, 0x00, 0x01, 0x00, 'x', 0, 0x96, 0x02, 0x00, 0x08, 0x00, 0x26, 0x00};
    library.frames[0].init_actions.push_back({1, pooled, {{"lib/panel.as"}, {{0, 0, 3}, {8, 0, 4}}}, nullptr});
    library.frames[0].actions.push_back({-1, trace_b, {}, nullptr});

    log_capture log;
    log.lines().clear();
    const auto read_plain = swf_reader::read(read_bytes(folder / "reference_plain.swf").data(), fs::file_size(folder / "reference_plain.swf"), "plain");
    ASSERT_TRUE(read_plain);
    EXPECT_TRUE(*read_plain == plain);
    // This has to be checked before the library is read, because both reads log into the same
    // capture and the second is expected to add a line.
    EXPECT_TRUE(log.lines().empty());
    script_limits limits;
    read_plain->apply_limits(limits);
    EXPECT_EQ(limits.max_recursion, 200);
    const std::vector<uint8_t> bytes = read_bytes(folder / "reference_library.swf");
    const auto read_library = swf_reader::read(bytes.data(), bytes.size(), "library");
    ASSERT_TRUE(read_library);
    EXPECT_TRUE(*read_library == library);
    // The tag outside the set is skipped with one line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"movie 'library': tag 2 skipped"}));
    fs::remove_all(folder.parent_path());
}

// --- bad input ---

std::vector<uint8_t> tag(int code, const std::vector<uint8_t>& body)
{
    // Writes the long header form whatever the body size: the low six bits hold 0x3F and a 32-bit
    // length follows. For code 12, 12 << 6 | 0x3F is 0x033F, stored as 3F 03, and that 03 is also
    // 12 >> 2. The fixed six-byte header lets the tests below reach a length at a known index.
    std::vector<uint8_t> out{static_cast<uint8_t>((code << 6 | 0x3F) & 0xFF), static_cast<uint8_t>(code >> 2)};
    const uint32_t length = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A RECT of zero-width fields, 60 frames a second, one frame, then the tags.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& tags)
{
    return join({{0x00, 0x00, 60, 0x01, 0x00}, tags});
}

std::vector<uint8_t> file_of(const std::vector<uint8_t>& body, char kind = 'F', int64_t length_change = 0)
{
    // The length field counts the uncompressed body plus the 8 header bytes, also for a compressed
    // file. length_change puts it off by that many bytes, and the sum is done in 64 bits so that a
    // negative change works.
    const uint32_t length = static_cast<uint32_t>(static_cast<int64_t>(body.size()) + 8 + length_change);
    std::vector<uint8_t> out{static_cast<uint8_t>(kind), 'W', 'S', 8};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    if (kind == 'F') {
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // size goes in as the room available and comes out as the packed length, so only that many
    // bytes of the larger vector are copied.
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, body.data(), static_cast<uLong>(body.size()), 6);
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return out;
}

TEST(SwfFile, BadFilesAreRefusedWithOneLogLine)
{
    const std::vector<uint8_t> end = {0, 0};
    const std::vector<uint8_t> trace = assemble("Push \"a\"\nTrace");
    const std::vector<uint8_t> good = body_of(join({tag(TAG_DO_ACTION, trace), {0x40, 0x00}, end}));
    std::vector<uint8_t> cut_zlib = file_of(good, 'C');
    // A zlib stream ends with a 4-byte checksum, so this cut leaves the data whole but the stream
    // unfinished.
    cut_zlib.resize(cut_zlib.size() - 4);
    std::vector<uint8_t> garbage_zlib = file_of(good, 'C');
    // The 8 header bytes stay as they were. The stream now starts with 8 * 37 = 296, cut to 0x28,
    // and 9 * 37 = 333, cut to 0x4D; zlib wants these two bytes, read as one number, to divide by
    // 31, and 0x284D leaves 25.
    for (size_t i = 8; i < garbage_zlib.size(); ++i)
        garbage_zlib[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> huge = file_of(good, 'C');
    // Less the 8 header bytes this declares a body of 16 MiB + 1, one byte over the limit. The
    // stream itself stays small, so it is the declared length that is refused.
    const uint32_t huge_length = (16u << 20) + 9;
    for (int i = 0; i < 4; ++i)
        huge[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(huge_length >> (8 * i));
    std::vector<uint8_t> past_parent = tag(TAG_DEFINE_SPRITE, join({{1, 0, 1, 0}, tag(TAG_DO_ACTION, trace), end}));
    // Index 12 is past the sprite tag's 6 header bytes, its 4 bytes of id and frame count and the
    // 2 code bytes of the inner tag, which makes it the low byte of the inner length.
    past_parent[6 + 4 + 2] += 3; // the inner DoAction runs one byte past the sprite, End included
    std::vector<uint8_t> past_movie = tag(TAG_DO_ACTION, trace);
    // Just the 2 bytes of End follow this tag, so a length 5 too large runs 3 bytes past the
    // movie.
    past_movie[2] += 5;

    std::vector<uint8_t> many_frames;
    for (int64_t i = 0; i <= swf_reader::kMaxRecords; ++i)
        many_frames.insert(many_frames.end(), {0x40, 0x00});
    many_frames.insert(many_frames.end(), end.begin(), end.end());

    struct bad_case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    // reason is a part of the expected log line, enough to tell where the reader gave up. In the
    // RECT row the top five bits of 0xF8 ask for fields of 31 bits: 5 + 4 * 31 = 129 bits where
    // the body has 8.
    const bad_case cases[] = {
        {"bad signature", file_of(good, 'X'), "not a movie file"},
        {"short header", {'F', 'W', 'S'}, "truncated header"},
        {"length too long", file_of(good, 'F', 1), "disagrees with the file's"},
        {"length too short", file_of(good, 'F', -1), "disagrees with the file's"},
        {"compressed length too long", file_of(good, 'C', 1), "disagrees with the inflated body"},
        {"compressed length too short", file_of(good, 'C', -1), "disagrees with the inflated body of more than"},
        {"body above 16 MiB", huge, "outside 8 to 16 MiB"},
        {"cut zlib stream", cut_zlib, "bad zlib stream"},
        {"garbage zlib stream", garbage_zlib, "bad zlib stream"},
        {"RECT past the end", file_of({0xF8}), "the RECT runs past the end"},
        {"no End tag", file_of(body_of(tag(TAG_DO_ACTION, trace))), "truncated tag header"},
        {"truncated tag header", file_of(body_of({0x7F})), "truncated tag header"},
        {"tag past the movie", file_of(body_of(join({past_movie, end}))), "tag 12 runs past its movie"},
        {"label without its end", file_of(body_of(join({tag(TAG_FRAME_LABEL, {'a', 'b'}), end}))), "truncated frame label"},
        {"truncated export", file_of(body_of(join({tag(TAG_EXPORT_ASSETS, {2, 0, 1, 0, 'x', 0}), end}))), "truncated tag 56"},
        {"tag past its sprite", file_of(body_of(join({past_parent, end}))), "tag 12 runs past its sprite"},
        {"nested sprite", file_of(body_of(join({tag(TAG_DEFINE_SPRITE, join({{1, 0, 1, 0}, tag(TAG_DEFINE_SPRITE, {2, 0, 0, 0, 0, 0}), end})), end}))),
         "a sprite defined inside a sprite"},
        {"lines without a block", file_of(body_of(join({tag(TAG_DEBUG_LINES, {0, 0, 0, 0, 0, 0}), end}))), "source lines without an action block"},
        {"line past its block", file_of(body_of(join({tag(TAG_DO_ACTION, trace), tag(TAG_DEBUG_LINES, {1, 0, 'a', 0, 1, 0, 0, 0, 50, 0, 0, 0, 0, 0, 1, 0, 0, 0}), end}))),
         "source lines that do not fit their action block"},
        {"too many records", file_of(body_of(many_frames), 'C'), "more than 262144 tags and names"},
        {"refused actions", file_of(body_of(join({tag(TAG_DO_ACTION, {0x96, 0x09, 0x00}), end}))), "not run: truncated action record"},
    };
    for (const bad_case& c : cases) {
        log_capture log;
        log.lines().clear();
        EXPECT_FALSE(swf_reader::read(c.file.data(), c.file.size(), "bad.swf")) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << c.name << ": " << log.lines()[0];
    }
    // The same bytes without the faults load.
    EXPECT_TRUE(swf_reader::read(file_of(good).data(), file_of(good).size(), "good.swf"));
    EXPECT_TRUE(swf_reader::read(file_of(good, 'C').data(), file_of(good, 'C').size(), "good.swf"));
}

} // namespace
} // namespace gameswf::test
