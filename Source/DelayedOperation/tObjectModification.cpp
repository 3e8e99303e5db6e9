/*
 * Fills the record of changes wanted on one track object. Setters and the constructors that take
 * values store them and raise their bits in m_flags, so a field whose bit is clear is no request.
 * Bits add up: a position followed by damage gives 0x1 | 0x400 = 0x401. The constructors that are
 * given a target pass it to takeTarget, which holds it and copies its game flags.
 */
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

// Mesh and effect colour share m_colour and m_factor, so one record cannot carry two different
// colours.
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

// A copy holds the target through a Ref of its own. These members are defined here, where the full
// BaseObject type is included.
ObjectModification::ObjectModification(const ObjectModification& other) = default;

ObjectModification& ObjectModification::operator=(const ObjectModification& other) = default;

ObjectModification::~ObjectModification() = default;

// m_objectFlags is filled without raising the ObjectFlags bit, so the copy alone asks for no
// change. It stays 0 for a null target or one without TrackObjectData.
void ObjectModification::takeTarget(kz::BaseObject* target)
{
    m_target = kz::Ref<kz::BaseObject>(target);
    if (target == nullptr)
        return;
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

// Replaces the whole word: to add 0x2 to a target whose flags are 0x5, pass getObjectFlags() |
// 0x2, which is 0x7.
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

// Raises the bit without touching m_colourSet, so the colours are those the constructor left.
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
