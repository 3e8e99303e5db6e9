// The editor's object browser from its menus: the categories and their subcategories, the entries
// of a category (library objects, the track's ready-made object groups and the player's saved
// groups) with their variations and feature codes, the preview, adding the previewed entry, its
// random colours, and renaming and deleting saved groups.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupEntry.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileDevice.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"
#include "kz/system/kzServiceRegistry.h"

#include <iterator>
#include <string>
#include <vector>

namespace editor_ui_objects {

// Compared with the track's game mode. In this mode an entry marked for the pro editor also needs
// its own supercross allowance, while other entries are not affected.
constexpr int32_t kSupercrossMode = 2;
// The one library object whose shown name comes from a fixed text id instead of the name in its
// database node; see listedObjectName.
constexpr uint32_t kTerrainShapingObject = 0x9E5DE81Au;
// Both ends of the range count as saved-group categories: 11000 and 11999 are accepted, 10999 and
// 12000 are not. The untranslated category 11010 lies inside it, so that category can list track
// groups and saved groups together.
constexpr uint32_t kFirstSavedGroupCategory = 11000;
constexpr uint32_t kLastSavedGroupCategory = 11999;
// The ready-made groups of this category are named by their name id itself.
constexpr uint32_t kUntranslatedGroupCategory = 11010;
// The entry kind that renaming and deleting accept. Requests for another kind never reach the
// store.
constexpr uint8_t kEntrySavedGroup = 2;

using EntryValues = std::vector<gameswf::as_value>;

GameBase* objectsGame()
{
    return GameBase::getInstance();
}

Editor* objectsEditor()
{
    GameBase* game = objectsGame();
    return game != nullptr ? game->m_pEditor : nullptr;
}

Track* objectsTrack()
{
    GameBase* game = objectsGame();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// A string without data becomes an empty text, because building a std::string from a null pointer
// is undefined behaviour.
gameswf::as_value textValue(const kz::String& text)
{
    return gameswf::as_value(std::string(text.getData() != nullptr ? text.getData() : ""));
}

// Ids travel to the menus as unsigned decimal text, so one above 2147483647 keeps its digits
// instead of turning negative: 0x9E5DE81A goes out as "2656954394".
gameswf::as_value decimalValue(uint32_t value)
{
    return gameswf::as_value(std::to_string(value));
}

// The localised "<id>_DESC", or an empty text when the localisation lacks it.
gameswf::as_value descriptionOf(const kz::String& nameId)
{
    auto* localizer = kz::getService<kz::localization::Localizator>();
    // append changes the string in place, so the suffix goes onto a copy and the caller's name id
    // stays as it was.
    kz::String id(nameId);
    id.append("_DESC");
    // The lookup is tested first, so an entry without a description shows nothing instead of
    // whatever the localizer returns for an unknown id.
    if (localizer == nullptr || !localizer->hasString(id))
        return gameswf::as_value(std::string());
    return textValue(localizer->getString(id));
}

// Whether a category or subcategory is listed for the editor kind and the track's game mode.
bool categoryListed(const TrackObjectCategory& category, int32_t editorKind, int32_t gameMode)
{
    // Kind 0 never sees pro categories. currentEditorKind also answers 0 when there is no editor,
    // so that case gets the shorter list.
    if (editorKind == 0 && category.proEditor)
        return false;
    // The supercross allowance matters for pro categories alone. With mode 2, a category with
    // proEditor unset is kept even if allowInSupercross is unset too, while a pro one without the
    // allowance is dropped.
    if (gameMode == kSupercrossMode && category.proEditor && !category.allowInSupercross)
        return false;
    return !category.hidden;
}

// The package is a parameter and not read from the category, because a subcategory is sent with
// the package of its parent. Returns null when the menu object cannot be made, which callers must
// check.
gameswf::as_object* categoryObject(const TrackObjectCategory& category, int32_t package)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return nullptr;
    object->set_member("id", gameswf::as_value(std::to_string(category.key)));
    object->set_member("name", textValue(GameModeRace::localize(category.name.getData())));
    object->set_member("icon", textValue(category.icon));
    object->set_member("dlc", gameswf::as_value(package));
    return object;
}

// Reads a number from a node that may be null. A missing key gives 0, the same as a stored 0, so
// present is what tells the two apart.
uint32_t objectNodeNumber(const kz::DBNode* node, const char* key, bool& present)
{
    const kz::DBValue* value = node != nullptr ? node->getValue(kz::HashKey(key)) : nullptr;
    present = value != nullptr;
    return value != nullptr ? value->getDWORDValue() : 0u;
}

// For flags where a missing key and a stored 0 mean the same thing to the caller.
uint32_t objectNodeNumber(const kz::DBNode* node, const char* key)
{
    bool present = false;
    return objectNodeNumber(node, key, present);
}

// The feature codes of the definition's variation, each once, in the menus' order.
void appendFeatureCodes(gameswf::as_array& codes, const TrackObjectData::Entry& definition, uint32_t variation)
{
    // One state per property id, indexed directly by the id. The preset goes in first, since
    // getDefinitionSupport then works on the same array for the requested variation.
    std::vector<int32_t> states(ObjectPropertySupport::kIdCount);
    ObjectPropertySupport::preset(states.data());
    ObjectPropertySupport::getDefinitionSupport(definition, variation, states.data());
    // Support means a state of exactly 1; other values count as unsupported.
    const auto supported = [&states](int32_t id) { return states[static_cast<size_t>(id)] == 1; };
    bool colour = supported(OBJECT_PROPERTY_ID_COLOR) || supported(OBJECT_PROPERTY_ID_WATER_BASE_COLOR) ||
                  supported(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_COLOR) ||
                  supported(OBJECT_PROPERTY_ID_COLORIZE_BUILDING) || supported(OBJECT_PROPERTY_ID_COLOR_PARTICLES);
    // The building manager is asked only when none of the colour properties is supported. Without
    // a track or manager the answer stays false.
    if (!colour) {
        Track* track = objectsTrack();
        BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
        colour = seeds != nullptr && seeds->isColorizableType(definition.m_id);
    }
    // Five colour properties and the building check collapse into this single code, which is why
    // they are gathered into one flag first. An object with a colour, water colour and physics
    // yields 24, 17 and not 24, 24, 17. The order of the checks from here on is the order of the
    // codes in the array.
    if (colour)
        codes.push(gameswf::as_value(24));
    if (supported(OBJECT_PROPERTY_ID_PHYSICS))
        codes.push(gameswf::as_value(17));
    if (supported(OBJECT_PROPERTY_ID_HITPOINTS))
        codes.push(gameswf::as_value(187));
    if (supported(OBJECT_PROPERTY_ID_LIGHT_ENABLED))
        codes.push(gameswf::as_value(19));
    if (supported(OBJECT_PROPERTY_ID_VISIBILITY))
        codes.push(gameswf::as_value(16));
}

// An object group's one variation: "1", weightless, simple, without hit points or features.
gameswf::as_object* fixedVariation()
{
    // If the object cannot be made the result is null; if just the array is missing, the object
    // comes back without members.
    gameswf::as_object* variation = newMenuObject();
    gameswf::as_array* properties = newMenuArray();
    if (variation == nullptr || properties == nullptr)
        return variation;
    variation->set_member("id", gameswf::as_value(std::string("1")));
    variation->set_member("mass", gameswf::as_value(0));
    variation->set_member("complexity", gameswf::as_value(0));
    variation->set_member("hitpoints", gameswf::as_value(0));
    variation->set_member("properties", gameswf::as_value(properties));
    return variation;
}

// Groups have no variations of their own, but their entries carry a list of the same shape as
// library objects, so the menus can read both alike.
gameswf::as_array* singleVariationList()
{
    gameswf::as_array* variations = newMenuArray();
    if (variations != nullptr)
        variations->push(gameswf::as_value(fixedVariation()));
    return variations;
}

// The variation object of an entry: its number as text, mass, complexity, hit points and feature
// codes.
gameswf::as_object* buildVariationInfo(uint32_t variation, const TrackObjectData::Entry& definition)
{
    // Mass, cost, hit points and feature codes are all asked for with the variation number, so two
    // variations of one definition can differ in each of them. When the object or its array cannot
    // be made, the members are left unset.
    gameswf::as_object* info = newMenuObject();
    gameswf::as_array* properties = newMenuArray();
    if (info == nullptr || properties == nullptr)
        return info;
    const DefinitionRef reference = ObjectProperty::definitionOf(&definition);
    info->set_member("id", gameswf::as_value(std::to_string(variation)));
    // The menus get a whole number; the fraction of the mass is lost in rounding.
    info->set_member(
        "mass", gameswf::as_value(GameUtils::roundToInt(ObjectProperty::getDefinitionMass(&definition, variation))));
    info->set_member("complexity", gameswf::as_value(Track::getObjectTypeMemoryCost(&definition, variation)));
    info->set_member("hitpoints", gameswf::as_value(static_cast<double>(
                                      ObjectProperty::getDefinitionHitpoints(reference, variation))));
    appendFeatureCodes(*properties, definition, variation);
    info->set_member("properties", gameswf::as_value(properties));
    return info;
}

// The localised name of a library object, or false when its definition must not be listed.
bool listedObjectName(const TrackObjectData::Entry& entry, int32_t editorKind, int32_t gameMode, kz::String& nameId,
                      kz::String& shown)
{
    // The checks run from the flags to the name, and both output strings are written after the
    // last one. On false they therefore still hold what the caller passed in.
    const DefinitionRef definition = ObjectProperty::definitionOf(&entry);
    const kz::DBNode* node = ObjectProperty::findObjectNode(definition);
    // A missing node or key reads as 0, so an object is hidden here only when it is marked with
    // exactly 1.
    if (objectNodeNumber(node, "developer") == 1)
        return false;
    const bool pro = objectNodeNumber(node, "gameProEditor") == 1;
    if (editorKind == 0 && pro)
        return false;
    // A pro object in supercross must carry a nonzero allowance. A missing key refuses it just as
    // a stored 0 does, and objects that are not pro skip this rule.
    bool hasAllow = false;
    const uint32_t allow = objectNodeNumber(node, "allowInSupercross", hasAllow);
    if (gameMode == kSupercrossMode && pro && (!hasAllow || allow == 0))
        return false;
    // A missing node ends here as well: its flags all read as 0 above, and without a name the
    // object cannot be listed.
    const kz::DBValue* name = node != nullptr ? node->getValue(kz::HashKey("name")) : nullptr;
    if (name == nullptr) {
        KZ_LOG_INFO("No name set for object %u. Skipping.\n", entry.m_id);
        return false;
    }
    // The raw id is handed out beside the shown text because the caller builds the description key
    // from it. For the terrain shaping object the two differ: its label is fixed, but its
    // description still follows its own name id.
    nameId = kz::String(name->toString());
    shown = entry.m_id == kTerrainShapingObject ? GameModeRace::localize("TERRAIN_SHAPING_OBJECT_SELECTOR")
                                                : GameModeRace::localize(nameId.getData());
    return true;
}

// Adds to whatever entries already holds, so the three append functions can run one after another
// on the same list. A category the track has no list for adds nothing.
void appendLibraryObjects(EntryValues& entries, uint32_t category, int32_t editorKind, int32_t gameMode)
{
    Track* track = objectsTrack();
    const Track::LibraryEntryArray* filed = track != nullptr ? track->getObjectsInCategory(category) : nullptr;
    if (filed == nullptr)
        return;
    for (const TrackObjectData::Entry* definition : *filed) {
        if (definition == nullptr)
            continue;
        kz::String nameId;
        kz::String shown;
        if (!listedObjectName(*definition, editorKind, gameMode, nameId, shown))
            continue;
        // When a menu object cannot be made the listing stops, but the entries appended so far
        // remain valid and are still shown.
        gameswf::as_object* entry = newMenuObject();
        gameswf::as_array* variations = newMenuArray();
        if (entry == nullptr || variations == nullptr)
            return;
        entry->set_member("id", decimalValue(definition->m_id));
        entry->set_member("dlc", gameswf::as_value(static_cast<int>(definition->m_packageId)));
        entry->set_member("objectGroup", gameswf::as_value(0));
        entry->set_member("name", textValue(shown));
        entry->set_member("desc", descriptionOf(nameId));
        std::vector<uint32_t> numbers;
        ObjectProperty::getDefinitionVariations(ObjectProperty::definitionOf(definition), numbers, false);
        // A definition that reports no variation numbers is listed with variation 1, so the menus
        // have a number to send back for a preview or an add.
        if (numbers.empty())
            numbers.push_back(1);
        for (const uint32_t number : numbers)
            variations->push(gameswf::as_value(buildVariationInfo(number, *definition)));
        entry->set_member("variations", gameswf::as_value(variations));
        entries.push_back(gameswf::as_value(entry));
    }
}

// Ready-made groups are marked with objectGroup 1, where library objects carry 0, and get the
// single fixed variation.
void appendTrackGroups(EntryValues& entries, uint32_t category)
{
    Track* track = objectsTrack();
    if (track == nullptr)
        return;
    Track::ObjectGroupArray groups;
    track->getObjectGroupsInCategory(category, groups);
    for (const ObjectGroupEntry& group : groups) {
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        entry->set_member("id", decimalValue(static_cast<uint32_t>(group.id)));
        // In category 11010 the name is shown as stored; elsewhere it is a text id to translate.
        // The description below is looked up from the stored name in both cases.
        entry->set_member("name", category == kUntranslatedGroupCategory
                                      ? textValue(group.name)
                                      : textValue(GameModeRace::localize(group.name.getData())));
        entry->set_member("objectGroup", gameswf::as_value(1));
        entry->set_member("dlc", gameswf::as_value(group.package));
        entry->set_member("desc", descriptionOf(group.name));
        entry->set_member("variations", gameswf::as_value(singleVariationList()));
        entries.push_back(gameswf::as_value(entry));
    }
}

// Categories outside the saved range return before the track is asked. These entries set neither
// dlc nor desc, so menu code must cope with both members being absent.
void appendSavedGroups(EntryValues& entries, uint32_t category)
{
    Track* track = objectsTrack();
    if (track == nullptr || category < kFirstSavedGroupCategory || category > kLastSavedGroupCategory)
        return;
    std::vector<UserObjectGroupInfo> groups;
    track->collectFavouriteGroups(category, groups);
    for (const UserObjectGroupInfo& group : groups) {
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        entry->set_member("id", decimalValue(group.id));
        // A group without a container has no display name to ask for. It is still listed, with an
        // empty name, and can be picked by its id.
        entry->set_member("name", group.container != nullptr ? textValue(group.container->getDisplayName())
                                                             : gameswf::as_value(std::string()));
        entry->set_member("objectGroup", gameswf::as_value(1));
        entry->set_member("variations", gameswf::as_value(singleVariationList()));
        entries.push_back(gameswf::as_value(entry));
    }
}

int32_t currentGameMode()
{
    // 0 stands in when there is no track; it differs from the supercross mode, so the supercross
    // rule does not apply then.
    const Track* track = objectsTrack();
    return track != nullptr ? track->getGameMode() : 0;
}

int32_t currentEditorKind()
{
    // 0 stands in when there is no editor, which hides pro entries.
    const Editor* editor = objectsEditor();
    return editor != nullptr ? editor->getEditorKind() : 0;
}

// ---- Direct functions ----

void getObjectCategories(const gameswf::fn_call& call)
{
    // Builds a two-level tree: categories, each with an array of its listed subcategories. Without
    // a track the menus still receive an array, but an empty one.
    Track* track = objectsTrack();
    gameswf::as_array* result = newMenuArray();
    if (result == nullptr)
        return;
    // This value holds a reference to the array while the entries are built, and the same value is
    // handed over as the result at the end.
    const gameswf::as_value held(result);
    if (track != nullptr) {
        const int32_t kind = currentEditorKind();
        const int32_t mode = currentGameMode();
        for (const TrackObjectCategory* category : track->getObjectCategories()) {
            // Skipping a category skips its subcategories too, even those that would pass the test
            // on their own flags.
            if (category == nullptr || !categoryListed(*category, kind, mode))
                continue;
            gameswf::as_object* object = categoryObject(*category, category->package);
            gameswf::as_array* subcategories = newMenuArray();
            if (object == nullptr || subcategories == nullptr)
                break;
            // Subcategories pass through the same test with their own flags. One whose object
            // cannot be made is left out without ending the loop.
            for (const TrackObjectCategory* subcategory : category->m_subcategories)
                if (subcategory != nullptr && categoryListed(*subcategory, kind, mode))
                    if (gameswf::as_object* sub = categoryObject(*subcategory, category->package))
                        subcategories->push(gameswf::as_value(sub));
            object->set_member("subcategories", gameswf::as_value(subcategories));
            result->push(gameswf::as_value(object));
        }
    }
    *call.result = held;
}

void getObjectsInCategory(const gameswf::fn_call& call)
{
    // Gathers the entries of three sources in one list and then sorts it as a whole, so library
    // objects and groups end up mixed by name and not in blocks.
    gameswf::as_array* result = newMenuArray();
    if (result == nullptr)
        return;
    const gameswf::as_value held(result);
    // A call without arguments is read as an undefined value, so the argument list is never read
    // past its end.
    const auto category = static_cast<uint32_t>(menuInteger(call.nargs > 0 ? call.arg(0) : gameswf::as_value()));
    EntryValues entries;
    appendLibraryObjects(entries, category, currentEditorKind(), currentGameMode());
    appendTrackGroups(entries, category);
    appendSavedGroups(entries, category);
    for (const gameswf::as_value& entry : entries)
        result->push(entry);
    // The sort takes inclusive bounds: five entries are sorted from 0 to 4. An empty list would
    // give an upper bound of -1, so lists of zero or one entry skip it.
    if (result->size() > 1)
        sortObjectEntriesByName(*result, 0, result->size() - 1, 0);
    *call.result = held;
}

// ---- Delayed functions ----

// (id, variation, kind) of a preview or an add, read from the last argument.
struct EntryChoice {
    uint32_t id = 0;
    uint32_t variation = 0;
    uint8_t kind = 0;
};

// Arguments come off the stack last to first, so the pops must stay in the order kind, variation,
// id. Id and variation are parsed from text, the form in which the entry lists send them, while
// the kind is read as a number.
EntryChoice readEntryChoice(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    EntryChoice choice;
    choice.kind = static_cast<uint8_t>(menuInteger(arguments.pop()));
    choice.variation = static_cast<uint32_t>(kz::parseInt(arguments.pop().to_string().c_str()));
    choice.id = static_cast<uint32_t>(kz::parseInt(arguments.pop().to_string().c_str()));
    return choice;
}

// Swaps the previewed entry for the chosen one and then resets the editor state, if there is one,
// so that it starts afresh with the new placement.
void previewObject(const MenuCallArguments& call)
{
    Editor* editor = objectsEditor();
    if (editor == nullptr)
        return;
    const EntryChoice choice = readEntryChoice(call);
    // The old preview goes first, so that id 0 leaves none.
    editor->endPlacement();
    editor->beginPlacement(choice.kind, choice.id, choice.variation);
    if (EditorState* state = editor->getState())
        state->reset();
}

void addObject(const MenuCallArguments& call)
{
    Editor* editor = objectsEditor();
    if (editor == nullptr)
        return;
    const EntryChoice choice = readEntryChoice(call);
    // The state changes before the placement is checked, so the editor is in its main state even
    // when nothing gets inserted.
    editor->setState(editorStates[EditorState::TypeMain]);
    // The preview the browser showed is what is added; without one the entry is placed now.
    if (editor->getPlacementGroup().getCount() == 0)
        editor->beginPlacement(choice.kind, choice.id, choice.variation);
    // The count is taken a second time because beginPlacement may leave the group empty. There is
    // then nothing to insert.
    if (editor->getPlacementGroup().getCount() == 0)
        return;
    // Only a library object passes its id on; for track and saved groups the insertion gets 0.
    editor->insertPlacement(choice.kind == Editor::PlacementLibraryObject ? choice.id : 0u);
}

void randomizePreviewObjectColor(const MenuCallArguments&)
{
    if (Editor* editor = objectsEditor())
        editor->randomizePreviewColors();
}

UserTrackManager* objectsStore()
{
    GameBase* game = objectsGame();
    return game != nullptr ? game->m_pUserTrackManager : nullptr;
}

// Pops name, kind, an unused argument and the id, the reverse of the order in which the menus pass
// them. The unused one must still be popped, or the id would be read from the wrong place.
void renameObjectGroup(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const std::string name = arguments.pop().to_string();
    const int32_t kind = menuInteger(arguments.pop());
    arguments.pop();
    const auto id = static_cast<uint16_t>(kz::parseInt(arguments.pop().to_string().c_str()));
    UserTrackManager* store = objectsStore();
    // When the kind, the name or the store rules out a rename, nothing is started, so the menus
    // are told at once that the operation is done.
    if (kind != kEntrySavedGroup || name.empty() || store == nullptr) {
        FlashCallBacks::objectGroupOperationDone();
        return;
    }
    // Any preview ends before the store starts on the group, so no placement of the old state
    // stays open during the rename.
    if (Editor* editor = objectsEditor())
        editor->endPlacement();
    if (!store->startRenameObjectGroup(id, kz::String(name.c_str())))
        KZ_LOG_WARNING("renameObjectGroup: the store is busy, group %u keeps its name\n", static_cast<uint32_t>(id));
}

// Takes the same arguments as renameObjectGroup without the name, so kind is the first one popped.
// The middle argument is again dropped to reach the id.
void deleteObjectGroup(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const int32_t kind = menuInteger(arguments.pop());
    arguments.pop();
    const auto id = static_cast<uint16_t>(kz::parseInt(arguments.pop().to_string().c_str()));
    UserTrackManager* store = objectsStore();
    if (kind != kEntrySavedGroup || store == nullptr)
        return;
    // The preview may show the very group about to go, so it is ended before the deletion starts.
    if (Editor* editor = objectsEditor())
        editor->endPlacement();
    if (!store->startDeleteObjectGroup(id))
        KZ_LOG_WARNING("deleteObjectGroup: the store is busy, group %u stays\n", static_cast<uint32_t>(id));
}

} // namespace editor_ui_objects

namespace euo = editor_ui_objects;

// The texts are the names the menus call by and must match them exactly. Functions in this table
// return a value through call.result; those in the delayed table below return nothing.
const MenuNativeBinding kEditorObjectNatives[] = {
    {"getObjectCategories", euo::getObjectCategories},
    {"getObjectsInCategory", euo::getObjectsInCategory},
};
// Taken from the array itself, so a new row needs no second change.
const uint32_t kEditorObjectNativeCount = static_cast<uint32_t>(std::size(kEditorObjectNatives));

// These functions get MenuCallArguments and have no result. An outcome has to reach the menus
// another way, as renameObjectGroup does with a callback.
const MenuDelayedBinding kEditorObjectDelayed[] = {
    {"previewObject", euo::previewObject},
    {"addObject", euo::addObject},
    {"randomizePreviewObjectColor", euo::randomizePreviewObjectColor},
    {"renameObjectGroup", euo::renameObjectGroup},
    {"deleteObjectGroup", euo::deleteObjectGroup},
};
const uint32_t kEditorObjectDelayedCount = static_cast<uint32_t>(std::size(kEditorObjectDelayed));
