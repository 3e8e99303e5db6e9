/*
 * Gives the kit's text fields their layout, keyboard editing and bound variables. Text is stored
 * as UTF-8 but edited as UTF-16, so the cursor and the length limits count UTF-16 units. New text
 * passes through setText, which lays the field out again, and is then written to the bound
 * variable. Reading goes the other way: get_text_value first pulls the variable's value into the
 * field.
 */
#include "kz/gameswf/kzTextFieldHooks.h"

#include "kz/gameswf/kzTextFieldKeys.h"
#include "kz/gameswf/kzTextFieldLayout.h"
#include "kz/input/kzKeyboardState.h"

#include "kz/swf/as_string.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/input_dispatch.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include <algorithm>

namespace kz {

namespace {

constexpr int kTextFieldShiftKey = 16;

// The object a bound variable lives in and the variable's name: "path:name" or "path.name", the
// path followed from the field's parent ("_root", "_parent" or member names, split at "." or "/").
gameswf::as_object* boundVariableTarget(const gameswf::edit_text_character& field, std::string& name)
{
    const std::string& variable = field.variable;
    size_t split = variable.rfind(':');
    if (split == std::string::npos)
        split = variable.rfind('.');
    name = split == std::string::npos ? variable : variable.substr(split + 1);
    gameswf::as_object* target = field.get_parent();
    if (split == std::string::npos || name.empty())
        return name.empty() ? nullptr : target;
    const std::string path = variable.substr(0, split);
    size_t start = 0;
    while (target != nullptr && start <= path.size()) {
        size_t stop = path.find_first_of("./", start);
        if (stop == std::string::npos)
            stop = path.size();
        const std::string part = path.substr(start, stop - start);
        if (part == "_root") {
            target = field.get_root()->get_root_clip();
        } else if (part == "_parent") {
            target = target->is_character() ? static_cast<gameswf::character*>(target)->get_parent() : nullptr;
        } else if (!part.empty()) {
            gameswf::as_value member;
            target = target->get_member(part, &member) ? member.to_object() : nullptr;
        }
        // Steps past the separator. After the last part, start is one beyond the path's size,
        // which ends the loop.
        start = stop + 1;
    }
    return target;
}

void writeBoundVariable(gameswf::edit_text_character& field)
{
    if (field.variable.empty())
        return;
    std::string name;
    if (gameswf::as_object* target = boundVariableTarget(field, name))
        target->set_member(name, gameswf::as_value(field.text()));
}

void callFieldHandler(gameswf::edit_text_character& field, const char* name)
{
    // The handler runs with the field as its this object; a member that isn't a function is
    // ignored.
    gameswf::as_value handler;
    if (field.get_member(name, &handler) && handler.is_function())
        field.get_player()->call_method(handler, gameswf::as_value(static_cast<gameswf::as_object*>(&field)), {gameswf::as_value()});
}

bool inputLayerCapsLock()
{
    return event::isCapsLockOn();
}

} // namespace

TextFieldHooks::TextFieldHooks(CapsLockQuery capsLock) : m_capsLock(capsLock != nullptr ? capsLock : inputLayerCapsLock) {}

void TextFieldHooks::format_text(gameswf::edit_text_character& field)
{
    formatTextField(field);
}

void TextFieldHooks::setText(gameswf::edit_text_character& field, std::string_view text)
{
    // Unchanged text skips the layout, which matters because get_text_value comes through here on
    // each read of a bound field.
    if (field.text() == text)
        return;
    field.text() = std::string(text);
    formatTextField(field);
}

void TextFieldHooks::setTextFromUnicode(gameswf::edit_text_character& field, std::u16string_view units)
{
    // A limit of zero or less means no limit. With max_chars at 5, "abcdefg" is stored as "abcde",
    // and the bound variable receives the shortened text too.
    if (field.max_chars > 0 && units.size() > static_cast<size_t>(field.max_chars))
        units = units.substr(0, static_cast<size_t>(field.max_chars));
    setText(field, gameswf::utf16_to_utf8(units));
    writeBoundVariable(field);
}

void TextFieldHooks::set_text_value(gameswf::edit_text_character& field, std::string_view text)
{
    // Only an editable field with a limit has its text cut. Read-only text, and text above
    // kMaxTextFieldUnits, is stored whole.
    if (!field.read_only && field.max_chars > 0) {
        const std::u16string units = gameswf::utf8_to_utf16(text);
        if (units.size() <= static_cast<size_t>(kMaxTextFieldUnits)) {
            setTextFromUnicode(field, units);
            return;
        }
    }
    setText(field, text);
    writeBoundVariable(field);
}

std::string TextFieldHooks::get_text_value(const gameswf::edit_text_character& constField)
{
    // The kit hands the field over read-only, but reading a bound variable refreshes its text.
    auto& field = const_cast<gameswf::edit_text_character&>(constField);
    if (!field.variable.empty()) {
        std::string name;
        gameswf::as_value value;
        gameswf::as_object* target = boundVariableTarget(field, name);
        // The lookup may find the field itself when variable and field share a name; its string
        // form must not become the text. An undefined variable leaves the text alone. setText is
        // used so that reading doesn't write the variable back.
        if (target != nullptr && target->get_member(name, &value) && value.to_object() != &field && !value.is_undefined())
            setText(field, value.to_string());
    }
    return field.text();
}

void TextFieldHooks::set_text_format(gameswf::edit_text_character& field, const gameswf::text_format& format, int, int)
{
    field.format = format;
    formatTextField(field);
}

void TextFieldHooks::focus_changed(gameswf::edit_text_character& field, bool focused)
{
    if (field.focused == focused)
        return;
    field.focused = focused;
    // Gaining focus puts the cursor after the last unit: "café" gives 4, although it takes 5 bytes
    // in UTF-8.
    if (focused)
        field.cursor = static_cast<int>(gameswf::utf8_to_utf16(field.text()).size());
    formatTextField(field);
}

void TextFieldHooks::key_pressed(gameswf::edit_text_character& field, int code, int)
{
    if (field.read_only || !field.focused)
        return;
    std::u16string units = gameswf::utf8_to_utf16(field.text());
    // A text too long to edit is kept as it is.
    if (units.size() > static_cast<size_t>(kMaxTextFieldUnits))
        return;
    const int end = static_cast<int>(units.size());
    int& cursor = field.cursor;
    // The text may have been replaced since the last key, so the stored cursor is brought back
    // into range before it is used as an index.
    cursor = std::clamp(cursor, 0, end);
    bool changed = false;
    switch (code) {
    case 8:
        if (cursor > 0) {
            // The cursor moves first, then the unit it now points at goes: "abc" with the cursor
            // at 2 becomes "ac" with the cursor at 1.
            units.erase(static_cast<size_t>(--cursor), 1);
            changed = true;
        }
        break;
    case 46:
        if (cursor < end) {
            units.erase(static_cast<size_t>(cursor), 1);
            changed = true;
        }
        break;
    case 37:
        cursor = std::max(cursor - 1, 0);
        break;
    case 39:
        cursor = std::min(cursor + 1, end);
        break;
    case 33:
    case 36:
    case 38:
        cursor = 0;
        break;
    case 34:
    case 35:
    case 40:
        cursor = end;
        break;
    default: {
        const bool shift = field.get_root()->input().is_key_down(kTextFieldShiftKey);
        const char16_t c = typedTextCharacter(code, shift, m_capsLock());
        // Keys that type nothing, and a newline in a single-line field, leave everything as it
        // was. Typing stops at kMaxTextFieldUnits - 1 units.
        if (c == 0 || (c == u'\n' && !field.multiline) || end >= kMaxTextFieldUnits - 1)
            return;
        units.insert(static_cast<size_t>(cursor), 1, c);
        ++cursor;
        changed = true;
        break;
    }
    }
    // A moved cursor leaves the text equal, and setText would return early, so the layout is
    // called directly.
    if (!changed) {
        formatTextField(field);
        return;
    }
    // The bound variable is written before onChanged runs, so the script's handler already finds
    // the new value there.
    setTextFromUnicode(field, units);
    callFieldHandler(field, "onChanged");
}

void installTextFieldHooks()
{
    // The kit receives a bare pointer, so the object is static and lasts beyond this call.
    static TextFieldHooks hooks;
    gameswf::set_text_field_hooks(&hooks);
}

} // namespace kz
