/*
 * Lays out script-made text fields with glyphs of known width and checks the resulting records,
 * carets, measures, inline images and typed text against positions worked out by hand. Most tests
 * build a TextFieldFixture, which puts its glyph provider and text field hooks into the engine's
 * globals before its movie runs. A script then creates and fills a field, and the test reads the
 * edit_text_character itself, a described string of its records, or the joined trace output.
 * Because the provider, the hooks, the caps lock flag and, for images, the host services and
 * render handler are shared globals, the order of installing and restoring them matters.
 */
#include "kz/gameswf/kzInlineImages.h"
#include "kz/gameswf/kzTextFieldHooks.h"
#include "kz/gameswf/kzTextFieldKeys.h"
#include "kz/gameswf/kzTextFieldLayout.h"

#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/swf/compile/compiler.h"
#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/host_services.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/render/display_traversal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace text_field_layout_test {

using gameswf::edit_text_character;

// Every glyph half an em wide (6 pixels at size 12); no kerning unless `kerning` says (in the
// provider's units: 256 to the pixel size).
class HalfEmGlyphs : public gameswf::glyph_provider {
public:
    // Returned for every pair of glyphs. It is public so that a test can change it before its
    // script lays out a text.
    float kerning = 0.0f;
    void clear_faces() override {}
    void purge_idle_glyphs() override {}
    gameswf::bitmap_info* get_glyph(uint32_t, const char*, bool, bool, float*, float* advance) override
    {
        // Advances are counted in 1024ths of the pixel size, unlike kerning's 256ths: 512 / 1024 *
        // 12 gives the 6 pixels on which the expected positions rest.
        if (advance != nullptr)
            *advance = 512.0f;
        // Each call makes a new bitmap and this class keeps no pointer to it. The caller may pass
        // null for the advance but still gets a glyph.
        return new gameswf::test::fake_bitmap(4, 4, "glyph");
    }
    float get_kerning(uint32_t, uint32_t, const char*, bool, bool) override { return kerning; }
};

// A global because the hooks take testCapsLock as a plain function, which has no fixture to look
// in. Every new TextFieldFixture clears it, so a test has to set it after making the fixture.
bool g_capsLock = false;
bool testCapsLock() { return g_capsLock; }

// Records the text batches drawn and the cached meshes released, by (serial, key).
class RecordingTextHandler : public gameswf::test::fake_render_handler {
public:
    using Key = std::pair<uint32_t, uint32_t>;
    void release_cached_mesh(uint32_t serial, uint32_t key) override { released.insert({serial, key}); }
    void draw_text_batch(uint32_t serial, uint32_t key, float, uint32_t, const gameswf::matrix&) override { drawn.insert({serial, key}); }
    // With everything visible no field is culled, so an absent key means that the batch was not
    // drawn.
    bool is_visible(const gameswf::rect&) override { return true; }
    std::set<Key> drawn, released;
};

// A movie whose first frame runs the menu library's ui.as and then the test's script.
std::shared_ptr<gameswf::movie_definition> uiMovie(const std::string& script)
{
    gameswf::compile_options options;
    // The folder in which the compiler finds the "ui.as" named by the include put before the
    // script.
    options.library_folders.push_back(std::string(ZV_SOURCE_DIR) + "/data/menus/lib");
    gameswf::compiled_block block;
    gameswf::compile_error error;
    // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function.
    // After a compile error the function goes on and still returns a movie.
    EXPECT_TRUE(gameswf::compiler::compile("#include \"ui.as\"\n" + script, "test.as", block, error, options)) << error.text();
    auto definition = gameswf::test::make_movie({});
    gameswf::swf_actions actions;
    actions.bytes = block.bytes;
    actions.block = gameswf::action_block::decode(block.bytes.data(), static_cast<int>(block.bytes.size()), "test");
    // This replaces the first frame's actions, so the script runs when the fixture instantiates
    // the movie, not through a later run() call.
    definition->frames[0].actions = {actions};
    return definition;
}

// A movie with the engine's hooks and the half-em glyphs; fields made by script.
struct TextFieldFixture {
    // The comma expression calls installed() while `movie` is being initialised, when `glyphs` and
    // `hooks` already exist and the movie does not. Calling it in the constructor's body would be
    // too late for scripts on the first frame, such as those from uiMovie, which create text
    // fields there.
    explicit TextFieldFixture(std::shared_ptr<gameswf::movie_definition> definition = gameswf::test::make_movie({}))
        : hooks(testCapsLock), movie((installed(this), std::move(definition)))
    {
    }
    // The provider and hooks go in before the movie's first frame runs.
    static void installed(TextFieldFixture* fixture)
    {
        gameswf::set_glyph_provider(&fixture->glyphs);
        gameswf::set_text_field_hooks(&fixture->hooks);
        g_capsLock = false;
    }
    ~TextFieldFixture()
    {
        // The globals are cleared in the destructor's body, before any member goes away, so they
        // never point at a destroyed provider or hooks object. The movie is then destroyed with
        // neither installed.
        gameswf::set_text_field_hooks(nullptr);
        gameswf::set_glyph_provider(nullptr);
    }
    // Finds a field by its position among the root's children, not by name or depth number. The
    // result is null when the index is past the end or the child is not a text field.
    edit_text_character* field(int index = 0)
    {
        gameswf::sprite_instance* root = movie.clip("_root");
        return root != nullptr && index < root->child_count() ? dynamic_cast<edit_text_character*>(root->child_at(index)) : nullptr;
    }
    void key(int code, bool down = true) { movie.movie->notify_key_event(0, code, down, 0); }
    // A press and its release. Tests that need a key held, such as shift, call key() alone.
    void type(int code)
    {
        key(code);
        key(code, false);
    }

    // The declaration order matters: members are built from the top, so `glyphs` and `hooks` are
    // ready when `movie` is initialised, and they are destroyed from the bottom, so the movie goes
    // first.
    HalfEmGlyphs glyphs;
    kz::TextFieldHooks hooks;
    gameswf::test::movie_instance_fixture movie;
};

// Records as "x,y:text" with a "b"/"i" mark and the colour when not black, then the caret.
std::string describe(const edit_text_character& field)
{
    std::string out;
    for (const edit_text_character::run& r : field.runs) {
        char line[64];
        // %g drops trailing zeros, so a record at 6.0 reads "6,0:".
        std::snprintf(line, sizeof line, "%g,%g:", r.x, r.y);
        out += line + r.text;
        if (r.format.bold)
            out += "/b";
        if (r.format.italic)
            out += "/i";
        // Black is the unmarked default. %06x keeps leading zeros, which is how 0x0f8000 reads
        // "/0f8000". The marks have a fixed order: a bold, italic, orange "x" at the origin would
        // read "0,0:x/b/i/ff8000|".
        if (r.format.color != 0) {
            std::snprintf(line, sizeof line, "/%06x", r.format.color);
            out += line;
        }
        out += "|";
    }
    return out;
}

// One row of a layout table: the script that fills the field and the exact string its description
// must give.
struct LayoutCase {
    const char* name;
    const char* setup; // script after "var t = createTextField('t', 1, 0, 0, 200, 40);"
    const char* records;
};

// Each case's field, made 200 x 40 as "t", given the prefix and the case's script, described.
template <size_t N>
void expectLayouts(const LayoutCase (&cases)[N], const char* prefix, std::string (*described)(const edit_text_character&))
{
    // Each case gets its own fixture, so no field or format carries over to the next. A case may
    // put another field at depth 1 in place of "t", since field() looks by position. A missing
    // field ends the whole table, as ASSERT_NE returns from this function.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFieldFixture f;
        f.movie.run(std::string("var t = createTextField('t', 1, 0, 0, 200, 40); ") + prefix + c.setup);
        edit_text_character* field = f.field();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(described(*field), c.records);
    }
}

TEST(TextFieldLayout, MarkupReferencesWrappingAndMasks)
{
    const LayoutCase cases[] = {
        {"references in plain text", "t.text = 'A&amp;B&lt;C&copy;D&zz;E&F';", "0,0:A&B<C\xC2\xA9" "DE&F|"},
        {"an & whose ; is more than 11 characters on stays", "t.text = 'x&abcdefghijk;y&abcdefghij;z';", "0,0:x&abcdefghijk;yz|"},
        {"braces read as markup", "t.html = true; t.text = '{b}x{/b}y';", "0,0:x/b|6,0:y|"},
        {"angle brackets as markup", "t.html = true; t.text = '<i>x</i>y';", "0,0:x/i|6,0:y|"},
        {"markup only in html fields", "t.text = '{b}x{/b}';", "0,0:{b}x{/b}|"},
        {"colour with #", "t.html = true; t.text = '{font color=\"#ff8000\"}r{/font}';", "0,0:r/ff8000|"},
        {"colour without # loses its first digit", "t.html = true; t.text = '{font color=\"ff8000\"}r{/font}';", "0,0:r/0f8000|"},
        {"font size", "t.html = true; t.text = '{font size=\"24\"}W{/font}x';", "0,0:W|12,0:x|"},
        {"p centre", "t.html = true; t.text = '{p align=\"center\"}ab{/p}';", "92,0:ab|"},
        {"p justify aligns right", "t.html = true; t.text = '{p align=\"justify\"}ab{/p}';", "184,0:ab|"},
        {"p other value aligns right", "t.html = true; t.text = '{p align=\"middle\"}ab{/p}';", "184,0:ab|"},
        {"p without align keeps the field's", "t.html = true; t.text = '{p}ab{/p}';", "0,0:ab|"},
        {"an element's text before its children", "t.html = true; t.text = '{p}head{b}bold{/b}{/p}';", "0,0:head|24,0:bold/b|"},
        {"text before br laid out once", "t.html = true; t.text = 'ab{br/}cd';", "0,0:ab|0,12:cd|"},
        {"paragraphs end their lines", "t.html = true; t.text = '{p}ab{/p}{p}cd{/p}';", "0,0:ab|0,12:cd|"},
        {"unreadable markup is plain text", "t.html = true; t.text = '1 { 2';", "0,0:1 { 2|"},
        {"text after the last element", "t.html = true; t.text = 'a{b}b{/b}c{br/}d';", "0,0:a|6,0:b/b|12,0:c|0,12:d|"},
        {"a stray closing tag is skipped", "t.html = true; t.text = 'a{/p}b{i}c{/i}';", "0,0:a|6,0:b|12,0:c/i|"},
        {"markup without an element is plain text", "t.html = true; t.text = 'a{/p}b';", "0,0:a{/p}b|"},
        {"no wrap in a one-line field", "t = createTextField('n', 1, 0, 0, 60, 40); t.text = 'aaa bbb ccc';", "0,0:aaa bbb ccc|"},
        {"wrap at the last break without its space", "t = createTextField('n', 1, 0, 0, 60, 40); t.multiline = true; t.text = 'aaa bbb ccc';", "0,0:aaa bbb|0,12:ccc|"},
        {"a word longer than the line moves a glyph at a time", "t = createTextField('n', 1, 0, 0, 30, 40); t.multiline = true; t.text = 'abcdef';", "0,0:abcd|0,12:ef|"},
        {"newlines in a multiline field", "t.multiline = true; t.text = 'ab\\ncd';", "0,0:ab|0,12:cd|"},
        {"right alignment from the format", "var f = new TextFormat(); f.align = 'right'; t.setTextFormat(f); t.text = 'ab';", "184,0:ab|"},
        {"justify lays out as left", "var f = new TextFormat(); f.align = 'justify'; t.setTextFormat(f); t.text = 'ab';", "0,0:ab|"},
        {"password mask per UTF-8 byte", "t.password = true; t.text = '\\u00e9a';", "0,0:***|"},
        {"an empty text gives one record", "t.text = 'x'; t.text = '';", "0,0:|"},
    };
    expectLayouts(cases, "", describe);
}

// Half-em glyphs, but "." and " " take no room.
class ZeroWidthDotsAndSpaces : public HalfEmGlyphs {
public:
    // The base class writes the usual advance first, and it is then overwritten for the two
    // zero-width characters. The order can't be turned round.
    gameswf::bitmap_info* get_glyph(uint32_t code, const char* name, bool bold, bool italic, float* bounds, float* advance) override
    {
        gameswf::bitmap_info* glyph = HalfEmGlyphs::get_glyph(code, name, bold, italic, bounds, advance);
        if (advance != nullptr && (code == '.' || code == ' '))
            *advance = 0.0f;
        return glyph;
    }
};

TEST(TextFieldLayout, ABackspacePastTheLastBreakWrapsAtTheGlyph)
{
    TextFieldFixture f;
    ZeroWidthDotsAndSpaces glyphs;
    // Installed after the fixture, whose constructor puts in its own provider. Nine letters take
    // 54 of the line's 56 pixels and the dots and space add nothing, so the tenth letter, at 60,
    // is the one that does not fit.
    gameswf::set_glyph_provider(&glyphs);
    // The space is the line's last break; the backspaces take it back with the dots before it, and
    // the next glyph reaches the end of the 56-pixel line with fewer glyphs pending than before it.
    f.movie.run("var t = createTextField('t', 1, 0, 0, 60, 40); t.multiline = true; var bs = String.fromCharCode(8);"
                "t.text = 'aaaaaaaaa.. ' + bs + bs + bs + 'a';");
    edit_text_character* field = f.field();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(describe(*field), "0,0:aaaaaaaaa|0,12:a|");
    // `glyphs` was declared after `f` and is destroyed before it. Putting the fixture's provider
    // back keeps the global from pointing at a dead object.
    gameswf::set_glyph_provider(&f.glyphs);
}

TEST(TextFieldLayout, MeasuresAndDeepMarkup)
{
    TextFieldFixture f;
    // The empty text is traced first to fix the lower bounds: it still counts as one line of 12
    // pixels, with no width and a maxscroll of 1.
    f.movie.run("var t = createTextField('t', 1, 0, 0, 60, 20); t.multiline = true; t.text = ''; trace(t.textHeight + ' ' + t.textWidth + ' ' + t.maxscroll); "
                "t.text = 'aaa bbb ccc ddd eee'; trace(t.textHeight + ' ' + t.textWidth + ' ' + t.maxscroll);");
    // Three lines of 12 pixels in a field of 20, the widest "aaa bbb": the second and third
    // records do not fit.
    EXPECT_EQ(f.movie.joined(), "12 0 1|36 42 3");

    // One level of nesting more than the layout accepts. The markup is then shown as plain text,
    // so the first record begins with the braces themselves.
    std::string deep;
    for (int i = 0; i < kz::kMaxTextMarkupDepth + 1; ++i)
        deep += "{b}";
    f.movie.run("t.html = true; t.multiline = false; t.text = '" + deep + "x';");
    ASSERT_FALSE(f.field()->runs.empty());
    EXPECT_EQ(f.field()->runs[0].text.substr(0, 6), "{b}{b}");
}

// A kerned record is as wide as its pen's way: aligned right, it ends at the line's end (the
// field's width less the 4 px of slack), and the field's text width is the kerned one.
TEST(TextFieldLayout, AKernedRecordAlignedRightEndsAtTheLineEnd)
{
    // The kerning of -64 in 256ths of the pixel size is -64 / 256 * 12 = -3 pixels a pair. The
    // record therefore starts at 196 - 12 = 184; measured without kerning it would be 18 wide and
    // start at 178, leaving a gap at the line's end.
    TextFieldFixture f;
    // -3 px between two glyphs at size 12.
    f.glyphs.kerning = -64.0f;
    f.movie.run("var t = createTextField('t', 1, 0, 0, 200, 40); var r = new TextFormat(); r.align = 'right'; "
                "t.setTextFormat(r); t.text = 'abc'; trace(t.textWidth);");
    edit_text_character* field = f.field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->runs.size(), 1u);
    // Three glyphs of 6 and two kernings of -3: 12 pixels.
    EXPECT_FLOAT_EQ(field->runs[0].width, 12.0f);
    EXPECT_FLOAT_EQ(field->runs[0].x + field->runs[0].width, 196.0f);
    EXPECT_EQ(f.movie.joined(), "12");
}

// A new layout gives up only batches the frame before drew, and draws its own.
TEST(TextFieldLayout, ANewLayoutReleasesOnlyKeysDrawnBefore)
{
    TextFieldFixture f;
    f.movie.run("var t = createTextField('t', 1, 0, 0, 60, 60); t.multiline = true; t.html = true; t.text = 'aaa {b}bbb{/b} ccc';");
    // One traversal and one handler serve both frames, so the keys released in the second can be
    // held against those drawn in the first.
    gameswf::display_traversal traversal;
    RecordingTextHandler handler;
    traversal.draw(*f.movie.clip("_root"), handler);
    // A copy, because `drawn` is emptied before the second frame so that the last check counts
    // only what that frame draws.
    const std::set<RecordingTextHandler::Key> before = handler.drawn;
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(handler.released.empty());
    handler.drawn.clear();
    f.movie.run("t.text = 'aaa {i}ddd{/i}';");
    traversal.draw(*f.movie.clip("_root"), handler);
    EXPECT_FALSE(handler.released.empty());
    // A release of a key that was not drawn in the first frame would mean that the new layout gave
    // up a batch the handler had never been given.
    for (const RecordingTextHandler::Key& key : handler.released)
        EXPECT_TRUE(before.count(key) == 1) << key.second;
    EXPECT_FALSE(handler.drawn.empty());
}

TEST(TextFieldLayout, CaretFollowsTheCursor)
{
    TextFieldFixture f;
    f.movie.run("var t = createTextField('t', 1, 0, 0, 200, 40); t.type = 'input'; t.text = 'abcd'; Selection.setFocus(t);");
    edit_text_character* field = f.field();
    ASSERT_NE(field, nullptr);
    // Taking the focus leaves the cursor behind the last character, so the caret stands at 4 * 6 =
    // 24 pixels. Two presses of the left arrow (37) bring it to 2 * 6 = 12.
    EXPECT_EQ(field->cursor, 4);
    EXPECT_FLOAT_EQ(field->caret_x, 24.0f);
    f.type(37);
    f.type(37);
    EXPECT_EQ(field->cursor, 2);
    EXPECT_FLOAT_EQ(field->caret_x, 12.0f);
    EXPECT_FLOAT_EQ(field->caret_height, 12.0f * 1.2f);
}

// Calls the replacement directly, without a movie or a layout, so a failure here points at the
// table of references and not at markup or wrapping.
TEST(TextFieldLayout, TheTwentyEightReferences)
{
    // Against the standard HTML entity table, except "&nbsp;", which gives an ordinary space.
    const struct {
        const char* reference;
        const char* text;
    } cases[] = {
        {"&ndash;", "\u2013"}, {"&mdash;", "\u2014"}, {"&iexcl;", "\u00a1"}, {"&iquest;", "\u00bf"}, {"&quot;", "\""}, {"&ldquo;", "\u201c"},
        {"&rdquo;", "\u201d"}, {"&lsquo;", "\u2018"}, {"&rsquo;", "\u2019"}, {"&laquo;", "\u00ab"}, {"&raquo;", "\u00bb"}, {"&nbsp;", " "},
        {"&amp;", "&"},        {"&cent;", "\u00a2"},  {"&copy;", "\u00a9"},  {"&divide;", "\u00f7"}, {"&gt;", ">"},     {"&lt;", "<"},
        {"&micro;", "\u00b5"}, {"&middot;", "\u00b7"}, {"&para;", "\u00b6"}, {"&plusmn;", "\u00b1"}, {"&euro;", "\u20ac"}, {"&pound;", "\u00a3"},
        {"&reg;", "\u00ae"},   {"&sect;", "\u00a7"},  {"&trade;", "\u2122"}, {"&yen;", "\u00a5"},
    };
    // Ties the table's length to the number in the test's name, so a row can't be dropped or added
    // unnoticed.
    static_assert(sizeof cases / sizeof cases[0] == 28);
    for (const auto& c : cases)
        EXPECT_EQ(kz::replaceTextReferences(c.reference), c.text) << c.reference;
}

// The engine's side of inline images for one test: image files and textures by name (a texture
// is its name), the texture requests made, and bitmaps over textures 32 x 16 pixels. The image
// cache lives for the process: each test names images no other test names.
class InlineImageWorld {
public:
    InlineImageWorld()
    {
        // The service callbacks below capture nothing and reach the test's data through this
        // static pointer. Only one world can therefore exist at a time: a second would take the
        // pointer over and clear it on its way out.
        s_world = this;
        m_savedServices = gameswf::get_host_services();
        m_savedHandler = gameswf::get_render_handler();
        gameswf::host_services services;
        services.file_exists = [](const char* name) { return s_world->files.count(name) == 1; };
        // Every request is logged as "name/flags", found or not, which lets a test see the order
        // of lookups and that none is repeated. The pointer handed out goes to a string inside the
        // map; std::map keeps its elements in place, so later additions leave it valid.
        services.get_texture = [](const char* name, uint32_t flags, bool) -> void* {
            s_world->requests.push_back(std::string(name) + "/" + std::to_string(flags));
            const auto found = s_world->textures.find(name);
            return found != s_world->textures.end() ? &found->second : nullptr;
        };
        // Nothing to release: the textures are strings owned by the `textures` map.
        services.release_texture = [](void*) {};
        gameswf::set_host_services(services);
        handler.texture_name = [](void* texture) { return *static_cast<std::string*>(texture); };
        gameswf::set_render_handler(&handler);
    }
    ~InlineImageWorld()
    {
        // The saved handler and services go back before s_world is cleared, since the callbacks
        // dereference it without a check.
        gameswf::set_render_handler(m_savedHandler);
        gameswf::set_host_services(m_savedServices);
        s_world = nullptr;
    }
    void addTexture(const std::string& name) { textures[name] = name; }

    std::set<std::string> files;
    std::map<std::string, std::string> textures;
    std::vector<std::string> requests;
    gameswf::test::fake_render_handler handler;

private:
    static InlineImageWorld* s_world;
    gameswf::host_services m_savedServices;
    gameswf::render_handler* m_savedHandler = nullptr;
};
InlineImageWorld* InlineImageWorld::s_world = nullptr;

// Records with the image records marked "[img]", and where each image instance stands (pixels).
std::string describeWithImages(const edit_text_character& field)
{
    std::string out;
    for (const edit_text_character::run& r : field.runs) {
        char line[64];
        // Instance positions are in twips, 20 to the pixel. The record's own position is printed
        // too because the two can differ: in a "bottom" line the record moves down with the text
        // while the image stays at the top.
        if (r.image != nullptr)
            std::snprintf(line, sizeof line, "%g,%g:[img@%g,%g]|", r.x, r.y, r.image->x() / 20, r.image->y() / 20);
        else
            std::snprintf(line, sizeof line, "%g,%g:%s|", r.x, r.y, r.text.c_str());
        out += line;
    }
    return out;
}

// "img": the ".tex" file of the lower-cased name first, then the name as written; one bitmap per
// "src" for every field; an image that is found nowhere leaves the text around it whole. An image
// raises its line; "bottom" and "middle" move the line's text down beside it; alignment moves the
// image with its record.
TEST(TextFieldLayout, InlineImages)
{
    // Declared before any fixture so that it outlives every movie that uses its textures and
    // handler.
    InlineImageWorld world;
    world.files = {"icons/star.tex", "icons/shared.tex"};
    world.addTexture("icons/star.tex");
    world.addTexture("icons/shared.tex");
    world.addTexture("Plain.png");
    world.addTexture("Icons/Both");
    // An image is 32 x 16, so after "a" it stands at 6 and the next text at 6 + 32 = 38. On its
    // 16-pixel line, 12-pixel text moves down by 16 - 12 = 4 for "bottom" and by half of that, 2,
    // for "middle". Centred, "a" and the image are 38 wide together and start at (196 - 38) / 2 =
    // 79.
    const LayoutCase cases[] = {
        {"by .tex", "t.text = 'a{img src=\"Icons/Star\"}b';", "0,0:a|6,0:[img@6,0]|38,0:b|"},
        {"by the name as written", "t.text = '{img src=\"Plain.png\"}x';", "0,0:[img@0,0]|32,0:x|"},
        {"the .tex name needs its file", "t.text = '{img src=\"Icons/Both\"}';", "0,0:[img@0,0]|"},
        {"missing", "t.text = 'x{img src=\"nothing/here\"}y';", "0,0:x|6,0:y|"},
        {"no src", "t.text = 'x{img align=\"bottom\"}y';", "0,0:x|6,0:y|"},
        {"bottom", "t.text = 'a{img src=\"Icons/Star\" align=\"bottom\"}b{br/}c';", "0,4:a|6,4:[img@6,0]|38,4:b|0,16:c|"},
        {"middle", "t.text = 'a{img src=\"Icons/Star\" align=\"middle\"}b';", "0,2:a|6,2:[img@6,0]|38,2:b|"},
        {"centred", "t.text = '{p align=\"center\"}a{img src=\"Icons/Star\"}{/p}';", "79,0:a|85,0:[img@85,0]|"},
    };
    expectLayouts(cases, "t.html = true; ", describeWithImages);
    // Four cases use "Icons/Star", yet it is requested once, and the failed "nothing/here" appears
    // once under its written name alone. A name with no ".tex" file goes straight to the name as
    // written. The list follows the order of the cases, so moving a row can change it.
    EXPECT_EQ(world.requests, (std::vector<std::string>{"icons/star.tex/16384", "Plain.png/0", "Icons/Both/0", "nothing/here/0"}))
        << "each src is looked up once for the process";

    // Two fields share the bitmap; a new layout drops the field's image instances; the images are
    // drawn with the field.
    TextFieldFixture f;
    f.movie.run("var s = createTextField('s', 1, 0, 0, 200, 40); s.html = true; s.text = '{img src=\"Icons/Shared\"}';"
                "var u = createTextField('u', 2, 0, 50, 200, 40); u.html = true; u.text = 'x{img src=\"Icons/Shared\"}';");
    // Gives null unless the field holds exactly one inline image, so the ASSERT below catches a
    // missing or doubled image before the two bitmaps are compared.
    const auto bitmapOf = [](edit_text_character* field) {
        return field != nullptr && field->inline_images.size() == 1
                   ? static_cast<gameswf::bitmap_character*>(field->inline_images[0].to_object())->get_bitmap()
                   : nullptr;
    };
    ASSERT_NE(bitmapOf(f.field(0)), nullptr);
    EXPECT_EQ(bitmapOf(f.field(0)), bitmapOf(f.field(1)));
    EXPECT_EQ(std::count(world.requests.begin(), world.requests.end(), "icons/shared.tex/16384"), 1);
    struct CountingBitmaps : gameswf::test::fake_render_handler {
        // An image instance draws its triangles under its own serial, so the set tells which
        // instances were drawn, not merely that some bitmap was.
        void draw_triangle_list(uint32_t serial, uint32_t, const int16_t*, int) override { drawn.insert(serial); }
        bool is_visible(const gameswf::rect&) override { return true; }
        std::set<uint32_t> drawn;
    } counting;
    gameswf::display_traversal traversal;
    traversal.draw(*f.movie.clip("_root"), counting);
    const auto* image = static_cast<gameswf::bitmap_character*>(f.field(1)->inline_images[0].to_object());
    EXPECT_EQ(counting.drawn.count(image->serial()), 1u);
    // The second field gets a text without an image: its instance list must empty, and one text
    // record remains.
    f.movie.run("u.text = 'plain';");
    EXPECT_TRUE(f.field(1)->inline_images.empty());
    EXPECT_EQ(f.field(1)->runs.size(), 1u);
}

// One row of the typing table. The keys go to the field between the two scripts, and only what the
// scripts trace is compared.
struct InputCase {
    const char* name;
    const char* setup;       // after "var t = createTextField('t', 1, 0, 0, 200, 40); t.type = 'input';"
    std::vector<int> keys;   // pressed and released in turn; negative: held down (shift) until the end
    bool capsLock;
    const char* after;       // script run after the keys
    const char* trace;
};

TEST(TextFieldInput, TypingFormatsFocusAndBoundVariables)
{
    // The editing case, step by step: "abcd" has its cursor at the end, backspace (8) leaves
    // "abc", home (36) and delete (46) leave "bc", the right arrow (39) passes the "b", and 88
    // types "x" for "bxc". In the onChanged case only the typed "a" and the backspace count,
    // giving 2; the script's own assignment, the cursor moves and key 112 do not.
    const InputCase cases[] = {
        {"maxChars keeps five", "t.maxChars = 5; t.text = 'abcde'; Selection.setFocus(t);", {65}, false, "trace(t.text);", "abcde"},
        {"letters, digits and symbols", "Selection.setFocus(t);", {72, 73, 49, 32, 186, 222}, false, "trace(t.text);", "hi1 ;'"},
        {"shift", "Selection.setFocus(t);", {-16, 72, 49, 186}, false, "trace(t.text);", "H!:"},
        {"caps lock gives capitals for letters only", "Selection.setFocus(t);", {72, 49}, true, "trace(t.text);", "H1"},
        {"caps lock and shift give small letters", "Selection.setFocus(t);", {-16, 72, 49}, true, "trace(t.text);", "h!"},
        {"enter without shift types nothing", "t.multiline = true; Selection.setFocus(t);", {65, 13, 66}, false, "trace(t.text.length);", "2"},
        {"enter with shift in a multiline field", "t.multiline = true; Selection.setFocus(t);", {65, -16, 13, 66}, false, "trace(t.text.length);", "3"},
        {"enter with shift in a one-line field", "Selection.setFocus(t);", {65, -16, 13, 66}, false, "trace(t.text.length);", "2"},
        {"backspace, delete and moves", "t.text = 'abcd'; Selection.setFocus(t);", {8, 36, 46, 39, 88}, false, "trace(t.text);", "bxc"},
        {"typing writes the bound variable", "t.variable = 'answer'; Selection.setFocus(t);", {79, 75}, false, "trace(_root.answer);", "ok"},
        {"a variable set by script shows when read", "t.variable = 'answer';", {}, false, "_root.answer = 'from script'; trace(t.text);", "from script"},
        {"a path in the variable", "createEmptyMovieClip('box', 5); t.variable = '_root.box:v'; t.text = 'deep';", {}, false, "trace(box.v);", "deep"},
        {"justify stored and read back", "var f = new TextFormat(); f.align = 'justify'; t.setTextFormat(f);", {}, false, "trace(t.getTextFormat().align);", "justify"},
        {"a second set focus calls onSetFocus once", "var n = 0; t.onSetFocus = function() { n++; }; Selection.setFocus(t); Selection.setFocus(t);", {}, false, "trace(n);", "1"},
        {"onChanged after edits only", "var n = 0; t.onChanged = function() { n++; }; t.text = 'ab'; Selection.setFocus(t);", {37, 39, 36, 65, 8, 112}, false, "trace(n + ' ' + t.text);", "2 ab"},
        {"read-only fields take no keys", "t.type = 'dynamic'; Selection.setFocus(t);", {65}, false, "trace(t.text.length);", "0"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFieldFixture f;
        // Set only now because the fixture's constructor has just cleared the flag.
        g_capsLock = c.capsLock;
        f.movie.run(std::string("var t = createTextField('t', 1, 0, 0, 200, 40); t.type = 'input'; ") + c.setup);
        for (int code : c.keys) {
            // A held key is never released. It can't affect the next case, which has a movie of
            // its own.
            if (code < 0)
                f.key(-code);
            else
                f.type(code);
        }
        f.movie.run(c.after);
        EXPECT_EQ(f.movie.joined(), c.trace);
    }
}

TEST(TextFieldInput, AKeyOnATooLongTextKeepsIt)
{
    TextFieldFixture f;
    // Doubling from one character passes 4096 and stops at 8192, the first length not below 5000.
    f.movie.run("var t = createTextField('t', 1, 0, 0, 200, 40); t.type = 'input'; var s = 'x'; while (s.length < 5000) s += s; t.text = s; "
                "Selection.setFocus(t);");
    const std::string before = f.field()->text();
    ASSERT_GT(before.size(), 4096u);
    f.type(65);
    f.type(8);
    EXPECT_EQ(f.field()->text(), before);
    // The text stays whole in the field, but the layout holds a single empty record, so nothing of
    // it is shown.
    EXPECT_TRUE(f.field()->runs.size() == 1 && f.field()->runs[0].text.empty());
}

// The second argument is shift. It leaves the keypad's 0 (96) alone and changes the symbol keys,
// and a result of 0 means that the key types nothing, as for enter, a function key (112) or a code
// above 255.
TEST(TextFieldInput, KeyTables)
{
    EXPECT_EQ(kz::typedTextCharacter(96, true, false), u'0');
    EXPECT_EQ(kz::typedTextCharacter(111, false, false), u'/');
    EXPECT_EQ(kz::typedTextCharacter(192, true, false), u'~');
    EXPECT_EQ(kz::typedTextCharacter(220, true, false), u'|');
    EXPECT_EQ(kz::typedTextCharacter(13, false, false), 0);
    EXPECT_EQ(kz::typedTextCharacter(112, false, false), 0);
    EXPECT_EQ(kz::typedTextCharacter(300, false, false), 0);
}

TEST(MenuUiLibrary, EscapedOutsideTextShowsItsCharacters)
{
    // Angle brackets and "&" have references that the layout turns back into characters. Braces,
    // which html fields also read as markup, have none and become parentheses. The trace shows the
    // escaped text as stored, the description what is seen.
    TextFieldFixture f(uiMovie("var t = createTextField('t', 1, 0, 0, 400, 40); t.html = true; t.text = ui.escapeMarkup('<b>{img src=x} & co'); trace(t.text);"));
    EXPECT_EQ(f.movie.joined(), "&lt;b&gt;(img src=x) &amp; co");
    ASSERT_NE(f.field(), nullptr);
    EXPECT_EQ(describe(*f.field()), "0,0:<b>(img src=x) & co|");
}

TEST(MenuUiLibrary, TextInputTakesTypingEnterAndEscape)
{
    TextFieldFixture f(uiMovie("var t = ui.createTextInput(_root, 'name', 1, 10, 10, 300, 40, 8); t.onEnter = function(s) { trace('enter ' + s); }; "
                               "t.onCancel = function() { trace('cancel'); }; t.focus();"));
    // Types "hi", then enter (13), escape (27) and "j" (74). Escape still reaches the input after
    // enter, while the "j" is not taken, which agrees with hasFocus reading false at the end.
    for (int code : {72, 73, 13, 27, 74})
        f.type(code);
    f.movie.run("trace(t.text + ' ' + t.hasFocus);");
    EXPECT_EQ(f.movie.joined(), "enter hi|cancel|hi false");
}

} // namespace text_field_layout_test
