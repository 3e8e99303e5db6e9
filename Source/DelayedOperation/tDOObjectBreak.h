#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz {
class BaseObject;
}

// The break of a breakable object, carried to the main thread between frames (row 0, no delay):
// the object is replaced by its debris, which takes over the motion the broken body had when its
// hit points ran out. Queued by the track's damage and by the trigger system's break event.
class DOObjectBreak : public DelayedOperation {
public:
    // The object is held by a counted reference until the operation is deleted; the owner (the
    // physics body the object broke through) by plain pointer: it must outlive the pass that
    // runs the operation.
    DOObjectBreak(kz::BaseObject* object, kz::BaseObject* owner, const kz::Vector3<float>& position,
                  const kz::Quaternion<float>& rotation, const kz::Vector3<float>& linearVelocity,
                  const kz::Vector3<float>& angularVelocity);
    // No owner, no motion: vectors zero, rotation the identity.
    explicit DOObjectBreak(kz::BaseObject* object);
    ~DOObjectBreak() override;

    void run() override;
    // Calls the break off (a track reset restored the object before it ran): the object is let
    // go and the run does nothing.
    void callOff();

    // Library types whose debris the debris removal list takes away after a second.
    static bool isShortLivedDebrisSource(uint32_t typeId);

    kz::BaseObject* getObject() const { return m_object.get(); }
    kz::BaseObject* getOwner() const { return m_owner; }
    const kz::Vector3<float>& getPosition() const { return m_position; }
    const kz::Quaternion<float>& getRotation() const { return m_rotation; }
    const kz::Vector3<float>& getLinearVelocity() const { return m_linearVelocity; }
    const kz::Vector3<float>& getAngularVelocity() const { return m_angularVelocity; }

private:
    kz::Ref<kz::BaseObject> m_object;
    kz::BaseObject* m_owner; // view
    kz::Vector3<float> m_linearVelocity;
    kz::Vector3<float> m_angularVelocity;
    kz::Vector3<float> m_position;
    kz::Quaternion<float> m_rotation;
};
