/*
 * Finds which kind of trigger, event, data source or filter an object stands for, from its
 * definition flags and object ID. findFactoryRow first lets familyOfFlags choose the family, then
 * takes the first row of that family that fits. The table is constant and nothing is created here:
 * callers get pointers to its rows. Since the first fit wins, the order of the family tests and of
 * the rows is part of the rule.
 */
#include "Source/gameplay/logic/tTriggerSystemFactory.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tTrigger.h"

#include <iterator>

namespace TriggerSystem {

namespace {

// Any one of these bits is enough. The mask is 0x4000 | 0x400 | 0x2, and it must include the flags
// used by the trigger rows below, or objects carrying only such a flag would never reach their
// row.
constexpr uint32_t kTriggerFamilyFlags = 0x4402;
constexpr uint32_t kEventFamilyFlags = 0x4;
// Two bits, 0x10 and 0x8, lead to this family.
constexpr uint32_t kDataSourceFamilyFlags = 0x18;
constexpr uint32_t kFilterFamilyFlags = 0x20;

using F = NodeFamily;

// Each row gives the family, the object IDs, a flag and the resulting kind. A row with a flag
// ignores IDs. The trigger rows with IDs come before those with flags, so an interval trigger's ID
// wins even if flag 0x400 is set, and flags 0x4400 with no listed ID give the checkpoint kind,
// whose row comes first.
constexpr FactoryRow kFactoryRows[] = {
    {F::Trigger,
     {librarytypes::kTriggerBox, librarytypes::kTriggerPlate, librarytypes::kTriggerSphere},
     0,
     TriggerKindArea},
    {F::Trigger, {librarytypes::kTriggerInterval}, 0, TriggerKindInterval},
    {F::Trigger, {librarytypes::kTriggerPlayerState}, 0, TriggerKindPlayerState},
    {F::Trigger, {librarytypes::kTriggerHit}, 0, TriggerKindHit},
    {F::Trigger, {}, 0x400, TriggerKindCheckpoint},
    {F::Trigger, {}, 0x4000, TriggerKindGameControllerButton},
    {F::Event, {librarytypes::kEventVisibility}, 0, EventKindVisibility},
    {F::Event, {librarytypes::kEventSetValue}, 0, EventKindSetValue},
    {F::Event, {librarytypes::kEventPhysics}, 0, EventKindPhysics},
    {F::Event, {librarytypes::kEventState}, 0, EventKindState},
    {F::Event, {librarytypes::kEventEnd}, 0, EventKindEnd},
    {F::Event, {librarytypes::kEventPlayerState}, 0, EventKindPlayerState},
    {F::Event, {librarytypes::kEventBreak}, 0, EventKindBreak},
    {F::Event, {librarytypes::kEventHitpoint}, 0, EventKindHitpoint},
    {F::Event, {librarytypes::kEventDeveloper}, 0, EventKindDeveloper},
    {F::Event, {librarytypes::kEventVariation}, 0, EventKindVariation},
    {F::Event, {librarytypes::kEventFire}, 0, EventKindFire},
    {F::Event, {librarytypes::kEventEffect}, 0, EventKindEffect},
    {F::Event, {librarytypes::kEventSetPermanentVariable}, 0, EventKindSetPermanentVariable},
    {F::Event, {librarytypes::kEventDetachBikePart}, 0, EventKindDetachBikePart},
    {F::Event, {librarytypes::kEventSound}, 0, EventKindSound},
    {F::Event, {librarytypes::kEventCamera}, 0, EventKindCamera},
    {F::Event, {librarytypes::kEventLight}, 0, EventKindLight},
    {F::Event, {librarytypes::kEventColor}, 0, EventKindColor},
    {F::Event, {librarytypes::kEventBikeControl}, 0, EventKindBikeControl},
    {F::Event, {librarytypes::kEventAfterburner}, 0, EventKindAfterburner},
    {F::Event, {librarytypes::kEventObjectTransform}, 0, EventKindObjectTransform},
    {F::Event, {librarytypes::kEventGame}, 0, EventKindGame},
    {F::DataSource, {librarytypes::kDataSourceVariable}, 0, DataSourceKindVariable},
    {F::DataSource, {librarytypes::kDataSourceOperation}, 0, DataSourceKindOperation},
    {F::DataSource, {librarytypes::kDataSourceDistance}, 0, DataSourceKindDistance},
    {F::DataSource, {librarytypes::kDataSourceCurve}, 0, DataSourceKindCurve},
    {F::DataSource, {librarytypes::kDataSourceObjectInfo}, 0, DataSourceKindObjectInfo},
    {F::DataSource, {librarytypes::kDataSourceSingleOperation}, 0, DataSourceKindSingleOperation},
    {F::DataSource, {librarytypes::kDataSourceGameVariable}, 0, DataSourceKindGameVariable},
    {F::DataSource, {librarytypes::kDataSourceRandom}, 0, DataSourceKindRandom},
    {F::DataSource, {librarytypes::kDataSourceNOperation}, 0, DataSourceKindNOperation},
    {F::Filter, {librarytypes::kFilterGeneric}, 0, FilterKindGeneric},
    {F::Filter, {librarytypes::kFilterGameCondition}, 0, FilterKindGameCondition},
    {F::Filter, {librarytypes::kFilterImpulseCounter}, 0, FilterKindImpulseCounter},
    {F::Filter, {librarytypes::kFilterPlayerCondition}, 0, FilterKindPlayerCondition},
    {F::Filter, {librarytypes::kFilterImpulseDelay}, 0, FilterKindImpulseDelay},
    {F::Filter, {librarytypes::kFilterImpulseSplitter}, 0, FilterKindImpulseSplitter},
};

bool factoryRowMatches(const FactoryRow& row, uint32_t definitionFlags, uint32_t objectId)
{
    // A flag decides the row alone, without falling back to the IDs.
    if (row.flag != 0)
        return (definitionFlags & row.flag) != 0;
    // Unused ID places hold 0, so they are skipped; otherwise an object with ID 0 would match any
    // row that has a free place.
    for (uint32_t id : row.ids)
        if (id != 0 && id == objectId)
            return true;
    return false;
}

} // namespace

// The tests run in order of precedence when bits of several families are set: 0x6 holds a trigger
// bit and the event bit and gives Trigger, and 0x24 gives Event rather than Filter.
NodeFamily familyOfFlags(uint32_t definitionFlags)
{
    if ((definitionFlags & kTriggerFamilyFlags) != 0)
        return NodeFamily::Trigger;
    if ((definitionFlags & kEventFamilyFlags) != 0)
        return NodeFamily::Event;
    if ((definitionFlags & kDataSourceFamilyFlags) != 0)
        return NodeFamily::DataSource;
    if ((definitionFlags & kFilterFamilyFlags) != 0)
        return NodeFamily::Filter;
    return NodeFamily::None;
}

// Both the family and the row must fit: an event's ID on an object flagged only as a filter finds
// nothing. The result is null for an unknown family or an unlisted ID, so callers must check it. A
// returned row lives as long as the program.
const FactoryRow* findFactoryRow(uint32_t definitionFlags, uint32_t objectId)
{
    const NodeFamily family = familyOfFlags(definitionFlags);
    if (family == NodeFamily::None)
        return nullptr;
    for (const FactoryRow& row : kFactoryRows)
        if (row.family == family && factoryRowMatches(row, definitionFlags, objectId))
            return &row;
    return nullptr;
}

const FactoryRow* getFactoryRows(int32_t& count)
{
    // The count comes from the table itself, so an added row is included without further change.
    count = static_cast<int32_t>(std::size(kFactoryRows));
    return kFactoryRows;
}

} // namespace TriggerSystem
