#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzOrderedMap.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <cstdint>

namespace kz {
class BaseObject;
}
class Track;

// Collects the nearest acceptable hit of one ray through the physics world: water, riders and
// bikes, terrain, effects, excluded objects and objects that only mark places on the track are
// passed over as the flags ask. Every candidate answers 1, so that the world reports them all.
class AllRayResultCallback : public btCollisionWorld::RayResultCallback {
public:
    using ExclusionMap = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;

    struct Filter {
        bool includeTerrain = false; // terrain objects and objects without game data count
        bool bikesOnly = false;      // only bodies of collision group 2
        bool includeBikes = false;   // riders, bikes and their parts count
        bool includeAll = false;     // physics-disabled objects and place markers count
        bool terrainOnly = false;    // only terrain objects count
    };

    // Name hash of a further part of the bike that the ray passes over like the dummies.
    static constexpr uint32_t kBikePartNameHash = 0xCD4722E8u;

    // The track answers for effects and physics connections; the exclusion map holds root objects
    // that are never hit. Both may be null.
    AllRayResultCallback(const btVector3& from, const btVector3& to, const Filter& filter, const ExclusionMap* excluded,
                         const Track* track);

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

    // Written only by an accepted hit.
    const btVector3& getHitNormal() const { return m_hitNormal; }
    const btVector3& getHitPoint() const { return m_hitPoint; }
    const btCollisionObject* getHitObject() const { return m_hitObject; }
    // Triangle or compound child of the accepted hit; -1 when none was reported.
    int getHitPart() const { return m_hitPart; }

private:
    bool accepts(const kz::BaseObject* object) const;

    btVector3 m_from;
    btVector3 m_to;
    btVector3 m_hitNormal{0, 0, 0};
    btVector3 m_hitPoint{0, 0, 0};
    Filter m_filter;
    const ExclusionMap* m_excluded;
    const Track* m_track;
    const btCollisionObject* m_hitObject = nullptr;
    int m_hitPart = -1;
};
