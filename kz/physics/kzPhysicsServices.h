#pragma once

#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz {

class BulletShapeCache;
class BulletWorld;

namespace physics {

// The process-wide physics services as the physics objects reach them; null when not registered.
inline BulletWorld* worldService()
{
    return getServiceAs<BulletWorld>(ServicePhysicsWorld);
}

inline BulletShapeCache* shapeCacheService()
{
    return getServiceAs<BulletShapeCache>(ServiceShapeCache);
}

} // namespace physics
} // namespace kz
