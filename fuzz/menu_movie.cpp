// The menu kit's movie instances: the input is read as a movie file, instantiated and played for
// 60 frames under small script budgets, with pointer, key and viewport input between frames, each
// frame displayed through a render handler that draws nothing, and a host whose only files are
// movies: "lib.swf" and the external asset table's file are a library movie of the target's own
// (exporting "icons.Star" and "icons.Moon"), and every other name ending in ".swf" reads as the
// input itself, so that the movie's imports resolve against the library and its own exports, and
// a clip may load the movie again.
// With ZV_FUZZ_SEEDS=<folder> it first writes seed movies there, compiled from menu scripts that
// use clips, drawing, events, classes, symbols and imports.
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/host_services.h"
#include "kz/swf/player.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Discards each log call. Its parameter list has to match what setLogSink takes, since set_up
// installs it as a plain function pointer.
void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// Stands for any image the movie defines. The size is a fixed 4 by 4, whatever the source image
// measured, so code that scales by a bitmap's width or height gets a nonzero number.
class null_bitmap : public gameswf::bitmap_info {
public:
    int get_width() const override { return 4; }
    int get_height() const override { return 4; }
};

// Accepts the render calls and keeps no state between them. Each bitmap creator allocates a fresh
// null_bitmap and forgets it, so the returned pointer belongs to the calling side; the handler
// never frees one.
class null_handler : public gameswf::render_handler {
public:
    gameswf::bitmap_info* create_bitmap_info_empty() override { return new null_bitmap; }
    gameswf::bitmap_info* create_bitmap_info_alpha(int, int, const uint8_t*) override { return new null_bitmap; }
    gameswf::bitmap_info* create_bitmap_info_texture(void*) override { return new null_bitmap; }
    gameswf::bitmap_info* create_bitmap_info_rgb(const gameswf::image_rgb&) override { return new null_bitmap; }
    gameswf::bitmap_info* create_bitmap_info_file(const char*) override { return new null_bitmap; }
    gameswf::bitmap_info* create_bitmap_info_rgba(const gameswf::image_rgba&) override { return new null_bitmap; }
    void* create_video_handler() override { return nullptr; }
    void begin_display(uint32_t, int, int, int, int, float, float, float, float) override {}
    void end_display() override {}
    void push_filters(gameswf::character*) override {}
    void pop_filters(gameswf::character*) override {}
    void set_matrix(const gameswf::matrix&) override {}
    void set_cxform(const gameswf::color_transform&) override {}
    void draw_mesh_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_triangle_list(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_line_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void draw_fill_line_strip(uint32_t, uint32_t, const int16_t*, int) override {}
    void release_cached_mesh(uint32_t, uint32_t) override {}
    void clear_mesh_cache(const gameswf::movie_definition*) override {}
    void fill_style_disable(int) override {}
    void fill_style_color(int, uint32_t) override {}
    void fill_style_bitmap(int, gameswf::bitmap_info*, const gameswf::matrix&, bool, int) override {}
    void line_style_disable() override {}
    void line_style_color(uint32_t) override {}
    void line_style_width(float) override {}
    void add_glyph(uint32_t, uint32_t, int, const gameswf::matrix&, gameswf::bitmap_info*, const float[4], const float[4], bool) override {}
    // Agrees with add_glyph, which stores nothing: no batch is ever reported as held.
    bool has_text_batch(uint32_t, uint32_t) override { return false; }
    void draw_text_batch(uint32_t, uint32_t, float, uint32_t, const gameswf::matrix&) override {}
    void begin_submit_mask() override {}
    void end_submit_mask() override {}
    void disable_mask() override {}
    void set_cursor(int) override {}
    bool is_visible(const gameswf::rect&) override { return false; }
};

// A script's position here is its seed number, which names the file and, by being odd or even,
// chooses the flag that write_seed passes to the writer. Inserting a script therefore renumbers
// the seeds after it, including the two import seeds.
const char* const kSeedScripts[] = {
    ("var c = createEmptyMovieClip('a', 1); c.beginFill(0xff0000, 50); c.moveTo(0, 0); c.lineTo(100, 0); c.curveTo(120, 50, 100, 100); "
    "c.endFill(); c.onEnterFrame = function() { this._x += 2; this._rotation += 5; if (this._x > 40) this.removeMovieClip(); }; "
    "c.onPress = function() { trace('press'); }; c.filters = [new DropShadowFilter(4, 45, 0, 1, 2, 2, 1)]; c.blendMode = 'add';"),
    ("for (var i = 0; i < 5; i++) { var d = createEmptyMovieClip('d' + i, i); d.swapDepths(10 - i); d.duplicateMovieClip('e' + i, 20 + i); } "
    "trace(getNextHighestDepth()); var p = {x: 1, y: 2}; d4.localToGlobal(p); d4.setMask(e4); Selection.setFocus(d1); "
    "Key.addListener({onKeyDown: function() { trace(Key.getCode()); }}); Mouse.addListener({onMouseMove: function() { trace(_xmouse); }});"),
    ("class Base { var n = 1; function Base(v) { this.n = v; } function get twice() { return this.n * 2; } }\n"
    "class Item extends Base { function Item() { super(3); } function onLoad() { trace(this.twice); } }\n"
    "#symbol \"ItemSymbol\" Item\n"
    "attachMovie('ItemSymbol', 'item', 1, {_x: 5}); with (item) { _y = 7; } _global.MenuManager = {onScreenResolutionChange: function() {}};"),
    ("createEmptyMovieClip('t', 1); t.loadMovie('images/a.png'); t.loadMovie('http://example.invalid/x.swf'); t.unloadMovie(); "
    "var l = new MovieClipLoader(); l.addListener({onLoadError: function(c, e) { trace(e); }}); l.loadClip('x.jpg', '_root.u');"),
    ("var g = createEmptyMovieClip('g', 1); g.beginGradientFill('radial', [0xff0000, 0x0000ff], [100, 0], [0, 255], "
    "{matrixType: 'box', x: 0, y: 0, w: 80, h: 80, r: 1}); g.moveTo(0, 0); g.lineTo(80, 80); g.lineTo(80, 0); g.lineTo(0, 80); "
    "g.endFill(); var m = createEmptyMovieClip('m', 2); m.beginFill(0); m.lineTo(40, 0); m.lineTo(0, 40); m.endFill(); g.setMask(m); "
    "var t = createTextField('t', 3, 0, 0, 200, 40); t.multiline = true; t.text = 'one\\ntwo'; "
    "g.onEnterFrame = function() { this.clear(); this.beginFill(0x00ff00); this.lineTo(_xmouse, _ymouse); this.lineTo(0, 30); "
    "this.endFill(); t.text = String(_xmouse); };"),
};

// The library movie's symbols.
const char kLibraryScript[] = "class Star { function Star() {} }\nclass Moon { function Moon() {} }\n"
                              "#symbol \"icons.Star\" Star\n#symbol \"icons.Moon\" Moon\n";

// Attaches symbols the movie imports (from the library, through the external asset table and from
// itself) next to the one it exports.
const char kImportScript[] =
    "class Button { var n = 1; function Button() {} function onLoad() { trace(this.n); } }\n"
    "#symbol \"ui.Button\" Button\n"
    "attachMovie('ui.Button', 'b', 1); attachMovie('icons.Star', 's', 2); attachMovie('icons.Moon', 'm', 3); "
    "attachMovie('icons.None', 'n', 4); trace(s + ' ' + m);";

// Compiles one of the target's own scripts into a movie. A script that does not compile stops the
// process, because these texts are fixed and an error means the script or the compiler has
// changed. The index only labels the message; the library passes -1.
gameswf::movie_definition compile_seed(const char* script, int index)
{
    gameswf::compiled_block block;
    gameswf::compile_error error;
    if (!gameswf::compiler::compile(script, "seed.as", block, error)) {
        std::fprintf(stderr, "seed %d: %s\n", index, error.text().c_str());
        std::abort();
    }
    // The block is moved into the movie and must not be used after this.
    return gameswf::menu_movie(std::move(block));
}

// Writes one movie as seed_<index>.swf. The folder is not created here; if the file cannot be
// opened, the seed is skipped silently and the run goes on.
void write_seed(const char* folder, int index, const gameswf::movie_definition& movie)
{
    // The writer's flag is true for odd numbers, so seeds 1, 3 and 5 are written one way and 0, 2,
    // 4 and 6 the other.
    const std::vector<uint8_t> bytes = gameswf::swf_writer::write(movie, index % 2 == 1);
    const std::string path = std::string(folder) + "/seed_" + std::to_string(index) + ".swf";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

// Writes the five plain scripts as seeds 0 to 4, then the importing movie as 5 and 6.
void write_seeds(const char* folder)
{
    int index = 0;
    for (const char* script : kSeedScripts) {
        write_seed(folder, index, compile_seed(script, index));
        ++index;
    }
    // Not const, because the import table is filled in by hand after compiling.
    gameswf::movie_definition imports = compile_seed(kImportScript, index);
    // Each entry is a file name with the character ids and export names wanted from it. "fuzz.swf"
    // is the name the target reads its input under, so that entry points back at the movie itself.
    // "icons.None" is exported by neither script and exercises a failed import, while "icons.Star"
    // comes in twice, as 900 and 904. The last name gets the library only while it equals
    // kExternalAssetsUrl.
    imports.imports = {{"lib.swf", {{900, "icons.Star"}}},
                       {"fuzz.swf", {{901, "ui.Button"}, {902, "icons.None"}}},
                       {"ExternalSwfAssets.swf", {{903, "icons.Moon"}, {904, "icons.Star"}}}};
    write_seed(folder, index, imports);
    ++index;
    // The same movie under the next number, so that both values of the writer's flag are covered.
    write_seed(folder, index, imports);
}

// The input, served as every movie file the player opens but the library.
const uint8_t* g_input = nullptr;
// Replaced together with g_input on each run. The bytes are borrowed from the fuzzer and valid
// only until the target returns.
size_t g_input_size = 0;
std::vector<uint8_t> g_library;

// Tests the last four characters, case included: "a.swf" and ".swf" pass, "a.SWF" and "x.jpg" do
// not. The length check comes first because size() - 4 would wrap around for shorter names.
bool is_movie_name(const char* name)
{
    const std::string text(name);
    return text.size() >= 4 && text.compare(text.size() - 4, 4, ".swf") == 0;
}

// One-time preparation, run by the first input. It returns true only so that a static variable can
// be initialised with it.
bool set_up()
{
    kz::setLogSink(quiet);
    // Static because its address stays registered after this function returns.
    static null_handler handler;
    gameswf::set_render_handler(&handler);
    gameswf::host_services host;
    // The callbacks capture nothing and read the globals when called, so one installation serves
    // the input of every later run.
    host.file_exists = [](const char* name) { return is_movie_name(name); };
    host.open_file = [](const char* name, std::vector<uint8_t>& bytes) {
        if (!is_movie_name(name))
            return false;
        // The whole name must match: "dir/lib.swf" gets the input, not the library.
        if (std::string(name) == "lib.swf" || std::string(name) == gameswf::kExternalAssetsUrl)
            bytes = g_library;
        else
            bytes.assign(g_input, g_input + g_input_size);
        return true;
    };
    gameswf::set_host_services(host);
    g_library = gameswf::swf_writer::write(compile_seed(kLibraryScript, -1), false);
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        write_seeds(folder);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Initialised once, ahead of the size check, so even an oversized first input sets up the host
    // and writes the seeds.
    static const bool ready = set_up();
    (void)ready;
    if (size > 65536)
        return 0;
    // Set before the read, so that a file opened from here on yields this input and not the
    // previous one.
    g_input = data;
    g_input_size = size;
    std::shared_ptr<const gameswf::movie_definition> definition = gameswf::swf_reader::read(data, size, "fuzz.swf");
    if (!definition)
        return 0;
    gameswf::player player;
    // A reference: the assignments below change the player's own limits. They come before
    // create_root so that the movie starts under them.
    gameswf::script_limits& limits = player.limits();
    limits.max_actions = 20000;
    limits.max_recursion = 24;
    limits.max_stack = 2048;
    limits.max_elements = 4096;
    limits.max_text_bytes = 1 << 16;
    gameswf::root* movie = player.create_root(definition);
    movie->set_display_viewport(0, 0, 640, 360);
    for (int frame = 0; frame < 60; ++frame) {
        // The pointer follows a fixed path, so a given input replays identically. At frame 30 it
        // is at x 210 and y 30 (390 % 360). The third argument flips every three frames, and the
        // last is 1 on every fifth.
        movie->notify_mouse_state(frame * 7 % 640, frame * 13 % 360, (frame / 3) % 2, frame % 5 == 0 ? 1 : 0);
        // Every fourth frame sends a key event, with the third argument alternating: true with
        // code 0 at frame 0, false with code 20 at frame 4, true with 40 at frame 8. Codes wrap at
        // 256, so frame 52 sends 4.
        if (frame % 4 == 0)
            movie->notify_key_event(0, frame * 5 % 256, frame % 8 == 0, 0);
        // Input is delivered first, so that this step already sees it.
        movie->advance(1.0f / 60.0f);
        // The display list's traversal: tessellation, gradients, masks and text records.
        movie->display(frame % 2 == 0);
    }
    // Resizes after the last frame, with no advance or display to follow.
    movie->set_display_viewport(0, 0, 1920, 1200);
    // Gives up the reference held since create_root while the player, a local, still exists.
    movie->drop_ref();
    return 0;
}
