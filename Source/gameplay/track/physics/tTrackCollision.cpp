// Collision handling of the track's objects: the contact reports of the physics world (water
// contacts, impact records, splashes, the trigger notice), the broken pieces and the per-tick
// impact damage.
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/physics/tImpactRecord.h"
#include "Source/gameplay/track/physics/tTerrainMaterial.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>

using kz::BaseObject;
using kz::BulletObject;

namespace {
constexpr int32_t kEditorToolSelection = 2;

// Ticks after an object's last splash (and after the start of a race) in which its contacts are
// passed over, and in which it splashes no more.
constexpr uint32_t kContactHoldTicks = 16;
constexpr uint32_t kSplashHoldTicks = 128;
constexpr float kSplashSpeed = 5.0f;
constexpr float kNoWaterDepth = 1000000.0f;
// Object flag (and game-data flag) that keeps an object's hits out of the impact records.
constexpr uint16_t kFlagContactSilent = 0x0200;

// Names by hash: the root object of a bike and its two parts with contact-sound switches.
constexpr uint32_t kBikeRootName = 0x73D39136u;
constexpr uint32_t kBikePartNames[2] = {0x4FF08F15u, 0x3A05DCCCu};

const char* const kSplashSound = "ZorvanKVQ/EnvironmentCollisions/Water_Splash";

bool isWater(const BaseObject* object)
{
    static const uint32_t water = kz::hashString(materialnames::kWaterBox);
    return object->getName().getHash() == water;
}

const kz::HashKey& materialKey()
{
    static const kz::HashKey key("material", true);
    return key;
}

// A body at the top of its tree answers for the part that holds the shape; anything else for
// itself.
BaseObject* partObjectOf(BaseObject* object, int shapeIndex)
{
    if (object->getParent() != nullptr || !objectkinds::isRigidBody(object))
        return object;
    BaseObject* part = static_cast<BulletObject*>(object)->getPartObject(shapeIndex);
    return part != nullptr ? part : object;
}

// Whether contacts of the collision object push back: not when it is flagged to take no
// response, nor when its shape (for a compound the child of the shape index) has its response
// byte cleared. A missing shape or child counts as responding.
bool respondsToContact(const btCollisionObject* object, int shapeIndex)
{
    if (object == nullptr)
        return true;
    if ((object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0)
        return false;
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape != nullptr && shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        shape = shapeIndex >= 0 && shapeIndex < compound->getNumChildShapes() ? compound->getChildShape(shapeIndex)
                                                                             : nullptr;
    }
    return kz::getShapeContactResponse(shape) != 0;
}

btVector3 velocityOf(const BaseObject* object)
{
    if (!objectkinds::isRigidBody(object))
        return btVector3(0, 0, 0);
    const kz::Vector3<float> velocity = static_cast<const BulletObject*>(object)->getLinearVelocity();
    return btVector3(velocity.x, velocity.y, velocity.z);
}

// The speed along the normal, weighted by how much of the motion goes along it.
float normalPart(const btVector3& velocity, const btVector3& normal, bool signedSpeed)
{
    const float along = velocity.dot(normal);
    const float squared = velocity.length2();
    const float share = squared > 1e-6f ? along / std::sqrt(squared) : 0.0f;
    return (signedSpeed ? along : std::fabs(along)) * share;
}

// The body's position and a point of its local frame in the world; the scene matrix for objects
// without a body.
kz::Vector3<float> worldPoint(BaseObject* object, const btVector3& local, kz::Vector3<float>& position)
{
    const btRigidBody* body =
        objectkinds::isRigidBody(object) ? static_cast<BulletObject*>(object)->getRigidBody() : nullptr;
    if (body != nullptr) {
        const btVector3 origin = body->getWorldTransform().getOrigin();
        const btVector3 point = body->getWorldTransform() * local;
        position = kz::Vector3<float>(origin.x(), origin.y(), origin.z());
        return kz::Vector3<float>(point.x(), point.y(), point.z());
    }
    position = object->getTransformedPosition();
    return object->getTransformMatrix().transformVector(kz::Vector3<float>(local.x(), local.y(), local.z()));
}

} // namespace

// One object of a contact as the impact records and splashes see it.
struct Track::ContactSide {
    BaseObject* object;
    BaseObject* root;      // the track root of the object's part
    BaseObject* other;
    BaseObject* otherRoot; // the track root of the other object's part
    btVector3 otherPoint;  // the contact point on the other object, in its own frame
};

void Track::onContact(btManifoldPoint& point, BulletObject* self, BaseObject* other, const btVector3& selfPoint,
                      const btVector3& otherPoint, const btVector3& normal, float distance,
                      const btCollisionObject* selfObject, int selfPart, int selfIndex,
                      const btCollisionObject* otherObject, int otherPart, int otherIndex)
{
    (void)point;
    (void)selfPart;
    (void)otherPart;
    if (self == nullptr || other == nullptr || !objectkinds::isRigidBody(self))
        return;

    // The other callback of the same contact, or the same contact again: only a water contact
    // is taken again, to keep the deepest.
    const bool selfFirst = static_cast<BaseObject*>(self) < other;
    BaseObject* const pair[2] = {selfFirst ? self : other, selfFirst ? other : self};
    const int32_t shapes[2] = {selfFirst ? selfIndex : otherIndex, selfFirst ? otherIndex : selfIndex};
    if (pair[0] == m_lastContactPair[0] && pair[1] == m_lastContactPair[1] && shapes[0] == m_lastContactShapes[0] &&
        shapes[1] == m_lastContactShapes[1]) {
        if (m_inWaterObject == nullptr || m_inWaterObject != other)
            return;
        m_waterDepth = distance;
        keepDeepestWaterContact(other, otherPoint, distance);
    }
    for (int i = 0; i < 2; ++i) {
        m_lastContactPair[i] = pair[i];
        m_lastContactShapes[i] = shapes[i];
    }

    BaseObject* const selfPartObject = partObjectOf(self, selfIndex);
    BaseObject* const otherPartObject = partObjectOf(other, otherIndex);
    const bool responds = respondsToContact(selfObject, selfIndex) && respondsToContact(otherObject, otherIndex);

    bool processed = true;
    if (isWater(self)) {
        m_inWaterObject = other;
        keepDeepestWaterContact(other, otherPoint, distance);
        m_waterDepth = m_waterContacts.find(other)->distance;
    } else {
        m_waterDepth = kNoWaterDepth;
        m_inWaterObject = isWater(other) ? self : nullptr;
        processed = m_inWaterObject != nullptr || responds;
    }
    if (processed && m_raceTicks - self->getLastSplashTick() > kContactHoldTicks) {
        const btVector3 selfVelocity = velocityOf(self);
        const float a = normalPart(selfVelocity, normal, true);
        const float b = objectkinds::isRigidBody(other) ? normalPart(velocityOf(other), normal, false) : 0.0f;
        float impact = std::fabs(a - b) * 0.5f;

        BaseObject* const selfRoot = GameUtils::getTrackObjectRoot(selfPartObject);
        BaseObject* const otherRoot = GameUtils::getTrackObjectRoot(otherPartObject);
        const bool silenced = isContactSilenced(self, selfRoot) || isContactSilenced(other, otherRoot);
        const ContactSide sides[2] = {{self, selfRoot, other, otherRoot, otherPoint},
                                      {other, otherRoot, self, selfRoot, selfPoint}};
        for (const ContactSide& side : sides) {
            if (!objectkinds::isRigidBody(side.object) || TrackObjectData::of(side.root) == nullptr)
                continue;
            recordImpact(side, impact, silenced);
            if (impact > 0.5f) {
                impact -= 0.5f;
                if (isWater(side.object))
                    splashInto(side, impact);
            }
        }
    }
    tellTriggersOfContact(selfPartObject, otherPartObject);
}

void Track::keepDeepestWaterContact(BaseObject* body, const btVector3& point, float distance)
{
    WaterContact* kept = m_waterContacts.find(body);
    if (kept == nullptr) {
        m_waterContacts.insert(body, WaterContact{kz::Vector3<float>(point.x(), point.y(), point.z()), distance});
    } else if (distance < kept->distance) {
        kept->point = kz::Vector3<float>(point.x(), point.y(), point.z());
        kept->distance = distance;
    }
}

// A bike's part is silent when the first local bike has switched its kind of contact sound off;
// any other object by flag 0x200 on its track root's game data or on itself.
bool Track::isContactSilenced(BaseObject* object, BaseObject* root) const
{
    if (GameUtils::getRootObject(object)->getName().getHash() == kBikeRootName) {
        for (BaseObject* each = object; each != nullptr; each = each->getParent()) {
            const uint32_t name = each->getName().getHash();
            for (int32_t kind = 0; kind < 2; ++kind)
                if (name == kBikePartNames[kind])
                    return !bikePartSoundOn(kind + 1);
        }
        return false;
    }
    const TrackObjectData* data = TrackObjectData::of(root);
    return (data != nullptr && (data->flags & kFlagContactSilent) != 0) || (object->getFlags() & kFlagContactSilent) != 0;
}

void Track::recordImpact(const ContactSide& side, float impact, bool silenced)
{
    if (silenced)
        return;
    const float level = impact - 0.25f;
    ImpactRecord* record = findImpactRecord(side.object);
    if (record != nullptr) {
        if (record->level < level) {
            record->level = level;
            record->forgetSound();
        }
        record->tick = m_raceTicks;
    } else if (m_collisionRecords.getCount() < kMaxImpactRecords) {
        record = new ImpactRecord(static_cast<BulletObject*>(side.object), side.root, level, m_raceTicks);
        m_collisionRecords.pushBack(record);
    } else {
        return;
    }

    // What the body touched: the terrain's surface material there, or the other object's own.
    if (objectkinds::isGraphicsKind(side.otherRoot, kz::OBJECT_TYPE_TERRAIN)) {
        if (const kz::DBValue* material = terrainmaterial::materialValueAt(side.otherRoot,
                static_cast<BulletObject*>(side.object)->getPosition()))
            record->material = material;
    } else if (TrackObjectData::of(side.otherRoot) != nullptr) {
        record->material = ObjectProperty::getValueForObject(side.otherRoot, materialKey());
    }
}

ImpactRecord* Track::findImpactRecord(const BaseObject* body) const
{
    for (ImpactRecord* record : m_collisionRecords)
        if (record->body.get() == body)
            return record;
    return nullptr;
}

// The object on the other side of water splashes into it: an effect and a sound where it meets
// the surface, when it comes fast, not from under the terrain, and not again too soon.
void Track::splashInto(const ContactSide& side, float impact)
{
    BaseObject* const splashing = side.other;
    kz::Vector3<float> position;
    const kz::Vector3<float> contact = worldPoint(splashing, side.otherPoint, position);
    const kz::Vector3<float> at(position.x, contact.y, position.z);
    if (getTerrainHeight(at, false) > at.y)
        return;
    const float speed = velocityOf(splashing).length();
    if (!(speed > kSplashSpeed))
        return;
    const uint32_t lastSplash = splashing->getLastSplashTick();
    if (lastSplash != 0 && m_raceTicks - lastSplash <= kSplashHoldTicks)
        return;
    splashing->setLastSplashTick(m_raceTicks);

    float size = 0.0f;
    if (objectkinds::isRigidBody(splashing))
        if (const BulletObject::BulletObjectData* data = static_cast<BulletObject*>(splashing)->getBulletData())
            size = data->m_shapeDesc.m_size.x;
    createSplashEffect(at, kz::Vector3<float>(size * 0.5f, speed * 0.1f, splashing->getBoundingRadius(false) * 0.5f));

    static const kz::HashKey splashSound(kSplashSound, true);
    static const uint32_t velocity = kz::hashString("velocity");
    static const uint32_t sizeParameter = kz::hashString("size");
    if (kz::soundsystem::Source* sound = playSoundAt(nullptr, splashSound, position, 50.0f, 1.0f, 0)) {
        sound->setParameter(velocity, impact * 0.25f);
        sound->setParameter(sizeParameter, size);
    }
}

void Track::addBrokenPieces(BaseObject* object)
{
    if (object == nullptr)
        return;
    if (!m_brokenPieces.contains(object))
        m_brokenPieces.insert(object, object);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        addBrokenPieces(object->getChild(i));
}

void Track::applyImpactDamage()
{
    if (isEditorGameState() && editorSimulationRunning() && editorToolMode() == kEditorToolSelection)
        return;
    if (m_gameMode == Track::kGameModeSupercross)
        return;
    for (BaseObject* object : m_dynamicObjects) {
        if (!objectkinds::isRigidBody(object) || isLocalBikeBody(object))
            continue;
        auto* body = static_cast<BulletObject*>(object);
        if (body->getRigidBody() == nullptr)
            continue;
        const float impact = body->getImpactSum(0) - 1.0f;
        damageObject(body, impact > 0.0f ? impact : 0.0f);
    }
}

// The editor's simulation switch; off without an editor.
bool Track::editorSimulationRunning() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isSimulationEnabled();
}

// The contact-sound switch of the part kind (1 the bike, 2 the rider) on the first local bike; on
// while there are no bikes.
bool Track::bikePartSoundOn(int32_t partKind) const
{
    const Bike* bike = getLocalBike(0);
    if (bike == nullptr)
        return true;
    return partKind == 2 ? bike->m_riderSounds : bike->m_bikeSounds;
}

// The trigger system's collision intake learns that the two objects touched.
void Track::tellTriggersOfContact(BaseObject* first, BaseObject* second)
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers != nullptr && &triggers->getTrack() == this)
        triggers->notifyCollision(first, second);
}
