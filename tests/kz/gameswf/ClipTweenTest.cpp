#include "kz/gameswf/kzMenuTweening.h"

#include "kz/swf/compile/compiler.h"

#include "tests/kz/swf/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kz {
namespace {

// A movie whose first frame runs the tweener library and then the test's script.
std::shared_ptr<gameswf::movie_definition> tweenMovie(const std::string& script)
{
    gameswf::compile_options options;
    options.library_folders.push_back(std::string(ZV_SOURCE_DIR) + "/data/menus/lib");
    gameswf::compiled_block block;
    gameswf::compile_error error;
    EXPECT_TRUE(gameswf::compiler::compile("#include \"tweener.as\"\n" + script, "test.as", block, error, options)) << error.text();
    auto definition = gameswf::test::make_movie({});
    gameswf::swf_actions actions;
    actions.bytes = block.bytes;
    actions.block = gameswf::action_block::decode(block.bytes.data(), static_cast<int>(block.bytes.size()), "test");
    definition->frames[0].actions = {actions};
    return definition;
}

// The controller is a clip on _root: the movie's own frames drive the tween to its end, and the
// controller leaves when nothing is left to tween.
TEST(MenuTweening, AClipsPositionReachesItsEndOverTheFrames)
{
    installMenuTweening();
    gameswf::test::movie_instance_fixture f(tweenMovie(
        "var c = createEmptyMovieClip('box', 1); c._x = 10; Tweener.addTween(c, {_x: 130, time: 0.5, transition: 'linear'});"
        "trace(typeof _root.__tweener_controller__ + ' ' + _root.__tweener_controller__.getDepth());"));
    EXPECT_EQ(f.joined(), "movieclip 2");
    float previous = 10;
    for (int frame = 0; frame < 15; ++frame) {
        f.frames(1);
        f.run("trace(box._x);");
        const float x = std::stof(f.joined());
        EXPECT_GE(x, previous);
        previous = x;
    }
    EXPECT_GT(previous, 10.0f);
    EXPECT_LT(previous, 130.0f);
    f.frames(30);
    f.run("trace(box._x + ' ' + _root.__tweener_controller__);");
    EXPECT_EQ(f.joined(), "130 undefined");
}

} // namespace
} // namespace kz
