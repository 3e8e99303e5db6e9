// The track's ray query and the editor's picking through it.

#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/physics/tAllRayResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

namespace {

// Steps along the picking ray, and halvings of the step that crosses the terrain.
constexpr int kTerrainSteps = 100;
constexpr int kTerrainBisections = 25;

} // namespace

// Whether a connection anchors the object to the world: the ray filter skips it.
bool Track::hasPhysicsConnection(const BaseObject* root) const
{
    return m_physicsConnections != nullptr && m_physicsConnections->isObjectAnchored(const_cast<BaseObject*>(root));
}

// Each out parameter is written only when its own step succeeds: point and normal when the ray hit
// something, hitPart when the hit body also has an owner. A null result can therefore come with a
// changed hitPoint.
BaseObject* Track::rayTest(const Vec3& from, const Vec3& to, Vec3& hitPoint, Vec3& hitNormal, BaseObject*& hitPart,
                           bool includeTerrain, bool bikesOnly, bool includeBikes, bool includeAll, bool terrainOnly)
{
    const AllRayResultCallback::Filter filter{includeTerrain, bikesOnly, includeBikes, includeAll, terrainOnly};
    AllRayResultCallback callback(kz::toBullet(from), kz::toBullet(to), filter, &m_brokenPieces, this);
    if (auto* world = kz::getService<kz::BulletWorld>())
        world->rayTest(kz::toBullet(from), kz::toBullet(to), callback);
    // Bullet starts the closest fraction at 1 and a hit lowers it, so a miss or an absent world
    // leaves the caller's point and normal alone.
    if (callback.m_closestHitFraction < 1.0f) {
        hitPoint = kz::fromBullet(callback.getHitPoint());
        hitNormal = kz::fromBullet(callback.getHitNormal());
    }
    if (callback.getHitObject() == nullptr)
        return nullptr;
    BaseObject* result = kz::BulletWorld::getOwner(callback.getHitObject());
    if (result == nullptr)
        return nullptr;
    hitPart = result;
    // The type checks guard the cast to a bullet object; if the index yields no part object,
    // hitPart stays the body's owner.
    if (callback.getHitPart() >= 0 && result->getType() == kz::OBJECT_TYPE_PHYSICS &&
        result->getSubType() == kz::OBJECT_TYPE_BULLET) {
        if (BaseObject* part = static_cast<kz::BulletObject*>(result)->getPartObject(callback.getHitPart()))
            hitPart = part;
    }
    // Climbs past instanced objects to the first ancestor that is not instanced, or to the topmost
    // one; hitPart keeps the object from before the climb.
    while ((result->getFlags() & kz::OBJECT_FLAG_INSTANCED) != 0 && result->getParent() != nullptr)
        result = result->getParent();
    return result;
}

BaseObject* Track::pickObjectAtScreenPoint(const kz::graphics::engine::Camera& camera, const kz::Vector2<float>& screenPoint,
                                           const kz::Vector2<float>& viewport, float reach, BaseObject*& firstHit,
                                           Vec3& hitPoint, Vec3& direction, bool terrainTest, bool filter)
{
    Vec3 ray;
    Vec3 origin;
    camera.screenToWorldRay(screenPoint.x, screenPoint.y, ray, origin, viewport.x, viewport.y);
    direction = ray.getNormalized();
    const Vec3 end = origin + direction * reach;
    Vec3 normal;
    BaseObject* part = nullptr;
    BaseObject* result = rayTest(origin, end, hitPoint, normal, part, terrainTest, false, false, filter, false);
    const bool hit = result != nullptr;
    // Taken before the climb to the root and only while null, so a caller passing the same
    // variable through several picks keeps the first hit.
    if (firstHit == nullptr)
        firstHit = result;
    while (result != nullptr && result->getParent() != nullptr)
        result = result->getParent();
    if (!terrainTest)
        return result;

    auto belowTerrain = [this](const Vec3& point) { return point.y < getTerrainHeight(point, false); };
    const Vec3 segment = end - origin;
    Vec3 near = origin;
    // This end of the search holds only when no sample lies below the terrain; otherwise the first
    // such sample replaces it.
    Vec3 far = origin + segment * (static_cast<float>(kTerrainSteps - 1) / kTerrainSteps);
    for (int k = 0; k < kTerrainSteps; ++k) {
        const Vec3 point = origin + segment * (static_cast<float>(k) / kTerrainSteps);
        if (belowTerrain(point)) {
            far = point;
            break;
        }
    }
    bool crossing = false;
    // near still lies at the origin, so the halvings cover the whole stretch up to far. With reach
    // 100 and the first sample below ground at 40, the first middle is 20; if that is above ground
    // it becomes near, and the search goes on between 20 and 40.
    for (int i = 0; i < kTerrainBisections; ++i) {
        const Vec3 middle = (near + far) * 0.5f;
        if (belowTerrain(middle)) {
            far = middle;
            crossing = true;
        } else {
            near = middle;
        }
    }
    // Without a hit the caller's point is no surface to compare with: the terrain counts.
    if (crossing && (!hit || (far - origin).getLengthSQ() < (hitPoint - origin).getLengthSQ())) {
        // far is the end of the bracket kept below the terrain, so the point lies at the surface
        // or just under it. firstHit still names the object behind it.
        hitPoint = far;
        return getTerrain();
    }
    return result;
}
