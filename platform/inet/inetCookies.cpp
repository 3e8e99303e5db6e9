/*
 * Keeps cookies in a text file that is read and parsed anew on each call, with nothing cached
 * between calls. A look-up takes the first matching entry; a store parses the whole file, changes
 * or appends an entry and replaces the file in one step. One process-wide lock covers file access,
 * and a store holds it from reading to replacing, so two stores in this process cannot lose each
 * other's changes. Values that would break the tab-separated line format are turned away before
 * the file is touched.
 */
#include "platform/inet/inetCookies.h"

#include "platform/os/osDocuments.h"
#include "platform/os/osFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <strings.h>

namespace platform::inet {

namespace {

// A cookie file larger than this is not one of ours: it is not read, and not overwritten.
constexpr std::size_t kMaxFileSize = 1u << 20;

// A function-local static is constructed on first use, so the lock also works for calls made while
// other statics are still being initialised.
std::mutex& fileLock()
{
    static std::mutex lock;
    return lock;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Tabs separate fields and line breaks separate cookies, so text with either would be read back as
// something else.
bool fitsInLine(std::string_view text) { return text.find_first_of("\t\r\n") == std::string_view::npos; }

// A write killed before its rename left "cookies.txt.tmp" beside the file, which holds the
// cookies from before it whole: the first access of a cookie file in this process removes it.
// Under fileLock, so no write of this process is under way.
void removeUnfinishedCookieWrite(const std::string& path)
{
    static std::string checkedPath;
    if (path == checkedPath)
        return;
    // Remembered before the removal, whose outcome is not looked at, so it is tried once and not
    // on every access. A changed path is checked afresh.
    checkedPath = path;
    platform::os::removeStaleTemporary(path.c_str());
}

// The file's text; false when it exists and cannot be read whole.
bool readFile(const std::string& path, std::string& text)
{
    text.clear();
    // A missing file counts as an empty one, which lets the first setCookie create it. Other
    // failures return false, so that setCookie does not replace cookies it could not read.
    if (platform::os::getFileAccess(path.c_str()) == platform::os::FileAccess::Missing)
        return true;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && text.size() <= kMaxFileSize;
}

// Splits "value; attr; expires = text" into the value and the expiry text.
void splitData(std::string_view data, std::string& value, std::string& expiry)
{
    const std::size_t end = data.find(';');
    value = std::string(trim(data.substr(0, end)));
    expiry.clear();
    // at is the position of a semicolon in data, while next is counted from the character after
    // it. For "v;a;expires=x", at starts at 1 and next is 1, so at becomes 1 + 1 + 1 = 3, the
    // second semicolon. With no semicolon left, at becomes npos and the loop ends.
    std::size_t at = end;
    while (at != std::string_view::npos) {
        std::string_view rest = data.substr(at + 1);
        const std::size_t next = rest.find(';');
        const std::string_view attribute = rest.substr(0, next);
        const std::size_t equals = attribute.find('=');
        const std::string_view key = trim(attribute.substr(0, equals));
        // The key is matched whole and without regard to case; an attribute without "=" is
        // ignored. If expires is given twice, the later one wins.
        if (equals != std::string_view::npos && key.size() == 7 && strncasecmp(key.data(), "expires", 7) == 0)
            expiry = std::string(trim(attribute.substr(equals + 1)));
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
}

} // namespace

std::string cookieFilePath()
{
    const std::string folder = platform::os::getDocumentsFolder();
    if (folder.empty())
        return folder;
    // A root folder already ends in the slash, so joining as usual would give "//cookies.txt".
    return folder == "/" ? "/cookies.txt" : folder + "/cookies.txt";
}

std::vector<CookieEntry> parseCookieFile(std::string_view text)
{
    std::vector<CookieEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts files whose lines end in CR LF; a carriage return elsewhere in the line still
        // gets it rejected below.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view fields[4];
        std::size_t count = 0;
        // A line ending in its third tab still passes through here a fourth time and yields an
        // empty expiry, so cookies without one are read back. Text after a fourth tab remains in
        // line and makes the check below reject it.
        while (count < 4) {
            const std::size_t tab = line.find('\t');
            fields[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos) {
                line = {};
                break;
            }
            line.remove_prefix(tab + 1);
        }
        // Exactly four fields, a URL, and no NUL (the lookups take C strings) or carriage return
        // (a writer's line never holds one).
        if (count != 4 || !line.empty() || fields[0].empty())
            continue;
        bool unreadable = false;
        for (const std::string_view& field : fields)
            unreadable = unreadable || field.find('\0') != std::string_view::npos ||
                         field.find('\r') != std::string_view::npos;
        if (unreadable)
            continue;
        entries.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
    }
    return entries;
}

std::string formatCookieFile(const std::vector<CookieEntry>& entries)
{
    std::string text;
    for (const CookieEntry& entry : entries)
        text += entry.url + '\t' + entry.name + '\t' + entry.value + '\t' + entry.expiry + '\n';
    return text;
}

bool getCookie(const char* url, const char* name, std::string& text)
{
    text.clear();
    if (url == nullptr || name == nullptr)
        return false;
    const std::string path = cookieFilePath();
    if (path.empty())
        return false;
    std::string content;
    {
        std::lock_guard<std::mutex> lock(fileLock());
        removeUnfinishedCookieWrite(path);
        if (!readFile(path, content))
            return false;
    }
    // Parsing works on the local copy of the text, so the lock is already released.
    for (const CookieEntry& entry : parseCookieFile(content)) {
        if (entry.url != url || entry.name != name)
            continue;
        // setCookie refuses empty names, so an entry without one can only come from a file written
        // by other means.
        text = entry.name.empty() ? entry.value : entry.name + "=" + entry.value;
        return true;
    }
    return false;
}

bool setCookie(const char* url, const char* name, const char* data)
{
    if (url == nullptr || name == nullptr || data == nullptr || *url == 0 || *name == 0)
        return false;
    CookieEntry added{url, name, {}, {}};
    splitData(data, added.value, added.expiry);
    // Checked after splitting, so a tab or line break in an attribute that is dropped anyway does
    // no harm.
    if (!fitsInLine(added.url) || !fitsInLine(added.name) || !fitsInLine(added.value) || !fitsInLine(added.expiry))
        return false;
    const std::string path = cookieFilePath();
    if (path.empty())
        return false;
    std::lock_guard<std::mutex> lock(fileLock());
    removeUnfinishedCookieWrite(path);
    std::string content;
    if (!readFile(path, content))
        return false;
    std::vector<CookieEntry> entries = parseCookieFile(content);
    bool replaced = false;
    // Does not stop at the first match: if the file holds duplicates, all of them get the new
    // value and position in the file is kept.
    for (CookieEntry& entry : entries)
        if (entry.url == added.url && entry.name == added.name) {
            entry = added;
            replaced = true;
        }
    if (!replaced)
        entries.push_back(added);
    platform::os::createDirectory(platform::os::getDocumentsFolder().c_str());
    const std::string text = formatCookieFile(entries);
    // Reports whether the file was replaced; the outcome of createDirectory is not looked at,
    // since a missing folder shows up here as a failure.
    return platform::os::replaceFile(path.c_str(), text.data(), text.size());
}

} // namespace platform::inet
