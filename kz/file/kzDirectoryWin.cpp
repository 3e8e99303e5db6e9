/*
 * Makes, empties and lists directories through the platform's directory readers. Removal and
 * listing share one pattern: readEntries copies a directory's entries into a vector, and the work
 * is then done from that copy. Removal goes depth first through open handles and deletes as it
 * returns, while listing builds a longer pattern path for a subdirectory and opens that by name.
 * Listing results go into the DB node the caller hands in, and nothing is kept between calls.
 */
#include "kz/file/kzDirectoryWin.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzListingNode.h"
#include "platform/os/osAscii.h"
#include "platform/os/osFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kz::file {

namespace {

const char* const kRemoveFunction = "kz::file::removeDirectoryRecursively";

using platform::os::lowerAscii;

std::string lowerAscii(const std::string& text)
{
    std::string out(text);
    // The lambda picks the char overload; the bare name could not be passed, since it is
    // overloaded here.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
    return out;
}

// The system's file search ignores case, and its "*.*" also takes names without a dot.
bool matchesSearchPattern(const std::string& name, const std::string& pattern)
{
    if (pattern == "*.*")
        return true;
    return kz::wildcardMatch(lowerAscii(name).c_str(), lowerAscii(pattern).c_str());
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Names in the order a case-ignoring file system keeps them; ties in byte order.
bool nameOrder(const platform::os::DirectoryEntry& a, const platform::os::DirectoryEntry& b)
{
    const std::string left = lowerAscii(a.name);
    const std::string right = lowerAscii(b.name);
    // "README" and "readme" are equal once lowered, so their bytes decide and "README" comes
    // first. Without the tie rule their order could change between runs of the sort.
    return left != right ? left < right : a.name < b.name;
}

// Reads to the end before anything is returned, so that a caller can delete entries without
// changing the directory under a running read.
std::vector<platform::os::DirectoryEntry> readEntries(platform::os::DirectoryReader& reader)
{
    std::vector<platform::os::DirectoryEntry> entries;
    platform::os::DirectoryEntry entry;
    while (reader.next(entry))
        entries.push_back(entry);
    return entries;
}

void logRemovalFailure(int line, const char* format)
{
    // The error number is fetched here, so this has to be called straight after the failing
    // operation, before another system call can replace it.
    kz::logMessage(1, 1, 4, __FILE__, kRemoveFunction, line, format, platform::os::getLastError());
}

// Empties the open directory, skipping names that begin with "."; subdirectories are entered
// through the open handle, so a link swapped in for one is not followed.
void removeContents(platform::os::DirectoryReader& directory)
{
    for (const platform::os::DirectoryEntry& entry : readEntries(directory)) {
        // The test also takes out "." and "..", which would otherwise send the recursion into the
        // directory itself or its parent.
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        const char* name = entry.name.c_str();
        if (entry.isDirectory) {
            platform::os::DirectoryReader child;
            // A child that cannot be opened is still offered for removal below, and the failure is
            // logged there if it stays.
            if (child.openChild(directory, name))
                removeContents(child);
            // Closed before the removal, since a system may refuse to remove a directory that is
            // still held open.
            child.close();
            if (!directory.removeDirectory(name))
                logRemovalFailure(__LINE__, "Fail to remove empty directory with error %d\n");
        } else if (!directory.deleteFile(name)) {
            logRemovalFailure(__LINE__, "Fail to delete file with error %d\n");
        }
    }
}

// The chain of "directory" nodes for the "/"-separated directories of path before its last "/".
kz::DBNode* findOrAddDirectoryChain(kz::DBNode* node, const std::string& path)
{
    const size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos)
        return node;
    const kz::HashKey nameKey("name");
    size_t start = 0;
    while (start < lastSlash) {
        // Always finds a slash, because start is still below lastSlash.
        size_t end = path.find('/', start);
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        kz::DBNode* child = node->searchChildWithValue(nameKey, kz::DBValue(component.c_str()));
        node = child ? child : addNamedChild(node, "directory", component.c_str());
    }
    return node;
}

void listInto(const std::string& patternPath, kz::DBNode* node, bool recursive)
{
    size_t cut = patternPath.size();
    while (cut > 0 && !isSeparator(patternPath[cut - 1]))
        --cut;
    // Without a separator no file matches: the whole text is the search but the name pattern is
    // empty.
    const std::string pattern = cut > 0 ? patternPath.substr(cut) : std::string();
    const std::string directoryPart = patternPath.substr(0, patternPath.size() - pattern.size());
    const std::string searched = cut > 0 ? patternPath.substr(0, cut) : std::string(".");
    const std::string searchPattern = cut > 0 ? pattern : patternPath;

    // The inner block closes the reader before the recursion below, so a deep tree does not hold
    // one open handle per level.
    std::vector<platform::os::DirectoryEntry> entries;
    {
        platform::os::DirectoryReader reader;
        if (!reader.open(searched.c_str(), true))
            return;
        entries = readEntries(reader);
        for (platform::os::DirectoryEntry& entry : entries) {
            // A link to a directory is listed as a directory, but isSymbolicLink stays set and
            // keeps the recursion out of it, which also prevents endless loops through links.
            if (entry.isSymbolicLink && reader.pointsToDirectory(entry.name.c_str()))
                entry.isDirectory = true;
        }
    }
    std::sort(entries.begin(), entries.end(), nameOrder);

    for (const platform::os::DirectoryEntry& entry : entries) {
        const std::string& name = entry.name;
        // Subdirectories have to match the pattern too: with "*.xml" a subdirectory "sub" is
        // neither listed nor entered, even in a recursive listing.
        if (name.empty() || name == "." || name == ".." || !matchesSearchPattern(name, searchPattern))
            continue;
        if (entry.isDirectory) {
            kz::DBNode* child = addNamedChild(node, "directory", name.c_str());
            if (recursive && !entry.isSymbolicLink)
                listInto(directoryPart + name + "/" + pattern, child, true);
        } else if (kz::wildcardMatch(name.c_str(), pattern.c_str())) {
            addNamedChild(node, "file", name.c_str());
        }
    }
}

} // namespace

bool createDirectory(const kz::String& path)
{
    return platform::os::createDirectory(path.getData());
}

bool removeDirectoryRecursively(const kz::String& path)
{
    std::string target(path.getData());
    // A trailing separator would make the system follow a link named by the path.
    while (target.size() > 1 && isSeparator(target.back()))
        target.pop_back();
    {
        // The block ends the reader's life before the directory itself is removed.
        platform::os::DirectoryReader directory;
        if (directory.open(target.c_str(), false))
            removeContents(directory);
    }
    // This one call decides the answer. Whatever could not be deleted inside shows up here,
    // because a directory that still has entries cannot be removed.
    if (platform::os::removeDirectory(target.c_str()))
        return true;
    logRemovalFailure(__LINE__, "Fail to remove empty directory with error %d\n");
    return false;
}

void listDirectory(const kz::String& patternPath, kz::DBNode* node, bool recursive)
{
    if (!node)
        return;
    const std::string path(patternPath.getData());
    // The chain is made before the directory is opened, so its nodes remain even if the directory
    // turns out not to be readable.
    if (node->getKey() == kz::HashKey("drive"))
        node = findOrAddDirectoryChain(node, path);
    listInto(path, node, recursive);
}

} // namespace kz::file
