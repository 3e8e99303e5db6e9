#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>

namespace kz {
class XMLDocument;
class XMLNode;
} // namespace kz

// The reading rules shared by the content files: an absent attribute is the empty text, so 0 as
// a number.
namespace content {

const char* textOf(const kz::XMLNode& element, const char* key);
int32_t intOf(const kz::XMLNode& element, const char* key);
bool hasAttribute(const kz::XMLNode& element, const char* key);
// ASCII case-insensitive equality.
bool equalsIgnoreCase(const char* a, const char* b);
// The parsed file, or null when it is missing or not XML or has no root element (one error line).
std::unique_ptr<kz::XMLDocument> openDocument(const kz::String& path);

} // namespace content
