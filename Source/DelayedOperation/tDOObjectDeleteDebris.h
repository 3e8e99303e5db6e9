#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzRef.h"

namespace kz {
class BaseObject;
}

// The end of a piece of debris, carried to the main thread between frames (row 0, no delay): the
// object's scene group leaves the track with every member, whose game data is freed.
class DOObjectDeleteDebris : public DelayedOperation {
public:
    // The object is held until the operation is deleted.
    explicit DOObjectDeleteDebris(kz::BaseObject* object);
    ~DOObjectDeleteDebris() override;

    void run() override;

    kz::BaseObject* getObject() const { return m_object.get(); }

private:
    kz::Ref<kz::BaseObject> m_object;
};
