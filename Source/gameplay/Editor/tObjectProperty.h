#pragma once

#include "Source/GameUtils/tHashedText.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"
#include "kz/swf/as_value.h"

#include <cstdint>
#include <vector>

namespace kz {
class DBNode;
class DBValue;
class HashKey;
} // namespace kz
namespace TriggerSystem {
class DataSource;
}
namespace gameswf {
class as_array;
class as_object;
} // namespace gameswf

// What the definition readers need of an object library entry: its data tree, its type id and
// its name (for log lines).
struct DefinitionRef {
    const kz::DBNode* data = nullptr;
    uint32_t typeId = 0;
    const char* name = "";
};

// Collision sound parameters by name.
using CollisionSoundParams = kz::HashMap<HashedText, float>;

// One choice of a tab widget: the value the setter receives and its localised label (not owned).
struct PropertyTabItem {
    int32_t id = 0;
    const kz::String* label = nullptr;
};

// One line of the object-properties sheet: the base of the widget kinds. A builder makes it with
// the value the group's members share; the group's sheet owns it until the next build. Widgets do
// not change after construction: a changed value goes through the setter and the sheet is built
// anew.
//
// The static members read the values of an object definition. The definition's "object" node
// holds the default values; its "variations" node holds one child per variation (a "variation"
// bit value) or add-on variation (an "addvariation" bit value) with that variation's own values.
class ObjectProperty {
public:
    // Kind codes (type); 5 is not used.
    enum Kind : int32_t {
        KindToggle = 0,
        KindSlider = 1,
        KindTab = 2,
        KindColor = 3,
        KindObjectPicker = 4,
        KindTicks = 6,
        KindButton = 7,
        KindLink = 8,
        KindMover = 9,
        KindValueScroller = 10,
        KindSelector = 11,
    };
    // status: the value is every member's, or the members differ.
    static constexpr int32_t kStatusMixed = 0;
    static constexpr int32_t kStatusCommon = 1;
    // Units of sliders and value scrollers: how the menu shows the integer, and the factor the
    // editor binding turns it back with.
    enum Unit : int32_t {
        UnitPlain = 0,
        UnitPosition = 2,  // thousandths
        UnitTicks = 3,
        UnitPercent = 4,
        UnitMass = 5,      // tenths
        UnitViewDistance = 6, // tenths
        UnitLength = 7,    // hundredths
        UnitPitch = 8,     // hundredths
    };

    virtual ~ObjectProperty() = default;
    ObjectProperty(const ObjectProperty&) = delete;
    ObjectProperty& operator=(const ObjectProperty&) = delete;

    // The widget as the menus take it: a new script object of the menu player, kept alive by the
    // value the caller holds; undefined without a menu player. The menu heap's lock is held while
    // the object is made, so any thread may export. Objects are named by the track's handles,
    // never by their addresses.
    virtual gameswf::as_value exportToFlash() const = 0;

    int32_t sortKey = 0;
    int32_t id = 0;      // the property id
    int32_t groupId = 0; // the sheet page: 0 the main page
    int32_t type = 0;    // the kind code
    const kz::String* name = nullptr; // the localised "<ID>_NAME"
    const kz::String* desc = nullptr; // the localised "<ID>"
    int32_t status = kStatusCommon;

    // The localised texts of a property id's widget: its title ("<ID>_NAME") and its description
    // (the bare enumerator name). Owned by the localiser; an empty text when none is loaded.
    static const kz::String* nameText(int32_t propertyId);
    static const kz::String* descText(int32_t propertyId);
    static const kz::String* localizedText(const char* textId);

    // Index of the item whose id is itemId; 0 when none matches (the first item shows as chosen).
    static int32_t findTabItemIndex(const std::vector<PropertyTabItem>& items, int32_t itemId);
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
    // The localisation key of the object's name: "EP_BIKE" / "EP_RIDER" for the bike and rider
    // placeholders, the default cameras' keys, "glue_empty" for a glue object, "MISSING" for
    // another object without a definition, else its definition's "name".
    static kz::String getObjectNameKey(const kz::BaseObject* object);
    // The localised default-camera, glue or "MISSING" text, else the definition's display name.
    static kz::String getObjectDisplayName(const kz::BaseObject* object);
    // The editor's stand-ins for the player bike and its rider: objects named "BikeDummy" and
    // "RiderDummy", without a definition.
    static bool isBikePlaceholder(const kz::BaseObject* object);
    static bool isRiderPlaceholder(const kz::BaseObject* object);
    // Whether the root of the object's chain is the world's scene root ("SceneObject").
    static bool isBaseWorldObject(kz::BaseObject* object);
    // Whether the object node's "gameGroupID" is the text.
    static bool hasGameGroup(const DefinitionRef& definition, const char* group);
    // The summed mass of the object's outermost bodies (0 without any).
    static float getObjectMass(kz::BaseObject* object);
    // The same over the entry's template object for the variation.
    static float getDefinitionMass(const TrackObjectData::Entry* entry, uint32_t variation);

    // The object node of a definition, or null.
    static const kz::DBNode* findObjectNode(const DefinitionRef& definition);

protected:
    ObjectProperty(int32_t propertyId, int32_t page, int32_t kind, const kz::String* nameText,
                   const kz::String* descText, int32_t widgetStatus, int32_t key);

    // The numbers of a slider (with a step) or a value scroller (without one).
    struct ExportedNumbers {
        int32_t value = 0;
        bool datasource = false;
        TriggerSystem::DataSource* binding = nullptr;
        int32_t min = 0;
        int32_t max = 0;
        const int32_t* step = nullptr;
        int32_t defaultValue = 0;
        int32_t unit = UnitPlain;
    };
    // Export helpers, called with the menu heap's lock held. A new object with the members every
    // kind sends ("id", "groupId", "realId" unless left out, "type", "name", "desc"); null
    // without a menu player.
    gameswf::as_object* exportCommon(bool withRealId) const;
    // "status" goes last; the object as the caller keeps it.
    gameswf::as_value finishExport(gameswf::as_object* object) const;
    gameswf::as_value exportNumbers(const ExportedNumbers& numbers) const;
    // The "datasourceObjectPointer" list: the handle of the bound node's object when the property
    // is bindable and bound, else empty.
    static gameswf::as_array* dataSourcePointers(bool datasource, TriggerSystem::DataSource* binding);

public:
    // {"objectPointer": the object's handle text}, made on the menu player with its lock held;
    // null without a menu player.
    static gameswf::as_object* objectPointer(kz::BaseObject* object);
};
