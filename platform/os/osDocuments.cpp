/*
 * Takes the first environment variable that is set and not empty, then tidies the path's
 * separators; it does not check that the folder exists.
 */
#include "platform/os/osDocuments.h"

#include <algorithm>
#include <cstdlib>

namespace platform::os {

std::string getDocumentsFolder()
{
    std::string folder;
    const char* documents = std::getenv("ZORVAN_DOCUMENTS");
    if (documents == nullptr || *documents == 0)
        documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents != nullptr && *documents != 0) {
        folder = documents;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == 0)
            return folder;
        folder = home;
        folder += "/Documents";
    }
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // The size test keeps a lone "/" whole, while "/home/a//" becomes "/home/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace platform::os
