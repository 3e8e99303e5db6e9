/*
 * Checks what the display traversal sends to the render handler, and the gradient images and shape
 * meshes that drawing uses. The traversal tests build a movie by script, draw frames into a
 * recording handler and compare the lines, either whole against stored text or by picking out one
 * kind of call. Several of them draw more than one frame, because what matters is which keys are
 * reused, released or built again after a change. The gradient and mesh tests need no movie and
 * call the renderer and the tessellator directly with small inputs.
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/render/RecordingRenderHandler.h"

#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/render/gradient_image.h"
#include "kz/swf/render/shape_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gameswf {
namespace {

namespace fs = std::filesystem;
using test::make_movie;
using test::movie_instance_fixture;
using test::recording_render_handler;

// Script helper put before each test script. It ends with a line back to its first corner, so line
// styles draw all four sides.
const char* kBox = "function box(c, x, y, w, h) { c.moveTo(x, y); c.lineTo(x + w, y); c.lineTo(x + w, y + h); c.lineTo(x, y + h); "
                   "c.lineTo(x, y); } ";

// A 1280 x 720 movie drawn into the recording handler.
struct traversal_fixture {
    // The movie is already built when the globals are set, as members are constructed before this
    // body runs. The handler has to be in place before a script or a frame can reach it.
    traversal_fixture() : f(make_movie({}))
    {
        set_render_handler(&handler);
        set_glyph_provider(&glyphs);
        f.movie->set_display_viewport(0, 0, 1280, 720);
    }
    // The globals are cleared before any member is destroyed, so the movie is torn down with
    // neither handler nor provider installed.
    ~traversal_fixture()
    {
        set_render_handler(nullptr);
        set_glyph_provider(nullptr);
    }
    void run(const std::string& script) { f.run(kBox + script); }
    // Returns what was logged since the last take(), so calls caused by a script run before the
    // frame are part of the result.
    std::vector<std::string> frame()
    {
        f.movie->display(true);
        return handler.take();
    }

    // Declared before the movie, so that it is destroyed after it.
    recording_render_handler handler;
    test::fixed_glyph_provider glyphs;
    movie_instance_fixture f;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// What a second frame of a still movie draws: the first frame without the bitmaps made and the
// glyphs added, the text batches being held.
std::vector<std::string> second_frame_of(std::vector<std::string> lines)
{
    // A call to rfind with position 0 can match only at the start of the line, so this is a prefix
    // test.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.rfind("create_bitmap", 0) == 0 || l.rfind("add_glyph", 0) == 0; }),
        lines.end());
    for (std::string& line : lines) {
        // Replaces the last three characters, so the line must end in "new", as it does for a
        // batch seen for the first time. "has_text_batch k1:03000000 new" would become
        // "has_text_batch k1:03000000 held".
        if (line.rfind("has_text_batch", 0) == 0)
            line.replace(line.size() - 3, 3, "held");
    }
    return lines;
}

std::string read_text(const fs::path& path)
{
    // Read as binary, just as the recording is written, so line ends compare byte for byte. A file
    // that cannot be opened gives an empty string, and the comparison then fails showing all the
    // lines.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct golden_movie {
    // Also the stem of the recorded file, so renaming a movie means renaming its text file.
    const char* name;
    const char* script;
};

// Each script combines things that affect each other. The mask movie gives the masked clip a child
// and draws another clip afterwards, which shows where the mask ends. The filter movie nests
// filtered clips, scales and tints the inner one, and adds an invisible clip. The text movie has a
// kerned pair, a space without a bitmap and two lines, and moves the field after its format is
// set. Changing a script changes its recorded text.
const golden_movie kGoldenMovies[] = {
    {"shapes",
        "var s = createEmptyMovieClip('s', 1); s._x = 10; s._y = 20; s.lineStyle(2, 0x0000FF, 50); s.beginFill(0xFF0000, 100); "
        "box(s, 0, 0, 40, 30); s.endFill(); s.lineStyle(); s.beginFill(0x00FF00, 80); s.moveTo(60, 0); s.curveTo(80, -20, 100, 0); "
        "s.lineTo(60, 0); s.endFill(); "
        "s.beginFill(0x0000FF); box(s, 0, 100, 100, 100); box(s, 25, 125, 50, 50); s.endFill();"},
    {"gradients",
        "var g = createEmptyMovieClip('g', 1); g._alpha = 50; "
        "g.beginGradientFill('linear', [0xFF0000, 0x0000FF], [100, 100], [0, 255], {matrixType: 'box', x: 0, y: 0, w: 100, h: 50, r: 0}); "
        "box(g, 0, 0, 100, 50); g.endFill(); "
        "var r = createEmptyMovieClip('r', 2); r._x = 200; r.blendMode = 'add'; "
        "r.beginGradientFill('radial', [0xFFFFFF, 0x000000], [100, 0], [0, 255], {matrixType: 'box', x: 0, y: 0, w: 80, h: 80, r: 0}); "
        "box(r, 0, 0, 80, 80); r.endFill();"},
    {"mask",
        "var c = createEmptyMovieClip('content', 1); c.beginFill(0x336699); box(c, 0, 0, 100, 100); c.endFill(); "
        "var m = createEmptyMovieClip('m', 2); m._x = 25; m.beginFill(0); box(m, 0, 0, 50, 50); m.endFill(); c.setMask(m); "
        "var inner = c.createEmptyMovieClip('inner', 1); inner.beginFill(0xFFFFFF); box(inner, 10, 10, 10, 10); inner.endFill(); "
        "var after = createEmptyMovieClip('after', 3); after.beginFill(0xFF00FF); box(after, 200, 0, 10, 10); after.endFill();"},
    {"filters",
        "var p = createEmptyMovieClip('p', 1); p.filters = [new GlowFilter(0xFF0000, 1, 8, 8, 2)]; "
        "var q = p.createEmptyMovieClip('q', 1); q._x = 10; q._xscale = 200; "
        "q.filters = [new DropShadowFilter(4, 45, 0, 1, 4, 4, 1), new GlowFilter(0xFFFFFF)]; "
        "var t = new Object(); t.ra = 50; t.rb = 20; t.aa = 100; t.ab = 0; new Color(q).setTransform(t); "
        "q.beginFill(0xFFFF00); box(q, 0, 0, 20, 20); q.endFill(); "
        "var hidden = createEmptyMovieClip('hidden', 2); hidden._visible = false; hidden.beginFill(0); box(hidden, 0, 0, 5, 5); "
        "hidden.endFill();"},
    {"text",
        "var t = createTextField('t', 1, 10, 20, 300, 60); t.multiline = true; t.text = 'AV b\\nc'; t.textColor = 0xFF8000; "
        "var f = new TextFormat(); f.italic = true; f.size = 20; t.setTextFormat(f); t._x = 40;"},
};

// Each movie draws the slot sequence recorded beside it (ZV_UPDATE_GOLDEN=1 records it anew), and
// its second frame makes the same calls with the same keys, creating and releasing nothing.
TEST(DisplayTraversal, MoviesDrawTheirRecordedSlotSequences)
{
    const fs::path folder = fs::path(ZV_SOURCE_DIR) / "tests/kz/swf/render/golden";
    // The variable is tested for null first because a std::string must not be built from a null
    // pointer. Only the exact value "1" turns recording on.
    const bool update = std::getenv("ZV_UPDATE_GOLDEN") != nullptr && std::string(std::getenv("ZV_UPDATE_GOLDEN")) == "1";
    for (const golden_movie& movie : kGoldenMovies) {
        traversal_fixture t;
        t.run(movie.script);
        const std::vector<std::string> first = t.frame();
        const fs::path golden = folder / (std::string(movie.name) + ".txt");
        // Recording replaces the stored text and skips its comparison. The folder must already
        // exist, since opening a stream does not create one.
        if (update)
            std::ofstream(golden, std::ios::binary) << joined(first);
        else
            EXPECT_EQ(joined(first), read_text(golden)) << movie.name;
        // Runs in both modes. The same handler draws both frames, so equal lines mean that the
        // keys themselves are equal and not just numbered alike.
        EXPECT_EQ(joined(t.frame()), joined(second_frame_of(first))) << movie.name << ": frame 2";
    }
}

TEST(DisplayTraversal, AnImageIsAClampedBitmapFillOverItsPixels)
{
    traversal_fixture t;
    sprite_instance* holder = t.f.movie->get_root_clip();
    image_rgb image;
    image.width = 33;
    image.height = 10;
    // Three bytes per pixel with no padding between rows, all zero.
    image.pixels.resize(33 * 10 * 3);
    auto* picture = new bitmap_character(t.f.movie, holder, bitmap_ref(t.handler.create_bitmap_info_rgb(image)));
    holder->place_child(picture, 5);
    // Drops the line that logged the bitmap's creation. The bitmap keeps its ordinal, which is why
    // the fill below still names b1.
    t.handler.take();
    const std::vector<std::string> lines = t.frame();
    // Shape coordinates are twentieths of a pixel, so the matrix scales by 1 / 20 = 0.05 to get
    // back to image pixels.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "fill_style_bitmap 0 b1 [0.05 0 0 0.05 0 0] clamp 1 blend 0"), lines.end()) << joined(lines);
    // The 33 x 10 image becomes 33 * 20 = 660 by 10 * 20 = 200 units, covered by two triangles of
    // three points each.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "draw_triangle_list k1:03000000 6: 0 0 660 0 0 200 660 0 660 200 0 200"), lines.end())
        << joined(lines);
}

std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        // Matches at the start of a line only, so the prefix may be a bare call name or include
        // the first arguments.
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

// A drawing that changes releases its old keys once, before its new meshes are drawn; a clip that
// leaves the display list releases its keys after the frame.
TEST(DisplayTraversal, ChangedAndRemovedShapesReleaseTheirKeys)
{
    traversal_fixture t;
    t.run("var s = createEmptyMovieClip('s', 1); s.lineStyle(1, 0); s.beginFill(0xFF0000); box(s, 0, 0, 10, 10); s.endFill(); "
          "var u = createEmptyMovieClip('u', 2); u.beginFill(0x00FF00); box(u, 0, 0, 10, 10); u.endFill();");
    const std::vector<std::string> first = t.frame();
    EXPECT_TRUE(matching(first, "release_cached_mesh").empty());

    t.run("s.clear(); s.beginFill(0x0000FF); box(s, 0, 0, 20, 20); s.endFill();");
    std::vector<std::string> second = t.frame();
    // The clip s had a fill and a line, hence two keys. The clip u was not touched and must not
    // appear.
    EXPECT_EQ(matching(second, "release_cached_mesh"),
        (std::vector<std::string>{"release_cached_mesh k1:01000000", "release_cached_mesh k1:02000000"}));
    const auto release = std::find(second.begin(), second.end(), "release_cached_mesh k1:01000000");
    // The new fill is drawn under the key the old one had, so a release coming after it would
    // throw away the new mesh. The box of 20 pixels reaches 20 * 20 = 400 units.
    const auto redraw = std::find(second.begin(), second.end(), "draw_triangle_list k1:01000000 6: 400 0 400 400 0 400 0 0 400 0 0 400");
    EXPECT_LT(release, redraw) << joined(second);
    // A further frame without changes must not release the same keys again.
    EXPECT_TRUE(matching(t.frame(), "release_cached_mesh").empty());

    // The clip u had only a fill, so one key is released.
    t.run("u.removeMovieClip();");
    EXPECT_EQ(matching(t.frame(), "release_cached_mesh"), (std::vector<std::string>{"release_cached_mesh k2:01000000"}));
}

// A mask removed from the display list masks nothing more; its content draws on its own.
TEST(DisplayTraversal, ARemovedMaskLeavesItsContentUnmasked)
{
    traversal_fixture t;
    t.run("var c = createEmptyMovieClip('content', 1); c.beginFill(0x336699); box(c, 0, 0, 100, 100); c.endFill(); "
          "var m = createEmptyMovieClip('m', 2); m.beginFill(0); box(m, 0, 0, 50, 50); m.endFill(); c.setMask(m);");
    EXPECT_EQ(matching(t.frame(), "begin_submit_mask").size(), 1u);
    t.run("m.removeMovieClip();");
    const std::vector<std::string> lines = t.frame();
    EXPECT_TRUE(matching(lines, "begin_submit_mask").empty()) << joined(lines);
    EXPECT_TRUE(matching(lines, "disable_mask").empty()) << joined(lines);
    // With m gone only the content's box is left to draw.
    EXPECT_EQ(matching(lines, "draw_triangle_list").size(), 1u) << joined(lines);
}

// A field laid out again releases the keys of the records it no longer has and builds its new
// records' batches; a field that leaves releases the rest.
TEST(DisplayTraversal, ARelaidFieldReleasesItsTextKeys)
{
    traversal_fixture t;
    t.run("var t = createTextField('t', 1, 0, 0, 300, 60); t.multiline = true; t.text = 'one\\ntwo';");
    const std::vector<std::string> first = t.frame();
    const std::vector<std::string> batches = matching(first, "draw_text_batch");
    ASSERT_EQ(batches.size(), 2u) << joined(first);
    // One call for each letter: three for "one" and three for "two".
    EXPECT_EQ(matching(first, "add_glyph").size(), 6u);

    t.run("t.text = 'one\\nthree';");
    const std::vector<std::string> relaid = t.frame();
    // A key is 11 characters long here: "k", one digit, a colon and eight hex digits. This holds
    // as long as the ordinal stays below 10.
    const std::string old_key = batches[1].substr(std::string("draw_text_batch ").size(), 11);
    // Only the second line changed, so its key alone is released.
    EXPECT_EQ(matching(relaid, "release_cached_mesh"), std::vector<std::string>{"release_cached_mesh " + old_key}) << joined(relaid);
    // Five glyphs are the letters of "three", the repeated "e" counting twice. The line "one" adds
    // none, because its batch is still held.
    EXPECT_EQ(matching(relaid, "add_glyph").size(), 5u) << joined(relaid);
    // The unchanged line is drawn with the same key, height, colour and matrix as before.
    EXPECT_EQ(matching(relaid, "draw_text_batch")[0], batches[0]);

    t.run("t.removeTextField();");
    // The two keys are the one kept for "one" and the one built for "three".
    EXPECT_EQ(matching(t.frame(), "release_cached_mesh").size(), 2u);
}

struct cursor_case {
    const char* script;
    int x, y;
    const char* cursor;
};

TEST(DisplayTraversal, TheCursorFollowsTheRootAndTheMouseObject)
{
    // The box covers 0 to 20 on both axes, so (5, 5) lies on it and (300, 300) does not. An
    // explicit Mouse.show() gives a different kind from the untouched default, even with nothing
    // under the pointer.
    const cursor_case cases[] = {
        {"", 300, 300, "set_cursor 0"},
        {"b.onPress = function() {};", 5, 5, "set_cursor 1"},
        {"Mouse.show();", 300, 300, "set_cursor 2"},
        {"Mouse.hide();", 5, 5, "set_cursor 3"},
    };
    for (const cursor_case& c : cases) {
        traversal_fixture t;
        t.run(std::string("var b = createEmptyMovieClip('b', 1); b.beginFill(0); box(b, 0, 0, 20, 20); b.endFill(); ") + c.script);
        // The position has to be known before the frame is drawn, since the cursor is set during
        // the frame.
        t.f.movie->notify_mouse_state(c.x, c.y, 0, 0);
        const std::vector<std::string> lines = t.frame();
        EXPECT_EQ(matching(lines, "set_cursor"), std::vector<std::string>{c.cursor}) << c.script;
        // The cursor call must come inside the frame and not after its end.
        EXPECT_EQ(lines.back(), "end_display");
    }
}

struct gradient_pixel {
    fill_style::kind_t kind;
    int x, y;
    uint8_t rgba[4];
};

// Stops are blended by ratio along x (linear) or out from the centre (radial), and hold their
// colour past the ends (a radial image's corners). Pixels are sampled at their centres.
TEST(DisplayTraversal, GradientsRenderTheirStopsOnce)
{
    // The end stop is expected as blue 255 with alpha 0, so colour is not multiplied by alpha.
    // Pixel 127 lies about halfway: red has fallen from 255 to about 128, blue has risen to about
    // 127 and alpha has dropped to about 127.
    const gradient_pixel pixels[] = {
        {fill_style::LINEAR, 0, 0, {255, 0, 0, 255}},
        {fill_style::LINEAR, 255, 0, {0, 0, 255, 0}},
        {fill_style::LINEAR, 127, 0, {128, 0, 127, 127}},
        {fill_style::RADIAL, 32, 32, {255, 0, 0, 255}},
        {fill_style::RADIAL, 0, 0, {0, 0, 255, 0}},
    };
    for (const gradient_pixel& p : pixels) {
        fill_style fill;
        fill.kind = p.kind;
        // A stop is a colour, an alpha from 0 to 1 and a ratio from 0 to 255: opaque red at the
        // start, fully transparent blue at the end.
        fill.stops = {{0xFF0000, 1.0f, 0}, {0x0000FF, 0.0f, 255}};
        const image_rgba image = gradient_image::render(fill);
        // Rows follow each other without padding, with four bytes per pixel.
        const uint8_t* got = &image.pixels[(static_cast<size_t>(p.y) * image.width + p.x) * 4];
        // The tolerance is needed because a pixel's centre does not fall exactly on a stop, so
        // even the first pixel is slightly blended.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(got[channel], p.rgba[channel], 8) << p.kind << " " << p.x << "," << p.y << " channel " << channel;
    }
}

} // namespace
} // namespace gameswf

namespace gameswf {
namespace {

struct outline_case {
    const char* what;
    std::vector<std::pair<float, float>> points; // the first is the start; a closed outline
    size_t triangles;
};

// Outlines the drawing API can make: crossings are resolved even-odd, degenerate outlines give
// nothing, and coordinates beyond the int16 range are clamped rather than wrapped.
TEST(ShapeMesh, OutlinesTessellateIntoWholeTriangles)
{
    // The bow tie crosses itself at (50, 50) and leaves one triangle on the left and one on the
    // right. The last outline keeps three distinct corners after clamping, since only its far
    // values are pulled in to the limit, so it still gives one triangle.
    const outline_case cases[] = {
        {"square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 2},
        {"bow tie", {{0, 0}, {100, 100}, {100, 0}, {0, 100}, {0, 0}}, 2},
        {"all on one line", {{0, 0}, {50, 0}, {100, 0}, {0, 0}}, 0},
        {"one point", {{5, 5}, {5, 5}, {5, 5}}, 0},
        {"beyond int16", {{0, 0}, {1e7f, 0}, {1e7f, 1e7f}, {0, 0}}, 1},
    };
    for (const outline_case& c : cases) {
        draw_records records;
        // The path below refers to its fill by index, so entry 0 has to exist.
        records.fills.emplace_back();
        draw_path path;
        path.fill = 0;
        path.start_x = c.points[0].first;
        path.start_y = c.points[0].second;
        // Starts at 1 because point 0 is the path's start. Both points of an edge are the same,
        // which leaves nothing to bend it.
        for (size_t i = 1; i < c.points.size(); ++i)
            path.edges.push_back({c.points[i].first, c.points[i].second, c.points[i].first, c.points[i].second, false});
        records.paths.push_back(path);
        const shape_mesh mesh = shape_mesh::build(records);
        size_t triangles = 0;
        for (const shape_mesh::fill_mesh& fill : mesh.fills) {
            // A triangle is three points of two values, so a remainder would mean a partial
            // triangle.
            EXPECT_EQ(fill.triangles.size() % 6, 0u) << c.what;
            triangles += fill.triangles.size() / 6;
            // The outlines have no negative coordinates, so a negative vertex would show that a
            // large value had wrapped around.
            for (int16_t v : fill.triangles)
                EXPECT_GE(v, 0) << c.what;
        }
        EXPECT_EQ(triangles, c.triangles) << c.what;
    }
}

} // namespace
} // namespace gameswf
