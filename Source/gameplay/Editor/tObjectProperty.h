#pragma once

#include <cstdint>
#include <vector>

#include "Source/GameUtils/tHashedText.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"

namespace kz {
class DBNode;
class DBValue;
class HashKey;
} // namespace kz

// What the definition readers need of an object library entry: its data tree, its type id and
// its name (for log lines).
struct DefinitionRef {
    const kz::DBNode* data = nullptr;
    uint32_t typeId = 0;
    const char* name = "";
};

// Collision sound parameters by name.
using CollisionSoundParams = kz::HashMap<HashedText, float>;

// Readers of the values of an object definition. The definition's "object" node holds the
// default values; its "variations" node holds one child per variation (a "variation" bit value)
// or add-on variation (an "addvariation" bit value) with that variation's own values.
class ObjectProperty {
public:
    // The value of the first variation child whose "variation" shares a bit with the variation,
    // or the object node's own value when that child lacks the key; null when neither has it.
    // A definition with variations of which none matches is logged and served from the object
    // node.
    static const kz::DBValue* getValue(const DefinitionRef& definition, uint32_t variation, const kz::HashKey& key);

    // "hitpoints" as a float, 0 when absent.
    static float getDefinitionHitpoints(const DefinitionRef& definition, uint32_t variation);
    // "buoyancy" as a float, 1 when absent.
    static float getDefinitionBuoyancy(const DefinitionRef& definition, uint32_t variation);
    // "regeneration" as a float, 0 when absent.
    static float getDefinitionRegeneration(const DefinitionRef& definition, uint32_t variation);
    // "costphys" (kind 0) or "costgfx" (kind 1) as an unsigned integer, 0 when absent.
    static uint32_t getDefinitionCost(const DefinitionRef& definition, uint32_t variation, int kind);

    // Fills the map from "collisionSoundParam": name=value pairs separated by ';'.
    static void readCollisionSoundParams(const DefinitionRef& definition, uint32_t variation,
                                         CollisionSoundParams& params);
    // The variation children that apply to the variation bits ("variation" or "addvariation"),
    // in order; the object node alone when none applies. Nothing without an object node.
    static void collectVariationNodes(const DefinitionRef& definition, uint32_t variation,
                                      std::vector<const kz::DBNode*>& nodes);
    // Appends the "variation" values of the definition's variations; without includeBroken, a
    // variation whose "broken_matrix" is "11111" is left out.
    static void getDefinitionVariations(const DefinitionRef& definition, std::vector<uint32_t>& variations,
                                        bool includeBroken);

    // The definition of a library entry; empty for null.
    static DefinitionRef definitionOf(const TrackObjectData::Entry* entry);

    // The same readers for a placed object, with its entry and variation. An object without
    // track data or entry has no values: getValueForObject gives null, the readers their
    // defaults.
    static const kz::DBValue* getValueForObject(const kz::BaseObject* object, const kz::HashKey& key);
    static float getDefaultHitpoints(const kz::BaseObject* object);
    static float getDefaultBuoyancy(const kz::BaseObject* object);
    static float getDefaultRegeneration(const kz::BaseObject* object);
    static uint32_t getObjectCost(const kz::BaseObject* object, int kind);

    // "broken_matrix" as an unsigned integer, 0 when absent.
    static uint32_t getBrokenMatrix(const kz::BaseObject* object);
    // getDefinitionVariations of the object's definition.
    static void getObjectVariations(const kz::BaseObject* object, std::vector<uint32_t>& variations,
                                    bool includeBroken);
    // An add-on variation: its bit value and its "name".
    struct AdditiveVariation {
        uint32_t value = 0;
        kz::String name;
    };
    // Appends every add-on variation of the object's definition, in order.
    static void getAdditiveVariations(const kz::BaseObject* object, std::vector<AdditiveVariation>& variations);
    // "name" of the object node, empty when absent.
    static kz::String getDefinitionName(const DefinitionRef& definition);
    // The localisation key of the object's name: its definition's "name", or "MISSING" for an
    // object without a definition.
    static kz::String getObjectNameKey(const kz::BaseObject* object);
    // The definition's display name, or the localised "MISSING" for an object without one.
    static kz::String getObjectDisplayName(const kz::BaseObject* object);
    // Whether the object node's "gameGroupID" is the text.
    static bool hasGameGroup(const DefinitionRef& definition, const char* group);
    // The summed mass of the object's outermost bodies (0 without any).
    static float getObjectMass(kz::BaseObject* object);
    // The same over the entry's template object for the variation.
    static float getDefinitionMass(const TrackObjectData::Entry* entry, uint32_t variation);

    // The object node of a definition, or null.
    static const kz::DBNode* findObjectNode(const DefinitionRef& definition);
};
