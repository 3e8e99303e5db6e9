#pragma once

#include "kz/base/kzString.h"

namespace kz {
class DBNode;
}

namespace kz::file {

// False when the directory exists already or cannot be made.
bool createDirectory(const kz::String& path);

// Removes the directory with everything in it, except entries whose names begin with "." (so a
// directory holding one stays). Symbolic links are deleted as links, never followed, and a path
// that is itself a link is refused. Each failure is logged and the removal goes on; the answer is
// whether the directory itself was removed.
bool removeDirectoryRecursively(const kz::String& path);

// Lists the directory of patternPath ("dir/sub/*.xml") into node: a child "directory" for each
// subdirectory whose name the last component matches as the system's file search matches it
// (ASCII case ignored, "*.*" matching every name), and a child "file" for each file whose name also
// matches it as kz::StringBase::matches does; each child has a string value "name". Entries come
// in name order, ignoring ASCII case. With recursive set, the listing goes on into each
// subdirectory (symbolic links to directories are listed, not entered). When node's key is
// "drive", the listing goes under a chain of "directory" nodes named after the directories of
// patternPath, reusing children that have the name.
void listDirectory(const kz::String& patternPath, kz::DBNode* node, bool recursive);

} // namespace kz::file
