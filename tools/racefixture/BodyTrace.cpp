/*
 * Fingerprints the physics state of the local bikes so that two runs can be compared exactly.
 * record gathers each bike's bullet objects, hashes every body and chains those hashes into one
 * for the tick; firstDifference compares the tick hashes and looks at single bodies only where a
 * tick differs. Raw bits are hashed, so there is no tolerance: even 0.0 and -0.0 count as
 * different.
 */
#include "tools/racefixture/BodyTrace.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <sstream>

namespace racefixture {

namespace {

// The offset basis and prime of 64-bit FNV-1a.
constexpr uint64_t kHashStart = 14695981039346656037ull;
constexpr uint64_t kHashPrime = 1099511628211ull;

uint64_t hashVector(const btVector3& v, uint64_t seed)
{
    // A btVector3 stores four scalars; copying three keeps the unused one out of the hash.
    const float values[3] = {v.x(), v.y(), v.z()};
    return BodyTrace::hashBits(values, sizeof(values), seed);
}

uint64_t hashBody(const kz::BulletObject& object)
{
    uint64_t hash = kHashStart;
    const btRigidBody* body = object.getRigidBody();
    // An object without a rigid body still gets an entry, with the bare start value as its hash.
    if (body == nullptr)
        return hash;
    const btTransform& transform = body->getWorldTransform();
    hash = hashVector(transform.getOrigin(), hash);
    const btQuaternion rotation = transform.getRotation();
    const float quaternion[4] = {rotation.x(), rotation.y(), rotation.z(), rotation.w()};
    hash = BodyTrace::hashBits(quaternion, sizeof(quaternion), hash);
    hash = hashVector(body->getLinearVelocity(), hash);
    return hashVector(body->getAngularVelocity(), hash);
}

} // namespace

uint64_t BodyTrace::hashBits(const void* bytes, size_t size, uint64_t seed)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        seed = (seed ^ p[i]) * kHashPrime;
    return seed;
}

void BodyTrace::record(const Track& track)
{
    Tick tick;
    tick.raceTick = track.getRaceTicks();
    tick.hash = kHashStart;
    // The first null bike ends the loop. A bike without a model is skipped but keeps its index, so
    // later bikes are still reported under their own numbers.
    for (uint32_t i = 0; Bike* bike = track.getLocalBike(i); ++i) {
        if (bike->getModel() == nullptr)
            continue;
        kz::ObjectList objects;
        bike->getModel()->collectObjectsOfKind(objects, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t k = 0; k < objects.getCount(); ++k) {
            // The cast relies on the collection above asking for bullet objects only.
            const auto* object = static_cast<const kz::BulletObject*>(objects[k]);
            const kz::HashKey& key = object->getName();
            Body body{i, key.hasName() ? std::string(key.getName().getData()) : std::to_string(key.getHash()),
                      hashBody(*object)};
            // The chain depends on the order of the bodies; their names do not enter it.
            tick.hash = hashBits(&body.hash, sizeof(body.hash), tick.hash);
            tick.bodies.push_back(std::move(body));
        }
    }
    m_ticks.push_back(std::move(tick));
}

std::string BodyTrace::firstDifference(const BodyTrace& a, const BodyTrace& b)
{
    std::ostringstream out;
    const size_t common = std::min(a.size(), b.size());
    for (size_t t = 0; t < common; ++t) {
        const Tick& x = a.m_ticks[t];
        const Tick& y = b.m_ticks[t];
        if (x.hash == y.hash && x.raceTick == y.raceTick)
            continue;
        out << "step " << t << " (race ticks " << x.raceTick << " and " << y.raceTick << ")";
        for (size_t k = 0; k < std::min(x.bodies.size(), y.bodies.size()); ++k) {
            if (x.bodies[k].hash != y.bodies[k].hash || x.bodies[k].name != y.bodies[k].name) {
                out << ": bike " << x.bodies[k].bike << " body \"" << x.bodies[k].name << "\"";
                return out.str();
            }
        }
        // Reached when the bodies both ticks have are equal: either the counts differ, or only the
        // race ticks do and the two counts printed are the same.
        out << ": " << x.bodies.size() << " and " << y.bodies.size() << " bodies";
        return out.str();
    }
    // Runs of 100 and 90 steps that agree as far as both go are reported as ending at step 90.
    if (a.size() != b.size())
        out << "one run ends at step " << common << " (" << a.size() << " and " << b.size() << " steps)";
    return out.str();
}

} // namespace racefixture
