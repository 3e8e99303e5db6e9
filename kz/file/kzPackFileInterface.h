#pragma once

#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"

namespace kz {
class DBNode;
}

namespace kz::file {

class File;

// What the file manager asks of a mounted pack. The pack reader implements it; the file manager
// creates one per mount through the registered factory and opens it.
//
// A pack is counted, and its maker holds the first reference: the file manager releases its own at
// unmount, and every entry opened from the pack holds one until it closes, so an open entry still
// reads after an unmount and the pack is closed and deleted with its last reference. A pack made
// on the stack (tools, tests) must outlive the entries opened from it.
class PackFileInterface : public kz::ReferenceCounted {
public:
    PackFileInterface() { addRef(); }
    ~PackFileInterface() override = default;

    // Reads the pack's index from the pack file at path; false leaves the pack unusable.
    virtual bool open(const kz::String& path) = 0;
    // Releases the index and every handle on the pack file.
    virtual void close() = 0;
    // Whether an entry of that path is held (nothing is opened).
    virtual bool contains(const kz::String& path) = 0;
    // A new file over the entry, owned by the caller; null when the pack does not hold it. The
    // file keeps the pack alive.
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
