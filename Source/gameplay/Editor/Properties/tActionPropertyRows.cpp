/*
 * Supplies the property-sheet rows that act or lead somewhere: links to other pages, movers,
 * selectors and buttons, plus the favourites tab. registerRows enters the builders and some of the
 * setters in the registry, keyed by property id. A builder looks its id up in kActionRows and
 * makes the widget from that row; a setter gets the group and a value, and changes the track, its
 * cameras, its random nodes or the group itself. The game, the track and their managers are looked
 * up at each call and may be null, in which case the action is left out.
 */
#include "Source/gameplay/Editor/Properties/tActionPropertyRows.h"

#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameStates/tTextInputListener.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzWin32StorageDeviceManager.h"

namespace action_property_rows_detail {

using ActionPropertyRows::ActionKind;
using ActionPropertyRows::ActionRow;

// The hit-trigger links open pages 11 and 12: their id less this.
constexpr int32_t kHitListPageBase = 148;

// A row gives the id, the kind, the page it stands on and the page it opens, then optionally a
// text key for its name and a sort key. Links form chains through the two page numbers: the
// angular connection link stands on page 0 and opens page 4, where the motor link stands and opens
// page 5. Rows that are not links hold 0 as the page to open, which findLinkedPage must not take
// for a real target.
const ActionRow kActionRows[] = {
    {OBJECT_PROPERTY_ID_BUILDING_SETTINGS, ActionKind::Link, 0, 1},
    {OBJECT_PROPERTY_ID_MOVE_BUILDING, ActionKind::Mover, 0, 0, nullptr, 0},
    {OBJECT_PROPERTY_ID_ADDVARIATIONS, ActionKind::Link, 0, 2},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS, ActionKind::Link, 0, 8},
    {OBJECT_PROPERTY_ID_LIGHT_SETTINGS, ActionKind::Link, 0, 17},
    {OBJECT_PROPERTY_ID_PARTICLE_SETTINGS, ActionKind::Link, 0, 25},
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_TRIGGER_BY, ActionKind::Link, 0, 10},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HITTER0, ActionKind::Link, 0, OBJECT_PROPERTY_ID_HIT_TRIGGER_HITTER0 - kHitListPageBase},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HITTER1, ActionKind::Link, 0, OBJECT_PROPERTY_ID_HIT_TRIGGER_HITTER1 - kHitListPageBase},
    {OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT, ActionKind::Selector, 0, 0},
    {OBJECT_PROPERTY_ID_ADVANCED_EVENTS, ActionKind::Link, 0, 13},
    {OBJECT_PROPERTY_ID_GLUE_GROUP_SELECT_PIVOT, ActionKind::Selector, 0, 0},
    {OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_RERANDOMIZE_BUILDING, ActionKind::Button, 1, 0},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR, ActionKind::Link, 0, 3},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR, ActionKind::Link, 3, 6},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR, ActionKind::Link, 0, 4},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR, ActionKind::Link, 4, 5},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING, ActionKind::Link, 0, 7},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT, ActionKind::Selector, 0, 0},
    {OBJECT_PROPERTY_ID_AREA_FORCE_SETTINGS, ActionKind::Link, 0, 18},
    {OBJECT_PROPERTY_ID_AREA_FORCE_EFFECTIVE_OBJECTS, ActionKind::Link, 18, 16},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAMS, ActionKind::Link, 0, 9},
    {OBJECT_PROPERTY_ID_SOUND_OBJECT_PLAY, ActionKind::Button, 0, 0, "EP_PLAY"},
    {OBJECT_PROPERTY_ID_BIKE_ENGINE_AND_BRAKING, ActionKind::Link, 0, 23, "EP_BIKE_ENGINE_AND_BRAKING"},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_DOF_SETTINGS, ActionKind::Link, 21, 22},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_CHECK_CAMERA_VIEW, ActionKind::Mover, 0, 0},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_ADVANCED_SETTINGS, ActionKind::Link, 0, 21},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_RESET_TO_DEFAULTS, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_AREA_CONDITION_SETTINGS, ActionKind::Link, 0, 26},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_SETTINGS, ActionKind::Link, 26, 19},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_SETTINGS, ActionKind::Link, 26, 20},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_CLOUD_SETTINGS, ActionKind::Link, 20, 24},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_LINK, ActionKind::Link, 26, 15},
    {OBJECT_PROPERTY_ID_BIKE_HOLDER_RESET_TO_BIKE, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RESET_TO_DEFAULTS, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_OBJECT_GROUP, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_REMOVE_FROM_OBJECT_GROUP, ActionKind::Button, 0, 0},
    {OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES, ActionKind::Link, 0, 14, nullptr, 10000},
    {OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE, ActionKind::Button, 14, 0},
};

ObjectGroupTable* actionGroupTable()
{
    // Null without a game or a current track; each caller checks for that.
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    return track != nullptr ? track->getObjectGroupTable() : nullptr;
}

bool isWholeTrackGroup(const ObjectGroup& group)
{
    // Without a table the answer is false, so the group button then offers grouping.
    const ObjectGroupTable* table = actionGroupTable();
    return table != nullptr && table->isWholeGroup(group.getMembers());
}

// The one builder for every row of the table; the id it is called with picks the row, and an
// unknown id gives null. The group matters only to the object-group button, whose text and value
// depend on it. The widget is newly allocated on each call.
ObjectProperty* buildActionWidget(ObjectGroup& group, int32_t propertyId)
{
    const ActionRow* row = ActionPropertyRows::findRow(propertyId);
    if (row == nullptr)
        return nullptr;
    const int32_t status = ObjectProperty::kStatusCommon;
    // A negative sort key stands for none, and the id takes its place. An explicit 0 therefore
    // counts, as on the building mover, and the favourites link sorts by 10000 instead of its id.
    const int32_t sortKey = row->sortKey >= 0 ? row->sortKey : row->id;
    const kz::String* desc = ObjectProperty::descText(row->id);
    const char* nameKey = row->nameKey;
    bool data = true;
    if (row->id == OBJECT_PROPERTY_ID_OBJECT_GROUP) {
        // The button sends 0 to ungroup a whole group, 1 to group.
        data = !isWholeTrackGroup(group);
        nameKey = ActionPropertyRows::objectGroupButtonKey(group);
    }
    // A text key from the row, or the one chosen for the object-group button, replaces the name
    // that belongs to the id.
    const kz::String* name =
        nameKey != nullptr ? ObjectProperty::localizedText(nameKey) : ObjectProperty::nameText(row->id);
    switch (row->kind) {
    case ActionKind::Link:
        return new ObjectPropertyLink(row->id, row->page, name, desc, status, row->targetPage, sortKey);
    case ActionKind::Mover:
        return new ObjectPropertyMover(row->id, row->page, name, desc, status, data, sortKey);
    case ActionKind::Selector:
        return new ObjectPropertySelector(row->id, row->page, name, desc, status, sortKey);
    case ActionKind::Button:
        break;
    }
    // Buttons leave the switch and are built here, which also gives the function a return on every
    // path. Their value is true except on the object-group button for a whole group.
    return new ObjectPropertyButton(row->id, row->page, name, desc, status, data, sortKey);
}

// ---- Favourites: the category tab and the save button ----

// The favourites category of the track's category table; its subcategories are the tab's items.
constexpr uint32_t kFavouritesCategory = 11000;
// The same number stands in kActionRows as the page the favourites link opens and the page of the
// save button, so the three have to change together.
constexpr int32_t kFavouritesPage = 14;
// The longest name a favourite takes.
constexpr int32_t kFavouriteNameLength = 20;

// The favourites' subcategories that are not hidden, in table order: item id = key - 11000.
void favouriteCategoryItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    Track* track = PropertyProtocol::currentTrack();
    TrackObjectCategory* const* found =
        track != nullptr ? track->getObjectCategories().find(kFavouritesCategory) : nullptr;
    // The lookup gives a pointer to a stored pointer, so both levels are checked. The tab then has
    // no items.
    if (found == nullptr || *found == nullptr)
        return;
    for (TrackObjectCategory* category : (*found)->m_subcategories) {
        if (category == nullptr || category->hidden)
            continue;
        // A subcategory with key 11003 gets item id 3. setFavouritesCategory stores that id in 8
        // bits, so keys have to stay within 11000 to 11255 to be told apart.
        items.push_back({category->key - static_cast<int32_t>(kFavouritesCategory),
                         ObjectProperty::localizedText(category->name.getData())});
    }
}

// The group's own category, whatever the member.
int32_t readFavouriteCategory(const ObjectGroup& group, const kz::BaseObject*, const std::vector<PropertyTabItem>& items)
{
    // The category is an item id as setFavouritesCategory stored it, and it is turned into a
    // position in the list. The two differ as soon as a hidden subcategory is left out.
    return ObjectProperty::findTabItemIndex(items, group.getCategory());
}

// Not bindable; members bound differently still show mixed.
const PropertyProtocol::TabRow kFavouritesTab = {
    OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP, kFavouritesPage, false, true, PropertyProtocol::ResolveItself,
    favouriteCategoryItems, readFavouriteCategory, 0, nullptr, false, nullptr};

ObjectProperty* buildFavouritesTab(ObjectGroup& group, int32_t)
{
    // The id is not needed, as this builder is registered for the favourites tab alone.
    return PropertyProtocol::buildTab(group, kFavouritesTab);
}

// With a storage device ready, the player names the favourite (the object-properties state saves
// it); without one, the player is asked to choose a device first.
void openFavouriteSave(ObjectGroup&, int32_t propertyId, int32_t value)
{
    (void)propertyId;
    (void)value;
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    if (devices == nullptr)
        return;
    // Choosing a device ends this press: the function returns without opening the name entry,
    // which takes another press once a device is selected.
    if (!devices->isDeviceSelected()) {
        // The active user's controller chooses the device; controller 0 without one.
        const uint32_t player = GameUtils::getActivePlayer();
        devices->requestDeviceSelection(player != GameUtils::kNoActivePlayer ? player : 0u, 0, 0, nullptr);
        return;
    }
    GameBase* game = GameBase::getInstance();
    TextEntryRequest* entry = game != nullptr ? game->m_pVirtualKeyboard : nullptr;
    if (entry == nullptr)
        return;
    auto* listener = dynamic_cast<ITextInputListener*>(editorStates[EditorState::TypeObjectProperties]);
    // The three texts are dereferenced on the spot, so their keys must resolve to a text. Nothing
    // is saved here; the entry only gets the listener, the length limit and the texts.
    entry->begin(listener, kFavouriteNameLength, *ObjectProperty::localizedText("VKEYB_OBJECT_GROUP_SAVE_DEFAULT_TEXT"),
                 *ObjectProperty::localizedText("VKEYB_OBJECT_GROUP_SAVE_TITLE"),
                 *ObjectProperty::localizedText("VKEYB_OBJECT_GROUP_SAVE_DESC"));
}

// For every member, the default-camera record that uses it goes back to its defaults.
void resetDefaultCameras(ObjectGroup& group, int32_t propertyId, int32_t value)
{
    (void)propertyId;
    (void)value;
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
    // The manager is tested in the loop condition, so without one the loop does not run but the
    // sheet is still sent again. Members for which no default camera is found are passed over.
    for (int32_t i = 0; cameras != nullptr && i < group.getCount(); ++i)
        if (CameraObjectDefault* camera = cameras->findDefaultCamera(group.getMember(i)))
            camera->resetToDefaults();
    PropertyProtocol::resendSheet();
}

// One new seed, below the largest a random node takes, for every member's random node.
void reseedRandomSources(ObjectGroup& group, int32_t propertyId, int32_t value)
{
    (void)propertyId;
    (void)value;
    GameBase* game = GameBase::getInstance();
    TriggerSystemManager* triggers = game != nullptr ? game->m_pTriggerSystemManager : nullptr;
    // The seed is drawn once, ahead of the loop; drawing it inside would give the members
    // different seeds.
    const uint32_t seed = TriggerSystem::DataSourceRandom::defaultSeed();
    for (int32_t i = 0; triggers != nullptr && i < group.getCount(); ++i)
        if (auto* random = dynamic_cast<TriggerSystem::DataSourceRandom*>(triggers->findDataSource(group.getMember(i))))
            random->setSeed(seed, true);
    PropertyProtocol::resendSheet();
}

} // namespace action_property_rows_detail
using namespace action_property_rows_detail;

const ActionRow* ActionPropertyRows::findRow(int32_t propertyId)
{
    // Null when the table has no row for the id.
    return PropertyProtocol::findRowOf(kActionRows, propertyId);
}

int32_t ActionPropertyRows::findLinkedPage(int32_t propertyId)
{
    const ActionRow* row = findRow(propertyId);
    // The kind is tested because other rows hold 0 as their target, and 0 is itself a page on
    // which rows stand. The result is -1 for these and for unknown ids.
    return row != nullptr && row->kind == ActionKind::Link ? row->targetPage : -1;
}

const char* ActionPropertyRows::objectGroupButtonKey(const ObjectGroup& group)
{
    // This is the same test that sets the button's value in buildActionWidget, so the text and the
    // action agree: a whole group shows the ungroup text and sends 0, anything else shows the
    // group text and sends 1.
    return isWholeTrackGroup(group) ? "EP_UNGROUP_OBJECTS" : "EP_GROUP_OBJECTS";
}

void ActionPropertyRows::setFavouritesCategory(ObjectGroup& group, int32_t propertyId, int32_t value)
{
    (void)propertyId;
    // Only the low 8 bits are kept: 3 stays 3, while 259 would also become 3.
    group.setCategory(static_cast<uint8_t>(value & 0xFF));
}

// Has to run before the registry is asked for these ids. A row added to kActionRows gets its
// builder from the loop, but a setter only if one is registered below; several buttons of the
// table get none from this function.
void ActionPropertyRows::registerRows()
{
    for (const ActionRow& row : kActionRows)
        ObjectPropertyRegistry::registerBuilder(row.id, buildActionWidget);
    // The tab is described by its own TabRow and is not in kActionRows, so the loop does not cover
    // it.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP, buildFavouritesTab);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP, setFavouritesCategory);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE, openFavouriteSave);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_CAMERA_OBJECT_RESET_TO_DEFAULTS, resetDefaultCameras);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED, reseedRandomSources);
}

void ObjectGroup::setObjectGroup(int32_t propertyId, int32_t value)
{
    (void)propertyId;
    ObjectGroupTable* table = actionGroupTable();
    // Without a table nothing can change, and the sheet is not sent again.
    if (table == nullptr)
        return;
    // The value comes from the object-group button: 1 puts the members into a new group, 0 takes
    // them out of theirs. The sheet is sent again afterwards, since the button's text and value
    // depend on the grouping just changed.
    if (value != 0)
        table->createGroup(getMembers());
    else
        table->removeObjects(getMembers());
    PropertyProtocol::resendSheet();
}

void ObjectGroup::removeFromObjectGroup(int32_t propertyId, int32_t value)
{
    (void)propertyId;
    (void)value;
    // Takes the members out whether or not they make up a whole group, with the same call that
    // ungrouping uses. Unlike setObjectGroup, this sends the sheet again even without a table.
    if (ObjectGroupTable* table = actionGroupTable())
        table->removeObjects(getMembers());
    PropertyProtocol::resendSheet();
}
