#pragma once

#include <cstdint>

#include "Source/GameUtils/tObjectColors.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

namespace kz {
class BaseObject;
}

// What to change on one track object. Producers on any thread fill one and queue it; the track
// applies it between frames (Track::modifyObject). The record holds its target for as long as it
// lives.
class ObjectModification {
public:
    // Bits of the flags word: which requests are present.
    static constexpr uint32_t Position = 0x1;
    static constexpr uint32_t Rotation = 0x2;
    static constexpr uint32_t Scale = 0x4;
    static constexpr uint32_t LinearImpulse = 0x8;
    static constexpr uint32_t AngularImpulse = 0x10;
    static constexpr uint32_t ObjectFlags = 0x20;
    static constexpr uint32_t IntegerValue = 0x40;
    static constexpr uint32_t ColourSet = 0x80;
    static constexpr uint32_t EffectColour = 0x100;
    static constexpr uint32_t RefreshPhysics = 0x200;
    static constexpr uint32_t Damage = 0x400;
    static constexpr uint32_t MeshColour = 0x800;
    static constexpr uint32_t QuietTransform = 0x1000; // with 0x1-0x4: no manager hears of the move
    static constexpr uint32_t ActivateCamera = 0x2000;
    static constexpr uint32_t GameActivity = 0x4000;
    static constexpr uint32_t RefreshMeshes = 0x8000;
    static constexpr uint32_t RebuildGlue = 0x10000;
    static constexpr uint32_t TransformBits = Position | Rotation | Scale;

    // An empty request; the target's current game flags are copied so that a later 0x20 keeps
    // the bits it does not mean to change.
    explicit ObjectModification(kz::BaseObject* target);
    ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation);
    ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation,
                       const kz::Vector3<float>& scale);
    ObjectModification(kz::BaseObject* target, const kz::Vector3<float>& linearImpulse,
                       const kz::Vector3<float>& angularImpulse);
    ObjectModification(kz::BaseObject* target, const ObjectColorSet& colours, float factor);
    // 0x100 when effect is set, else 0x800.
    ObjectModification(kz::BaseObject* target, const kz::Color& colour, bool effect, float factor);
    ObjectModification(kz::BaseObject* target, const kz::Color& colour, float factor);
    ObjectModification(const ObjectModification& other);
    ObjectModification& operator=(const ObjectModification& other);
    ~ObjectModification();

    kz::BaseObject* getTarget() const { return m_target.get(); }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void addFlags(uint32_t bits) { m_flags |= bits; }

    const kz::Vector3<float>& getPosition() const { return m_position; }
    const kz::Quaternion<float>& getRotation() const { return m_rotation; }
    const kz::Vector3<float>& getScale() const { return m_scale; }
    // The impulses given to every rigid body under the target.
    const kz::Vector3<float>& getLinearVelocity() const { return m_linearImpulse; }
    const kz::Vector3<float>& getAngularVelocity() const { return m_angularImpulse; }
    const ObjectColorSet& getColourSet() const { return m_colourSet; }
    const kz::Color& getColour() const { return m_colour; }
    float getFactor() const { return m_factor; }
    uint16_t getObjectFlags() const { return m_objectFlags; }
    int32_t getIntegerValue() const { return m_integerValue; }
    // Hit points to take from the target.
    float getHitpointChange() const { return m_damage; }
    bool getDeleteAfterApply() const { return m_deleteAfterApply; }
    void setDeleteAfterApply(bool value) { m_deleteAfterApply = value; }

    // Each stores its field and sets its bit.
    void setPosition(const kz::Vector3<float>& position);
    void setRotation(const kz::Quaternion<float>& rotation);
    void setScale(const kz::Vector3<float>& scale);
    void setLinearVelocity(const kz::Vector3<float>& impulse);
    void setAngularVelocity(const kz::Vector3<float>& impulse);
    void setObjectFlags(uint16_t flags);
    void setIntegerValue(int32_t value);
    void setColourSetFactor(float factor);
    void setHitpointChange(float damage);

private:
    void takeTarget(kz::BaseObject* target);

    uint32_t m_flags = 0;
    kz::Ref<kz::BaseObject> m_target;
    kz::Vector3<float> m_position;
    kz::Quaternion<float> m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    kz::Vector3<float> m_scale;
    kz::Vector3<float> m_linearImpulse;
    kz::Vector3<float> m_angularImpulse;
    ObjectColorSet m_colourSet;
    kz::Color m_colour{0.0f, 0.0f, 0.0f, 0.0f};
    float m_factor = 0.0f;
    uint16_t m_objectFlags = 0;
    bool m_deleteAfterApply = true;
    int32_t m_integerValue = 0;
    float m_damage = 0.0f;
};
