/*
 * Changes an area volume's shape by switching its object definition, then marks the resulting
 * physics bodies so that they keep their contacts with static objects.
 */
#include "Source/gameplay/logic/tAreaShapeChange.h"

#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"

namespace TriggerSystem {

namespace {

constexpr uint32_t kShapeVariation = 1;
// A volume has a handful of bodies.
constexpr int32_t kMaxVolumeBodies = 64;

} // namespace

void keepStaticContacts(kz::BaseObject* volume)
{
    // A null volume is accepted and ignored.
    if (volume == nullptr)
        return;
    kz::BaseObject* bodies[kMaxVolumeBodies];
    const int32_t count = volume->collectObjectsOfKind(bodies, kMaxVolumeBodies, kz::OBJECT_TYPE_PHYSICS,
                                                       kz::OBJECT_TYPE_BULLET, false, kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < count; ++i)
        static_cast<kz::BulletObject*>(bodies[i])->addPhysicsFlags(kz::BulletObject::KeepStaticContacts);
}

AreaShapeChange::AreaShapeChange(kz::BaseObject* volume, uint32_t definitionId)
    : DOObjectIdChange(volume, definitionId, kShapeVariation, 0, true)
{
}

void AreaShapeChange::run()
{
    // The base change must come first: it brings in the new bodies, and flags set before it would
    // sit on the ones being replaced.
    DOObjectIdChange::run();
    keepStaticContacts(getObject());
}

} // namespace TriggerSystem
