/*
 * Looks up properties in an object definition's data tree and supplies a default where a value is
 * missing. A definition has an object node that may hold variation children, chosen by shared
 * bits, and getValue lets a child's value override the object node's. The calls that take a placed
 * object first get its definition and variation from its track data, then use the same lookups as
 * the definition calls. The rest builds names for display, with fixed keys for special objects,
 * and works out masses from the physics bodies.
 */
#include "Source/gameplay/Editor/tObjectProperty.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tBuildingDefinition.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Accepts null, so the result of findObjectNode can be passed straight in.
const kz::DBNode* findVariations(const kz::DBNode* objectNode)
{
    return objectNode != nullptr ? objectNode->searchNode(ObjectKeys::variations) : nullptr;
}

// The text of a value of the node, read whole; empty when absent.
kz::String textOf(const kz::DBNode& node, const kz::HashKey& key)
{
    const kz::DBValue* value = node.getValue(key);
    return value != nullptr ? kz::String(value->toString().getData()) : kz::String();
}

// One common bit is enough: bits 6 match variation 4, because 6 & 4 is 4, while bits 1 don't. A
// missing value or a variation of 0 matches nothing.
bool sharesBit(const kz::DBValue* value, uint32_t variation)
{
    return value != nullptr && (value->getDWORDValue() & variation) != 0;
}

// One "name=value" piece; a piece without '=' gives its whole text as the name and 0.
void addSoundParam(const char* begin, const char* end, CollisionSoundParams& params)
{
    const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
    const char* nameEnd = equals != nullptr ? equals : end;
    // The pieces lie inside a longer text and have no terminator of their own, so each part is
    // copied into a string before it is used as C text. A value that is not a number becomes 0, as
    // atof defines.
    const kz::String name(std::string(begin, nameEnd).c_str());
    const float value = equals != nullptr ? static_cast<float>(std::atof(std::string(equals + 1, end).c_str())) : 0.0f;
    params.insert(HashedText{name}, value);
}

} // namespace

const kz::DBNode* ObjectProperty::findObjectNode(const DefinitionRef& definition)
{
    return definition.data != nullptr ? definition.data->searchNode(ObjectKeys::object) : nullptr;
}

// The first child that shares a bit with the variation decides, and later matches are not looked
// at. If that child lacks the key, the object node's value is used. Null means neither has it, and
// callers put in their own default.
const kz::DBValue* ObjectProperty::getValue(const DefinitionRef& definition, uint32_t variation, const kz::HashKey& key)
{
    const kz::DBNode* objectNode = findObjectNode(definition);
    if (objectNode == nullptr)
        return nullptr;
    if (const kz::DBNode* variations = findVariations(objectNode)) {
        for (const kz::DBNode* child = variations->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            // Only the variation key is read here. A child that has just addVariation is passed
            // over, unlike in collectVariationNodes.
            if (!sharesBit(child->getValue(ObjectKeys::variation), variation))
                continue;
            const kz::DBValue* value = child->getValue(key);
            return value != nullptr ? value : objectNode->getValue(key);
        }
        // Reached only when the definition has variations and none matches. The lookup still goes
        // on with the object node, so the caller gets a usable value along with the warning.
        KZ_LOG_WARNING("Variation %u not found for object %s (ID: %u) KORJATKAA!!!11\n", variation,
                       definition.name, definition.typeId);
    }
    return objectNode->getValue(key);
}

float ObjectProperty::getDefinitionHitpoints(const DefinitionRef& definition, uint32_t variation)
{
    const kz::DBValue* value = getValue(definition, variation, ObjectKeys::hitpoints);
    return value != nullptr ? value->getFloatValue() : 0.0f;
}

float ObjectProperty::getDefinitionBuoyancy(const DefinitionRef& definition, uint32_t variation)
{
    const kz::DBValue* value = getValue(definition, variation, ObjectKeys::buoyancy);
    // The default is 1 and not 0 as for hitpoints and regeneration. getDefaultBuoyancy repeats it
    // for objects without a definition, so the two must stay equal.
    return value != nullptr ? value->getFloatValue() : 1.0f;
}

float ObjectProperty::getDefinitionRegeneration(const DefinitionRef& definition, uint32_t variation)
{
    const kz::DBValue* value = getValue(definition, variation, ObjectKeys::regeneration);
    return value != nullptr ? value->getFloatValue() : 0.0f;
}

// Kind 0 reads the physics cost, and any other kind reads the graphics cost. A missing cost counts
// as 0.
uint32_t ObjectProperty::getDefinitionCost(const DefinitionRef& definition, uint32_t variation, int kind)
{
    const kz::DBValue* value =
        getValue(definition, variation, kind == 0 ? ObjectKeys::costPhys : ObjectKeys::costGfx);
    return value != nullptr ? value->getDWORDValue() : 0u;
}

// Adds to params without clearing it first. A text of "a=1;b;c=2.5" gives a as 1, b as 0 and c as
// 2.5.
void ObjectProperty::readCollisionSoundParams(const DefinitionRef& definition, uint32_t variation,
                                              CollisionSoundParams& params)
{
    const kz::DBValue* value = getValue(definition, variation, ObjectKeys::collisionSoundParam);
    if (value == nullptr)
        return;
    // Held in a local variable for the whole loop, because begin and end point into its
    // characters.
    const auto text = value->toString();
    const char* begin = text.getData();
    const char* end = begin + text.getLength();
    // Pieces between ';'; a final ';' ends the last piece and starts none.
    while (begin < end) {
        const char* semicolon = static_cast<const char*>(std::memchr(begin, ';', static_cast<size_t>(end - begin)));
        const char* pieceEnd = semicolon != nullptr ? semicolon : end;
        addSoundParam(begin, pieceEnd, params);
        if (semicolon == nullptr)
            break;
        begin = semicolon + 1;
    }
}

// Collects every matching child, where getValue stops at the first, and additive variations count
// as well. The nodes are appended, so the vector may already hold some.
void ObjectProperty::collectVariationNodes(const DefinitionRef& definition, uint32_t variation,
                                           std::vector<const kz::DBNode*>& nodes)
{
    const kz::DBNode* objectNode = findObjectNode(definition);
    if (objectNode == nullptr)
        return;
    const size_t before = nodes.size();
    if (const kz::DBNode* variations = findVariations(objectNode)) {
        for (const kz::DBNode* child = variations->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            const kz::DBValue* bits = child->getValue(ObjectKeys::variation);
            // addVariation is read only when the child has no variation value, so a child with
            // both is judged by the latter.
            if (bits == nullptr)
                bits = child->getValue(ObjectKeys::addVariation);
            if (sharesBit(bits, variation))
                nodes.push_back(child);
        }
    }
    // Compared with the size at entry and not with zero, so earlier contents of the vector don't
    // hide the fact that nothing matched. The object node then stands in for the missing
    // variation.
    if (nodes.size() == before)
        nodes.push_back(objectNode);
}

// Appends the bits of each child that has a variation value, so purely additive children are left
// out. Without a variations node nothing is added.
void ObjectProperty::getDefinitionVariations(const DefinitionRef& definition, std::vector<uint32_t>& variations,
                                             bool includeBroken)
{
    const kz::DBNode* node = findVariations(findObjectNode(definition));
    if (node == nullptr)
        return;
    for (const kz::DBNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const kz::DBValue* bits = child->getValue(ObjectKeys::variation);
        if (bits == nullptr)
            continue;
        if (!includeBroken) {
            const kz::DBValue* broken = child->getValue(ObjectKeys::brokenMatrix);
            // The value is compared as text, so only exactly this string marks a child as broken.
            if (broken != nullptr && std::strcmp(broken->toString().getData(), "11111") == 0)
                continue;
        }
        variations.push_back(bits->getDWORDValue());
    }
}

DefinitionRef ObjectProperty::definitionOf(const TrackObjectData::Entry* entry)
{
    if (entry == nullptr)
        return DefinitionRef{};
    // The reference points into the entry for both the data and the name and copies neither, so it
    // must not be used after the entry is gone.
    return DefinitionRef{&entry->m_definition, entry->m_id, entry->m_name.getName().getData()};
}

namespace {

// The definition and variation of a placed object; false without track data or entry.
bool definitionOfObject(const kz::BaseObject* object, DefinitionRef& definition, uint32_t& variation)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->entry == nullptr)
        return false;
    // The outputs are written only on success, so callers must not read them when the result is
    // false.
    definition = ObjectProperty::definitionOf(data->entry);
    variation = object->getVariation();
    return true;
}

} // namespace

// Null can mean that the object has no definition or that the definition lacks the key; callers
// can't tell the two apart.
const kz::DBValue* ObjectProperty::getValueForObject(const kz::BaseObject* object, const kz::HashKey& key)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    return definitionOfObject(object, definition, variation) ? getValue(definition, variation, key) : nullptr;
}

float ObjectProperty::getDefaultHitpoints(const kz::BaseObject* object)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    // An object without a definition gets the same 0 as a definition without the value.
    return definitionOfObject(object, definition, variation) ? getDefinitionHitpoints(definition, variation) : 0.0f;
}

float ObjectProperty::getDefaultBuoyancy(const kz::BaseObject* object)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    return definitionOfObject(object, definition, variation) ? getDefinitionBuoyancy(definition, variation) : 1.0f;
}

float ObjectProperty::getDefaultRegeneration(const kz::BaseObject* object)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    return definitionOfObject(object, definition, variation) ? getDefinitionRegeneration(definition, variation)
                                                             : 0.0f;
}

uint32_t ObjectProperty::getObjectCost(const kz::BaseObject* object, int kind)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    return definitionOfObject(object, definition, variation) ? getDefinitionCost(definition, variation, kind) : 0u;
}

uint32_t ObjectProperty::getBrokenMatrix(const kz::BaseObject* object)
{
    const kz::DBValue* value = getValueForObject(object, ObjectKeys::brokenMatrix);
    return value != nullptr ? value->getDWORDValue() : 0u;
}

void ObjectProperty::getObjectVariations(const kz::BaseObject* object, std::vector<uint32_t>& variations,
                                         bool includeBroken)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    if (definitionOfObject(object, definition, variation))
        getDefinitionVariations(definition, variations, includeBroken);
}

// The counterpart of getObjectVariations: it picks the children with an addVariation value and
// returns their bits with their names. A child without a name gets an empty one.
void ObjectProperty::getAdditiveVariations(const kz::BaseObject* object, std::vector<AdditiveVariation>& variations)
{
    DefinitionRef definition;
    uint32_t variation = 0;
    if (!definitionOfObject(object, definition, variation))
        return;
    const kz::DBNode* node = findVariations(findObjectNode(definition));
    if (node == nullptr)
        return;
    for (const kz::DBNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (const kz::DBValue* bits = child->getValue(ObjectKeys::addVariation))
            variations.push_back(AdditiveVariation{bits->getDWORDValue(), textOf(*child, ObjectKeys::name)});
    }
}

kz::String ObjectProperty::getDefinitionName(const DefinitionRef& definition)
{
    const kz::DBNode* objectNode = findObjectNode(definition);
    return objectNode != nullptr ? textOf(*objectNode, ObjectKeys::name) : kz::String();
}

namespace {

// The name key of a default camera's object: the global and the local one have keys of their
// own while the track runs supercross.
const char* propertyDefaultCameraKey(const kz::BaseObject* object)
{
    const Track* track = object_group::currentTrack();
    // Outside supercross, or without a track, both cameras share one key.
    if (track == nullptr || track->getGameMode() != Track::kGameModeSupercross)
        return "DEFAULT_CAMERA";
    const CameraObjectManager* cameras = track->getCameraObjectManager();
    const CameraObjectDefault* global = cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
    // The object is compared with the scene object of default camera 0. If there is no camera
    // manager or no such camera, the answer is the local key.
    return global != nullptr && global->getSceneObject() == object ? "GLOBAL_DEFAULT_CAMERA" : "LOCAL_DEFAULT_CAMERA";
}

// The fixed name key of an object whose name does not come from its definition's "name"; null
// for the others.
const char* propertyFixedNameKey(const kz::BaseObject* object)
{
    // The placeholders are recognised by name, and only when the object has no track data or
    // entry. An object that has neither and is no placeholder counts as missing.
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->entry == nullptr) {
        if (ObjectProperty::isBikePlaceholder(object))
            return "EP_BIKE";
        if (ObjectProperty::isRiderPlaceholder(object))
            return "EP_RIDER";
        return "MISSING";
    }
    if (data->entry->m_id == librarytypes::kDefaultCamera)
        return propertyDefaultCameraKey(object);
    if (data->entry->m_id == librarytypes::kGlueObject)
        return "glue_empty";
    return nullptr;
}

} // namespace

// A block of a building seed takes the name of the seed's library entry; every other object
// names its own definition.
kz::String ObjectProperty::getObjectNameKey(const kz::BaseObject* object)
{
    if (const char* key = propertyFixedNameKey(object))
        return kz::String(key);
    // Safe to follow without a test, because propertyFixedNameKey returns a key for every object
    // that lacks track data or an entry, and those have already returned above.
    const TrackObjectData::Entry* entry = TrackObjectData::of(object)->entry;
    const Track* track = object_group::currentTrack();
    const BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    const BuildingSeed* seed = seeds != nullptr ? seeds->findSeedOfObject(const_cast<kz::BaseObject*>(object)) : nullptr;
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (seed != nullptr && seed->getDefinition() != nullptr && library != nullptr) {
        // If the library has no entry for the seed, the object's own entry stays in use.
        if (const TrackObjectData::Entry* seedEntry = library->findEntry(seed->getDefinition()->seedObjectId, false))
            entry = seedEntry;
    }
    return getDefinitionName(definitionOf(entry));
}

kz::String ObjectProperty::getObjectDisplayName(const kz::BaseObject* object)
{
    // Uses the same fixed keys as getObjectNameKey, but returns text to show instead of a key. An
    // object without a fixed key shows its entry's displayName, and building seeds play no part.
    const char* key = propertyFixedNameKey(object);
    // The placeholders show the text of a missing definition.
    if (key != nullptr && (std::strcmp(key, "EP_BIKE") == 0 || std::strcmp(key, "EP_RIDER") == 0))
        key = "MISSING";
    // A null key means that the track data and the entry both exist, so they are followed without
    // a test.
    if (key == nullptr)
        return TrackObjectData::of(object)->entry->displayName;
    // Without loaded texts the key stands for its text.
    auto* localizator = kz::getService<kz::localization::Localizator>();
    return localizator != nullptr ? kz::localization::shownText(localizator, key) : kz::String(key);
}

bool ObjectProperty::isBikePlaceholder(const kz::BaseObject* object)
{
    // Built once, on the first call. The comparison is between hashes and not between the texts.
    static const kz::HashKey key("BikeDummy");
    return object != nullptr && object->getName().getHash() == key.getHash();
}

bool ObjectProperty::isRiderPlaceholder(const kz::BaseObject* object)
{
    static const kz::HashKey key("RiderDummy");
    return object != nullptr && object->getName().getHash() == key.getHash();
}

bool ObjectProperty::isBaseWorldObject(kz::BaseObject* object)
{
    return object != nullptr && GameUtils::isBaseWorldObject(object);
}

// The argument names differ from the members they fill: page goes to groupId, kind to type, and
// the last argument, key, to sortKey.
ObjectProperty::ObjectProperty(int32_t propertyId, int32_t page, int32_t kind, const kz::String* nameText,
                               const kz::String* descText, int32_t widgetStatus, int32_t key)
    : sortKey(key), id(propertyId), groupId(page), type(kind), name(nameText), desc(descText), status(widgetStatus)
{
}

// Never returns null: without a localizator it gives the address of one shared empty string, which
// is static so that the pointer stays valid after the call. The caller doesn't own the result.
const kz::String* ObjectProperty::localizedText(const char* textId)
{
    static const kz::String empty;
    auto* localizator = kz::getService<kz::localization::Localizator>();
    return localizator != nullptr ? &localizator->getString(textId) : &empty;
}

// The name is looked up under the id's displayName and the description under its name, so each
// property uses two separate text ids.
const kz::String* ObjectProperty::nameText(int32_t propertyId)
{
    return localizedText(ObjectPropertyIds::displayName(propertyId));
}

const kz::String* ObjectProperty::descText(int32_t propertyId)
{
    return localizedText(ObjectPropertyIds::name(propertyId));
}

// An id that isn't found also gives 0, so the result can be used as an index whenever items is not
// empty, but 0 doesn't prove a match.
int32_t ObjectProperty::findTabItemIndex(const std::vector<PropertyTabItem>& items, int32_t itemId)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == itemId)
            return static_cast<int32_t>(i);
    return 0;
}

bool ObjectProperty::hasGameGroup(const DefinitionRef& definition, const char* group)
{
    const kz::DBNode* objectNode = findObjectNode(definition);
    // textOf returns an empty string for a missing value, so presence is tested on its own; a
    // definition without the key belongs to no group.
    return objectNode != nullptr && objectNode->getValue(ObjectKeys::gameGroupId) != nullptr &&
           textOf(*objectNode, ObjectKeys::gameGroupId) == kz::String(group);
}

namespace {

// The mass a body is simulated with: its density times the cube of its scale.
float bodyMass(const kz::BaseObject* object)
{
    const auto* body = dynamic_cast<const kz::BulletObject*>(object);
    if (body == nullptr)
        return 0.0f;
    // Only x is read, so the scale is taken to be uniform. The qualified call uses the base
    // class's scale even if the body type overrides getScale. A scale of 2 and a density of 3 give
    // a mass of 2 * 2 * 2 * 3 = 24.
    const float scale = object->kz::BaseObject::getScale().x;
    return scale * scale * scale * body->getDensity();
}

// Adds up the bodies that collectPhysicsObjects finds for the variation; an object without bodies
// has a mass of 0.
float outermostBodiesMass(kz::BaseObject* object, uint32_t variation)
{
    kz::ObjectList bodies;
    const int32_t count = GameUtils::collectPhysicsObjects(object, bodies, variation);
    float mass = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        mass += bodyMass(bodies[i]);
    return mass;
}

} // namespace

float ObjectProperty::getObjectMass(kz::BaseObject* object)
{
    if (object == nullptr)
        return 0.0f;
    // A glue object carries its group's total mass in its body's record.
    const TrackObjectData* data = TrackObjectData::of(object);
    // For a glue object the density field is returned as it stands, without the cube of the scale,
    // since it already holds a total.
    if (data != nullptr && data->entry != nullptr && data->entry->m_id == librarytypes::kGlueObject &&
        kz::BulletObject::isBulletObject(object))
        return static_cast<kz::BulletObject*>(object)->getDensity();
    return outermostBodiesMass(object, 0);
}

// Measures the entry's prototype, so no placed object is needed. Here the caller names the
// variation, while getObjectMass passes 0. A missing entry or prototype gives 0.
float ObjectProperty::getDefinitionMass(const TrackObjectData::Entry* entry, uint32_t variation)
{
    kz::BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    return prototype != nullptr ? outermostBodiesMass(prototype, variation) : 0.0f;
}
