#pragma once

#include <string>
#include <string_view>

namespace gameswf {
class edit_text_character;
}

namespace kz {

// Layout of a menu text field into its runs (the kit's text records): the field's markup (HTML
// fields, with "{" and "}" read as "<" and ">": "p" with "align", "font" with "size" and "color",
// "b", "i", "br", and "img" with "src" and "align" placed as an image instance in the field),
// named character references, the password mask, wrapping at the last break of a multiline field,
// horizontal alignment, and the vertical place of a line's text beside its image. Fills the
// field's runs and inline images, its text width and height, its caret and its overflow count. Markup that cannot be read, or that nests deeper than
// kMaxTextMarkupDepth elements, is laid out as plain text.
void formatTextField(gameswf::edit_text_character& field);

// Replaces the named references of menu text ("&amp;", "&copy;", ...: 28 names) by their UTF-8
// characters; an unknown name is removed with its "&" and ";", and an "&" without a ";" among
// its next 11 characters stays as it is.
std::string replaceTextReferences(std::string_view text);

// Menu texts hold at most this many UTF-16 units; longer runs lay out no glyphs.
constexpr int kMaxTextFieldUnits = 4096;
constexpr int kMaxTextMarkupDepth = 64;

} // namespace kz
