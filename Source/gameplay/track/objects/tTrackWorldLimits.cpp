// Keeping positions inside the playable world: the world limits and the probe against the world's
// edges and water.

#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <btBulletCollisionCommon.h>

using Vec3 = kz::Vector3<float>;

namespace {

// How far a position is moved along the push beyond the corrected point of a hard edge.
constexpr float kHardLimitClearance = 0.05f;

// Slots of the limits: bottom bound, top bound, bottom save bound, top save bound.
constexpr int kBottomBound = 0;
constexpr int kTopBound = 3;
constexpr int kBottomSaveBound = 6;
constexpr int kTopSaveBound = 9;

float& coordinate(Vec3& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

} // namespace

void Track::setWorldLimits(const float limits[12])
{
    std::copy(limits, limits + 12, m_worldLimits);
}

bool Track::testWorldEdge(const Vec3& point, WorldEdgeContactResultCallback& result)
{
    result.reset();
    auto* world = kz::getService<kz::BulletWorld>();
    if (m_probeObject == nullptr || world == nullptr || world->getDynamicsWorld() == nullptr)
        return false;
    m_probeObject->setWorldTransform(btTransform(btQuaternion::getIdentity(), kz::toBullet(point)));
    world->contactTest(m_probeObject, result);
    return true;
}

bool Track::clampToWorldLimits(Vec3& position, bool useSoftLimits, float minimumHeight, float margin)
{
    bool changed = false;
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const float value = coordinate(position, i);
        inside = inside && value > m_worldLimits[kBottomSaveBound + i] + margin &&
                 value < m_worldLimits[kTopSaveBound + i] - margin;
    }
    if (!inside) {
        for (int i = 0; i < 3; ++i) {
            float& value = coordinate(position, i);
            // Bounds read the wrong way round clamp to the top bound rather than fail.
            const float clamped =
                std::min(std::max(value, m_worldLimits[kBottomBound + i]), m_worldLimits[kTopBound + i]);
            if (clamped != value) {
                value = clamped;
                changed = true;
            }
        }
        WorldEdgeContactResultCallback edge;
        testWorldEdge(position, edge);
        if (edge.getFlags() & WorldEdgeContactResultCallback::FlagHardLimit) {
            position = edge.getHardPoint() + edge.getPushDirection() * kHardLimitClearance;
            changed = true;
        }
        if (useSoftLimits &&
            (edge.getFlags() & (WorldEdgeContactResultCallback::FlagSoftLimit | WorldEdgeContactResultCallback::FlagWater))) {
            position = edge.getSoftPoint();
            changed = true;
        }
    }
    const float lowest = getTerrainHeight(position, false) + minimumHeight;
    if (position.y < lowest) {
        position.y = lowest;
        changed = true;
    }
    return changed;
}
