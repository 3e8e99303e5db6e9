/*
 * Gathers the contacts that Bullet reports for one probe into flags, two corrected positions, a
 * summed push and a summed water colour. Bullet calls addSingleResult for each contact point,
 * which finds the touched object, classes it by its own name, its root's library type or its
 * parent's name, and adds to the shared sums. A caller resets, runs the test, then reads the
 * getters; getPushDirection comes last because it overwrites the sum.
 */
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

namespace {

// Game-data flag of objects whose water is not water to the probe.
constexpr uint16_t kNoWaterContact = 0x0080;

// A root of one of the library's water types: water wherever its parts are.
bool isWaterRoot(const TrackObjectData* data)
{
    return data != nullptr && data->entry != nullptr && GameUtils::isWaterType(data->entry->m_id);
}

// The object's four-float property, or zeros when it has none.
void readColour(kz::BaseObject* object, const char* name, float out[4])
{
    // Zeros go in first, so the early return below still leaves the caller a defined colour.
    for (int i = 0; i < 4; ++i)
        out[i] = 0.0f;
    kz::graphics::engine::AnimationValueLink link;
    link.prepare();
    if (!object->findProperty(kz::hashString(name), link, 0) || link.m_data == nullptr ||
        link.m_valueType != kz::graphics::engine::AnimationValueLink::VALUE_TYPE_FLOAT || link.m_valueCount < 4)
        return;
    const auto* values = static_cast<const float*>(link.m_data);
    for (int i = 0; i < 4; ++i)
        out[i] = values[i];
}

bool parentNamed(const kz::BaseObject* object, uint32_t hash)
{
    return object->getParent() != nullptr && object->getParent()->getName().getHash() == hash;
}

} // namespace

WorldEdgeContactResultCallback::WorldEdgeContactResultCallback()
{
    m_collisionFilterGroup = 1;
    // All mask bits are set, so the mask excludes no object that has a group bit; the object's own
    // mask must still include group 1.
    m_collisionFilterMask = -1;
}

// The zeroed m_hardPoint also serves as the mark for "no hard contact yet" in addSingleResult.
void WorldEdgeContactResultCallback::reset()
{
    m_flags = 0;
    m_hardPoint = kz::Vector3<float>();
    m_softPoint = kz::Vector3<float>();
    m_squaredDepthSum = 0.0f;
    for (float& component : m_waterColourSum)
        component = 0.0f;
    m_waterContactCount = 0;
    m_push = kz::Vector3<float>();
}

btScalar WorldEdgeContactResultCallback::addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* object0,
                                                         int, int, const btCollisionObjectWrapper* object1, int, int)
{
    static const uint32_t waterBox = kz::hashString(materialnames::kWaterBox);
    static const uint32_t softLimit = kz::hashString(materialnames::kWorldLimitSoft);
    static const uint32_t hardLimit = kz::hashString(materialnames::kWorldLimitHard);
    kz::BaseObject* touched = kz::BulletWorld::getOwner(object1->getCollisionObject());
    if (touched == nullptr)
        touched = kz::BulletWorld::getOwner(object0->getCollisionObject());
    if (touched == nullptr)
        return 1.0f;
    // Bullet's normal points from B towards A and the distance is negative in penetration, so
    // subtracting normal * distance moves the point out along the normal: up 0.5 for normal (0, 1,
    // 0) and distance -0.5.
    const kz::Vector3<float> normal = kz::fromBullet(point.m_normalWorldOnB);
    const kz::Vector3<float> onA = kz::fromBullet(point.getPositionWorldOnA());
    const float distance = point.getDistance();
    // Squaring drops the sign and lets deep contacts dominate: depth 0.5 weighs 0.25, depth 0.1
    // only 0.01.
    const float squared = distance * distance;

    kz::BaseObject* root = GameUtils::getRootObject(touched);
    const TrackObjectData* rootData = TrackObjectData::of(root);
    const bool water = touched->getName().getHash() == waterBox || isWaterRoot(rootData);
    if (water && (rootData == nullptr || (rootData->flags & kNoWaterContact) == 0)) {
        m_flags |= FlagWater;
        m_push += normal * squared;
        m_squaredDepthSum += squared;
        // Water moves the point by twice the depth, the limits below by the depth once.
        m_softPoint = onA - normal * (distance * 2.0f);
        float substance[4];
        float base[4];
        readColour(root, materialnames::kSubstanceColor, substance);
        readColour(root, materialnames::kBaseColor, base);
        // Adds the mean of both colours; a missing one counts as zeros, so 0.8 alone adds 0.4. The
        // sum needs dividing by m_waterContactCount.
        for (int i = 0; i < 4; ++i)
            m_waterColourSum[i] += substance[i] * 0.5f + base[i] * 0.5f;
        ++m_waterContactCount;
    }
    if (parentNamed(touched, softLimit)) {
        m_flags |= FlagSoftLimit;
        m_push += normal * squared;
        m_squaredDepthSum += squared;
        m_softPoint = onA - normal * distance;
    }
    if (parentNamed(touched, hardLimit)) {
        m_flags |= FlagHardLimit;
        // The first hard contact sets the point and later ones shift it further by their own
        // depth.
        if (m_hardPoint != kz::Vector3<float>())
            m_hardPoint -= normal * distance;
        else
            m_hardPoint = onA - normal * distance;
        m_push += normal * squared;
    }
    return 1.0f;
}

kz::Vector3<float> WorldEdgeContactResultCallback::getPushDirection()
{
    const float length = m_push.getLength();
    if (length > 0.0f)
        m_push = m_push / length;
    return m_push;
}
