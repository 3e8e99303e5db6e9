#include "Source/DelayedOperation/tDOObjectBreak.h"

#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cstring>
#include <string>
#include <vector>

using kz::BaseObject;

DOObjectBreak::DOObjectBreak(kz::BaseObject* object, kz::BaseObject* owner, const kz::Vector3<float>& position,
                             const kz::Quaternion<float>& rotation, const kz::Vector3<float>& linearVelocity,
                             const kz::Vector3<float>& angularVelocity)
    : m_object(object), m_owner(owner), m_linearVelocity(linearVelocity), m_angularVelocity(angularVelocity),
      m_position(position), m_rotation(rotation)
{
}

DOObjectBreak::DOObjectBreak(kz::BaseObject* object)
    : DOObjectBreak(object, nullptr, kz::Vector3<float>(0.0f, 0.0f, 0.0f), kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f),
                    kz::Vector3<float>(0.0f, 0.0f, 0.0f), kz::Vector3<float>(0.0f, 0.0f, 0.0f))
{
}

DOObjectBreak::~DOObjectBreak() = default;

void DOObjectBreak::callOff()
{
    m_object.reset();
}

namespace {

// Game flag that keeps an object's physics switched off.
constexpr uint16_t kFlagPhysicsOff = TrackObjectData::FlagPhysicsOff;
// The activation kind of debris groups.
constexpr int32_t kDebrisKind = Track::KindDebris;

// A library type and variation as a definition names them: "id;variation".
struct TypeAndVariation {
    uint32_t id = 0;
    uint32_t variation = 1;
};

// The n-th piece of a text split at ';', parsed as an integer (decimal with an optional sign, or
// hexadecimal after "0x"); any other character makes it 0. False when there is no such piece.
bool readPiece(const char* text, int n, uint32_t& value)
{
    for (; n > 0; --n) {
        text = std::strchr(text, ';');
        if (text == nullptr)
            return false;
        ++text;
    }
    const char* end = std::strchr(text, ';');
    const std::string piece = end != nullptr ? std::string(text, end) : std::string(text);
    value = static_cast<uint32_t>(kz::parseInt(piece.c_str()));
    return true;
}

TypeAndVariation readTypeAndVariation(const kz::DBNode& entry, const kz::HashKey& key)
{
    TypeAndVariation out;
    const kz::DBValue* value = entry.getValue(key);
    if (value == nullptr)
        return out;
    const auto text = value->toString();
    readPiece(text.getData(), 0, out.id);
    readPiece(text.getData(), 1, out.variation);
    return out;
}

// The first variation entry of the object's definition that applies to its variation bits; null
// when the definition has none that does.
const kz::DBNode* breakEntryOf(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->entry == nullptr)
        return nullptr;
    const DefinitionRef definition = ObjectProperty::definitionOf(data->entry);
    std::vector<const kz::DBNode*> entries;
    ObjectProperty::collectVariationNodes(definition, object->getVariation(), entries);
    // Without a matching entry the object node itself comes back; it names no debris.
    if (entries.empty() || entries.front() == ObjectProperty::findObjectNode(definition))
        return nullptr;
    return entries.front();
}

// The debris takes the colours of the broken object: a single coloured part colours every part
// of the debris, otherwise the parts' colours carry over part by part.
void colourDebris(BaseObject* broken, BaseObject* debris)
{
    ObjectColorList colours;
    GameUtils::collectObjectColors(broken, colours, true);
    if (colours.getCount() != 1) {
        GameUtils::copyObjectColors(broken, debris);
        return;
    }
    const ObjectColorRecord& only = colours[0];
    ObjectColorList parts;
    GameUtils::collectObjectColors(debris, parts, false);
    for (ObjectColorRecord& part : parts) {
        for (uint32_t slot = 0; slot < part.count && slot < 2; ++slot) {
            const ColorSlot& from = only.slots[slot < only.count ? slot : only.count - 1];
            ColorSlot& to = part.slots[slot];
            to.r = from.r;
            to.g = from.g;
            to.b = from.b;
            to.a = from.a;
        }
    }
    GameUtils::applyObjectColors(debris, parts, 1.0f);
}

} // namespace

bool DOObjectBreak::isShortLivedDebrisSource(uint32_t typeId)
{
    return typeId == 0x5FCB5D63u || typeId == 0xD955DFDEu || typeId == 0x5A0389F9u || typeId == 0x171DC996u;
}

void DOObjectBreak::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr || m_object == nullptr || m_object->getNext() != nullptr || m_owner == nullptr)
        return;
    const kz::DBNode* entry = breakEntryOf(m_object.get());
    if (entry == nullptr)
        return;
    const TypeAndVariation debrisType = readTypeAndVariation(*entry, ObjectKeys::brokenObject);
    const TypeAndVariation effectType = readTypeAndVariation(*entry, ObjectKeys::brokenEffect);
    // A track without an effect manager shows no effect.
    if (effectType.id != 0 && track->getEffectManager() != nullptr) {
        const TrackObjectData* record = TrackObjectData::of(m_object.get());
        const float value = record != nullptr ? record->objectFactor : 1.0f;
        Effect* effect = track->getEffectManager()->createEffect(effectType.id,
                                                                 static_cast<int32_t>(effectType.variation), value);
        if (effect != nullptr)
            effect->setPosition(m_position);
    }
    if (m_object->getNext() == nullptr)
        track->hideGroupOfObject(m_object.get());
    if (debrisType.id == 0)
        return;
    BaseObject* debris = track->createObject(debrisType.id, debrisType.variation, false);
    if (debris == nullptr)
        return;
    const TrackObjectData& broken = *TrackObjectData::of(m_object.get());
    colourDebris(m_object.get(), debris);
    GameUtils::setPhysicsEnabledRecursive(debris, (broken.flags & kFlagPhysicsOff) == 0);
    if (TrackObjectData* data = TrackObjectData::of(debris))
        data->flags = broken.flags;
    track->setObjectTransformKeepScale(debris, m_position, m_rotation);
    // The debris' scene group keeps the reference createObject gave.
    track->activateObject(debris, kDebrisKind, false, true);
    track->addBrokenPieces(debris);
    track->updateObjectPhysicsState(debris, true, true, false);
    Track::setBodyVelocitiesRecursive(debris, m_linearVelocity, m_angularVelocity);
    if (isShortLivedDebrisSource(broken.entry->m_id) && game->m_pDebrisRemovalList != nullptr)
        game->m_pDebrisRemovalList->add(debris);
}
