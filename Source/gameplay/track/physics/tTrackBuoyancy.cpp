// Water buoyancy: the lift of every body that touched water in the last physics step.
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

#include <btBulletDynamicsCommon.h>

using kz::BaseObject;
using kz::BulletObject;

namespace {

// Objects made by the track float with a push at their contact point.
constexpr uint16_t kFlagTrackMade = 0x1000;

// Scales both velocities down by up to 3.3 percent: an immersion of 0.5 keeps 0.9835 of each.
// Values of 1 and above leave the velocities alone.
void dampInWater(btRigidBody& body, float immersion)
{
    if (!(immersion < 1.0f))
        return;
    const float keep = 1.0f - immersion * 0.033f;
    body.setLinearVelocity(body.getLinearVelocity() * keep);
    body.setAngularVelocity(body.getAngularVelocity() * keep);
}

} // namespace

// Takes the deepest contact kept for each body, turns its depth into an immersion, weights that by
// the kind of object and pushes the body up.
void Track::applyWaterBuoyancy()
{
    static const uint32_t sceneObject = kz::hashString("SceneObject");
    static const uint32_t riderDummy = kz::hashString("RiderDummy");
    static const uint32_t bikeDummy = kz::hashString("BikeDummy");

    // The two arrays run in parallel: index i is the same body in both.
    kz::DynamicArray<BaseObject*> bodies(m_waterContacts.getCount());
    kz::DynamicArray<WaterContact> contacts(m_waterContacts.getCount());
    for (auto it = m_waterContacts.begin(); it.isValid(); it.next()) {
        bodies.pushBack(it.getKey());
        contacts.pushBack(it.getValue());
    }

    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        if (!objectkinds::isRigidBody(bodies[i]))
            continue;
        auto* object = static_cast<BulletObject*>(bodies[i]);
        btRigidBody* body = object->getRigidBody();
        // A static body would take an infinite lift.
        if (body == nullptr || !(body->getInvMass() > 0.0f))
            continue;
        btVector3 low;
        btVector3 high;
        body->getAabb(low, high);
        const float height = high.y() - low.y();
        // The distance is negative below the surface: -0.5 on a body 2 high gives 0.25. A box
        // without height counts as fully immersed.
        float immersion = height > 0.0f ? -contacts[i].distance / height : 1.0f;
        // Caps at 1, and the negated test also turns a value that is not a number into 1.
        if (!(immersion < 1.0f))
            immersion = 1.0f;

        BaseObject* root = GameUtils::getRootObject(object);
        if (const TrackObjectData* data = TrackObjectData::of(root)) {
            // Applied after the cap, so a buoyancy above 1 can raise the immersion past 1.
            immersion *= data->buoyancy;
            if ((data->flags & kFlagTrackMade) != 0) {
                const btVector3& velocity = body->getLinearVelocity();
                const float horizontal = btVector3(velocity.x(), 0.0f, velocity.z()).length();
                // With a horizontal speed of 5, immersion 0.5 and inverse mass 0.1 the lift is 3,
                // applied below as a force of 150.
                const float lift = (horizontal * 0.2f + 1.0f) * immersion * 0.3f / body->getInvMass();
                const kz::Vector3<float>& point = contacts[i].point;
                // Bullet expects the offset from the body's centre along world axes, so the point
                // is rotated but not moved. A tenth of it keeps the turning effect small.
                const btVector3 at = body->getWorldTransform().getBasis() * btVector3(point.x, point.y, point.z) * 0.1f;
                body->applyForce(btVector3(0.0f, lift * 50.0f, 0.0f), at);
                dampInWater(*body, immersion);
                continue;
            }
        } else if (root->getName().getHash() == sceneObject) {
            // The nearest named ancestor decides; without either name the immersion stays as it
            // is.
            for (BaseObject* each = object; each != nullptr; each = each->getParent()) {
                const uint32_t name = each->getName().getHash();
                if (name == riderDummy) {
                    immersion *= playerRiderBuoyancy();
                    break;
                }
                if (name == bikeDummy) {
                    immersion *= playerBikeBuoyancy();
                    break;
                }
            }
        } else {
            immersion *= 0.75f;
        }
        // Dividing by the inverse mass makes the gain in speed the same for light and heavy
        // bodies: at speed 5 and immersion 0.5 it is 0.2.
        const float lift = (body->getLinearVelocity().length() * 0.2f + 1.0f) * immersion * 0.2f / body->getInvMass();
        body->applyCentralImpulse(btVector3(0.0f, lift, 0.0f));
        dampInWater(*body, immersion);
    }
    // Empties the contacts so that the next call lifts only bodies reported after this one.
    m_waterContacts.reset();
}

// The player bike's rider buoyancy; 1 without a bike.
float Track::playerRiderBuoyancy() const
{
    const Bike* bike = getLocalBike(0);
    return bike != nullptr ? bike->m_riderBuoyancy : 1.0f;
}

// The player bike's own buoyancy; 1 without a bike.
float Track::playerBikeBuoyancy() const
{
    const Bike* bike = getLocalBike(0);
    return bike != nullptr ? bike->m_bikeBuoyancy : 1.0f;
}
