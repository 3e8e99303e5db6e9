/*
 * Keeps the process-wide list that maps font name patterns to font files, appended to, searched
 * front to back and emptied under one lock.
 */
#include "kz/gameswf/kzFontMapping.h"

#include "kz/base/kzList.h"

#include <mutex>

namespace kz {

namespace {

// Filled by the movies on the Menu thread and read by the glyph provider on the displaying threads.
struct FontRegistry {
    std::mutex lock;
    List<FontMapping> mappings;
};

// Built at the first call, which the language makes safe between threads, so a mapping can be
// registered during static initialisation too.
FontRegistry& fontRegistry()
{
    static FontRegistry registry;
    return registry;
}

} // namespace

void registerFontMapping(const char* fontName, const char* fileName)
{
    FontRegistry& registry = fontRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.mappings.pushBack(FontMapping{String(fontName != nullptr ? fontName : ""), String(fileName != nullptr ? fileName : "")});
}

bool findFontMapping(const char* fontName, String& fileName)
{
    const String name(fontName != nullptr ? fontName : "");
    FontRegistry& registry = fontRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const FontMapping& mapping : registry.mappings) {
        // The requested name is the text and the registered one the pattern; swapped, the
        // wildcards of the mappings would be taken as plain text.
        if (name.matches(mapping.fontName.getData())) {
            fileName = mapping.fileName;
            return true;
        }
    }
    return false;
}

void clearFontMappings()
{
    FontRegistry& registry = fontRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.mappings.clear();
}

} // namespace kz
