/*
 * Compiles small scripts over the tweener library, runs them in a movie and compares what they
 * trace with a fixed text. TweenMovie::run turns the source into bytecode, decodes it and runs it
 * in the fixture's movie, whose traces joined() later returns with a bar between them. The movie
 * keeps its script state between calls, so a second script can read what the first one tweened.
 * Many edge-case rows set the tweener's clocks by hand and call updateTweens themselves, while the
 * controller test lets the movie clock drive them.
 */
#include "kz/gameswf/kzMenuTweening.h"

#include "kz/swf/compile/compiler.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kz {
namespace {

// A movie running the project's tweener library (data/menus/lib/tweener.as) as menuc compiles it,
// followed by the test's own script.
struct TweenMovie {

    // The library is run first unless `withLibrary` is false (a later script of the same movie).
    bool run(const std::string& script, bool withLibrary = true)
    {
        gameswf::compile_options options;
        // The folder lets the compiler resolve the #include of tweener.as from the source tree,
        // whatever the working directory.
        options.library_folders.push_back(std::string(ZV_SOURCE_DIR) + "/data/menus/lib");
        gameswf::compiled_block block;
        gameswf::compile_error error;
        // The parentheses matter: without them the + would join the script to the empty string
        // alone, and a run with the library would compile just the include and drop the script.
        const std::string source = (withLibrary ? "#include \"tweener.as\"\n" : "") + script;
        if (!gameswf::compiler::compile(source, "test.as", block, error, options)) {
            // A fatal assertion needs a function returning void, so the compile error is recorded
            // here and the caller learns of it from the false result.
            ADD_FAILURE() << error.text();
            return false;
        }
        const auto decoded = gameswf::action_block::decode(block.bytes.data(), static_cast<int>(block.bytes.size()), "test",
            gameswf::line_table{block.files, block.lines});
        // A decode that yields nothing also gives false, but with no message of its own, so the
        // caller has to check the result or the trace.
        return decoded && fixture.movie->run(decoded);
    }

    // Before the player: the builtin tables are filled when the first player is made.
    bool installed = (installMenuTweening(), true);
    // Members are initialised in the order they are declared, so this has to stay below
    // `installed`; placed above it, the fixture would be built before installMenuTweening() has
    // run.
    gameswf::test::movie_fixture fixture;
};

// One script and the trace expected from it. For the row in milliseconds, the clock at 5000 plus a
// delay of 1 s gives timeStart 6000, and 0.5 s more gives timeComplete 6500. In frames nothing is
// multiplied by 1000, but the time scale still divides: 20 frames at scale 2 are 10, so a start at
// frame 10 ends at 20. With _timeScale deleted the start becomes NaN, which no clock value
// compares with, so that entry neither starts nor ends.
struct Row {
    const char* name;
    // A clock equal to timeComplete still goes through the equation: easeInExpo gives 99.9 at 1000
    // and the entry stays listed. At 1001 the end value 100 is written directly, onComplete runs
    // and the entry leaves. This is also why a missing start value gives NaN halfway but a correct
    // 100 at the end.
    const char* script;
    // Traces are joined with "|". The row "caller entries" also joins its calls with a bar inside
    // one trace, so its last two fields come from a single trace call. There the call times are
    // 100 / 2 * 1 = 50 and 100 / 2 * 2 = 100, one call for each update, while the entry with count
    // 0 is dropped without being called.
    const char* trace;
};

// The native tweening engine's edge cases, each run as a script over the library.
TEST(MenuTweening, EdgeCases)
{
    // Where two tweens share a target, list order decides. At 250 the older one gives 25 and the
    // newer -100 * 250 / 500 = -50, which is written last and stays. At 600 the newer is past its
    // end, writes -100 and leaves, so at 800 the older one alone sets 80. In the row on transition
    // names, easeOutQuad at half time gives 75, while myEase gives the linear 50 although its
    // function returns 0, so that result is not what moves p.x.
    const Row rows[] = {
        {"too few arguments", "trace(Tweener.addTween({})); trace(Tweener.addTween(undefined, {time: 1})); trace(Tweener._tweenList.length);",
         "false|false|0"},
        {"two targets", "var a = {_x: 0}, b = {_x: 5}; trace(Tweener.addTween([a, b], {_x: 10, time: 1})); var l = Tweener._tweenList;"
                        "trace(l.length); trace(l[0].scope == a && l[1].scope == b); trace(l[0].properties._x == l[1].properties._x);"
                        "trace(l[0]._x + \" \" + l[0].time + \" \" + l[1]._x); var r = l[0].properties._x;"
                        "trace(r.valueStart + \" \" + r.valueComplete + \" \" + r.originalValueComplete + \" \" + r.isSpecialProperty + \" \" + r.hasModifier);",
         "undefined|2|true|false|10 1 10|undefined 10 10 false false"},
        {"times in milliseconds", "Tweener.startEngine(); Tweener._currentTime = 5000; Tweener.addTween({x: 0}, {x: 1, time: 0.5, delay: 1});"
                                  "var e = Tweener._tweenList[0]; trace(e.timeStart + \" \" + e.timeComplete + \" \" + e.useFrames);"
                                  "trace(e.isPaused + \" \" + e.isCaller + \" \" + e.updatesSkipped + \" \" + e.timesCalled + \" \" + e.skipUpdates + \" \" + e.hasStarted);",
         "6000 6500 false|false false 0 0 0 false"},
        {"times in frames", "Tweener.startEngine(); Tweener._currentTimeFrame = 10; Tweener._timeScale = 2;"
                            "Tweener.addTween({x: 0}, {x: 1, time: 20, useFrames: true}); var e = Tweener._tweenList[0];"
                            "trace(e.timeStart + \" \" + e.timeComplete + \" \" + e.useFrames);",
         "10 20 true"},
        {"the end time is eased, past it the end value", "var o = {x: 0}; Tweener.startEngine(); Tweener._currentTime = 0;"
                                                         "Tweener.addTween(o, {x: 100, time: 1, transition: \"easeInExpo\", onComplete: function () { trace(\"done\"); }});"
                                                         "Tweener.updateTweens(); trace(o.x); Tweener._currentTime = 1000; Tweener.updateTweens();"
                                                         "trace(o.x + \" \" + Tweener._tweenList.length); Tweener._currentTime = 1001; Tweener.updateTweens();"
                                                         "trace(o.x + \" \" + Tweener._tweenList.length);",
         "0|99.9 1|done|100 0"},
        {"zero time and delay", "var o = {x: 0}; Tweener.startEngine(); Tweener._currentTime = 100; Tweener.addTween(o, {x: 50, time: 0, transition: \"easeNone\"}); trace(o.x);"
                                "Tweener.updateTweens(); trace(o.x + \" \" + Tweener._tweenList.length); Tweener._currentTime = 101; Tweener.updateTweens();"
                                "trace(o.x + \" \" + Tweener._tweenList.length);",
         "0|50 1|50 0"},
        {"control members are tweened too", "var o = {x: 0}; Tweener.startEngine(); Tweener.addTween(o, {x: 5, time: 1, transition: \"easeOutQuad\"});"
                                            "Tweener._currentTime = 2000; Tweener.updateTweens(); trace(o.x + \" \" + o.time + \" \" + typeof o.transition);",
         "5 1 number"},
        {"transition names in any case", "Tweener.startEngine(); Tweener._currentTime = 0; var o = {x: 0}, p = {x: 0};"
                                         "Tweener.addTween(o, {x: 100, time: 1, transition: \"EASEOUTQUAD\"});"
                                         "trace(Tweener._tweenList[0].transition == Equations.easeOutQuad);"
                                         "Equations.myEase = function (t, b, c, d) { return 0; }; Tweener._transitionList.myease = Equations.myEase;"
                                         "Tweener.addTween(p, {x: 100, time: 1, transition: \"myEase\"});"
                                         "Tweener.addTween({}, {time: 1, transition: \"noSuchEase\"}); trace(Tweener._tweenList[2].transition);"
                                         "Tweener.addTween({}, {time: 1}); trace(Tweener._tweenList[3].transition == Equations.easeOutExpo);"
                                         "Tweener.updateTweens(); Tweener._currentTime = 500; Tweener.updateTweens(); trace(o.x + \" \" + p.x);",
         "true|noSuchEase|true|75 50"},
        {"paused and malformed entries", "Tweener.startEngine(); var o = {x: 0}; Tweener.addTween(o, {x: 100, time: 1}); var e = Tweener._tweenList[0];"
                                         "e.isPaused = true; Tweener._tweenList.push({scope: o}); Tweener._tweenList.push(7); Tweener._currentTime = 2000;"
                                         "Tweener.updateTweens(); trace(Tweener._tweenList.length + \" \" + o.x + \" \" + e.hasStarted);"
                                         "e.isPaused = false; Tweener.updateTweens(); trace(Tweener._tweenList.length + \" \" + o.x);",
         "1 0 false|0 100"},
        {"skipUpdates from the parameters", "Tweener.startEngine(); Tweener._currentTime = 0; var o = {x: 0};"
                                            "Tweener.addTween(o, {x: 100, time: 1, skipUpdates: 5, transition: \"easeNone\"}); trace(Tweener._tweenList[0].skipUpdates);"
                                            "Tweener.updateTweens(); Tweener._currentTime = 500; Tweener.updateTweens(); trace(o.x);",
         "0|50"},
        {"a missing start value", "Tweener.startEngine(); Tweener._currentTime = 0; var o = {};"
                                  "Tweener.addTween(o, {x: 100, time: 1, transition: \"easeNone\"}); Tweener.updateTweens(); Tweener._currentTime = 500;"
                                  "Tweener.updateTweens(); trace(o.x); Tweener._currentTime = 1001; Tweener.updateTweens(); trace(o.x);",
         "NaN|100"},
        {"the newer tween writes last", "var o = {x: 0}; Tweener.startEngine(); Tweener._currentTime = 0; var l = Tweener._tweenList;"
                                        "Tweener.addTween(o, {x: 100, time: 1, transition: \"easeNone\"}); Tweener.addTween(o, {x: -100, time: 0.5, transition: \"easeNone\"});"
                                        "Tweener.updateTweens(); Tweener._currentTime = 250; Tweener.updateTweens(); trace(o.x);"
                                        "Tweener._currentTime = 600; Tweener.updateTweens(); trace(o.x + \" \" + l.length);"
                                        "Tweener._currentTime = 800; Tweener.updateTweens(); trace(o.x + \" \" + l.length);",
         "-50|-100 1|80 1"},
        {"no tween list", "Tweener.startEngine(); delete Tweener._tweenList; var o = {x: 0}; trace(Tweener.addTween(o, {x: 1, time: 0}));"
                          "trace(Tweener.updateTweens()); trace(o.x);",
         "undefined|true|0"},
        // Sound forms.
        {"no _timeScale: the entry waits and stays", "Tweener.startEngine(); delete Tweener._timeScale; var o = {x: 0}; Tweener.addTween(o, {x: 1, time: 1});"
                                                     "Tweener._currentTime = 99999; Tweener.updateTweens(); var e = Tweener._tweenList[0];"
                                                     "trace(Tweener._tweenList.length + \" \" + o.x + \" \" + e.timeStart + \" \" + e.hasStarted);",
         "1 0 NaN false"},
        {"caller entries", "var calls = []; Tweener.startEngine(); Tweener._currentTime = 10;"
                           "var e = {isPaused: false, isCaller: true, count: 2, timesCalled: 0, timeStart: 0, timeComplete: 100, transitionParams: \"p\","
                           "transition: function (a, b, c, d, t) { calls.push(a + \",\" + b + \",\" + c + \",\" + d + \",\" + t + \",\" + (this == Tweener)); return 0; }};"
                           "var once = {isPaused: false, isCaller: true, count: 0, timeStart: 0, timeComplete: 100, transition: e.transition};"
                           "Tweener._tweenList.push(e); Tweener._tweenList.push(once); Tweener.updateTweens();"
                           "trace(e.timesCalled + \" \" + Tweener._tweenList.length); Tweener.updateTweens(); trace(e.timesCalled + \" \" + Tweener._tweenList.length);"
                           "trace(calls.join(\"|\"));",
         "1 1|2 0|p,100,100,0,50,true|p,100,100,0,100,true"},
        {"no parameter chain", "delete caurina.transitions.TweenListObj.makePropertiesChain; Tweener.startEngine(); var o = {x: 0};"
                               "var params = {x: 5, time: 0}; Tweener.addTween(o, params); trace(Tweener._tweenList[0].x);"
                               "Tweener._currentTime = 1; Tweener.updateTweens(); trace(o.x);",
         "5|5"},
        {"a parameter chain with a base", "Tweener.startEngine(); var o = {x: 0}; Tweener.addTween(o, {base: [{x: 1, y: 1}, {y: 2}], y: 3, time: 0});"
                                          "var e = Tweener._tweenList[0]; trace(e.x + \" \" + e.y + \" \" + e.base);",
         "1 3 undefined"},
        {"targets that are not objects", "Tweener.startEngine(); Tweener.addTween(5, {x: 1, time: 0}); Tweener.addTween(\"clip\", {x: 1, time: 0});"
                                         "trace(Tweener._tweenList.length); var o = {x: 0}; Tweener.addTween(o, {x: 1, y: 1, time: 0});"
                                         "Tweener._tweenList[0].properties.y = 4; Tweener._currentTime = 1; Tweener.updateTweens(); trace(o.x + \" \" + o.y);",
         "0|1 undefined"},
        {"a callback that moves the list", "Tweener.startEngine(); var a = {x: 0}, b = {x: 0};"
                                           "Tweener.addTween(a, {x: 1, time: 0, onComplete: function () { Tweener._tweenList.unshift({isPaused: true, tag: \"kept\"}); }});"
                                           "Tweener.addTween(b, {x: 1, time: 0, onComplete: function () { Tweener.removeTweens(a); }});"
                                           "Tweener._currentTime = 1; Tweener.updateTweens(); var l = Tweener._tweenList;"
                                           "trace(l.length + \" \" + l[0].tag + \" \" + a.x + \" \" + b.x);",
         "1 kept 1 1"},
    };
    for (const Row& row : rows) {
        // Each row needs a movie of its own, because scripts delete or add members of Tweener,
        // Equations and the library's classes, and those changes would leak into the next row.
        TweenMovie movie;
        // Expectations do not stop the loop, so a failing row still lets the later ones run; the
        // name tells which one it was.
        EXPECT_TRUE(movie.run(row.script)) << row.name;
        EXPECT_EQ(movie.fixture.joined(), row.trace) << row.name;
    }
}

// The callbacks of one tween, their scopes and arguments, in the order they run.
TEST(MenuTweening, CallbackOrder)
{
    // The clock goes to 500, 1000 and 1500 for a tween lasting from 0 to 1000, so the updates fall
    // in the middle, exactly on the end and past it.
    TweenMovie movie;
    ASSERT_TRUE(movie.run(
        "var o = {x: 0}; Tweener.startEngine(); Tweener._currentTime = 0;"
        "Tweener.addTween(o, {x: 10, time: 1, transition: \"easeNone\","
        "  onStart: function (params, scope) { trace(\"start \" + (this == Tweener) + \" \" + params + \" \" + scope.name + \" x=\" + o.x + \" \" + arguments.length); },"
        "  onStartParams: \"sp\", onStartScope: {name: \"S\"},"
        "  onUpdate: function () { trace(\"update \" + this.name + \" x=\" + o.x + \" \" + arguments.length); }, onUpdateScope: {name: \"U\"},"
        "  onComplete: function (p) { trace(\"complete \" + (this == o) + \" \" + p.length + \" \" + arguments.length); }, onCompleteParams: [1, 2, 3]});"
        "Tweener._currentTime = 500; Tweener.updateTweens(); Tweener._currentTime = 1000; Tweener.updateTweens();"
        "Tweener._currentTime = 1500; Tweener.updateTweens(); trace(Tweener._tweenList.length);"));
    // onStart runs before the first write, so it still sees x=0; its `this` is Tweener, and the
    // given scope arrives as the second argument. onUpdate instead runs on its scope, after the
    // write, without arguments. It runs at 1000 and again at 1500, because the tween is not
    // complete until the clock is past its end. onComplete has no scope and falls back to the
    // target; its array arrives whole as one argument, hence length 3 but one argument.
    EXPECT_EQ(movie.fixture.joined(), "start true sp S x=0 2|update U x=5 0|update U x=10 0|update U x=10 0|complete true 3 1|0");
}

// The library's controller moves the clocks from the movie clock and advances the tweens once a
// frame; with nothing left to tween it stops.
TEST(MenuTweening, ControllerAdvancesTweensByMovieTime)
{
    TweenMovie movie;
    // No startEngine() here: addTween alone has to create the controller clip.
    ASSERT_TRUE(movie.run("var o = {x: 0}; Tweener.addTween(o, {x: 100, time: 0.5, transition: \"easeNone\"});"
                          "trace(_root.__tweener_controller__ != undefined);"));
    // One frame is 0.25 s of movie time followed by one handler call. The clock has to move first,
    // as the handler reads it to set the tweener's clocks.
    const auto frame = [&movie] {
        movie.fixture.movie->advance(0.25f);
        movie.fixture.movie->call_function("__tweener_controller__.onEnterFrame", nullptr, 0);
    };
    // Two frames of 0.25 s cover the whole 0.5 s tween, so x reaches 100 and the frame counter 2.
    frame();
    frame();
    // Run without the library, so the script reads the Tweener that the first script started
    // instead of running the library again over it.
    movie.run("trace(o.x + \" \" + Tweener._currentTimeFrame);", false);
    // The controller is expected to be gone after this further frame, while x keeps its end value.
    frame();
    movie.run("trace(o.x + \" \" + (_root.__tweener_controller__ == undefined));", false);
    EXPECT_EQ(movie.fixture.joined(), "true|100 2|100 true");
}

} // namespace
} // namespace kz
