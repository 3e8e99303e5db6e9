#pragma once

#include <cstdint>

namespace kz {

class BaseObject;

// While one lives on a thread, a bounds invalidation there (BaseObject::invalidateBounds) clears
// OBJECT_FLAG_BOUNDS_VALID of the objects other than graphics ones, and leaves the flags word of the
// graphics objects (which the Culler reads in the same frame) as it stands: those are held instead.
// A held object measures its bounding radius afresh, without caching it, until releaseAll clears
// its flag where no row draws, so that what a bounding radius measures is the same either way.
// Holds nest; an object deleted while held leaves the held set.
class BoundsInvalidationHold {
public:
    BoundsInvalidationHold();
    ~BoundsInvalidationHold();
    BoundsInvalidationHold(const BoundsInvalidationHold&) = delete;
    BoundsInvalidationHold& operator=(const BoundsInvalidationHold&) = delete;

    // Clears the flag of every held object and ends its hold; the number released. Call where no
    // row reads the objects' flags (between frames).
    static int32_t releaseAll();
    // Whether the object is held (a destructor's and a bounding radius's question).
    static bool isHeld(const BaseObject* object);

private:
    friend class BaseObject;
    static BoundsInvalidationHold* current();
    static void hold(const BaseObject* object);
    static void forget(const BaseObject* object);

    BoundsInvalidationHold* m_outer;
};

} // namespace kz
