#pragma once

#include <string>
#include <string_view>

namespace gameswf {

class edit_text_character;
struct text_format;

// Layout and editing of text fields. The kit's own hooks lay the text out as plain text, one
// left-aligned run per line (no markup, no wrapping) and take no typing; the host replaces them
// once per process.
class text_field_hooks {
public:
    virtual ~text_field_hooks() = default;
    // Lays the field's text out again into its runs.
    virtual void format_text(edit_text_character& field) = 0;
    virtual void set_text_value(edit_text_character& field, std::string_view text) = 0;
    virtual std::string get_text_value(const edit_text_character& field) = 0;
    // setTextFormat over the UTF-16 units [begin, end) (the whole text when begin < 0).
    virtual void set_text_format(edit_text_character& field, const text_format& format, int begin, int end) = 0;
    virtual void focus_changed(edit_text_character& field, bool focused) = 0;
    virtual void key_pressed(edit_text_character& field, int code, int controller) = 0;
};

// Null restores the kit's own hooks.
void set_text_field_hooks(text_field_hooks* hooks);
text_field_hooks& get_text_field_hooks();

} // namespace gameswf
