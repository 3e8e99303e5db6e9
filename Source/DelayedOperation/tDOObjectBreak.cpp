#include "Source/DelayedOperation/tDOObjectBreak.h"

#include "kz/graphics/engine/kzBaseObject.h"

DOObjectBreak::DOObjectBreak(kz::BaseObject* object, kz::BaseObject* owner, const kz::Vector3<float>& position,
                             const kz::Quaternion<float>& rotation, const kz::Vector3<float>& linearVelocity,
                             const kz::Vector3<float>& angularVelocity)
    : m_object(object), m_owner(owner), m_linearVelocity(linearVelocity), m_angularVelocity(angularVelocity),
      m_position(position), m_rotation(rotation)
{
    if (m_object != nullptr)
        m_object->addRef();
}

DOObjectBreak::DOObjectBreak(kz::BaseObject* object)
    : DOObjectBreak(object, nullptr, kz::Vector3<float>(0.0f, 0.0f, 0.0f), kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f),
                    kz::Vector3<float>(0.0f, 0.0f, 0.0f), kz::Vector3<float>(0.0f, 0.0f, 0.0f))
{
}

DOObjectBreak::~DOObjectBreak()
{
    if (m_object != nullptr)
        m_object->release();
}

// [call site] The replacement by debris, filled with the other deferred object operations: the
// variation entry of the object's definition, its "broken_object" and "broken_effect", the
// effect at the stored position, the deactivation of the object's scene group, the debris made,
// coloured, placed at the stored pose, activated and given the stored velocities
// (Track::setBodyVelocitiesRecursive), and the debris of the short-lived kinds handed to the
// debris removal list. Until then a broken object stays as it is, at 0 hit points.
void DOObjectBreak::run() {}
