// The physics fault guard: a bike body whose pose or motion is no longer a number, or that moves
// faster than any ride can, takes the bike's bodies out of the world before another step uses
// them, and the bike waits for a reset with its last stored pose.
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>
#include <cstdio>

using kz::BaseObject;
using kz::BulletObject;

namespace {

bool isFinite(const kz::Vector3<float>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFinite(const kz::Quaternion<float>& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool isFaulty(const BulletObject& body, float maxSpeed)
{
    const kz::Vector3<float> velocity = body.getLinearVelocity();
    return !isFinite(body.getPosition()) || !isFinite(body.getRotation()) || !isFinite(velocity) ||
           !isFinite(body.getAngularVelocity()) || velocity.getLengthSQ() > maxSpeed * maxSpeed;
}

} // namespace

void Bike::checkBodies()
{
    if (!m_simulated || m_physicsFault || m_model == nullptr)
        return;
    BaseObject* faulty = nullptr;
    objectkinds::forEachInTree(m_model, [&faulty](BaseObject* object) {
        if (faulty != nullptr || !BulletObject::isBulletObject(object))
            return;
        const auto* body = static_cast<const BulletObject*>(object);
        if (body->getRigidBody() != nullptr && isFaulty(*body, kMaxBodySpeed))
            faulty = object;
    });
    if (faulty != nullptr)
        takeOutAfterFault(faulty);
}

void Bike::takeOutAfterFault(BaseObject* part)
{
    char unnamed[16];
    const kz::HashKey& key = part->getName();
    const char* name = key.hasName() ? key.getName().getData() : unnamed;
    if (!key.hasName())
        std::snprintf(unnamed, sizeof(unnamed), "0x%08X", key.getHash());
    KZ_LOG_AT(3, "Bike %u: physics fault in part %s at tick %u\n", m_bikeNumber, name,
              static_cast<unsigned>(m_tickCount));
    m_physicsFault = true;

    // The group leaves the track's scene, which deletes the bodies: no later step meets them.
    destroyObjects(false);

    // After the start the track refuses resets, so none is asked for.
    if (hasFlag(FlagResetPending) || m_track->getState() > Track::StateStarted)
        return;
    startReset(false, 0x10 | 0x400, nullptr, false);
}
