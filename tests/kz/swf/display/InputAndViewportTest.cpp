/*
 * Feeds pointer, key, viewport and clock changes straight into a movie's root and checks what its
 * scripts see. Most tests start from an empty movie, run a script that installs handlers which
 * trace, send input and compare the joined trace text. The root remembers pointer, buttons, focus
 * and viewport between calls, so the steps inside a test build on each other and can't be
 * reordered. The display test also installs a global render handler and has to take it out again.
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/swf/display/input_dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace gameswf {
namespace {

using test::make_movie;
using test::movie_instance_fixture;

// Two overlapping 100 x 100 boxes: "a" at (0, 0) depth 1, "b" at (50, 50) depth 2, each tracing
// its button events.
const char* kTwoButtons =
    "function box(name, depth, x) { var c = createEmptyMovieClip(name, depth); c.beginFill(0); c.moveTo(0, 0); c.lineTo(100, 0); "
    "c.lineTo(100, 100); c.lineTo(0, 100); c.endFill(); c._x = x; c._y = x; "
    "var events = ['onPress', 'onRelease', 'onReleaseOutside', 'onRollOver', 'onRollOut']; "
    "for (var i = 0; i < events.length; i++) { c[events[i]] = makeHandler(events[i]); } return c; } "
    "function makeHandler(event) { return function() { trace(event + ' ' + this._name); }; } "
    "box('a', 1, 0); box('b', 2, 50);";

// One call to notify_mouse_state and the trace lines it should cause, joined with "|"; an empty
// string means that nothing may be traced.
struct mouse_step {
    int x, y, buttons;
    const char* trace;
};

TEST(MovieInput, ButtonEventsReachTheTopmostClipUnderThePointer)
{
    movie_instance_fixture f(make_movie({}));
    f.run(kTwoButtons);
    f.run("var l = {}; l.onMouseDown = function() { trace('down'); }; l.onMouseUp = function() { trace('up'); }; "
          "l.onMouseWheel = function(d) { trace('wheel ' + d); }; Mouse.addListener(l);");
    // Box a covers 0 to 100 and b 50 to 150, so (75, 75) is in both and b wins by its higher
    // depth, while (20, 20) is in a alone. Moving within one clip traces nothing. The Mouse
    // listener hears a button change before the clip does.
    const mouse_step steps[] = {
        {75, 75, 0, "onRollOver b"},
        {76, 75, 0, ""},
        {76, 75, 1, "down|onPress b"},
        {76, 75, 0, "up|onRelease b"},
        {20, 20, 0, "onRollOut b|onRollOver a"},
        {20, 20, 1, "down|onPress a"},
        // Held: no roll events while the pointer leaves.
        {300, 300, 1, ""},
        {300, 300, 0, "up|onReleaseOutside a|onRollOut a"},
        {300, 300, 0, ""},
    };
    for (const mouse_step& step : steps) {
        // Each step is judged against the state left by the one before: the same point with
        // buttons going from 1 to 0 is a release.
        f.movie->notify_mouse_state(step.x, step.y, step.buttons, 0);
        EXPECT_EQ(f.joined(), step.trace) << step.x << "," << step.y << " buttons " << step.buttons;
    }
    // Position and buttons repeat the last step, so the wheel is all there is to report.
    f.movie->notify_mouse_state(300, 300, 0, -3);
    EXPECT_EQ(f.joined(), "wheel -3");
}

// The parent has no shape of its own and is hit only through its child's. Its handler then takes
// the press, and the child's onPress must stay silent.
TEST(MovieInput, AClipWithHandlersAnswersForItsChildren)
{
    movie_instance_fixture f(make_movie({}));
    f.run("var p = createEmptyMovieClip('p', 1); var c = p.createEmptyMovieClip('c', 1); c.beginFill(0); c.moveTo(0, 0); c.lineTo(10, 0); "
          "c.lineTo(10, 10); c.endFill(); c.onPress = function() { trace('child'); }; p.onPress = function() { trace('parent'); };");
    f.movie->notify_mouse_state(5, 5, 1, 0);
    EXPECT_EQ(f.joined(), "parent");
}

// Reading the kind uses up a pending Mouse.hide() or Mouse.show(): the first read after hide()
// gives 3, the next falls back to the kind of the clip under the pointer. That is 1 over a clip
// with button handlers, and 0 once useHandCursor is false or no clip is there.
TEST(MovieInput, CursorKindFollowsTheActiveClip)
{
    movie_instance_fixture f(make_movie({}));
    f.run(kTwoButtons);
    f.movie->notify_mouse_state(500, 500, 0, 0);
    EXPECT_EQ(f.movie->take_cursor_kind(), 0);
    f.movie->notify_mouse_state(10, 10, 0, 0);
    EXPECT_EQ(f.movie->take_cursor_kind(), 1);
    f.run("a.useHandCursor = false;");
    EXPECT_EQ(f.movie->take_cursor_kind(), 0);
    f.run("Mouse.hide();");
    EXPECT_EQ(f.movie->take_cursor_kind(), 3);
    EXPECT_EQ(f.movie->take_cursor_kind(), 0);
    f.run("Mouse.show();");
    EXPECT_EQ(f.movie->take_cursor_kind(), 2);
    // The pointer still rests at (10, 10) on a, so the next read has to cope with the active clip
    // having gone.
    f.run("a.removeMovieClip();");
    EXPECT_EQ(f.movie->take_cursor_kind(), 0);
}

TEST(MovieInput, KeyListenersSeeTheCodeAndState)
{
    movie_instance_fixture f(make_movie({}));
    // The same listener is added twice on purpose; the expected text has one line per event, so
    // the second call must not register it again.
    f.run("var l = {}; l.onKeyDown = function() { trace('down ' + Key.getCode() + ' ' + Key.isDown(Key.LEFT)); }; "
          "l.onKeyUp = function() { trace('up ' + Key.getCode() + ' ' + Key.isDown(37)); }; Key.addListener(l); Key.addListener(l);");
    // Key 37 is still held when 255 goes down, hence "true" there, and is already up when onKeyUp
    // runs, hence "false". Code 255 is accepted; 300 reaches no listener.
    f.movie->notify_key_event(0, 37, true, 0);
    f.movie->notify_key_event(0, 255, true, 1);
    f.movie->notify_key_event(0, 37, false, 0);
    f.movie->notify_key_event(0, 300, true, 0);
    EXPECT_EQ(f.joined(), "down 37 true|down 255 true|up 37 false");
    // The first removal finds the listener and the second doesn't. Key 40 then traces nothing.
    f.run("trace(Key.removeListener(l)); trace(Key.removeListener(l));");
    f.movie->notify_key_event(0, 40, true, 0);
    EXPECT_EQ(f.joined(), "true|false");
}

TEST(MovieInput, FocusChangesCallEachHandlerOnce)
{
    movie_instance_fixture f(make_movie({}));
    f.run("createEmptyMovieClip('a', 1); createEmptyMovieClip('b', 2); "
          "a.onSetFocus = function(old) { trace('set a ' + old); }; a.onKillFocus = function(n) { trace('kill a ' + n); }; "
          "b.onSetFocus = function(old) { trace('set b ' + old); }; "
          "var l = {}; l.onSetFocus = function(o, n) { trace('listener ' + o + ' ' + n); }; Selection.addListener(l);");
    // The focus carries over from step to step. Naming a by string while it has the focus is no
    // change, so nothing is called. On a change the old clip's onKillFocus comes first, then the
    // new clip's onSetFocus, then the listeners. b has no onKillFocus, so the last step shows the
    // listener alone.
    const std::pair<const char*, const char*> steps[] = {
        {"Selection.setFocus(a); trace(Selection.getFocus());", "set a null|listener null _level0.a|_level0.a"},
        {"Selection.setFocus('a');", ""},
        {"Selection.setFocus(b);", "kill a _level0.b|set b _level0.a|listener _level0.a _level0.b"},
        {"Selection.setFocus(null); trace(Selection.getFocus());", "listener _level0.b null|null"},
    };
    for (const auto& [script, trace] : steps) {
        f.run(script);
        EXPECT_EQ(f.joined(), trace) << script;
    }
}

TEST(MovieViewport, FitsTheFrameAndTellsTheMovieOncePerChange)
{
    movie_instance_fixture f(make_movie({{"_global.MenuManager = {onScreenResolutionChange: function() { "
                                          "trace('resize ' + _root.frameOffsetX + ' ' + _root.frameOffsetY); }};"}}));
    // The smaller ratio wins: 1920 / 1280 = 1.5 against 1200 / 720 = 1.67. Per twip that is 1.5 /
    // 20 = 0.075, so 1200 pixels show 16000 twips of a 14400 high frame. Half of the spare 1600
    // lies above it: offset -800 twips, or -40 pixels.
    f.movie->set_display_viewport(0, 0, 1920, 1200);
    const root::viewport& v = f.movie->get_viewport();
    EXPECT_FLOAT_EQ(v.scale, 0.075f);
    EXPECT_FLOAT_EQ(v.pixel_scale, 1.5f);
    EXPECT_FLOAT_EQ(v.visible_width, 25600.0f);
    EXPECT_FLOAT_EQ(v.visible_height, 16000.0f);
    EXPECT_FLOAT_EQ(v.offset_x, 0.0f);
    EXPECT_FLOAT_EQ(v.offset_y, -800.0f);
    EXPECT_EQ(f.joined(), "resize 0 -40");
    // The same viewport again must not call the script a second time.
    f.movie->set_display_viewport(0, 0, 1920, 1200);
    EXPECT_EQ(f.joined(), "");
    // Scale 0.8 shows 768 / 0.8 = 960 pixels of height, 240 more than the frame, so the offset is
    // -120.
    f.movie->set_display_viewport(0, 0, 1024, 768);
    EXPECT_EQ(f.joined(), "resize 0 -120");
    // Here the height decides: 1080 / 720 = 1.5, and 2560 / 1.5 = 1706.67 is 426.67 wider than the
    // frame, half of it on the left.
    f.movie->set_display_viewport(0, 0, 2560, 1080);
    EXPECT_EQ(f.joined(), "resize -213.33333 0");
    // The pointer maps through the same values: the screen's centre is the frame's centre.
    f.movie->notify_mouse_state(1280, 540, 0, 0);
    EXPECT_FLOAT_EQ(f.movie->mouse_x_twips(), 640.0f * 20.0f);
    EXPECT_FLOAT_EQ(f.movie->mouse_y_twips(), 360.0f * 20.0f);
    f.run("trace(_xmouse + ' ' + _ymouse);");
    EXPECT_EQ(f.joined(), "640 360");
}

TEST(MovieViewport, AMemberOfTheRootClipIsCalledBeforeThePath)
{
    // The second function sits under one key whose text contains the dot, so it can be found
    // without walking from MenuManager to its member. With both present only the key's function
    // may run.
    movie_instance_fixture f(make_movie({{"_global.MenuManager = {onScreenResolutionChange: function() { trace('path'); }}; "
                                          "this['MenuManager.onScreenResolutionChange'] = function() { trace('member'); };"}}));
    f.movie->set_display_viewport(0, 0, 640, 360);
    EXPECT_EQ(f.joined(), "member");
}

} // namespace
} // namespace gameswf

namespace gameswf {
namespace {

// Records the frame it is handed.
class frame_recorder : public test::fake_render_handler {
public:
    // Everything goes into one string, so the test checks the order of the calls as well as their
    // values.
    void begin_display(uint32_t background, int x, int y, int width, int height, float x0, float x1, float y0, float y1) override
    {
        char text[160];
        std::snprintf(text, sizeof(text), "begin %08x %d %d %d %d %g %g %g %g", background, x, y, width, height, x0, x1, y0, y1);
        calls += text;
    }
    void set_cursor(int kind) override { calls += " cursor " + std::to_string(kind); }
    void end_display() override { calls += " end"; }
    // Returning the handler itself gives the test a pointer it can recognise as the result of
    // display().
    void* get_frame_texture() override { return this; }
    std::string calls;
};

TEST(MovieViewport, DisplayHandsTheVisibleRectangleToTheHandler)
{
    test::movie_instance_fixture f(test::make_movie({}));
    // No render handler is installed yet, and display() then returns null.
    EXPECT_EQ(f.movie->display(true), nullptr);
    frame_recorder handler;
    set_render_handler(&handler);
    f.movie->set_display_viewport(0, 0, 1920, 1200);
    f.run("Mouse.hide();");
    EXPECT_EQ(f.movie->display(false), &handler);
    // The last four numbers are left, right, top and bottom in twips: -800 + 16000 = 15200. The
    // cursor kind left by Mouse.hide() is passed on between begin and end.
    EXPECT_EQ(handler.calls, "begin 00000000 0 0 1920 1200 0 25600 -800 15200 cursor 3 end");
    // The handler was declared after f and is destroyed before it, so the global pointer has to be
    // cleared first.
    set_render_handler(nullptr);
}

} // namespace
} // namespace gameswf

namespace gameswf {
namespace {

// The clock starts at zero and moves only with advance(), so the result doesn't depend on the
// machine's time. 61.5 seconds are 61500 ms, read as 1 minute, 1 second and 500 ms. 3723004 ms are
// 1:02:03 and 4 ms with no time zone added, and 3723004 - 61500 = 3661504.
TEST(MovieClock, DateFollowsTheMovieClock)
{
    test::movie_instance_fixture f(test::make_movie({}));
    f.movie->advance(61.5f);
    f.run("var d = new Date(); trace(d.getTime() + ' ' + d.getSeconds() + ' ' + d.getMinutes() + ' ' + d.getMilliseconds()); "
          "var later = new Date(3723004); trace(later.getHours() + ':' + later.getMinutes() + ':' + later.getSeconds() + ' ' + (later - d));");
    EXPECT_EQ(f.joined(), "61500 1 1 500|1:2:3 3661504");
}

} // namespace
} // namespace gameswf
