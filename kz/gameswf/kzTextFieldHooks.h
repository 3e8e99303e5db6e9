#pragma once

#include "kz/swf/display/text_field_hooks.h"

namespace kz {

// The engine's layout and editing of menu text fields: the layout of kzTextFieldLayout, texts kept
// to the field's maximum length and written to its bound variable, the bound variable read back,
// text formats, focus (the cursor goes to the end) and typing with the US English key tables.
class TextFieldHooks : public gameswf::text_field_hooks {
public:
    // Where Caps Lock is read; the input layer's query unless replaced (tests).
    using CapsLockQuery = bool (*)();
    explicit TextFieldHooks(CapsLockQuery capsLock = nullptr);

    void format_text(gameswf::edit_text_character& field) override;
    void set_text_value(gameswf::edit_text_character& field, std::string_view text) override;
    std::string get_text_value(const gameswf::edit_text_character& field) override;
    void set_text_format(gameswf::edit_text_character& field, const gameswf::text_format& format, int begin, int end) override;
    void focus_changed(gameswf::edit_text_character& field, bool focused) override;
    void key_pressed(gameswf::edit_text_character& field, int code, int controller) override;

    // Replaces the text when it differs and lays it out; nothing else.
    static void setText(gameswf::edit_text_character& field, std::string_view text);
    // Keeps at most the field's maximum length of units, then as setText, then writes the bound
    // variable.
    static void setTextFromUnicode(gameswf::edit_text_character& field, std::u16string_view units);

private:
    CapsLockQuery m_capsLock;
};

// Installs the engine's hooks for the process (the menu host's set-up); the kit's own come back
// with gameswf::set_text_field_hooks(nullptr).
void installTextFieldHooks();

} // namespace kz
