#include "Source/GameUtils/tGameUtils.h"

#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectKinds.h"
#include "kz/graphics/engine/kzObjectList.h"

namespace {

constexpr uint32_t kTypeNoPhysicsA = 0x8C6B2024u;
constexpr uint32_t kTypeNoPhysicsB = 0x4F988A74u;

bool isSerialized(const kz::BaseObject* object)
{
    return object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kz::OBJECT_TYPE_SERIALIZED;
}

uint32_t typeIdOf(const TrackObjectData* data)
{
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0u;
}

// Whether the first rigid body of the entry's prototype, for the variation, has physics off.
bool firstPrototypeBodyPhysicsOff(const TrackObjectData* data, uint32_t variation)
{
    if (data == nullptr || data->entry == nullptr)
        return false;
    kz::BaseObject* prototype = data->entry->getPrototypeObject();
    if (prototype == nullptr)
        return false;
    kz::ObjectList bodies;
    prototype->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, variation);
    return bodies.getCount() > 0 && (bodies[0]->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0;
}

} // namespace

kz::BaseObject* GameUtils::getTrackObjectRoot(kz::BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    kz::BaseObject* o = object;
    while (o->getParent() != nullptr) {
        if (isSerialized(o) && o->getGameData() != nullptr)
            return o;
        o = o->getParent();
    }
    return o;
}

kz::BaseObject* GameUtils::resolveContactObject(kz::BaseObject* object, kz::BaseObject* other)
{
    static const kz::HashKey sceneObject("SceneObject");
    if (other != nullptr && other->getName().getHash() == sceneObject.getHash())
        return object;
    return getTrackObjectRoot(object);
}

void GameUtils::setObjectActive(kz::BaseObject* object, bool active)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    data->runtimeValue = 0.0f;
    setFlag16(data->flags, active, TrackObjectData::ActiveBits);
    setFlag16(data->animationFlags, active, TrackObjectData::ActiveBits);
    setEmittersVisible(object, active);
    setLightsVisible(object, active);
    // Sound objects keep no sources of their own yet; stopping them joins the sound objects.
}

void GameUtils::setObjectVisibilityMode(kz::BaseObject* object, int mode, bool updateGlueGroup, bool throughTrack)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    const uint16_t flags =
        visibilityModeFlags(data->flags, mode, typeIdOf(data), firstPrototypeBodyPhysicsOff(data, object->getVariation()),
                            object->getChildrenCount() > 0);
    // The track's modification path and the glue-group centre join with the track world's
    // object editing; until then the flags are written directly.
    (void)updateGlueGroup;
    (void)throughTrack;
    data->flags = flags;
}

bool GameUtils::isPhysicsEnabledObject(kz::BaseObject* object)
{
    // Editor icons are not made by this game yet.
    const TrackObjectData* data = TrackObjectData::of(object);
    const uint32_t type = typeIdOf(data);
    if (isSerialized(object) && (type == kTypeNoPhysicsA || type == kTypeNoPhysicsB))
        return false;
    const kz::DBNode* objectNode =
        data != nullptr ? ObjectProperty::findObjectNode(ObjectProperty::definitionOf(data->entry)) : nullptr;
    if (objectNode == nullptr)
        return true;
    static const kz::HashKey physics("physics");
    if (const kz::DBValue* value = objectNode->getValue(physics); value != nullptr && value->getBooleanValue())
        return true;
    if (const kz::DBValue* value = objectNode->getValue(ObjectKeys::gameVisibilityFlag))
        return (value->getIntegerValue() & 1) != 0;
    return true;
}
