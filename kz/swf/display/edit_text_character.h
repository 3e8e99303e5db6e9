#pragma once

#include "kz/swf/display/character.h"
#include "kz/swf/display/font.h"
#include "kz/swf/display/text_format.h"

#include <string>
#include <vector>

namespace gameswf {

// A text field made by createTextField. Its text and its layout into runs go through the text
// field hooks; the drawing keys its text records by the character's serial number.
class edit_text_character : public character {
public:
    // One laid-out run: text at (x, y) pixels of the field, in a format, or the inline image
    // instance it places (one of inline_images).
    struct run {
        float x = 0, y = 0, width = 0;
        std::string text;
        text_format format;
        character* image = nullptr;
    };

    edit_text_character(root* movie, sprite_instance* parent, float width, float height);

    // The value as the hooks keep it (UTF-8).
    std::string& text() { return m_text; }
    const std::string& text() const { return m_text; }
    bool html = false;
    bool multiline = false;
    bool word_wrap = false;
    bool password = false;
    bool read_only = true; // type "dynamic"; "input" clears it
    bool selectable = true;
    int max_chars = 0; // 0: no limit
    std::string variable;
    text_format format;     // the whole text's
    text_format new_format; // what typed text gets
    std::vector<run> runs;
    // The image instances the layout made (positioned in the field's twips), drawn with the
    // field; each layout drops the previous ones.
    std::vector<as_value> inline_images;
    // Layout results (pixels), set by format_text.
    float text_width = 0, text_height = 0, row_height = 0;
    int line_count = 0;
    // Editing state and layout results the host's hooks keep: the cursor (UTF-16 units), the
    // focus mark, the caret (pixels) and the records below the field's height (-1: counted from
    // line_count).
    int cursor = 0;
    bool focused = false;
    float caret_x = 0, caret_y = 0, caret_height = 0;
    int overflow = -1;
    float field_width() const { return m_width; }
    float field_height() const { return m_height; }
    font font_of(const text_format& f) const;

    rect local_bounds() override;
    bool get_member(std::string_view name, as_value* out) override;
    bool set_member(std::string_view name, const as_value& value) override;
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;
    const char* type_name() const override { return "object"; }

private:
    std::string m_text;
    float m_width, m_height;
};

// The kit's own layout of a field's plain text (see text_field_hooks).
void plain_format_text(edit_text_character& field);

} // namespace gameswf
