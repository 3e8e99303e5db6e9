#pragma once

#include "kz/base/kzString.h"

namespace kz {

// One entry of the menu font registry: a font name pattern (wildcards * and ?) and the font file
// that serves the names it matches.
struct FontMapping {
    String fontName;
    String fileName;
};

// Appends a mapping. The earliest registration whose pattern matches a name wins, so a later
// mapping for a name already served is never used. Safe from any thread.
void registerFontMapping(const char* fontName, const char* fileName);
// The file of the first mapping whose pattern matches the name; false when none matches.
bool findFontMapping(const char* fontName, String& fileName);
// Forgets every mapping (the host's shut-down and tests).
void clearFontMappings();

} // namespace kz
