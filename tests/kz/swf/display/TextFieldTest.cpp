/*
 * Exercises script-made text fields: their members, formats, measuring, password display, hooks
 * and line breaking. Most tests run a script in a new movie and compare what it traces, while the
 * password test looks at the laid-out runs directly. A glyph provider with fixed metrics makes the
 * measured sizes computable by hand, and a recording hook object shows which calls reach the hooks
 * and in what order. Provider and hooks are installed through global setters, so each test that
 * installs one must take it out again before the object dies.
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/text_field_hooks.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

// Every glyph half an em wide; "AV" kerns by a tenth of an em.
class half_em_glyphs : public glyph_provider {
public:
    void clear_faces() override {}
    void purge_idle_glyphs() override {}
    bitmap_info* get_glyph(uint32_t, const char* font, bool, bool, float*, float* advance) override
    {
        fonts += font;
        // Half an em in the provider's 1/1024 units; kerning of a tenth of an em in pixels of its
        // 256-pixel em.
        if (advance != nullptr)
            *advance = 512.0f;
        return new test::fake_bitmap(4, 4, "glyph");
    }
    // The pair is ordered: "AV" kerns and "VA" does not, so "AVA" is tightened once. The value is
    // -25.6 / 256 = -0.1 em.
    float get_kerning(uint32_t a, uint32_t b, const char*, bool, bool) override { return a == 'A' && b == 'V' ? -25.6f : 0.0f; }
    std::string fonts;
};

// Resets the global provider when the scope ends, also when a failed assertion leaves the test
// early, so no later test sees a pointer to a destroyed provider.
struct provider_scope {
    explicit provider_scope(glyph_provider* provider) { set_glyph_provider(provider); }
    ~provider_scope() { set_glyph_provider(nullptr); }
};

struct field_case {
    const char* name;
    // Runs after the shared setup line, so it can use the field as t.
    const char* script;
    const char* trace;
};

TEST(TextFields, MembersFormatsAndMeasures)
{
    // Declared before the scope, so that it is destroyed after the scope has uninstalled it.
    half_em_glyphs glyphs;
    provider_scope scope(&glyphs);
    const char* setup = "var t = createTextField('label', 3, 10, 20, 200, 40); ";
    // The sizes follow from a 12-pixel default font with 6-pixel advances. "AVA" is 3 * 6 - 0.1 *
    // 12 = 16.8 wide. "ab\r\ncdef\rg" has three lines, \r\n being one break, so it is 4 * 6 = 24
    // wide and 3 * 12 = 36 high. Of five lines, three fit into the height of 40, so the last
    // scroll position is 5 - 3 + 1 = 3. With size 20 and leading 4 a row is 24 high.
    const field_case cases[] = {
        {"made at its place", "trace(t._name + ' ' + t._x + ' ' + t._y + ' ' + t.getDepth() + ' ' + t._width + ' ' + t._height);", "label 10 20 3 200 40"},
        {"defaults", "trace(t.text + '|' + t.html + ' ' + t.multiline + ' ' + t.wordWrap + ' ' + t.password + ' ' + t.type + ' ' + t.maxChars + ' ' + t.variable + ' ' + t.selectable);",
         "|false false false false dynamic null null true"},
        {"text measures with the provider's advances and kerning", "t.text = 'AVA'; trace(t.textWidth + ' ' + t.textHeight + ' ' + t.textHeightRow);", "16.8 12 12"},
        {"a single-line field keeps the first line", "t.text = 'ab\\ncdef'; trace(t.textWidth + ' ' + t.textHeight);", "12 12"},
        {"multiline lays out one run per line", "t.multiline = true; t.text = 'ab\\r\\ncdef\\rg'; trace(t.textWidth + ' ' + t.textHeight + ' ' + t.maxscroll); "
         "t.text = '1\\n2\\n3\\n4\\n5'; trace(t.maxscroll);",
         "24 36 1|3"},
        {"maxChars cuts the text", "t.maxChars = 3; t.text = 'abcdef'; trace(t.text + ' ' + t.maxChars);", "abc 3"},
        {"type, variable and textColor", "t.type = 'input'; t.variable = 'v'; t.textColor = 0xff8800; trace(t.type + ' ' + t.variable + ' ' + t.textColor.toString(16));",
         "input v ff8800"},
        {"TextFormat applied and read back",
         "var f = new TextFormat('Menu', 20, 0x00ff00, true); f.leading = 4; f.align = 'center'; t.setTextFormat(f); var g = t.getTextFormat(); "
         "trace(g.font + ' ' + g.size + ' ' + g.color.toString(16) + ' ' + g.bold + ' ' + g.italic + ' ' + g.align + ' ' + g.leading); t.text = 'x'; "
         "trace(t.textHeightRow);",
         "Menu 20 ff00 true false center 4|24"},
        {"setNewTextFormat leaves the text's format", "t.setNewTextFormat(new TextFormat('New', 30)); trace(t.getNewTextFormat().font + ' ' + t.getTextFormat().font);", "New _sans"},
        {"removeTextField", "t.removeTextField(); trace(_root.label);", "undefined"},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new movie for each case, so formats and text set by one case cannot reach the next.
        test::movie_instance_fixture f(test::make_movie({}));
        f.run(std::string(setup) + c.script);
        EXPECT_EQ(f.joined(), c.trace);
    }
}

TEST(TextFields, PasswordFieldsLayOutStars)
{
    test::movie_instance_fixture f(test::make_movie({}));
    f.run("var t = createTextField('p', 1, 0, 0, 100, 20); t.password = true; t.text = 'secret';");
    // A missing root clip gives a null pointer here, which the cast passes on, so the next
    // assertion stops the test instead of a crash.
    auto* field = dynamic_cast<edit_text_character*>(f.clip("_root") != nullptr ? f.clip("_root")->child_at(0) : nullptr);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->runs.size(), 1u);
    // One star stands for each of the six characters in the run only; the field's own text stays
    // readable to scripts.
    EXPECT_EQ(field->runs[0].text, "******");
    EXPECT_EQ(field->text(), "secret");
}

// Records what the kit hands to the hooks.
class recording_hooks : public text_field_hooks {
public:
    void format_text(edit_text_character& field) override { plain_format_text(field); }
    // The brackets prove that the assignment went through the hook: the script sets "hi" and reads
    // back "[hi]".
    void set_text_value(edit_text_character& field, std::string_view text) override { field.text() = "[" + std::string(text) + "]"; }
    std::string get_text_value(const edit_text_character& field) override { return field.text(); }
    void set_text_format(edit_text_character&, const text_format& format, int begin, int end) override
    {
        calls += "format " + format.font + " " + std::to_string(begin) + " " + std::to_string(end) + ";";
    }
    void focus_changed(edit_text_character& field, bool focused) override { calls += field.get_name() + (focused ? " in;" : " out;"); }
    void key_pressed(edit_text_character& field, int code, int) override { calls += field.get_name() + " key " + std::to_string(code) + ";"; }
    std::string calls;
};

TEST(TextFields, LayoutFocusAndKeysGoThroughTheHooks)
{
    recording_hooks hooks;
    // Installed before the movie exists, so the fields are created and filled with the hooks
    // already in place.
    set_text_field_hooks(&hooks);
    test::movie_instance_fixture f(test::make_movie({}));
    f.run("var a = createTextField('a', 1, 0, 0, 10, 10); var b = createTextField('b', 2, 0, 0, 10, 10); a.text = 'hi'; trace(a.text); "
          "a.setTextFormat(1, 3, new TextFormat('F')); a.setTextFormat(2, new TextFormat('G')); Selection.setFocus(a);");
    // The two events differ only in their flag, true and then false, yet the expected calls hold a
    // single key entry, for the field that has the focus.
    f.movie->notify_key_event(0, 65, true, 0);
    f.movie->notify_key_event(0, 65, false, 0);
    f.run("Selection.setFocus(b);");
    // The global must not keep pointing at this local object. Resetting it while the movie still
    // lives also keeps the movie's teardown out of the record.
    set_text_field_hooks(nullptr);
    EXPECT_EQ(f.joined(), "[hi]");
    // A setTextFormat call with one index covers one character, so index 2 arrives as the range 2
    // to 3. When the focus moves, the old field hears of it before the new one.
    EXPECT_EQ(hooks.calls, "format F 1 3;format G 2 3;a in;a key 65;a out;b in;");
}

TEST(TextFields, LineBreakRules)
{
    // The character after the gap can forbid a break that the one before would allow: a space
    // permits a break before "a" but not before ")". Two ideographs may be parted, but not before
    // a closing mark or after an opening one.
    const struct {
        char16_t before, after;
        bool allowed;
    } cases[] = {
        {u' ', u'a', true}, {u'\t', u'a', true}, {u'\u3000', u'a', true}, {u'a', u'b', false}, {u'a', u'.', false},
        {u'\u65E5', u'\u672C', true}, {u'\u65E5', u'\u3002', false}, {u'\u300C', u'\u65E5', false}, {u'(', u'a', false}, {u' ', u')', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_break_between(c.before, c.after), c.allowed) << static_cast<int>(c.before) << " " << static_cast<int>(c.after);
    EXPECT_TRUE(is_break_character(u'\r'));
    EXPECT_FALSE(is_break_character(u'-'));
}

} // namespace
} // namespace gameswf
