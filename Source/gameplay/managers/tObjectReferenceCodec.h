#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// How a record inside a track-file chunk writes and reads its object references: the track
// file's 16-bit reference (an index into the file's object table, or a negative code for no object
// and for the track's special objects, some followed by a name hash or a table index). The track
// file's loader and writer provide it; the records only pass their objects through it.
class IObjectReferenceCodec {
public:
    // The reference code of no object.
    static constexpr int16_t kNoObject = -1;
    // The reference code of the track's physics activation object
    // (PhysicsActivationObject::getObject).
    static constexpr int16_t kActivationObject = -5;

    virtual ~IObjectReferenceCodec() = default;
    // Writes the reference of the object (none: kNoObject).
    virtual void writeReference(kz::ByteWriter& out, kz::BaseObject* object) = 0;
    // Reads one reference; with skip set it is read but not resolved. A reference that resolves
    // to nothing gives null.
    virtual kz::BaseObject* readReference(kz::ByteReader& in, bool skip) = 0;
};
