#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// The object table of the track file being read or written, as the camera records see it: the
// references from one stored object to another, and which objects the file holds. The track
// loader provides it for a load or a save.
class CameraRecordObjects {
public:
    virtual ~CameraRecordObjects() = default;

    // Writes the reference code of the object (none: -1) with its extra fields.
    virtual void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const = 0;
    // Reads one reference; with skip it consumes the same bytes and answers null.
    virtual kz::BaseObject* readReference(kz::ByteReader& in, bool skip) const = 0;
    // Whether a save stores the object (it is in the save's object index map).
    virtual bool isSaved(kz::BaseObject* object) const = 0;
    // Whether the object was loaded from the file being read.
    virtual bool isLoaded(kz::BaseObject* object) const = 0;
    // The object the file's object chunk created at the index, or null outside the table.
    virtual kz::BaseObject* loadedObject(int32_t index) const = 0;
    // The part of the player's bike with the name hash, or null (the oldest records name one).
    virtual kz::BaseObject* playerBikePart(uint32_t nameHash) const = 0;
};
