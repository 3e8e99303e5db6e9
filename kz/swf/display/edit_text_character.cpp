/*
 * Keeps a text field's script properties and its layout in step, with the text handling itself
 * behind a hooks object that can be swapped for the whole process. A property write reaches
 * set_member, which passes text to the hooks or changes a flag and asks them to lay the field out
 * again. The built-in hooks do that with plain_format_text, which rebuilds the runs and the
 * measured sizes that get_member later reports. Sizes and run positions are in pixels; only
 * local_bounds answers in twips.
 */
#include "kz/swf/display/edit_text_character.h"

#include "kz/swf/as_string.h"
#include "kz/swf/display/text_field_hooks.h"
#include "kz/swf/root.h"

#include <algorithm>
#include <atomic>

namespace gameswf {

namespace {

// Pixels between a field's border and its text.
constexpr float kGutter = 2.0f;

// Used whenever no other hooks are installed. It shows text but does not edit it: focus changes
// and key presses do nothing.
class plain_hooks : public text_field_hooks {
public:
    void format_text(edit_text_character& field) override { plain_format_text(field); }
    void set_text_value(edit_text_character& field, std::string_view text) override
    {
        std::string value(text);
        // The limit counts UTF-16 units, not bytes, so the text is converted before it is cut.
        // With max_chars 3, "añbc" keeps "añb", which is four bytes of UTF-8.
        if (field.max_chars > 0) {
            const std::u16string units = utf8_to_utf16(value);
            if (static_cast<int>(units.size()) > field.max_chars)
                value = utf16_to_utf8(std::u16string_view(units).substr(0, static_cast<size_t>(field.max_chars)));
        }
        field.text() = std::move(value);
        format_text(field);
    }
    std::string get_text_value(const edit_text_character& field) override { return field.text(); }
    void set_text_format(edit_text_character& field, const text_format& format, int, int) override
    {
        // The two range arguments are ignored: the format replaces the one for the whole text.
        // new_format stays as it was.
        field.format = format;
        format_text(field);
    }
    void focus_changed(edit_text_character&, bool) override {}
    void key_pressed(edit_text_character&, int, int) override {}
};

plain_hooks g_plain_hooks;
// Null stands for the built-in hooks, so readers go through get_text_field_hooks and not this
// pointer.
std::atomic<text_field_hooks*> g_hooks{nullptr};

// Adds up the advances and the kerning between neighbours, so n units bring n - 1 kernings.
// Without a glyph provider both stay 0, and so does the width.
float line_width(const edit_text_character& field, const std::u16string& line)
{
    const font f = field.font_of(field.format);
    float width = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        float advance = 0;
        // get_glyph hands over a counted bitmap even though only the advance is wanted here; the
        // bitmap_ref gives it back on each pass.
        bitmap_ref glyph(f.get_glyph(line[i], field.format.size, nullptr, &advance));
        width += advance;
        if (i + 1 < line.size())
            width += f.get_kerning(line[i], line[i + 1], field.format.size);
    }
    return width;
}

} // namespace

// The pointer is stored without taking ownership, so the hooks must outlive their use. Null brings
// the built-in ones back. The release store pairs with the acquire load below: a thread that sees
// the pointer also sees what was written to the object before it was installed.
void set_text_field_hooks(text_field_hooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}

text_field_hooks& get_text_field_hooks()
{
    text_field_hooks* hooks = g_hooks.load(std::memory_order_acquire);
    return hooks != nullptr ? *hooks : g_plain_hooks;
}

// Makes one run per line that has text and breaks only at line ends; word_wrap has no effect here.
// A size of 12 with leading 2 puts the rows 14 pixels apart, starting at y 2.
void plain_format_text(edit_text_character& field)
{
    field.runs.clear();
    const std::u16string text = utf8_to_utf16(field.text());
    field.row_height = field.format.size + field.format.leading;
    float y = kGutter;
    float widest = 0;
    int lines = 0;
    size_t start = 0;
    // The "<=" gives a text that ends in a break its last, empty line: "a\n" counts two lines. It
    // also lets an empty text pass through once.
    while (start <= text.size()) {
        size_t stop = text.find_first_of(u"\r\n", start);
        if (stop == std::u16string::npos)
            stop = text.size();
        std::u16string line = text.substr(start, stop - start);
        // Masked before measuring, so the run's width is that of the stars. The field's stored
        // text is not changed.
        if (field.password)
            line.assign(line.size(), u'*');
        edit_text_character::run r;
        r.x = kGutter + field.format.left_margin + field.format.indent;
        r.y = y;
        r.width = line_width(field, line);
        r.text = utf16_to_utf8(line);
        r.format = field.format;
        widest = std::max(widest, r.width);
        // An empty line makes no run but still counts and moves y, so the lines below it keep
        // their place.
        if (!line.empty())
            field.runs.push_back(std::move(r));
        ++lines;
        y += field.row_height;
        // "\r\n" is one break.
        start = stop + (stop + 1 < text.size() && text[stop] == u'\r' && text[stop + 1] == u'\n' ? 2 : 1);
        // A single-line field lays out its first line only; the rest stays in the stored text and
        // appears if multiline is set later.
        if (!field.multiline)
            break;
    }
    // The loop counts one line even for an empty text, so that case is set to 0 here, which also
    // makes the text height 0.
    field.line_count = text.empty() ? 0 : lines;
    field.text_width = widest;
    field.text_height = static_cast<float>(field.line_count) * field.row_height;
}

edit_text_character::edit_text_character(root* movie, sprite_instance* parent, float width, float height)
    : character(movie, parent), m_width(std::max(width, 0.0f)), m_height(std::max(height, 0.0f))
{
    set_proto(movie->get_text_field_prototype());
}

font edit_text_character::font_of(const text_format& f) const
{
    font out;
    out.name = f.font;
    out.bold = f.bold;
    out.italic = f.italic;
    out.leading = f.leading;
    return out;
}

rect edit_text_character::local_bounds()
{
    // Pixels become twips at 20 to one: a field 100 wide reaches x 2000. Adding both corners means
    // even a field of zero size has a rectangle that is not empty.
    rect r;
    r.add(0, 0);
    r.add(m_width * 20.0f, m_height * 20.0f);
    return r;
}

bool edit_text_character::get_member(std::string_view name, as_value* out)
{
    text_field_hooks& hooks = get_text_field_hooks();
    if (name_is(name, "text")) {
        *out = as_value(hooks.get_text_value(*this));
    } else if (name_is(name, "htmltext")) {
        *out = as_value(hooks.get_text_value(*this));
    } else if (name_is(name, "html")) {
        *out = as_value(html);
    } else if (name_is(name, "multiline")) {
        *out = as_value(multiline);
    } else if (name_is(name, "wordwrap")) {
        *out = as_value(word_wrap);
    } else if (name_is(name, "password")) {
        *out = as_value(password);
    } else if (name_is(name, "type")) {
        *out = as_value(read_only ? "dynamic" : "input");
    } else if (name_is(name, "maxchars")) {
        *out = max_chars > 0 ? as_value(max_chars) : as_value::null();
    } else if (name_is(name, "variable")) {
        *out = variable.empty() ? as_value::null() : as_value(variable);
    } else if (name_is(name, "selectable")) {
        *out = as_value(selectable);
    } else if (name_is(name, "textcolor")) {
        *out = as_value(static_cast<float>(format.color));
    } else if (name_is(name, "textwidth")) {
        *out = as_value(text_width);
    } else if (name_is(name, "textheight")) {
        *out = as_value(text_height);
    } else if (name_is(name, "textheightrow")) {
        *out = as_value(row_height);
    } else if (name_is(name, "maxscroll") && overflow >= 0) {
        *out = as_value(overflow + 1);
    } else if (name_is(name, "maxscroll")) {
        // Rows that fit between the gutters, at least one. A height of 40 with rows of 14 fits 2,
        // so 5 lines give a maxscroll of 4. A layout that sets overflow to 0 or more is answered
        // by the branch above instead.
        const int visible = row_height > 0 ? std::max(static_cast<int>((m_height - 2 * kGutter) / row_height), 1) : 1;
        *out = as_value(std::max(line_count - visible, 0) + 1);
    } else {
        return character::get_member(name, out);
    }
    return true;
}

// Only changes that affect the layout here run it again. A new maxchars does not shorten the text
// already there; it applies when text is next set. False means the name is a read-only layout
// result, or comes from the base class's answer.
bool edit_text_character::set_member(std::string_view name, const as_value& value)
{
    text_field_hooks& hooks = get_text_field_hooks();
    if (name_is(name, "text") || name_is(name, "htmltext")) {
        hooks.set_text_value(*this, value.to_string());
    } else if (name_is(name, "html")) {
        html = value.to_bool();
    } else if (name_is(name, "multiline")) {
        multiline = value.to_bool();
        hooks.format_text(*this);
    } else if (name_is(name, "wordwrap")) {
        word_wrap = value.to_bool();
        hooks.format_text(*this);
    } else if (name_is(name, "password")) {
        password = value.to_bool();
        hooks.format_text(*this);
    } else if (name_is(name, "type")) {
        read_only = !name_is(value.to_string(), "input");
    } else if (name_is(name, "maxchars")) {
        const float n = value.to_number();
        // NaN fails both comparisons and becomes 0, no limit, as do values below 1; the upper
        // bound keeps the cast within int. 2.7 becomes 2.
        max_chars = n >= 1 && n < 1e9f ? static_cast<int>(n) : 0;
    } else if (name_is(name, "variable")) {
        variable = value.is_null() || value.is_undefined() ? std::string() : value.to_string();
    } else if (name_is(name, "selectable")) {
        selectable = value.to_bool();
    } else if (name_is(name, "textcolor")) {
        // The signed step lets negative numbers wrap: -1 becomes 0xFFFFFF. The 24 bits kept fit a
        // float exactly, so get_member reads back the same colour.
        format.color = static_cast<uint32_t>(static_cast<int64_t>(value.to_number())) & 0xFFFFFFu;
        new_format.color = format.color;
        hooks.format_text(*this);
    } else if (name_is(name, "textwidth") || name_is(name, "textheight") || name_is(name, "textheightrow") || name_is(name, "maxscroll")) {
        return false;
    } else {
        return character::set_member(name, value);
    }
    return true;
}

void edit_text_character::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    // A run's image pointer is not visited, since the instance it points to is held by
    // inline_images.
    character::visit_values(visit, context);
    for (const as_value& image : inline_images)
        visit(image, context);
}

void edit_text_character::clear_values()
{
    character::clear_values();
    // The runs point at instances held by inline_images, so their pointers are cleared before that
    // list lets go of them.
    for (run& r : runs)
        r.image = nullptr;
    inline_images.clear();
}

} // namespace gameswf
