// The local bikes in the track's physics activation, in the physics reset and in the object
// restore.
#include "Source/gameplay/tTrack.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tCheckpoint.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;
using kz::BulletObject;

// Named: unity builds put this file beside others with helpers of their own.
namespace track_bike_activation {

// The flag a passed checkpoint's object carries in both its flag words.
constexpr uint16_t kCheckpointPassed = TrackObjectData::FlagActive;

bool within(const kz::Vector3<float>& position, const kz::Vector3<float>& centre, float radius)
{
    return (position - centre).getLengthSQ() < radius * radius;
}

} // namespace track_bike_activation

namespace tba = track_bike_activation;

// The local bikes' own bodies by distance from the centre: off when at least `radius` away, on
// when closer. A rider off the bike (Bike::FlagCrashProcessed) goes by the head and the bike by its
// body; a rider on the bike takes the bike with him by the head. Off is the bodies' freeze; on lets
// them go where the bike's own freeze settings allow it.
void Track::switchBikesByDistance(const kz::Vector3<float>& centre, float radius, bool on)
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        Bike& bike = *m_localBikes[i];
        const bool headNear = tba::within(bike.getHeadPosition(), centre, radius);
        if (bike.hasFlag(Bike::FlagCrashProcessed)) {
            const bool bodyNear = tba::within(bike.getBikeBodyPosition(), centre, radius);
            if (headNear == on)
                bike.applyRiderFreeze(!on);
            if (bodyNear == on)
                bike.applyBikeFreeze(!on);
        } else if (headNear == on) {
            bike.applyRiderFreeze(!on);
            bike.applyBikeFreeze(!on);
        }
    }
}

// Every local bike's bodies take their objects' poses and stored motion again, as the activated
// bodies of the track do in the physics reset.
void Track::resetLocalBikePhysics()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        objectkinds::forEachInTree(m_localBikes[i]->getModel(), [this](BaseObject* object) {
            if (!objectkinds::isRigidBody(object))
                return;
            static_cast<BulletObject*>(object)->resetBodyTransform();
            notifyBodyChangeListeners(object);
        });
    }
}

// The checkpoint the first local bike restarts from, when it has one with its object, shows as
// passed after the restore: its object's flag 0x10 (active; its animation plays) in both words.
void Track::passFirstBikeRestartCheckpoint()
{
    Bike* bike = getLocalBike(0);
    if (bike == nullptr || !bike->hasCheckpoint())
        return;
    if (TrackObjectData* data = TrackObjectData::of(bike->getCheckpoint()->m_value->m_object)) {
        data->flags |= tba::kCheckpointPassed;
        data->animationFlags |= tba::kCheckpointPassed;
    }
}
