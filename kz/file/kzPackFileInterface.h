#pragma once

#include "kz/base/kzString.h"

namespace kz {
class DBNode;
}

namespace kz::file {

class File;

// What the file manager asks of a mounted pack. The pack reader implements it; the file manager
// creates one per mount through the registered factory, opens it, and deletes it at unmount.
class PackFileInterface {
public:
    virtual ~PackFileInterface() = default;

    // Reads the pack's index from the pack file at path; false leaves the pack unusable.
    virtual bool open(const kz::String& path) = 0;
    // Releases the index and every handle on the pack file.
    virtual void close() = 0;
    // Whether an entry of that path is held (nothing is opened).
    virtual bool contains(const kz::String& path) = 0;
    // A new file over the entry, owned by the caller; null when the pack does not hold it.
    virtual File* openEntry(const kz::String& path) = 0;
    // Lists the entries matching the pattern path into node.
    virtual void listDirectory(const kz::String& pattern, kz::DBNode* node, bool recursive) = 0;
};

// Makes a new, unopened pack. The pack module registers its factory at start-up; without one no
// pack can be mounted.
using PackFileFactory = PackFileInterface* (*)();

// Returns the factory that was registered before (null when none was).
PackFileFactory registerPackFileFactory(PackFileFactory factory);
PackFileFactory getPackFileFactory();

} // namespace kz::file
