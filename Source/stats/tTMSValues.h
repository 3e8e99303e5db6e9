#pragma once

#include <cstdint>

namespace kz {
class String;
class XMLNode;
} // namespace kz

// How the title files' values read: an attribute that is missing reads as the empty text, and the
// empty text as 0.
namespace tms_values {

// The attribute's text, or the empty text when the node has no such attribute.
const char* attributeText(const kz::XMLNode& node, const char* name);
// A truth value: false when the lower-cased text begins with "false" or its first character is
// "0", true otherwise (the empty text included).
bool truthValue(const char* text);
// A signed decimal or "0x" hexadecimal 64-bit integer; 0 on any other character (and for the
// empty text).
int64_t parseInt64(const char* text);

} // namespace tms_values
