/*
 * Checks how variable and target paths resolve, in dot and slash notation, when raw actions run
 * against a movie. A script first builds a small clip tree, then assembled action code reads,
 * writes or retargets it, and the traced output is compared with the expected text. Several traces
 * from one run come back joined by a bar, as in "B|A|T".
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"

#include "kz/swf/asm/assembler.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

using test::make_movie;
using test::movie_instance_fixture;

void run_assembled(movie_instance_fixture& f, const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // ASSERT_TRUE returns from this helper only, so after a failed assembly the caller still goes
    // on to compare its traces.
    ASSERT_TRUE(assembler::assemble(source, bytes, error)) << error << "\n" << source;
    f.movie->run(action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "paths"));
}

// Clips _root.a and _root.a.b, each with a variable v, and a root variable `top`.
const char* kTree = "createEmptyMovieClip('a', 1); a.v = 'A'; a.createEmptyMovieClip('b', 1); a.b.v = 'B'; top = 'T';";

TEST(MoviePaths, VariablePathsReachClipsAndTheirVariables)
{
    const std::pair<const char*, const char*> reads[] = {
        {"a.b.v", "B"},
        {"/a/b:v", "B"},
        {"a/b:v", "B"},
        {"_root.a.v", "A"},
        {"_level0.a.b.v", "B"},
        {"/:top", "T"},
        {"a.b._parent.v", "A"},
        {"/a/b/..:v", "A"},
        {"a.missing.v", "undefined"},
        {"/nothing:v", "undefined"},
    };
    // One fixture serves all the reads because none of them changes the tree. Each comparison
    // needs joined() to give only what was traced since the previous one.
    movie_instance_fixture f(make_movie({}));
    f.run(kTree);
    for (const auto& [path, value] : reads) {
        run_assembled(f, std::string("Push \"") + path + "\"\nGetVariable\nTrace");
        EXPECT_EQ(f.joined(), value) << path;
    }
}

TEST(MoviePaths, SetTargetMovesTheTargetOfActions)
{
    // After a SetTarget to a missing clip, top is still found on the root. In the CloneSprite case
    // the 0 pushed first is the argument count for CallMethod, lying below the object and the
    // method name.
    const std::pair<const char*, const char*> cases[] = {
        {"SetTarget \"/a/b\"\nPush \"v\"\nGetVariable\nTrace\nPush \"_parent\"\nGetVariable\nPush \"v\"\nGetMember\nTrace\nSetTarget \"\"\nPush \"top\"\nGetVariable\nTrace",
         "B|A|T"},
        {"Push \"a\"\nSetTarget2\nPush \"v\"\nGetVariable\nTrace\nPush \"w\", 5\nSetVariable\nSetTarget \"\"\nPush \"a.w\"\nGetVariable\nTrace", "A|5"},
        {"SetTarget \"a/b\"\nPush \"../:v\"\nGetVariable\nTrace\nStop\nSetTarget \"\"", "A"},
        {"SetTarget \"nowhere\"\nPush \"top\"\nGetVariable\nTrace", "T"},
        {"Push \"/a:u\", 7\nSetVariable\nPush \"a.u\"\nGetVariable\nTrace", "7"},
        {"Push \"/a/b\", 13\nGetProperty\nTrace\nPush \"a\", 0, 33\nSetProperty\nPush \"a\", 0\nGetProperty\nTrace\nPush \"a.b\", 11\nGetProperty\nTrace", "b|33|/a/b"},
        {"Push \"a.b\"\nGetVariable\nTargetPath\nTrace", "_level0.a.b"},
        {"Push \"a\", \"c\", 4\nCloneSprite\nPush 0, \"c\"\nGetVariable\nPush \"getDepth\"\nCallMethod\nTrace\nPush \"c\"\nRemoveSprite\nPush \"c\"\nGetVariable\nTrace", "4|undefined"},
    };
    for (const auto& [source, trace] : cases) {
        // These cases set variables and properties and clone clips, so each one starts from a new
        // tree.
        movie_instance_fixture f(make_movie({}));
        f.run(kTree);
        run_assembled(f, source);
        EXPECT_EQ(f.joined(), trace) << source;
    }
}

} // namespace
} // namespace gameswf
