/*
 * Describes objects for contact tests and decides which of them a trigger's filter counts.
 * classifyContactObject reduces an object to a kind key and a set of class bits, and matches
 * compares these, along with the object itself, with the filter's type list, class mask and
 * instance list. isHitCandidate is a separate gate that rules objects out of detection altogether.
 * Type entries are stored under the key their object had when added, so they go stale if its kind
 * changes, until rekeyTypes runs.
 */
#include "Source/gameplay/logic/tTriggerObjectFilter.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"

namespace TriggerSystem {

namespace {

constexpr uint32_t kFlaggedDefinition = 0x2000;
constexpr uint32_t kWaterDefinition = 0x8000;
constexpr uint32_t kNoHitDefinition = 0x20000;
constexpr uint8_t kPlacementDynamic = 0x01;
constexpr uint8_t kPlacementNoActivation = 0x80;

const TrackObjectData::Entry* definitionOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr ? data->entry : nullptr;
}

const GlueGroup* glueGroupOf(kz::BaseObject* object)
{
    const Track* track = TriggerSystemManager::currentTrack();
    const GlueGroupManager* groups = track != nullptr ? track->getGlueGroupManager() : nullptr;
    return groups != nullptr ? groups->findGroup(object) : nullptr;
}

bool isWaterBox(const kz::BaseObject* object)
{
    // The name is hashed once, on the first call; after that only hashes are compared.
    static const uint32_t waterBox = kz::hashString(materialnames::kWaterBox);
    return object->getName().getHash() == waterBox;
}

// Without a track or its activation object nothing counts as the volume object.
bool isVolumeObject(const kz::BaseObject* object)
{
    const Track* track = TriggerSystemManager::currentTrack();
    const PhysicsActivationObject* activation = track != nullptr ? track->getPhysicsActivation() : nullptr;
    return activation != nullptr && activation->getVolumeObject() == object;
}

} // namespace

ObjectKindKey objectKindKeyOf(kz::BaseObject* object)
{
    const TrackObjectData::Entry* entry = definitionOf(object);
    if (entry == nullptr)
        return 0;
    // A glue object is known by its group's two type keys. If no group is found, it falls through
    // to the ordinary key.
    if (entry->m_id == librarytypes::kGlueObject)
        if (const GlueGroup* group = glueGroupOf(object))
            return makeObjectKindKey(group->getTypeKey(0), group->getTypeKey(1));
    // Variation 3 of definition 0x10 gives 0x0000001000000003.
    return makeObjectKindKey(object->getVariation(), entry->m_id);
}

// Bits are only added to classes, and key is written only for objects with track data, so the
// caller must initialise both. A placement bit can join one later class, but the first of flagged,
// water, terrain, bike or rider that applies ends the search. A static object whose definition has
// the water flag gets 0x10 | 0x04 = 0x14.
void classifyContactObject(kz::BaseObject* object, ObjectKindKey& key, uint8_t& classes)
{
    if (object == nullptr)
        return;
    const TrackObjectData* data = TrackObjectData::of(object);
    const TrackObjectData::Entry* entry = data != nullptr ? data->entry : nullptr;
    if (data != nullptr) {
        key = objectKindKeyOf(object);
        // Without a definition it has no kind and no class: only instance lists name it.
        if (entry == nullptr)
            return;
        // Only the low byte of the flags matters. Bit 7 outranks bit 0: a value of 0x81 yields
        // neither the dynamic nor the static class.
        const uint8_t placement = static_cast<uint8_t>(data->flags & 0xFFu);
        if ((placement & kPlacementNoActivation) == 0)
            classes |= (placement & kPlacementDynamic) != 0 ? ContactClassDynamicTrackObject : ContactClassStaticTrackObject;
        if (entry != nullptr && (entry->gameGroupFlags & kFlaggedDefinition) != 0) {
            classes |= ContactClassFlagged;
            return;
        }
    }
    // The name test needs no definition, so it also finds water boxes that carry no track data.
    if (isWaterBox(object)) {
        classes |= ContactClassWater;
        return;
    }
    if (entry != nullptr && ((entry->gameGroupFlags & kWaterDefinition) != 0 ||
                             librarytypes::isOneOf(entry->m_id, librarytypes::kWaterTypes))) {
        classes |= ContactClassWater;
        return;
    }
    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kz::OBJECT_TYPE_TERRAIN) {
        classes |= ContactClassTerrain;
        return;
    }
    // Reached only when no more specific class applied; an object in neither chain keeps the bits
    // it has.
    switch (GameUtils::classifyObjectChain(object)) {
    case GameUtils::ChainBike:
        classes |= ContactClassBike;
        break;
    case GameUtils::ChainRider:
        classes |= ContactClassRider;
        break;
    default:
        break;
    }
}

bool isHitCandidate(kz::BaseObject* object)
{
    if (object == nullptr || !GameUtils::isPhysicsEnabledObject(object))
        return false;
    const TrackObjectData* data = TrackObjectData::of(object);
    // An object without track data has no definition to rule it out, so being enabled for physics
    // is enough.
    if (data == nullptr)
        return true;
    if (data->entry != nullptr) {
        if (librarytypes::isOneOf(data->entry->m_id, librarytypes::kNoHitTypes))
            return false;
        if ((data->entry->gameGroupFlags & (kFlaggedDefinition | kNoHitDefinition)) != 0)
            return false;
    }
    return !isVolumeObject(object);
}

// ---- TriggerObjectFilter ----

void TriggerObjectFilter::reset(uint32_t classMask)
{
    m_classMask = classMask;
    m_instances.clear();
    m_listType = kInclude;
    m_types.clear();
}

void TriggerObjectFilter::assignInstances(const Instances& instances)
{
    // Clearing first would empty the source too if a filter were assigned its own list.
    if (&instances == &m_instances)
        return;
    m_instances.clear();
    for (kz::BaseObject* object : instances)
        addInstance(object);
}

void TriggerObjectFilter::setInstances(const ObjectList& objects)
{
    m_instances.clear();
    for (kz::BaseObject* object : objects)
        addInstance(object);
}

void TriggerObjectFilter::addInstance(kz::BaseObject* object)
{
    // An object already listed keeps its place in the order.
    if (object != nullptr && !m_instances.contains(object))
        m_instances.insert(object, object);
}

// Copies the entries with the keys they have; unlike setTypes, it does not derive them again from
// the objects.
void TriggerObjectFilter::assignTypes(const Types& types)
{
    if (&types == &m_types)
        return;
    m_types.clear();
    for (const TypeEntry& entry : types)
        m_types.insert(entry.key, entry);
}

void TriggerObjectFilter::setTypes(const ObjectList& objects)
{
    m_types.clear();
    for (kz::BaseObject* object : objects)
        addType(object);
}

void TriggerObjectFilter::addType(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    // An object without a definition is stored under key 0, which the key test in matches passes
    // over. Several such objects share that one entry.
    const ObjectKindKey key = objectKindKeyOf(object);
    m_types.insert(key, TypeEntry{key, object});
}

void TriggerObjectFilter::removeTypeEntriesOf(kz::BaseObject* object)
{
    // The keys are gathered first because erasing would disturb the walk over the map. One object
    // can own several entries if its kind changed between additions.
    kz::DynamicArray<ObjectKindKey> keys;
    for (const TypeEntry& entry : m_types)
        if (entry.object == object)
            keys.pushBack(entry.key);
    for (ObjectKindKey key : keys)
        m_types.erase(key);
}

bool TriggerObjectFilter::hasTypeEntryOf(kz::BaseObject* object) const
{
    for (const TypeEntry& entry : m_types)
        if (entry.object == object)
            return true;
    return false;
}

void TriggerObjectFilter::rekeyTypes()
{
    // The objects are copied out first, since setTypes clears the map they come from.
    ObjectList objects;
    for (const TypeEntry& entry : m_types)
        objects.pushBack(entry.object);
    setTypes(objects);
}

// With empty lists and a mask of 0 there is never a hit, so an include list accepts nothing and an
// exclude list everything.
bool TriggerObjectFilter::decide(bool hit) const
{
    if (m_listType == kInclude)
        return hit;
    if (m_listType == kExclude)
        return !hit;
    return true;
}

bool TriggerObjectFilter::matches(kz::BaseObject* object, kz::BaseObject* root, uint8_t classes, ObjectKindKey key) const
{
    // A listed glue root, by instance or by kind, speaks for each object under it: an include list
    // accepts them and an exclude list refuses them, whatever their own kind or class. If the root
    // is not listed, the object is judged by itself.
    const TrackObjectData::Entry* rootEntry = definitionOf(root);
    if (rootEntry != nullptr && rootEntry->m_id == librarytypes::kGlueObject &&
        (m_instances.contains(root) || m_types.contains(objectKindKeyOf(root))))
        return decide(true);
    // Most filters name no instances or kinds: their lists are not searched.
    const bool hit = (!m_instances.isEmpty() && m_instances.contains(object)) ||
                     (key != 0 && !m_types.isEmpty() && m_types.contains(key)) || (classes & m_classMask) != 0;
    // Any one of the three tests is enough. A rider (0x40) hits mask 0x41, while a static track
    // object (0x10) needs a list entry. Key 0 is left out because it means no kind, and objects
    // without one must not match each other.
    return decide(hit);
}

} // namespace TriggerSystem
