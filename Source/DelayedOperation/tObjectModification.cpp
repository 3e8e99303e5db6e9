#include "Source/DelayedOperation/tObjectModification.h"

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

ObjectModification::ObjectModification(kz::BaseObject* target)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& position,
                                       const kz::Quaternion<float>& rotation)
    : m_flags(Position | Rotation), m_position(position), m_rotation(rotation)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& position,
                                       const kz::Quaternion<float>& rotation, const kz::Vector3<float>& scale)
    : m_flags(TransformBits), m_position(position), m_rotation(rotation), m_scale(scale)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& linearImpulse,
                                       const kz::Vector3<float>& angularImpulse)
    : m_flags(LinearImpulse | AngularImpulse), m_linearImpulse(linearImpulse),
      m_angularImpulse(angularImpulse)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const ObjectColorSet& colours, float factor)
    : m_flags(ColourSet), m_colourSet(colours), m_factor(factor)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const kz::Color& colour, bool effect, float factor)
    : m_flags(effect ? EffectColour : MeshColour), m_colour(colour), m_factor(factor)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(kz::BaseObject* target, const kz::Color& colour, float factor)
    : m_flags(MeshColour), m_colour(colour), m_factor(factor)
{
    takeTarget(target);
}

ObjectModification::ObjectModification(const ObjectModification& other)
{
    *this = other;
}

ObjectModification& ObjectModification::operator=(const ObjectModification& other)
{
    if (this == &other)
        return *this;
    if (other.m_target != nullptr)
        other.m_target->addRef();
    if (m_target != nullptr)
        m_target->release();
    m_flags = other.m_flags;
    m_target = other.m_target;
    m_position = other.m_position;
    m_rotation = other.m_rotation;
    m_scale = other.m_scale;
    m_linearImpulse = other.m_linearImpulse;
    m_angularImpulse = other.m_angularImpulse;
    m_colourSet = other.m_colourSet;
    m_colour = other.m_colour;
    m_factor = other.m_factor;
    m_objectFlags = other.m_objectFlags;
    m_deleteAfterApply = other.m_deleteAfterApply;
    m_integerValue = other.m_integerValue;
    m_damage = other.m_damage;
    return *this;
}

ObjectModification::~ObjectModification()
{
    if (m_target != nullptr)
        m_target->release();
}

void ObjectModification::takeTarget(kz::BaseObject* target)
{
    m_target = target;
    if (target == nullptr)
        return;
    target->addRef();
    if (const TrackObjectData* data = TrackObjectData::of(target))
        m_objectFlags = data->flags;
}

void ObjectModification::setPosition(const kz::Vector3<float>& position)
{
    m_position = position;
    m_flags |= Position;
}

void ObjectModification::setRotation(const kz::Quaternion<float>& rotation)
{
    m_rotation = rotation;
    m_flags |= Rotation;
}

void ObjectModification::setScale(const kz::Vector3<float>& scale)
{
    m_scale = scale;
    m_flags |= Scale;
}

void ObjectModification::setLinearVelocity(const kz::Vector3<float>& impulse)
{
    m_linearImpulse = impulse;
    m_flags |= LinearImpulse;
}

void ObjectModification::setAngularVelocity(const kz::Vector3<float>& impulse)
{
    m_angularImpulse = impulse;
    m_flags |= AngularImpulse;
}

void ObjectModification::setObjectFlags(uint16_t flags)
{
    m_objectFlags = flags;
    m_flags |= ObjectFlags;
}

void ObjectModification::setIntegerValue(int32_t value)
{
    m_integerValue = value;
    m_flags |= IntegerValue;
}

void ObjectModification::setColourSetFactor(float factor)
{
    m_factor = factor;
    m_flags |= ColourSet;
}

void ObjectModification::setHitpointChange(float damage)
{
    m_damage = damage;
    m_flags |= Damage;
}
