// Language files on arbitrary bytes: the first input byte picks the encoding the file is loaded
// with (bits 0-1: byte-order mark detection, single byte, UTF-8, UTF-16), the rest is the file,
// read through the file manager (its memory drive) by the localisation table. Loading the same
// file again must keep the number of entries (a later definition replaces an earlier one); the
// entries the file names are looked up, expanded with a variable set and formatted with
// arguments, and an unload leaves no entry.

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzDefaultVariableStore.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "memory_file.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kz::String;
using kz::localization::LocalizatorImpl;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

constexpr int32_t kEnglish = 126;

struct World {
    kz::file::FileManager* files;
    World() : files(kz::file::createFileManager()) { kz::setLogSink(quiet); }
};

// The ids the file names (name="..."), at most 16; UTF-16 files give none, which is fine.
std::vector<std::string> namedIds(std::string_view text)
{
    std::vector<std::string> ids;
    constexpr std::string_view kName = "name=\"";
    for (size_t at = text.find(kName); at != std::string_view::npos && ids.size() < 16; at = text.find(kName, at)) {
        at += kName.size();
        const size_t end = text.find('"', at);
        if (end == std::string_view::npos)
            break;
        ids.emplace_back(text.substr(at, end - at));
    }
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    (void)world;
    if (size < 1)
        return 0;
    const int32_t encoding = static_cast<int32_t>(data[0] & 3) - 1;
    const fuzzfile::MemoryFile file(data + 1, size - 1);
    const String& path = file.path();

    LocalizatorImpl table(kEnglish);
    table.getString("BEFORE_ANY_FILE");
    const bool loaded = table.loadLanguageFile(path, encoding);
    const int count = table.getStringCount();
    if (!loaded && count != 0)
        std::abort();
    if (table.loadLanguageFile(path, encoding) != loaded || table.getStringCount() != count)
        std::abort();

    kz::localization::DefaultVariableStore::getInstance()->setVariable(String("who"), String("rider"));
    const std::vector<std::string> ids =
        namedIds(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    for (const std::string& id : ids) {
        const String key(id.c_str());
        const bool known = table.hasString(key);
        const String& text = table.getString(key);
        if (known && !table.hasString(key))
            std::abort();
        table.getExpandedString(key);
        table.formatString(key, String("one"), String("two"));
        table.expandVariables(text);
    }
    table.unload();
    if (table.getStringCount() != 0)
        std::abort();
    return 0;
}
