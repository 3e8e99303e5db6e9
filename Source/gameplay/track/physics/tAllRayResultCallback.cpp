/*
 * Puts the candidates of one ray through a filter and keeps the nearest that passes. The
 * constructor turns the filter into a collision group and mask, by which the physics world drops
 * whole groups before it reports them. addSingleResult then finds the engine object behind a
 * reported body, asks accepts about it and stores fraction, normal, point and part together. A
 * refused candidate leaves m_closestHitFraction alone, so an object that is passed over does not
 * hide an acceptable one behind it.
 */
#include "Source/gameplay/track/physics/tAllRayResultCallback.h"

#include "Source/GameUtils/tMaterialNames.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/physics/kzBulletWorld.h"

namespace {

// Bodies of group 0x4000 are left out unless terrain is asked for.
constexpr int kMaskWithoutGroup4000 = 0xBFFF;
constexpr int kMaskBikes = 2;

bool isBikePartName(uint32_t hash)
{
    static const uint32_t rider = kz::hashString("RiderDummy");
    static const uint32_t bike = kz::hashString("BikeDummy");
    return hash == rider || hash == bike || hash == AllRayResultCallback::kBikePartNameHash;
}

} // namespace

AllRayResultCallback::AllRayResultCallback(const btVector3& from, const btVector3& to, const Filter& filter,
                                           const ExclusionMap* excluded, const Track* track)
    : m_from(from), m_to(to), m_filter(filter), m_excluded(excluded), m_track(track)
{
    m_collisionFilterGroup = 1;
    // bikesOnly narrows the mask and nothing else: accepts still refuses the named bike parts
    // unless includeBikes is set too.
    if (filter.bikesOnly)
        m_collisionFilterMask = kMaskBikes;
    else
        m_collisionFilterMask = filter.includeTerrain ? -1 : kMaskWithoutGroup4000;
}

bool AllRayResultCallback::accepts(const kz::BaseObject* object) const
{
    static const uint32_t waterBox = kz::hashString(materialnames::kWaterBox);
    static const kz::HashKey checkpointKey("checkpoint");
    if (!m_filter.includeAll && (object->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0)
        return false;
    if (object->getName().getHash() == waterBox)
        return false;
    // The bike names are looked for on the object and its ancestors, so a hit on a nested part is
    // refused as well. The walk leaves root at the topmost ancestor, which the tests below use.
    const kz::BaseObject* root = object;
    for (const kz::BaseObject* each = object; each != nullptr; each = each->getParent()) {
        if (!m_filter.includeBikes && isBikePartName(each->getName().getHash()))
            return false;
        root = each;
    }
    auto* mutableRoot = const_cast<kz::BaseObject*>(root);
    if (m_excluded != nullptr && m_excluded->contains(mutableRoot))
        return false;
    if (m_track != nullptr && m_track->isEffectObject(root))
        return false;
    const bool terrain = objectkinds::isGraphicsKind(root, kz::OBJECT_TYPE_TERRAIN);
    const TrackObjectData* data = TrackObjectData::of(root);
    if (m_filter.terrainOnly) {
        if (!terrain)
            return false;
    } else if (!m_filter.includeTerrain && !m_filter.includeBikes && data == nullptr) {
        return false;
    }
    // This also runs after the terrainOnly test, so terrainOnly finds something only together with
    // includeTerrain.
    if (!m_filter.includeTerrain && terrain)
        return false;
    if (m_filter.includeAll || data == nullptr)
        return true;
    const kz::DBValue* checkpoint = ObjectProperty::getValueForObject(root, checkpointKey);
    if (checkpoint != nullptr && checkpoint->getIntegerValue() != 0)
        return false;
    if (data->entry != nullptr && librarytypes::isOneOf(data->entry->m_id, librarytypes::kRayPassThroughTypes))
        return false;
    return m_track == nullptr || !m_track->hasPhysicsConnection(root);
}

btScalar AllRayResultCallback::addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    // An equal fraction passes, so of two accepted hits at the same distance the later one wins.
    if (result.m_hitFraction > m_closestHitFraction)
        return 1.0f;
    const kz::BaseObject* object = kz::BulletWorld::getOwner(result.m_collisionObject);
    if (object == nullptr || !accepts(object))
        return 1.0f;
    m_closestHitFraction = result.m_hitFraction;
    m_collisionObject = result.m_collisionObject;
    m_hitObject = result.m_collisionObject;
    m_hitNormal = normalInWorldSpace ? result.m_hitNormalLocal
                                     : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // The fraction runs from 0 at m_from to 1 at m_to: a ray from x = 0 to x = 8 with t = 0.25 is
    // hit at x = 2.
    const btScalar t = result.m_hitFraction;
    m_hitPoint = m_from * (1.0f - t) + m_to * t;
    // A hit without shape information names no part; a part of an earlier candidate would be
    // another object's.
    m_hitPart = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
    return 1.0f;
}
