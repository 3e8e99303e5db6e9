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
    return getService<BulletWorld>();
}

inline BulletShapeCache* shapeCacheService()
{
    return getService<BulletShapeCache>();
}

} // namespace physics
} // namespace kz
