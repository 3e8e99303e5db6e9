/*
 * Runs short scripts on small movies built in memory and checks what the display list does with
 * clips, timelines, geometry and drawing. A test builds a movie, runs a script on it, steps frames
 * where timing matters, and compares the traces joined with "|". Reading the joined traces also
 * empties them, so each comparison covers only what happened since the last one, and a bare call
 * throws away start-up output. Where traces cannot show the state, the tests look at the clip's
 * drawing records, filters and mask directly.
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

using test::make_movie;
using test::movie_instance_fixture;

// The trace is the whole expected output in order, so "5,2|6|b|undefined" stands for four separate
// trace calls.
struct script_case {
    const char* name;
    const char* script;
    const char* trace;
};

// Each case runs on a fresh movie whose library exports "Box" (a sprite of two frames).
void run_cases(const script_case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        movie_instance_fixture f(make_movie({}, {{5, "Box", {{"trace('box frame 1 ' + this._name);"}, {""}}, ""}}));
        // Drops whatever the movie traced while starting, so that the comparison below sees the
        // script's output alone.
        f.joined();
        f.run(cases[i].script);
        EXPECT_EQ(f.joined(), cases[i].trace);
    }
}

// The next highest depth is one above the highest depth in use, not the first gap: depths 5 and 2
// give 6, and a clip moved from 1 to 10 gives 11. An empty clip gives 0. Swapping with a taken
// depth moves both clips, so neither is lost, whereas creating a clip at a taken depth unloads the
// one that was there.
TEST(DisplayList, DepthsOrderChildrenAndSwapDepthsExchangesPlaces)
{
    const script_case cases[] = {
        {"next highest depth of an empty clip", "trace(_root.getNextHighestDepth());", "0"},
        {"depths and the next highest",
         "createEmptyMovieClip('a', 5); createEmptyMovieClip('b', 2); trace(a.getDepth() + ',' + b.getDepth()); "
         "trace(getNextHighestDepth()); trace(getInstanceAtDepth(2)._name); trace(getInstanceAtDepth(3));",
         "5,2|6|b|undefined"},
        {"a clip placed at a taken depth replaces the one there",
         "createEmptyMovieClip('a', 1); a.onUnload = function() { trace('a unloaded'); }; createEmptyMovieClip('b', 1); "
         "trace(getInstanceAtDepth(1)._name); trace(_root.a);",
         "a unloaded|b|undefined"},
        {"swap with a depth that is free",
         "createEmptyMovieClip('a', 1); a.swapDepths(10); trace(a.getDepth()); trace(getInstanceAtDepth(1)); trace(getNextHighestDepth());",
         "10|undefined|11"},
        {"swap with a sibling clip",
         "createEmptyMovieClip('a', 1); createEmptyMovieClip('b', 7); a.swapDepths(b); "
         "trace(a.getDepth() + ',' + b.getDepth() + ',' + getInstanceAtDepth(7)._name + ',' + getInstanceAtDepth(1)._name);",
         "7,1,a,b"},
        {"swap with a depth that is taken",
         "createEmptyMovieClip('a', 1); createEmptyMovieClip('b', 3); b.swapDepths(1); trace(a.getDepth() + ',' + b.getDepth());", "3,1"},
    };
    run_cases(cases, std::size(cases));
}

// A new clip runs its first frame inside the attach or duplicate call, so "box frame 1 one" comes
// before the script's own traces. The duplicate takes _x 12 and _alpha 50 from its source and _y 9
// from the init object. A removed clip that a variable still holds loses its parent, but its inner
// clip can still be reached through it.
TEST(DisplayList, AttachDuplicateAndRemove)
{
    const script_case cases[] = {
        {"attach an exported symbol with an init object",
         "var c = attachMovie('Box', 'one', 3, {_x: 40, label: 'hi'}); trace(c._name + ' ' + c._x + ' ' + c.label + ' ' + one.getDepth()); "
         "trace(c._totalframes + ' ' + c._currentframe);",
         "box frame 1 one|one 40 hi 3|2 1"},
        {"an unknown symbol attaches nothing", "trace(attachMovie('Nothing', 'n', 1)); trace(n);", "undefined|undefined"},
        {"duplicate keeps the transform and gets its own name and depth",
         "var c = attachMovie('Box', 'one', 3); c._x = 12; c._alpha = 50; c.duplicateMovieClip('two', 4, {_y: 9}); "
         "trace(two._x + ' ' + two._y + ' ' + two._alpha + ' ' + two.getDepth() + ' ' + one._x);",
         "box frame 1 one|box frame 1 two|12 9 50 4 12"},
        {"remove takes the clip and its name off the list",
         "createEmptyMovieClip('a', 1); a.createEmptyMovieClip('inner', 1); var kept = a; a.removeMovieClip(); "
         "trace(_root.a); trace(getInstanceAtDepth(1)); trace(kept._parent); trace(kept.inner._name);",
         "undefined|undefined|undefined|inner"},
        {"nested clips name their paths", "createEmptyMovieClip('a', 1); a.createEmptyMovieClip('b', 1); trace(a.b._target + ' ' + targetPath(a.b));",
         "/a/b _level0.a.b"},
    };
    run_cases(cases, std::size(cases));
}

TEST(DisplayList, EventsRunInTheDocumentedOrder)
{
    // The last 1 is the frame that carries the init actions, counted from zero, so it means frame
    // 2. The script attaches the symbol while the main timeline is still on frame 1, which forces
    // the init actions to run early.
    movie_instance_fixture f(make_movie({{"trace('main 1');"}, {"trace('main 2');"}},
        {{7, "Item", {{"trace('item frame 1');"}, {"trace('item frame 2');"}}, "trace('item init');", 1}}));
    EXPECT_EQ(f.joined(), "main 1");
    // The handlers are set after attachMovie has returned, so the clip's first frame has already
    // run by then.
    f.run("var c = attachMovie('Item', 'c', 1, {tag: 'x'}); "
          "c.onEnterFrame = function() { trace('enter ' + this._name + ' ' + this._currentframe); }; "
          "c.onUnload = function() { trace('unload c'); }; "
          "c.createEmptyMovieClip('inner', 1).onUnload = function() { trace('unload inner'); }; "
          "onEnterFrame = function() { trace('enter root ' + _currentframe); };");
    // The symbol's init actions (in the main timeline's frame 2) run before its first instance,
    // and not again when frame 2 comes.
    EXPECT_EQ(f.joined(), "item init|item frame 1");
    f.frames(1);
    // Within one step the root goes before its child, and each clip's onEnterFrame runs before its
    // new frame's script. The handler therefore still sees the old frame number: "enter root 1"
    // comes before "main 2".
    EXPECT_EQ(f.joined(), "enter root 1|main 2|enter c 1|item frame 2");
    f.frames(1);
    // Both timelines have two frames, so the second step takes them back to frame 1 and runs its
    // script again.
    EXPECT_EQ(f.joined(), "enter root 2|main 1|enter c 2|item frame 1");
    f.run("c.removeMovieClip(); var d = attachMovie('Item', 'd', 2);");
    // Removal unloads the clip first and then the clip inside it. The second instance runs its
    // first frame without repeating the init actions.
    EXPECT_EQ(f.joined(), "unload c|unload inner|item frame 1");
}

TEST(DisplayList, OnLoadRunsAfterTheFirstFrame)
{
    movie_instance_fixture f(make_movie({{"trace('root frame');"}}, {{2, "Thing", {{"trace('thing frame');"}}, ""}}));
    f.joined();
    // The class is registered before the clip is attached, because the link is used when the
    // instance is made. The init object's members are already set when the constructor runs, so it
    // can trace the tag, and onLoad waits until the first frame's script is done.
    f.run("_global.ThingClass = function() { trace('constructor ' + this.tag); }; "
          "ThingClass.prototype.onLoad = function() { trace('onLoad ' + this._name); }; "
          "Object.registerClass('Thing', ThingClass); attachMovie('Thing', 't', 1, {tag: 'from init'});");
    EXPECT_EQ(f.joined(), "constructor from init|thing frame|onLoad t");
}

TEST(DisplayList, GotoPlayAndStopMoveTheTimeline)
{
    // The second string is the frame's label. Labels match without regard to case, as 'LAST' finds
    // "last". An unknown label leaves the clip on frame 1, but a number past the end, such as 99,
    // is held to the last frame, 4.
    const std::vector<test::frame_source> frames = {{"trace('f1');"}, {"trace('f2');", "second"}, {"trace('f3');"}, {"trace('f4');", "last"}};
    const script_case cases[] = {
        {"gotoAndStop by number runs that frame and stops", "gotoAndStop(3); trace(_currentframe);", "f3|3"},
        {"gotoAndStop by label", "gotoAndStop('LAST'); trace(_currentframe);", "f4|4"},
        {"gotoAndPlay keeps playing", "gotoAndPlay('second');", "f2"},
        {"an unknown label changes nothing", "gotoAndStop('nowhere'); trace(_currentframe);", "1"},
        {"nextFrame and prevFrame", "nextFrame(); nextFrame(); prevFrame(); trace(_currentframe);", "f2|f3|f2|2"},
        {"a number past the end goes to the last frame", "gotoAndStop(99); trace(_currentframe);", "f4|4"},
    };
    // These cases need the movie with four frames, so they do not go through run_cases, whose main
    // timeline has no frame scripts.
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.name);
        movie_instance_fixture f(make_movie(frames));
        EXPECT_EQ(f.joined(), "f1");
        f.run(c.script);
        EXPECT_EQ(f.joined(), c.trace);
    }
    // Playing advances one frame per 1/60 s and loops; stop holds the frame.
    movie_instance_fixture f(make_movie(frames));
    f.joined();
    f.frames(4);
    // Four steps from frame 1 run frames 2, 3 and 4 and then wrap to 1.
    EXPECT_EQ(f.joined(), "f2|f3|f4|f1");
    // Half a frame's time moves nothing but is kept, so the second half completes the step and
    // runs frame 2.
    f.movie->advance(0.5f / 60.0f);
    EXPECT_EQ(f.joined(), "");
    f.movie->advance(0.5f / 60.0f);
    EXPECT_EQ(f.joined(), "f2");
    f.run("stop();");
    f.frames(3);
    EXPECT_EQ(f.joined(), "");
    // Playing resumes from the frame that was held, 2, so the next step runs frame 3.
    f.run("play();");
    f.frames(1);
    EXPECT_EQ(f.joined(), "f3");
}

// The setup maps a point of the clip to x * 2 + 200 and y + 100 in the root. The box from 10 to
// 110 across and 20 to 70 down therefore covers 220 to 420 and 120 to 170, and it is 200 wide
// there.
TEST(DisplayList, GeometryOfHitTestBoundsAndPoints)
{
    // A 100 x 50 box drawn at (10, 20) in a clip placed at (200, 100) and scaled twice in x.
    const char* setup =
        "var c = createEmptyMovieClip('c', 1); c.beginFill(0xff0000); c.moveTo(10, 20); c.lineTo(110, 20); c.lineTo(110, 70); "
        "c.lineTo(10, 70); c.endFill(); c._x = 200; c._y = 100; c._xscale = 200; ";
    // The box's edges count as hits: (420, 170) is inside, while 219 and 171 are outside. The
    // small clip spans 5 units, so at 415 it reaches the box and at 421 it starts beyond 420. For
    // the nested clip, the 90 degree turn takes (10, 0) to (0, 10), its offset makes that (5, 10),
    // and the parent's transform gives (210, 110).
    const script_case cases[] = {
        {"bounds in the clip's own space", "var b = c.getBounds(c); trace(b.xMin + ' ' + b.xMax + ' ' + b.yMin + ' ' + b.yMax);", "10 110 20 70"},
        {"bounds in the root's space", "var b = c.getBounds(_root); trace(b.xMin + ' ' + b.xMax + ' ' + b.yMin + ' ' + b.yMax);",
         "220 420 120 170"},
        {"width and height are in the parent's space", "trace(c._width + ' ' + c._height);", "200 50"},
        {"setting the width scales", "c._width = 100; trace(c._xscale + ' ' + c._width);", "100 100"},
        {"hitTest by point", "trace(c.hitTest(220, 120) + ' ' + c.hitTest(219, 120) + ' ' + c.hitTest(420, 170) + ' ' + c.hitTest(300, 171));",
         "true false true false"},
        {"hitTest by clip",
         "var d = createEmptyMovieClip('d', 2); d.beginFill(0); d.moveTo(0, 0); d.lineTo(5, 5); d.endFill(); d._x = 415; d._y = 165; "
         "trace(c.hitTest(d)); d._x = 421; trace(c.hitTest(d));",
         "true|false"},
        {"localToGlobal and back",
         "var p = {x: 10, y: 20}; c.localToGlobal(p); trace(p.x + ' ' + p.y); c.globalToLocal(p); trace(p.x + ' ' + p.y);", "220 120|10 20"},
        {"a nested clip adds its parent's transform",
         "var n = c.createEmptyMovieClip('n', 1); n._x = 5; n._rotation = 90; var p = {x: 10, y: 0}; n.localToGlobal(p); "
         "trace(Math.round(p.x) + ' ' + Math.round(p.y) + ' ' + n._rotation);",
         "210 110 90"},
        {"an empty clip has no size", "var e = createEmptyMovieClip('e', 3); trace(e._width + ' ' + e.hitTest(0, 0));", "0 false"},
    };
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases change the clip's scale or add clips, so each starts again from a new movie.
        movie_instance_fixture f(make_movie({}));
        f.run(std::string(setup) + c.script);
        EXPECT_EQ(f.joined(), c.trace);
    }
}

TEST(DisplayList, DrawingCallsAreKeptAsRecords)
{
    movie_instance_fixture f(make_movie({}));
    f.run("var c = createEmptyMovieClip('c', 1); c.lineStyle(3, 0x00ff00, 50); c.beginFill(0x112233, 40); c.moveTo(0, 0); c.lineTo(10, 0); "
          "c.curveTo(15, 5, 10, 10); c.endFill(); c.lineStyle(); c.moveTo(100, 100); c.lineTo(110, 100); "
          "c.beginGradientFill('radial', [0xff0000, 0x0000ff], [100, 0], [0, 255], {matrixType: 'box', x: 0, y: 0, w: 100, h: 50, r: 0}); "
          "c.lineTo(1, 1); c.endFill();");
    sprite_instance* clip = f.clip("c");
    ASSERT_NE(clip, nullptr);
    const draw_records& records = clip->drawing();
    // Calling lineStyle without arguments turns the line off and adds no record, so only the first
    // call leaves one.
    ASSERT_EQ(records.lines.size(), 1u);
    EXPECT_EQ(records.lines[0].width, 3.0f);
    EXPECT_EQ(records.lines[0].color, 0x00ff00u);
    // Scripts give alpha in percent and the records keep a fraction, so 50 becomes 0.5.
    EXPECT_FLOAT_EQ(records.lines[0].alpha, 0.5f);
    ASSERT_EQ(records.fills.size(), 2u);
    EXPECT_EQ(records.fills[0].kind, fill_style::SOLID);
    EXPECT_EQ(records.fills[0].color, 0x112233u);
    EXPECT_FLOAT_EQ(records.fills[0].alpha, 0.4f);
    EXPECT_EQ(records.fills[1].kind, fill_style::RADIAL);
    ASSERT_EQ(records.fills[1].stops.size(), 2u);
    EXPECT_EQ(records.fills[1].stops[1].ratio, 255);
    EXPECT_FLOAT_EQ(records.fills[1].stops[1].alpha, 0.0f);
    // The gradient box runs from 0 to 100 across, so its middle is 50, which is 1000 in twentieths
    // of a pixel.
    EXPECT_FLOAT_EQ(records.fills[1].gradient_matrix.tx, 1000.0f);
    ASSERT_EQ(records.paths.size(), 3u);
    // The filled path: straight edge, curve, then closed back to its start.
    const draw_path& filled = records.paths[0];
    EXPECT_EQ(filled.fill, 0);
    EXPECT_EQ(filled.line, 0);
    // The script draws two edges. The third comes from endFill, which closes the outline from (10,
    // 10) back to (0, 0).
    ASSERT_EQ(filled.edges.size(), 3u);
    EXPECT_FALSE(filled.edges[0].curve);
    EXPECT_TRUE(filled.edges[1].curve);
    EXPECT_EQ(filled.edges[1].cx, 300.0f);
    EXPECT_EQ(filled.edges[2].ax, 0.0f);
    // An index of -1 means none. This path was drawn after the fill ended and the line was turned
    // off, so it has neither.
    EXPECT_EQ(records.paths[1].fill, -1);
    EXPECT_EQ(records.paths[1].line, -1);
    // Coordinates are stored in twentieths of a pixel, so 100 becomes 2000.
    EXPECT_EQ(records.paths[1].start_x, 2000.0f);
    EXPECT_EQ(records.paths[2].fill, 1);
    // Copied before the clear, so that the count afterwards has an earlier value to be compared
    // with. Clearing empties the paths but still counts as a change.
    const uint32_t changes = records.changes;
    f.run("c.clear();");
    EXPECT_TRUE(clip->drawing().paths.empty());
    EXPECT_GT(clip->drawing().changes, changes);
}

TEST(DisplayList, ColorBlendFiltersAndMasks)
{
    movie_instance_fixture f(make_movie({}));
    // The capture has to exist before the script runs, since the refused masks are counted from
    // the log at the end.
    test::log_capture log;
    f.run("var c = createEmptyMovieClip('c', 1); var col = new Color(c); col.setRGB(0x336699); trace(col.getRGB().toString(16)); "
          "col.setTransform({aa: 50, rb: 10}); var t = col.getTransform(); trace(t.aa + ' ' + t.rb + ' ' + c._alpha); "
          "c.blendMode = 'add'; trace(c.blendMode); c.blendMode = 'multiply'; c.blendMode = 'screen'; trace(c.blendMode); c.blendMode = 'erase'; "
          "c.filters = [new DropShadowFilter(5, 30, 0x102030, 0.5, 2, 3, 1.5), new GlowFilter(0xffffff, 1, 8, 9, 2), {color: 1}]; "
          "var m = createEmptyMovieClip('m', 2); var m2 = createEmptyMovieClip('m2', 3); trace(c.setMask(m)); trace(m.setMask(m2)); "
          "trace(m2.setMask(c));");
    // The alpha set through the colour transform reads back as _alpha 50. Setting 'screen' after
    // 'multiply' gives "normal", so a name that is not supported resets the mode instead of
    // keeping the earlier one. Only the first setMask succeeds: m already serves as a mask and
    // cannot take one, and c is already masked and cannot become one.
    EXPECT_EQ(f.joined(), "336699|50 10 50|add|normal|true|false|false");
    sprite_instance* clip = f.clip("c");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->get_blend_mode(), 12);
    // Three entries were assigned, but the plain object is not a filter and is left out.
    ASSERT_EQ(clip->get_filters().size(), 2u);
    const filter_record& shadow = clip->get_filters()[0];
    EXPECT_EQ(shadow.kind, 0);
    EXPECT_EQ(shadow.color, 0x102030u);
    EXPECT_FLOAT_EQ(shadow.distance, 5.0f);
    EXPECT_FLOAT_EQ(shadow.angle, 30.0f);
    EXPECT_FLOAT_EQ(shadow.blur_y, 3.0f);
    EXPECT_FLOAT_EQ(shadow.strength, 1.5f);
    EXPECT_EQ(clip->get_filters()[1].kind, 2);
    EXPECT_FLOAT_EQ(clip->get_filters()[1].blur_x, 8.0f);
    // The refused calls leave the mask that was set first in place.
    EXPECT_EQ(clip->get_mask(), f.clip("m"));
    int refusals = 0;
    for (const std::string& line : log.lines())
        refusals += line.find("second mask level") != std::string::npos ? 1 : 0;
    // One log line for each of the two setMask calls that returned false.
    EXPECT_EQ(refusals, 2);
}

// Case does not matter, so "ADD" and "add" both give 7. A name without an entry, such as
// "overlay", gives 0, the same value as "normal".
TEST(DisplayList, BlendNamesShareOneTable)
{
    const std::pair<const char*, int> cases[] = {{"add", 7}, {"ADD", 7}, {"multiply", 3}, {"layer", 2}, {"erase", 12}, {"normal", 0}, {"overlay", 0}, {"", 0}};
    for (const auto& [name, value] : cases)
        EXPECT_EQ(blend_mode_value(name), value) << name;
}

} // namespace
} // namespace gameswf

namespace gameswf {
namespace {

// Outside input bounds the tree: clips nest to a fixed depth, and a movie's script limits only
// lower the recursion budget.
TEST(DisplayList, HostileMoviesStayWithinTheirBounds)
{
    test::log_capture log;
    test::movie_instance_fixture f(test::make_movie({}));
    // Each clip is created inside the one before it. The loop ends when creation returns
    // undefined, well before 1000 rounds, and n counts the clips that were made.
    f.run("var c = _root; var n = 0; for (var i = 0; i < 1000; i++) { var d = c.createEmptyMovieClip('x', 1); if (d == undefined) break; c = d; n++; } "
          "trace(n); c.onEnterFrame = function() { trace('deepest'); };");
    // The root takes up one level itself, so one clip fewer than the limit fits below it.
    EXPECT_EQ(f.joined(), std::to_string(sprite_instance::kMaxNesting - 1));
    f.frames(1);
    // The deepest clip that was allowed still gets its frame events.
    EXPECT_EQ(f.joined(), "deepest");

    // A request above the budget is cut to 256, while a smaller one, 50, is taken as it is.
    for (const auto& [asked, expected] : {std::pair<int, int>{100000, 256}, {50, 50}}) {
        auto definition = test::make_movie({});
        definition->has_script_limits = true;
        definition->max_recursion = asked;
        // The limits are set on the definition before the movie is built from it.
        test::movie_instance_fixture g(definition);
        EXPECT_EQ(g.owner->limits().max_recursion, expected) << asked;
    }
}

} // namespace
} // namespace gameswf
