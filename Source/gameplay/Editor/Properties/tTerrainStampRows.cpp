/*
 * Builds the property sheet rows for terrain stamps, writes edits back into their modification
 * records, and moves or resets the stamps' height for a whole group. Tables join item lists, read
 * functions and write functions; the special builders then correct defaults that depend on the
 * group's first member. Records come from stampOf and categories from the track's stamp
 * collection, while stamp names come from the object library. Choosing a category or stamp alters
 * what the other rows show, so those tabs have the sheet sent again.
 */
#include "Source/gameplay/Editor/Properties/tTerrainStampRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/system/kzServiceRegistry.h"

#include <memory>

namespace terrain_stamp_rows {

using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using TerrainStampRows::stampOf;

constexpr int32_t kNoCategory = -1;

// Points into the manager's own collection, so the pointer is used within one call and fetched
// again for the next.
const StampCollection* stampCollection()
{
    Track* track = PropertyProtocol::currentTrack();
    const TerrainModificationManager* stamps = track != nullptr ? track->getTerrainModificationManager() : nullptr;
    return stamps != nullptr ? &stamps->getCollection() : nullptr;
}

// The first member stands for the group when items and defaults are chosen; null for an empty
// group or a first member that is no stamp.
const TerrainModificationRecord* referenceStamp(const ObjectGroup& group)
{
    return group.getCount() > 0 ? stampOf(group.getFirstMember()) : nullptr;
}

// The category holding the stamp (colour section first); -1 without one.
int32_t categoryOf(const TerrainModificationRecord* record)
{
    const StampCollection* collection = stampCollection();
    return record != nullptr && collection != nullptr ? collection->getStampCategory(record->getStampId()) : kNoCategory;
}

void addCategoryItems(const std::vector<StampCollection::Listed>& categories, std::vector<PropertyTabItem>& items)
{
    for (const StampCollection::Listed& category : categories)
        items.push_back({category.id, ObjectProperty::localizedText(category.label.getData())});
}

// The two category tabs differ in the section they list, while both use readCategory and
// writeCategory. With no collection the tab has no items.
void decalCategoryItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    std::vector<StampCollection::Listed> categories;
    if (const StampCollection* collection = stampCollection())
        collection->listDecalCategories(categories);
    addCategoryItems(categories, items);
}

void heightCategoryItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    std::vector<StampCollection::Listed> categories;
    if (const StampCollection* collection = stampCollection())
        collection->listHeightCategories(categories);
    addCategoryItems(categories, items);
}

// The category is derived from the stamp id through the collection rather than read from the
// record, so it follows a change of stamp. An object that is no stamp gives kNoCategory.
int32_t readCategory(const kz::BaseObject* object)
{
    return categoryOf(stampOf(object));
}

// A category without stamps leaves the stamp as it is (the record's own rule).
void writeCategory(kz::BaseObject* object, int32_t categoryId)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setCategory(categoryId);
}

// The localised "name" under "object" of the stamp's library entry; null without an entry.
const kz::String* stampLabel(uint32_t stampId)
{
    // The stamp id doubles as a key in the object library. The null for an unknown entry is what
    // lets stampItems leave that stamp out.
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    const TrackObjectData::Entry* entry = library != nullptr ? library->findEntry(stampId, false) : nullptr;
    if (entry == nullptr)
        return nullptr;
    const kz::DBNode* objectNode = entry->m_definition.searchNode(kz::HashKey("object"));
    const kz::DBValue* name = objectNode != nullptr ? objectNode->findValue(kz::HashKey("name")) : nullptr;
    // The temporary string lives until the end of this statement, so the pointer from getData
    // stays valid during the localisation call.
    return ObjectProperty::localizedText(name != nullptr ? kz::String(name->toString()).getData() : "");
}

// The stamps of the reference member's category that the library knows.
void stampItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    const StampCollection* collection = stampCollection();
    const int32_t category = categoryOf(referenceStamp(group));
    if (collection == nullptr || category == kNoCategory)
        return;
    std::vector<uint32_t> ids;
    collection->listStamps(category, ids);
    for (const uint32_t id : ids)
        if (const kz::String* label = stampLabel(id))
            items.push_back({static_cast<int32_t>(id), label});
}

int32_t readStampId(const kz::BaseObject* object)
{
    const TerrainModificationRecord* record = stampOf(object);
    return record != nullptr ? static_cast<int32_t>(record->getStampId()) : 0;
}

void writeStampId(kz::BaseObject* object, int32_t stampId)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setStamp(static_cast<uint32_t>(stampId));
}

void heightTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{TerrainModificationRecord::HeightNone, "EP_NONE"},
                                      {TerrainModificationRecord::HeightAdd, "EP_HEIGHT"},
                                      {TerrainModificationRecord::HeightFlatten, "EP_FLATTEN"}});
}

int32_t readHeightType(const kz::BaseObject* object)
{
    // An object without a record reads as HeightAdd, which is also the row's default in
    // kStampTabs.
    const TerrainModificationRecord* record = stampOf(object);
    return record != nullptr ? record->getHeightType() : TerrainModificationRecord::HeightAdd;
}

// Stored as chosen.
void writeHeightType(kz::BaseObject* object, int32_t type)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setHeightType(type);
}

bool readColorEnabled(const kz::BaseObject* object)
{
    // An object without a record reads as on here, whereas readClearFoliage reads it as off.
    const TerrainModificationRecord* record = stampOf(object);
    return record == nullptr || record->isColorEnabled();
}

void writeColorEnabled(kz::BaseObject* object, bool on)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setColorEnabled(on);
}

bool readClearFoliage(const kz::BaseObject* object)
{
    const TerrainModificationRecord* record = stampOf(object);
    return record != nullptr && record->isClearFoliage();
}

void writeClearFoliage(kz::BaseObject* object, bool on)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setClearFoliage(on, true);
}

// The alpha in hundredths.
int32_t readAlpha(const kz::BaseObject* object)
{
    // An alpha of 0.25 is shown as 25, and writeAlpha turns 25 back into 0.25. Without a record
    // the value is 100, equal to the slider's default.
    const TerrainModificationRecord* record = stampOf(object);
    return GameUtils::roundToInt((record != nullptr ? record->getAlpha() : 1.0f) * 100.0f);
}

void writeAlpha(kz::BaseObject* object, float hundredths)
{
    if (TerrainModificationRecord* record = stampOf(object))
        record->setAlpha(hundredths * 0.01f, true);
}

// One colour set: part 0 with the single slot of colour id 0, the colourise colour.
void readColorize(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    // Starts the widget's content from one member, with opaque white where there is no record.
    // mergeColorize and writeColorize depend on this one-slot shape: they look only at the first
    // slot of the first entry.
    const TerrainModificationRecord* record = stampOf(object);
    const kz::Color colour = record != nullptr ? record->getColor() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    ColorSet set;
    set.partIds.push_back(0);
    ColorSet::Slot slot;
    slot.colorId = 0;
    slot.r = colour.r;
    slot.g = colour.g;
    slot.b = colour.b;
    slot.a = colour.a;
    slot.status = 1;
    set.partColors.push_back(slot);
    sets.push_back(set);
}

// A member whose colour differs in any component makes the widget mixed.
bool mergeColorize(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    const TerrainModificationRecord* record = stampOf(object);
    // Having nothing to compare with counts as a difference, and so does a member without a
    // record.
    if (record == nullptr || sets.empty() || sets.front().partColors.empty())
        return false;
    const ColorSet::Slot& shown = sets.front().partColors.front();
    const kz::Color& colour = record->getColor();
    // Exact comparison without tolerance, alpha included: 0.5 against 0.501 is a difference.
    return colour.r == shown.r && colour.g == shown.g && colour.b == shown.b && colour.a == shown.a;
}

void writeColorize(kz::BaseObject* object, const ObjectColorList& colors)
{
    TerrainModificationRecord* record = stampOf(object);
    // Both counts are tested before indexing; an empty list leaves the member's colour as it was.
    if (record == nullptr || colors.getCount() == 0 || colors[0].count == 0)
        return;
    const ColorSlot& slot = colors[0].slots[0];
    record->setColor(kz::Color(slot.r, slot.g, slot.b, slot.a), true);
}

// The category and stamp rows change which stamp the member is: the sheet is sent again.
const TabRow kStampTabs[] = {
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_DECAL_CATEGORY, 0, false, false, ResolveItself, decalCategoryItems,
     TriggerNodeRows::itemOf<readCategory>, 0, writeCategory, true, nullptr},
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_CATEGORY, 0, false, false, ResolveItself, heightCategoryItems,
     TriggerNodeRows::itemOf<readCategory>, 0, writeCategory, true, nullptr},
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID, 0, false, false, ResolveItself, stampItems,
     TriggerNodeRows::itemOf<readStampId>, 0, writeStampId, true, nullptr},
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE, 0, false, false, ResolveItself, heightTypeItems,
     TriggerNodeRows::itemOf<readHeightType>, TerrainModificationRecord::HeightAdd, writeHeightType, false, nullptr},
};

// Neither switch takes a data source.
const ToggleRow kStampSwitches[] = {
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED, 0, false, true, ResolveItself, readColorEnabled,
     writeColorEnabled, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE, 0, false, true, ResolveItself, readClearFoliage,
     writeClearFoliage, nullptr, nullptr, false},
};

const SliderRow kStampSliders[] = {
    {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 0, false, false, ResolveItself, 0, 100, 1, 100,
     ObjectProperty::UnitPercent, readAlpha, SetterForm::Clamped, writeAlpha, false},
};

// Held as a single row outside the tables; buildColorize and applyColorize wrap it, which is why
// they ignore the property id passed to them.
const ColorRow kStampColorize = {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, 0, ResolveItself, readColorize,
                            mergeColorize, writeColorize};

// The tabs' default is the reference member's: the first category of the section holding its
// stamp, or the first stamp of its category.
ObjectProperty* buildTabWithMemberDefault(ObjectGroup& group, int32_t propertyId)
{
    const TabRow* row = PropertyProtocol::findRowOf(kStampTabs, propertyId);
    if (row == nullptr)
        return nullptr;
    // The tab is built from the table row first, since its items are needed to find the default.
    // When the reference or the collection is missing, the tab goes out with the table's default
    // instead.
    ObjectProperty* built = PropertyProtocol::buildTab(group, *row);
    auto* tab = dynamic_cast<ObjectPropertyTab*>(built);
    const TerrainModificationRecord* reference = referenceStamp(group);
    const StampCollection* collection = stampCollection();
    if (tab == nullptr || reference == nullptr || collection == nullptr)
        return built;
    // Suits the two category tabs; the stamp tab replaces it below with a stamp id. For a category
    // listing stamps 12, 15 and 20 the default id is 12, and for an empty one it is 0.
    int32_t defaultId = collection->getStampSectionCategory(reference->getStampId());
    if (propertyId == OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID) {
        std::vector<uint32_t> ids;
        collection->listStamps(categoryOf(reference), ids);
        defaultId = ids.empty() ? 0 : static_cast<int32_t>(ids.front());
    }
    tab->defaultValue = ObjectProperty::findTabItemIndex(tab->items, defaultId);
    return built;
}

// The clear-foliage default is the reference member's collection entry's.
ObjectProperty* buildClearFoliage(ObjectGroup& group, int32_t propertyId)
{
    // The row supplies everything but the default, which is overwritten only when the build gave a
    // toggle and the first member is a stamp.
    ObjectProperty* built = TriggerNodeRows::buildTableRow<kStampSwitches>(group, propertyId);
    const TerrainModificationRecord* reference = referenceStamp(group);
    if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(built); toggle != nullptr && reference != nullptr)
        toggle->defaultValue = reference->getDefaultClearFoliage();
    return built;
}

ObjectProperty* buildColorize(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildColor(group, kStampColorize);
}

void applyColorize(ObjectGroup& group, int32_t, const ObjectColorList& colors)
{
    PropertyProtocol::applyColor(group, kStampColorize, colors);
}

// Every member that is a stamp, in order.
template <typename Change>
void forEachStamp(const ObjectGroup& group, Change change)
{
    // The callback gets a reference, so callers need no null test of their own. It must not alter
    // the group, whose member list is being walked.
    for (kz::BaseObject* member : group.getMembers())
        if (TerrainModificationRecord* record = stampOf(member))
            change(*record);
}

} // namespace terrain_stamp_rows

// Shared by the read and write functions above. Null without a track or a manager; the cast only
// removes const for the lookup, so that const readers can use it too.
TerrainModificationRecord* TerrainStampRows::stampOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    TerrainModificationManager* stamps = track != nullptr ? track->getTerrainModificationManager() : nullptr;
    return stamps != nullptr ? stamps->findModification(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void TerrainStampRows::registerRows()
{
    using namespace terrain_stamp_rows;
    // The tables are registered before the special builders, because some ids are registered twice
    // and the later builder has to be the one in effect.
    TriggerNodeRows::registerIntRows<kStampTabs>();
    // The height type keeps its table builder, as its default is the fixed HeightAdd; the other
    // three tabs take theirs from the first member.
    for (const TabRow& row : kStampTabs)
        if (row.id != OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE)
            ObjectPropertyRegistry::registerBuilder(row.id, buildTabWithMemberDefault);
    TriggerNodeRows::registerFloatRows<kStampSwitches>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE, buildClearFoliage);
    TriggerNodeRows::registerFloatRows<kStampSliders>();
    ObjectPropertyRegistry::registerBuilder(kStampColorize.id, buildColorize);
    ObjectPropertyRegistry::registerColorSetter(kStampColorize.id, applyColorize);
}

// The stamps' height moves by the delta, each kept within its definition's "decalMaxHeight";
// members that are no stamps stay as they are.
void ObjectGroup::adjustTerrainModificationHeight(float delta)
{
    // The delta is added to each stamp's own amount, so stamps of different height are not
    // levelled: 0.5 and 1.0 with a delta of 0.25 ask for 0.75 and 1.25.
    terrain_stamp_rows::forEachStamp(*this, [delta](TerrainModificationRecord& record) {
        record.setHeightAmount(record.getHeightAmount() + delta);
    });
}

// Sets one absolute amount, 1.0, on each stamp, whatever earlier adjustments did. Members without
// a record are skipped.
void ObjectGroup::resetTerrainModificationHeight()
{
    terrain_stamp_rows::forEachStamp(*this, [](TerrainModificationRecord& record) { record.setHeightAmount(1.0f); });
}
