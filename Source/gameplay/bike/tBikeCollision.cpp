// The bike's collision handling: what its parts touch during a physics step, water, the world
// edge, knocks to the head and spine, impact, suspension and skid sounds, and the grab of a
// crashed rider's hands.
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <string>

using kz::BaseObject;
using kz::BulletObject;

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_collision {

// Library type of the objects that mark the world's edge.
// Object-flag bits that keep a contact out: an instanced part of ours, an object that takes no
// contact response; and the bit two grabbed objects are compared by.
constexpr uint16_t kFlagIgnoreOwnPart = kz::OBJECT_FLAG_INSTANCED;
constexpr uint16_t kFlagIgnoreOther = kz::OBJECT_FLAG_NO_CONTACT_RESPONSE;
constexpr uint16_t kFlagGrabKind = 0x0008;

constexpr int32_t kSuspensionCooldown = 0;
constexpr int32_t kImpactCooldown = 1;
constexpr int32_t kContactTimerTicks = 15;
// A wheel lands when it touches after a tick or more without contact. A wheel that keeps its
// contact (standing, rolling) carries the bike's weight every tick, an impulse far above the
// landing thresholds, and makes no landing sound.
constexpr int32_t kLandingAirTicks = 2;
// A hand grabs nothing in the first ticks after the bail-out.
constexpr int32_t kHandGrabDelay = 12;
constexpr float kKnockDamage = 0.5f;

const char* const kSuspensionSound = "ZorvanKVQ/BikeMovement/BikeSuspension";
const char* const kTiresSound = "ZorvanKVQ/BikeMovement/BikeCollisionTires";
const char* const kSkidSound = "ZorvanKVQ/BikeMovement/SkidAcc";
const char* const kFrameSound = "ZorvanKVQ/BikeMovement/BikeCollisionFrame";
const char* const kBodySound = "ZorvanKVQ/Rider/BodyCollision";
const char* const kBreatheVoice = "ZorvanKVQ/Voice-over/Rider-1_Breathe";

uint32_t hashOf(const char* name)
{
    return kz::hashString(name);
}

uint32_t nameOf(const BaseObject* object)
{
    return object->getName().getHash();
}

uint32_t parentNameOf(const BaseObject* object)
{
    return object->getParent() != nullptr ? nameOf(object->getParent()) : 0;
}

// A part of any bike or rider: its parent is one of the two dummies.
bool isBikeOrRiderPart(const BaseObject* object)
{
    const uint32_t parent = parentNameOf(object);
    return parent == Bike::kPartBikeDummy || parent == Bike::kPartRiderDummy;
}

// The object the contact touched: for a body at the top of its tree the part that supplied the
// shape, else the object itself.
BaseObject* touchedPart(BaseObject* object, int shapeIndex)
{
    if (object->getParent() != nullptr || !BulletObject::isBulletObject(object))
        return object;
    BaseObject* part = static_cast<BulletObject*>(object)->getPartObject(shapeIndex);
    return part != nullptr ? part : object;
}

bool isWorldEdge(BaseObject* object)
{
    static const uint32_t softEdge = hashOf(materialnames::kWorldLimitSoft);
    if (parentNameOf(object) == softEdge)
        return true;
    const TrackObjectData* data = TrackObjectData::of(GameUtils::getRootObject(object));
    return data != nullptr && data->entry != nullptr && data->entry->m_id == librarytypes::kWorldEdge;
}

kz::Vector3<float> worldPointOf(BulletObject* part, const btVector3& local)
{
    if (const btRigidBody* body = part->getRigidBody()) {
        const btVector3 point = body->getWorldTransform() * local;
        return kz::Vector3<float>(point.x(), point.y(), point.z());
    }
    return part->getTransformMatrix().transformVector(kz::Vector3<float>(local.x(), local.y(), local.z()));
}

void addDamage(BaseObject* part, float amount)
{
    part->setUserValue(part->getUserValue() + amount);
}

void setParameter(kz::soundsystem::Source* sound, const char* name, float value)
{
    if (sound != nullptr)
        sound->setParameter(hashOf(name), value);
}

// The skid event of a contact material: its name with the first letter made upper case.
std::string skidEventOf(const kz::String& material)
{
    std::string suffix(material.getData(), material.getLength());
    if (suffix[0] >= 'a' && suffix[0] <= 'z')
        suffix[0] = static_cast<char>(suffix[0] - 'a' + 'A');
    return kSkidSound + suffix;
}

} // namespace bike_collision

void Bike::onContact(btManifoldPoint& point, BulletObject* self, BaseObject* other, const btVector3& selfPoint,
                     const btVector3& otherPoint, const btVector3& normal, float distance,
                     const btCollisionObject* selfObject, int selfPart, int selfIndex,
                     const btCollisionObject* otherObject, int otherPart, int otherIndex)
{
    (void)normal;
    (void)selfObject;
    (void)selfPart;
    (void)otherObject;
    (void)otherPart;
    if (self == nullptr || other == nullptr)
        return;
    onCollision(point, self, other, selfPoint, otherPoint, distance, selfIndex, otherIndex);
}

void Bike::clearCollisionMemory()
{
    m_lastCollisionPair[0] = nullptr;
    m_lastCollisionPair[1] = nullptr;
    m_inWater = false;
    m_waterDepth = 0.0f;
}

void Bike::onCollision(btManifoldPoint& point, BulletObject* self, BaseObject* other, const btVector3& selfPoint,
                       const btVector3& otherPoint, float distance, int selfIndex, int otherIndex)
{
    using namespace bike_collision;
    (void)point;
    if (collisionsSuppressed())
        return;
    if (self == m_lastCollisionPair[0] && other == m_lastCollisionPair[1]) {
        // The same pair again in this step: it can only go deeper into the water.
        if (m_inWater && distance < m_waterDepth) {
            m_waterDepth = distance;
            applyWaterEffects(self, distance);
        }
        return;
    }
    m_lastCollisionPair[0] = self;
    m_lastCollisionPair[1] = other;
    m_inWater = false;
    notifyTriggerContact(touchedPart(self, selfIndex), touchedPart(other, otherIndex));

    if (!hasFlag(FlagCrashProcessed) && isWorldEdge(other)) {
        KZ_LOG_INFO("collision world edge %u\n", m_bikeNumber);
        addFlags(FlagRiderDetached);
        return;
    }
    const kz::Vector3<float> world = worldPointOf(self, selfPoint);
    static const uint32_t waterBox = hashOf(materialnames::kWaterBox);
    if (nameOf(other) == waterBox) {
        m_inWater = true;
        m_waterDepth = distance;
        handleWaterContact(self, other, world, distance);
        return;
    }
    if ((self->getFlags() & kFlagIgnoreOwnPart) != 0 || (other->getFlags() & kFlagIgnoreOther) != 0)
        return;

    const uint32_t part = nameOf(self);
    const bool otherIsBike = isBikeOrRiderPart(other);
    // Knocks hurt a rider still on the bike, by the world but not by the broken pieces in it.
    const bool knock =
        !otherIsBike && !m_riderInvulnerable && !hasFlag(FlagCrashProcessed) && !m_track->isBrokenPiece(other);
    if (part == kPartHead && knock)
        addDamage(self, kKnockDamage);

    if (part == kPartBackWheel || part == kPartFrontWheel)
        handleWheelContact(self, part == kPartBackWheel ? 0 : 1);
    else if (!otherIsBike)
        handlePartImpact(self, other, world);

    if ((part == kPartSpine1 || part == kPartSpine2) && knock && isRaceRunning() && !hasFlag(FlagRiderDetached))
        addDamage(self, kKnockDamage);

    recordPartContact(self, other, world, otherPoint);
}

bool Bike::applyWaterEffects(BulletObject* part, float distance)
{
    using namespace bike_collision;
    const uint32_t name = nameOf(part);
    if (name == kPartBikeBody)
        m_underwaterDepth = std::max(m_underwaterDepth, -distance);
    if (distance < -0.5f)
        m_riderFire = 0.0f;
    const bool drowned = distance < -0.3f && !m_riderInvulnerable && name == kPartHead;
    if (drowned)
        addDamage(part, kKnockDamage);
    return drowned;
}

void Bike::handleWaterContact(BulletObject* part, BaseObject* other, const kz::Vector3<float>& point, float distance)
{
    using namespace bike_collision;
    if (applyWaterEffects(part, distance))
        return;
    auto mark = [&](int32_t slot, const kz::Vector3<float>& at) {
        m_contacts[slot].ticksSinceContact = -1;
        m_contacts[slot].lastContactObject = other;
        m_contacts[slot].contactPoint = at;
    };
    const uint32_t name = nameOf(part);
    const uint32_t parent = parentNameOf(part);
    if (name == kPartBackWheel) {
        const kz::Vector3<float> surface(point.x, point.y - distance, point.z);
        mark(0, surface);
        mark(2, surface);
    } else if (name == kPartFrontWheel) {
        mark(1, point);
        mark(3, point);
    } else if (parent == kPartBikeDummy || parent == kPartRiderDummy) {
        const int32_t slot = parent == kPartBikeDummy ? 4 : 5;
        mark(slot, point);
        m_impactMeters[slot] = std::max(m_impactMeters[slot], part->getLinearVelocity().getLength() * 0.1f);
    }
}

void Bike::handleWheelContact(BulletObject* wheel, int32_t slot)
{
    using namespace bike_collision;
    const float normal = wheel->getNormalImpulse();
    const float friction = wheel->getFrictionImpulse();
    const float landing = (normal - friction) * 50.0f;
    const float skid = friction * 50.0f;
    const bool landed = m_contacts[slot].ticksSinceContact >= kLandingAirTicks;
    if (landed && landing > 200.0f && m_riderSounds)
        setParameter(playHeadVoice(kBreatheVoice, 2.0f, 0, 60), "weight", (landing - 200.0f) * 0.005f);
    if (landed && landing > 25.0f && m_soundCooldowns[kSuspensionCooldown] == 0 && m_bikeSounds) {
        m_soundCooldowns[kSuspensionCooldown] = 15;
        const float velocity = (landing - 25.0f) * 0.013333334f;
        setParameter(playPartSound(kSuspensionSound, wheel, 1.0f), "velocity", velocity);
        setParameter(playPartSound(kTiresSound, wheel, 1.0f), "velocity", velocity);
    }
    const kz::String& material = m_contacts[slot].material;
    if (skid > 25.0f && !material.isEmpty() && m_bikeSounds) {
        const float volume = std::min(1.0f, (skid - 25.0f) * 0.02f);
        setParameter(playPartSound(skidEventOf(material).c_str(), wheel, volume), "power", volume);
    }
}

void Bike::handlePartImpact(BulletObject* part, BaseObject* other, const kz::Vector3<float>& point)
{
    using namespace bike_collision;
    const float normal = part->getNormalImpulse();
    const float hit = (normal + part->getFrictionImpulse()) * 0.1f;
    const uint32_t parent = parentNameOf(part);
    const bool riderPart = parent == kPartRiderDummy;
    if (parent == kPartBikeDummy || riderPart) {
        const int32_t slot = riderPart ? 5 : 4;
        if (hit > m_impactMeters[slot]) {
            m_contacts[slot].contactPoint = point;
            m_contacts[slot].ticksSinceContact = -1;
            m_contacts[slot].lastContactObject = other;
            m_impactMeters[slot] = hit;
        }
    }
    if (m_soundCooldowns[kImpactCooldown] == 0 && normal * 5.0f > 10.0f) {
        const char* event = nullptr;
        if (riderPart) {
            if (hasFlag(FlagCrashProcessed) && m_riderSounds) {
                m_soundCooldowns[kImpactCooldown] = 4;
                event = kBodySound;
            }
        } else {
            m_soundCooldowns[kImpactCooldown] = 4;
            if (m_bikeSounds)
                event = kFrameSound;
        }
        if (event != nullptr)
            setParameter(playPartSound(event, part, 1.0f), "velocity", normal * 5.0f * 0.06666667f);
    }
    m_freeFallTicks = 0;
}

void Bike::recordPartContact(BulletObject* part, BaseObject* other, const kz::Vector3<float>& point,
                             const btVector3& otherPoint)
{
    using namespace bike_collision;
    const uint32_t name = nameOf(part);
    const bool otherIsRider = parentNameOf(other) == kPartRiderDummy;
    if (name == kPartBackWheel || name == kPartFrontWheel) {
        const int32_t slot = name == kPartBackWheel ? 0 : 1;
        // A water contact of this tick keeps the slot.
        if (m_contacts[slot].ticksSinceContact < 0)
            return;
        for (int32_t each : {slot, slot + 2}) {
            m_contacts[each].contactPoint = point;
            m_contacts[each].ticksSinceContact = 0;
            m_contacts[each].lastContactObject = other;
        }
        return;
    }
    static const uint32_t rightFoot = hashOf("RightFoot");
    static const uint32_t leftFoot = hashOf("LeftFoot");
    if (name == rightFoot || name == leftFoot) {
        if (!otherIsRider)
            m_footContactTimers[name == rightFoot ? 0 : 1] = kContactTimerTicks;
        return;
    }
    if (name != kPartRightHand && name != kPartLeftHand)
        return;
    if (m_track->getGameType() != Track::GameTypeSinglePlayer || m_tickCount - m_bailOutTick <= kHandGrabDelay ||
        otherIsRider)
        return;
    const int32_t hand = name == kPartRightHand ? 0 : 1;
    m_handContactTimers[hand] = kContactTimerTicks;
    grabWithHand(hand, part, other, otherPoint);
}

void Bike::grabWithHand(int32_t hand, BulletObject* part, BaseObject* other, const btVector3& otherPoint)
{
    using namespace bike_collision;
    if (!hasFlag(FlagCrashProcessed) || !hasFlag(FlagBailHeld) || m_grabSprings[hand] != nullptr ||
        !BulletObject::isBulletObject(other))
        return;
    const kz::BulletSpring* otherHand = m_grabSprings[1 - hand];
    const BulletObject* held = otherHand != nullptr ? otherHand->getObject(1) : nullptr;
    if (held != nullptr && (held->getFlags() & kFlagGrabKind) == (other->getFlags() & kFlagGrabKind))
        return;
    auto* world = kz::getService<kz::BulletWorld>();
    if (world == nullptr)
        return;
    // Adding a joint inside the step only appends it to the world's lists; nothing is removed.
    auto* spring = new kz::BulletSpring(world, part, static_cast<BulletObject*>(other), kz::Vector3<float>(0, 0, 0.1f),
                                        kz::Vector3<float>(otherPoint.x(), otherPoint.y(), otherPoint.z()), 32000.0f,
                                        0.0001f, 0.1f, 0.1f, true);
    spring->addToWorld();
    m_grabSprings[hand] = spring;
}

kz::soundsystem::Source* Bike::playPartSound(const char* event, BaseObject* part, float volume)
{
    const kz::Vector3<float> position = BulletObject::isBulletObject(part)
                                            ? static_cast<BulletObject*>(part)->getPosition()
                                            : part->getTransformedPosition();
    return m_track->playSoundAt(nullptr, kz::HashKey(event, true), position, 50.0f, volume, 0);
}

kz::soundsystem::Source* Bike::playHeadVoice(const char* event, float volume, int32_t flag, int32_t blockTicks)
{
    BaseObject* head = findPart(kPartHead);
    if (head == nullptr)
        return nullptr;
    return m_track->playObjectSoundEvent(nullptr, event, head, 50.0f, volume, flag, blockTicks);
}

// Contacts are suppressed while the state synchroniser samples the local objects in its mode 1,
// and while the track's collision suppression flag is set around checks that must not record
// contacts.
bool Bike::collisionsSuppressed() const
{
    return kz::mp::StateSynchronizer::areCollisionCallbacksIgnored() || m_track->areCollisionsSuppressed();
}

void Bike::setCollisionsSuppressed(bool suppressed)
{
    m_track->setCollisionsSuppressed(suppressed);
}

// The trigger system's contact notice: the first object touched the second.
void Bike::notifyTriggerContact(BaseObject* first, BaseObject* second)
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers != nullptr && &triggers->getTrack() == m_track)
        triggers->notifyCollision(first, second);
}
