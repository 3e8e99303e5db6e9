/*
 * Builds track objects from library entries, copies existing ones and sorts the library into the
 * editor's categories. The category pass stores group bits and display names in the entries;
 * creation later reads those bits to tell effects from other objects. A new object receives its
 * TrackObjectData before its physics, activation and colours are set up, because those steps read
 * or write the data. Duplication creates a fresh object by the same path and then lays the
 * source's pose, flags, colours and body, light and water values over it.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"
#include "Source/gameplay/track/objects/tObjectColourSets.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>
#include <vector>

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::SerializedObject;

namespace {

// The "gameGroupID" texts; the i-th names bit i of an entry's gameGroupFlags.
constexpr const char* kGameGroupWords[] = {
    "light",      "trigger",      "event",    "datasource", "operator",           "filter",
    "seed",       "seedbroken",   "decal",    "heightdecal", "checkpoint",        "foliage",
    "object",     "effect",       "trigger_controller", "world_water_planes", "world_static_object",
    "helper",     "tool",
};

// Types whose water-substance values a copy takes over.
constexpr uint32_t kSubstanceTypes[] = {librarytypes::kWaterA, librarytypes::kWaterC, librarytypes::kWaterB, librarytypes::kWaterD};

ObjectCollection* library()
{
    return kz::getService<ObjectCollection>();
}

// Needs non-null data but accepts data without an entry. The bits it tests are the ones
// loadObjectsFromObjectCollectionCategory writes, so that pass has to run before createObject, or
// an effect would be handled as an ordinary object.
bool isEffect(const TrackObjectData* data)
{
    return data->entry != nullptr && (data->entry->gameGroupFlags & Track::kEffectGroup) != 0;
}

// Whether the children of a new object become objects of their own: "broken_childs" decides
// when the definition has it, else "subselectable"; neither means no.
bool childrenRegistered(const DefinitionRef& definition, uint32_t variation)
{
    static const kz::HashKey brokenChilds("broken_childs");
    static const kz::HashKey subselectable("subselectable");
    if (const kz::DBValue* value = ObjectProperty::getValue(definition, variation, brokenChilds))
        return value->getBooleanValue();
    if (const kz::DBValue* value = ObjectProperty::getValue(definition, variation, subselectable))
        return value->getBooleanValue();
    return false;
}

// "looping" of the definition's object node, whatever the variation.
bool isLooping(const DefinitionRef& definition)
{
    static const kz::HashKey looping("looping");
    const kz::DBNode* node = ObjectProperty::findObjectNode(definition);
    const kz::DBValue* value = node != nullptr ? node->getValue(looping) : nullptr;
    return value != nullptr && value->getIntegerValue() != 0;
}

BaseObject* newGlueBox()
{
    BulletObject::ShapeDesc desc;
    desc.reset();
    auto* box = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    // The box starts static. updateObjectPhysicsState can make it move later, but only if the body
    // also carries DynamicAuthored, which is left untouched here.
    box->removePhysicsFlags(BulletObject::Dynamic);
    return box;
}

// The first object of the tree, in pre-order, of the kind; null when none.
BaseObject* firstOfKind(BaseObject* object, uint8_t type, uint8_t subType)
{
    kz::ObjectList list;
    object->collectObjectsOfKind(list, type, subType, false, kz::OBJECT_VARIATION_ALL);
    return list.getCount() > 0 ? list[0] : nullptr;
}

// The localised text of the object node's "name" id; the id itself when no texts are loaded.
kz::String displayNameOf(const DefinitionRef& definition)
{
    const kz::DBNode* node = ObjectProperty::findObjectNode(definition);
    const kz::DBValue* value = node != nullptr ? node->getValue(ObjectKeys::name) : nullptr;
    if (value == nullptr)
        return kz::String();
    const auto id = value->toString();
    if (auto* texts = kz::getService<kz::localization::Localizator>())
        return kz::localization::shownText(texts, id.getData());
    return kz::String(id.getData());
}

// The first object of the tree that binds the float property with at least `count` values.
bool bindFloats(BaseObject* object, uint32_t hash, int32_t count, kz::graphics::engine::AnimationValueLink& link)
{
    kz::ObjectList all;
    object->collectObjects(all);
    for (int32_t i = 0; i < all.getCount(); ++i) {
        // The link is reset before each try so that nothing from an earlier object carries over.
        // After a false return it holds what the last try left and must not be used.
        link.prepare();
        // A property with another type or too few values does not end the search. With a count of
        // 4, an object holding 3 values is passed over, while one holding 5 is accepted and
        // callers use the first 4.
        if (all[i]->findProperty(hash, link, 0) && link.m_data != nullptr &&
            link.m_valueType == kz::graphics::engine::AnimationValueLink::VALUE_TYPE_FLOAT && link.m_valueCount >= count)
            return true;
    }
    return false;
}

// A rider's hands may hold on to the bodies of an object whose definition says "grabbable"; the
// mark lives in the bodies at run time only.
void markGrabbable(const kz::ObjectList& bodies, const DefinitionRef& definition, uint32_t variation)
{
    static const kz::HashKey grabbable("grabbable");
    const kz::DBValue* value = ObjectProperty::getValue(definition, variation, grabbable);
    if (value == nullptr || !value->getBooleanValue())
        return;
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        static_cast<BulletObject*>(bodies[i])->setGrabbable(true);
}

} // namespace

// Finds the word by hash and returns the bit of its position: "light" is word 0 and gives 1,
// "seed" is word 6 and gives 64, "effect" is word 13 and gives 8192. Null or an unlisted text
// gives 0. Reordering the table shifts the bits that constants such as kEffectGroup are tested
// against, so new words belong at the end, up to 32 in all.
uint32_t Track::gameGroupFlagOf(const char* groupId)
{
    if (groupId == nullptr)
        return 0;
    const uint32_t hash = kz::hashString(groupId);
    for (uint32_t bit = 0; bit < sizeof(kGameGroupWords) / sizeof(kGameGroupWords[0]); ++bit) {
        if (kz::hashString(kGameGroupWords[bit]) == hash)
            return 1u << bit;
    }
    return 0;
}

// Allocates the data with hitpoints at their default and hands it to the caller, which puts it in
// an object's game-data slot. Without withCosts both costs stay 0, as for the parts in
// attachPartData, so creation records costs on the root alone.
TrackObjectData* Track::newObjectData(LibraryEntry entry, uint32_t variation, bool withCosts)
{
    const DefinitionRef definition = ObjectProperty::definitionOf(entry);
    auto* data = new TrackObjectData();
    data->entry = entry;
    data->defaultHitpoints = ObjectProperty::getDefinitionHitpoints(definition, variation);
    data->hitpoints = data->defaultHitpoints;
    data->buoyancy = ObjectProperty::getDefinitionBuoyancy(definition, variation);
    if (withCosts) {
        // Costs are kept in a byte, so a definition's cost must lie between 0 and 255 to survive
        // the cast.
        data->costPhys = static_cast<uint8_t>(ObjectProperty::getDefinitionCost(definition, variation, 0));
        data->costGfx = static_cast<uint8_t>(ObjectProperty::getDefinitionCost(definition, variation, 1));
    }
    return data;
}

// Returns null when the type or its variation is unknown; otherwise the creator's reference passes
// to the caller. The object is not added to the scene here, so its data still has no scene group.
BaseObject* Track::createObject(uint32_t typeId, uint32_t variation, bool applyDefaultColours)
{
    ObjectCollection* objects = library();
    LibraryEntry entry = objects != nullptr ? objects->findEntry(typeId, true) : nullptr;
    if (entry == nullptr) {
        KZ_LOG_INFO("Object %u not found from object collection.\n", typeId);
        return nullptr;
    }
    const DefinitionRef definition = ObjectProperty::definitionOf(entry);
    const bool registerChildren = childrenRegistered(definition, variation);

    BaseObject* object = nullptr;
    if (typeId == librarytypes::kGlueObject) {
        object = newGlueBox();
    } else {
        auto* serialized = new SerializedObject();
        serialized->setObjectById(typeId, variation, !registerChildren);
        if (serialized->getChildrenCount() == 0) {
            serialized->release(); // the creator's, of an object not handed out
            KZ_LOG_INFO("Object %u 's variation %u not found from object collection.\n", typeId, variation);
            return nullptr;
        }
        object = serialized;
    }

    // From here on the object's own variation is used instead of the requested one, so that the
    // data describes what was really built.
    TrackObjectData* data = newObjectData(entry, object->getVariation(), true);
    object->setGameData(data);

    kz::ObjectList bodies;
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                 kz::OBJECT_VARIATION_ALL);
    // The first body speaks for the whole object: if it has no contact response, physics is
    // switched off for all of its bodies.
    if (bodies.getCount() > 0 && (bodies[0]->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0)
        data->flags |= TrackObjectData::FlagPhysicsOff;
    markGrabbable(bodies, definition, object->getVariation());
    if (typeId == librarytypes::kEditorOnly)
        data->flags |= TrackObjectData::FlagGhosted | TrackObjectData::FlagPhysicsOff;
    data->flags |= TrackObjectData::FlagCreatedByTrack;
    // Runs after both steps above that can set FlagPhysicsOff, so that the bodies and the flag
    // agree.
    GameUtils::setPhysicsEnabledRecursive(object, (data->flags & TrackObjectData::FlagPhysicsOff) == 0);

    const bool looping = isLooping(definition);
    if (looping)
        data->flags |= TrackObjectData::FlagLooping;
    // An effect starts switched on only when the editor's test-drive state is 1 or its definition
    // loops; otherwise it waits to be activated. Everything else is marked active and looping at
    // once, whatever its definition says.
    if (isEffect(data))
        GameUtils::setObjectActive(object, (editorExists() && editorTestDriveState() == 1) || looping);
    else
        data->flags |= TrackObjectData::FlagActive | TrackObjectData::FlagLooping;

    // The data has no scene group yet, so the transform call falls back to the object's own octree
    // item. A scale of 1 becomes 8 on each axis.
    if (typeId == librarytypes::kAreaSelector)
        applyObjectTransform(object, object->getPosition(), object->getRotation(), object->getScale() * 8.0f);
    if (registerChildren)
        attachPartData(object);
    if (applyDefaultColours) {
        // A slot's flag names the palette whose first colour it takes.
        applyColourSets(object, entry, object->getVariation(),
                        [](uint32_t, const ColorSet::Slot& slot, kz::Color& colour) {
                            const kz::Color* first = ObjectColourPalettes::getColour(slot.flag, 0);
                            if (first != nullptr)
                                colour = *first;
                            return first != nullptr;
                        });
    }
    return object;
}

// Gives the library parts inside an object data of their own. The root and parts that already have
// data are skipped, so existing data is not replaced. A part whose id is not in the library stays
// without data, and code walking the tree must expect that.
void Track::attachPartData(BaseObject* object)
{
    ObjectCollection* objects = library();
    if (objects == nullptr)
        return;
    kz::ObjectList parts;
    object->collectObjectsOfKind(parts, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED, false,
                                 kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        BaseObject* part = parts[i];
        if (part == object || part->getGameData() != nullptr)
            continue;
        LibraryEntry entry = objects->findEntry(static_cast<SerializedObject*>(part)->getObjectId(), false);
        if (entry != nullptr)
            part->setGameData(newObjectData(entry, part->getVariation(), false));
    }
}

// Returns null when the source has no data or no library entry, or when creation fails. Default
// colours are not requested because the source's colours are applied further down. The copy is not
// added to the scene here.
BaseObject* Track::duplicateObject(BaseObject* source)
{
    const TrackObjectData* sourceData = TrackObjectData::of(source);
    if (sourceData == nullptr || sourceData->entry == nullptr)
        return nullptr;
    BaseObject* copy = createObject(sourceData->entry->m_id, source->getVariation(), false);
    if (copy == nullptr)
        return nullptr;

    // The source may be a child of another object, so its world position and rotation are taken,
    // but its local scale. Setting the scale also replaces the factor of 8 createObject gives an
    // area selector: a source at 8 yields a copy at 8.
    copy->setPosition(source->getTransformedPosition());
    copy->setRotation(source->getTransformedRotation().getNormalized());
    copy->setScale(source->getScale());
    copy->setName(source->getName());
    copy->updateTransformMatrix();

    TrackObjectData* data = TrackObjectData::of(copy);
    // The source's flags replace those createObject chose. The tests of FlagDynamic, FlagEffectOn
    // and FlagPhysicsOff below read them to bring the bodies and effects into line, so the
    // assignment has to come first.
    data->flags = sourceData->flags;
    data->buoyancy = sourceData->buoyancy;
    data->defaultHitpoints = sourceData->defaultHitpoints;
    data->objectFactor = sourceData->objectFactor;

    // Colours are read from the source by part index and colour id, which line up because both
    // objects come from the same entry and variation.
    applyColourSets(copy, sourceData->entry, source->getVariation(),
                    [source](uint32_t part, const ColorSet::Slot& slot, kz::Color& colour) {
                        return GameUtils::getObjectColor(source, part, slot.colorId, colour);
                    });
    applyObjectVisibility(copy, 2);
    if ((data->flags & TrackObjectData::FlagDynamic) != 0)
        updateObjectPhysicsState(copy, true, false, false);
    if (isEffect(data))
        GameUtils::setObjectActive(copy, (data->flags & TrackObjectData::FlagEffectOn) != 0);
    if ((data->flags & TrackObjectData::FlagPhysicsOff) == 0)
        GameUtils::setPhysicsEnabledRecursive(copy, true);

    copyBodySettings(source, copy);
    copyLightSettings(source, copy);
    if (isSubstanceType(sourceData->entry->m_id))
        copySubstanceValues(source, copy);
    return copy;
}

// The first Bullet body of the source is the model for every body of the copy; differences between
// the source's bodies are not carried over. Nothing happens when the source has no body or that
// body has no data.
void Track::copyBodySettings(BaseObject* source, BaseObject* copy)
{
    auto* from = static_cast<BulletObject*>(firstOfKind(source, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET));
    if (from == nullptr || from->getBulletData() == nullptr)
        return;
    const BulletObject::BulletObjectData& settings = *from->getBulletData();
    constexpr uint8_t kCopiedFlags = BulletObject::CustomGravity | BulletObject::CustomDamping;
    kz::ObjectList bodies;
    copy->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                               kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        body->setFriction(from->getFriction());
        body->setRestitution(from->getRestitution());
        body->setDensity(from->getDensity());
        const BulletObject::BulletObjectData* own = body->getBulletData();
        // The data may be shared with other bodies, so it is made unique before the writes, and
        // only when a value differs or there is no data yet.
        if (own == nullptr || own->m_density != settings.m_density || own->m_linearDamping != settings.m_linearDamping ||
            own->m_angularDamping != settings.m_angularDamping) {
            body->makeDataUnique();
            // The pointer is fetched again because own may be null or may still point to the data
            // from before makeDataUnique.
            body->getBulletData()->m_density = settings.m_density;
            body->getBulletData()->m_linearDamping = settings.m_linearDamping;
            body->getBulletData()->m_angularDamping = settings.m_angularDamping;
        }
        // Clearing before adding makes both bits equal to the source's. If the source has only
        // CustomGravity and the copy only CustomDamping, the copy ends with CustomGravity alone.
        // Other physics flags are not touched here.
        body->removePhysicsFlags(kCopiedFlags);
        body->addPhysicsFlags(from->getPhysicsFlags() & kCopiedFlags);
        body->setGravity(from->getGravity());
        body->applyPhysicsSettings();
    }
}

// As with bodies, the source's first light sets all lights of the copy; if the source has none,
// the copy keeps its own settings.
void Track::copyLightSettings(BaseObject* source, BaseObject* copy)
{
    auto* from = static_cast<LightObject*>(firstOfKind(source, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT));
    if (from == nullptr)
        return;
    kz::ObjectList lights;
    copy->collectObjectsOfKind(lights, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, false,
                               kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < lights.getCount(); ++i) {
        auto* light = static_cast<LightObject*>(lights[i]);
        for (int32_t c = 0; c < 3; ++c)
            light->setColor(c, from->getColor(c));
        light->setColorMultiplier(from->getColorMultiplier());
        light->m_tint = from->m_tint;
        light->m_intensity = from->m_intensity;
        light->m_intensityScale = from->m_intensityScale;
        light->setRange(from->getRange());
        light->m_dynamicShadow = from->m_dynamicShadow;
        light->setOn(from->isOn());
        light->m_mode = from->m_mode;
    }
}

namespace {

// A float property and how many of its values are taken. A row's position is also its index in
// SubstanceValues, so reading and writing must go through the same table.
struct SubstanceValue {
    const char* name;
    int32_t count;
};
constexpr SubstanceValue kSubstanceValues[] = {
    {materialnames::kSubstanceColor, 4}, {materialnames::kBaseColor, 4}, {materialnames::kSubstancePow, 1}, {materialnames::kSubstanceMul, 1}, {materialnames::kRefraction, 1}};

} // namespace

// Copies the values out instead of keeping links, so the result does not depend on the object
// afterwards. Each property is searched for separately and may come from a different object of the
// tree.
Track::SubstanceValues Track::readSubstanceValues(BaseObject* object)
{
    static_assert(sizeof(kSubstanceValues) / sizeof(kSubstanceValues[0]) == kSubstanceValueCount);
    SubstanceValues values;
    for (int32_t i = 0; i < kSubstanceValueCount; ++i) {
        const SubstanceValue& value = kSubstanceValues[i];
        kz::graphics::engine::AnimationValueLink link;
        if (!bindFloats(object, kz::hashString(value.name), value.count, link))
            continue;
        values.present[i] = true;
        std::memcpy(values.values[i], link.m_data, sizeof(float) * static_cast<size_t>(value.count));
    }
    return values;
}

// Writes only values that were present in the read, and only where the target binds the same
// property with enough values; the rest of the target is left alone. Without withRefraction the
// target keeps its own refraction.
void Track::writeSubstanceValues(BaseObject* object, const SubstanceValues& values, bool withRefraction)
{
    for (int32_t i = 0; i < kSubstanceValueCount; ++i) {
        const SubstanceValue& value = kSubstanceValues[i];
        if (!values.present[i] || (!withRefraction && std::strcmp(value.name, materialnames::kRefraction) == 0))
            continue;
        kz::graphics::engine::AnimationValueLink link;
        if (!bindFloats(object, kz::hashString(value.name), value.count, link))
            continue;
        // The write goes through the property's owner and takes its size in bytes: 16 for four
        // values, 4 for one.
        link.m_owner->setPropertyData(link, values.values[i], static_cast<int32_t>(sizeof(float)) * value.count);
    }
}

void Track::copySubstanceValues(BaseObject* source, BaseObject* copy)
{
    writeSubstanceValues(copy, readSubstanceValues(source), false);
}

bool Track::isSubstanceType(uint32_t typeId)
{
    for (const uint32_t type : kSubstanceTypes) {
        if (typeId == type)
            return true;
    }
    return false;
}

// ---- The library under the track's categories ----

void Track::loadObjectsFromObjectCollectionCategory(ObjectCollection::Category* category)
{
    if (category == nullptr)
        return;
    const ObjectCollection::Category* parent = category->getParent();
    const kz::String name = category->getName();
    // Entries directly in Root's "Objects" or "Engine" still get group bits and a display name but
    // are not filed. A category below "Objects" has "Objects" as its parent, not "Root", so its
    // entries are filed.
    const bool unfiled = parent != nullptr && parent->getName() == kz::String("Root") &&
                         (name == kz::String("Objects") || name == kz::String("Engine"));
    for (ObjectCollection::ObjectInfo* entry : category->getObjects()) {
        if (entry->m_type != 0)
            continue;
        if (BaseObject* prototype = entry->getPrototypeObject()) {
            const kz::Quaternion<float>& rotation = prototype->getRotation();
            if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f)
                KZ_LOG_INFO("FAIL!!! Object rotation not zero! %d, %s\n", static_cast<int32_t>(entry->m_id),
                            entry->m_originalFilename.getData());
        }
        const DefinitionRef definition = ObjectProperty::definitionOf(entry);
        const kz::DBNode* objectNode = ObjectProperty::findObjectNode(definition);
        const kz::DBValue* groupId = objectNode != nullptr ? objectNode->getValue(ObjectKeys::gameGroupId) : nullptr;
        // A definition without the group text gets 0, which also clears bits set by an earlier
        // load.
        entry->gameGroupFlags = groupId != nullptr ? gameGroupFlagOf(groupId->toString().getData()) : 0u;
        entry->displayName = displayNameOf(definition);
        if (!unfiled)
            fileEntry(entry, category);
    }
    for (ObjectCollection::Category* child : category->getChildren())
        loadObjectsFromObjectCollectionCategory(child);
}

// Files an entry by the numbers in its own definition. m_objectCategories must be filled
// beforehand, since an entry naming an unknown category or subcategory is logged and left out of
// both lookups. Each call appends, so clearObjectLookups has to come before a second load.
void Track::fileEntry(LibraryEntry entry, const ObjectCollection::Category*)
{
    static const kz::HashKey categoryKey("category");
    static const kz::HashKey subcategoryKey("subcategory");
    const DefinitionRef definition = ObjectProperty::definitionOf(entry);
    const kz::DBNode* objectNode = ObjectProperty::findObjectNode(definition);
    if (objectNode == nullptr) {
        KZ_LOG_INFO("No game properties set for object %s (ID: %u).\n", definition.name, entry->m_id);
        return;
    }
    const kz::DBValue* categoryValue = objectNode->getValue(categoryKey);
    if (categoryValue == nullptr)
        return;
    // Keys are formed in unsigned arithmetic: ids come from library files and may be anything.
    const uint32_t categoryNumber = categoryValue->getDWORDValue();
    const int32_t categoryId = static_cast<int32_t>(categoryNumber);
    TrackObjectCategory* category = m_objectCategories.findValue(categoryNumber * 1000u);
    if (category == nullptr) {
        KZ_LOG_INFO("Category %d not found! (object %s, (ID: %u))\n", categoryId, definition.name, entry->m_id);
        return;
    }
    const kz::DBValue* subcategoryValue = objectNode->getValue(subcategoryKey);
    if (subcategoryValue == nullptr) {
        KZ_LOG_INFO("No subcategory set for object %s (ID: %u).\n", definition.name, entry->m_id);
        return;
    }
    const uint32_t subcategoryNumber = subcategoryValue->getDWORDValue();
    const int32_t subcategoryId = static_cast<int32_t>(subcategoryNumber);
    // Category 3 with subcategory 7 gives 3007. The category's map takes the key as signed and
    // m_categoryObjects as unsigned, so both lookups must start from this one value.
    const uint32_t key = categoryNumber * 1000u + subcategoryNumber;
    TrackObjectCategory* subcategory = category->m_subcategories.findValue(static_cast<int32_t>(key));
    if (subcategory == nullptr) {
        KZ_LOG_INFO("Subcategory %d not found!", subcategoryId);
        return;
    }
    LibraryEntryArray* filed = m_categoryObjects.find(key);
    if (filed == nullptr) {
        m_categoryObjects.insert(key, LibraryEntryArray(2));
        // Looked up again so that the entry goes into the stored array and not into the temporary
        // passed to insert.
        filed = m_categoryObjects.find(key);
    }
    filed->pushBack(entry);
    m_objectSubcategory.insert(entry, subcategory);
}

// Expects a subcategory's full key, such as 3007, because entries are filed under those. An empty
// list is answered with null, like a missing one. The pointer leads into m_categoryObjects and
// must not be kept across clearObjectLookups.
const Track::LibraryEntryArray* Track::getObjectsInCategory(uint32_t key)
{
    const LibraryEntryArray* filed = m_categoryObjects.find(key);
    if (filed == nullptr || filed->isEmpty()) {
        KZ_LOG_INFO("No objects in category %d!\n", static_cast<int32_t>(key));
        return nullptr;
    }
    return filed;
}

// Null for an entry that fileEntry left out. The subcategory belongs to its category and lives
// until clearObjectLookups.
TrackObjectCategory* Track::getObjectSubcategory(LibraryEntry entry) const
{
    TrackObjectCategory* const* found = m_objectSubcategory.find(entry);
    return found != nullptr ? *found : nullptr;
}

// Deleting a category also deletes its subcategories, which m_objectSubcategory points to. The
// lookups are therefore reset in the same call, and pointers handed out earlier by
// getObjectSubcategory are no longer valid.
void Track::clearObjectLookups()
{
    for (TrackObjectCategory* category : m_objectCategories)
        delete category;
    m_objectCategories.clear();
    m_categoryObjects.reset();
    m_objectSubcategory.reset();
    m_objectGroupEntries.reset();
}

// GameBase's editor, when one exists.
bool Track::editorExists() const
{
    return Editor::current() != nullptr;
}
