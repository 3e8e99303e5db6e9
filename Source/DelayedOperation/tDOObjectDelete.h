#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRef.h"

#include <vector>

namespace kz {
class BaseObject;
}

// Objects leaving the track, carried to the main thread between frames (row 0, no delay): each
// is removed (Track::removeObject, its scene group deleted when it was the last member), or, with
// detach-only, only taken out of its scene group (deleted when it was the last member).
class DOObjectDelete : public DelayedOperation {
public:
    // Counted references are held on the objects until the operation is deleted.
    DOObjectDelete(const kz::DynamicArray<kz::BaseObject*>& objects, bool detachOnly);
    ~DOObjectDelete() override;

    void run() override;

    int32_t getObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
    bool isDetachOnly() const { return m_detachOnly; }

private:
    std::vector<kz::Ref<kz::BaseObject>> m_objects;
    bool m_detachOnly;
};
