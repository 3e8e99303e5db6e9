#pragma once

#include <string>

namespace kz::online {

// The text as XML character data: tab, line feed and carriage return as "&#xHH;", the other
// control bytes as "&#xFFFD;" (XML cannot carry them), the five markup characters as their
// entities, a well-formed hexadecimal character reference ("&#x41;") kept as it is; other bytes,
// those above 127 among them, unchanged. Null gives "".
std::string escapeXml(const char* text);

} // namespace kz::online
