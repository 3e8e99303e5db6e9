/*
 * Builds and applies the editor rows that show and change the object filters of area and hit
 * triggers. Three static tables describe the rows: runs of category switches, list-type tabs and
 * pickers. A builder or setter works out the list from the property id, gets a member's filter
 * through filterOf and reads or changes that filter directly, so the tables are the only data kept
 * here. Registration and the public id lookups use the same tables, which keeps a row's list and
 * page in agreement everywhere.
 */
#include "Source/gameplay/Editor/Properties/tHitListRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerHit.h"

namespace hit_list_rows {

using PropertyProtocol::ResolveItself;
using TriggerSystem::TriggerObjectFilter;

constexpr int32_t kAreaPage = 10;
constexpr int32_t kHitterPage = 11;
// Also bounds the index into kContactCategoryBits: categoryBitOf reads entries 0 to 5, so that
// table needs at least this many.
constexpr int32_t kCategoryCount = 6;

// The first id of each run of six category switches, its list and page.
struct CategoryRun {
    // The six ids from here on must be consecutive and in the order of kContactCategoryBits, since
    // the offset from this id picks the bit.
    int32_t first;
    // The index handed to getObjectFilter, not a property id.
    int32_t list;
    int32_t page;
};
constexpr CategoryRun kCategoryRuns[] = {
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_CATEGORY0, 0, kAreaPage},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_CATEGORY0, 0, kHitterPage},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_CATEGORY0, 1, kHitterPage + 1},
};

// The range is half open: first + 5 still belongs to a run, first + 6 does not. The result points
// into the static table, so it stays valid and needs no release.
const CategoryRun* categoryRunOf(int32_t propertyId)
{
    for (const CategoryRun& run : kCategoryRuns)
        if (propertyId >= run.first && propertyId < run.first + kCategoryCount)
            return &run;
    return nullptr;
}

// The hit list of a member's area or hit trigger, or null.
TriggerObjectFilter* filterOf(const kz::BaseObject* object, int32_t list)
{
    TriggerSystem::Trigger* trigger = TriggerNodeRows::triggerOf(object);
    // The sign test comes before the cast because listOf answers -1 for an unknown id, which as
    // uint32_t would become 4294967295.
    return trigger != nullptr && list >= 0 ? trigger->getObjectFilter(static_cast<uint32_t>(list)) : nullptr;
}

// The mask a new trigger's list has.
uint32_t defaultMaskOf(const kz::BaseObject* object, int32_t list)
{
    // An object without a hit trigger falls through to the area mask, even when it has no trigger
    // at all. For a hit trigger, a list other than 1 reads entry 0.
    if (TriggerNodeRows::triggerAs<TriggerSystem::TriggerHit>(object) != nullptr)
        return TriggerSystem::TriggerHit::kDefaultClassMasks[list == 1 ? 1 : 0];
    return TriggerSystem::TriggerArea::kDefaultClassMask;
}

// The setter and the builder both make their row here, so they agree on page and default. The
// default comes from the class mask of a new trigger, not from the member's present filter.
PropertyProtocol::ToggleRow categoryRow(int32_t propertyId, const kz::BaseObject* reference)
{
    const uint32_t bit = HitListRows::categoryBitOf(propertyId);
    // An id outside the runs has bit 0, which makes the default off whatever the mask holds.
    const bool defaultOn = (defaultMaskOf(reference, HitListRows::listOf(propertyId)) & bit) != 0;
    return {propertyId, HitListRows::pageOf(propertyId), true, defaultOn, ResolveItself, nullptr, nullptr, nullptr,
            nullptr, false};
}

ObjectProperty* buildCategory(ObjectGroup& group, int32_t propertyId)
{
    const uint32_t bit = HitListRows::categoryBitOf(propertyId);
    const int32_t list = HitListRows::listOf(propertyId);
    // The lambda holds references to the locals bit and list, so it must not be kept beyond this
    // call.
    return PropertyProtocol::buildToggle(group, categoryRow(propertyId, group.getFirstMember()),
                                         [&](const kz::BaseObject* object) {
                                             const TriggerObjectFilter* filter = filterOf(object, list);
                                             // A member without the filter reads as off, even
                                             // where the default is on.
                                             return filter != nullptr && (filter->getClassMask() & bit) != 0;
                                         });
}

// The bit on every member; the mask's other bits stay.
void applyCategory(ObjectGroup& group, int32_t propertyId, float value)
{
    const uint32_t bit = HitListRows::categoryBitOf(propertyId);
    const int32_t list = HitListRows::listOf(propertyId);
    PropertyProtocol::applyToggle(group, categoryRow(propertyId, group.getFirstMember()), value,
                                  [&](kz::BaseObject* object, bool on) {
                                      TriggerObjectFilter* filter = filterOf(object, list);
                                      if (filter == nullptr)
                                          return;
                                      // The mask is read anew for each member, so members that
                                      // differ in other categories keep their differences. With
                                      // mask 0101 and bit 0010, switching on gives 0111 and
                                      // switching off leaves 0101.
                                      uint32_t mask = filter->getClassMask();
                                      GameUtils::setFlag32(mask, on, bit);
                                      filter->setClassMask(mask);
                                  });
}

void listTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{static_cast<int32_t>(TriggerObjectFilter::kInclude), "EP_INCLUDE"},
                                      {static_cast<int32_t>(TriggerObjectFilter::kExclude), "EP_EXCLUDE"}});
}

// The list is a template argument because the table stores a plain function pointer whose
// signature carries no property id.
template <int32_t List>
int32_t readListType(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    const TriggerObjectFilter* filter = filterOf(object, List);
    // The tab row wants a position among the items, so the stored type is looked up by its id. A
    // member without the filter looks up id 0.
    return ObjectProperty::findTabItemIndex(items, filter != nullptr ? static_cast<int32_t>(filter->getListType()) : 0);
}

template <int32_t List>
void writeListType(kz::BaseObject* object, int32_t itemId)
{
    // Clamping keeps an unexpected item id from reaching the filter as an undefined type. It
    // relies on kInclude being the lower of the two values.
    if (TriggerObjectFilter* filter = filterOf(object, List))
        filter->setListType(static_cast<uint32_t>(TriggerNodeRows::clampItem(
            itemId, TriggerObjectFilter::kInclude, TriggerObjectFilter::kExclude)));
}

// Only hit triggers have list-type rows. The second id must directly follow the first, because
// listOf gets the list by subtracting the first id.
const PropertyProtocol::TabRow kListTypeTabs[] = {
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_LIST_TYPE, kHitterPage, true, true, ResolveItself, listTypeItems,
     readListType<0>, 0, writeListType<0>, false, nullptr},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_LIST_TYPE, kHitterPage + 1, true, true, ResolveItself, listTypeItems,
     readListType<1>, 0, writeListType<1>, false, nullptr},
};

// The pickers: which list, and whether they name objects or object kinds.
struct PickerRow {
    int32_t id;
    int32_t list;
    int32_t page;
    // True for object kinds, false for single objects; it selects both what buildPicker reads and
    // which filter setter applyPicker calls.
    bool types;
};
const PickerRow kPickers[] = {
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_INSTANCES, 0, kAreaPage, false},
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_TYPES, 0, kAreaPage, true},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_INSTANCES, 0, kHitterPage, false},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_INSTANCES, 1, kHitterPage + 1, false},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_TYPES, 0, kHitterPage, true},
    {OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT1_TYPES, 1, kHitterPage + 1, true},
};

// A list's objects in its order; for kinds, each kind's example object.
ObjectProperty* buildPicker(ObjectGroup& group, int32_t propertyId)
{
    const PickerRow* row = PropertyProtocol::findRowOf(kPickers, propertyId);
    if (row == nullptr)
        return nullptr;
    // The row is captured by value as a pointer into the static table, so the lambda stays valid
    // whatever happens to this function's locals.
    return PropertyProtocol::buildPicker(group, propertyId, row->page, ResolveItself,
                                         [row](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             const TriggerObjectFilter* filter = filterOf(object, row->list);
                                             if (filter == nullptr)
                                                 return;
                                             if (!row->types) {
                                                 for (kz::BaseObject* instance : filter->getInstances())
                                                     targets.push_back(instance);
                                                 return;
                                             }
                                             // A kind has no object of its own to show, so its
                                             // entry's example object stands in for it in the
                                             // picker.
                                             for (const TriggerObjectFilter::TypeEntry& entry : filter->getTypes())
                                                 targets.push_back(entry.object);
                                         });
}

// Every member's list is emptied and filled from the targets in order: an object named twice is
// held once; two objects of one kind keep the kind once, with the later as its example.
void applyPicker(ObjectGroup& group, int32_t propertyId, const ObjectGroup::TargetList& targets)
{
    const PickerRow* row = PropertyProtocol::findRowOf(kPickers, propertyId);
    if (row == nullptr)
        return;
    // Each member gets the same targets. Those without the filter are skipped, so a mixed group
    // still changes where it can.
    for (kz::BaseObject* member : group.getMembers()) {
        TriggerObjectFilter* filter = filterOf(member, row->list);
        if (filter == nullptr)
            continue;
        if (row->types)
            filter->setTypes(targets);
        else
            filter->setInstances(targets);
    }
}

void registerFamily()
{
    // Three runs of six give 18 ids, all served by the same builder and setter, which tell the
    // switches apart by the id they are passed.
    for (const CategoryRun& run : kCategoryRuns) {
        for (int32_t id = run.first; id < run.first + kCategoryCount; ++id) {
            ObjectPropertyRegistry::registerBuilder(id, buildCategory);
            // Switches go in as float setters, list types as int rows and pickers as object-list
            // setters; the registered kind must match the value type in the function's signature.
            ObjectPropertyRegistry::registerFloatSetter(id, applyCategory);
        }
    }
    TriggerNodeRows::registerIntRows<kListTypeTabs>();
    for (const PickerRow& row : kPickers) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildPicker);
        ObjectPropertyRegistry::registerObjectListSetter(row.id, applyPicker);
    }
}

} // namespace hit_list_rows

uint32_t HitListRows::categoryBitOf(int32_t propertyId)
{
    const hit_list_rows::CategoryRun* run = hit_list_rows::categoryRunOf(propertyId);
    // The third id of a run, first + 2, gives entry 2 of the bit table. Bit 0 for a foreign id
    // makes later mask tests come out false.
    return run != nullptr ? TriggerSystem::kContactCategoryBits[propertyId - run->first] : 0;
}

int32_t HitListRows::listOf(int32_t propertyId)
{
    if (const hit_list_rows::CategoryRun* run = hit_list_rows::categoryRunOf(propertyId))
        return run->list;
    // Tab rows have no list field, so the list is the distance from the first list-type id: 0 for
    // the first hitter, 1 for the second.
    if (const auto* tab = PropertyProtocol::findRowOf(hit_list_rows::kListTypeTabs, propertyId))
        return tab->id - OBJECT_PROPERTY_ID_HIT_TRIGGER_HIT_OBJECT0_LIST_TYPE;
    const auto* picker = PropertyProtocol::findRowOf(hit_list_rows::kPickers, propertyId);
    return picker != nullptr ? picker->list : -1;
}

// Searches the tables in the same order as listOf; an id must stand in only one of them for the
// two answers to describe the same row.
int32_t HitListRows::pageOf(int32_t propertyId)
{
    if (const hit_list_rows::CategoryRun* run = hit_list_rows::categoryRunOf(propertyId))
        return run->page;
    if (const auto* tab = PropertyProtocol::findRowOf(hit_list_rows::kListTypeTabs, propertyId))
        return tab->page;
    const auto* picker = PropertyProtocol::findRowOf(hit_list_rows::kPickers, propertyId);
    return picker != nullptr ? picker->page : -1;
}

void HitListRows::registerRows()
{
    hit_list_rows::registerFamily();
}
