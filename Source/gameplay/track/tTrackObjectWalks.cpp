/*
 * Stateless helpers that descend scene objects and collision shapes by plain recursion, so stack
 * use follows tree depth. The walks that change something work on game data, flags or cached
 * bounds in place and leave the tree's structure alone. The memory cost and the position concern
 * one object and do not descend, so a subtree's total has to be summed by the caller. The tree
 * walks dereference their object untested, while the shape count accepts null.
 */
#include "Source/gameplay/track/tTrackObjectWalks.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzMemory.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"

#include <btBulletCollisionCommon.h>

namespace {

// Entry gameGroupFlags of the logic objects: events, data sources, operators and filters.
constexpr uint32_t kLogicGroups = 0x3C;
// Fixed share of every object, and what the track keeps for a top-level object and for its data.
constexpr int32_t kObjectShare = 64;
constexpr int32_t kTopLevelShare = 52;
constexpr int32_t kGameDataShare = 36;

} // namespace

bool hasBulletObject(const kz::BaseObject* object)
{
    if (objectkinds::isRigidBody(object))
        return true;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        if (hasBulletObject(object->getChild(i)))
            return true;
    }
    return false;
}

void freeGameDataRecursive(kz::BaseObject* object)
{
    delete TrackObjectData::of(object);
    // Emptied right after the delete so that no dangling pointer stays behind: objectMemoryCost,
    // for one, tests this slot against null.
    object->setGameData(nullptr);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        freeGameDataRecursive(object->getChild(i));
}

void refreshTransformsRecursive(kz::BaseObject* object)
{
    // A physics object only misses its own update; the walk still goes on into its children.
    if (object->getType() != kz::OBJECT_TYPE_PHYSICS) {
        object->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
        object->updateTransformMatrix();
        // Cleared whatever its state was before, so an object that came in with the flag set
        // leaves without it.
        object->removeFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        refreshTransformsRecursive(object->getChild(i));
}

void invalidateBoundsRecursive(kz::BaseObject* object)
{
    // By the time an object's radius is computed, all its descendants have fresh bounds, so no
    // stale child value can enter it.
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        invalidateBoundsRecursive(object->getChild(i));
    object->removeFlag(kz::OBJECT_FLAG_BOUNDS_VALID);
    object->getBoundingRadius(false);
}

int32_t countCollisionShapes(const btCollisionShape* shape)
{
    // Null counts as one, like a simple shape. Nested compounds are flattened: a box beside a
    // compound of three gives 1 + 3 = 4, and an empty compound gives 0.
    if (shape == nullptr || shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE)
        return 1;
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    int32_t count = 0;
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        count += countCollisionShapes(compound->getChildShape(i));
    return count;
}

int32_t objectMemoryCost(const kz::BaseObject* object)
{
    // The complete object's block: a base class need not sit at its start.
    size_t bytes = kz::memory::getUsableSize(dynamic_cast<const void*>(object));
    // A record shared with other objects (the process default, a prototype's) is not the
    // object's to count.
    const kz::BaseObject::ObjectData* record = object->getData();
    if (record != nullptr && record->getReferenceCount() == 1)
        bytes += kz::memory::getUsableSize(dynamic_cast<const void*>(record));
    int32_t cost = static_cast<int32_t>(bytes) + kObjectShare;
    // On top of the measured blocks a child adds 64, a top-level object 64 + 52 = 116, and one
    // with game data 152.
    if (object->getParent() == nullptr) {
        cost += kTopLevelShare;
        if (object->getGameData() != nullptr)
            cost += kGameDataShare;
    }
    if (objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_DECAL_POLYGON)) {
        const auto* decal = static_cast<const kz::graphics::engine::DecalPolygonObject*>(object)->getDecal();
        if (decal != nullptr)
            cost += decal->memorySize();
    }
    return cost;
}

kz::Vector3<float> getObjectWorldPosition(kz::BaseObject* object, bool local)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // One bit of the mask is enough. On this path the local argument has no effect.
    if (data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kLogicGroups) != 0)
        return object->getPosition();
    return GameUtils::getObjectPosition(object, local);
}
