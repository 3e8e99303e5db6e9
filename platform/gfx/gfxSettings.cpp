/*
 * Keeps one process-wide copy of the settings behind a mutex. The first settings call reads the
 * environment unless setSettings came earlier; later calls return copies of the stored value, so
 * changes to the environment no longer count.
 */
#include "platform/gfx/gfx.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gfx {

Settings settingsFromEnvironment()
{
    Settings s;
    if (const char* kind = std::getenv("ZORVAN_GFX")) {
        if (std::strcmp(kind, "record") == 0)
            s.recordOnly = true;
        else if (std::strcmp(kind, "gl") != 0 && kind[0])
            log(LogLevel::Warning, "ZORVAN_GFX=%s is neither gl nor record; using gl", kind);
    }
    if (const char* fail = std::getenv("ZORVAN_GFX_FAIL")) {
        // Substrings are searched, so one value can name several, as in "hardware,warp".
        s.failHardware = std::strstr(fail, "hardware") != nullptr;
        s.failWarp = std::strstr(fail, "warp") != nullptr;
        s.failReference = std::strstr(fail, "reference") != nullptr;
    }
    if (const char* memory = std::getenv("ZORVAN_GFX_VIDEO_MEMORY_MIB")) {
        char* end = nullptr;
        const unsigned long long mib = std::strtoull(memory, &end, 10);
        // Some digits must be read and nothing may follow them: "512" is taken, "512MB" is ignored
        // with a warning.
        if (end != memory && *end == 0)
            s.videoMemoryMiB = mib;
        else
            log(LogLevel::Warning, "ZORVAN_GFX_VIDEO_MEMORY_MIB=%s is not a number; ignored", memory);
    }
    if (const char* check = std::getenv("ZORVAN_GFX_CHECK"))
        s.check = std::strcmp(check, "1") == 0;
    return s;
}

namespace {

struct SettingsStore {
    std::mutex lock;
    bool read = false;
    Settings settings;
};

SettingsStore& store()
{
    static SettingsStore s;
    return s;
}

} // namespace

Settings settings()
{
    SettingsStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.read) {
        s.settings = settingsFromEnvironment();
        s.read = true;
    }
    return s.settings;
}

void setSettings(const Settings& settings)
{
    SettingsStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.settings = settings;
    // Marks the store as filled, or the next settings call would overwrite these values from the
    // environment.
    s.read = true;
}

} // namespace gfx
